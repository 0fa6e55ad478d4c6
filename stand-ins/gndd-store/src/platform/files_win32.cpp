// The store's file-system needs on Windows. Links of every kind are reparse points there:
// nothing here opens one as what it points to (FILE_FLAG_OPEN_REPARSE_POINT), and new files
// are made with CREATE_NEW, which fails on any existing name, a link included. Owner-only is
// an access list that allows the process's user alone and inherits nothing from the folder.
// An open folder is held without delete sharing, so it cannot be renamed, removed or swapped
// while the store resolves names in it.
#include <windows.h>
// windows.h first: these rely on its types.
#include <aclapi.h>
#include <bcrypt.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "files.h"

namespace gndd_store::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string SystemText(DWORD code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : std::string();
  LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::string ErrorText(const char* what, DWORD code = GetLastError()) {
  return std::string(what) + ": " + SystemText(code);
}

// UTF-8 to the system's UTF-16; empty when the bytes are not well-formed (no name is empty).
std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

// nullopt for a name that is not well-formed UTF-16, which no name of the store's is.
std::optional<std::string> Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      narrow.data(), size, nullptr, nullptr);
  return narrow;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Opens the entry itself, a link included, for nothing but its attributes and identity.
Handle OpenEntry(const std::wstring& path, DWORD access = 0, DWORD share = kShareAll) {
  return Handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

FileIdentity IdentityOfInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
}

// A security descriptor whose access list allows the process's user everything and nobody
// else anything, protected from what the folder would pass on; folders pass it on to what
// is made in them.
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(bool folder) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0) {
      user_.reset(new (std::nothrow) unsigned char[size]);
    }
    const bool got = user_ && GetTokenInformation(token, TokenUser, user_.get(), size, &size) != 0;
    CloseHandle(token);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.get())->User.Sid;
    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl_.reset(new (std::nothrow) unsigned char[aclSize]);
    if (!acl_) return;
    auto* acl = reinterpret_cast<ACL*>(acl_.get());
    const DWORD inherit = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  // Null when the descriptor could not be made: then nothing is created.
  SECURITY_ATTRIBUTES* get() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::unique_ptr<unsigned char[]> user_, acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// A new file for the owner alone, refused when anything has the name.
Handle CreateOwnerOnly(const std::wstring& path, DWORD& failure) {
  OwnerOnlySecurity security(false);
  if (security.get() == nullptr) {
    failure = ERROR_ACCESS_DENIED;
    return Handle(INVALID_HANDLE_VALUE);
  }
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  failure = file.valid() ? ERROR_SUCCESS : GetLastError();
  return file;
}

bool WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD piece =
        content.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(file, content.data(), piece, &written, nullptr) || written == 0) return false;
    content.remove_prefix(written);
  }
  return true;
}

// Whether an open entry is a plain file: not a folder, not a link, not a device.
bool IsPlainFile(HANDLE entry, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(entry, &info) != 0 &&
         (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
         GetFileType(entry) == FILE_TYPE_DISK;
}

// The first `limit` bytes of the plain file at `path` (all of it when shorter), and its size.
// `whole`: only a file of at most `limit` bytes, read to its end (it did not grow while being
// read).
bool ReadPlainStart(const std::wstring& path, std::size_t limit, std::string& content,
                    std::uint64_t& size, bool whole) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !IsPlainFile(file.get(), info)) return false;
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (whole && size > limit) return false;
  try {
    content.resize(static_cast<std::size_t>(size < limit ? size : limit));
  } catch (...) {
    return false;
  }
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    const std::size_t left = content.size() - done;
    const DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    if (!ReadFile(file.get(), content.data() + done, piece, &got, nullptr) || got == 0) {
      return false;
    }
    done += got;
  }
  char extra = 0;
  DWORD got = 0;
  return !whole || (ReadFile(file.get(), &extra, 1, &got, nullptr) && got == 0);
}

}  // namespace

EntryKind KindOf(const std::string& path, std::string& error) {
  const std::wstring wide = Wide(path);
  const DWORD attributes =
      wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = wide.empty() ? ERROR_INVALID_NAME : GetLastError();
    if (IsMissing(code)) return EntryKind::kMissing;
    error = ErrorText("cannot look at it", code);
    return EntryKind::kError;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kSymlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kOther;
  return EntryKind::kFile;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return std::nullopt;
  Handle entry = OpenEntry(wide);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!entry.valid() || !GetFileInformationByHandle(entry.get(), &info)) return std::nullopt;
  return IdentityOfInfo(info);
}

IdentityLook LookUpIdentity(const std::string& path) noexcept {
  try {
    const std::wstring wide = Wide(path);
    if (wide.empty()) return {IdentityLook::Kind::kNone, {}, ""};  // no name of ours is empty
    Handle entry = OpenEntry(wide);
    BY_HANDLE_FILE_INFORMATION info{};
    if (entry.valid() && GetFileInformationByHandle(entry.get(), &info)) {
      return {IdentityLook::Kind::kFound, IdentityOfInfo(info), ""};
    }
    const DWORD code = GetLastError();
    if (IsMissing(code)) return {IdentityLook::Kind::kNone, {}, ""};
    switch (code) {
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
      case ERROR_NO_SYSTEM_RESOURCES:
        return {IdentityLook::Kind::kUnknown, {}, "not enough memory"};
      case ERROR_TOO_MANY_OPEN_FILES:
        return {IdentityLook::Kind::kUnknown, {}, "too many open files"};
      case ERROR_ACCESS_DENIED:
        return {IdentityLook::Kind::kUnknown, {}, "access denied"};
      default:
        return {IdentityLook::Kind::kUnknown, {}, "the system could not open the name"};
    }
  } catch (...) {
    return {IdentityLook::Kind::kUnknown, {}, "not enough memory"};
  }
}

bool IsWritableDirectory(const std::string& dir) {
  // Asking for the rights to add and remove entries checks the folder's access list.
  const std::wstring wide = Wide(dir);
  return !wide.empty() &&
         OpenEntry(wide, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD).valid();
}

bool CreateOwnerOnlyFile(const std::string& path, std::string& error) {
  DWORD failure = ERROR_SUCCESS;
  Handle file = CreateOwnerOnly(Wide(path), failure);
  if (!file.valid()) {
    error = ErrorText("cannot create it", failure);
    return false;
  }
  if (!file.Close()) {
    error = ErrorText("cannot create it");
    DeleteFileW(Wide(path).c_str());
    return false;
  }
  return true;
}

bool CreateOwnerOnlyDirectory(const std::string& path, std::string& error) {
  OwnerOnlySecurity security(true);
  const std::wstring wide = Wide(path);
  if (security.get() == nullptr || wide.empty()) {
    error = ErrorText("cannot create it", ERROR_ACCESS_DENIED);
    return false;
  }
  if (!CreateDirectoryW(wide.c_str(), security.get())) {
    error = ErrorText("cannot create it");
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path) {
  const std::wstring wide = Wide(path);
  return !wide.empty() && (DeleteFileW(wide.c_str()) || IsMissing(GetLastError()));
}

std::uint64_t PlainFileSize(const std::string& path) {
  const std::wstring wide = Wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return 0;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool CreateDatabaseCompanions(const std::string& databasePath, std::vector<std::string>& created,
                              std::string& error) {
  // SQLite on Windows makes its log and index with what the folder passes on.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string path = databasePath + suffix;
    DWORD failure = ERROR_SUCCESS;
    Handle file = CreateOwnerOnly(Wide(path), failure);
    if (!file.valid()) {
      if (failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS) continue;
      error = ErrorText("cannot create it", failure);
      return false;
    }
    created.push_back(path);
  }
  return true;
}

void RestrictDatabaseCompanions(const std::string&) {}  // made owner-only beforehand

RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to,
                                    std::string& error) {
  const std::wstring source = Wide(from), target = Wide(to);
  // Without MOVEFILE_REPLACE_EXISTING the move never takes a name that exists; write-through
  // returns once it is on the disk.
  if (!source.empty() && !target.empty() &&
      MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return RenameResult::kDone;
  }
  const DWORD code = source.empty() || target.empty() ? ERROR_INVALID_NAME : GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return RenameResult::kTaken;
  if (IsMissing(code) && GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return RenameResult::kSourceMissing;
  }
  error = ErrorText("cannot rename it", code);
  return RenameResult::kFailed;
}

FolderLock FolderLock::Acquire(const std::string& dir, std::chrono::milliseconds timeout,
                               std::string& error) {
  // Named after the folder's identity, so that every spelling of its path meets one mutex.
  const std::wstring wide = Wide(dir);
  Handle entry = wide.empty() ? Handle(INVALID_HANDLE_VALUE) : OpenEntry(wide);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!entry.valid() || !GetFileInformationByHandle(entry.get(), &info)) {
    error = ErrorText("cannot open the data directory");
    return FolderLock();
  }
  const FileIdentity identity = IdentityOfInfo(info);
  std::wstring name = L"Local\\gndd-store-";
  for (const std::uint64_t part : {identity.device, identity.inode}) {
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(part >> shift) & 0xF];
    name += L'-';
  }
  name.pop_back();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    error = ErrorText("cannot lock the data directory");
    return FolderLock();
  }
  const DWORD waited = WaitForSingleObject(mutex, static_cast<DWORD>(timeout.count()));
  // Abandoned: its last holder ended without releasing it, and it is ours now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    error = waited == WAIT_TIMEOUT ? "another process kept the data directory locked for " +
                                         std::to_string(timeout.count() / 1000) + " s"
                                   : ErrorText("cannot lock the data directory");
    return FolderLock();
  }
  return FolderLock(reinterpret_cast<std::intptr_t>(mutex));
}

FolderLock::FolderLock(FolderLock&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() noexcept {
  if (native_ == -1) return;
  const auto mutex = reinterpret_cast<HANDLE>(std::exchange(native_, -1));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

Directory Directory::Open(const std::string& path, std::string& error) {
  const std::wstring wide = Wide(path);
  // Without delete sharing: while it is held, the folder keeps its name and place.
  Handle folder = wide.empty() ? Handle(INVALID_HANDLE_VALUE)
                               : OpenEntry(wide, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!folder.valid()) {
    error = ErrorText("cannot open it");
    return Directory();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = "it is not a folder (or a symbolic link)";
    return Directory();
  }
  return Directory(reinterpret_cast<std::intptr_t>(folder.release()), path);
}

Directory::Directory(Directory&& other) noexcept
    : native_(std::exchange(other.native_, -1)), path_(std::move(other.path_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = std::exchange(other.native_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Directory::~Directory() {
  if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
}

std::optional<FileIdentity> Directory::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (native_ == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(native_), &info)) {
    return std::nullopt;
  }
  return IdentityOfInfo(info);
}

bool Directory::WriteNewFile(const std::string& temporary, const std::string& final,
                             std::span<const std::string_view> parts, std::string& error) const {
  const std::wstring temporaryPath = Wide(path_ + "\\" + temporary);
  const std::wstring finalPath = Wide(path_ + "\\" + final);
  DWORD failure = ERROR_SUCCESS;
  Handle file = CreateOwnerOnly(temporaryPath, failure);
  if (!file.valid()) {
    error = ErrorText("cannot create the batch file", failure);
    return false;
  }
  const char* failed = nullptr;
  const auto fail = [&](const char* what) {
    if (failed == nullptr) failed = what, failure = GetLastError();
  };
  for (const std::string_view part : parts) {
    if (failed == nullptr && !WriteAll(file.get(), part)) fail("cannot write the batch file");
  }
  if (failed == nullptr && !FlushFileBuffers(file.get())) fail("cannot flush the batch file");
  if (!file.Close()) fail("cannot close the batch file");
  // Without MOVEFILE_REPLACE_EXISTING the rename never replaces a name (nor a link) that
  // exists; write-through returns once the rename is on the disk.
  if (failed == nullptr &&
      !MoveFileExW(temporaryPath.c_str(), finalPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
    fail("cannot rename the batch file");
  }
  if (failed == nullptr) return true;
  DeleteFileW(temporaryPath.c_str());
  error = ErrorText(failed, failure);
  return false;
}

bool Directory::RemovePlainFile(const std::string& name) const {
  const std::wstring path = Wide(path_ + "\\" + name);
  Handle entry = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES);
  if (!entry.valid()) return IsMissing(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsPlainFile(entry.get(), info)) return false;
  // Removes the very file that was checked, whatever happens to the name meanwhile.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

bool Directory::ListPlainFiles(std::vector<std::string>& names,
                               std::vector<std::uint64_t>* sizes) const {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = Wide(path_ + "\\*");
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  try {
    do {
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                     FILE_ATTRIBUTE_DEVICE)) != 0) {
        continue;
      }
      if (std::optional<std::string> name = Narrow(found.cFileName)) {
        names.push_back(std::move(*name));
        if (sizes != nullptr) {
          sizes->push_back((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                           found.nFileSizeLow);
        }
      }
    } while (FindNextFileW(search, &found));
    ok = GetLastError() == ERROR_NO_MORE_FILES;
  } catch (...) {
    ok = false;  // out of memory: the listing is incomplete
  }
  FindClose(search);
  return ok;
}

bool Directory::ReadPlainFile(const std::string& name, std::size_t limit,
                              std::string& content) const {
  std::uint64_t size = 0;
  return ReadPlainStart(Wide(path_ + "\\" + name), limit, content, size, true);
}

bool Directory::ReadPlainFileStart(const std::string& name, std::size_t limit, std::string& content,
                                   std::uint64_t& size) const {
  return ReadPlainStart(Wide(path_ + "\\" + name), limit, content, size, false);
}

void KeepLibraryLoaded() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&KeepLibraryLoaded), &self);
}

std::int64_t CurrentProcessId() { return GetCurrentProcessId(); }

std::uint64_t UniqueNumber() {
  std::uint64_t value = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) {
    return value;
  }
  // The system's generator failed: the clock, the process and a counter still differ.
  static std::atomic<std::uint64_t> counter{0};
  const auto now =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return now ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40) ^
         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
}

}  // namespace gndd_store::platform

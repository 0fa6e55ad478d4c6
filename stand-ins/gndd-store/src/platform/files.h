// What the store needs of the file system, behind one narrow interface so that each system
// has a file of its own (files_posix.cpp, files_win32.cpp). Names are UTF-8. Nothing here follows a
// symbolic link in the last component of a name, and what the store creates is for its owner alone.
// Failures come back as false and a text; putting the text together may throw std::bad_alloc, after
// anything the call created has been removed again. Nothing else throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gndd_store::platform {

// Owner-only permissions for what the store creates: its files hold phones' identities.
// POSIX modes; on Windows the same is an access list that names the owner alone and inherits
// nothing.
inline constexpr unsigned kOwnerOnlyFileMode = 0600;
inline constexpr unsigned kOwnerOnlyDirectoryMode = 0700;

// kSymlink is any link: a symbolic link, or on Windows any reparse point (junctions too).
enum class EntryKind { kMissing, kFile, kDirectory, kSymlink, kOther, kError };

// What a name is, without following a link it may be; kError with `error` when it cannot
// be told (e.g. a folder above it cannot be searched).
EntryKind KindOf(const std::string& path, std::string& error);

// Which file a name stands for now; two equal identities are the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// Of the entry itself (not of a link's target); nullopt when there is none, or when the
// system could not say (see LookUpIdentity).
std::optional<FileIdentity> IdentityOf(const std::string& path);

// A look at a name that tells "nothing there" from "could not look".
struct IdentityLook {
  enum class Kind {
    kFound,    // `identity` is the entry's
    kNone,     // no entry has the name: it, or a folder above it, is gone
    kUnknown,  // the system could not say: out of memory, too many open files, no right to
               // search a folder above it, an I/O error
  };
  Kind kind = Kind::kNone;
  FileIdentity identity;
  const char* why = "";  // kUnknown: the system's reason, a static text
};
// As IdentityOf, without allocating on POSIX; never throws.
IdentityLook LookUpIdentity(const std::string& path) noexcept;

// True when the calling process may create and remove entries in `dir`.
bool IsWritableDirectory(const std::string& dir);

// Creates an empty file for the owner alone, failing if anything has that name.
bool CreateOwnerOnlyFile(const std::string& path, std::string& error);
// Creates a folder for the owner alone, failing if anything has that name.
bool CreateOwnerOnlyDirectory(const std::string& path, std::string& error);
bool RemoveFile(const std::string& path);
// The size of the plain file at `path` (0 when there is none; a link is not followed).
std::uint64_t PlainFileSize(const std::string& path);

// Creates for the owner alone the files that SQLite keeps beside the database at
// `databasePath` (its "-wal" and "-shm") that do not exist yet, where SQLite itself would
// give them other permissions; `created` gets the names made. Windows only: on POSIX SQLite
// gives an empty "-wal" or "-shm" the database's own mode when it opens it, whoever made it,
// so nothing is made beforehand (see RestrictDatabaseCompanions).
bool CreateDatabaseCompanions(const std::string& databasePath, std::vector<std::string>& created,
                              std::string& error);
// Once SQLite has opened them: the database's "-wal" and "-shm", where they are plain files of
// this user's, become the owner's alone (POSIX; on Windows they were made so beforehand).
// Never through a link, and without a descriptor that could drop SQLite's locks on them.
void RestrictDatabaseCompanions(const std::string& databasePath);

// What RenameWithoutReplacing did.
enum class RenameResult { kDone, kTaken, kSourceMissing, kFailed };
// Renames `from` to `to` in one step unless something has the name `to` already (kTaken):
// of processes racing to put a file at `to`, exactly one succeeds. The rename reaches the
// disk before this returns. `error` says why on kFailed.
RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to,
                                    std::string& error);

// A lock of a data directory between processes, held while a store is created, opened or set
// aside there: the store's own processes never do these at once. A POSIX flock() of the
// folder, or on Windows a named mutex of the user's session named after the folder's
// identity; nothing is created in the folder. Released by the destructor, on the thread that
// acquired it, or when the process ends. Move-only.
class FolderLock {
 public:
  FolderLock() = default;
  // Waits at most `timeout`; not held() afterwards with `error` saying why.
  static FolderLock Acquire(const std::string& dir, std::chrono::milliseconds timeout,
                            std::string& error);
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  bool held() const { return native_ != -1; }

 private:
  explicit FolderLock(std::intptr_t native) : native_(native) {}
  void Release() noexcept;
  std::intptr_t native_ = -1;  // a descriptor on POSIX, a mutex handle on Windows
};

// An open folder that names are resolved in, so that the folder cannot be swapped under a
// write. Move-only; closes itself.
class Directory {
 public:
  Directory() = default;
  // Refuses a symbolic link and anything that is not a folder.
  static Directory Open(const std::string& path, std::string& error);
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  bool valid() const { return native_ != -1; }
  // The folder this handle holds, even after it was renamed or removed.
  std::optional<FileIdentity> Identity() const;

  // Writes `parts` to a new owner-only file `temporary` (refused if the name exists),
  // flushes it, renames it to `final` and flushes the rename. On failure nothing is left
  // under either name by this call, and `error` says why.
  bool WriteNewFile(const std::string& temporary, const std::string& final,
                    std::span<const std::string_view> parts, std::string& error) const;
  // Removes `name` if it is a plain file (never a link, a folder or anything else).
  bool RemovePlainFile(const std::string& name) const;
  // The names of the plain files in the folder (and, given `sizes`, their sizes in the same
  // order); false when it cannot be read.
  bool ListPlainFiles(std::vector<std::string>& names,
                      std::vector<std::uint64_t>* sizes = nullptr) const;
  // The whole content of the plain file `name`, if it has at most `limit` bytes.
  bool ReadPlainFile(const std::string& name, std::size_t limit, std::string& content) const;
  // The first `limit` bytes of the plain file `name` (all of it when it is shorter), and how
  // large it is.
  bool ReadPlainFileStart(const std::string& name, std::size_t limit, std::string& content,
                          std::uint64_t& size) const;

 private:
  Directory(std::intptr_t native, std::string path) : native_(native), path_(std::move(path)) {}
  // A descriptor on POSIX, a handle on Windows (where -1 is INVALID_HANDLE_VALUE); -1: none.
  std::intptr_t native_ = -1;
  // Its name when it was opened: Windows resolves names in the folder from it.
  std::string path_;
};

// Keeps the library that holds this code loaded until the process ends, whoever unloads it:
// its stores are never closed under their callers. POSIX links it so (-z nodelete); Windows
// pins the DLL.
void KeepLibraryLoaded();

// The calling process's number, as the system gives it.
std::int64_t CurrentProcessId();

// Bytes for names that must not repeat across runs; never fails (falls back on the clock
// and the process id when the system has no randomness to give).
std::uint64_t UniqueNumber();

}  // namespace gndd_store::platform

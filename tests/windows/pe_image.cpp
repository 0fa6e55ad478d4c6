/*
 * Reads a 32-bit PE file whole into memory and walks its export and import tables without loading
 * it as a module. ReadPeImage hands the bytes to a PeFile, whose LoadSections must succeed first,
 * because directory lookups and address translation rest on the headers it finds. The table
 * readers then turn relative addresses into file offsets; one that leads nowhere comes back as
 * null or nullopt and ends the whole read. Demangle stands apart and works on names alone.
 */
#include "pe_image.h"

#include <cxxabi.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// The file's bytes with bounds-checked access by file offset and by relative virtual address.
class PeFile {
 public:
  explicit PeFile(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

  template <class T>
  const T* At(std::size_t offset) const {
    // Subtracting after the range test avoids offset + sizeof(T), which could wrap: in 100 bytes,
    // a 4-byte T fits at 96 but not at 97.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  bool LoadSections() {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    // A negative e_lfanew becomes a huge offset here, which At rejects.
    nt_ = At<IMAGE_NT_HEADERS32>(static_cast<std::size_t>(dos->e_lfanew));
    if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE ||
        nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      return false;
    }
    // The optional header's size comes from the file: e_lfanew 0x80, 0x18 up to the optional
    // header and a size of 0xE0 put the first section header at 0x178.
    const std::size_t first = static_cast<std::size_t>(dos->e_lfanew) +
                              offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                              nt_->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
      const auto* section = At<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER));
      if (section == nullptr) return false;
      sections_.push_back(section);
    }
    return true;
  }

  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    return nt_->OptionalHeader.DataDirectory[index];
  }

  std::optional<std::size_t> Offset(DWORD rva) const {
    for (const IMAGE_SECTION_HEADER* section : sections_) {
      const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
      if (rva >= section->VirtualAddress && rva - section->VirtualAddress < size) {
        // With VirtualAddress 0x1000 and PointerToRawData 0x400, address 0x1010 lies at file
        // offset 0x410.
        return section->PointerToRawData + (rva - section->VirtualAddress);
      }
    }
    return std::nullopt;
  }

  template <class T>
  const T* AtRva(DWORD rva) const {
    const auto offset = Offset(rva);
    return offset ? At<T>(*offset) : nullptr;
  }

  std::optional<std::string> TextAtRva(DWORD rva) const {
    const auto offset = Offset(rva);
    if (!offset || *offset >= bytes_.size()) return std::nullopt;
    const char* start = bytes_.data() + *offset;
    const std::size_t length = strnlen(start, bytes_.size() - *offset);
    if (length == bytes_.size() - *offset) return std::nullopt;  // no terminator
    return std::string(start, length);
  }

 private:
  // nt_ and sections_ point into this buffer, so it must not change after LoadSections.
  std::vector<char> bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  std::vector<const IMAGE_SECTION_HEADER*> sections_;
};

// Lists named exports only; functions exported by ordinal alone do not appear.
bool ReadExports(const PeFile& file, std::vector<std::string>& names) {
  const IMAGE_DATA_DIRECTORY& directory = file.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (directory.VirtualAddress == 0) return true;  // exports nothing
  const auto* exports = file.AtRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
  if (exports == nullptr) return false;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const auto* nameRva = file.AtRva<DWORD>(exports->AddressOfNames + i * sizeof(DWORD));
    if (nameRva == nullptr) return false;
    auto name = file.TextAtRva(*nameRva);
    if (!name) return false;
    names.push_back(std::move(*name));
  }
  return true;
}

bool ReadImports(const PeFile& file, std::vector<std::string>& dlls) {
  const IMAGE_DATA_DIRECTORY& directory = file.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (directory.VirtualAddress == 0) return true;
  for (DWORD at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = file.AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
    if (descriptor == nullptr) return false;
    if (descriptor->Name == 0) return true;  // the table ends with an empty entry
    auto name = file.TextAtRva(descriptor->Name);
    if (!name) return false;
    dlls.push_back(std::move(*name));
  }
}

}  // namespace

std::optional<PeImage> ReadPeImage(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  PeFile file(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
  PeImage image;
  // On failure the names gathered so far are dropped with image.
  if (!file.LoadSections() || !ReadExports(file, image.exportedNames) ||
      !ReadImports(file, image.importedDlls)) {
    return std::nullopt;
  }
  return image;
}

std::string Demangle(const std::string& name) {
  int status = 0;
  // The demangler allocates its result with malloc, hence free as the deleter.
  const std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : name;
}

// Reads what a PE file (a DLL or an executable) tells the loader: the names it exports and
// the DLLs it imports from. Parsed from the file itself, not from a loaded image.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PeImage {
  std::vector<std::string> exportedNames;  // as the export table spells them (mangled)
  std::vector<std::string> importedDlls;
};

// Nullopt when the file cannot be read or is not a well-formed 32-bit PE image.
std::optional<PeImage> ReadPeImage(const std::filesystem::path& path);

// The readable form of a mangled name; the name itself when it is not mangled.
std::string Demangle(const std::string& name);

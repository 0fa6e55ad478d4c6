// The file version from the file's VERSIONINFO resource.
#include <windows.h>

#include <vector>

#include "numora/host/utilities.h"

// Whatever fails on the way, the caller gets the default-constructed version and no error.
CVersion CVersion::GetFileVersion(const WideChar* path) {
  CVersion version;
  if (path == nullptr || *path == L'\0') return version;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return version;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return version;
  void* found = nullptr;
  UINT length = 0;
  // The path "\\" asks for the fixed part of the resource. `found` then points into `block`, which
  // must live until the fields are read.
  if (!VerQueryValueW(block.data(), L"\\", &found, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return version;
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(found);
  if (info->dwSignature != VS_FFI_SIGNATURE) return version;
  // Each DWORD packs two 16-bit parts: 0x000A0002 in dwFileVersionMS gives major 10 and minor 2.
  version._nMajor = HIWORD(info->dwFileVersionMS);
  version._nMinor = LOWORD(info->dwFileVersionMS);
  version._nBuild = HIWORD(info->dwFileVersionLS);
  version._nRevision = LOWORD(info->dwFileVersionLS);
  return version;
}

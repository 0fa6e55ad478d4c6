// The C++ library of the cross build neither makes links nor sees them: the system's calls
// do both.
#include <windows.h>

#include "store_test_support.h"

namespace store_test {

bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
         IsLink(link);
}

bool MakeFifo(const std::filesystem::path&) { return false; }  // Windows has none

}  // namespace store_test

#include "path_text.h"

#include "numora/host/utilities.h"

namespace host_framework {

// std::filesystem takes UTF-16 on Windows and bytes elsewhere; UTF-8 is the POSIX convention.
NativePath ToNativePath(const WideString& path) {
#if defined(_WIN32)
  return NativePath(path);
#else
  return NativePath(CCodeOperation::UnicodeToUTF_8(path));
#endif
}

}  // namespace host_framework

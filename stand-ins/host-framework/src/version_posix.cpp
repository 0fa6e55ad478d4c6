#include <string>

#include "host/utilities.h"

// POSIX files carry no version resource.
CVersion CVersion::GetFileVersion(const char16_t*) { return CVersion{}; }

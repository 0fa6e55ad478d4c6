#include <string>

#include "numora/host/utilities.h"

// POSIX files carry no version resource.
CVersion CVersion::GetFileVersion(const WideChar*) { return CVersion{}; }

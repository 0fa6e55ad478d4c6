#include "numora/host/utilities.h"

// The narrow code page of a POSIX system is UTF-8.
std::string CCodeOperation::WstringToString(const WideString& text) { return UnicodeToUTF_8(text); }

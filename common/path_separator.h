#pragma once

#include "numora/host/wide_text.h"

namespace numora::detail {

// The separator the host's directory texts end with.
#if defined(_WIN32)
inline constexpr WideChar kPathSeparator[] = WIDE_TEXT("\\");
#else
inline constexpr WideChar kPathSeparator[] = WIDE_TEXT("/");
#endif

}  // namespace numora::detail

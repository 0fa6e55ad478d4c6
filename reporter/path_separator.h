#pragma once

// The separator the host's directory texts end with.
#if defined(_WIN32)
inline constexpr char16_t kPathSeparator[] = u"\\";
#else
inline constexpr char16_t kPathSeparator[] = u"/";
#endif

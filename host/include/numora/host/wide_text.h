// The host's wide text: UTF-16 on every platform. On Windows it is the system's own wide
// text (wchar_t, std::wstring), so a Windows host passes its strings and L"..." literals
// straight through; elsewhere it is char16_t and std::u16string. Keys, lengths, comparisons
// and conversions are the same on both: one code unit is one UTF-16 code unit.
#pragma once

#include <string>

#if defined(_WIN32)
using WideChar = wchar_t;
// A wide literal of the host's type: WIDE_TEXT("abc") is L"abc" on Windows, u"abc" elsewhere.
#define WIDE_TEXT(literal) L##literal
#else
using WideChar = char16_t;
#define WIDE_TEXT(literal) u##literal
#endif

using WideString = std::basic_string<WideChar>;

static_assert(sizeof(WideChar) == 2, "wide text is UTF-16: two bytes a code unit");

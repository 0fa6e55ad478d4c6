// Windows' wide text is wchar_t, two bytes a unit: the conversions for it as well.
#include "utf_impl.h"

namespace text_codec {

template std::string Utf16ToUtf8(std::wstring_view);
template std::optional<std::string> Utf16ToUtf8Strict(std::wstring_view);
template std::wstring Utf8ToUtf16<wchar_t>(std::string_view);
template std::optional<std::wstring> Utf8ToUtf16Strict<wchar_t>(std::string_view);

}  // namespace text_codec

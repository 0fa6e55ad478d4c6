// Windows' wide text is wchar_t, two bytes a unit: the conversions for it as well.
#include "utf_impl.h"

namespace text_codec {

template bool Utf16ToUtf8(std::wstring_view, std::string&, IllFormed);
template bool Utf8ToUtf16(std::string_view, std::wstring&, IllFormed);

}  // namespace text_codec

// Unicode upper case by ICU's full case mapping, in the root locale.
#include <unicode/ustring.h>

#include "numora/host/utilities.h"

WideString CStrOperation::toUpperW(const WideString& text) {
  if (text.empty()) return text;
  WideString out(text.size(), WIDE_TEXT('\0'));
  // The first round tries the source's length. "ß" becomes "SS", so ICU reports an overflow and
  // the length 2, and the second round has that room.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                        static_cast<int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), WIDE_TEXT('\0'));
      continue;
    }
    // A result that exactly fills the buffer only brings a warning about the terminator, which is
    // no failure.
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return text;
}

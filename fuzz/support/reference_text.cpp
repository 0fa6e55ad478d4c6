/*
 * Gets expected results from ICU and nettle, and turns fuzzer input into wide text. The
 * conversions and the Base64 functions reserve room for the longest possible result, let the
 * library fill it and cut the string to the reported length; upper-casing measures first instead.
 * An ICU error aborts the run through CheckIcu, while text that is not Base64 is an ordinary
 * result.
 */
#include "support/reference_text.h"

#include <nettle/base64.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdlib>

#include "support/check.h"

namespace numora_fuzz {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

void CheckIcu(UErrorCode status, const char* call) {
  // Warnings pass: a result that exactly fills its buffer leaves no room for a NUL, which ICU
  // reports as a warning only.
  if (U_FAILURE(status)) Fail(__FILE__, __LINE__, call, u_errorName(status));
}

}  // namespace

Converted<std::string> ReferenceUtf16ToUtf8(std::u16string_view units) {
  Converted<std::string> out;
  // Three bytes per unit at most; a pair takes four for two.
  out.text.resize(units.size() * 3);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.text.data(), static_cast<int32_t>(out.text.size()), &length, units.data(),
                     static_cast<int32_t>(units.size()), kReplacement, &out.substitutions, &status);
  CheckIcu(status, "u_strToUTF8WithSub");
  out.text.resize(static_cast<std::size_t>(length));
  return out;
}

Converted<std::u16string> ReferenceUtf8ToUtf16(std::string_view bytes) {
  Converted<std::u16string> out;
  out.text.resize(bytes.size());  // one unit per byte at most
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.text.data(), static_cast<int32_t>(out.text.size()), &length,
                       bytes.data(), static_cast<int32_t>(bytes.size()), kReplacement,
                       &out.substitutions, &status);
  CheckIcu(status, "u_strFromUTF8WithSub");
  out.text.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string ReferenceUpper(std::u16string_view units) {
  UErrorCode status = U_ZERO_ERROR;
  // Measures only, since upper-casing can lengthen text: the single unit U+00DF becomes "SS".
  const int32_t length =
      u_strToUpper(nullptr, 0, units.data(), static_cast<int32_t>(units.size()), "", &status);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  // Measuring leaves a buffer overflow error behind, and ICU does nothing when it is entered with
  // a failure.
  status = U_ZERO_ERROR;
  u_strToUpper(out.data(), length, units.data(), static_cast<int32_t>(units.size()), "", &status);
  CheckIcu(status, "u_strToUpper");
  return out;
}

std::string ReferenceBase64(std::string_view bytes) {
  // An upper bound: 4 bytes reserve 6 + 3 = 9 characters and give 8, padding included.
  std::string out(BASE64_ENCODE_LENGTH(bytes.size()) + BASE64_ENCODE_FINAL_LENGTH, '\0');
  base64_encode_ctx context;
  base64_encode_init(&context);
  auto* dst = out.data();
  std::size_t done = base64_encode_update(&context, dst, bytes.size(),
                                          reinterpret_cast<const std::uint8_t*>(bytes.data()));
  done += base64_encode_final(&context, dst + done);
  out.resize(done);
  return out;
}

std::optional<std::string> ReferenceBase64Decode(std::string_view text) {
  std::string out(BASE64_DECODE_LENGTH(text.size()), '\0');
  base64_decode_ctx context;
  base64_decode_init(&context);
  std::size_t length = out.size();
  // The update rejects characters that do not belong; the final call rejects text that stops in
  // the middle of a group.
  if (!base64_decode_update(&context, &length, reinterpret_cast<std::uint8_t*>(out.data()),
                            text.size(), text.data()) ||
      !base64_decode_final(&context)) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::u16string ConsumeWideText(FuzzedDataProvider& input, std::size_t maxBytes) {
  const int form = input.ConsumeIntegralInRange(0, 2);
  const std::string bytes = input.ConsumeRandomLengthString(maxBytes);
  switch (form) {
    case 0: {
      std::u16string units;
      // Without the cast a signed 0xE9 would widen to 0xFFE9 instead of 0x00E9.
      for (const char c : bytes) units.push_back(static_cast<unsigned char>(c));
      return units;
    }
    case 1:
      return ReferenceUtf8ToUtf16(bytes).text;
    default: {
      std::u16string units;
      // Low byte first: 3D D8 gives 0xD83D. An odd last byte is dropped.
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
      }
      return units;
    }
  }
}

}  // namespace numora_fuzz

/*
 * Replaces every occurrence of a substring, in narrow and wide text through one shared template,
 * and turns bytes into Base64 and an int into decimal text.
 */
#include <string>

#include "numora/host/utilities.h"

namespace {
template <class Text>
Text ReplaceAll(const Text& text, const Text& from, const Text& to) {
  // An empty `from` would match at `start` without moving it on, and the loop would never end.
  if (from.empty()) return text;
  Text out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit = text.find(from); hit != Text::npos; hit = text.find(from, start)) {
    out.append(text, start, hit - start);
    out.append(to);
    // The search goes on behind the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "a" gives "aa".
    start = hit + from.size();
  }
  out.append(text, start, Text::npos);
  return out;
}
}  // namespace

std::string CStrOperation::Replace(const std::string& text, const std::string& from,
                                   const std::string& to) {
  return ReplaceAll(text, from, to);
}

WideString CStrOperation::ReplaceW(const WideString& text, const WideString& from,
                                   const WideString& to) {
  return ReplaceAll(text, from, to);
}

std::string CStrOperation::ToBase64String(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  const auto at = [&](std::size_t k) {
    // Through unsigned char first, or a negative char would spread its sign bits over the other
    // bytes of `v`.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {  // one or two bytes left: the '=' padding is already in place
    // Missing bytes count as zero bits: "M" (0x4D) gives 0x4D0000, hence "TQ==".
    const unsigned v = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0u);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string CStrOperation::Int2string(int value) { return std::to_string(value); }

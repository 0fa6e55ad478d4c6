/*
 * Works out what the database and the batch files must hold for a text the library was given. The
 * UTF-8 and UTF-16 checks decide the form: a well-formed text stays text, with wide ones converted
 * to UTF-8, and any other is kept as raw bytes, a BLOB in the database and hex in JSON. The Stored
 * and Json functions make that decision with the same checks, so the two expectations for one
 * argument agree. Describe renders a stored value for failure messages.
 */
#include "statistics_library/expected.h"

#include <nettle/sha2.h>

namespace store_fuzz {
namespace {

bool In(unsigned char byte, unsigned low, unsigned high) { return byte >= low && byte <= high; }

// The second byte's range after each lead byte (the Unicode standard's table of well-formed
// UTF-8 byte sequences); the bytes after it are 80..BF. Zero length: not a lead byte.
struct Lead {
  // Bytes in the whole sequence, the lead byte included.
  int length;
  unsigned secondLow, secondHigh;
};

// The narrowed second-byte ranges shut out overlong forms (after E0 and F0), surrogates (after ED)
// and values above 10FFFF (after F4). C0, C1 and F5 up start nothing.
Lead LeadOf(unsigned char b) {
  if (b <= 0x7F) return {1, 0, 0};
  if (In(b, 0xC2, 0xDF)) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (In(b, 0xE1, 0xEC) || In(b, 0xEE, 0xEF)) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (In(b, 0xF1, 0xF3)) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Splits by arithmetic rather than by copying memory, so the order does not depend on the host:
// 0xD83D gives 3D D8.
std::string Utf16LeBytes(std::u16string_view units) {
  std::string out;
  for (const char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Lead lead = LeadOf(static_cast<unsigned char>(bytes[i]));
    // Checked before any later byte is read: E2 82 at the end needs three bytes and has two, so it
    // fails here.
    if (lead.length == 0 || bytes.size() - i < static_cast<std::size_t>(lead.length)) return false;
    for (int k = 1; k < lead.length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      const bool ok = k == 1 ? In(b, lead.secondLow, lead.secondHigh) : In(b, 0x80, 0xBF);
      if (!ok) return false;
    }
    i += lead.length;
  }
  return true;
}

bool IsWellFormedUtf16(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The second half of a valid pair is skipped below, so a low surrogate met here has no
    // partner.
    if (IsLowSurrogate(units[i])) return false;
    if (IsHighSurrogate(units[i])) {
      if (i + 1 == units.size() || !IsLowSurrogate(units[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

std::string Utf8Of(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (IsHighSurrogate(units[i]) && i + 1 < units.size()) {
      // Joins a pair and steps past its second unit: D83D DCF1 gives 0x10000 + 0xF400 + 0xF1 =
      // 0x1F4F1, written as F0 9F 93 B1. The unit after a high surrogate is not tested, which is
      // why the input must be well-formed.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Written in place: megabytes of it, in every post of a large text.
  std::string out(2 * bytes.size(), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0xF];
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  // The digest goes in with its length, since it may contain zero bytes; 32 bytes become 64
  // digits.
  return LowerHex({reinterpret_cast<const char*>(digest), sizeof digest});
}

StoredValue StoredNarrow(const Narrow& text) {
  if (!text) return StoredValue::Null();
  // An empty text passes the check, so it is an empty TEXT and stays distinct from NULL.
  if (IsWellFormedUtf8(*text)) return StoredValue::Text(*text);
  return {StoredValue::Class::kBlob, 0, std::string(*text)};
}

StoredValue StoredWide(const Wide& text) {
  if (!text) return StoredValue::Null();
  if (IsWellFormedUtf16(*text)) return StoredValue::Text(Utf8Of(*text));
  return {StoredValue::Class::kBlob, 0, Utf16LeBytes(*text)};
}

std::string Describe(const StoredValue& value) {
  switch (value.type) {
    case StoredValue::Class::kNull:
      return "NULL";
    case StoredValue::Class::kInteger:
      return "INTEGER " + std::to_string(value.number);
    case StoredValue::Class::kText:
    case StoredValue::Class::kBlob:
      break;
  }
  constexpr std::size_t kShown = 48;
  std::string out = value.type == StoredValue::Class::kText ? "TEXT " : "BLOB ";
  out += std::to_string(value.bytes.size()) + " bytes \"";
  // Shows at most 48 bytes. Quotes, backslashes and bytes outside printable ASCII are escaped, so
  // 0xFF reads \xff and the closing quote is unambiguous. Dots follow only when something was cut.
  for (const char c : std::string_view(value.bytes).substr(0, kShown)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out += c;
    } else {
      out += "\\x" + LowerHex({&c, 1});
    }
  }
  return out + (value.bytes.size() > kShown ? "\"..." : "\"");
}

nlohmann::json NarrowJson(const Narrow& text) {
  if (!text) return nullptr;
  if (IsWellFormedUtf8(*text)) return std::string(*text);
  // An object, not a string, so the single byte FF cannot be confused with a text that itself
  // spells {"hex":"ff"}. The JSON library also refuses by default to write strings that are not
  // UTF-8.
  return {{"hex", LowerHex(*text)}};
}

nlohmann::json WideJson(const Wide& text) {
  if (!text) return nullptr;
  if (IsWellFormedUtf16(*text)) return Utf8Of(*text);
  return {{"utf16le_hex", LowerHex(Utf16LeBytes(*text))}};
}

nlohmann::json RecordJson(const RecordArg& record) {
  if (!record.present) return nullptr;
  // Slot numbers follow the order of RecordArg::texts, which differs from the order of the keys'
  // numbers in their names.
  const auto text = [&](int slot) { return NarrowJson(record.texts[slot].seen()); };
  return {{"imei", text(0)},
          {"platform_code", record.platformCode},
          {"reserved1", record.reserved1},
          {"detail13", text(1)},
          {"detail2", text(2)},
          {"detail20", text(3)},
          {"detail5", text(4)},
          {"detail5_again", text(5)},
          {"detail4", text(6)},
          {"device_flag", record.deviceFlag},
          {"spare_text", text(7)},
          {"mac_text", text(8)},
          {"reserved2", record.reserved2}};
}

}  // namespace store_fuzz

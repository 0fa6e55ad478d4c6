/*
 * Ends the process when a check fails, after writing where and why to stderr. The Shown overloads
 * turn compared texts into printable ASCII followed by their length, so that control characters,
 * NULs and broken encodings can be told apart in that message.
 */
#include "support/check.h"

#include <cstdio>
#include <cstdlib>

namespace numora_fuzz {

void Fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Shown(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    // A plain char may be signed, and 0xE9 would then be negative; as unsigned it compares and
    // prints as two hex digits.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
    }
  }
  return out + "\" (" + std::to_string(bytes.size()) + " bytes)";
}

std::string Shown(std::u16string_view units) {
  std::string out = "u\"";
  for (const char16_t u : units) {
    if (u >= 0x20 && u < 0x7F && u != '\\' && u != '"') {
      out += static_cast<char>(u);
    } else {
      char escaped[10];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(u));
      out += escaped;
    }
  }
  return out + "\" (" + std::to_string(units.size()) + " units)";
}

}  // namespace numora_fuzz

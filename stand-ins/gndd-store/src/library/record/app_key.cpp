/*
 * Checks the form of an application key and shortens its SHA-256 to a fingerprint.
 */
#include "app_key.h"

#include <cstring>

#include "../../common/sha256.h"

namespace gndd_store {
namespace {

constexpr std::size_t kFingerprintDigits = 16;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string AppKeyProblem(const char* key) {
  if (key == nullptr) return "no application key was given";
  const std::size_t length = std::strlen(key);
  if (length != kAppKeyLength) {
    return "the application key has " + std::to_string(length) + " characters; expected " +
           std::to_string(kAppKeyLength) + " lowercase hexadecimal characters";
  }
  // Stops at the first bad character and gives only its position, counted from 1: an uppercase 'A'
  // at index 4 is reported as position 5.
  for (std::size_t i = 0; i < length; ++i) {
    if (!IsLowerHex(key[i])) {
      return "the application key has a character other than 0-9 or a-f at position " +
             std::to_string(i + 1);
    }
  }
  return {};
}

// Does no checking of its own; a null key is caught only by AppKeyProblem.
std::string AppKeyFingerprint(const char* key) {
  return Sha256Hex(key).substr(0, kFingerprintDigits);
}

}  // namespace gndd_store

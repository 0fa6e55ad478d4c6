// The application key Init is given: checked for form, and kept only as a fingerprint.
#pragma once

#include <string>

namespace gndd_store {

inline constexpr std::size_t kAppKeyLength = 48;

// Empty when `key` is 48 lowercase hexadecimal characters; otherwise why not, in words that
// never repeat the key.
std::string AppKeyProblem(const char* key);
// The first 16 hex digits of the key's SHA-256: enough to tell keys apart, useless to
// recover one.
std::string AppKeyFingerprint(const char* key);

}  // namespace gndd_store

/*
 * Hashes a whole buffer in one pass through Sha256 and spells digests as hex, 64 characters for 32
 * bytes.
 */
#include "sha256.h"

#include "unicode.h"

namespace gndd_store {

std::string ToHex(const Sha256Digest& digest) {
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return ToHex(hash.Finish());
}

}  // namespace gndd_store

#include "sha256.h"

#include "unicode.h"

namespace gndd_store {

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::Update(const void* bytes, std::size_t size) {
  sha256_update(&context_, size, static_cast<const std::uint8_t*>(bytes));
}

std::array<std::uint8_t, SHA256_DIGEST_SIZE> Sha256::Finish() {
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context_, digest.size(), digest.data());
  return digest;
}

std::string ToHex(const std::array<std::uint8_t, SHA256_DIGEST_SIZE>& digest) {
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return ToHex(hash.Finish());
}

}  // namespace gndd_store

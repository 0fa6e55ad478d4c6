// SHA-256 through nettle, for data-file checksums and application-key fingerprints.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gndd_store {

class Sha256 {
 public:
  Sha256();
  void Update(const void* bytes, std::size_t size);
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> Finish();

 private:
  sha256_ctx context_;
};

// Lowercase hex of the digest of `bytes`.
std::string Sha256Hex(std::string_view bytes);
std::string ToHex(const std::array<std::uint8_t, SHA256_DIGEST_SIZE>& digest);

}  // namespace gndd_store

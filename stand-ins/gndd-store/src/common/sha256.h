// SHA-256 (FIPS 180-4), for data-file checksums and application-key fingerprints.
#pragma once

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
  std::array<std::uint8_t, 32> Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// Lowercase hex of the digest of `bytes`.
std::string Sha256Hex(std::string_view bytes);
std::string ToHex(const std::array<std::uint8_t, 32>& digest);

}  // namespace gndd_store

// SHA-256 for data-file checksums and application-key fingerprints, from the system's own
// provider: nettle on POSIX (sha256_posix.cpp), CNG on Windows (sha256_win32.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gndd_store {

inline constexpr std::size_t kSha256DigestSize = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256DigestSize>;

class Sha256 {
 public:
  // Throws std::bad_alloc when the system has no memory for a hash object; nothing else.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* bytes, std::size_t size);
  // The digest of everything given so far; the object is spent afterwards.
  Sha256Digest Finish();

 private:
  // The backend's state lives here, without an allocation of its own.
  static constexpr std::size_t kStateSize = 128;
  alignas(8) unsigned char state_[kStateSize];
};

// Lowercase hex of the digest of `bytes`.
std::string Sha256Hex(std::string_view bytes);
std::string ToHex(const Sha256Digest& digest);

}  // namespace gndd_store

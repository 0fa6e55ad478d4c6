// SHA-256 through the system's CNG provider. The algorithm provider is opened once per
// process and kept; each Sha256 holds a hash object of its own, which the system allocates.
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <new>

#include "sha256.h"

namespace gndd_store {
namespace {

BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE kept = [] {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    return BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0
               ? algorithm
               : nullptr;
  }();
  return kept;
}

BCRYPT_HASH_HANDLE& Handle(unsigned char* state) {
  return *std::launder(reinterpret_cast<BCRYPT_HASH_HANDLE*>(state));
}

}  // namespace

Sha256::Sha256() {
  static_assert(sizeof(BCRYPT_HASH_HANDLE) <= kStateSize);
  BCRYPT_HASH_HANDLE& hash = *new (state_) BCRYPT_HASH_HANDLE(nullptr);
  // The system allocates the hash object itself (no buffer of ours is passed).
  const BCRYPT_ALG_HANDLE algorithm = Algorithm();
  if (algorithm == nullptr || BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
    hash = nullptr;
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  if (Handle(state_) != nullptr) BCryptDestroyHash(Handle(state_));
}

void Sha256::Update(const void* bytes, std::size_t size) {
  // BCryptHashData takes at most 4 GiB at a time.
  auto* next = static_cast<unsigned char*>(const_cast<void*>(bytes));
  while (size > 0) {
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    BCryptHashData(Handle(state_), next, piece, 0);
    next += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  BCryptFinishHash(Handle(state_), digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

}  // namespace gndd_store

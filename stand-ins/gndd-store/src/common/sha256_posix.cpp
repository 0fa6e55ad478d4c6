// SHA-256 through nettle.
#include <nettle/sha2.h>

#include <new>

#include "sha256.h"

namespace gndd_store {
namespace {

static_assert(SHA256_DIGEST_SIZE == kSha256DigestSize);

// state_ is declared as raw bytes; std::launder makes the pointer reach the sha256_ctx that the
// constructor placed there.
sha256_ctx& Context(unsigned char* state) {
  return *std::launder(reinterpret_cast<sha256_ctx*>(state));
}

}  // namespace

Sha256::Sha256() {
  // The context must fit the 128 bytes the header reserves without seeing nettle's type; a larger
  // one stops the build here.
  static_assert(sizeof(sha256_ctx) <= kStateSize && alignof(sha256_ctx) <= 8);
  sha256_init(new (state_) sha256_ctx);
}

Sha256::~Sha256() = default;  // sha256_ctx is plain data

void Sha256::Update(const void* bytes, std::size_t size) {
  sha256_update(&Context(state_), size, static_cast<const std::uint8_t*>(bytes));
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  sha256_digest(&Context(state_), digest.size(), digest.data());
  return digest;
}

}  // namespace gndd_store

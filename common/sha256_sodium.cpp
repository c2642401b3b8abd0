/*
 * Computes SHA-256 with libsodium, either in one call or as a stream whose running state lives in
 * the object's own state_ bytes. The constructor initialises that state, update feeds it, and
 * finish takes the digest; both check finished_ first, so a stream yields one digest.
 */
#include <sodium.h>

#include "common/crypto.h"

namespace vell {

Result<Sha256Digest> sha256(std::string_view bytes) {
  Sha256Digest digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest;
}

namespace {
crypto_hash_sha256_state& stateOf(std::uint8_t* storage) {
  return *reinterpret_cast<crypto_hash_sha256_state*>(storage);
}
}  // namespace

Sha256Stream::Sha256Stream() {
  // stateOf views state_ as libsodium's own type, so a state too large or too strictly aligned
  // must stop the build instead of overrunning the buffer.
  static_assert(sizeof(crypto_hash_sha256_state) <= sizeof state_);
  static_assert(alignof(crypto_hash_sha256_state) <= 16);
  crypto_hash_sha256_init(&stateOf(state_));
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const void* bytes, std::size_t length) {
  check(!finished_, "hash updated after finish");
  if (failed_) return;
  crypto_hash_sha256_update(&stateOf(state_), static_cast<const unsigned char*>(bytes), length);
}

Result<Sha256Digest> Sha256Stream::finish() {
  check(!finished_, "hash finished twice");
  finished_ = true;
  if (failed_) return fail(Error::Unavailable);
  Sha256Digest digest;
  crypto_hash_sha256_final(&stateOf(state_), digest.data());
  return digest;
}

}  // namespace vell

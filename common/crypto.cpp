/*
 * Formats digests as hex and passes Ed25519 checks and constant-time comparison to libsodium. Both
 * key functions go through sodiumReady first, so a failed library start makes them answer false.
 */
#include "common/crypto.h"

#include <sodium.h>

namespace vell {
namespace {

// The static local runs sodium_init once, on first use, and keeps its outcome, so a failure is not
// retried.
bool sodiumReady() {
  // sodium_init is idempotent and thread-safe; it returns 1 when already done.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

void hexLower(const Sha256Digest& digest, char (&out)[65]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // High four bits first: 0xA7 becomes 'a', then '7'.
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  out[64] = '\0';
}

bool verifyEd25519(const std::uint8_t (&signature)[64], std::string_view message,
                   const std::uint8_t (&publicKey)[32]) {
  if (!sodiumReady()) return false;
  return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), publicKey) == 0;
}

bool isValidEd25519PublicKey(const std::uint8_t (&publicKey)[32]) {
  return sodiumReady() && crypto_core_ed25519_is_valid_point(publicKey) == 1;
}

bool constantTimeEquals(const void* a, const void* b, std::size_t length) {
  return sodium_memcmp(a, b, length) == 0;
}

}  // namespace vell

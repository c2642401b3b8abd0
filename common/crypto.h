// SHA-256, strict base64 and Ed25519 verification behind small functions.
// SHA-256 comes from CNG on Windows and libsodium natively; the rest from libsodium.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace vell {

using Sha256Digest = std::array<std::uint8_t, 32>;

Result<Sha256Digest> sha256(std::string_view bytes);

// SHA-256 over bytes that arrive in pieces (a file or a download read in
// chunks). The first failure sticks: later updates do nothing and `finish`
// reports it. `finish` is called at most once.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(const void* bytes, std::size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  Result<Sha256Digest> finish();

 private:
  // The backend's hash state (libsodium's state, or CNG's handles).
  alignas(16) std::uint8_t state_[128];
  bool failed_ = false;
  bool finished_ = false;
};

// 64 lower-case hex digits and a NUL into `out`.
void hexLower(const Sha256Digest& digest, char (&out)[65]);

// Standard alphabet with padding. `out` receives the text and a NUL.
// NoSpaceLeft when the capacity is too small.
Result<std::size_t> base64Encode(std::string_view bytes, char* out, std::size_t capacity);

// Strict decoding: standard alphabet, exact padding, no whitespace, no
// non-zero trailing bits. InvalidCharacter for malformed text, NoSpaceLeft
// when the bytes do not fit.
Result<std::size_t> base64Decode(std::string_view text, std::uint8_t* out, std::size_t capacity);

// Decodes text that must yield exactly `expected` bytes (keys, signatures).
Status base64DecodeExact(std::string_view text, std::uint8_t* out, std::size_t expected);

// Strict Ed25519: non-canonical signatures and small-order keys are refused.
bool verifyEd25519(const std::uint8_t (&signature)[64], std::string_view message,
                   const std::uint8_t (&publicKey)[32]);

// True when the 32 bytes are a canonical Ed25519 point on the main subgroup
// and not of small order: a key worth verifying with.
bool isValidEd25519PublicKey(const std::uint8_t (&publicKey)[32]);

// Compares in time that depends only on the length.
bool constantTimeEquals(const void* a, const void* b, std::size_t length);

}  // namespace vell

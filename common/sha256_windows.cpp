// SHA-256 through CNG, as the shipped program computes it.
#include <windows.h>
#include <bcrypt.h>

#include <new>

#include "common/crypto.h"

namespace vell {

Result<Sha256Digest> sha256(std::string_view bytes) {
  Sha256Digest digest;
  // BCryptHash takes its length as a 32-bit ULONG; without this limit the cast below would drop
  // the high bits and hash only part of the text.
  if (bytes.size() > 0xFFFFFFFFu) return fail(Error::TooLarge);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return fail(Error::Unavailable);
  }
  NTSTATUS status = BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                               static_cast<ULONG>(bytes.size()), digest.data(), 32);
  // Closed before the status is looked at, so a failed hash does not leak the provider.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!BCRYPT_SUCCESS(status)) return fail(Error::Unavailable);
  return digest;
}

namespace {

// CNG's provider and hash handles; the provider keeps the hash object.
struct CngHash {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

CngHash& stateOf(std::uint8_t* storage) { return *reinterpret_cast<CngHash*>(storage); }

// Destroys the hash before the provider it came from. Both handles end up null, which makes a
// second call harmless: finish closes them early and the destructor calls this again.
void closeHash(CngHash& cng) {
  if (cng.hash != nullptr) BCryptDestroyHash(cng.hash);
  if (cng.algorithm != nullptr) BCryptCloseAlgorithmProvider(cng.algorithm, 0);
  cng.hash = nullptr;
  cng.algorithm = nullptr;
}

}  // namespace

Sha256Stream::Sha256Stream() {
  static_assert(sizeof(CngHash) <= sizeof state_);
  // Both handles start as null, so closeHash can tell what was really opened when a step below
  // fails.
  CngHash& cng = *new (state_) CngHash();
  // The || skips creating a hash when no provider opened. A constructor returns no Result, so the
  // failure waits in failed_ until finish reports it as Unavailable.
  failed_ = !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&cng.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
            !BCRYPT_SUCCESS(BCryptCreateHash(cng.algorithm, &cng.hash, nullptr, 0, nullptr, 0, 0));
}

Sha256Stream::~Sha256Stream() { closeHash(stateOf(state_)); }

void Sha256Stream::update(const void* bytes, std::size_t length) {
  check(!finished_, "hash updated after finish");
  const auto* next = static_cast<const std::uint8_t*>(bytes);
  while (!failed_ && length > 0) {
    // CNG takes a ULONG length, so long input goes in pieces of at most 1 GiB: 2.5 GiB becomes
    // calls of 1, 1 and 0.5 GiB. The first failure ends the loop and turns later updates into
    // no-ops.
    const ULONG piece = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
    failed_ = !BCRYPT_SUCCESS(BCryptHashData(stateOf(state_).hash, const_cast<PUCHAR>(next), piece, 0));
    next += piece;
    length -= piece;
  }
}

Result<Sha256Digest> Sha256Stream::finish() {
  check(!finished_, "hash finished twice");
  finished_ = true;
  Sha256Digest digest;
  if (!failed_) failed_ = !BCRYPT_SUCCESS(BCryptFinishHash(stateOf(state_).hash, digest.data(), 32, 0));
  closeHash(stateOf(state_));
  if (failed_) return fail(Error::Unavailable);
  return digest;
}

}  // namespace vell

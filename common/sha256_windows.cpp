// SHA-256 through CNG, as the shipped program computes it.
#include <windows.h>
#include <bcrypt.h>

#include "common/crypto.h"

namespace vell {

Result<Sha256Digest> sha256(std::string_view bytes) {
  Sha256Digest digest;
  if (bytes.size() > 0xFFFFFFFFu) return fail(Error::TooLarge);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return fail(Error::Unavailable);
  }
  NTSTATUS status = BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                               static_cast<ULONG>(bytes.size()), digest.data(), 32);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!BCRYPT_SUCCESS(status)) return fail(Error::Unavailable);
  return digest;
}

}  // namespace vell

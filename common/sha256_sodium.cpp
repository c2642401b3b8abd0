#include <sodium.h>

#include "common/crypto.h"

namespace vell {

Result<Sha256Digest> sha256(std::string_view bytes) {
  Sha256Digest digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest;
}

}  // namespace vell

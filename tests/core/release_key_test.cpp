#include <gtest/gtest.h>

#include "core/update_check.h"

namespace vell {
namespace {

// The build's key is absent or usable: never half of it.
TEST(BuiltInReleaseKey, IsAbsentOrAUsableKeyWithItsId) {
  const ReleaseKey key = builtInReleaseKey();
  EXPECT_EQ(key.publicKeyBase64.empty(), key.keyId.empty());
  if (key.publicKeyBase64.empty()) return;
  std::uint8_t publicKey[32];
  ASSERT_TRUE(base64DecodeExact(key.publicKeyBase64, publicKey, sizeof publicKey).ok());
  EXPECT_TRUE(isValidEd25519PublicKey(publicKey));
  EXPECT_EQ(key.keyId.size(), 16u);
  EXPECT_EQ(key.keyId.find_first_not_of("0123456789abcdef"), std::string_view::npos);
}

}  // namespace
}  // namespace vell

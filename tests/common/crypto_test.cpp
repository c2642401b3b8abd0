#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>

#include "common/crypto.h"

namespace vell {
namespace {

std::string hexOf(std::string_view bytes) {
  auto digest = sha256(bytes);
  EXPECT_TRUE(digest.ok());
  char hex[65];
  hexLower(*digest, hex);
  return hex;
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexOf("vell.tab-tools"), hexOf(std::string("vell.tab-tools")));
}

TEST(Base64, EncodesAndDecodesExactly) {
  const char* const plain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char* const encoded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (int i = 0; i < 7; ++i) {
    char text[16];
    auto length = base64Encode(plain[i], text, sizeof text);
    ASSERT_TRUE(length.ok());
    EXPECT_STREQ(text, encoded[i]);
    std::uint8_t bytes[16];
    auto decoded = base64Decode(encoded[i], bytes, sizeof bytes);
    ASSERT_TRUE(decoded.ok()) << encoded[i];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), *decoded), plain[i]);
  }
}

TEST(Base64, StrictDecodingRefusesSloppyText) {
  const char* const bad[] = {"Zg", "Zg=", "Zg===", "Zh==", "Zm9v\n", " Zm9v", "Zm9v YmFy", "Zm-v", "Zm_v", "=Zm9"};
  for (const char* text : bad) {
    std::uint8_t bytes[16];
    EXPECT_EQ(base64Decode(text, bytes, sizeof bytes).error(), Error::InvalidCharacter) << text;
  }
  std::uint8_t small[2];
  EXPECT_EQ(base64Decode("Zm9v", small, sizeof small).error(), Error::NoSpaceLeft);
  std::uint8_t key[32];
  EXPECT_EQ(base64DecodeExact("Zm9v", key, 32).error(), Error::InvalidCharacter);
}

TEST(Ed25519, VerifiesOnlyTheSignedTextWithTheRightKey) {
  ASSERT_GE(sodium_init(), 0);
  std::uint8_t publicKey[32], secretKey[64], otherPublic[32], otherSecret[64];
  crypto_sign_keypair(publicKey, secretKey);
  crypto_sign_keypair(otherPublic, otherSecret);
  const std::string message = "release-v1\nversion=1.2.3\n";
  std::uint8_t signature[64];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secretKey);
  EXPECT_TRUE(verifyEd25519(signature, message, publicKey));
  EXPECT_FALSE(verifyEd25519(signature, message + " ", publicKey));
  EXPECT_FALSE(verifyEd25519(signature, message, otherPublic));
  std::uint8_t tampered[64];
  std::memcpy(tampered, signature, 64);
  tampered[10] ^= 1;
  EXPECT_FALSE(verifyEd25519(tampered, message, publicKey));
  // A small-order key (the identity point) is refused whatever the signature.
  std::uint8_t identity[32] = {1};
  std::uint8_t zeros[64] = {};
  EXPECT_FALSE(verifyEd25519(zeros, message, identity));
}

TEST(ConstantTime, ComparesBytes) {
  EXPECT_TRUE(constantTimeEquals("abcd", "abcd", 4));
  EXPECT_FALSE(constantTimeEquals("abcd", "abce", 4));
}

}  // namespace
}  // namespace vell

/*
 * Tests the hashing, Base64, signature and comparison helpers against fixed answers and altered
 * input. Digests are compared as hex text, and the streaming hash is held to the result of the
 * one-shot hash. Signature tests use both fresh libsodium key pairs and published vectors, then
 * change the message, key or signature and expect a refusal.
 */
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
  // 64 hex digits and the terminating NUL.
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
  // The lengths 0 to 6 cover each padding case twice: none, one and two equals signs.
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
  // Besides wrong padding, whitespace and the URL alphabet, this holds "Zh==". In "Zg==" the four
  // bits left over after the byte for "f" are zero; with "h" the last of them is 1, so a second
  // spelling of the same byte is refused.
  const char* const bad[] = {"Zg", "Zg=", "Zg===", "Zh==", "Zm9v\n", " Zm9v", "Zm9v YmFy", "Zm-v", "Zm_v", "=Zm9"};
  for (const char* text : bad) {
    std::uint8_t bytes[16];
    EXPECT_EQ(base64Decode(text, bytes, sizeof bytes).error(), Error::InvalidCharacter) << text;
  }
  std::uint8_t small[2];
  // The text decodes to three bytes, one more than fit.
  EXPECT_EQ(base64Decode("Zm9v", small, sizeof small).error(), Error::NoSpaceLeft);
  std::uint8_t key[32];
  // Valid text of the wrong decoded length, 3 bytes instead of 32, is refused with the same error
  // as a bad character.
  EXPECT_EQ(base64DecodeExact("Zm9v", key, 32).error(), Error::InvalidCharacter);
}

TEST(Ed25519, VerifiesOnlyTheSignedTextWithTheRightKey) {
  // Returns 0 on the first call and 1 when the library is already initialised, so both count as
  // success.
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
  // With the identity point as key, the part of the check that depends on the message drops out,
  // so a signature would no longer be tied to it.
  EXPECT_FALSE(verifyEd25519(zeros, message, identity));
}

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>(i * 7));
  // SHA-256 works on blocks of 64 bytes, so the sizes fall just below, on and just above a block.
  // 4999 leaves a final piece of one byte.
  const std::size_t pieceSizes[] = {1, 63, 64, 65, 4999, 5000};
  for (std::size_t pieceSize : pieceSizes) {
    Sha256Stream stream;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
      // substr shortens the last piece when fewer bytes remain.
      stream.update(std::string_view(text).substr(at, pieceSize));
    }
    auto digest = stream.finish();
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, *sha256(text)) << pieceSize;
  }
  // Finishing without any update must give the digest of the empty text.
  Sha256Stream empty;
  auto digest = empty.finish();
  ASSERT_TRUE(digest.ok());
  char hex[65];
  hexLower(*digest, hex);
  EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// N is taken from the array passed in, and the text must have exactly two digits per byte. The
// result goes out by reference because ASSERT_EQ needs a function returning void.
template <std::size_t N>
void fromHex(const char* hex, std::uint8_t (&out)[N]) {
  ASSERT_EQ(std::strlen(hex), 2 * N);
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

// The published test vectors 1 to 3 of Ed25519 (public key, message, signature).
struct Ed25519Vector {
  const char* publicKey;
  // Raw bytes, unlike the hex fields around it. None of the messages contains a zero byte, so the
  // C string has the right length.
  const char* message;
  const char* signature;
};
constexpr Ed25519Vector kEd25519Vectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "\x72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "\xaf\x82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

// S + L, little-endian: the same scalar in a non-canonical form.
void addGroupOrder(std::uint8_t (&signature)[64]) {
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  // The scalar is the second half of the signature, added byte by byte from the lowest. In the
  // first vector 0x5f + 0xed = 0x14c, which stores 0x4c and carries 1. Both numbers are below
  // 2^253, so nothing is carried out of the last byte.
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
}

TEST(Ed25519, PublishedVectorsVerifyAndTheirAlteredFormsFail) {
  for (const Ed25519Vector& vector : kEd25519Vectors) {
    std::uint8_t publicKey[32], signature[64];
    fromHex(vector.publicKey, publicKey);
    fromHex(vector.signature, signature);
    EXPECT_TRUE(verifyEd25519(signature, vector.message, publicKey)) << vector.publicKey;

    std::uint8_t nonCanonical[64];
    std::memcpy(nonCanonical, signature, 64);
    // Adding the group order does not change the point the scalar yields, so the signature
    // equation still holds. Only a check that the scalar is below the order can refuse this form.
    addGroupOrder(nonCanonical);
    EXPECT_FALSE(verifyEd25519(nonCanonical, vector.message, publicKey)) << vector.publicKey;

    // All three bits lie in the first 32 bytes. Bit 77, for instance, is bit 5 of byte 9, and 255
    // is the top bit of byte 31.
    for (int bit : {0, 77, 255}) {
      std::uint8_t flippedR[64];
      std::memcpy(flippedR, signature, 64);
      flippedR[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(verifyEd25519(flippedR, vector.message, publicKey)) << vector.publicKey << " bit " << bit;
    }
  }
}

TEST(ConstantTime, ComparesBytes) {
  EXPECT_TRUE(constantTimeEquals("abcd", "abcd", 4));
  // The difference is in the last byte, so a comparison that stopped early would miss it.
  EXPECT_FALSE(constantTimeEquals("abcd", "abce", 4));
}

}  // namespace
}  // namespace vell

/*
 * Wraps libsodium's padded standard base64 in Result values. Decoding works out the exact byte
 * count from the text first, then requires libsodium to agree with it.
 */
#include <sodium.h>

#include "common/crypto.h"

namespace vell {

Result<std::size_t> base64Encode(std::string_view bytes, char* out, std::size_t capacity) {
  const std::size_t needed = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  if (capacity < needed) return fail(Error::NoSpaceLeft);
  sodium_bin2base64(out, capacity, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The needed size counts the terminator, the returned length does not.
  return needed - 1;
}

Result<std::size_t> base64Decode(std::string_view text, std::uint8_t* out, std::size_t capacity) {
  if (text.size() % 4 != 0) return fail(Error::InvalidCharacter);
  // For "QQ==" the padding is 2, so the length below is 4 / 4 * 3 - 2 = 1 byte.
  const std::size_t padding = text.empty() ? 0 : (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
  const std::size_t decodedLength = text.size() / 4 * 3 - padding;
  if (decodedLength > capacity) return fail(Error::NoSpaceLeft);
  if (text.empty()) return std::size_t{0};
  std::size_t written = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports where it stopped instead of failing on leftover text,
  // so the end must be compared too.
  if (sodium_base642bin(out, capacity, text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || written != decodedLength) {
    return fail(Error::InvalidCharacter);
  }
  return written;
}

Status base64DecodeExact(std::string_view text, std::uint8_t* out, std::size_t expected) {
  auto decoded = base64Decode(text, out, expected);
  // The capacity is the expected length, so too long a text is malformed here, not short of room.
  if (!decoded) return fail(decoded.error() == Error::NoSpaceLeft ? Error::InvalidCharacter : decoded.error());
  if (*decoded != expected) return fail(Error::InvalidCharacter);
  return {};
}

}  // namespace vell

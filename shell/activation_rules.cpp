/*
 * Derives a fixed-length activation name from a profile path by hashing it and printing the hash,
 * and sorts incoming hand-off records into refused, raise-only or address.
 */
#include "shell/activation_rules.h"

#include <cstring>

namespace vell {

std::uint64_t activationHash(std::u16string_view lowerCasedFullPath) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (char16_t unit : lowerCasedFullPath) {
    hash ^= static_cast<std::uint16_t>(unit);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

void formatActivationName(std::uint64_t hash, char16_t (&out)[kActivationNameUnits + 1]) {
  static constexpr std::u16string_view kPrefix = u"Local\\VellBrowser.Activation.";
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  static_assert(kPrefix.size() + 16 <= kActivationNameUnits);
  std::size_t length = 0;
  for (char16_t unit : kPrefix) out[length++] = unit;
  // Starting at the top four bits keeps leading zeros, so the name is 29 + 16 = 45 units for any
  // hash.
  for (int shift = 60; shift >= 0; shift -= 4) out[length++] = kHex[(hash >> shift) & 0xF];
  out[length] = u'\0';
}

HandOffKind checkHandOff(const HandOffRecord& record, std::string_view& address) {
  address = {};
  if (record.tag != kHandOffTag) return HandOffKind::Refused;
  if (record.byteCount == 0) return HandOffKind::RaiseOnly;
  if (record.byteCount > kHandOffMaxBytes || record.data == nullptr) return HandOffKind::Refused;
  const char* bytes = static_cast<const char*>(record.data);
  const void* firstZero = std::memchr(bytes, '\0', record.byteCount);
  // The first zero must be the last byte: "ab\0" yields "ab", "a\0b\0" is refused, and so is text
  // without a zero. The view points into the record's data and lasts no longer than it.
  if (firstZero != bytes + record.byteCount - 1) return HandOffKind::Refused;
  address = std::string_view(bytes, record.byteCount - 1);
  return HandOffKind::Address;
}

}  // namespace vell

// The platform-neutral rules of the single-instance hand-off: the activation
// name that one profile's instances share, and the check of a hand-off
// record that another process sends to the primary window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vell {

// 64-bit FNV-1a over the UTF-16 code units (not their bytes) of the
// lower-cased full profile path, without the terminator.
std::uint64_t activationHash(std::u16string_view lowerCasedFullPath);

// "Local\VellBrowser.Activation." and 16 lower-case hex digits: the name of
// the per-profile mutex and of the primary window's property.
inline constexpr std::size_t kActivationNameUnits = 64;
void formatActivationName(std::uint64_t hash, char16_t (&out)[kActivationNameUnits + 1]);

// The hand-off record (WM_COPYDATA): the tag, and at most 4,096 bytes of a
// UTF-8 address with its terminating zero byte.
inline constexpr std::uint64_t kHandOffTag = 0x56454C4C;
inline constexpr std::size_t kHandOffMaxBytes = 4096;

enum class HandOffKind : std::uint8_t {
  Refused,       // wrong tag, too long, missing data, or a zero byte anywhere but at the end
  RaiseOnly,     // no address: only bring the window to the front
  Address,       // an address to open
};

struct HandOffRecord {
  std::uint64_t tag = 0;
  std::uint32_t byteCount = 0;
  const void* data = nullptr;
};

// Checks the record; for `Address`, `address` is the text without its terminator.
HandOffKind checkHandOff(const HandOffRecord& record, std::string_view& address);

}  // namespace vell

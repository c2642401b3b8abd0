// Outside input of the browser's start-up through its checks: a hand-off
// record from another process, and a command line split into arguments.
//  - A record is refused, raises only, or yields an address that lies inside
//    the record, ends right before its only zero byte and is at most 4,095 bytes.
//  - The command line names at most one address argument, which exists, and
//    never both private mode and an address.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shell/activation_rules.h"
#include "shell/startup_rules.h"

namespace {

void checkRecord(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return;
  vell::HandOffRecord record;
  std::memcpy(&record.tag, data, 8);
  std::memcpy(&record.byteCount, data + 8, 4);
  std::size_t available = size - 12;
  // The record's byte count never exceeds the bytes that are there (the
  // system copies exactly cbData bytes); a count of zero may come with data.
  if (record.byteCount > available) record.byteCount = static_cast<std::uint32_t>(available);
  record.data = available > 0 ? data + 12 : nullptr;
  std::string_view address;
  vell::HandOffKind kind = vell::checkHandOff(record, address);
  if (kind != vell::HandOffKind::Address) {
    if (!address.empty()) __builtin_trap();
    return;
  }
  const char* bytes = static_cast<const char*>(record.data);
  if (address.data() != bytes || address.size() + 1 != record.byteCount || address.size() > 4095) __builtin_trap();
  if (bytes[address.size()] != '\0' || std::memchr(bytes, '\0', address.size()) != nullptr) __builtin_trap();
}

void checkCommandLine(const std::uint8_t* data, std::size_t size) {
  // Arguments are UTF-16 units separated by a zero unit.
  std::vector<std::u16string> arguments(1, u"VellBrowser.exe");
  std::u16string current;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(unit);
    }
  }
  if (!current.empty()) arguments.push_back(current);
  std::vector<const char16_t*> vector;
  for (const auto& argument : arguments) vector.push_back(argument.c_str());
  int argc = static_cast<int>(vector.size());
  vell::StartCommandLine line = vell::readStartCommandLine(argc, vector.data());
  if (line.addressIndex < 0 || line.addressIndex >= argc) __builtin_trap();
  if (line.privateWindow && line.addressIndex != 0) __builtin_trap();
  if (line.openUrlMisused && line.addressIndex != 0) __builtin_trap();
  if (line.addressFromOpenUrl != (line.addressIndex == 2)) __builtin_trap();
  (void)vell::takesPartInHandOff(line, argc);
  (void)vell::asksForGdiChrome(argc, vector.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkRecord(data, size);
  checkCommandLine(data, size);
  return 0;
}

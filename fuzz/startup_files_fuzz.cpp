// Outside input of the browser core's start-up: memory.json, release-mode,
// a version record, version codes, self-test values and command-line
// addresses. The first byte picks the reader; the rest is the text.
//  - The memory policy always keeps its target below its pressure threshold
//    and every field within its range.
//  - A release mode is one of the three; a version record either applies a
//    name of at most 64 bytes and a nonzero code or leaves the record empty.
//  - An accepted self-test address begins with "http://127.0.0.1:" followed
//    by no port or a port of at most 65,535 that ends the authority.
//  - An accepted start address is valid UTF-8 and begins with http(s)://.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"
#include "core/handed_over.h"
#include "core/memory_policy.h"
#include "core/startup_options.h"
#include "core/version_record.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkMemoryPolicy(std::string_view text) {
  vell::MemoryPolicy policy;
  vell::applyMemoryPolicyText(text, policy);
  require(policy.warmTabs <= 80);
  require(policy.idleMs >= 1000 && policy.idleMs <= 86400000);
  require(policy.pressureBytes >= 64 * vell::kMebibyte && policy.pressureBytes <= 32768 * vell::kMebibyte);
  require(policy.targetBytes >= vell::kMebibyte && policy.targetBytes < policy.pressureBytes);
}

void checkVersionRecord(std::string_view text) {
  vell::VersionRecord record;
  bool applied = vell::applyVersionRecord(text, record);
  require(applied ? record.versionCode != 0 && std::strlen(record.versionName) <= 64
                  : record.versionCode == 0 && record.versionName[0] == '\0');
  vell::ReleaseMode mode = vell::releaseModeFromText(text);
  require(mode == vell::ReleaseMode::Development || mode == vell::ReleaseMode::Portable ||
          mode == vell::ReleaseMode::Installer);
  (void)vell::parseVersionCode(text);
}

void checkSelfTestAddress(std::string_view text) {
  vell::SelfTestSettings settings;
  if (!vell::applySelfTestArguments(text, "", settings)) return;
  constexpr std::string_view prefix = "http://127.0.0.1:";
  require(text.substr(0, prefix.size()) == prefix);
  std::string_view port = text.substr(prefix.size());
  port = port.substr(0, port.find('/'));
  require(port.size() <= 5);
  unsigned value = 0;
  for (char c : port) {
    require(c >= '0' && c <= '9');
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  require(value <= 65535);
}

void checkStartAddress(std::string_view text) {
  std::string copy(text);
  char out[4096];
  if (copy.find('\0') != std::string::npos || !vell::normalizeStartupUrl(copy.c_str(), out)) return;
  require(vell::isValidUtf8(copy));
  require(vell::asciiStartsWithIgnoreCase(copy, "http://") || vell::asciiStartsWithIgnoreCase(copy, "https://"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: checkMemoryPolicy(text); break;
    case 1: checkVersionRecord(text); break;
    case 2: checkSelfTestAddress(text); break;
    default: checkStartAddress(text); break;
  }
  return 0;
}

// The command-line options that the native shell leaves to the browser core:
// the GDI painter switch, the release probe, the self-test options and the
// start address. Read once at start-up, after the plug-ins are registered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "common/text.h"
#include "core/version_record.h"

namespace vell {

// An owned UTF-8 text of any length.
struct OwnedText {
  std::unique_ptr<char[]> bytes;  // NUL-terminated
  std::size_t length = 0;
  std::string_view view() const { return bytes ? std::string_view(bytes.get(), length) : std::string_view(); }
};

// The release probe: a report path means probe mode (the tick writes the
// result line there and quits).
struct ProbeSettings {
  FixedText<4095> reportPath;
};

// The self-test's settings; a self-test runs while `stage` is not 0.
struct SelfTestSettings {
  std::uint8_t stage = 0;
  std::uint8_t quick = 0;
  FixedText<2048> baseAddress;
  FixedText<4095> reportPath;  // empty: no report lines
  FixedText<4095> downloadPath;
  std::uint64_t deadline = 0;
};

// What the argument loop decided.
enum class OptionsOutcome : std::uint8_t {
  Continue,    // go on with start-up
  ProbeReady,  // the release probe is set: start-up ends here with success
  Fail,        // start-up fails (exit code 1)
};

struct CommandLineOptions {
  bool gdiChrome = false;
  OwnedText startAddress;  // the first argument that is not an option
  bool hasStartAddress = false;
};

// Strict conversion of one argument; InvalidText for an unpaired surrogate.
Result<OwnedText> argumentToUtf8(std::u16string_view argument);

// The argument with its length.
std::u16string_view wideArgumentView(const char16_t* argument);

// Decimal digits and underscores, neither first nor last, at least one
// character; underscores are skipped; the value must fit 64 bits.
Result<std::uint64_t> parseVersionCode(std::string_view text);

// The probe's values: a mode word of exactly "portable" or "installer", a
// report path of 1 to 4,095 bytes without NUL, a code that is not 0. On
// success the release state takes them and the first tick starts the check.
bool applyProbeArguments(std::string_view reportPath, std::string_view modeWord, std::uint64_t versionCode,
                         ReleaseState& release, ProbeSettings& probe);

// The self-test's values: a base address on 127.0.0.1 with an empty or
// numeric port of at most 65,535 ending the authority, shorter than 2,048
// bytes; a report path of at most 4,095 bytes (empty: no report).
bool applySelfTestArguments(std::string_view baseAddress, std::string_view reportPath, SelfTestSettings& selfTest);

// The argument loop over argv[1] to argv[argc - 1].
OptionsOutcome readCommandLineOptions(int argc, const char16_t* const* argv, bool privateWindow,
                                      CommandLineOptions& options, ReleaseState& release, ProbeSettings& probe,
                                      SelfTestSettings& selfTest);

}  // namespace vell

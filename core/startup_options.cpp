/*
 * Walks the argument vector once and sorts it into settings structures that the caller owns. Each
 * argument becomes an owned UTF-8 text before it is compared, and the values behind an option pass
 * through a parse or apply helper that checks them before it switches the mode on. The loop
 * reports Continue, ProbeReady or Fail, and a Fail can leave settings from earlier arguments in
 * place.
 */
#include "core/startup_options.h"

#include <new>

#include "common/utf.h"

namespace vell {
namespace {

constexpr std::string_view kSelfTestHostPrefix = "http://127.0.0.1:";
constexpr std::size_t kBaseAddressLimit = 2048;
constexpr std::size_t kPathLimit = 4095;
constexpr std::uint64_t kProbeCheckDueAtOnce = 1;

// What follows the colon up to the first '/' must be no port at all or the
// digits of one: otherwise "127.0.0.1:80@host" would send the self-test to
// another host.
bool isLoopbackAuthorityEnd(std::string_view afterColon) {
  std::string_view port = afterColon.substr(0, afterColon.find('/'));
  if (port.empty()) return true;
  // Five digits reach 99999 at most, so the 32-bit sum below cannot overflow.
  if (port.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= 65535;
}

Result<OwnedText> convertArgument(const char16_t* argument) { return argumentToUtf8(wideArgumentView(argument)); }

}  // namespace

Result<OwnedText> argumentToUtf8(std::u16string_view argument) {
  // Each unit takes at most three bytes of UTF-8.
  std::size_t capacity = argument.size() * 3 + 1;
  OwnedText text;
  // A surrogate pair is two units and four bytes, well within the six reserved; the extra byte is
  // for the NUL. The nothrow form returns null, which becomes OutOfMemory instead of an exception.
  text.bytes.reset(new (std::nothrow) char[capacity]);
  if (text.bytes == nullptr) return fail(Error::OutOfMemory);
  auto length = utf16ToUtf8(argument, text.bytes.get(), capacity);
  if (!length) return fail(Error::InvalidText);
  text.length = *length;
  return text;
}

std::u16string_view wideArgumentView(const char16_t* argument) {
  // Building a view from a null pointer is undefined, so null becomes an empty argument.
  return argument == nullptr ? std::u16string_view() : std::u16string_view(argument);
}

Result<std::uint64_t> parseVersionCode(std::string_view text) {
  if (text.empty() || text.front() == '_' || text.back() == '_') return fail(Error::InvalidNumber);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return fail(Error::InvalidNumber);
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value never wraps: after 1844674407370955161 a 5 still
    // fits, while a 6 gives Overflow.
    if (value > (UINT64_MAX - digit) / 10) return fail(Error::Overflow);
    value = value * 10 + digit;
  }
  return value;
}

bool applyProbeArguments(std::string_view reportPath, std::string_view modeWord, std::uint64_t versionCode,
                         ReleaseState& release, ProbeSettings& probe) {
  ReleaseMode mode;
  if (modeWord == "portable") {
    mode = ReleaseMode::Portable;
  } else if (modeWord == "installer") {
    mode = ReleaseMode::Installer;
  } else {
    return false;
  }
  if (reportPath.empty() || reportPath.size() > kPathLimit || holdsNul(reportPath) || versionCode == 0) return false;
  // The path is stored first because this step can fail; the release state is changed only once
  // nothing else can.
  if (!probe.reportPath.assign(reportPath)) return false;
  release.mode = mode;
  release.version.versionCode = versionCode;
  release.nextUpdateCheck = kProbeCheckDueAtOnce;
  return true;
}

bool applySelfTestArguments(std::string_view baseAddress, std::string_view reportPath, SelfTestSettings& selfTest) {
  // The length test comes first because the substr from the prefix's end throws on a shorter text.
  if (baseAddress.size() < kSelfTestHostPrefix.size() || baseAddress.size() >= kBaseAddressLimit ||
      holdsNul(baseAddress) || baseAddress.substr(0, kSelfTestHostPrefix.size()) != kSelfTestHostPrefix ||
      !isLoopbackAuthorityEnd(baseAddress.substr(kSelfTestHostPrefix.size()))) {
    return false;
  }
  if (reportPath.size() > kPathLimit || holdsNul(reportPath)) return false;
  if (!selfTest.baseAddress.assign(baseAddress) || !selfTest.reportPath.assign(reportPath)) return false;
  // Set last, so refused values do not start a self-test.
  selfTest.stage = 1;
  return true;
}

OptionsOutcome readCommandLineOptions(int argc, const char16_t* const* argv, bool privateWindow,
                                      CommandLineOptions& options, ReleaseState& release, ProbeSettings& probe,
                                      SelfTestSettings& selfTest) {
  for (int i = 1; i < argc; ++i) {
    auto argument = convertArgument(argv[i]);
    if (!argument) return OptionsOutcome::Fail;
    std::string_view word = argument->view();
    // Arguments left after this one: with argc 5 and i 1 it is 3, so argv[2] to argv[4] exist.
    int remaining = argc - 1 - i;
    // Tested ahead of the private-window rule, so this switch works there too.
    if (word == "--gdi") {
      options.gdiChrome = true;
      continue;
    }
    bool isOption = !word.empty() && word.front() == '-';
    if (privateWindow && isOption) continue;
    // With too few values the word falls through and is ignored like an unknown option.
    if (word == "--dristo-probe" && remaining >= 3) {
      auto reportPath = convertArgument(argv[i + 1]);
      auto modeWord = convertArgument(argv[i + 2]);
      auto codeText = convertArgument(argv[i + 3]);
      if (!reportPath || !modeWord || !codeText) return OptionsOutcome::Fail;
      auto code = parseVersionCode(codeText->view());
      if (!code || !applyProbeArguments(reportPath->view(), modeWord->view(), *code, release, probe)) {
        return OptionsOutcome::Fail;
      }
      return OptionsOutcome::ProbeReady;
    }
    if (word == "--smoke-quick") {
      selfTest.quick = 1;
      continue;
    }
    if (word == "--smoke" && remaining >= 2) {
      auto baseAddress = convertArgument(argv[i + 1]);
      auto reportPath = convertArgument(argv[i + 2]);
      if (!baseAddress || !reportPath || !applySelfTestArguments(baseAddress->view(), reportPath->view(), selfTest)) {
        return OptionsOutcome::Fail;
      }
      // Skips both values, or the base address would be taken as the start address.
      i += 2;
      continue;
    }
    if (!options.hasStartAddress && !isOption) {
      options.startAddress = std::move(*argument);
      options.hasStartAddress = true;
    }
  }
  return OptionsOutcome::Continue;
}

}  // namespace vell

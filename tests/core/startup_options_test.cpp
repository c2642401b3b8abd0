/*
 * Checks how the command line becomes start-up options, release state, probe settings and
 * self-test settings. Each test passes its arguments through one helper, which adds the program
 * name, runs the reader and returns the outcome together with the four structures it filled. The
 * outcome tells whether start-up continues, fails or runs the release probe. Version codes and the
 * conversion to UTF-8 are also tested directly.
 */
#include "core/startup_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell {
namespace {

struct Outcome {
  OptionsOutcome result;
  CommandLineOptions options;
  ReleaseState release;
  ProbeSettings probe;
  SelfTestSettings selfTest;
};

// The argument pointers are collected only after the program name is inserted, because the
// insertion can move the strings. They point into the local vector, which lives until the reader
// has returned.
Outcome readOptions(std::vector<std::u16string> arguments, bool privateWindow = false) {
  arguments.insert(arguments.begin(), u"VellBrowser.exe");
  std::vector<const char16_t*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  Outcome outcome;
  outcome.result = readCommandLineOptions(static_cast<int>(argv.size()), argv.data(), privateWindow,
                                          outcome.options, outcome.release, outcome.probe, outcome.selfTest);
  return outcome;
}

// Underscores are accepted between digits and dropped, but not at either end. The largest 64-bit
// value is accepted and one more is refused rather than wrapped round.
TEST(StartupOptions, ParseVersionCode) {
  EXPECT_EQ(*parseVersionCode("1_000"), 1000u);
  EXPECT_EQ(*parseVersionCode("204"), 204u);
  EXPECT_EQ(*parseVersionCode("18446744073709551615"), UINT64_MAX);
  for (const char* refused : {"", "_1", "1_", "12a", "-1", "18446744073709551616", " 1"}) {
    EXPECT_FALSE(parseVersionCode(refused).ok()) << refused;
  }
}

TEST(StartupOptions, ReleaseProbeSetsModeCodeAndImmediateCheck) {
  // The probe takes three values: report path, mode and version code. What follows them does not
  // become the start address.
  Outcome outcome = readOptions({u"--dristo-probe", u"C:\\probe.txt", u"portable", u"1_000", u"ignored"});
  ASSERT_EQ(outcome.result, OptionsOutcome::ProbeReady);
  EXPECT_EQ(outcome.release.mode, ReleaseMode::Portable);
  EXPECT_EQ(outcome.release.version.versionCode, 1000u);
  EXPECT_EQ(outcome.release.nextUpdateCheck, 1u);
  EXPECT_EQ(outcome.probe.reportPath.view(), "C:\\probe.txt");
  EXPECT_FALSE(outcome.options.hasStartAddress);

  EXPECT_EQ(readOptions({u"--dristo-probe", u"r", u"installer", u"7"}).release.mode, ReleaseMode::Installer);
}

TEST(StartupOptions, InvalidProbeValuesFailStartUp) {
  // With all three values present, one bad value stops start-up. The mode is matched with its
  // case, "development" cannot be probed, the code must not be 0, and the path must be neither
  // empty nor 4096 characters long.
  const std::vector<std::u16string> refused[] = {
      {u"--dristo-probe", u"r", u"development", u"1"},
      {u"--dristo-probe", u"r", u"Portable", u"1"},
      {u"--dristo-probe", u"r", u"portable", u"0"},
      {u"--dristo-probe", u"r", u"portable", u"12a"},
      {u"--dristo-probe", u"", u"portable", u"1"},
      {u"--dristo-probe", std::u16string(4096, u'a'), u"portable", u"1"},
  };
  for (const auto& arguments : refused) EXPECT_EQ(readOptions(arguments).result, OptionsOutcome::Fail);
}

TEST(StartupOptions, OptionsWithoutTheirValuesAreOrdinaryArguments) {
  // Two values are one too few for the probe, so its name is passed over and "first" is read as
  // the start address.
  Outcome outcome = readOptions({u"--dristo-probe", u"first", u"second"});
  EXPECT_EQ(outcome.result, OptionsOutcome::Continue);
  ASSERT_TRUE(outcome.options.hasStartAddress);
  EXPECT_EQ(outcome.options.startAddress.view(), "first");
  EXPECT_EQ(outcome.release.mode, ReleaseMode::Development);
}

TEST(StartupOptions, SelfTestBaseAddressMustStayOnLoopback) {
  struct Case {
    std::u16string base;
    bool accepted;
  };
  // The port may be empty or at most 65535, and a path may follow it. An @ would turn the loopback
  // part into user information and make example.test the real host. The last address is 17 + 2031
  // = 2048 characters long.
  const Case cases[] = {
      {u"http://127.0.0.1:", true},
      {u"http://127.0.0.1:8080", true},
      {u"http://127.0.0.1:8080/base", true},
      {u"http://127.0.0.1:65535", true},
      {u"http://127.0.0.1:65536", false},
      {u"http://127.0.0.1:80@example.test/", false},
      {u"http://127.0.0.1:@example.test", false},
      {u"http://localhost:8080", false},
      {u"http://127.0.0.1", false},
      {u"http://127.0.0.1:" + std::u16string(2031, u'/'), false},
  };
  for (const Case& c : cases) {
    Outcome outcome = readOptions({u"--smoke", c.base, u"report.txt", u"http://127.0.0.1:1/page"});
    EXPECT_EQ(outcome.result, c.accepted ? OptionsOutcome::Continue : OptionsOutcome::Fail);
    if (!c.accepted) continue;
    EXPECT_EQ(outcome.selfTest.stage, 1);
    EXPECT_EQ(outcome.selfTest.reportPath.view(), "report.txt");
    // The two values are consumed; the next argument is the start address.
    EXPECT_EQ(outcome.options.startAddress.view(), "http://127.0.0.1:1/page");
  }
  // An empty report path is accepted here, unlike the probe's.
  EXPECT_EQ(readOptions({u"--smoke", u"http://127.0.0.1:", u""}).result, OptionsOutcome::Continue);
}

// Options are still read after the start address has been found, while a second bare argument is
// ignored. An empty argument counts as an address, and an unknown option is skipped without taking
// a value.
TEST(StartupOptions, StartAddressIsTheFirstBareArgument) {
  Outcome two = readOptions({u"--smoke-quick", u"127.0.0.1:1/a", u"127.0.0.1:1/b", u"--gdi"});
  EXPECT_EQ(two.options.startAddress.view(), "127.0.0.1:1/a");
  EXPECT_TRUE(two.options.gdiChrome);
  EXPECT_EQ(two.selfTest.quick, 1);

  Outcome empty = readOptions({u"", u"127.0.0.1:1/b"});
  EXPECT_TRUE(empty.options.hasStartAddress);
  EXPECT_EQ(empty.options.startAddress.view(), "");

  Outcome unknown = readOptions({u"--unknown", u"x"});
  EXPECT_EQ(unknown.options.startAddress.view(), "x");
}

// The self-test option is passed over without consuming its values, so the first of them becomes
// the start address.
TEST(StartupOptions, PrivateWindowIgnoresOptionsButGdi) {
  Outcome outcome = readOptions({u"--smoke", u"http://127.0.0.1:1", u"r", u"--gdi"}, true);
  EXPECT_EQ(outcome.result, OptionsOutcome::Continue);
  EXPECT_EQ(outcome.selfTest.stage, 0);
  EXPECT_TRUE(outcome.options.gdiChrome);
  EXPECT_EQ(outcome.options.startAddress.view(), "http://127.0.0.1:1");
}

TEST(StartupOptions, UnpairedSurrogateFailsStartUp) {
  std::u16string broken = u"abc";
  broken[1] = static_cast<char16_t>(0xD800);
  EXPECT_EQ(readOptions({broken}).result, OptionsOutcome::Fail);
  EXPECT_FALSE(argumentToUtf8(broken).ok());
  auto converted = argumentToUtf8(u"\u7248\U0001F600");
  ASSERT_TRUE(converted.ok());
  // The first character becomes three bytes; the second is a surrogate pair in UTF-16 and must
  // become one sequence of four bytes.
  EXPECT_EQ(converted->view(), "\xE7\x89\x88\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace vell

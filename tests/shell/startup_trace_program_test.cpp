// The start-up trace of the real program: VELL_STARTUP_TRACE names the file
// that takes one line per step of the start; without it nothing is written.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup_trace.h"
#include "program_runner.h"
#include "shell_test_support.h"

namespace vell {
namespace {

using testing::EnvironmentChanges;
using testing::ProgramRun;
using testing::TemporaryFolder;

// The tests share one temporary folder per fixture object. The profile and the trace are two names
// inside it, so a run leaves its traces where the test can look for them, apart from what it might
// write beside the program.
class StartupTraceProgramTest : public ::testing::Test {
 protected:
  std::wstring profile() const { return folder_.join(L"profile"); }
  std::wstring trace() const { return folder_.join(L"startup.trace"); }

  // Starts with `changes`, waits for the main window's single-instance mark, and closes.
  void startAndClose(const std::vector<std::wstring>& arguments, const EnvironmentChanges& changes,
                     const std::string& awaitedLine = "") {
    ProgramRun browser;
    ASSERT_TRUE(browser.start(arguments, changes));
    HWND main = browser.waitForWindow(L"VellBrowserWindow");
    ASSERT_NE(main, nullptr);
    const std::wstring mark = testing::activationNameOf(profile());
    // The window can exist before its mark does, so the property is polled every 20 ms for at most
    // 30000 ms of sleep, that is 1500 rounds, and then checked once more.
    for (int waited = 0; waited < 30000 && GetPropW(main, mark.c_str()) == nullptr; waited += 20) Sleep(20);
    ASSERT_NE(GetPropW(main, mark.c_str()), nullptr);
    // A step can be written later than the mark appears; closing before the awaited line is in the
    // file could lose it.
    if (!awaitedLine.empty()) {
      ASSERT_TRUE(testing::waitForText(trace(), awaitedLine));
    }
    // 99 differs from the expected 0, so a code that was never filled in cannot pass as a clean
    // exit.
    DWORD code = 99;
    ASSERT_TRUE(browser.close(code));
    EXPECT_EQ(code, 0u);
  }

  TemporaryFolder folder_;
};

TEST_F(StartupTraceProgramTest, AStartWithAnAddressWritesEveryStepOnceInTimeOrder) {
  startAndClose({L"http://127.0.0.1:9/start"},
                {{L"VELL_BROWSER_PROFILE_DIR", profile()}, {L"VELL_STARTUP_TRACE", trace()}}, "first_chrome_frame\t");
  std::string text;
  ASSERT_TRUE(testing::readFile(trace(), text));
  // One counter per step, indexed by the enum's value, which therefore has to stay below
  // kStartupStepCount.
  std::vector<int> seen(kStartupStepCount, 0);
  // The lowest value lets the first line pass the order check even when its time is negative.
  std::int64_t previous = INT64_MIN;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    StartupTraceLine parsed;
    ASSERT_TRUE(parseStartupTraceLine(line, parsed)) << line;
    ++seen[static_cast<std::size_t>(parsed.step)];
    // Two steps may fall in the same microsecond, so equal times count as ordered.
    EXPECT_GE(parsed.microseconds, previous) << line;
    previous = parsed.microseconds;
    // Only the open-url rewrite and the self-test's lines do not run on this start.
    const bool skips = parsed.step == StartupStep::OpenUrlArguments || parsed.step == StartupStep::SelfTestStart;
    EXPECT_EQ(parsed.skipped, skips) << line;
    // Times count from a point after the process was created, so this step's time lies below zero.
    if (parsed.step == StartupStep::ProcessCreated) {
      EXPECT_LT(parsed.microseconds, 0) << line;
    }
  }
  // For "a\nb\n" the loop leaves begin at 4, the size; without the last line feed it would stay at
  // 2 while the size is 3.
  EXPECT_EQ(begin, text.size()) << "the last line ends with a line feed";
  for (std::size_t i = 0; i < kStartupStepCount; ++i) {
    EXPECT_EQ(seen[i], 1) << startupStepName(static_cast<StartupStep>(i));
  }
}

// The files directly in a folder.
std::vector<std::wstring> filesIn(const std::wstring& folder) {
  // Subfolders, and with them the "." and ".." entries, are left out. A folder that can't be
  // searched gives an empty list.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

TEST_F(StartupTraceProgramTest, NothingIsWrittenWithoutTheSetting) {
  const std::wstring program = testing::builtProgramPath();
  const std::wstring programFolder = program.substr(0, program.find_last_of(L'\\'));
  // The names are taken before the start, so files that were already beside the program don't
  // count against it.
  const std::vector<std::wstring> programFiles = filesIn(programFolder);
  startAndClose({L"http://127.0.0.1:9/start"},
                {{L"VELL_BROWSER_PROFILE_DIR", profile()}, {L"VELL_STARTUP_TRACE", std::nullopt}});
  EXPECT_EQ(filesIn(programFolder), programFiles);
  // A trace could also end up inside a profile file; the step name with its tab is the start of a
  // trace line.
  for (const std::wstring& name : filesIn(profile())) {
    std::string text;
    ASSERT_TRUE(testing::readFile(profile() + L"\\" + name, text));
    EXPECT_EQ(text.find("process_created\t"), std::string::npos) << testing::narrow(name);
  }
  // The profile is a folder and filesIn leaves it out, so whatever is listed here, such as
  // startup.trace, is a failure.
  for (const std::wstring& name : filesIn(folder_.path())) ADD_FAILURE() << testing::narrow(name);
}

}  // namespace
}  // namespace vell

// Plug-in processes under Wine: launching, the pipes and their lines, the
// deadlines, the handles a child gets, closing with its exit code, the job
// that ends what a plug-in started, and the worker thread starters.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "shell/process/plugin_process.h"
#include "shell/process/worker_threads.h"
#include "tests/shell/process/child_script.h"

namespace vell::test {
namespace {

// A result of 0 or more is the line's length, a negative one a failure code. The text is empty for
// both an empty line and a failure, so tests that must tell them apart look at `result`.
struct Line {
  std::int32_t result;
  std::string text;
};

// `capacity` includes the terminator, so a line may have at most `capacity` - 1 bytes.
Line readLine(PluginProcess* process, std::size_t capacity = 32768) {
  std::string buffer(capacity, '\0');
  const std::int32_t result = readProcessLineSimple(process, buffer.data(), capacity);
  return {result, result >= 0 ? buffer.substr(0, static_cast<std::size_t>(result)) : ""};
}

// The child takes its script from the environment at this moment, so the ChildScript must be
// constructed before the call. A failed expectation here does not end the calling test, which is
// why the tests assert the pointer again before they use it.
PluginProcess* launch(std::uint32_t* errorOut = nullptr) {
  // A value that no success should leave behind: the launch has to set it to 0 itself.
  std::uint32_t error = 12345;
  PluginProcess* process = launchPluginProcess(scriptedChildPath().c_str(), error);
  if (errorOut != nullptr) *errorOut = error;
  EXPECT_NE(process, nullptr) << "launch failed with " << error;
  // After a failed launch this compares the error with itself, so the failure is reported once, by
  // the line above.
  EXPECT_EQ(error, process != nullptr ? 0u : error);
  return process;
}

HANDLE openProcess(const std::string& pidText) {
  // waitForNote() gives "" when its time runs out; std::stoul would throw on that.
  if (pidText.empty()) return nullptr;
  // SYNCHRONIZE is enough to wait for the end of the process. The open handle also keeps the id
  // from being given to another process, and the caller must close it.
  return OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pidText)));
}

TEST(PluginProcess, TalksLinesBothWaysAndEndsCleanly) {
  ChildScript script("read\nline {\"answer\":1}\nreadall\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(writeProcessLine(process, "{\"question\":1}\n"));
  const Line line = readLine(process);
  EXPECT_EQ(line.result, 12);
  EXPECT_EQ(line.text, "{\"answer\":1}");
  EXPECT_TRUE(writeProcessLine(process, "second\n"));
  // Closing the input ends the child's reading; it exits with 0 in time.
  EXPECT_TRUE(closePluginProcess(process));
  // Read after the close, because the child logs "<eof>" once its input has ended.
  EXPECT_EQ(script.log(), (std::vector<std::string>{"{\"question\":1}", "second", "<eof>"}));
}

TEST(PluginProcess, PathsThatNameNoProgramFailWithInvalidParameter) {
  const std::string child = scriptedChildPath();
  const std::string folder = child.substr(0, child.rfind('\\'));
  const std::string cases[] = {
      folder,                          // a folder
      folder + "\\missing.exe",        // nothing there
      "vell_scripted_child.exe",       // no folder
      std::string("C:\\\xFF.exe"),     // not UTF-8
      std::string(2100, 'a'),          // longer than the conversion allows
  };
  for (const std::string& path : cases) {
    // Starts at 0 so that the 87, ERROR_INVALID_PARAMETER, must come from the call.
    std::uint32_t error = 0;
    EXPECT_EQ(launchPluginProcess(path.c_str(), error), nullptr) << path.substr(0, 40);
    EXPECT_EQ(error, 87u) << path.substr(0, 40);
  }
}

TEST(PluginProcess, ReadsLinesAsTheChannelNeedsThem) {
  // A doubled backslash reaches the child as an escape for "raw" to turn into a byte, while a
  // plain \n ends a script command. The final sleep keeps the child alive until the close.
  ChildScript script(
      "raw crlf\\r\\nlone\\rreturn\\n\\nfirst\\nsecond\\n\n"
      "repeat 32767 x\nraw \\n\nrepeat 32768 y\nraw \\n\n"
      "sleep 3000\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(readLine(process).text, "crlf");
  EXPECT_EQ(readLine(process).text, "lone\rreturn");
  // The length is checked here and not the text, which would be empty after a failure too.
  const Line empty = readLine(process);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(readLine(process).text, "first");
  EXPECT_EQ(readLine(process).text, "second");
  EXPECT_EQ(readLine(process).result, 32767);
  EXPECT_EQ(readLine(process).result, kReadFailed);
  EXPECT_FALSE(closePluginProcess(process));  // still running: ended by its job
}

TEST(PluginProcess, ALineMustFitTheBufferWithItsTerminatorAndHoldNoNul) {
  ChildScript script("line abc\nraw a\\0b\\n\nsleep 3000\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  // "abc" needs 4 bytes with its terminator.
  EXPECT_EQ(readLine(process, 3).result, kReadFailed);
  // Points the environment at a second script. The first child is not disturbed, as it got its own
  // copy of the environment when it was launched.
  ChildScript again("raw a\\0b\\n\nsleep 3000\n");
  PluginProcess* nul = launch();
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(readLine(nul).result, kReadFailed);
  closePluginProcess(process);
  closePluginProcess(nul);
}

TEST(PluginProcess, TheLastLineOfAnEndedChildIsReadThenThePipeIsClosed) {
  ChildScript script("line last\nexit 0\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(readLine(process).text, "last");
  EXPECT_EQ(readLine(process).result, kReadPipeClosed);
  EXPECT_TRUE(closePluginProcess(process));
}

TEST(PluginProcess, ASilentChildStopsTheReadAtTheDeadline) {
  ChildScript script("sleep 10000\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  const std::uint64_t deadline = setProcessDeadline(process, 300);
  EXPECT_EQ(readLine(process).result, kReadStopped);
  // The returned deadline is on the GetTickCount64 clock, so the two can be compared directly.
  EXPECT_GE(GetTickCount64(), deadline);
  // Past the deadline nothing is written either.
  EXPECT_FALSE(writeProcessLine(process, "late\n"));
  EXPECT_FALSE(closePluginProcess(process));
}

bool neverGoOn(const void*) { return false; }

TEST(PluginProcess, TheCallerCanStopARead) {
  ChildScript script("sleep 10000\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  char buffer[64];
  // The child stays silent and alive, so neither a line nor a closed pipe can end this read before
  // the callback refuses.
  EXPECT_EQ(readProcessLine(process, buffer, sizeof buffer, neverGoOn, nullptr), kReadStopped);
  closePluginProcess(process);
}

TEST(PluginProcess, AWriteToAChildThatStopsReadingEndsAtTheDeadline) {
  ChildScript script("sleep 10000\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  setProcessDeadline(process, 400);
  // With its line feed this is 32767 bytes, the longest line allowed. Two of them make 65534 and
  // leave 2 bytes of the 65536 free.
  const std::string line = std::string(32766, 'w') + "\n";
  // The pipe holds 64 KiB: the third line no longer fits and is never waited for.
  EXPECT_TRUE(writeProcessLine(process, line));
  EXPECT_TRUE(writeProcessLine(process, line));
  EXPECT_FALSE(writeProcessLine(process, line));
  EXPECT_FALSE(writeProcessLine(process, ""));
  EXPECT_FALSE(closePluginProcess(process));
}

TEST(PluginProcess, StandardErrorGoesNowhereAndDoesNotHoldTheChild) {
  // 200000 bytes are more than a 64 KiB pipe holds. Were standard error a pipe that nobody reads,
  // the child would block there and "done" would not come.
  ChildScript script("stderr 200000\nline done\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(readLine(process).text, "done");
  EXPECT_TRUE(closePluginProcess(process));
}

TEST(PluginProcess, TheChildRunsInItsFolderWithTheBrowsersEnvironment) {
  ChildScript script("cwd\nenv VELL_CHILD_MARK\n");
  SetEnvironmentVariableW(L"VELL_CHILD_MARK", L"marked");
  PluginProcess* process = launch();
  // Removed at once, since the child already has its copy, and before the assertion, so that a
  // failed launch does not leave the mark to later tests.
  SetEnvironmentVariableW(L"VELL_CHILD_MARK", nullptr);
  ASSERT_NE(process, nullptr);
  const std::string child = scriptedChildPath();
  const std::string cwd = readLine(process).text;
  // Windows paths do not depend on case, and the folder the child reports may be spelled
  // differently from the one in its path.
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, cwd.c_str(), -1,
                           child.substr(0, child.rfind('\\')).c_str(), -1),
            CSTR_EQUAL)
      << cwd;
  EXPECT_EQ(readLine(process).text, "marked");
  EXPECT_TRUE(closePluginProcess(process));
}

TEST(PluginProcess, OnlyTheThreeStandardHandlesAreInherited) {
  // An inheritable pipe end of the test's own: were it inherited, the pipe
  // would stay open while the child lives.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  ChildScript script("line started\nsleep 10000\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(readLine(process).text, "started");
  // The child is known to run by now, having written "started". This closes the test's own write
  // end, so the pipe breaks unless the child holds a copy; with a copy the peek would succeed with
  // 0 bytes.
  CloseHandle(writeEnd);
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(readEnd);
  closePluginProcess(process);
}

TEST(PluginProcess, CloseReportsTheExitCodeAndEndsALingeringChild) {
  ChildScript failing("exit 1\n");
  PluginProcess* exitOne = launch();
  ASSERT_NE(exitOne, nullptr);
  EXPECT_EQ(readLine(exitOne).result, kReadPipeClosed);
  // The child ended by itself, but an exit code other than 0 makes the close report false as well.
  EXPECT_FALSE(closePluginProcess(exitOne));

  ChildScript lingering("logpid\nline ready\nsleep 30000\n");
  PluginProcess* slow = launch();
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(readLine(slow).text, "ready");
  // The script logs the pid before it writes "ready", so the note should be there already. The
  // handle must be opened before the close, while the id still names this child.
  HANDLE child = openProcess(lingering.waitForNote("pid ", 2000));
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(closePluginProcess(slow));
  EXPECT_EQ(WaitForSingleObject(child, 5000), WAIT_OBJECT_0);
  CloseHandle(child);
}

TEST(PluginProcess, WhatAPluginStartedEndsWithIt) {
  // Serves as a folder for the sleeper's script, whose path must be known before the parent's
  // script can be written. The next ChildScript then takes over the environment.
  ChildScript script("");
  const std::string sleeper = script.extraScript("sleeper.txt", "sleep 30000\n");
  ChildScript parent("spawn " + sleeper + "\nline spawned\nread\n");
  PluginProcess* process = launch();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(readLine(process).text, "spawned");
  HANDLE grandchild = openProcess(parent.waitForNote("grandchild ", 2000));
  ASSERT_NE(grandchild, nullptr);
  // A wait of 0 ms that times out shows the grandchild still running; without this check, its end
  // below would prove nothing about the close.
  EXPECT_EQ(WaitForSingleObject(grandchild, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The child's "read" ends with its input and it exits with 0, so the close succeeds although the
  // grandchild would have slept on for 30 seconds.
  EXPECT_TRUE(closePluginProcess(process));
  EXPECT_EQ(WaitForSingleObject(grandchild, 5000), WAIT_OBJECT_0);
  CloseHandle(grandchild);
}

// Two threads may count at the same time, hence the atomic. It lives outside the test because a
// detached thread could still run after the test has given up waiting.
std::atomic<int> bodyRuns{0};
void countRun() { bodyRuns.fetch_add(1); }

TEST(WorkerThreads, StartDetachedThreadsThatRunTheirBody) {
  ASSERT_TRUE(startCatalogFetch(countRun));
  ASSERT_TRUE(startUpdateCheck(countRun));
  EXPECT_FALSE(startCatalogFetch(nullptr));
  EXPECT_FALSE(startPluginWorker(nullptr));
  // Detached threads cannot be joined, so the test polls the counter for up to 5 seconds.
  const ULONGLONG giveUp = GetTickCount64() + 5000;
  while (bodyRuns.load() < 2 && GetTickCount64() < giveUp) Sleep(1);
  EXPECT_EQ(bodyRuns.load(), 2);
}

}  // namespace
}  // namespace vell::test

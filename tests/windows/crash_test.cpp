/*
 * Runs crash_child.exe as a separate process and checks how it dies, since a crash inside the test
 * process would end the tests themselves. The helper collects the child's output through a pipe
 * until it closes, then waits for the exit code. Both tests check that the child finished before
 * they judge its code and output.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The defaults describe a child that never ran, so a failed pipe or process start shows up as
// finished being false.
struct ChildOutcome {
  DWORD exitCode = 0;
  bool finished = false;
  std::string standardError;
};

ChildOutcome runCrashChild(const wchar_t* argument) {
  ChildOutcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return outcome;
  // The child should inherit the write end alone.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = L"\"" VELL_TEST_BIN_DIR_W L"/crash_child.exe\" ";
  commandLine += argument;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = writeEnd;
  startup.hStdOutput = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &process);
  // The parent's copy must be closed before reading; while it is open, ReadFile would never see
  // the end of the pipe.
  CloseHandle(writeEnd);
  if (!started) { CloseHandle(readEnd); return outcome; }

  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) outcome.standardError.append(chunk, got);
  // Waiting comes after draining, because a child blocked on a full pipe could not exit.
  outcome.finished = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  GetExitCodeProcess(process.hProcess, &outcome.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(readEnd);
  return outcome;
}

TEST(CrashHandling, FaultEndsTheProcessWithTheExceptionCodeAndATrace) {
  ChildOutcome outcome = runCrashChild(L"");
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_NE(outcome.standardError.find("fault: exception 0xc0000005"), std::string::npos) << outcome.standardError;
  EXPECT_NE(outcome.standardError.find("#0"), std::string::npos) << outcome.standardError;
}

TEST(CrashHandling, DefectCheckEndsTheProcessWithAFailureCode) {
  ChildOutcome outcome = runCrashChild(L"defect");
  ASSERT_TRUE(outcome.finished);
  EXPECT_NE(outcome.exitCode, 0u);
  EXPECT_NE(outcome.standardError.find("defect: deliberate defect"), std::string::npos) << outcome.standardError;
}

}  // namespace

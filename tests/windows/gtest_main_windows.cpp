// The Windows tests' entry point. Under Wine a test process now and then
// stays in its exit after the last test has reported (another thread or a DLL
// detach holding it); the result is known by then, so the process ends at
// once with it instead of waiting for the test time-out.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}

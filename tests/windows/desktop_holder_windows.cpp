// Holds Wine's desktop open for a whole test session. Wine starts the
// desktop process (explorer.exe /desktop) for the first program that needs a
// window and hands it that program's standard error; it lives until the last
// program on the desktop ends. Under parallel tests that is another test's
// program, so the first test's output pipe would stay open and ctest would
// wait out its time-out. Started by the test environment on /dev/null, this
// program is that first user, and it stays until the wineserver stops.
// Its argument names a file it creates once the desktop is up.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || GetDesktopWindow() == nullptr) return 1;
  HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  Sleep(INFINITE);
  return 0;
}

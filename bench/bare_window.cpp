// The baseline of the start-up benchmark: a Win32 program that registers a
// class, opens one window and runs its message loop until it is closed.
// When VELL_STARTUP_TRACE names a file it writes, in the browser's trace
// format, its process creation and the end of its first paint (as
// "first_chrome_frame"), so that both programs' first frames compare.
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

// The entry moment on two clocks: the performance counter times what happens inside the process,
// and the wall clock can be compared with the creation time that Windows reports as a FILETIME.
LARGE_INTEGER gEntry;
FILETIME gEntryWallClock;
bool gPainted = false;

std::int64_t microsecondsSinceEntry() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Multiplying first keeps the fraction of a second: 25,000 ticks at 10 MHz give 2,500
  // microseconds, where dividing first would give 0.
  return (now.QuadPart - gEntry.QuadPart) * 1'000'000 / frequency.QuadPart;
}

// Joins the two halves into one count of 100-nanosecond units.
std::int64_t units(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void appendTraceLine(const char* name, std::int64_t microseconds) {
  wchar_t path[2048];
  const DWORD length = GetEnvironmentVariableW(L"VELL_STARTUP_TRACE", path, 2048);
  // Zero means unset or empty, and 2048 or more means the path did not fit; both leave tracing
  // off.
  if (length == 0 || length >= 2048) return;
  // Append access keeps earlier lines, and the sharing flags let another process read the file
  // while it is open here.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[96];
  const int size = std::snprintf(line, sizeof line, "%s\t%lld\n", name, static_cast<long long>(microseconds));
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
}

void traceFirstPaint() {
  // Read before any file work, so that writing the trace does not lengthen the measured paint.
  const std::int64_t painted = microsecondsSinceEntry();
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    // Creation precedes entry, so the value is negative: 50 ms earlier is -500,000 units, written
    // as -50,000 microseconds.
    appendTraceLine("process_created", (units(created) - units(gEntryWallClock)) / 10);
  }
  appendTraceLine("first_chrome_frame", painted);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only the first paint is handled and traced here; later ones fall through to DefWindowProcW.
  if (message == WM_PAINT && !gPainted) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    FillRect(paint.hdc, &paint.rcPaint, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EndPaint(window, &paint);
    gPainted = true;
    traceFirstPaint();
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Both clocks are read back to back before any window work, so they mark the same zero point.
  QueryPerformanceCounter(&gEntry);
  GetSystemTimePreciseAsFileTime(&gEntryWallClock);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"VellBareWindow";
  if (RegisterClassExW(&windowClass) == 0) return 1;
  HWND window = CreateWindowExW(0, L"VellBareWindow", L"bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 1120,
                                760, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWDEFAULT);
  // Sends WM_PAINT straight to windowProc, so the first paint need not wait for the message loop.
  UpdateWindow(window);
  MSG message;
  // The comparison ends the loop on WM_QUIT (0) and also on an error (-1).
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

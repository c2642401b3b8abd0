// The platform's share of the browser's start, measured apart: a bare
// program that imports the browser's DLLs and makes the platform calls of
// the shell's start in the same order with nothing of ours around them: the
// libraries, the three text formats, the low-memory notification, the four
// window classes, the main window and its children, the main window's paint
// when it is shown (a Direct2D device-context render target, a fill and the
// kinds of text the chrome draws; the chrome surface, not painted yet, hides); then, in the
// message loop, the main window's next paint, which tries the chrome device
// (the Direct3D device, the composition swap chain and DirectComposition)
// and, where composition is missing as under Wine, paints the chrome through
// the render target. With VELL_STARTUP_TRACE it
// writes its times under the names of the browser's steps that make the
// same calls, so that the start-up benchmark prints them beside the
// browser's. After that frame, when VELL_PLATFORM_STORE names a store file,
// it times SQLite's load and the store's opening as the bookmark bar's first
// read does them (the line "bookmark_store_open", its microseconds).
#include <windows.h>
#include <commctrl.h>
#include <d2d1.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dwmapi.h>
#include <dwrite.h>
#include <gdiplus.h>
#include <ole2.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <initializer_list>

namespace {

LARGE_INTEGER gEntry;
FILETIME gEntryWallClock;
HANDLE gTrace = INVALID_HANDLE_VALUE;
ID2D1Factory* gD2d = nullptr;
IDWriteFactory* gDWrite = nullptr;
IDWriteTextFormat* gFormats[3] = {};
HWND gMain = nullptr;
HWND gChrome = nullptr;
bool gFramed = false;

std::int64_t microsecondsSinceEntry() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return (now.QuadPart - gEntry.QuadPart) * 1'000'000 / frequency.QuadPart;
}

void writeLine(const char* name, std::int64_t microseconds) {
  if (gTrace == INVALID_HANDLE_VALUE) return;
  char line[96];
  const int size = std::snprintf(line, sizeof line, "%s\t%lld\n", name, static_cast<long long>(microseconds));
  DWORD written = 0;
  WriteFile(gTrace, line, static_cast<DWORD>(size), &written, nullptr);
}

void stepEnded(const char* name) { writeLine(name, microsecondsSinceEntry()); }

std::int64_t units(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void openTrace() {
  wchar_t path[2048];
  const DWORD length = GetEnvironmentVariableW(L"VELL_STARTUP_TRACE", path, 2048);
  if (length == 0 || length >= 2048) return;
  gTrace = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    writeLine("process_created", (units(created) - units(gEntryWallClock)) / 10);
  }
}

// Never called: keeps the imports of the browser's DLLs, so that the loader does what it does for the browser.
void importTheBrowsersLibraries() {
  BCryptOpenAlgorithmProvider(nullptr, nullptr, nullptr, 0);
  DwmFlush();
  DwmSetWindowAttribute(nullptr, 0, nullptr, 0);
  GetStockObject(WHITE_BRUSH);
  DCompositionCreateDevice(nullptr, __uuidof(IDCompositionDevice), nullptr);
  D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, nullptr, nullptr,
                    nullptr);
  ImmGetContext(nullptr);
  CommandLineToArgvW(nullptr, nullptr);
  RegCloseKey(nullptr);
}

void startLibraries() {
  OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  ULONG_PTR gdiplusToken = 0;
  Gdiplus::GdiplusStartupInput gdiplusInput;
  Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr, reinterpret_cast<void**>(&gD2d));
  DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), reinterpret_cast<IUnknown**>(&gDWrite));
  stepEnded("shell.11.libraries");
  const float sizes[3] = {13, 16, 32};
  const DWRITE_FONT_WEIGHT weights[3] = {static_cast<DWRITE_FONT_WEIGHT>(400), static_cast<DWRITE_FONT_WEIGHT>(500),
                                         static_cast<DWRITE_FONT_WEIGHT>(600)};
  for (int i = 0; i < 3 && gDWrite != nullptr; ++i) {
    gDWrite->CreateTextFormat(L"Segoe UI", nullptr, weights[i], DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                              sizes[i], L"zh-CN", &gFormats[i]);
  }
  stepEnded("shell.12.text_formats");
  CreateMemoryResourceNotification(LowMemoryResourceNotification);
  stepEnded("shell.13.low_memory_notification");
}

// The fallback painter: a device-context render target, kept across
// paints, bound to each paint's device context.
ID2D1DCRenderTarget* gTarget = nullptr;
ID2D1SolidColorBrush* gBrush = nullptr;

void paintWithDirect2D(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), 96, 96);
  if (gTarget == nullptr && (gD2d == nullptr || FAILED(gD2d->CreateDCRenderTarget(&properties, &gTarget)))) return;
  if (gBrush == nullptr && FAILED(gTarget->CreateSolidColorBrush(D2D1::ColorF(0.9f, 0.9f, 0.92f, 1.0f), &gBrush))) {
    return;
  }
  if (FAILED(gTarget->BindDC(dc, &client))) return;
  gTarget->BeginDraw();
  gTarget->FillRectangle(D2D1::RectF(0, 0, 280, static_cast<float>(client.bottom)), gBrush);
  // The kinds of text the chrome draws: Latin, Chinese and the symbols of its
  // buttons, in the three formats.
  const wchar_t* texts[] = {L"VellBrowser", L"搜索或输入网址", L"Ctrl K", L"标签页", L"新标签页", L"快捷功能",
                            L"⌕", L"+", L"←", L"→", L"↻", L"◧", L"…", L"⊞", L"◷", L"☆", L"×"};
  float y = 0;
  for (const wchar_t* text : texts) {
    IDWriteTextFormat* format = gFormats[text == texts[0] ? 2 : (y > 300 ? 1 : 0)];
    if (format != nullptr) {
      gTarget->DrawText(text, static_cast<UINT32>(wcslen(text)), format, D2D1::RectF(45, y, 400, y + 40), gBrush);
    }
    y += 40;
  }
  gTarget->EndDraw();
}

template <typename T>
void release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The chrome device's creation up to its composition: true when it could be made.
bool createCompositionDevice(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, &context))) {
      break;
    }
  }
  IDXGIDevice* dxgi = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* factory = nullptr;
  IDXGISwapChain1* swapChain = nullptr;
  IDCompositionDevice* composition = nullptr;
  IDCompositionTarget* target = nullptr;
  IDCompositionVisual* visual = nullptr;
  DXGI_SWAP_CHAIN_DESC1 description{};
  description.Width = static_cast<UINT>(client.right > 0 ? client.right : 1);
  description.Height = static_cast<UINT>(client.bottom > 0 ? client.bottom : 1);
  description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  description.SampleDesc = {1, 0};
  description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  description.BufferCount = 2;
  description.Scaling = DXGI_SCALING_STRETCH;
  description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  description.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
  const bool made =
      device != nullptr && SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))) &&
      SUCCEEDED(dxgi->GetAdapter(&adapter)) &&
      SUCCEEDED(adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateSwapChainForComposition(dxgi, &description, nullptr, &swapChain)) &&
      SUCCEEDED(DCompositionCreateDevice(dxgi, __uuidof(IDCompositionDevice), reinterpret_cast<void**>(&composition))) &&
      SUCCEEDED(composition->CreateTargetForHwnd(window, TRUE, &target)) &&
      SUCCEEDED(composition->CreateVisual(&visual)) && SUCCEEDED(visual->SetContent(swapChain)) &&
      SUCCEEDED(target->SetRoot(visual)) && SUCCEEDED(composition->Commit());
  release(visual);
  release(target);
  release(composition);
  release(swapChain);
  release(factory);
  release(adapter);
  release(dxgi);
  release(context);
  release(device);
  return made;
}

// SQLite from the system folder, then a store opened as the profile's
// stores open: the busy timeout, the pragmas and the bookmarks schema.
void timeStoreOpen() {
  wchar_t path[2048];
  const DWORD length = GetEnvironmentVariableW(L"VELL_PLATFORM_STORE", path, 2048);
  if (length == 0 || length >= 2048) return;
  char utf8[4096];
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr) == 0) return;
  const std::int64_t begin = microsecondsSinceEntry();
  HMODULE sqlite = LoadLibraryExW(L"winsqlite3.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (sqlite == nullptr) return;
  using Open = int (*)(const char*, void**);
  using BusyTimeout = int (*)(void*, int);
  using Exec = int (*)(void*, const char*, void*, void*, char**);
  using Close = int (*)(void*);
  auto open = reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(sqlite, "sqlite3_open")));
  auto busyTimeout = reinterpret_cast<BusyTimeout>(reinterpret_cast<void*>(GetProcAddress(sqlite, "sqlite3_busy_timeout")));
  auto exec = reinterpret_cast<Exec>(reinterpret_cast<void*>(GetProcAddress(sqlite, "sqlite3_exec")));
  auto close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(sqlite, "sqlite3_close")));
  void* connection = nullptr;
  if (open == nullptr || busyTimeout == nullptr || exec == nullptr || close == nullptr || open(utf8, &connection) != 0) {
    return;
  }
  busyTimeout(connection, 25);
  exec(connection, "PRAGMA secure_delete=ON; PRAGMA cache_size=-256;", nullptr, nullptr, nullptr);
  exec(connection,
       "CREATE TABLE IF NOT EXISTS bookmarks (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  title TEXT NOT NULL,\n"
       "  url TEXT NOT NULL UNIQUE,\n  folder TEXT NOT NULL\n);",
       nullptr, nullptr, nullptr);
  writeLine("bookmark_store_open", microsecondsSinceEntry() - begin);
  close(connection);
}

// As the browser's paints: the chrome device is tried on every paint of
// the main window but the first (when the browser's core has not started
// yet); where it cannot be made the fallback paints, and that paint shows
// the chrome once the chrome surface is hidden.
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static bool firstPaint = true;
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    const bool chromeCovered = gChrome != nullptr && IsWindowVisible(gChrome);
    const bool made = !firstPaint && createCompositionDevice(gChrome);
    firstPaint = false;
    if (!made) paintWithDirect2D(window, dc);
    EndPaint(window, &paint);
    if ((made || !chromeCovered) && !gFramed) {
      gFramed = true;
      stepEnded("first_chrome_frame");
      PostMessageW(window, WM_APP, 0, 0);
    }
    return 0;
  }
  if (message == WM_APP) {
    timeStoreOpen();
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The chrome surface's first paint comes before the browser's core exists:
// nothing is painted, the surface hides and the main window paints again.
LRESULT CALLBACK chromeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    ShowWindow(window, SW_HIDE);
    InvalidateRect(gMain, nullptr, FALSE);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerClasses(HINSTANCE instance) {
  const wchar_t* names[4] = {L"VellPlatformWindow", L"VellPlatformChrome", L"VellPlatformContent",
                             L"VellPlatformPalette"};
  for (const wchar_t* name : names) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = name == names[1] ? chromeWindowProc : mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name;
    if (RegisterClassExW(&windowClass) == 0) return false;
  }
  stepEnded("shell.14.window_classes");
  return true;
}

HWND createWindows(HINSTANCE instance) {
  HWND main = CreateWindowExW(0, L"VellPlatformWindow", L"platform", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 1120, 760, nullptr, nullptr, instance, nullptr);
  if (main == nullptr) return nullptr;
  SetWindowLongPtrW(main, GWL_STYLE, GetWindowLongPtrW(main, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CAPTION));
  SetWindowPos(main, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  stepEnded("shell.16.main_window");
  const DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
  CreateWindowExW(0, L"VellPlatformContent", nullptr, child | WS_VISIBLE, 0, 0, 0, 0, main, nullptr, instance, nullptr);
  for (int id : {1001, 1002}) {
    HWND box = CreateWindowExW(0, L"EDIT", L"", child | WS_TABSTOP | ES_AUTOHSCROLL | (id == 1001 ? WS_VISIBLE : 0), 0,
                               0, 0, 0, main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(box, EM_SETLIMITTEXT, 4095, 0);
    SendMessageW(box, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"搜索或输入网址"));
  }
  gChrome = CreateWindowExW(0, L"VellPlatformChrome", nullptr, child | WS_VISIBLE, 0, 0, 0, 0, main, nullptr, instance,
                            nullptr);
  CreateWindowExW(0, L"BUTTON", L"退出全屏", child | BS_OWNERDRAW, 0, 0, 0, 0, main,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(1005)), instance, nullptr);
  stepEnded("shell.17.child_windows");
  return main;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  QueryPerformanceCounter(&gEntry);
  GetSystemTimePreciseAsFileTime(&gEntryWallClock);
  if (GetCommandLineW() == nullptr) importTheBrowsersLibraries();
  openTrace();
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  startLibraries();
  if (!registerClasses(instance)) return 1;
  HWND main = createWindows(instance);
  if (main == nullptr) return 1;
  gMain = main;
  // As the browser's layout: the chrome surface under the other children, over the whole client area.
  RECT client;
  GetClientRect(main, &client);
  SetWindowPos(gChrome, HWND_BOTTOM, 0, 0, client.right, client.bottom, SWP_NOACTIVATE);
  ShowWindow(main, SW_SHOWDEFAULT);
  UpdateWindow(main);
  stepEnded("shell.18.window_shown");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

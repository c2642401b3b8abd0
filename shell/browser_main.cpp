// runBrowserMain: command line, program and profile folders, the hand-off to
// a running instance, theme, libraries, window classes, the main window and
// its children, the core's start-up, the message loop and the tear-down.
#include "shell/browser_main.h"

#include <commctrl.h>
#include <d2d1.h>
#include <dwrite.h>
#include <gdiplus.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>

#include "common/browser_types.h"
#include "common/utf.h"
#include "shell/program_wiring.h"
#include "shell/engine/web_view.h"
#include "shell/main_layout.h"
#include "shell/find_bar.h"
#include "shell/main_window.h"
#include "shell/message_dialog.h"
#include "shell/palette.h"
#include "shell/viewport_toolbar.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"
#include "shell/startup_rules.h"
#include "shell/startup_trace_windows.h"
#include "shell/shell_keys.h"
#include "shell/chrome_paint.h"

namespace vell {
namespace {

constexpr wchar_t kProfileErrorText[] = L"Cannot open the Vell Browser profile.";
constexpr wchar_t kProfileErrorCaption[] = L"Vell Browser";
constexpr wchar_t kWindowTitle[] = L"Vell Browser";
constexpr wchar_t kPrivateWindowTitle[] = L"Vell Browser · 隐私浏览";
constexpr wchar_t kAddressCue[] = L"搜索或输入网址";
constexpr int kMainWindowWidth = 1120;
constexpr int kMainWindowHeight = 760;
// The edit control counts UTF-16 units, so non-ASCII text within this limit can need more bytes
// than that in UTF-8.
constexpr WPARAM kAddressBoxLimit = 4095;
constexpr std::size_t kThemeFileCapacity = 8;

// On Windows both types are 16-bit units, so the arguments are viewed in place, and the result is
// valid only as long as argv.
const char16_t* const* unitsOf(wchar_t** argv) { return reinterpret_cast<const char16_t* const*>(argv); }

// An environment variable read into 2,048 units.
EnvironmentValue readEnvironment(const wchar_t* name, wchar_t (&buffer)[kWideUnits]) {
  buffer[0] = L'\0';
  EnvironmentValue value;
  // The result is the length without the terminator when the value fits, but the needed size with
  // it when it does not, so a result equal to the capacity already means too long. An unset
  // variable gives 0 and reads as empty text.
  DWORD length = GetEnvironmentVariableW(name, buffer, kWideUnits);
  if (length >= kWideUnits) {
    value.tooLong = true;
    buffer[0] = L'\0';
  } else {
    // The view points into the caller's buffer, which must outlive the returned value.
    value.text = std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length);
  }
  return value;
}

// A path whose attributes cannot be read for whatever reason, not only an absent one, is reported
// as Missing.
PathKind kindOfPath(const char16_t* path) {
  DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

// Creates the folder and its missing parents. Returns the Windows error of the
// last creation (0 for success); "already exists" and "file exists" count as
// success for the caller.
DWORD createFolderWithParents(const wchar_t* folder) {
  wchar_t partial[kWideUnits];
  std::size_t length = std::wcslen(folder);
  // The copy below needs room for the terminator, so a path of exactly kWideUnits units is refused
  // too.
  if (length == 0 || length >= kWideUnits) return ERROR_BAD_PATHNAME;
  std::wmemcpy(partial, folder, length + 1);
  // Skip the root ("C:\", "\\server\share\") so that only real folders are created.
  std::size_t start = 0;
  if (length >= 2 && partial[1] == L':') {
    // For "C:\a\b" the scan starts at "a" and creates "C:\a", then "C:\a\b".
    start = 3;
  } else if (length >= 2 && partial[0] == L'\\' && partial[1] == L'\\') {
    int separators = 0;
    // The increment after the second separator leaves `start` on the first unit past the share
    // name.
    for (start = 2; start < length && separators < 2; ++start) {
      if (partial[start] == L'\\') ++separators;
    }
  }
  DWORD result = 0;
  for (std::size_t i = start; i <= length; ++i) {
    bool end = i == length;
    if (!end && partial[i] != L'\\' && partial[i] != L'/') continue;
    // An empty component, from a doubled or trailing separator, has nothing to create; `result`
    // keeps the value of the folder before it.
    if (i == 0 || partial[i - 1] == L'\\' || partial[i - 1] == L'/') continue;
    wchar_t kept = partial[i];
    // The path is cut here for one call and restored, so the same buffer serves for each deeper
    // folder.
    partial[i] = L'\0';
    result = CreateDirectoryW(partial, nullptr) ? 0 : GetLastError();
    partial[i] = kept;
    // An existing parent the user may not write to can answer "access denied", so that does not
    // stop the walk. If the last folder gives it, it is returned and settleProfileFolder treats it
    // as a failure.
    if (result != 0 && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS && result != ERROR_ACCESS_DENIED) {
      return result;
    }
  }
  return result;
}

// There is no owner window to pass: this runs before the main window is created.
void showProfileError() {
  MessageBoxW(nullptr, kProfileErrorText, kProfileErrorCaption, MB_OK | MB_ICONERROR);
}

// Only system libraries and folders the program adds; per-monitor DPI awareness.
void restrictLibrariesAndSetDpiAwareness() {
  // Applies to libraries loaded by bare name from here on, leaving the program's own folder and
  // the current folder out of the search, so it has to run before such loads.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  // Has to precede the first window, including the profile error box, because the process's
  // awareness is settled by then.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

void createTextFormats() {
  ShellState& state = shellState();
  // Without DirectWrite the format slots are left as they are, so users of textFormats must cope
  // with null.
  if (state.dwriteFactory == nullptr) return;
  struct TextFormatEntry {
    DWRITE_FONT_WEIGHT weight;
    float size;
    bool centredText;
  };
  // The position in this table is the slot in state.textFormats, so reordering the rows changes
  // which text gets which format.
  const TextFormatEntry formats[3] = {{static_cast<DWRITE_FONT_WEIGHT>(400), 13.0f, false},
                               {static_cast<DWRITE_FONT_WEIGHT>(500), 16.0f, true},
                               {static_cast<DWRITE_FONT_WEIGHT>(600), 32.0f, false}};
  for (int i = 0; i < 3; ++i) {
    IDWriteTextFormat* format = nullptr;
    if (FAILED(state.dwriteFactory->CreateTextFormat(L"Segoe UI", nullptr, formats[i].weight, DWRITE_FONT_STYLE_NORMAL,
                                                     DWRITE_FONT_STRETCH_NORMAL, formats[i].size, L"zh-CN", &format))) {
      // One failed format costs only its own slot; the others are still created.
      continue;
    }
    format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    if (formats[i].centredText) format->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    // The state takes over the reference from CreateTextFormat, and stopLibraries releases it.
    state.textFormats[i] = format;
  }
}

// OLE, common controls, GDI+, Direct2D and DirectWrite; none of their
// failures stops start-up.
void startLibraries(StartupTrace& trace) {
  ShellState& state = shellState();
  OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  Gdiplus::GdiplusStartupInput gdiplusInput;
  // A token of 0 stands for "not started" and makes stopLibraries skip the shutdown.
  if (Gdiplus::GdiplusStartup(&state.gdiplusToken, &gdiplusInput, nullptr) != Gdiplus::Ok) state.gdiplusToken = 0;
  if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                               reinterpret_cast<void**>(&state.d2dFactory)))) {
    state.d2dFactory = nullptr;
  }
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(&state.dwriteFactory)))) {
    state.dwriteFactory = nullptr;
  }
  trace.stepEnded(StartupStep::ShellLibraries);
  // Needs the DirectWrite factory made just above, so it cannot move ahead of it.
  createTextFormats();
  trace.stepEnded(StartupStep::TextFormats);
  // Null on failure, which stopLibraries checks before closing the handle.
  state.lowMemoryNotification = CreateMemoryResourceNotification(LowMemoryResourceNotification);
  trace.stepEnded(StartupStep::LowMemoryNotification);
}

void stopLibraries() {
  ShellState& state = shellState();
  // Runs while the Direct2D factory, DirectWrite and GDI+ are all still up; the releases below
  // take them away one after another.
  releaseChromeSurfaces();
  // Iterates by reference so that each slot is nulled as well as released, leaving no stale
  // pointer in the shared state.
  for (IDWriteTextFormat*& format : state.textFormats) {
    if (format != nullptr) format->Release();
    format = nullptr;
  }
  if (state.d2dFactory != nullptr) state.d2dFactory->Release();
  if (state.dwriteFactory != nullptr) state.dwriteFactory->Release();
  state.d2dFactory = nullptr;
  state.dwriteFactory = nullptr;
  // The brush and the two fonts have different handle types, so their addresses are cast to let
  // one loop delete and null all three.
  for (HGDIOBJ* object : {reinterpret_cast<HGDIOBJ*>(&state.backgroundBrush), reinterpret_cast<HGDIOBJ*>(&state.uiFont),
                          reinterpret_cast<HGDIOBJ*>(&state.largeFont)}) {
    if (*object != nullptr) DeleteObject(*object);
    *object = nullptr;
  }
  if (state.lowMemoryNotification != nullptr) CloseHandle(state.lowMemoryNotification);
  state.lowMemoryNotification = nullptr;
  if (state.gdiplusToken != 0) Gdiplus::GdiplusShutdown(state.gdiplusToken);
  state.gdiplusToken = 0;
  // OLE was started first in startLibraries and is ended last, on the same thread.
  OleUninitialize();
}

bool isMainWindowOrDescendant(HWND window) {
  HWND main = shellState().mainWindow;
  // IsChild covers descendants at any depth but not the window itself, hence the separate
  // comparison. Before the main window exists the answer is false.
  return main != nullptr && window != nullptr && (window == main || IsChild(main, window));
}

bool isUserInput(const MSG& message) {
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Pressing a modifier alone is not input yet: for Ctrl+C, the Ctrl press gives false and the
      // C press gives true.
      return message.wParam != VK_SHIFT && message.wParam != VK_CONTROL && message.wParam != VK_MENU &&
             message.wParam != VK_ESCAPE;
    case WM_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_POINTERDOWN:
    case WM_PASTE:
      return true;
    default:
      return false;
  }
}

// In full screen, a mouse move into the strip at the top centre reveals the
// exit-full-screen button.
void revealExitButtonOnHover(const MSG& message) {
  ShellState& state = shellState();
  if (message.message != WM_MOUSEMOVE || !state.fullScreen || state.exitFullScreenButton == nullptr ||
      IsWindowVisible(state.exitFullScreenButton) || GetForegroundWindow() != state.mainWindow ||
      !isMainWindowOrDescendant(message.hwnd)) {
    return;
  }
  // The position is relative to the window that got the message, often a child, so it is mapped to
  // the main window before being compared with its width.
  POINT point = {GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
  MapWindowPoints(message.hwnd, state.mainWindow, &point, 1);
  RECT client;
  GetClientRect(state.mainWindow, &client);
  // Distance from the vertical centre line. If scaleDip gives 103, a client area 1920 wide accepts
  // x from 858 to 1062.
  int distance = point.x - client.right / 2;
  if (distance < 0) distance = -distance;
  if (point.y >= 0 && point.y < scaleDip(8, state.dpi) && distance < scaleDip(103, state.dpi)) showExitFullScreenButton();
}

// The routing before translation and dispatch; true when the message was consumed.
bool routeMessage(ShellWiring& wiring, MSG& message) {
  ShellState& state = shellState();
  // Dialogs come first, so a message they take never reaches the shell's shortcuts below.
  if (routeDialogMessage(message)) return true;
  // During an IME composition the keys belong to the input method, so the palette must not act on
  // them.
  if (message.message == WM_KEYDOWN && isPaletteKeyTarget(message.hwnd) && !hasImeComposition(message.hwnd) &&
      handlePaletteKey(message)) {
    return true;
  }
  if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && isMainWindowOrDescendant(message.hwnd)) {
    // While a tab is pressed, Escape is offered to the shell keys before the find bar and the
    // viewport can take it.
    if (state.pressedTabId != 0 && message.wParam == VK_ESCAPE && translateShellKey(wiring, message)) return true;
    // The order is the priority: evaluation stops at the first handler that takes the key, and the
    // later ones do not see it.
    if (handleFindBarKey(message) || handleViewportKey(message) || translateShellKey(wiring, message)) return true;
  }
  revealExitButtonOnHover(message);
  bool leftButton = message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONUP ||
                    message.message == WM_LBUTTONDBLCLK;
  if (leftButton && filterPickerClick(message.hwnd, message.message)) return true;
  // Only reports that the page received input and does not consume the message. Keys taken as
  // shortcuts above do not get this far.
  if (isUserInput(message) && state.contentWindow != nullptr &&
      (message.hwnd == state.contentWindow || IsChild(state.contentWindow, message.hwnd)) && isWebViewWindow(message.hwnd)) {
    wiring.runBrowserCommand(BrowserCommand::InputSeen, 0, nullptr);
  }
  return false;
}

int runMessageLoop(ShellWiring& wiring) {
  MSG message;
  for (;;) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW has three outcomes: -1 is an error, 0 is WM_QUIT, whose wParam carries the exit
    // code, and other values are a message. Testing it as a plain boolean would take an error for
    // a message.
    if (got == -1) return 1;
    if (got == 0) return static_cast<int>(message.wParam);
    // A consumed key also skips TranslateMessage, so it produces no WM_CHAR for the focused
    // window.
    if (routeMessage(wiring, message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The start address: converted strictly and checked by the core's address test.
bool readStartAddress(wchar_t** argv, const StartCommandLine& commandLine, char (&address)[4096]) {
  address[0] = '\0';
  // Index 0 is the program itself, so it can stand for "no address given"; that is a success with
  // an empty address.
  if (commandLine.addressIndex == 0) return true;
  // The conversion comes first because the address test works on the UTF-8 buffer. Text that does
  // not convert or fit fails here.
  return wideToUtf8(argv[commandLine.addressIndex], address, sizeof address) && normalizeStartupUrl(address);
}

// The core sees "--open-url <address>" in the shape of a bare address: the
// program, then the normalised address.
// `rewritten` holds the new argument and outlives the vector's use.
bool rewriteOpenUrlArguments(int& argc, wchar_t** argv, const char* address, wchar_t (&rewritten)[kWidePathUnits]) {
  if (!utf8ToWide(address, rewritten, kWidePathUnits)) return false;
  // Overwriting the pointers loses no memory, as CommandLineToArgvW allocates the array and its
  // strings as one block. With program, "--open-url" and address, argc goes from 3 to 2 and slot 2
  // becomes the closing null.
  argv[1] = rewritten;
  argv[2] = nullptr;
  argc = 2;
  return true;
}

// Steps 5 and 6; false when either failed.
bool settleFolders(StartupTrace& trace) {
  // Comes first because settleProfileFolder builds on the program folder stored here.
  if (!settleProgramFolder()) return false;
  trace.stepEnded(StartupStep::ProgramFolder);
  // A private window resolves and creates no profile folder, so profileDir is not set on this
  // path.
  if (shellState().privateWindow) {
    trace.stepSkipped(StartupStep::ProfileFolder);
    return true;
  }
  if (!settleProfileFolder()) return false;
  trace.stepEnded(StartupStep::ProfileFolder);
  return true;
}

int finishStartUpAndRun(ProcessStartupTrace& trace, ProgramWiring& wiring, int argc, wchar_t** argv) {
  ShellState& state = shellState();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The palette is identified by address, so state.palette must point to kDarkPalette itself, not
  // to a copy.
  applyApplicationDarkMode(state.palette == &kDarkPalette);
  trace.stepEnded(StartupStep::DarkMode);
  startLibraries(trace);
  // Stays 1 unless the message loop is reached, so a failed class or window creation ends the
  // process with an error code.
  int code = 1;
  if (registerShellWindowClasses(instance)) {
    trace.stepEnded(StartupStep::WindowClasses);
    // Has to be known before the windows are created: it decides whether the chrome window starts
    // visible.
    state.gdiChrome = asksForGdiChrome(argc, unitsOf(argv)) ? 1 : 0;
    trace.stepEnded(StartupStep::GdiChrome);
    if (createMainWindowAndChildren(wiring, instance)) {
      // Creating the windows also sets state.dpi, so the fonts and the layout come after it. The
      // children have zero size until the layout runs.
      createShellFonts();
      layoutMainWindow(wiring);
      ShowWindow(state.mainWindow, SW_SHOWDEFAULT);
      // Paints at once instead of waiting for the message loop, so the window has content while
      // the core starts.
      UpdateWindow(state.mainWindow);
      trace.stepEnded(StartupStep::WindowShown);
      bool started = wiring.startBrowserCore(argc, argv);
      // Starting the core may already have set `quitting`; then no second quit is requested.
      if (!state.quitting) {
        if (!started || !markPrimaryWindow(state.mainWindow)) quitBrowser(wiring, 1);
      }
      // Tested again because quitBrowser may have been called just above; the timer is meant only
      // for a browser that goes on running.
      if (!state.quitting) SetTimer(state.mainWindow, kTickTimerId, kTickIntervalMs, nullptr);
      trace.stepEnded(StartupStep::CoreStarted);
      trace.endStartupSteps();
      // Entered even after a failed core start, so pending messages are still handled and the loop
      // supplies the exit code.
      code = runMessageLoop(wiring);
    } else if (state.mainWindow != nullptr) {
      // The main window exists but a required child failed; destroying it takes the children
      // already made with it.
      DestroyWindow(state.mainWindow);
    }
  }
  stopLibraries();
  return code;
}

int runWithArguments(ProcessStartupTrace& trace, int argc, wchar_t** argv) {
  ShellState& state = shellState();
  StartCommandLine commandLine = readStartCommandLine(argc, unitsOf(argv));
  // Set before anything else because settleFolders, the palette choice and the window title all
  // read it.
  state.privateWindow = commandLine.privateWindow ? 1 : 0;
  trace.stepEnded(StartupStep::PrivateMode);
  restrictLibrariesAndSetDpiAwareness();
  trace.stepEnded(StartupStep::LibrarySearchPath);

  char address[4096];
  // A bad command line ends here, before any folder is created or another instance is contacted.
  if (commandLine.openUrlMisused || !readStartAddress(argv, commandLine, address)) return 1;
  trace.stepEnded(StartupStep::StartAddress);
  if (!settleFolders(trace)) {
    showProfileError();
    return 1;
  }
  // Comes after settleFolders because the other instance is looked up by profile folder.
  if (!takesPartInHandOff(commandLine, argc)) {
    trace.stepSkipped(StartupStep::SingleInstance);
  } else {
    // Null tells "no address" apart from an address in the buffer, which is empty in that case.
    const char* handedOver = commandLine.addressIndex != 0 ? address : nullptr;
    const ActivationResult activation = singleInstanceActivate(state.profileDir.c_str(), handedOver);
    trace.stepEnded(StartupStep::SingleInstance);
    // The running instance took over the request, so this process ends as a success without
    // opening a window.
    if (activation == ActivationResult::HandedOver) return 0;
    if (activation == ActivationResult::Failed) return 1;
  }
  wchar_t rewritten[kWidePathUnits];
  if (!commandLine.addressFromOpenUrl) {
    trace.stepSkipped(StartupStep::OpenUrlArguments);
  } else {
    if (!rewriteOpenUrlArguments(argc, argv, address, rewritten)) return 1;
    trace.stepEnded(StartupStep::OpenUrlArguments);
  }
  // Reads the theme from the profile, so the folder must be settled by now; the dark mode and the
  // brush depend on the result.
  state.palette = chooseStartupPalette();
  trace.stepEnded(StartupStep::Theme);
  // The one wiring value: the windows keep it in their user data.
  ProgramWiring wiring(trace);
  // `address`, `rewritten` and `wiring` live in this frame, so they stay valid for the core and
  // the windows until the loop and the tear-down are over.
  return finishStartUpAndRun(trace, wiring, argc, argv);
}

}  // namespace

bool settleProgramFolder() {
  wchar_t program[kWideUnits];
  DWORD length = GetModuleFileNameW(nullptr, program, kWideUnits);
  // A path that does not fit is cut and reported with the full buffer size, so that length is
  // refused rather than used as a shortened path.
  if (length == 0 || length >= kWideUnits) return false;
  std::u16string_view folder = folderOfPath(std::u16string_view(reinterpret_cast<const char16_t*>(program), length));
  if (folder.empty()) return false;
  char utf8[4096];
  return utf16ToUtf8(folder, utf8, sizeof utf8).ok() && shellState().exeDir.assign(utf8);
}

bool settleProfileFolder() {
  ShellState& state = shellState();
  // Cleared first, so a failure before the final assignment leaves no earlier path behind.
  state.profileDir.clear();
  wchar_t exeDir[kWideUnits];
  if (!utf8ToWide(state.exeDir.c_str(), exeDir, kWideUnits)) return false;
  wchar_t variable[kWideUnits];
  wchar_t localAppData[kWideUnits];
  // Holds views into exeDir, variable and localAppData, so those buffers must stay untouched until
  // the folder is chosen.
  ProfileSources sources;
  sources.profileVariable = readEnvironment(L"VELL_BROWSER_PROFILE_DIR", variable);
  sources.exeDir = std::u16string_view(reinterpret_cast<const char16_t*>(exeDir), std::wcslen(exeDir));
  sources.localAppData = readEnvironment(L"LOCALAPPDATA", localAppData);
  char16_t folder[kStartupPathUnits];
  // The disk check is passed in as a function, which keeps the choice itself free of Windows
  // calls. An empty result means no usable folder.
  auto length = chooseProfileFolder(sources, [](const char16_t* path) { return kindOfPath(path); }, folder);
  if (!length) return false;
  const wchar_t* wideFolder = reinterpret_cast<const wchar_t*>(folder);
  DWORD created = createFolderWithParents(wideFolder);
  // Stricter than the walk over the parents: "access denied" on the profile folder itself is a
  // failure.
  if (created != 0 && created != ERROR_FILE_EXISTS && created != ERROR_ALREADY_EXISTS) return false;
  // "Already exists" is also the answer for a file of that name: the profile
  // must be a folder, or nothing of it could ever be read or written.
  if (kindOfPath(folder) != PathKind::Directory) return false;
  char utf8[4096];
  return utf16ToUtf8(std::u16string_view(folder, *length), utf8, sizeof utf8).ok() && state.profileDir.assign(utf8);
}

const ChromePalette* chooseStartupPalette() {
  ShellState& state = shellState();
  // Returns before any file is read, since a private window has no profile folder to read from.
  if (state.privateWindow) return &kDarkPalette;
  FixedText<4095> path;
  // A path that does not fit is handled like an unreadable theme file: the light palette is used
  // and start-up goes on.
  if (!path.assign(state.profileDir.view()) || !path.append("\\chrome-theme")) return &kLightPalette;
  char content[kThemeFileCapacity];
  if (!readWholeFile(path.c_str(), content, sizeof content)) return &kLightPalette;
  return isDarkThemeFile(content) ? &kDarkPalette : &kLightPalette;
}

bool registerShellWindowClasses(HINSTANCE instance) {
  HICON largeIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  // LR_SHARED leaves the icon to the system, so nobody has to destroy it. A missing icon is not
  // checked and does not stop the registration.
  auto smallIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  struct WindowClassEntry {
    const wchar_t* name;
    WNDPROC procedure;
    HBRUSH background;
  };
  // A null background means Windows does not erase these windows, so their procedures must cover
  // the whole area. The palette window uses a system colour, which the class expects as its index
  // plus one.
  const WindowClassEntry classes[] = {
      {kMainWindowClassName, mainWindowProc, nullptr},
      {kChromeWindowClassName, chromeWindowProc, nullptr},
      {kContentWindowClassName, contentWindowProc, nullptr},
      {kPaletteWindowClassName, paletteWindowProc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)},
  };
  for (const WindowClassEntry& entry : classes) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = entry.procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = largeIcon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = entry.background;
    windowClass.lpszClassName = entry.name;
    // One failure ends start-up; classes registered before it go away with the process.
    if (RegisterClassExW(&windowClass) == 0) return false;
  }
  return true;
}

bool createMainWindowAndChildren(ShellWiring& wiring, HINSTANCE instance) {
  ShellState& state = shellState();
  StartupTrace& trace = wiring.startupTrace();
  const wchar_t* title = state.privateWindow ? kPrivateWindowTitle : kWindowTitle;
  // The wiring is passed as the creation parameter, so the window procedure receives it while the
  // window is still being created.
  HWND main = CreateWindowExW(0, kMainWindowClassName, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, &wiring);
  if (main == nullptr) return false;
  // Stored before the steps that can still fail, so that finishStartUpAndRun can find and destroy
  // the window.
  state.mainWindow = main;
  // The window draws its own frame and caption.
  LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
  SetWindowLongPtrW(main, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CAPTION));
  // A changed style takes effect on the frame only after SWP_FRAMECHANGED; the other flags keep
  // size, position, order and activation as they are.
  SetWindowPos(main, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  UINT dpi = GetDpiForWindow(main);
  // GetDpiForWindow gives 0 on failure, and scaling needs a real value, so 96 (100 %) is taken
  // instead.
  state.dpi = dpi != 0 ? dpi : 96;
  state.backgroundBrush = CreateSolidBrush(paletteColour(PaletteColour::ControlFill));
  trace.stepEnded(StartupStep::MainWindow);

  const DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
  const DWORD editStyle = child | WS_TABSTOP | ES_AUTOHSCROLL;
  state.contentWindow = CreateWindowExW(0, kContentWindowClassName, nullptr, child | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                        0, 0, main, nullptr, instance, &wiring);
  // For a child window the menu parameter carries the control id, which is why the number is cast
  // to HMENU.
  state.addressBox = CreateWindowExW(0, L"EDIT", L"", editStyle | WS_VISIBLE, 0, 0, 0, 0, main,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kAddressBoxId)), instance, nullptr);
  // Created without WS_VISIBLE, so unlike the main address box it starts hidden.
  state.blankTabAddressBox = CreateWindowExW(0, L"EDIT", L"", editStyle, 0, 0, 0, 0, main,
                                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBlankTabAddressBoxId)), instance,
                                             nullptr);
  // Only these three are required. The chrome window and the exit button created below may be
  // null, and start-up still goes on.
  if (state.contentWindow == nullptr || state.addressBox == nullptr || state.blankTabAddressBox == nullptr) return false;
  // With GDI chrome the window is still created but stays hidden.
  state.chromeWindow = CreateWindowExW(0, kChromeWindowClassName, nullptr, child | (state.gdiChrome ? 0 : WS_VISIBLE), 0, 0,
                                       0, 0, main, nullptr, instance, &wiring);
  state.exitFullScreenButton = CreateWindowExW(0, L"BUTTON", L"退出全屏", child | BS_OWNERDRAW, 0, 0, 0, 0, main,
                                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kExitFullScreenButtonId)),
                                               instance, nullptr);
  for (HWND box : {state.addressBox, state.blankTabAddressBox}) {
    SendMessageW(box, EM_SETLIMITTEXT, kAddressBoxLimit, 0);
    // TRUE keeps the cue visible while the empty box has the focus; it goes once text is entered.
    SendMessageW(box, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(kAddressCue));
  }
  trace.stepEnded(StartupStep::ChildWindows);
  return true;
}

int runBrowserMain(ProcessStartupTrace& trace) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) {
    // The trace is closed on this early way out too, as at the normal end.
    trace.end();
    return 1;
  }
  trace.stepEnded(StartupStep::CommandLine);
  int code = runWithArguments(trace, argc, argv);
  // Released only after the windows and libraries are gone, so the mutex is held through the
  // tear-down of this instance.
  releaseActivationMutex();
  // The core and the loop use argv until runWithArguments returns, so it cannot be freed earlier.
  LocalFree(argv);
  trace.end();
  // Codes outside one byte become 1: 255 is kept, while 256 or -1 is returned as 1.
  return code >= 0 && code <= 255 ? code : 1;
}

// Gives callers outside this file the same sequence as a normal start. Both calls belong on one
// thread, because OLE is started and ended per thread.
void startShellLibraries(StartupTrace& trace) { startLibraries(trace); }
void stopShellLibraries() { stopLibraries(); }

}  // namespace vell

/*
 * Keeps one primary process per profile folder and passes later starts on to it. One name, derived
 * from the folder, serves as the mutex that the primary owns and as the property that marks its
 * window. A later start finds the mutex taken, looks for the marked window and sends it the
 * address by WM_COPYDATA, which receiveActivation checks and serves. The name must be computed
 * before the other steps, and the window unmarked before the mutex is released, since unmarking
 * tests for the mutex. The default-browser and clipboard helpers work apart from this.
 */
#include "shell/single_instance.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "shell/activation_rules.h"
#include "shell/shell_wiring.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

constexpr wchar_t kMainWindowClass[] = L"VellBrowserWindow";

bool holdsActivationMutex() { return shellState().activationMutex != nullptr; }

// The program's full path, 1 to 2,047 units.
bool programPath(wchar_t (&path)[kWideUnits]) {
  // When the path doesn't fit, GetModuleFileNameW returns the buffer's size, so a length equal to
  // it means a cut path.
  DWORD length = GetModuleFileNameW(nullptr, path, kWideUnits);
  return length != 0 && length < kWideUnits;
}

// `bytes` is the buffer's size in bytes, not units, and a null name reads the key's default value.
// A value that isn't REG_SZ or doesn't fit gives false.
bool readRegistryText(const wchar_t* key, const wchar_t* name, wchar_t* out, DWORD bytes) {
  out[0] = L'\0';
  return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, out, &bytes) == ERROR_SUCCESS;
}

bool equalsIgnoringCase(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool isRegisteredAsThisProgram() {
  wchar_t program[kWideUnits];
  if (!programPath(program)) return false;
  wchar_t expected[2100];
  int length = _snwprintf(expected, 2100, L"\"%ls\" --open-url \"%%1\"", program);
  if (length < 1 || length > 2099) return false;
  expected[length] = L'\0';
  wchar_t capabilities[128];
  wchar_t command[2100];
  return readRegistryText(L"Software\\RegisteredApplications", L"Vell Browser", capabilities, sizeof capabilities) &&
         equalsIgnoringCase(capabilities, L"Software\\Clients\\StartMenuInternet\\VellBrowser\\Capabilities") &&
         readRegistryText(L"Software\\Classes\\VellBrowser.URL\\shell\\open\\command", nullptr, command, sizeof command) &&
         equalsIgnoringCase(command, expected);
}

bool openWithShell(const wchar_t* target) {
  HINSTANCE result = ShellExecuteW(getMainWindow(), L"open", target, nullptr, nullptr, SW_SHOWNORMAL);
  // The result isn't a real handle: values up to 32 are errors.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

ActivationResult handOver(HWND primary, const char* address) {
  DWORD primaryProcess = 0;
  // Windows limits which processes may take the foreground; this start passes its right on for the
  // SetForegroundWindow call in receiveActivation.
  if (GetWindowThreadProcessId(primary, &primaryProcess) != 0 && primaryProcess != 0) {
    AllowSetForegroundWindow(primaryProcess);
  }
  COPYDATASTRUCT record = {};
  record.dwData = static_cast<ULONG_PTR>(kHandOffTag);
  if (address != nullptr) {
    // The terminator is sent too: an address of 11 bytes gives cbData 12. Without an address the
    // record carries no data.
    record.cbData = static_cast<DWORD>(std::strlen(address) + 1);
    record.lpData = const_cast<char*>(address);
  }
  DWORD_PTR answer = 0;
  LRESULT sent = SendMessageTimeoutW(primary, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record),
                                     SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kHandOffSendTimeoutMs, &answer);
  // Both are needed: `sent` is 0 on a failure or timeout, and `answer` is the result of the
  // primary's window procedure.
  return sent != 0 && answer != 0 ? ActivationResult::HandedOver : ActivationResult::Failed;
}

}  // namespace

bool computeActivationName(const char* profileDir) {
  ShellState& state = shellState();
  state.activationName[0] = L'\0';
  wchar_t folder[kWideUnits];
  wchar_t fullPath[kWideUnits];
  if (!utf8ToWide(profileDir, folder, kWideUnits)) return false;
  // The full path in lower case makes different spellings agree: C:\Data\Vell and
  // c:\data\x\..\vell give one name. A length of kWideUnits or more means that the path didn't
  // fit.
  DWORD length = GetFullPathNameW(folder, kWideUnits, fullPath, nullptr);
  if (length == 0 || length >= kWideUnits) return false;
  CharLowerBuffW(fullPath, length);
  std::u16string_view units(reinterpret_cast<const char16_t*>(fullPath), length);
  char16_t name[kActivationNameUnits + 1];
  formatActivationName(activationHash(units), name);
  std::memcpy(state.activationName, name, sizeof name);
  return true;
}

ActivationResult singleInstanceActivate(const char* profileDir, const char* address) {
  if (!computeActivationName(profileDir)) return ActivationResult::Failed;
  ShellState& state = shellState();
  // Ownership is granted here only when the mutex is new. GetLastError must be read before another
  // call can overwrite it.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, state.activationName);
  if (mutex == nullptr) return ActivationResult::Failed;
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    state.activationMutex = mutex;
    return ActivationResult::ContinueAsPrimary;
  }
  // A running instance holds the profile: find its window and hand over, or
  // become primary when it goes away within the time limit.
  const std::uint64_t start = tickMs();
  DWORD waited;
  // The window is looked for at least once. The wait on the mutex is also the pause between two
  // looks, and it ends early when the other instance lets go.
  do {
    HWND primary = nullptr;
    EnumWindows(findPrimaryWindow, reinterpret_cast<LPARAM>(&primary));
    if (primary != nullptr) {
      ActivationResult result = handOver(primary, address);
      CloseHandle(mutex);
      return result;
    }
    waited = WaitForSingleObject(mutex, kMutexPollMs);
    // WAIT_ABANDONED means that the owning thread ended without releasing the mutex; ownership
    // passes to this thread all the same.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      state.activationMutex = mutex;
      return ActivationResult::ContinueAsPrimary;
    }
  } while (waited == WAIT_TIMEOUT && tickMs() < start + kHandOffSearchLimitMs);
  CloseHandle(mutex);
  return ActivationResult::Failed;
}

BOOL CALLBACK findPrimaryWindow(HWND window, LPARAM found) {
  // TRUE goes on to the next window and FALSE ends the search. The property's name comes from the
  // profile folder, so a window marked for another name is passed over.
  if (GetPropW(window, shellState().activationName) == nullptr) return TRUE;
  wchar_t className[32];
  if (GetClassNameW(window, className, 32) == 0 || std::wcscmp(className, kMainWindowClass) != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

bool markPrimaryWindow(HWND mainWindow) {
  if (!holdsActivationMutex()) return true;
  // The value only has to be non-null, because a null from GetPropW means that there is no
  // property.
  return SetPropW(mainWindow, shellState().activationName, reinterpret_cast<HANDLE>(1)) != FALSE;
}

void unmarkPrimaryWindow(HWND mainWindow) {
  if (holdsActivationMutex()) RemovePropW(mainWindow, shellState().activationName);
}

// A second call does nothing. It must run on the thread that took the mutex, as only the owning
// thread can release it.
void releaseActivationMutex() {
  ShellState& state = shellState();
  if (state.activationMutex == nullptr) return;
  ReleaseMutex(state.activationMutex);
  CloseHandle(state.activationMutex);
  state.activationMutex = nullptr;
}

bool receiveActivation(ShellWiring& wiring, HWND window, const COPYDATASTRUCT* record) {
  if (!holdsActivationMutex() || record == nullptr || GetPropW(window, shellState().activationName) == nullptr) return false;
  HandOffRecord handOff;
  handOff.tag = record->dwData;
  handOff.byteCount = record->cbData;
  handOff.data = record->lpData;
  std::string_view address;
  switch (checkHandOff(handOff, address)) {
    case HandOffKind::Refused:
      return false;
    case HandOffKind::Address:
      // A refused address returns before the window is restored or raised.
      if (!wiring.openHandedOverUrl(address.data())) return false;
      break;
    case HandOffKind::RaiseOnly:
      break;
  }
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  return true;
}

DefaultBrowserSettingsResult openDefaultBrowserSettings() {
  wchar_t program[kWideUnits];
  if (!programPath(program)) return DefaultBrowserSettingsResult::Failed;
  if (!isRegisteredAsThisProgram()) return DefaultBrowserSettingsResult::NotRegistered;
  if (openWithShell(L"ms-settings:defaultapps?registeredAppUser=Vell%20Browser") || openWithShell(L"ms-settings:defaultapps")) {
    return DefaultBrowserSettingsResult::Opened;
  }
  return DefaultBrowserSettingsResult::Failed;
}

bool copyTextToClipboard(const char* text) {
  wchar_t wide[kWidePathUnits];
  if (!utf8ToWide(text, wide, kWidePathUnits)) return false;
  return setClipboardText(getMainWindow(), wide);
}

bool setClipboardText(HWND owner, const wchar_t* text) {
  if (text == nullptr) return false;
  std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  void* locked = GlobalLock(memory);
  if (locked == nullptr) { GlobalFree(memory); return false; }
  std::memcpy(locked, text, bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(owner)) { GlobalFree(memory); return false; }
  // On success the system owns the memory and it must not be freed here; on failure it is still
  // ours to free.
  if (!EmptyClipboard() || SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    CloseClipboard();
    GlobalFree(memory);
    return false;
  }
  CloseClipboard();
  return true;
}

}  // namespace vell

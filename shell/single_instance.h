// One browser process per profile folder is the primary instance. A second
// start with the same profile hands its address (or nothing) to the primary
// window by WM_COPYDATA and exits. Also the two services that talk to other
// programs for the user: the default-apps settings and the clipboard.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/core_platform.h"

namespace vell {

enum class ActivationResult : int {
  ContinueAsPrimary = 0,
  HandedOver = 1,
  Failed = 2,
};

// Time limits of the hand-off: one send, and the whole search for the primary window.
inline constexpr UINT kHandOffSendTimeoutMs = 3000;
inline constexpr std::uint64_t kHandOffSearchLimitMs = 3500;
inline constexpr DWORD kMutexPollMs = 50;

// Computes the activation name into ShellState; false when the profile folder
// cannot be converted or made a full path of 1 to 2,047 units.
bool computeActivationName(const char* profileDir);

ActivationResult singleInstanceActivate(const char* profileDir, const char* address);
BOOL CALLBACK findPrimaryWindow(HWND window, LPARAM found);
bool markPrimaryWindow(HWND mainWindow);
void unmarkPrimaryWindow(HWND mainWindow);
void releaseActivationMutex();
// An address handed over goes to the wiring's core.
class ShellWiring;
bool receiveActivation(ShellWiring& wiring, HWND window, const COPYDATASTRUCT* record);

DefaultBrowserSettingsResult openDefaultBrowserSettings();

bool copyTextToClipboard(const char* text);
bool setClipboardText(HWND owner, const wchar_t* text);

}  // namespace vell

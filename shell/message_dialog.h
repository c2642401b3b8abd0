// Every message of the browser to the user: one in-memory dialog template
// and one dialog procedure in four modes — a modeless information window
// with a Copy button, a modal confirmation, a modal message with one Close
// button, and a non-activating toast (also used for site notifications) in
// the lower right corner of the main window. The dialogs paint themselves
// in the chrome's palette and follow theme and DPI changes.
//
// Texts are UTF-8 and may come from pages and plug-ins: they are made safe
// to show here, once (control and bidirectional formatting characters
// become spaces; only the body of the modal and info dialogs keeps its
// line breaks).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace vell {

enum class DialogMode : std::int32_t { Info = 0, Confirm = 1, Message = 2, Toast = 3 };

// The nine GDI colours of the dialogs and small windows, from the active palette.
struct DialogColors {
  COLORREF surface;
  COLORREF control;
  COLORREF border;
  COLORREF text;
  COLORREF secondaryText;
  COLORREF accent;
  COLORREF textOnAccent;
  COLORREF danger;
  COLORREF hover;
};
DialogColors getDialogColors();

inline constexpr int kDialogTextBoxId = 101;
inline constexpr int kDialogCopyButtonId = 102;
inline constexpr int kDialogCloseButtonId = 1;
inline constexpr int kDialogContinueButtonId = 6;
inline constexpr int kDialogCancelButtonId = 7;

// The modeless information window; a second call replaces its content.
void showInfoDialog(std::string_view title, std::string_view text);
// True only when the user chose Continue; false at once while a modal dialog is open.
bool showConfirmDialog(std::string_view title, std::string_view text);
// A modal message titled "Vell Browser" with one Close button.
void showMessageDialog(std::string_view text);
// The modal dialog's end code: 6 for Continue, 2 for everything else (and at
// once, showing nothing, while a modal dialog is open or a text is unusable).
int runModalDialog(DialogMode mode, std::string_view title, std::string_view text);

// Toasts: never activated, closed by their timer.
bool showToast(std::string_view title, std::string_view text);
bool showToastFor(std::string_view title, std::string_view text, UINT milliseconds);
// A web notification: titled "网站通知" with its origin; `onClose` runs once
// when the toast goes.
bool showSiteNotification(std::string_view origin, std::string_view text, void (*onClose)());
void closeSiteNotification();

// After a theme change: new colours for the open info dialog and toast.
void refreshDialogColours();
// Keeps the toast at the main window's lower right after it moved or resized.
void placeToast();
// The message loop's dialog navigation for the modeless info dialog.
bool routeDialogMessage(MSG& message);

INT_PTR CALLBACK messageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vell

// The find-in-page bar: a child window of class VellFind over the top right
// corner of the content area, with a text box, a match count and the buttons
// "上一个", "下一个" and "关闭". Typing searches after a pause of 110 ms;
// Enter searches forwards (Shift+Enter backwards). The bar never talks to
// the web view: the text goes to the plug-in API's page find, the count
// comes back through setFindMatchCount, and the browser core decides which
// tab the bar belongs to and when it closes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace vell {

inline constexpr wchar_t kFindBarClassName[] = L"VellFind";
inline constexpr int kFindEditId = 1201;
inline constexpr int kFindCountId = 1202;
inline constexpr int kFindPreviousId = 1203;
inline constexpr int kFindNextId = 1204;
inline constexpr int kFindCloseId = 1205;

class ShellWiring;

// The bar keeps the wiring in its user data: its searches go to the
// plug-in API's page find and its close request to the browser core.
bool showFindBar(ShellWiring& wiring);
// True when the keyboard focus was on the bar or one of its children.
bool hideFindBar();
// Shows the count for the query only while the box still holds that query.
void setFindMatchCount(std::string_view query, std::uint32_t count);
void enableFindButtons(bool on);
void findFromBar(bool backwards);
// The message loop offers key-downs of the main window's descendants here first.
bool handleFindBarKey(MSG& message);
// Places the bar over the content's top right corner (every relayout and theme
// change) and renews its colours; a content area too narrow for it leaves the
// bar where it was, in the new colours.
void layoutFindBar();

LRESULT CALLBACK findBarWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vell

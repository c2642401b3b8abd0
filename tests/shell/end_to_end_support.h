// Helpers shared by the program's end-to-end tests under Wine: polling,
// reading edit boxes, keys typed as the user types them and the fixture
// server's request log.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vell::testing {

// Polls `done` every 50 ms until it holds or the limit passes; one last look at the end.
bool waitFor(const std::function<bool()>& done, DWORD limitMs = 30000);

// The text of an edit box, asked without hanging on a stuck window.
std::wstring editText(HWND edit);

// True once the thread of `window` has handled every message and key queued
// for it before the call (bounded): a window's paint message is taken only
// when nothing else waits. A key message posted after that sees the key
// states that the typed keys left, as it would if typed after them.
bool waitUntilHandled(HWND window, DWORD limitMs = 30000);

// A chord typed on the keyboard into the foreground window; returns once
// that window's thread has handled it.
void chord(WORD modifier, WORD key);

// Keys typed into the window that has the focus: pressed in order, released
// in reverse; returns once the foreground window's thread has handled them.
void typeKeys(const std::vector<WORD>& keys);

// Keys typed into the main window once it is the foreground window and has
// handled what was queued; returns once it has handled them.
void typeKeysInto(HWND main, const std::vector<WORD>& keys);

// A click on one row of the main window's vertical tab strip (posted).
void clickTabRow(HWND main, int row);

// An address typed into an address box as the user types it, once the
// program has handled what was queued: a click gives the box the focus, then
// its text, then Enter. A box without the focus (as while another program's
// window is in front) shows the active tab's address again at each page
// event, which would replace the text before Enter is read; so tests type
// once their pages have loaded.
void typeAddress(HWND box, const std::wstring& text);

// The screen's pixel once it shows `expected` (polled every 50 ms, `tries` times); the last one seen otherwise.
COLORREF pixelAfterPaint(int x, int y, COLORREF expected, int tries = 200);

// Makes the main window the foreground window (bounded); true when it is.
bool bringToFront(HWND main);

// Ctrl+K typed into the main window, the command's label into the palette's
// edit box, then Enter; true once the palette has closed.
bool runFromPalette(HWND main, DWORD pid, const std::wstring& label);

// How many times the fixture server was asked for `path`.
int fixtureRequestsOf(const std::string& path);

}  // namespace vell::testing

// Helpers for the shell's tests under Wine: a temporary folder per test,
// files, and UTF-8 <-> UTF-16 for assertions.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace vell::testing {

// UTF-8 <-> UTF-16 by the product's own conversions: bytes that are not
// UTF-8 widen to U+FFFD; a wide text that is not UTF-16 narrows to nothing.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  const std::wstring& path() const { return path_; }
  std::wstring join(const std::wstring& name) const { return path_ + L"\\" + name; }
  std::string utf8(const std::wstring& name = L"") const { return narrow(name.empty() ? path_ : join(name)); }

 private:
  std::wstring path_;
};

bool writeFile(const std::wstring& path, const std::string& bytes);
bool readFile(const std::wstring& path, std::string& bytes);
bool exists(const std::wstring& path);
bool isFolder(const std::wstring& path);
void removeTree(const std::wstring& path);

// The header of a top-down 32-bit picture: one 0x00RRGGBB word per pixel, row by row.
BITMAPINFO topDownPictureInfo(int width, int height);

// Writes a screenshot of the window's screen rectangle as a bitmap into the
// build tree (VELL_SCREENSHOT_DIR); true when written.
bool writeScreenshot(HWND window, const wchar_t* fileName);
// The same of a rectangle of a device context (a bitmap painted off screen, say).
bool writeDcPicture(HDC source, int left, int top, int width, int height, const wchar_t* fileName);

}  // namespace vell::testing

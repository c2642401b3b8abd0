/*
 * Gives the shell's tests their scratch folders, file access, text conversions and screenshots on
 * plain Win32 calls. TemporaryFolder builds its path from widen and hands the whole tree to
 * removeTree, both before it creates the folder and when it ends. writeScreenshot only finds the
 * rectangle; writeDcPicture copies the pixels and writes the bitmap file. Failures come back as
 * false or an empty text, so the calling test decides what they mean.
 */
#include "shell_test_support.h"

#include <atomic>

#include "common/utf.h"

namespace vell::testing {

std::wstring widen(const std::string& utf8) {
  // One UTF-16 unit per input byte is enough: an ASCII byte gives one, a four-byte sequence gives
  // two.
  std::wstring wide(utf8.size() + 1, L'\0');
  wide.resize(utf8ToUtf16Lossy(utf8, reinterpret_cast<char16_t*>(wide.data()), wide.size()));
  return wide;
}

std::string narrow(const std::wstring& wide) {
  // A single unit needs at most three bytes, and a surrogate pair needs four for its two units.
  std::string utf8(wide.size() * 3 + 1, '\0');
  const auto length = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()),
                                  utf8.data(), utf8.size());
  utf8.resize(length ? *length : 0);
  return utf8;
}

TemporaryFolder::TemporaryFolder() {
  static std::atomic<int> serial{0};
  wchar_t base[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, base);
  std::wstring folder(base, length);
  // GetTempPathW ends its answer with a backslash; the name below brings its own.
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  // Outside a running test there is no test info, hence the fallback name.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::wstring name = test != nullptr ? widen(test->name()) : L"shell";
  // The process id keeps parallel test programs apart, the serial several folders of one test:
  // process 120's first folder in TextRoundTrip ends in vell-shell-120-0-TextRoundTrip.
  path_ = folder + L"\\vell-shell-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++) + L"-" + name;
  // Process ids are reused, so an earlier run may have left a folder of this name.
  removeTree(path_);
  CreateDirectoryW(path_.c_str(), nullptr);
}

TemporaryFolder::~TemporaryFolder() { removeTree(path_); }

bool writeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty content skips the write; `written` stays 0 and still matches the size below.
  BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

bool readFile(const std::wstring& path, std::string& bytes) {
  // Cleared before opening, so a missing file leaves an empty text and not the caller's old one.
  bytes.clear();
  // Full sharing lets a log be read while its writer still has it open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return true;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void removeTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A link to a folder is removed itself and never entered, so its target keeps its content.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str()); else DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      // Following "." or ".." would recurse without end or climb out of the tree.
      if (name != L"." && name != L"..") removeTree(path + L"\\" + name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

BITMAPINFO topDownPictureInfo(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the first row in memory the top one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

bool writeDcPicture(HDC source, int left, int top, int width, int height, const wchar_t* fileName) {
  wchar_t folder[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"VELL_SCREENSHOT_DIR", folder, MAX_PATH) == 0) return false;
  if (width <= 0 || height <= 0) return false;
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, source, left, top, SRCCOPY);
  SelectObject(memory, old);
  // Bitmap rows are padded to four bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
  const DWORD imageSize = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + imageSize;
  std::wstring path = std::wstring(folder) + L"\\" + fileName;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written = false;
  if (file != INVALID_HANDLE_VALUE) {
    DWORD count = 0;
    written = WriteFile(file, &header, sizeof header, &count, nullptr) &&
              WriteFile(file, &info.bmiHeader, sizeof info.bmiHeader, &count, nullptr) &&
              WriteFile(file, bits, imageSize, &count, nullptr);
    CloseHandle(file);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  return written;
}

bool writeScreenshot(HWND window, const wchar_t* fileName) {
  RECT rect = {};
  if (!GetWindowRect(window, &rect)) return false;
  // The whole screen's context takes the window rectangle's screen coordinates as they are.
  HDC screen = GetDC(nullptr);
  const bool written =
      writeDcPicture(screen, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, fileName);
  ReleaseDC(nullptr, screen);
  return written;
}

}  // namespace vell::testing

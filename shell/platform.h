// The native shell's platform helpers: text conversion at Windows calls,
// clocks, process information, whole-file reads, appends and atomic
// replacement, folder listing, the safety check and opening of downloaded
// files, showing a file in Explorer and starting a private window.
//
// Texts are UTF-8; every conversion to UTF-16 is strict and goes into 2,048
// units with the terminator unless stated otherwise; a text that does not fit
// is a failure, never a truncation. Failures are reported only through the
// result. tickMs, unixTimeMs, monotonicMicros, currentProcessId, utf8ToWide,
// wideToUtf8 and getProfileDir may be called from any thread;
// everything else only on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/file_access.h"
#include "common/wide_path_windows.h"

namespace vell {

inline constexpr std::size_t kWideUnits = 2048;
inline constexpr std::size_t kWidePathUnits = 4096;

// Text.
bool utf8ToWide(const char* text, wchar_t* out, std::size_t capacity);
bool wideToUtf8(const wchar_t* text, char* out, std::size_t capacity);

// ShellState getters.
const char* getProfileDir();
const char* getExeDir();
bool isPrivateWindow();
bool isFocusMode();
bool isDarkTheme();
HWND getMainWindow();
HWND getContentWindow();

// Clocks and processes.
std::uint64_t tickMs();
std::uint64_t unixTimeMs();
std::uint64_t monotonicMicros();
std::uint32_t currentProcessId();
std::uint64_t processStartTime(std::uint32_t pid);
HANDLE openProcessForWait(std::uint32_t pid);
bool hasProcessExited(HANDLE process);
void closeProcessHandle(HANDLE process);
bool isLowMemory();

struct ProcessMemorySample {
  std::uint32_t pid;
  std::uint32_t reserved;      // always 0
  std::uint64_t privateBytes;  // private committed memory
};
std::size_t walkProcessTree(ProcessMemorySample* samples, std::size_t capacity);

// Files.
bool appendToFile(const char* path, const char* text);
bool writeTextFile(const char* path, const char* text, DWORD creationDisposition);
bool readWholeFile(const char* path, char* buffer, std::size_t capacity);
bool readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity);
bool atomicWriteFile(const char* path, const char* text);
bool saveFileAtomic(const char* path, const void* bytes, std::size_t length, std::uint8_t replaceExisting);
std::size_t listSubfolders(const char* folder, char* cells, std::size_t cellSize, std::size_t max);

// Downloaded files.
enum class DownloadFileVerdict : std::uint8_t {
  Allowed = 0,         // the policy check passes without a prompt (or the file was opened)
  Missing = 1,         // missing, or a directory
  Cancelled = 2,       // the user cancelled (only when opening)
  Blocked = 3,         // blocked by policy or access denied
  Unusable = 4,        // unusable path, unexpected error, or the verdict changed
  WouldPrompt = 5,     // the attachment service would ask the user first
};
DownloadFileVerdict checkDownloadedFile(const char* path);
DownloadFileVerdict executeDownloadedFile(const char* path, std::uint8_t promptVerdictSeen);
bool revealInFolder(const char* path);

// Starts the program again with "--private"; true when it started.
bool restartAsPrivateWindow();

// The foundation's file-access interface on Windows: the platform-neutral
// code's way to the helpers above. Its atomic replacement flushes the
// temporary file before moving it.
FileAccess& windowsFileAccess();

}  // namespace vell

// What the browser core asks of the platform: the program's place and the
// profile folder, the clocks of history visits and self-test samples, the
// web content processes, the system's memory state, the clipboard, files the
// user saves, line appends to report files, and the program's own processes
// and settings page. The Windows build answers it over the Win32
// calls, native tests with the one recording fake in tests/core/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/profile_startup.h"

namespace vell {

inline constexpr std::size_t kProcessSampleCapacity = 1024;
struct ProcessMemorySampleEntry {
  std::uint32_t pid;
  std::uint64_t privateBytes;
};

enum class DefaultBrowserSettingsResult : int { Opened = 0, NotRegistered = 1, Failed = 2 };

class CorePlatform : public ProcessIdentitySource {
 public:
  virtual std::string_view programFolder() = 0;
  virtual std::string_view profileFolder() = 0;  // empty in a private window
  virtual bool isLowMemory() = 0;
  // Appends a line to a file (the self-test and probe reports).
  virtual bool appendLine(const char* path, std::string_view line) = 0;
  virtual bool copyTextToClipboard(std::string_view text) = 0;
  // Writes the file by atomic replacement; with `replace` false an existing
  // file is left as it is and the save fails.
  virtual bool saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) = 0;
  // Starts a second browser process with --private; true when it started.
  virtual bool restartAsPrivateWindow() = 0;
  // The system's default-apps page for the browser.
  virtual DefaultBrowserSettingsResult openDefaultBrowserSettings() = 0;

  // Unix milliseconds, for the time of a history visit; and the monotonic
  // microseconds of the self-test's warm-switch samples.
  virtual std::int64_t unixTimeMs() = 0;
  virtual std::uint64_t monotonicMicros() = 0;

  // Web content processes.
  // A handle opened for waiting only, 0 when the process cannot be opened.
  virtual std::uint64_t openProcessForWait(std::uint32_t pid) = 0;
  virtual bool hasProcessExited(std::uint64_t handle) = 0;
  virtual void closeProcessHandle(std::uint64_t handle) = 0;
  // The browser's process first, then its descendants.
  virtual std::size_t walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) = 0;
};

}  // namespace vell

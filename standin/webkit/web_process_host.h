// The browser side of one content process: starts WebKitWebProcess.exe from
// the engine folder in the engine's kill-on-close job, connects its two
// pipes, sends messages in order and delivers what it says, and its exit, to
// the browser thread (onWebProcessMessage / onWebProcessExit of the page).
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace vell::standin {

class WebProcessHost : public std::enable_shared_from_this<WebProcessHost> {
 public:
  // Null (with `error` set) when the program could not be started.
  static std::shared_ptr<WebProcessHost> launch(std::uint64_t pageId, std::uint64_t generation, std::string& error);
  ~WebProcessHost();

  DWORD processId() const { return processId_; }
  // Queued; sent once the process has connected.
  void send(std::string json);
  // Ends the process at once with `exitCode`.
  void terminate(UINT exitCode);

 private:
  WebProcessHost(std::uint64_t pageId, std::uint64_t generation) : pageId_(pageId), generation_(generation) {}
  void readLoop();
  void writeLoop();
  bool connect(HANDLE pipe);
  void reportExit();

  const std::uint64_t pageId_;
  const std::uint64_t generation_;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HANDLE toChild_ = INVALID_HANDLE_VALUE;
  HANDLE fromChild_ = INVALID_HANDLE_VALUE;
  std::mutex mutex_;
  std::condition_variable queueChanged_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  bool exitReported_ = false;
};

// The folder of the loaded WebKit2.dll ("" when it cannot be read).
std::wstring engineFolder();

}  // namespace vell::standin

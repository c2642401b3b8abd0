// Recording fakes of the main window, the engine as a whole, the platform
// and the update thread, and a fixture that adds them to the core's fakes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/downloads.h"
#include "core/process_services.h"
#include "core/startup_trace.h"
#include "profile/userscripts/userscript_registry.h"
#include "tests/core/core_fakes.h"

namespace vell::test {

class FakeWindow final : public CoreWindow {
 public:
  void setGdiChrome(bool on) override { gdiChrome = on; }
  void refreshBookmarkBar() override { bookmarkBarRefreshes += 1; }
  void showMessageDialog(std::string_view text) override { messages.emplace_back(text); }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    confirmations.push_back(std::string(title) + "|" + std::string(text));
    if (duringConfirm) duringConfirm();  // the dialog's nested loop
    return confirmAnswer;
  }
  void quitBrowser(int exitCode) override { quits.push_back(exitCode); }
  bool isFocusMode() override { return focusMode; }
  void leaveFocusMode() override { focusMode = false; }

  bool gdiChrome = false;
  int bookmarkBarRefreshes = 0;
  std::vector<std::string> messages;
  std::vector<std::string> confirmations;
  bool confirmAnswer = false;
  std::function<void()> duringConfirm;
  std::vector<int> quits;
  bool focusMode = false;
};

class FakeEngine final : public CoreEngine {
 public:
  const char* loadWebEngine() override {
    loads += 1;
    return failure.empty() ? nullptr : failure.c_str();
  }
  void shutdownWebEngine() override { shutdowns += 1; }
  void setDeveloperExtras(bool on) override { developerExtras.push_back(on); }
  bool setRequestPolicy(const char* requestRules, const char* script) override {
    policies.push_back(std::string(requestRules) + "|" + script);
    return acceptsPolicy;
  }
  void goBack(EngineView*) override { calls.push_back("back"); }
  void goForward(EngineView*) override { calls.push_back("forward"); }
  void reloadPage(EngineView*) override { calls.push_back("reload"); }
  void clearMemoryCaches() override { cacheClears += 1; }
  void tickInspectors() override {}
  void pollLinkDownload(std::uint64_t) override {}

  std::string failure;  // the loader's message; empty loads
  int loads = 0;
  int shutdowns = 0;
  int cacheClears = 0;
  std::vector<bool> developerExtras;
  std::vector<std::string> policies;  // request rules text, "|", script
  bool acceptsPolicy = true;
  std::vector<std::string> calls;
};

class FakePlatform final : public CorePlatform {
 public:
  std::uint32_t currentProcessId() override { return 77; }
  std::uint64_t processStartTime(std::uint32_t) override { return 5; }
  std::string_view programFolder() override { return program; }
  std::string_view profileFolder() override { return profile; }
  bool isLowMemory() override { return lowMemory; }
  bool appendLine(const char* path, std::string_view line) override {
    appended[path] += std::string(line);
    return true;
  }

  std::string program = "/app";
  std::string profile = "/profile";
  bool lowMemory = false;
  std::map<std::string, std::string> appended;
};

class FakeUpdates final : public UpdateStarter {
 public:
  bool startUpdateCheck(const UpdateBuild& build, UpdateCheck& check) override {
    starts += 1;
    lastBuild = build;
    running = canStart ? &check : nullptr;
    return canStart;
  }
  bool openUpdatePackage(const PendingUpdate& release, bool portable) override {
    opened.push_back(release.versionCode);
    return canOpen;
  }
  // What the update thread does at its end: the record, then the state.
  void finish(UpdateState state, const PendingUpdate& release = {}) {
    running->pending = release;
    running->state.store(static_cast<std::uint8_t>(state), std::memory_order_release);
  }
  bool canStart = false;
  bool canOpen = true;
  int starts = 0;
  UpdateBuild lastBuild;
  UpdateCheck* running = nullptr;
  std::vector<std::uint64_t> opened;
};

class RefusingConfirmations final : public ConfirmDialogService {
 public:
  bool showConfirmDialog(const char*, const char*) override { return false; }
};

class FakeDownloads final : public DownloadServices {
 public:
  bool canStartLinkDownload() override { return !linkRunning; }
  bool startLinkDownload(std::uint32_t rowId, const char* address) override {
    linkStarts.push_back(std::to_string(rowId) + " " + address);
    return linkStartSucceeds;
  }
  bool cancelEngineDownload(std::uint32_t rowId) override {
    cancels.push_back(rowId);
    return engineKnows;
  }
  std::uint32_t checkDownloadedFile(const char* path) override {
    checked.emplace_back(path);
    return verdict;
  }
  std::uint32_t executeDownloadedFile(const char* path, bool) override {
    executed.emplace_back(path);
    return executeResult;
  }
  bool knownDownloadsFolder(char* out, std::size_t capacity) override {
    if (knownFolder.empty() || knownFolder.size() >= capacity) return false;
    std::memcpy(out, knownFolder.c_str(), knownFolder.size() + 1);
    return true;
  }
  bool revealInFolder(const char* path) override {
    revealed.emplace_back(path);
    return true;
  }

  bool linkRunning = false;
  bool linkStartSucceeds = true;
  bool engineKnows = true;
  std::uint32_t verdict = 0;
  std::uint32_t executeResult = 0;
  std::string knownFolder = "C:\\Users\\u\\Downloads";
  std::vector<std::string> linkStarts;
  std::vector<std::uint32_t> cancels;
  std::vector<std::string> checked;
  std::vector<std::string> executed;
  std::vector<std::string> revealed;
};

// The steps as reported, in order; a step reported twice is kept twice.
class RecordingStartupTrace final : public StartupTrace {
 public:
  struct Report {
    StartupStep step;
    bool skipped;
  };
  std::vector<Report> reports;
  void stepEnded(StartupStep step) override { reports.push_back({step, false}); }
  void stepSkipped(StartupStep step) override { reports.push_back({step, true}); }
};

// The core's fakes with these added to the core's process services.
class ProcessTest : public CoreTest {
 protected:
  ProcessTest();
  ~ProcessTest() override;

  // startBrowserCore with the program name and `arguments`.
  bool start(std::vector<std::u16string> arguments = {});
  void command(std::uint32_t id, std::uint64_t argument = 0, const char* text = nullptr);
  // A file of the profile or program folder.
  void addProfileFile(const std::string& name, const std::string& content);
  void addProgramFile(const std::string& name, const std::string& content);

  FakeWindow window;
  FakeEngine engine;
  FakePlatform platform;
  FakeUpdates updates;
  FakeDownloads downloads;
  RecordingStartupTrace startupTrace;
  RefusingConfirmations confirmations;
  UserScriptRegistry userScripts{files, confirmations};
};

}  // namespace vell::test

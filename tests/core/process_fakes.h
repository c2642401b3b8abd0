// Recording fakes of the main window, the engine as a whole, the platform
// and the update thread, and a fixture that adds them to the core's fakes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/process_services.h"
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
  RefusingConfirmations confirmations;
  UserScriptRegistry userScripts{files, confirmations};
};

}  // namespace vell::test

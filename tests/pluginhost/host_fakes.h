// Fakes of the plug-in host's neighbours, recording what the host asks of
// them, and a PluginHost wired to them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/plugin_run.h"
#include "pluginhost/plugin_host.h"
#include "tests/pluginhost/memory_files.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::test {

class FakeShell final : public HostShell, public RecordingShellAnswers {
 public:
  bool privateWindow = false;
  bool confirmAnswer = true;
  int frontCount = 0;
  std::vector<std::string> confirmations;  // title, a line feed, the text
  // Runs while the confirmation is "open" (the message loop's chance).
  std::function<void()> whileConfirming;

  bool isPrivateWindow() const override { return privateWindow; }
  void bringMainWindowToFront() override { ++frontCount; }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    confirmations.push_back(std::string(title) + "\n" + std::string(text));
    if (whileConfirming) whileConfirming();
    return confirmAnswer;
  }
};

class FakeHotkeys final : public HotkeyRegistrar {
 public:
  struct Registration {
    std::uint32_t id, modifiers, key;
  };
  std::vector<Registration> registered;     // currently registered
  std::vector<std::string> calls;           // "register 0x4100 6 75", "unregister 0x4101"
  std::set<std::uint32_t> refusedKeys;      // keys that Windows refuses (taken elsewhere)

  bool registerGlobalHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) override;
  void unregisterGlobalHotkey(std::uint32_t id) override;
  bool holds(std::uint32_t id) const;
};

// A browser core without tabs: nothing open, nothing to run or refresh.
// Tests of the runs derive from it to answer only what they steer.
class CoreWithoutTabs : public CoreAccess {
 public:
  bool isShuttingDown() const override { return false; }
  void buildActiveTabContext(CommandTabContext& out) const override { out = CommandTabContext{}; }
  std::uint64_t activeTabId() const override { return 0; }
  bool tabShowsInternalPage(std::uint64_t, std::string_view) const override { return false; }
  bool openBuiltinPage(std::string_view) override { return false; }
  void refreshTabStrip() override {}
  std::uint64_t tickMs() const override { return 0; }
  bool activeTabHasView() const override { return false; }
  void runScriptInActiveView(std::string_view) override {}
  ActiveTabFacts activeTabFacts() const override { return {}; }
  bool activeCommittedOrigin(char (&)[kMenuOriginField]) const override { return false; }
  bool isActiveSiteMuted() const override { return false; }
  bool isAcceptableAddress(std::string_view) const override { return false; }
  std::uint64_t builtinCommandRows(bool) const override { return 0; }
  std::string_view builtinCommandLabel(std::uint64_t, bool) const override { return {}; }
};

class FakeCore final : public CoreAccess {
 public:
  bool shuttingDown = false;
  bool hasTab = true;
  std::uint64_t tabId = 7;
  std::uint64_t navigationCounter = 3;

  bool isShuttingDown() const override { return shuttingDown; }
  void buildActiveTabContext(CommandTabContext& out) const override;

  // The manager page's neighbours: open tabs by id and what was asked of them.
  std::map<std::uint64_t, std::string> internalPages;  // tab id -> address
  std::uint64_t now = 1000;
  bool hasView = true;
  bool openAnswer = true;
  std::vector<std::string> opened;
  std::vector<std::string> scripts;
  int stripRefreshes = 0;
  std::uint64_t activeTabId() const override { return hasTab ? tabId : 0; }
  bool tabShowsInternalPage(std::uint64_t id, std::string_view address) const override {
    auto page = internalPages.find(id);
    return page != internalPages.end() && page->second == address;
  }
  bool openBuiltinPage(std::string_view address) override {
    opened.emplace_back(address);
    return openAnswer;
  }
  void refreshTabStrip() override { ++stripRefreshes; }
  std::uint64_t tickMs() const override { return now; }
  bool activeTabHasView() const override { return hasView; }
  void runScriptInActiveView(std::string_view script) override { scripts.emplace_back(script); }

  // The menus' view of the active tab (its id and counter are the fields above).
  bool committedWebPage = true;
  bool internalPage = false;
  bool tabMuted = false;
  bool siteMuted = false;
  std::string origin = "https://example.test";  // empty: no valid origin
  std::uint64_t builtinRows[2] = {6, 3};
  ActiveTabFacts activeTabFacts() const override;
  bool activeCommittedOrigin(char (&out)[kMenuOriginField]) const override;
  bool isActiveSiteMuted() const override { return siteMuted; }
  bool isAcceptableAddress(std::string_view address) const override;
  std::uint64_t builtinCommandRows(bool shortList) const override { return builtinRows[shortList ? 1 : 0]; }
  std::string_view builtinCommandLabel(std::uint64_t row, bool shortList) const override;
};

// Records every start; a started run occupies the slot like a real one.
class RecordingRuns final : public RunStarter {
 public:
  struct Start {
    std::size_t slot, command;
    RunKind kind;
    std::uint64_t tabId;
    std::uint8_t tabValid;
    bool started;
  };
  explicit RecordingRuns(PluginTable& table) : table_(table) {}
  std::vector<Start> starts;
  bool refuse = false;
  bool occupySlot = true;

  bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) override;
  // Ends the slot's run, as the tick does after the run's done byte.
  void finish(std::size_t slot);

 private:
  PluginTable& table_;
  PluginRun run_{};
};

struct TestHost {
  TestHost();
  std::unique_ptr<PluginHost> owned = std::make_unique<PluginHost>();
  PluginHost& host = *owned;
  MemoryFiles files;
  FakeShell shell;
  FakeHotkeys hotkeys;
  FakeCore core;
  RecordingRuns runs{host.table};

  // Sets the profile file paths under `folder` and creates it.
  void useProfile(const std::string& folder);
};

}  // namespace vell::test

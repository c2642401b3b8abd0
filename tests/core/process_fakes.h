// Recording fakes of the update thread and the downloads, and a fixture
// that adds them to the core's fakes for start-up, the commands and the tick.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/downloads.h"
#include "core/startup_trace.h"
#include "core/update_requests.h"
#include "profile/userscripts/userscript_registry.h"
#include "tests/core/core_fakes.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::test {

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

class RefusingConfirmations final : public RecordingShellAnswers {
 public:
  bool showConfirmDialog(std::string_view, std::string_view) override { return false; }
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

  // startBrowserCore with the program name and `arguments`.
  bool start(std::vector<std::u16string> arguments = {});
  void command(std::uint32_t id, std::uint64_t argument = 0, const char* text = nullptr);
  // A file of the profile or program folder.
  void addProfileFile(const std::string& name, const std::string& content);
  void addProgramFile(const std::string& name, const std::string& content);

  FakeUpdates updates;
  FakeDownloads downloads;
  RecordingStartupTrace startupTrace;
  RefusingConfirmations confirmations;
  UserScriptRegistry userScripts{files, confirmations};
};

}  // namespace vell::test

// The browser's side of the plug-in channel on arbitrary plug-in output: the
// bytes go through the pipe line reader into a run (either form, any kind),
// whose requests the tick answers. The first byte picks the form and kind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "pluginhost/channel.h"
#include "pluginhost/runs.h"
#include "shell/process/pipe_lines.h"
#include "tests/common/shell_answers_fake.h"

namespace vell {
namespace {

class FuzzClock final : public Clock {
 public:
  std::uint64_t now = 1000;
  std::uint64_t tickMs() const override { return now; }
};

// The plug-in's output is the fuzz input; the plug-in ends with it.
class FuzzProcess final : public ChannelProcess, public PipeSource {
 public:
  FuzzProcess(FuzzClock& clock, std::string_view output) : clock_(clock), output_(output) {
    reader_.deadline = clock.now + kHandshakeDeadlineMs;
  }

  std::uint64_t setDeadline(std::uint32_t ms) override { return reader_.deadline = clock_.now + ms; }
  bool writeLine(std::string_view line) override { return !line.empty() && clock_.now < reader_.deadline; }
  std::int32_t readLine(char* buffer, std::size_t capacity, KeepGoing keepGoing, const void* argument) override {
    return readPipeLine(*this, reader_, buffer, capacity, keepGoing, argument);
  }
  bool close() override { return true; }

  bool peek(std::uint32_t& available) override {
    if (output_.empty()) return false;
    // Hand the bytes out in uneven pieces, as a pipe may.
    available = static_cast<std::uint32_t>(output_.size() < 977 ? output_.size() : 977);
    return true;
  }
  std::size_t read(char* buffer, std::size_t count) override {
    const std::size_t taken = count < output_.size() ? count : output_.size();
    std::memcpy(buffer, output_.data(), taken);
    output_.remove_prefix(taken);
    return taken;
  }
  bool waitForExit(std::uint32_t ms) override {
    clock_.now += ms;
    return output_.empty();
  }
  std::uint64_t tickMs() override { return clock_.now; }

 private:
  FuzzClock& clock_;
  std::string_view output_;
  PipeLineReader reader_;
};

class FuzzPlatform final : public ChannelPlatform, public RunThreadStarter, public RunShell, public RunCore, public RecordingShellAnswers {
 public:
  FuzzClock clock;
  std::string_view output;
  PluginRuns* runs = nullptr;
  CommandTabContext tab{};
  std::unique_ptr<FuzzProcess> process;

  ChannelProcess* launch(const char*, std::uint32_t& windowsError) override {
    windowsError = 0;
    process = std::make_unique<FuzzProcess>(clock, output);
    return process.get();
  }
  void pausePoll() override {
    tick();
    clock.now += 8;
  }
  std::uint64_t tickMs() override { return clock.now; }

  bool startRunThread(PluginRun&) override { return true; }

  std::uint64_t browserWindow() override { return 42; }
  bool isDarkTheme() override { return false; }
  void showInfoDialog(std::string_view, std::string_view) override {}
  void showToast(std::string_view, std::string_view) override {}

  std::uint64_t selectionGeneration() override { return 0; }
  bool runTabDropCommand(const TabMove&) override { return false; }
  bool isSelfTestRunning() override { return false; }
  void takeSelfTestRunResult(std::size_t, RunResult, std::string_view) override {}

  // The browser core's tick as far as runs go, with a plug-in API that
  // fails on some requests and answers the others.
  void tick() {
    for (std::size_t s = 0; s < runs->pluginSlotCount(); ++s) {
      if (const std::optional<ReadyRequest> request = runs->takeReadyRequest(s)) {
        constexpr std::string_view kReply = R"({"jsonrpc":"2.0","id":"p:1","result":true})";
        const bool fails = request->text().size() % 7 == 0;
        runs->answerRequest(*request, fails ? std::nullopt : std::optional<std::string_view>(kReply));
      }
      runs->finishEndedRun(s, tab);
    }
  }
};

}  // namespace
}  // namespace vell

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vell;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  static auto host = std::make_unique<PluginHost>();
  FuzzPlatform platform;
  platform.output = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  platform.tab.tabId = 7;
  platform.tab.valid = 1;
  std::strcpy(platform.tab.title, "Example");
  std::strcpy(platform.tab.address, "https://example.test/");

  PluginSlot& slot = host->table.slots[0];
  host->table.count = 1;
  slot.currentRun = nullptr;
  slot.enabled = 1;
  slot.currentForm = (mode & 1) != 0 ? 0 : 1;
  slot.commandCount = 1;
  slot.commands[0].interactive = (mode & 2) != 0 ? 1 : 0;
  slot.grantedMask = (mode & 4) != 0 ? permissionBit(Permission::TabsRead) : 0;
  std::strcpy(slot.id, "fuzz.plugin");
  std::strcpy(slot.name, "Fuzz");
  std::strcpy(slot.entryPath, "C:\\fuzz\\fuzz.exe");
  std::strcpy(slot.commands[0].id, "run");

  PluginRuns runs(*host, RunServices{&platform, &platform, &platform, &platform.clock});
  platform.runs = &runs;
  const auto kind = static_cast<RunKind>((mode >> 3) & 3);
  if (!runs.startPluginRun(0, 0, kind, platform.tab)) return 0;
  runPluginProcess(*slot.currentRun, platform);
  platform.tick();  // shows the result and frees the run
  return 0;
}

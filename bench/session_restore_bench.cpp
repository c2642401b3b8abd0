// The session restore of the largest valid session file (128 tabs with
// 4,095-byte addresses and 511-byte titles, 24 groups): reading and checking
// the file and adding its tabs, against the JSON reader alone on the text.
//   build/<dir>/bench/session_restore_bench      (natively or through wine)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/quiet_core.h"
#include "common/json.h"
#include "core/browser_core.h"
#include "core/session_file.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_host.h"

namespace {

using namespace vell;

// The one file the restore reads.
class OneFile final : public FileAccess {
 public:
  explicit OneFile(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> readWholeFile(const char*, char* buffer, std::size_t capacity) override {
    // Equality is refused too, because the terminator needs a byte: a text of 10 bytes needs a
    // capacity of 11.
    if (text_.size() >= capacity) return fail(Error::TooLarge);
    std::memcpy(buffer, text_.data(), text_.size());
    buffer[text_.size()] = '\0';
    // The size leaves out the terminator.
    return text_.size();
  }
  // Reports success but drops the text, so a save by the core cannot change what the next run
  // reads.
  Status replaceFile(const char*, std::string_view) override { return {}; }
  Status moveReplacing(const char*, const char*) override { return {}; }
  std::size_t listSubfolders(const char*, char*, std::size_t, std::size_t) override { return 0; }

 private:
  std::string text_;
};

std::string largestSessionText() {
  std::string text = R"({"version":1,"tabs":[)";
  for (int i = 0; i < 128; ++i) {
    std::string url = "https://host" + std::to_string(i) + ".test/";
    // Pads to the same length whatever the width of the number: tab 7 starts with 19 characters
    // and gets 4,076 more, tab 127 starts with 21 and gets 4,074.
    url.append(4095 - url.size(), 'p');
    text += (i ? "," : "");
    // Five tabs share a group: tabs 0 to 4 get group 1 and tabs 115 to 119 get group 24. The last
    // eight get 0, an id the groups list does not contain.
    text += R"({"url":")" + url + R"(","title":")" + std::string(511, 't') + R"(","group":)" +
            std::to_string(i < 120 ? i / 5 + 1 : 0) + "}";
  }
  text += R"(],"selected":127,"groups":[)";
  for (int g = 1; g <= 24; ++g) {
    text += (g > 1 ? "," : "");
    text += R"({"id":)" + std::to_string(g) + R"(,"name":")" + std::string(96, 'g') + R"(","color":"teal","collapsed":false})";
  }
  return text + "]}";
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with 101
// times, index 50 is the exact middle.
double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const std::string text = largestSessionText();
  constexpr int kRuns = 101;
  ManualClock clock;
  bench::QuietEngine engine;
  bench::QuietWindow window;
  OneFile files(text);
  auto host = std::make_unique<PluginHost>();
  PluginSlot& session = host->table.slots[host->table.count++];
  session.enabled = 1;
  session.defaultMask = session.grantedMask = permissionBit(Permission::TabsSessionManage);
  BrowserCoreServices services;
  services.clock = &clock;
  services.files = &files;
  services.engine = &engine;
  services.window = &window;

  std::vector<double> restoreTimes;
  std::vector<double> parseTimes;
  for (int run = 0; run < kRuns; ++run) {
    // A new core for each run, since a restore leaves its tabs in the core and would change the
    // starting state of the next one.
    BrowserCore* core = createBrowserCore(host.get(), services);
    core->sessionFile.path.assign("last-session.json");
    // The restore starts with one tab open. The check below wants exactly 128 afterwards, so this
    // tab must not remain beside the restored ones.
    openTab(*core, {}, false);
    auto start = std::chrono::steady_clock::now();
    RestoreSessionResult result = restoreLastSession(*core);
    restoreTimes.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    // Checked after the time is taken, so the check costs nothing in the result; one failed run
    // ends the benchmark.
    if (result != RestoreSessionResult::Restored || core->tabs.count != 128) {
      std::fprintf(stderr, "restore failed: %u\n", static_cast<unsigned>(result));
      return 1;
    }
    destroyBrowserCore(core);

    // A fresh arena of 64 MiB per run, created before the clock starts so that only parsing is
    // timed.
    Arena arena(64u << 20);
    start = std::chrono::steady_clock::now();
    auto parsed = json::parse(text, arena);
    parseTimes.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!parsed) return 1;
  }
  const double restore = median(restoreTimes);
  const double parse = median(parseTimes);
  std::printf("session file: %zu bytes, 128 tabs, 24 groups\n", text.size());
  std::printf("readSessionFile + restoreLastSession: median %.1f us\n", restore);
  std::printf("JSON reader alone:                    median %.1f us\n", parse);
  // How many times as long the whole restore takes as parsing alone: 3,000 us against 2,000 us
  // would print 1.50.
  std::printf("ratio: %.2f\n", restore / parse);
  return 0;
}

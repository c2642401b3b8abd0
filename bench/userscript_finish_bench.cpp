// Wall time of one page finish with sixteen ordinary enabled scripts that
// all match the page. Not a test: prints the worst and median of the runs.
//   userscript_finish_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"
#include "tests/profile/userscripts/userscript_fakes.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  vell::testing::MemoryFiles files;
  vell::testing::ScriptedDialogs dialogs;
  vell::testing::RecordingPage page;
  vell::UserScriptRegistry registry(files, dialogs);
  registry.setFilePath("lua-userscripts.json");
  // Each script gets its own name and class name, and makes ten DOM calls: eight addClass, one
  // setText and one hide.
  for (int i = 0; i < 16; ++i) {
    const std::string source =
        "-- ==VellUserScript==\n-- @name Script " + std::to_string(i) +
        "\n-- @api 1\n-- @match https://example.com/docs/*\n-- @exclude https://example.com/docs/private\n"
        "-- ==/VellUserScript==\n"
        "local url = vell.page.url\n"
        "for i = 1, 8 do vell.dom.addClass('.item' .. i, 'seen" + std::to_string(i) + "') end\n"
        "vell.dom.setText('h1', 'Docs: ' .. url)\n"
        "vell.dom.hide('.banner')\n";
    auto item = registry.installUserScript(source);
    if (!item) return 1;
    // The answer is queued before the enabling call, so it is already there if that call asks for
    // confirmation.
    dialogs.answers.push_back(true);
    if (!registry.setUserScriptEnabled(item->id, true, nullptr)) return 1;
  }
  page.committedUrl = "https://example.com/docs/guide?tab=2#intro";
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    // Emptied before the clock starts, so the count checked below belongs to this run alone and
    // the clearing is not timed.
    page.bodies.clear();
    const auto start = std::chrono::steady_clock::now();
    vell::runUserScriptsAtFinish(registry, page, nullptr);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // One body is expected per script; with any other count the time would not describe sixteen
    // scripts.
    if (page.bodies.size() != 16) return 1;
  }
  std::sort(times.begin(), times.end());
  // With 50 sorted runs this is index 25, the upper of the two middle values.
  vell::bench::printRow("page finish with 16 scripts", times[times.size() / 2], "ms");
  vell::bench::printRow("page finish with 16 scripts", times.back(), "ms (worst)");
  return 0;
}

// The manager page's "list" and "details" (14 commands) over 64 plug-ins
// and the market page of 32 entries, each beside the JSON reader parsing
// its own input alone. Medians of 15 rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/arena.h"
#include "common/json.h"
#include "pluginhost/market_page.h"
#include "pluginhost/plugin_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
// Odd, so that kRounds / 2 = 7 is the true middle of the sorted rates, with seven on either side.
constexpr int kRounds = 15;

// Median operations per second over the rounds.
template <typename F>
double medianPerSecond(int count, F&& once) {
  std::vector<double> rates;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) once();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    rates.push_back(count / elapsed.count());
  }
  std::sort(rates.begin(), rates.end());
  return rates[kRounds / 2];
}

// Fills every slot up to kMaxPlugins and gives each one kMaxPluginCommands commands, so the list
// and details calls work on a full table.
void fillTable(vell::PluginTable& table) {
  table.count = vell::kMaxPlugins;
  for (std::size_t s = 0; s < table.count; ++s) {
    vell::PluginSlot& slot = table.slots[s];
    (void)vell::copyBoundedText(slot.id, "acme.plugin" + std::to_string(s));
    (void)vell::copyBoundedText(slot.name, "Plug-in number " + std::to_string(s));
    slot.enabled = 1;
    slot.requestedMask = vell::permissionBit(vell::Permission::TabsRead) |
                         vell::permissionBit(vell::Permission::BookmarksManage) |
                         vell::permissionBit(vell::Permission::UiCommands);
    // No slot is left with a permission that is requested but not granted.
    slot.grantedMask = slot.requestedMask;
    slot.commandCount = vell::kMaxPluginCommands;
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      (void)vell::copyBoundedText(slot.commands[c].id, "command" + std::to_string(c));
      (void)vell::copyBoundedText(slot.commands[c].label, "Command label " + std::to_string(c));
    }
  }
}

// Builds a catalog of 32 entries as JSON text. The names hold angle brackets and the descriptions
// an ampersand and quotes, characters with a meaning in HTML; the backslashes sit in a raw string,
// so they reach the JSON as escapes.
std::string marketCatalog() {
  std::string text = R"({"version":1,"entries":[)";
  for (int i = 0; i < 32; ++i) {
    // Entry 0 gets no comma before it and every later one does, which keeps the array valid JSON.
    text += std::string(i ? "," : "") + R"({"id":"acme.p)" + std::to_string(i) +
            R"(","name":"Plug-in <)" + std::to_string(i) +
            R"(>","permission":"tabs.read","description":"Does one thing & another, \"well\".",)"
            R"("url":"https://docs.vell.test/p)" + std::to_string(i) + R"("})";
  }
  return text + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vell;
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  auto host = std::make_unique<PluginHost>();
  fillTable(host->table);
  // Static storage keeps this buffer off the stack. Both writers share it, so its text has to be
  // used before the next call overwrites it.
  static char reply[kManagerReplyCapacity];
  std::size_t sink = 0;

  // Measures the JSON reader on `input` with the same count and prints the measured rate over the
  // reader's. A ratio of 0.50 means half as many operations per second as parsing alone.
  auto report = [&](const char* label, double measured, std::string_view input) {
    const double parsed = medianPerSecond(count, [&] {
      Arena arena(1u << 20);
      sink += json::parse(input, arena).ok();
    });
    std::printf("%-22s %10.0f op/s   reader alone %10.0f op/s   ratio %.2f\n", label, measured, parsed,
                measured / parsed);
  };

  const double list = medianPerSecond(count, [&] { sink += writePluginListPage(host->table, reply, sizeof reply, 8); });
  // The reader's input here is the request text, whereas the details row below parses the reply.
  report("list (8 of 64)", list, R"({"op":"list","offset":8})");
  (void)writePluginListPage(host->table, reply, sizeof reply, 8);

  const double details = medianPerSecond(count, [&] { sink += writePluginDetails(host->table, reply, sizeof reply, 63); });
  (void)writePluginDetails(host->table, reply, sizeof reply, 63);
  // The call just before this one leaves the details in the buffer. The view ends at the first
  // zero byte, so the reader gets the text and not the whole capacity.
  report("details (14 commands)", details, std::string_view(reply));

  const std::string catalog = marketCatalog();
  // The catalog is built once outside the timing, so only making the page from it is measured.
  const double market = medianPerSecond(count, [&] {
    auto page = buildMarketPage(MarketDownloadState::Downloaded, catalog, "docs.vell.test");
    sink += page.ok() ? page->length : 0;
  });
  report("market page (32)", market, catalog);
  return sink == 0;
}

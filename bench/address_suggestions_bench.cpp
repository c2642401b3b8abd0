// Address suggestions for "a" over 1,000 visits and 5,000 bookmarks in real
// SQLite files, against the bookmark statement alone on the same store.
//   build/<dir>/bench/address_suggestions_bench      (natively or through wine)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "bench/quiet_core.h"
#include "common/clock.h"
#include "core/address_suggestions.h"
#include "core/browser_core.h"
#include "pluginhost/plugin_host.h"
#include "profile/profile_store.h"

namespace {

using namespace vell;

// Claims the next free slot by advancing the table's count, and fills its fields directly instead
// of loading a plug-in. The default and granted masks are both the one permission passed in.
void addProvider(PluginHost& host, Permission permission) {
  PluginSlot& slot = host.table.slots[host.table.count++];
  slot.enabled = 1;
  slot.defaultMask = slot.grantedMask = permissionBit(permission);
}

// Inserts all rows in one transaction, because SQLite would otherwise commit each insert on its
// own. The SQL must take the title as ?1 and the URL as ?2. A failure returns with the transaction
// still open, and main then gives up the run.
bool fill(sqlite3* db, const char* sql, int rows, const char* prefix) {
  if (!execStatement(db, "BEGIN")) return false;
  for (int i = 0; i < rows; ++i) {
    Statement statement;
    const std::string title = std::string(prefix) + " page " + std::to_string(i);
    const std::string url = "https://" + std::string(prefix) + std::to_string(i) + ".test/path";
    if (!statement.prepare(db, sql) || !statement.bindText(1, title) || !statement.bindText(2, url) ||
        !statement.stepDone()) {
      return false;
    }
  }
  return static_cast<bool>(execStatement(db, "COMMIT"));
}

template <typename F>
double medianMicros(int runs, F&& body) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    // The end time is read before push_back runs, so growing the vector is not part of the sample.
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return bench::median(samples);
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vell-suggestions-bench";
  // Rows left by an interrupted run would add to the counts measured here.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ManualClock clock;
  bench::QuietWindow window;
  auto host = std::make_unique<PluginHost>();
  addProvider(*host, Permission::SearchManage);
  addProvider(*host, Permission::BookmarksManage);
  addProvider(*host, Permission::HistoryManage);
  BrowserCoreServices services;
  services.clock = &clock;
  services.window = &window;
  BrowserCore* core = createBrowserCore(host.get(), services);

  setStorePath(core->profileStores, StoreId::Bookmarks, (folder / "bookmarks.sqlite3").string());
  setStorePath(core->profileStores, StoreId::History, (folder / "history.sqlite3").string());
  auto bookmarks = openBookmarkStore(core->profileStores);
  auto history = openHistoryStore(core->profileStores);
  // The stores are dereferenced only after both are known to be open.
  if (!bookmarks || !history ||
      !fill(*bookmarks, "INSERT INTO bookmarks(title,url,folder) VALUES (?1,?2,'')", 5000, "bookmark") ||
      !fill(*history, "INSERT INTO visits(title,url,visited_at) VALUES (?1,?2,0)", 1000, "visit")) {
    std::fprintf(stderr, "could not fill the stores\n");
    destroyBrowserCore(core);
    return 1;
  }

  // With an odd count the median is a real sample: sorted index 100, with 100 samples on either
  // side.
  constexpr int kRuns = 201;
  SuggestionRow rows[kSuggestionLimit];
  std::size_t listed = 0;
  const double collect = medianMicros(kRuns, [&] { listed = collectAddressSuggestions(*core, "a", rows, 6); });
  // Preparing inside the timed body counts the SQL's compilation in the baseline. Rows are stepped
  // through without reading their columns.
  const double statementAlone = medianMicros(kRuns, [&] {
    Statement statement;
    if (!statement.prepare(*bookmarks, kBookmarkSuggestionSql) || !statement.bindText(1, "a") ||
        !statement.bindInt64(2, 6)) {
      return;
    }
    while (statement.step() == kSqliteRow) {
    }
  });
  destroyBrowserCore(core);  // closes the stores
  // Windows refuses to delete files that are still open, so this follows the core's destruction.
  std::filesystem::remove_all(folder);
  if (listed != kSuggestionLimit) {
    std::fprintf(stderr, "expected 6 suggestions, got %zu\n", listed);
    return 1;
  }
  // This ratio is cost over baseline: 300 us against 200 us prints 1.50, while the gathered table
  // would show the inverse, 0.67.
  std::printf("collectAddressSuggestions \"a\": %.1f us, bookmark statement alone %.1f us (ratio %.2f)\n", collect,
              statementAlone, collect / statementAlone);
  bench::printRow("address suggestions \"a\" (1,000 visits, 5,000 bookmarks)", collect, "us", statementAlone);
  return 0;
}

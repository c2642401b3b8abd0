// The site-data inspector's two heavy steps against their floors: accepting
// the largest valid snapshot against the JSON reader alone on the same text,
// and a cookie page over a 10,000-row cookie database against a bare SELECT
// of the same 33 rows.
//   build/<dir>/bench/site_data_bench      (natively or through wine)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "profile/sitedata/site_inspector.h"
#include "profile/sqlite_api.h"
#include "tests/common/shell_answers_fake.h"

namespace {

using namespace vell;

// One inspected tab (10) and the owner's page tab (20), always ready to post.
class BenchHost final : public SiteDataHost, public RecordingShellAnswers {
 public:
  // Stays empty through the snapshot timing and is set once the cookie database's folder exists.
  // profileFolder hands out a view into it, so later changes to the string would invalidate views
  // already given.
  std::string folder;
  std::uint64_t active = 10;
  bool shuttingDown() override { return false; }
  bool hasTabs() override { return true; }
  std::uint64_t activeTabId() override { return active; }
  SiteTabFacts tabFacts(std::uint64_t) override { return {true, true, false, false, true, true, true}; }
  // The text is copied into the caller's buffer and the returned view points there. An address
  // that would fill the buffer completely counts as too long and gives an empty view. Every id but
  // 10 gets the plugin page's address.
  std::string_view committedAddress(std::uint64_t tabId, char* buffer, std::size_t capacity) override {
    const std::string_view address = tabId == 10 ? "http://a.site.test/app/x" : "vell://plugin/page";
    if (address.size() >= capacity) return {};
    std::copy(address.begin(), address.end(), buffer);
    return {buffer, address.size()};
  }
  std::optional<PermissionMask> enabledPluginGrants(std::string_view) override { return kAllPermissionsMask; }
  bool hasActivePermission(Permission) override { return true; }
  // Moves the active tab to 20, the id that main later passes as the asking tab when it refreshes
  // the session.
  bool openPluginPage(std::string_view) override {
    active = 20;
    return true;
  }
  void activateTab(std::uint64_t tabId) override { active = tabId; }
  bool showInspector(std::uint64_t, int, int) override { return true; }
  bool postPageMessage(std::uint64_t, SitePageMessage, std::uint64_t, std::string_view) override { return true; }
  bool showConfirmDialog(std::string_view, std::string_view) override { return true; }
  bool canDeleteSiteCookies() override { return true; }
  bool deleteSiteCookies(std::string_view, std::uint64_t) override { return true; }
  std::string_view profileFolder() override { return folder; }
  std::uint64_t unixTimeMs() override { return 1'700'000'000'000; }
};

// Takes its own copy, so sorting leaves the caller's samples in order. The list must not be empty.
// With an even count it returns the upper of the two middle values: 300 samples give index 150,
// the 151st smallest.
double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename Body>
double medianMicros(int runs, Body body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    // The clock is read before push_back runs, so growth of the vector never counts towards a
    // sample.
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

// Three groups of 32 entries, each entry with a 512-byte name and a 2,048-byte value. An entry
// takes 2,600 bytes with its punctuation, a group 83,257, and the whole text 249,803.
std::string largestSnapshot() {
  auto group = [](char letter) {
    std::string out = "{\"entries\":[";
    for (int i = 0; i < 32; ++i) {
      std::string name(512, letter);
      // 10 + i runs from 10 to 41, always two digits, so each name stays 512 bytes long and
      // differs from the others in its group.
      name.replace(0, 2, std::to_string(10 + i));
      out += std::string(i ? "," : "") + "{\"name\":\"" + name + "\",\"value\":\"" + std::string(2048, 'v') +
             "\",\"shortened\":false}";
    }
    return out + "],\"more\":true}";
  };
  return "{\"cookies\":" + group('c') + ",\"local\":" + group('l') + ",\"session\":" + group('s') + "}";
}

void exec(sqlite3* db, const std::string& sql) {
  // A failed statement ends the program, since a partly filled table would make the timings
  // meaningless.
  if (sqliteApi().exec(db, sql.c_str(), nullptr, nullptr, nullptr) != kSqliteOk) std::abort();
}

}  // namespace

int main() {
  constexpr int kRuns = 300;
  // Comes first because exec and the timed SELECT reach SQLite through sqliteApi().
  if (!loadSqliteApi()) return 1;
  BenchHost host;
  ManualClock clock;
  SiteInspector inspector(host, clock);
  if (!inspector.openSiteDataForTab("bench.plugin", 10, "http://a.site.test/app/x")) return 1;

  const std::string snapshot = largestSnapshot();
  std::vector<double> accept;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The generation is read from the session in each round, not kept from the first, so the
    // snapshot is always offered for the session as it now stands.
    inspector.onSiteSnapshot(10, inspector.session().generation, snapshot, false);
    accept.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (inspector.session().state != SiteDataState::Ready) return 1;
    // The state check and this refresh lie outside the timed span. They prepare the next round
    // without adding to the acceptance time.
    if (!inspector.refreshSiteData(20, "bench.plugin", SiteRefreshMode::Snapshot)) return 1;
  }
  Arena arena(4u << 20);
  const double parseOnly = medianMicros(kRuns, [&] {
    // Without the reset, 300 parses of a text of about 250 KB would pile up in a 4 MiB arena. Its
    // cost is part of the measured time.
    arena.reset();
    if (!json::parse(snapshot, arena)) std::abort();
  });
  const double acceptMedian = median(accept);

  // The random suffix keeps runs that overlap or were cut short from sharing a folder.
  const auto folder = std::filesystem::temp_directory_path() / ("vell-site-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  host.folder = folder.string();
  const std::string path = (folder / "Cookies.db").string();
  sqlite3* db = nullptr;
  if (sqliteApi().open(path.c_str(), &db) != kSqliteOk) return 1;
  // The closing BEGIN puts all the inserts into one transaction, ended by the COMMIT below.
  // Otherwise SQLite would commit each of the 10,000 rows by itself and the setup would be very
  // slow.
  exec(db,
       "CREATE TABLE Cookie (name TEXT NOT NULL, value TEXT, domain TEXT NOT NULL, path TEXT NOT NULL, "
       "expires INTEGER NOT NULL, size INTEGER NOT NULL, session INTEGER NOT NULL, httponly INTEGER NOT NULL DEFAULT 0, "
       "secure INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL DEFAULT 0, samesite INTEGER NOT NULL DEFAULT 0, "
       "lastupdated INTEGER NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(name, domain, path));"
       "CREATE INDEX domain_index ON Cookie(domain); CREATE INDEX path_index ON Cookie(path); BEGIN;");
  for (int i = 0; i < 10000; ++i) {
    // Rows 0, 250, 500 up to 9,750 go to the inspected host: 40 rows, enough for a full page of 32
    // and the 33rd row. The rest spread over numbered hosts; row 1,001, for example, gets
    // site4.example.
    const std::string domain = i % 250 == 0 ? "a.site.test" : "site" + std::to_string(i % 997) + ".example";
    exec(db, "INSERT INTO Cookie (name,value,domain,path,expires,size,session) VALUES ('cookie" + std::to_string(i) +
                 "','" + std::string(40, 'v') + "','" + domain + "','/',0,46,1)");
  }
  exec(db, "COMMIT");
  sqliteApi().close(db);

  const double listPage = medianMicros(kRuns, [&] {
    auto page = inspector.listCookiePage("http://a.site.test/app/x", {});
    // Checked in every run, so that a failed or short listing is never timed as a full page.
    if (!page || (*page)->count != 32) std::abort();
  });
  // Opens, prepares, steps and closes anew in each run, so the floor includes the cost of a
  // connection and not just of the query.
  const double bareSelect = medianMicros(kRuns, [&] {
    sqlite3* connection = nullptr;
    if (sqliteApi().open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != kSqliteOk) std::abort();
    sqlite3_stmt* statement = nullptr;
    // One row more than the 32 of a page, which is what it takes to tell whether another page
    // follows.
    const char* sql = "SELECT rowid,name,domain,path FROM Cookie WHERE domain='a.site.test' LIMIT 33";
    if (sqliteApi().prepare_v2(connection, sql, -1, &statement, nullptr) != kSqliteOk) std::abort();
    int rows = 0;
    while (sqliteApi().step(statement) == kSqliteRow) ++rows;
    sqliteApi().finalize(statement);
    sqliteApi().close(connection);
    if (rows != 33) std::abort();
  });
  std::filesystem::remove_all(folder);

  std::printf("snapshot of 96 entries (%zu bytes): accept %.1f us, JSON reader alone %.1f us, ratio %.2f\n",
              snapshot.size(), acceptMedian, parseOnly, acceptMedian / parseOnly);
  std::printf("cookie page over 10,000 rows: list %.1f us, bare SELECT of 33 rows %.1f us, ratio %.2f\n", listPage,
              bareSelect, listPage / bareSelect);
  return 0;
}

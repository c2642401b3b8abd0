// Timings of the store operations that run on every page load or list page,
// against the physical floor: a bare SELECT of the same rows.
//   build/<dir>/tests/profile_store_bench      (natively or through wine)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "profile/bookmark_store.h"
#include "profile/history_store.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"

namespace {

using namespace vell;

// Sorts the single-run times and takes the one at size / 2. With 300 runs that is index 150, the
// upper of the two middle samples.
template <typename Body>
double medianMicros(int runs, Body body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Steps a bare query and touches every column, as a list would at least do.
void bareSelect(sqlite3* connection, const char* sql) {
  // Column 0 is read as an integer and columns 1 to 3 as text, so each query passed in must select
  // four columns with the id first.
  Statement statement;
  if (!statement.prepare(connection, sql)) std::abort();
  std::size_t bytes = 0;
  while (statement.step() == kSqliteRow) {
    bytes += static_cast<std::size_t>(statement.int64At(0));
    for (int column = 1; column <= 3; ++column) bytes += statement.textAt(column)->size();
  }
  // Fails if the query gave no rows, and also gives the sum a use, so the column reads cannot be
  // dropped.
  if (bytes == 0) std::abort();
}

// insertBookmark takes a bar; this one ignores refreshes, so filling the table costs store work
// alone.
class NullBar : public BookmarkBar {
 public:
  void refreshBookmarkBar() override {}
};

}  // namespace

int main() {
  ProfileStores stores;
  auto folder = std::filesystem::temp_directory_path() / ("vell-store-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  // Has to come before the first open call, so that the stores are created in the temporary
  // folder.
  setProfileFolder(stores, folder.string());
  constexpr int kRuns = 300;

  sqlite3* history = *openHistoryStore(stores);
  (void)execStatement(history, "BEGIN");
  for (int i = 0; i < 1000; ++i) {
    (void)recordVisit(stores, "https://site" + std::to_string(i % 50) + ".example/page/" + std::to_string(i),
                      "A page title number " + std::to_string(i), 1700000000000 + i);
  }
  (void)execStatement(history, "COMMIT");
  // Gives every timed call an address not seen before, from p0 to p299, so no run repeats an
  // earlier visit. These calls come after COMMIT, outside the transaction that covered the filling
  // loop.
  int counter = 0;
  double record = medianMicros(kRuns, [&] {
    (void)recordVisit(stores, "https://bench.example/p" + std::to_string(counter++), "Bench page", 1800000000000);
  });
  Arena arena;
  VisitRecord visits[kVisitPageLimit];
  // The empty query asks for the first page, and the size of `visits` bounds how many records it
  // can return.
  double listVisitPage = medianMicros(kRuns, [&] {
    arena.reset();
    if (!listVisits(stores, arena, {}, visits)) std::abort();
  });
  double bareVisits = medianMicros(kRuns, [&] {
    // The limit is a literal here and in the bookmark queries below. It has to keep step with the
    // rows the store functions read, or the ratio compares different work.
    bareSelect(history, "SELECT id,title,url,visited_at FROM visits ORDER BY id DESC LIMIT 31");
  });

  sqlite3* bookmarks = *openBookmarkStore(stores);
  NullBar bar;
  (void)execStatement(bookmarks, "BEGIN");
  // Multiplying by 7919, which shares no factor with 20,000, gives each title number once in
  // scattered order, so title order differs from id order and the titleAsc case below has real
  // ordering to do.
  for (int i = 0; i < 20000; ++i) {
    (void)insertBookmark(stores, bar, "Bookmark title " + std::to_string((i * 7919) % 20000),
                         "https://b" + std::to_string(i) + ".example/path", i % 3 ? "Work / Projects" : "");
  }
  (void)execStatement(bookmarks, "COMMIT");
  BookmarkRecord records[kBookmarkPageLimit];
  double listNewest = medianMicros(kRuns, [&] {
    arena.reset();
    if (!listBookmarks(stores, arena, {}, records)) std::abort();
  });
  double bareNewest = medianMicros(kRuns, [&] {
    bareSelect(bookmarks, "SELECT id,title,url,folder FROM bookmarks ORDER BY id DESC LIMIT 25");
  });
  // Only the order is set; the other fields keep their defaults, so this differs from the
  // newest-first listing in its ordering alone.
  BookmarkQuery byTitle;
  byTitle.order = BookmarkOrder::TitleAsc;
  double listTitle = medianMicros(kRuns, [&] {
    arena.reset();
    if (!listBookmarks(stores, arena, byTitle, records)) std::abort();
  });
  double bareTitle = medianMicros(kRuns, [&] {
    // NOCASE compares the numbers as text, so "Bookmark title 10" comes before "Bookmark title 2".
    // All titles differ, so the id never has to break a tie.
    bareSelect(bookmarks, "SELECT id,title,url,folder FROM bookmarks ORDER BY title COLLATE NOCASE,id LIMIT 25");
  });

  bench::printRow("history, 1,000 rows: recordVisit", record, "us");
  bench::printRow("history, 1,000 rows: listVisits page (baseline: bare SELECT)", listVisitPage, "us", bareVisits);
  bench::printRow("bookmarks, 20,000 rows, newest: listBookmarks (baseline: bare SELECT)", listNewest, "us",
                  bareNewest);
  bench::printRow("bookmarks, 20,000 rows, titleAsc: listBookmarks (baseline: bare SELECT)", listTitle, "us",
                  bareTitle);
  // An open database file would keep Windows from deleting the folder, so the closing comes first.
  for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(stores, static_cast<StoreId>(i));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

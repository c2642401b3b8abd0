// A full page of bookmarks.list, history.list and the bookmark bar's folder
// list through the plug-in API over real stores (20,000 bookmarks, 1,000
// visits), each against its store read alone.
//   build/<dir>/tests/pluginapi_library_bench      (natively or through wine)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "pluginapi/bookmark_bar.h"
#include "pluginapi/library_stores.h"
#include "profile/bookmark_store.h"
#include "profile/history_store.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "tests/pluginapi/fake_services.h"

namespace {

using namespace vell;

// Times each run on its own, in microseconds, so anything the body does first, such as resetting
// the arena, is part of the sample.
template <typename Body>
double medianMicros(int runs, Body body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return bench::median(times);
}

// Stands in where the stores and the library need a bar; its refresh does nothing, so no drawing
// cost enters the set-up or the figures.
class NullBar final : public BookmarkBar {
 public:
  void refreshBookmarkBar() override {}
};

}  // namespace

int main() {
  ProfileStores stores;
  // The random number gives each start its own folder, so rows from an earlier run cannot change
  // the row counts the checks below depend on.
  const auto folder =
      std::filesystem::temp_directory_path() / ("vell-library-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  setProfileFolder(stores, folder.string());
  constexpr int kRuns = 200;

  sqlite3* history = *openHistoryStore(stores);
  (void)execStatement(history, "BEGIN");
  // Spreads 1,000 distinct addresses over 50 sites, 20 pages each, with the time rising by one per
  // row.
  for (int i = 0; i < 1000; ++i) {
    (void)recordVisit(stores, "https://site" + std::to_string(i % 50) + ".example/page/" + std::to_string(i),
                      "A page title number " + std::to_string(i), 1700000000000 + i);
  }
  (void)execStatement(history, "COMMIT");
  sqlite3* bookmarks = *openBookmarkStore(stores);
  NullBar bar;
  (void)execStatement(bookmarks, "BEGIN");
  // 7919 shares no factor with 20,000, so each title number comes up exactly once but out of
  // insertion order: 0, 7919, 15838, 3757. Every third bookmark, 6,667 in all, goes to the top
  // level and the other 13,333 to the nested folder.
  for (int i = 0; i < 20000; ++i) {
    (void)insertBookmark(stores, bar, "Bookmark title " + std::to_string((i * 7919) % 20000),
                         "https://b" + std::to_string(i) + ".example/path", i % 3 ? "Work / Projects" : "");
  }
  (void)execStatement(bookmarks, "COMMIT");

  testing::FakeServices fakes;
  StoreLibrary library{LibraryHosts{.stores = &stores, .bar = &bar}};
  // Replaces the fake library, so that dispatched requests read the stores filled above.
  fakes.services.library = &library;
  fakes.core.barSetting = true;
  testing::TestContext test;
  test.context.grantedMask = kAllPermissionsMask;
  // Aborts on a reply that is not ok, so the time of such a call never enters a median.
  const auto dispatch = [&](std::string_view request) {
    const RpcReply reply = dispatchPluginRequest(fakes.services, request, test.context);
    if (!reply.ok()) std::abort();
  };

  // Shared by the direct store reads, which reset it before each run so that memory does not pile
  // up over 200 runs.
  Arena arena;
  const double historyList = medianMicros(kRuns, [&] { dispatch(R"({"jsonrpc":"2.0","id":"1","method":"history.list","params":{}})"); });
  VisitRecord visits[kVisitPageLimit];
  const double visitsAlone = medianMicros(kRuns, [&] {
    arena.reset();
    if (!listVisits(stores, arena, {}, visits)) std::abort();
  });
  const double bookmarksList = medianMicros(kRuns, [&] { dispatch(R"({"jsonrpc":"2.0","id":"1","method":"bookmarks.list","params":{}})"); });
  BookmarkRecord records[kBookmarkPageLimit];
  const double bookmarksAlone = medianMicros(kRuns, [&] {
    arena.reset();
    if (!listBookmarks(stores, arena, {}, records)) std::abort();
  });
  BookmarkBarItem items[kBarItemLimit];
  bool more = false;
  // "Work" holds no bookmarks of its own, only the sub-folder "Projects", so exactly one item must
  // come back.
  const double folderList = medianMicros(kRuns, [&] {
    if (listBookmarkFolder(fakes.services, "Work", 0, items, kBarItemLimit, more) != 1) std::abort();
  });
  // The top level has the folder "Work" and 6,667 loose bookmarks, so the call has to fill the
  // whole item array.
  const double rootList = medianMicros(kRuns, [&] {
    if (listBookmarkFolder(fakes.services, "", 0, items, kBarItemLimit, more) != kBarItemLimit) std::abort();
  });
  BookmarkFolderRow rows[kBarItemLimit + 1];
  // Reads the same folder and offset as the top-level case, so the gap between the two figures is
  // what listBookmarkFolder adds.
  const double rowsAlone = medianMicros(kRuns, [&] {
    arena.reset();
    if (!library.readBookmarkFolderRows(arena, "", 0, rows)) std::abort();
  });

  bench::printRow("history.list, 1,000 visits, full page (baseline: listVisits alone)", historyList, "us", visitsAlone);
  bench::printRow("bookmarks.list, 20,000 bookmarks, full page (baseline: listBookmarks alone)", bookmarksList, "us",
                  bookmarksAlone);
  bench::printRow("listBookmarkFolder, 20,000 bookmarks, top level (baseline: its store read alone)", rootList, "us",
                  rowsAlone);
  bench::printRow("listBookmarkFolder, 20,000 bookmarks, one sub-folder", folderList, "us");
  // Stores are closed before the folder is removed, since Windows does not delete files that are
  // still open.
  for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(stores, static_cast<StoreId>(i));
  std::error_code ignored;
  // The error_code form does not throw: if removal fails, the folder stays behind and the printed
  // results still stand.
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

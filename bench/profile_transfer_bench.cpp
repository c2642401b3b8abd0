// Bookmarks HTML import and export at their limits, and reading a filter
// rules file, against the floor of each: the same rows inserted (or
// selected) by one plain statement in one transaction, and the file read alone.
//   build/<dir>/bench/profile_transfer_bench      (natively or through wine)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "profile/bookmarks_html.h"
#include "profile/page_filtering.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#ifdef _WIN32
#include "shell/platform.h"
#endif

namespace {

using namespace vell;

// Picks the platform's file access at compile time; the import, the export and the rules reading
// all go through it.
FileAccess& files() {
#ifdef _WIN32
  return windowsFileAccess();
#else
  return posixFileAccess();
#endif
}

// Both run counts used below are odd, so size / 2 is the exact middle: index 3 of 7 and index 50
// of 101.
template <typename Body>
double medianMillis(int runs, Body body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Import needs a bar to notify; an empty refresh keeps that out of the measured time.
class NullBar : public BookmarkBar {
 public:
  void refreshBookmarkBar() override {}
};

// 20,000 anchors of 370-byte titles in a 10-level folder, just under 8 MiB.
std::string largestFile() {
  std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int level = 0; level < 10; ++level) text += "<DT><H3>L" + std::to_string(level) + "</H3>\n<DL><p>\n";
  std::string title(370, 't');
  std::string closing;
  // One closing tag for each of the ten folder levels and one for the outermost list, eleven in
  // all.
  for (int level = 0; level < 11; ++level) closing += "</DL><p>\n";
  // An anchor line without padding. Its host has a letter and five digits like every real one, so
  // its length stands for all 20,000 lines.
  std::string sample = "<DT><A HREF=\"https://n00000.test/\">" + title + "</A>\n";
  // The bytes still free once everything else is counted, which makes the finished file exactly
  // one byte shorter than kBookmarksHtmlTextLimit. The arithmetic is unsigned, so a longer title
  // or more anchors must still fit under the limit, or this wraps to a huge number.
  std::size_t room = kBookmarksHtmlTextLimit - 1 - text.size() - closing.size() - sample.size() * 20000;
  for (int i = 0; i < 20000; ++i) {
    char host[16];
    std::snprintf(host, sizeof host, "n%05d", i);
    // Shares the free bytes out as spaces inside the tags, with the remainder going to the first
    // lines. If room were 50,001, every line would get 2 spaces and the first 10,001 lines a
    // third: 40,000 + 10,001.
    std::string pad(room / 20000 + (static_cast<std::size_t>(i) < room % 20000 ? 1 : 0), ' ');
    text += "<DT><A " + pad + "HREF=\"https://" + host + ".test/\">" + title + "</A>\n";
  }
  return text + closing;
}

// Binary mode stops Windows from turning each newline into two bytes, which would break the exact
// sizes built here. The temporary stream closes at the end of the statement, so the file is
// complete on return.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Called inside the timed bodies of both the import and the plain inserts, so the cost of the
// DELETE is in both figures.
void emptyBookmarks(ProfileStores& stores) {
  sqlite3* connection = *openBookmarkStore(stores);
  if (!execStatement(connection, "DELETE FROM bookmarks")) std::abort();
}

void insertPlainly(ProfileStores& stores, const std::vector<std::string>& urls, const std::string& title,
                   const std::string& folder) {
  sqlite3* connection = *openBookmarkStore(stores);
  // IMMEDIATE takes SQLite's write lock at once instead of at the first insert.
  if (!execStatement(connection, "BEGIN IMMEDIATE")) std::abort();
  Statement statement;
  if (!statement.prepare(connection, "INSERT INTO bookmarks(title,url,folder) VALUES (?1,?2,?3)")) std::abort();
  for (const std::string& url : urls) {
    if (!statement.bindText(1, title) || !statement.bindText(2, url) || !statement.bindText(3, folder)) std::abort();
    // The statement is prepared once and must be reset after each row before it can be bound and
    // stepped again.
    if (statement.step() != kSqliteDone || !statement.reset()) std::abort();
  }
  statement.finalize();
  if (!execStatement(connection, "COMMIT")) std::abort();
}

void selectPlainly(ProfileStores& stores) {
  Statement statement;
  // Orders by folder and then id, and reads every row, so the floor for the export includes
  // grouping the bookmarks by folder.
  if (!statement.prepare(*openBookmarkStore(stores), "SELECT title,url,folder FROM bookmarks ORDER BY folder,id"))
    std::abort();
  std::size_t bytes = 0;
  while (statement.step() == kSqliteRow) {
    for (int column = 0; column < 3; ++column) bytes += statement.textAt(column)->size();
  }
  if (bytes == 0) std::abort();
}

// The ratio is time over time, so 2.00 means twice as long as the floor.
void report(const char* name, double measured, const char* baselineName, double baseline) {
  std::printf("%-34s %9.2f ms   %-30s %9.2f ms   ratio %.2f\n", name, measured, baselineName, baseline,
              measured / baseline);
}

}  // namespace

int main() {
  ProfileStores stores;
  auto folder = std::filesystem::temp_directory_path() / ("vell-transfer-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  setProfileFolder(stores, folder.string());
  constexpr int kRuns = 7;

  const std::string input = (folder / "in.html").string();
  const std::string output = (folder / "out.html").string();
  writeFile(input, largestFile());
  NullBar bar;
  double import = medianMillis(kRuns, [&] {
    emptyBookmarks(stores);
    Arena arena;
    auto counts = importBookmarksHtml(stores, arena, files(), bar, input.c_str());
    // A run that imports anything other than all 20,000 anchors aborts instead of giving a time
    // for less work.
    if (!counts || counts->count != 20000) std::abort();
  });
  std::vector<std::string> urls;
  for (int i = 0; i < 20000; ++i) {
    char url[32];
    // Repeats the host pattern of the HTML file, so both ways of filling the table store the same
    // addresses.
    std::snprintf(url, sizeof url, "https://n%05d.test/", i);
    urls.push_back(url);
  }
  // Builds "L0 / L1 / ... / L9", the ten nested folders of the HTML file written as one path.
  std::string folderPath = "L0";
  for (int level = 1; level < 10; ++level) folderPath += " / L" + std::to_string(level);
  double inserts = medianMillis(kRuns, [&] {
    emptyBookmarks(stores);
    insertPlainly(stores, urls, std::string(370, 't'), folderPath);
  });
  // Exports the rows left by the last run of plain inserts, so it has to stay after that step; an
  // empty table would fail the count check.
  double exportTime = medianMillis(kRuns, [&] {
    Arena arena;
    auto counts = exportBookmarksHtml(stores, arena, files(), output.c_str());
    if (!counts || counts->count != 20000) std::abort();
  });
  double selects = medianMillis(kRuns, [&] { selectPlainly(stores); });

  // A rules file whose request rules text is 131,070 bytes with one paused host.
  std::string rules;
  while (rules.size() + 17 + 40 <= 131058) rules += "-a" + std::to_string(100000000 + rules.size()).substr(0, 9) + ".test\n";
  // Each line above is 17 bytes, and its number is the text size so far, so no host repeats. The
  // loop ends after 7,706 lines at 131,002 bytes, which leaves 56.
  std::size_t left = 131058 - rules.size();
  // The filler line takes those 56 bytes: a dash, 49 letters and the six of ".test" with its
  // newline. The last line adds 13 more, for a file of 131,071 bytes.
  rules += "-" + std::string(left - 7, 'b') + ".test\n#" + std::string(11, 'c') + "\n";
  std::filesystem::create_directories(folder / "acme");
  writeFile((folder / "acme" / "list.rules").string(), rules);
  // Only list.rules is written to this folder; the program path is just a value for the binding,
  // and no such file is created.
  std::string entry = (folder / "acme" / "acme.exe").string();
  ElementHidingBinding binding;
  binding.pluginId = "acme.filter";
  binding.entryPath = entry;
  binding.rulesFile = "list.rules";
  binding.present = 1;
  std::string_view paused[] = {"quiet.test"};
  double load = medianMillis(101, [&] {
    Arena arena;
    auto loaded = loadElementHidingRules(arena, files(), binding, paused);
    // Pins the exact size of the result, so a change to the lines above or to the paused host has
    // to be matched here.
    if (!loaded || loaded->requestRules.size() != 131070) std::abort();
  });
  std::string rulesPath = (folder / "acme" / "list.rules").string();
  // The floor also takes a new arena and a buffer of full capacity in each run, so it covers
  // allocation as well as the read.
  double read = medianMillis(101, [&] {
    Arena arena;
    char* buffer = static_cast<char*>(arena.allocate(kRulesFileCapacity, 1));
    if (!files().readWholeFileNoLink(rulesPath.c_str(), buffer, kRulesFileCapacity)) std::abort();
  });

  report("import 8 MiB, 20,000 bookmarks", import, "plain inserts, one transaction", inserts);
  report("export 20,000 bookmarks", exportTime, "plain select of the rows", selects);
  report("loadElementHidingRules 131,070 B", load, "reading the file alone", read);

  // Closes every store first, because Windows refuses to delete open files; a removal that still
  // fails is ignored.
  for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(stores, static_cast<StoreId>(i));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

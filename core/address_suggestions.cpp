/*
 * Turns typed text into at most six address rows by asking the bookmark store, then the history
 * store, and merging the answers in that order. collectAddressSuggestions first checks the window,
 * the permissions and the text. Both queries copy their rows into one arena, which has to live
 * until the merge has copied them on into the caller's fixed-size rows. A store that fails or is
 * locked adds nothing, and the other one can still answer.
 */
#include "core/address_suggestions.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "core/browser_core.h"
#include "pluginhost/plugin_host.h"
#include "profile/address.h"
#include "profile/profile_store.h"
#include "profile/search_engines.h"

namespace vell {
namespace {

constexpr int kQueryBusyTimeoutMs = 0;
constexpr int kStoreBusyTimeoutMs = 25;
constexpr std::size_t kSuggestionArenaLimit = 1u << 20;

// A locked store yields no rows at once; the store's own time-out comes back on every exit.
class ImmediateBusyTimeout {
 public:
  // The busy time-out belongs to the SQLite connection, not to a statement. Left at 0, it would
  // make later work on the same connection fail on a brief lock.
  explicit ImmediateBusyTimeout(sqlite3* db) : db_(db) { sqliteApi().busy_timeout(db_, kQueryBusyTimeoutMs); }
  ~ImmediateBusyTimeout() { sqliteApi().busy_timeout(db_, kStoreBusyTimeoutMs); }
  ImmediateBusyTimeout(const ImmediateBusyTimeout&) = delete;
  ImmediateBusyTimeout& operator=(const ImmediateBusyTimeout&) = delete;

 private:
  sqlite3* db_;
};

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool isSuggestibleText(std::string_view text) {
  // The limit counts bytes, not characters, so 256 bytes hold only 128 two-byte letters.
  if (text.empty() || text.size() > kSuggestionTextLimit || text.front() == '@' || !isValidUtf8(text)) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative without this cast and be
    // rejected as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool isShowableTitle(std::string_view title) {
  // The explicit length 4 is needed because the literal starts with a NUL, which would otherwise
  // end it at once and leave no characters to search for.
  return title.size() <= 511 && isValidUtf8(title) &&
         title.find_first_of(std::string_view("\0\t\n\r", 4)) == std::string_view::npos;
}

bool alreadyListed(const SuggestionRow* rows, std::size_t count, std::string_view address) {
  for (std::size_t i = 0; i < count; ++i) {
    if (fieldText(rows[i].address) == address) return true;
  }
  return false;
}

bool usable(const BrowserCore& core, Permission permission) {
  return core.host != nullptr && hasActivePermission(core.host->table, permission);
}

}  // namespace

Result<std::span<SuggestionQueryRow>> runSuggestionQuery(Arena& arena, sqlite3* db, const char* sql,
                                                         std::string_view text, std::size_t maxRows) {
  // Declared before the statement, so it is destroyed after it: the time-out returns once the
  // statement is gone, on the error paths as well.
  ImmediateBusyTimeout immediate(db);
  Statement statement;
  if (!statement.prepare(db, sql) || !statement.bindText(1, text) ||
      !statement.bindInt64(2, static_cast<std::int64_t>(maxRows))) {
    return fail(Error::IOError);
  }
  // A request for 0 rows still allocates one, so a null pointer here can be read as a full arena.
  auto* rows = arena.allocateArray<SuggestionQueryRow>(maxRows == 0 ? 1 : maxRows);
  if (rows == nullptr) return fail(Error::OutOfMemory);
  std::size_t count = 0;
  while (count < maxRows) {
    const int stepped = statement.step();
    if (stepped == kSqliteDone) break;
    // An error part way through discards the rows already read; the caller gets a complete answer
    // or none.
    if (stepped != kSqliteRow) return fail(Error::IOError);
    auto title = statement.textAt(0);
    auto address = statement.textAt(1);
    if (!title || !address) return fail(Error::IOError);
    // A skipped row has already used up one of the statement's LIMIT, so fewer than maxRows rows
    // can come back although more would match.
    if (title->size() >= 512 || address->size() >= 4096) continue;
    // SQLite keeps a column's text only until the next step, so both texts are copied before the
    // loop goes on.
    auto titleCopy = copyToArena(arena, *title);
    auto addressCopy = copyToArena(arena, *address);
    if (!titleCopy || !addressCopy) return fail(Error::OutOfMemory);
    rows[count++] = SuggestionQueryRow{*titleCopy, *addressCopy};
  }
  return std::span<SuggestionQueryRow>(rows, count);
}

Result<std::span<SuggestionQueryRow>> queryBookmarkSuggestions(ProfileStores& stores, Arena& arena,
                                                               std::string_view text, std::size_t limit) {
  auto db = openBookmarkStore(stores);
  if (!db) return fail(db.error());
  return runSuggestionQuery(arena, *db, kBookmarkSuggestionSql, text, limit);
}

Result<std::span<SuggestionQueryRow>> queryVisitSuggestions(ProfileStores& stores, Arena& arena,
                                                            std::string_view text) {
  auto db = openHistoryStore(stores);
  if (!db) return fail(db.error());
  // Twelve rows for at most six places: half of them can drop out in the merge and the list can
  // still fill.
  return runSuggestionQuery(arena, *db, kHistorySuggestionSql, text, kHistorySuggestionRows);
}

void mergeSuggestionRows(SuggestionRow* rows, std::size_t limit, std::size_t& count,
                         std::span<const SuggestionQueryRow> queryRows, bool fromBookmarks) {
  for (const SuggestionQueryRow& found : queryRows) {
    if (count >= limit) return;
    const std::string_view address = found.address;
    if (address.size() > 4095 || address.find('\0') != std::string_view::npos) continue;
    // The comparison is byte for byte and covers rows from earlier merges, so a visited page that
    // is already listed as a bookmark is not repeated.
    if (!isAcceptableAddress(address) || alreadyListed(rows, count, address)) continue;
    SuggestionRow& row = rows[count];
    // The copies below carry no terminator; the zeroed row supplies it. A title that cannot be
    // shown stays empty while its address is still listed.
    std::memset(&row, 0, sizeof row);
    std::memcpy(row.address, address.data(), address.size());
    if (isShowableTitle(found.title)) std::memcpy(row.title, found.title.data(), found.title.size());
    row.fromBookmarks = fromBookmarks ? 1 : 0;
    count += 1;
  }
}

std::size_t collectAddressSuggestions(BrowserCore& core, const char* text, SuggestionRow* rows, std::size_t cap) {
  if (text == nullptr || rows == nullptr || cap == 0 || core.tabs.shuttingDown || isPrivateWindow(core)) return 0;
  if (!usable(core, Permission::SearchManage)) return 0;
  const std::string_view typed = trimSpaces(std::string_view(text));
  if (!isSuggestibleText(typed)) return 0;
  // A cap of 10 gives 6 and a cap of 3 gives 3, so the caller's array is never overrun.
  const std::size_t limit = std::min(cap, kSuggestionLimit);
  std::size_t count = 0;
  Arena arena(kSuggestionArenaLimit);
  const SearchConfig& config = core.profileTables.search;
  if (config.suggestBookmarks && usable(core, Permission::BookmarksManage)) {
    if (auto found = queryBookmarkSuggestions(core.profileStores, arena, typed, limit))
      mergeSuggestionRows(rows, limit, count, *found, true);
  }
  // History only fills what bookmarks left free: with a limit of 6 and four bookmarks listed, at
  // most two visits are added.
  if (count < limit && config.suggestHistory && usable(core, Permission::HistoryManage)) {
    if (auto found = queryVisitSuggestions(core.profileStores, arena, typed))
      mergeSuggestionRows(rows, limit, count, *found, false);
  }
  return count;
}

}  // namespace vell

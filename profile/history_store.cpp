/*
 * Stores page visits in a SQLite table and reads them back as single records or grouped by site.
 * Both listings share one query that walks ids downwards, so the newest recorded visit comes first
 * and a page can continue below an id it returned earlier. Origins are compared or grouped in
 * code, after the query has matched text and time. Texts in the results are copied into the
 * caller's arena, while the records fill a fixed buffer of the caller. Functions that check their
 * arguments do so before they open the store.
 */
#include "profile/history_store.h"

#include <climits>
#include <cstring>

#include "common/text.h"
#include "profile/address.h"
#include "profile/origin.h"
#include "profile/profile_store.h"

namespace vell {
namespace {

// One above the largest 32-bit id: as an exclusive bound it admits 4294967295 and keeps out rows
// whose id would not survive the cast to uint32_t.
constexpr std::int64_t kNoIdBound = 4294967296;

// An empty ?2 passes the text test, because instr finds an empty text at position 1. A negative ?4
// switches the upper time bound off. The listings rely on the descending ids for paging and for
// meeting a site's newest visit first.
constexpr const char* kVisitQuery =
    "SELECT id,title,url,visited_at FROM visits\n"
    "WHERE id > 0 AND id < ?1 AND (instr(lower(title),lower(?2)) OR instr(lower(url),lower(?2)))\n"
    "  AND visited_at >= ?3 AND (?4 < 0 OR visited_at < ?4)\n"
    "ORDER BY id DESC";

// A parameter left NULL matches no row, since comparing an id with NULL is not true in SQL, so a
// list shorter than the parameter count can use the same statement.
constexpr const char* kRemoveVisits =
    "DELETE FROM visits WHERE id IN (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
    "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
    "?,?)";

// Checks the query window and prepares the shared list statement.
Status prepareVisitQuery(ProfileStores& stores, Statement& statement, std::string_view text,
                         std::optional<std::int64_t> from, std::optional<std::int64_t> until, std::int64_t idBound) {
  if (text.size() > 256) return fail(Error::InvalidParams);
  if (from && *from < 0) return fail(Error::InvalidParams);
  // The window is half open, so equal bounds would cover nothing and are refused: from 5 with
  // until 5 fails, while until 6 covers just time 5.
  if (until && (*until < 0 || (from && *until <= *from))) return fail(Error::InvalidParams);
  auto connection = openHistoryStore(stores);
  if (!connection) return fail(connection.error());
  VELL_TRY(statement.prepare(*connection, kVisitQuery));
  VELL_TRY(statement.bindInt64(1, idBound));
  // Without a lower bound, rows with a negative stored time match too; a default of 0 would drop
  // them.
  VELL_TRY(statement.bindInt64(3, from ? *from : INT64_MIN));
  VELL_TRY(statement.bindInt64(4, until ? *until : -1));
  VELL_TRY(statement.bindText(2, text));
  return {};
}

// Origins seen while grouping, in the order first seen, with a hash index.
struct SiteGroup {
  std::string_view origin;
  std::int64_t lastVisitedAt;
  std::uint32_t newestId;
  std::uint32_t visits;
};

// Open addressing with linear probing; the slot count is a power of two so that a mask can pick
// the slot. Groups sit in a separate dense array, so at() walks them in the order first seen,
// whatever their hashes. Outgrown tables are left in the arena.
class SiteGroups {
 public:
  explicit SiteGroups(Arena& arena) : arena_(arena) {}

  // The group of `origin`, created when new; nullptr when the arena is full.
  SiteGroup* find(std::string_view origin, bool& created) {
    created = false;
    // Growing at half load keeps some slots empty, which is what ends the probe loop. 256 slots
    // hold 128 groups; at 128 the test reads 258 > 256, so the next call grows even for a known
    // origin. Growth moves the groups, so a pointer from an earlier call must not be used after
    // it.
    if ((count_ + 1) * 2 > slotCount_ && !grow()) return nullptr;
    std::size_t slot = hash(origin) & (slotCount_ - 1);
    while (slots_[slot] != 0) {
      SiteGroup& group = groups_[slots_[slot] - 1];
      if (group.origin == origin) return &group;
      slot = (slot + 1) & (slotCount_ - 1);
    }
    // The caller's text may sit in a short-lived buffer. When the copy fails, the table is still
    // unchanged.
    std::string_view copy = arena_.copyText(origin);
    if (copy.data() == nullptr) return nullptr;
    groups_[count_] = SiteGroup{copy, 0, 0, 0};
    slots_[slot] = static_cast<std::uint32_t>(++count_);
    created = true;
    return &groups_[count_ - 1];
  }

  std::size_t count() const { return count_; }
  const SiteGroup& at(std::size_t index) const { return groups_[checkIndex(index, count_)]; }

 private:
  static std::size_t hash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }

  bool grow() {
    std::size_t newSlotCount = slotCount_ == 0 ? 256 : slotCount_ * 2;
    auto* newSlots = arena_.allocateArray<std::uint32_t>(newSlotCount);
    auto* newGroups = arena_.allocateArray<SiteGroup>(newSlotCount / 2);
    if (newSlots == nullptr || newGroups == nullptr) return false;
    // Groups keep their index, but the wider mask can change their slot, so each is probed again;
    // this needs the new slots to start at 0. The members switch over after both allocations
    // succeeded, so a failed growth leaves the old table usable.
    for (std::size_t i = 0; i < count_; ++i) {
      newGroups[i] = groups_[i];
      std::size_t slot = hash(groups_[i].origin) & (newSlotCount - 1);
      while (newSlots[slot] != 0) slot = (slot + 1) & (newSlotCount - 1);
      newSlots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = newSlots;
    groups_ = newGroups;
    slotCount_ = newSlotCount;
    return true;
  }

  Arena& arena_;
  std::uint32_t* slots_ = nullptr;  // group index + 1, 0 for empty
  SiteGroup* groups_ = nullptr;
  std::size_t slotCount_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

std::optional<std::uint32_t> recordVisit(ProfileStores& stores, std::string_view address, std::string_view title,
                                         std::int64_t visitedAtMs) {
  if (!isAcceptableAddress(address) || title.size() >= 512 || !isValidUtf8(title)) return std::nullopt;
  auto connection = openHistoryStore(stores);
  if (!connection) return std::nullopt;
  Statement statement;
  if (!statement.prepare(*connection, "INSERT INTO visits(title,url,visited_at) VALUES (?1,?2,?3)") ||
      !statement.bindText(1, title) || !statement.bindText(2, address) || !statement.bindInt64(3, visitedAtMs) ||
      !statement.stepDone()) {
    return std::nullopt;
  }
  // Read from the connection that did the insert, before another insert on it replaces the value.
  std::int64_t id = sqliteApi().last_insert_rowid(*connection);
  if (id <= 0 || id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

Status renameVisit(ProfileStores& stores, std::uint32_t id, std::string_view address, std::string_view title) {
  if (id == 0 || title.empty() || title.size() >= 512 || !isValidUtf8(title)) return fail(Error::InvalidParams);
  auto connection = openHistoryStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  // The address in the WHERE clause keeps a title meant for one page off a row that holds another
  // address.
  VELL_TRY(statement.prepare(*connection, "UPDATE visits SET title=?1 WHERE id=?2 AND url=?3"));
  VELL_TRY(statement.bindText(1, title));
  VELL_TRY(statement.bindInt64(2, id));
  VELL_TRY(statement.bindText(3, address));
  return statement.stepDone();
}

Result<VisitPage> listVisits(ProfileStores& stores, Arena& arena, const VisitQuery& query,
                             std::span<VisitRecord, kVisitPageLimit> records) {
  OriginBuffer filter;
  if (query.origin) {
    filter = normalizeOrigin(*query.origin);
    if (!filter.valid) return fail(Error::InvalidParams);
  }
  std::int64_t bound = query.before ? *query.before : kNoIdBound;
  // The tighter bound wins: before 50 with through 40 gives 41, before 40 with through 40 stays
  // 40. The sum needs 64 bits, as 4294967295 + 1 would wrap to 0 in 32.
  if (query.through && bound > static_cast<std::int64_t>(*query.through)) bound = static_cast<std::int64_t>(*query.through) + 1;

  Statement statement;
  VELL_TRY(prepareVisitQuery(stores, statement, query.query, query.from, query.until, bound));
  VisitPage page;
  std::size_t budget = kReplyBudget;
  for (;;) {
    int result = statement.step();
    if (result == kSqliteDone) break;
    if (result != kSqliteRow) return fail(Error::IOError);
    auto title = statement.textAt(1);
    if (!title) return fail(title.error());
    auto url = statement.textAt(2);
    if (!url) return fail(url.error());
    std::string_view titleText = *title;
    if (titleText.size() > 511 || !isAcceptableAddress(*url)) continue;
    if (query.origin && normalizeOrigin(*url).view() != filter.view()) continue;
    // A 50-byte address with a 20-byte title is charged 100 + 120 + 100 = 320. Rows skipped above
    // use neither budget nor a place on the page.
    std::size_t cost = 2 * url->size() + 6 * titleText.size() + 100;
    // Tested after the filters, so `more` is set by a further visit that does match.
    if (page.count == kVisitPageLimit || cost > budget) {
      page.more = true;
      break;
    }
    // SQLite may drop a row's column text at the next step, so both texts are copied before the
    // loop goes on.
    auto titleCopy = copyToArena(arena, titleText);
    if (!titleCopy) return fail(titleCopy.error());
    auto urlCopy = copyToArena(arena, *url);
    if (!urlCopy) return fail(urlCopy.error());
    std::int64_t visitedAt = statement.int64At(3);
    records[page.count++] = VisitRecord{static_cast<std::uint32_t>(statement.int64At(0)), *titleCopy, *urlCopy,
                                        visitedAt < 0 ? 0 : visitedAt};
    budget -= cost;
  }
  if (page.count > 0) page.next = records[page.count - 1].id;
  return page;
}

Result<SitePage> listHistorySites(ProfileStores& stores, Arena& arena, const SiteQuery& query,
                                  std::span<SiteRecord, kSitePageLimit> records) {
  if (query.cursor && (query.cursor->before < 1 || query.cursor->before > query.cursor->through)) {
    return fail(Error::InvalidParams);
  }
  // Later pages regroup from the same highest id, so visits recorded between two pages do not
  // reorder the sites.
  std::int64_t bound = query.cursor ? static_cast<std::int64_t>(query.cursor->through) + 1 : kNoIdBound;
  Statement statement;
  VELL_TRY(prepareVisitQuery(stores, statement, query.query, query.from, query.until, bound));

  SitePage page;
  if (query.cursor) page.through = query.cursor->through;
  SiteGroups groups(arena);
  for (;;) {
    int result = statement.step();
    if (result == kSqliteDone) break;
    if (result != kSqliteRow) return fail(Error::IOError);
    auto url = statement.textAt(2);
    if (!url) return fail(url.error());
    OriginBuffer origin = normalizeOrigin(*url);
    if (!origin.valid) continue;
    auto id = static_cast<std::uint32_t>(statement.int64At(0));
    // Ids fall from row to row, so the first row with a usable origin has the highest id; the next
    // cursor carries it.
    if (!page.through) page.through = id;
    bool created = false;
    SiteGroup* group = groups.find(origin.view(), created);
    if (group == nullptr) return fail(Error::OutOfMemory);
    // The creating row has the site's highest id, so its time is the one kept; later rows just
    // raise the count.
    if (created) {
      std::int64_t visitedAt = statement.int64At(3);
      group->lastVisitedAt = visitedAt < 0 ? 0 : visitedAt;
      group->newestId = id;
    }
    group->visits += 1;
  }
  statement.finalize();

  for (std::size_t i = 0; i < groups.count(); ++i) {
    const SiteGroup& group = groups.at(i);
    // Groups stand in order of falling newestId. With newest ids 90, 70 and 40 and a page that
    // ended at 70, `before` is 70 and the next page starts at 40.
    if (query.cursor && group.newestId >= query.cursor->before) continue;
    if (page.count == kSitePageLimit) {
      page.more = true;
      break;
    }
    records[page.count++] = SiteRecord{group.origin, group.lastVisitedAt, group.visits};
    page.nextBefore = group.newestId;
  }
  page.nextThrough = page.through.value_or(0);
  return page;
}

Status removeVisit(ProfileStores& stores, std::uint32_t id) {
  auto connection = openHistoryStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "DELETE FROM visits WHERE id=?1"));
  VELL_TRY(statement.bindInt64(1, id));
  VELL_TRY(statement.stepDone());
  // A DELETE that matches nothing still completes, so the row count is what reveals an unknown id.
  if (sqliteApi().changes(*connection) == 0) return fail(Error::NotFound);
  return {};
}

Result<std::uint32_t> removeVisits(ProfileStores& stores, std::span<const std::uint32_t> ids) {
  if (!isValidIdList(ids.data(), ids.size())) return fail(Error::InvalidParams);
  auto connection = openHistoryStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, kRemoveVisits));
  VELL_TRY(bindIdList(statement, 1, ids.data(), ids.size()));
  VELL_TRY(statement.stepDone());
  // Ids without a row are not counted: three ids, one of them already gone, give 2.
  return static_cast<std::uint32_t>(sqliteApi().changes(*connection));
}

Result<std::uint32_t> removeVisitsInRange(ProfileStores& stores, std::uint64_t from, std::uint64_t until) {
  // With until at most INT64_MAX and from below it, both casts keep their value. The range 1000 to
  // 2000 removes a visit at 1999 but not one at 2000.
  if (from >= until || until > static_cast<std::uint64_t>(INT64_MAX)) return fail(Error::InvalidParams);
  auto connection = openHistoryStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "DELETE FROM visits WHERE visited_at>=?1 AND visited_at<?2"));
  VELL_TRY(statement.bindInt64(1, static_cast<std::int64_t>(from)));
  VELL_TRY(statement.bindInt64(2, static_cast<std::int64_t>(until)));
  VELL_TRY(statement.stepDone());
  return static_cast<std::uint32_t>(sqliteApi().changes(*connection));
}

Status clearVisits(ProfileStores& stores) {
  auto connection = openHistoryStore(stores);
  if (!connection) return fail(connection.error());
  return execStatement(*connection, "DELETE FROM visits");
}

}  // namespace vell

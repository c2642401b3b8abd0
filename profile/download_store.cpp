/*
 * Combines the stored download rows with the browser core's live slots to list, remove, cancel and
 * reveal downloads, and makes the row writes behind them. A row is inserted first, then gets its
 * path, then its progress and final state; its id links it to a slot. While a slot exists its
 * values win over the row's, so listing, clearing and removing first have finished slots written
 * out. An unfinished row without a slot counts as running only if the process that owns it can
 * still be found.
 */
#include "profile/download_store.h"

#include <cstring>

#include "common/text.h"
#include "profile/address.h"
#include "profile/profile_store.h"

namespace vell {
namespace {

// The strict id<?1 with descending ids lets the last id of one page serve as the bound of the
// next. instr looks for plain text, so % and _ have no special meaning, and an empty query matches
// every path. The columns are read by position below.
constexpr const char* kListDownloads =
    "SELECT id,path,state,received,total,started,owner_pid,owner_birth,source FROM downloads\n"
    "WHERE id>0 AND id<?1 AND instr(lower(path),lower(?2)) ORDER BY id DESC";

// Free slots carry id 0, so a search for 0 has to be refused or it would return one of them.
DownloadSlot* findSlot(DownloadHost& host, std::uint32_t id) {
  if (id == 0) return nullptr;
  for (DownloadSlot& slot : host.downloadSlots()) {
    if (slot.id == id) return &slot;
  }
  return nullptr;
}

// The table must hold the final state of every finished download before it
// is read or changed.
void flushFinishedSlots(DownloadHost& host) {
  for (DownloadSlot& slot : host.downloadSlots()) {
    if (slot.id != 0 && slot.state >= 2) host.writeDownloadProgress(slot);
  }
}

// An unfinished row belongs to another browser process that still runs.
bool ownedByLiveOtherProcess(DownloadHost& host, std::int64_t ownerPid, std::int64_t ownerBirth) {
  // A birth of 0 must not pass: processStartTime answers 0 for a process that is gone, and the two
  // would compare equal below.
  if (ownerPid < 0 || ownerPid > UINT32_MAX || ownerBirth <= 0) return false;
  auto pid = static_cast<std::uint32_t>(ownerPid);
  if (pid == host.currentProcessId()) return false;
  // The start time tells the owner apart from a later process that was given the same id.
  return host.processStartTime(pid) == static_cast<std::uint64_t>(ownerBirth);
}

// Gives the state to show for a row without a slot. Finished states 2 to 5 stand as stored and
// larger values read as 5. A stored 1 stays 1 while another live process owns the row, and
// otherwise becomes 5.
std::uint8_t displayedStoredState(DownloadHost& host, std::int64_t stored, std::int64_t ownerPid,
                                  std::int64_t ownerBirth) {
  if (stored > 5) return 5;
  if (stored >= 2) return static_cast<std::uint8_t>(stored);
  if (ownedByLiveOtherProcess(host, ownerPid, ownerBirth)) return static_cast<std::uint8_t>(stored < 0 ? 0 : stored);
  return 5;  // its browser process is gone: interrupted
}

bool matchesFilter(DownloadFilter filter, std::uint8_t state) {
  switch (filter) {
    case DownloadFilter::All: return true;
    case DownloadFilter::Active: return state <= 1;
    case DownloadFilter::Complete: return state == 2;
    case DownloadFilter::Unsuccessful: return state >= 3 && state <= 5;
  }
  return false;
}

// Accepts both separators: "C:\a/b.txt" gives "b.txt", and a path ending in a separator gives an
// empty name.
std::string_view fileNameOf(std::string_view path) {
  std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::uint64_t nonNegative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

}  // namespace

Result<DownloadPage> listDownloads(ProfileStores& stores, DownloadHost& host, Arena& arena, const DownloadQuery& query,
                                   std::span<DownloadRecord, kDownloadPageLimit> records) {
  if (query.query.size() > 256) return fail(Error::InvalidParams);
  flushFinishedSlots(host);
  auto connection = openDownloadStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, kListDownloads));
  // 4294967296 is one more than the largest 32-bit id, so the first page leaves none out. The
  // bound also keeps each id within the narrowing cast below.
  VELL_TRY(statement.bindInt64(1, query.before ? static_cast<std::int64_t>(*query.before) : 4294967296));
  VELL_TRY(statement.bindText(2, query.query));

  DownloadPage page;
  std::size_t budget = kReplyBudget;
  for (;;) {
    int result = statement.step();
    if (result == kSqliteDone) break;
    if (result != kSqliteRow) return fail(Error::IOError);
    auto id = static_cast<std::uint32_t>(statement.int64At(0));
    DownloadSlot* slot = findSlot(host, id);
    std::uint8_t state = slot != nullptr ? slot->state
                                         : displayedStoredState(host, statement.int64At(2), statement.int64At(6),
                                                                statement.int64At(7));
    // The filter cannot be part of the SQL, because the state shown may come from a slot or depend
    // on whether the owner still runs. Rows passed over here take no place in the page.
    if (!matchesFilter(query.filter, state)) continue;
    auto path = statement.textAt(1);
    if (!path) return fail(path.error());
    std::string_view name = fileNameOf(*path);
    if (name.size() > 1200 || !isValidUtf8(name)) continue;
    // Charges six bytes for each byte of the name plus a fixed 192: a 20-byte name costs 312, the
    // longest allowed one 7,392.
    std::size_t cost = 6 * name.size() + 192;
    // Tested only once a further matching row is in hand, so exactly 24 matches leave more false.
    // The row that did not fit has a smaller id than the last one taken and comes first on the
    // next page.
    if (page.count == kDownloadPageLimit || cost > budget) {
      page.more = true;
      break;
    }
    DownloadRecord record;
    record.id = id;
    record.state = static_cast<DownloadState>(state);
    record.received = slot != nullptr ? slot->received : nonNegative(statement.int64At(3));
    std::uint64_t total = slot != nullptr ? slot->total : nonNegative(statement.int64At(4));
    // A total of 0 means the size is not known and leaves the field empty.
    if (total != 0) record.total = total;
    std::int64_t started = statement.int64At(5);
    record.startedAt = started < 0 ? 0 : started;
    // The same condition as in cancelDownload, so the two have to change together.
    record.cancellable = slot != nullptr && slot->state == 1 && slot->cancelRequested == 0;
    if (state >= 3 && state <= 5) {
      auto source = statement.textAt(8);
      if (!source) return fail(source.error());
      record.retryable = isAcceptableAddress(*source) && source->find('\\') == std::string_view::npos;
    }
    // SQLite may discard the column's text at the next step, while the record outlives the
    // statement.
    auto nameCopy = copyToArena(arena, name);
    if (!nameCopy) return fail(nameCopy.error());
    record.name = *nameCopy;
    records[page.count++] = record;
    budget -= cost;
  }
  if (page.count > 0) page.next = records[page.count - 1].id;
  return page;
}

Result<std::uint32_t> clearFinishedDownloads(ProfileStores& stores, DownloadHost& host) {
  flushFinishedSlots(host);
  auto connection = openDownloadStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "DELETE FROM downloads WHERE state=?1"));
  VELL_TRY(statement.bindInt64(1, 2));
  VELL_TRY(statement.stepDone());
  return static_cast<std::uint32_t>(sqliteApi().changes(*connection));
}

Status removeDownloadRecord(ProfileStores& stores, DownloadHost& host, std::uint32_t id) {
  flushFinishedSlots(host);
  auto connection = openDownloadStore(stores);
  if (!connection) return fail(connection.error());
  {
    // The scope ends the lookup before the delete is prepared on the same connection.
    Statement lookup;
    VELL_TRY(lookup.prepare(*connection, "SELECT state,owner_pid,owner_birth FROM downloads WHERE id=?1"));
    VELL_TRY(lookup.bindInt64(1, id));
    int result = lookup.step();
    if (result == kSqliteDone) return fail(Error::NotFound);
    if (result != kSqliteRow) return fail(Error::IOError);
    DownloadSlot* slot = findSlot(host, id);
    bool liveSlot = slot != nullptr && slot->state < 2;
    // An unfinished row whose owner is gone is not live and can be removed.
    bool liveElsewhere = lookup.int64At(0) <= 1 && ownedByLiveOtherProcess(host, lookup.int64At(1), lookup.int64At(2));
    if (liveSlot || liveElsewhere) return fail(Error::InvalidParams);
  }
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "DELETE FROM downloads WHERE id=?1"));
  VELL_TRY(statement.bindInt64(1, id));
  VELL_TRY(statement.stepDone());
  // Another process may have deleted the row since the lookup.
  if (sqliteApi().changes(*connection) == 0) return fail(Error::NotFound);
  return {};
}

Status cancelDownload(DownloadHost& host, std::uint32_t id) {
  DownloadSlot* slot = findSlot(host, id);
  if (slot == nullptr) return fail(Error::NotFound);
  if (slot->state != 1 || slot->cancelRequested != 0) return fail(Error::InvalidParams);
  // Set before the engine is asked, so the slot already shows the request during the call. It is
  // taken back when the engine has no such download, or the slot would refuse every later cancel.
  slot->cancelRequested = 1;
  if (!host.cancelEngineDownload(id)) {
    slot->cancelRequested = 0;
    return fail(Error::NotFound);
  }
  return {};
}

Result<std::string_view> completedDownloadPath(ProfileStores& stores, Arena& arena, std::uint32_t id) {
  auto connection = openDownloadStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "SELECT path FROM downloads WHERE id=?1 AND state=2"));
  VELL_TRY(statement.bindInt64(1, id));
  int result = statement.step();
  if (result == kSqliteDone) return fail(Error::NotFound);
  if (result != kSqliteRow) return fail(Error::IOError);
  auto path = statement.textAt(0);
  if (!path) return fail(path.error());
  // Callers use the result as a C string, which an inner NUL would cut short and turn into a
  // different path.
  if (path->empty() || path->size() >= 4096 || path->find('\0') != std::string_view::npos) {
    return fail(Error::NotFound);
  }
  return copyToArena(arena, *path);
}

Status revealDownload(ProfileStores& stores, DownloadHost& host, Arena& arena, std::uint32_t id) {
  auto path = completedDownloadPath(stores, arena, id);
  if (!path) return fail(path.error());
  if (!host.revealInFolder(path->data())) return fail(Error::NotFound);
  return {};
}

Result<std::uint32_t> insertDownloadRow(ProfileStores& stores, std::int64_t startedMs, std::uint32_t ownerPid,
                                        std::uint64_t ownerBirth, std::string_view source) {
  // A larger value would turn negative in the signed column, and the owner check rejects births
  // that are not positive.
  if (ownerBirth > static_cast<std::uint64_t>(INT64_MAX)) return fail(Error::InvalidParams);
  auto connection = openDownloadStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection,
                             "INSERT INTO downloads(started,owner_pid,owner_birth,source) VALUES (?1,?2,?3,?4)"));
  VELL_TRY(statement.bindInt64(1, startedMs));
  VELL_TRY(statement.bindInt64(2, ownerPid));
  VELL_TRY(statement.bindInt64(3, static_cast<std::int64_t>(ownerBirth)));
  VELL_TRY(statement.bindText(4, source));
  VELL_TRY(statement.stepDone());
  std::int64_t id = sqliteApi().last_insert_rowid(*connection);
  // Ids are 32-bit everywhere else, and 0 is taken as the mark of a free slot.
  if (id <= 0 || id > UINT32_MAX) return fail(Error::IOError);
  return static_cast<std::uint32_t>(id);
}

// An id without a row changes nothing and still succeeds; writeDownloadRow behaves the same way.
Status setDownloadPath(ProfileStores& stores, std::uint32_t id, std::string_view path) {
  auto connection = openDownloadStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "UPDATE downloads SET path=?1,state=1 WHERE id=?2"));
  VELL_TRY(statement.bindText(1, path));
  VELL_TRY(statement.bindInt64(2, id));
  return statement.stepDone();
}

Status writeDownloadRow(ProfileStores& stores, std::uint32_t id, std::uint8_t state, std::uint64_t received,
                        std::uint64_t total) {
  // Without the cap a count of 2^63 would be stored as a negative number, which the list shows as
  // 0.
  auto clamp = [](std::uint64_t value) { return static_cast<std::int64_t>(value > INT64_MAX ? INT64_MAX : value); };
  auto connection = openDownloadStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "UPDATE downloads SET state=?1,received=?2,total=?3 WHERE id=?4"));
  VELL_TRY(statement.bindInt64(1, state & 7));
  VELL_TRY(statement.bindInt64(2, clamp(received)));
  VELL_TRY(statement.bindInt64(3, clamp(total)));
  VELL_TRY(statement.bindInt64(4, id));
  return statement.stepDone();
}

}  // namespace vell

/*
 * Opens the profile's four SQLite databases on first use and wraps the handling of prepared
 * statements. A first open loads the SQLite functions, opens the file, sets the connection up and
 * creates the schema; only a connection that got through all of this is kept in the store's entry,
 * where later calls find it. A Statement holds one prepared statement of such a connection and
 * should be finalized before the store is closed. SQLite failures come out as IOError, except that
 * step() hands back the raw code.
 */
#include "profile/profile_store.h"

#include <climits>

#include "common/defect.h"
#include "common/text.h"

namespace vell {
namespace {

ProfileStore& store(ProfileStores& stores, StoreId id) {
  return stores.entries[checkIndex(static_cast<std::size_t>(id), kStoreCount)];
}

const ProfileStore& store(const ProfileStores& stores, StoreId id) {
  return stores.entries[checkIndex(static_cast<std::size_t>(id), kStoreCount)];
}

// secure_delete overwrites deleted content with zeros, so cleared rows do not linger in the file.
// The negative cache size counts KiB, here 256. Both are set again for each new connection.
constexpr const char* kPragmas = "PRAGMA secure_delete=ON; PRAGMA cache_size=-256;";

// The trigger keeps the 1,000 newest visits. With ids 1 to 1001, OFFSET 999 picks id 2 and row 1
// goes; with fewer than 1,000 rows the subquery is NULL and nothing is deleted. AUTOINCREMENT
// never reuses an id, so id order is the order of insertion.
constexpr const char* kHistorySchema =
    "CREATE TABLE IF NOT EXISTS visits (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  title TEXT NOT NULL,\n"
    "  url TEXT NOT NULL,\n"
    "  visited_at INTEGER NOT NULL\n"
    ");\n"
    "CREATE TRIGGER IF NOT EXISTS limit_visits AFTER INSERT ON visits BEGIN\n"
    "  DELETE FROM visits WHERE id < (SELECT id FROM visits ORDER BY id DESC LIMIT 1 OFFSET 999);\n"
    "END;";

constexpr const char* kBookmarkSchema =
    "CREATE TABLE IF NOT EXISTS bookmarks (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  title TEXT NOT NULL,\n"
    "  url TEXT NOT NULL UNIQUE,\n"
    "  folder TEXT NOT NULL\n"
    ");";

// The trigger keeps the 500 newest rows with a state of 2 or more and never removes rows below
// that. It fires on updates of `state`, not on inserts.
constexpr const char* kDownloadSchema =
    "CREATE TABLE IF NOT EXISTS downloads (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL DEFAULT '', state INTEGER NOT NULL DEFAULT 0,\n"
    "  received INTEGER NOT NULL DEFAULT 0, total INTEGER NOT NULL DEFAULT 0, started INTEGER NOT NULL,\n"
    "  owner_pid INTEGER NOT NULL, owner_birth INTEGER NOT NULL, source TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE TRIGGER IF NOT EXISTS limit_finished_downloads AFTER UPDATE OF state ON downloads WHEN NEW.state >= 2 BEGIN\n"
    "  DELETE FROM downloads WHERE state >= 2 AND id < (\n"
    "    SELECT id FROM downloads WHERE state >= 2 ORDER BY id DESC LIMIT 1 OFFSET 499\n"
    "  );\n"
    "END;";

constexpr const char* kZoomSchema = "CREATE TABLE IF NOT EXISTS zoom (origin TEXT PRIMARY KEY, percent INTEGER NOT NULL);";

// The downloads store adds the `source` column to tables made before it
// existed, inside the same immediate transaction as the schema, so two
// browser processes opening an old store at once cannot both alter it.
Status prepareDownloadSchema(sqlite3* connection) {
  VELL_TRY(execStatement(connection, "BEGIN IMMEDIATE"));
  // The lambda gathers every failure after BEGIN, a failed COMMIT included, at the single ROLLBACK
  // below.
  Status migrated = [&]() -> Status {
    VELL_TRY(execStatement(connection, kDownloadSchema));
    Statement probe;
    VELL_TRY(probe.prepare(connection, "SELECT 1 FROM pragma_table_info('downloads') WHERE name='source'"));
    int result = probe.step();
    // The probe may still stand on a row, so it is finalized before the table is altered and the
    // transaction committed.
    probe.finalize();
    // No row means the column is missing, a row means it is there, and any other code is a real
    // failure.
    if (result == kSqliteDone) {
      VELL_TRY(execStatement(connection, "ALTER TABLE downloads ADD COLUMN source TEXT NOT NULL DEFAULT ''"));
    } else if (result != kSqliteRow) {
      return fail(Error::IOError);
    }
    return execStatement(connection, "COMMIT");
  }();
  if (!migrated) {
    (void)execStatement(connection, "ROLLBACK");
    return migrated;
  }
  return {};
}

Status prepareSchema(StoreId id, sqlite3* connection) {
  switch (id) {
    case StoreId::History: return execStatement(connection, kHistorySchema);
    case StoreId::Bookmarks: return execStatement(connection, kBookmarkSchema);
    case StoreId::Downloads: return prepareDownloadSchema(connection);
    case StoreId::Zoom: return execStatement(connection, kZoomSchema);
  }
  return fail(Error::IOError);
}

Result<sqlite3*> openStore(ProfileStores& stores, StoreId id) {
  ProfileStore& entry = store(stores, id);
  if (entry.connection != nullptr) return entry.connection;
  if (entry.path[0] == '\0') return fail(Error::IOError);
  VELL_TRY(loadSqliteApi(stores.sqliteFiller != nullptr ? stores.sqliteFiller : fillSqliteApi));
  const SqliteApi& api = sqliteApi();
  sqlite3* connection = nullptr;
  int opened = api.open(entry.path, &connection);
  // SQLite can report an error and still hand out a connection, which then has to be closed. That
  // is why `opened` is only examined together with the setup steps.
  if (connection == nullptr) return fail(Error::IOError);
  // The 25 ms busy timeout comes before the schema, whose statements may meet another process's
  // lock. On any failure the entry keeps its null connection, so the next call starts afresh.
  bool prepared = opened == kSqliteOk && api.busy_timeout(connection, 25) == kSqliteOk &&
                  execStatement(connection, kPragmas).ok() && prepareSchema(id, connection).ok();
  if (!prepared) {
    api.close(connection);
    return fail(Error::IOError);
  }
  entry.connection = connection;
  return connection;
}

}  // namespace

ProfileStores::~ProfileStores() {
  for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(*this, static_cast<StoreId>(i));
}

bool setStorePath(ProfileStores& stores, StoreId id, std::string_view path) {
  ProfileStore& entry = store(stores, id);
  return copyToField(entry.path, sizeof entry.path, path);
}

std::string_view storePath(const ProfileStores& stores, StoreId id) { return fieldText(store(stores, id).path); }

void closeStore(ProfileStores& stores, StoreId id) {
  ProfileStore& entry = store(stores, id);
  if (entry.connection == nullptr) return;
  sqliteApi().close(entry.connection);
  // Back to null, so the next open call connects again, using whatever path the entry holds then.
  entry.connection = nullptr;
}

Result<sqlite3*> openHistoryStore(ProfileStores& stores) { return openStore(stores, StoreId::History); }
Result<sqlite3*> openBookmarkStore(ProfileStores& stores) { return openStore(stores, StoreId::Bookmarks); }
Result<sqlite3*> openDownloadStore(ProfileStores& stores) { return openStore(stores, StoreId::Downloads); }
Result<sqlite3*> openZoomStore(ProfileStores& stores) { return openStore(stores, StoreId::Zoom); }

// The null destructor argument tells SQLite not to copy the bytes, so `text` must stay alive and
// unchanged until the statement has run and is reset, bound anew or finalized. Empty text gets a
// static non-null pointer, because a null one would bind SQL NULL, which the NOT NULL columns
// refuse.
Status bindStoreText(sqlite3_stmt* statement, int index, const char* text, std::size_t length) {
  static const char kEmpty[1] = {'\0'};
  check(length <= static_cast<std::size_t>(INT_MAX), "bound text longer than SQLite takes");
  const char* bytes = length == 0 ? kEmpty : text;
  if (sqliteApi().bind_text(statement, index, bytes, static_cast<int>(length), nullptr) != kSqliteOk) {
    return fail(Error::IOError);
  }
  return {};
}

Status Statement::prepare(sqlite3* connection, const char* sql) {
  finalize();
  sqlite3_stmt* prepared = nullptr;
  int result = sqliteApi().prepare_v2(connection, sql, -1, &prepared, nullptr);
  // SQL with nothing but blanks or comments compiles without an error to a null statement, which
  // counts as a failure here.
  if (result != kSqliteOk || prepared == nullptr) {
    if (prepared != nullptr) sqliteApi().finalize(prepared);
    return fail(Error::IOError);
  }
  statement_ = prepared;
  return {};
}

Status Statement::bindInt64(int index, std::int64_t value) {
  if (sqliteApi().bind_int64(statement_, index, value) != kSqliteOk) return fail(Error::IOError);
  return {};
}

Status Statement::bindText(int index, std::string_view text) {
  return bindStoreText(statement_, index, text.data(), text.size());
}

int Statement::step() { return sqliteApi().step(statement_); }

// For statements that give no rows: a row is a failure here just like an error code.
Status Statement::stepDone() {
  if (step() != kSqliteDone) return fail(Error::IOError);
  return {};
}

// SQLite's reset repeats the error of the last step, so a failure here may stem from that step.
// Bound values survive a reset.
Status Statement::reset() {
  if (sqliteApi().reset(statement_) != kSqliteOk) return fail(Error::IOError);
  return {};
}

std::int64_t Statement::int64At(int column) { return sqliteApi().column_int64(statement_, column); }

// The view points into SQLite's memory and ends with the next step, reset or finalize; copyToArena
// keeps the text longer. An SQL NULL gives IOError, not empty text.
Result<std::string_view> Statement::textAt(int column) {
  // Text first, then its byte count: the order that keeps the pointer valid.
  const unsigned char* text = sqliteApi().column_text(statement_, column);
  if (text == nullptr) return fail(Error::IOError);
  int length = sqliteApi().column_bytes(statement_, column);
  if (length < 0) return fail(Error::IOError);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

void Statement::finalize() {
  if (statement_ == nullptr) return;
  sqliteApi().finalize(statement_);
  statement_ = nullptr;
}

Result<std::string_view> copyToArena(Arena& arena, std::string_view text) {
  std::string_view copy = arena.copyText(text);
  if (copy.data() == nullptr) return fail(Error::OutOfMemory);
  return copy;
}

// Runs several statements separated by semicolons and stops at the first failure. Outside a
// transaction the ones before it stay in effect.
Status execStatement(sqlite3* connection, const char* sql) {
  if (sqliteApi().exec(connection, sql, nullptr, nullptr, nullptr) != kSqliteOk) return fail(Error::IOError);
  return {};
}

bool isValidIdList(const std::uint32_t* ids, std::size_t count) {
  if (count == 0 || count > kMaxIdsPerChange) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Row ids start at 1, so 0 cannot name a row. Duplicates are let through.
    if (ids[i] == 0) return false;
  }
  return true;
}

// Ids go to consecutive placeholders: three ids from firstIndex 2 fill 2, 3 and 4. Placeholders
// after them keep what they had, which matters when a statement is reused with a shorter list.
Status bindIdList(Statement& statement, int firstIndex, const std::uint32_t* ids, std::size_t count) {
  check(count <= kMaxIdsPerChange, "more ids than placeholders");
  for (std::size_t i = 0; i < count; ++i) {
    VELL_TRY(statement.bindInt64(firstIndex + static_cast<int>(i), ids[i]));
  }
  return {};
}

}  // namespace vell

// The binding to SQLite: one table of sixteen entry points. On Windows the
// program loads the system's own copy (winsqlite3.dll from the system folder
// only) at first use; natively the table is filled from the linked library.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "common/result.h"
#include "profile/profile_stores.h"

namespace vell {

struct SqliteApi {
  decltype(&sqlite3_open) open = nullptr;
  decltype(&sqlite3_open_v2) open_v2 = nullptr;
  decltype(&sqlite3_close) close = nullptr;
  decltype(&sqlite3_busy_timeout) busy_timeout = nullptr;
  decltype(&sqlite3_exec) exec = nullptr;
  decltype(&sqlite3_prepare_v2) prepare_v2 = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_bind_int64) bind_int64 = nullptr;
  decltype(&sqlite3_bind_text) bind_text = nullptr;
  decltype(&sqlite3_step) step = nullptr;
  decltype(&sqlite3_reset) reset = nullptr;
  decltype(&sqlite3_column_int64) column_int64 = nullptr;
  decltype(&sqlite3_column_text) column_text = nullptr;
  decltype(&sqlite3_column_bytes) column_bytes = nullptr;
  decltype(&sqlite3_changes) changes = nullptr;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid = nullptr;
  std::uint8_t loaded = 0;  // set only when all sixteen were found
};

// The one table, filled once and never unloaded. Read it only after
// loadSqliteApi succeeded.
const SqliteApi& sqliteApi();

// Platform part: fills all sixteen pointers of `api` or fails with IOError
// having loaded nothing that stays.
Status fillSqliteApi(SqliteApi& api);

// Fills the table on first use with `fill`; IOError when the library or any
// entry point is missing. A failure leaves the table unloaded, so the next
// call tries again.
Status loadSqliteApi(SqliteFiller fill = fillSqliteApi);

// SQLite's result codes that the stores tell apart.
inline constexpr int kSqliteOk = 0;
inline constexpr int kSqliteConstraint = 19;
inline constexpr int kSqliteRow = 100;
inline constexpr int kSqliteDone = 101;

}  // namespace vell

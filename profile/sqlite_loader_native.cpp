// Native builds link the distribution's SQLite: that is the same as a
// successful load of the system library.
#include "profile/sqlite_api.h"

namespace vell {

Status fillSqliteApi(SqliteApi& api) {
  api.open = &sqlite3_open;
  api.open_v2 = &sqlite3_open_v2;
  api.close = &sqlite3_close;
  api.busy_timeout = &sqlite3_busy_timeout;
  api.exec = &sqlite3_exec;
  api.prepare_v2 = &sqlite3_prepare_v2;
  api.finalize = &sqlite3_finalize;
  api.bind_int64 = &sqlite3_bind_int64;
  api.bind_text = &sqlite3_bind_text;
  api.step = &sqlite3_step;
  api.reset = &sqlite3_reset;
  api.column_int64 = &sqlite3_column_int64;
  api.column_text = &sqlite3_column_text;
  api.column_bytes = &sqlite3_column_bytes;
  api.changes = &sqlite3_changes;
  api.last_insert_rowid = &sqlite3_last_insert_rowid;
  return {};
}

}  // namespace vell

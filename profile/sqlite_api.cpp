/*
 * Holds the process's single table, replacing it only after a complete fill; later calls return at
 * once.
 */
#include "profile/sqlite_api.h"

namespace vell {
namespace {
SqliteApi gSqliteApi;
}

const SqliteApi& sqliteApi() { return gSqliteApi; }

Status loadSqliteApi(SqliteFiller fill) {
  if (gSqliteApi.loaded) return {};
  SqliteApi filled;
  VELL_TRY(fill(filled));
  filled.loaded = 1;
  gSqliteApi = filled;
  return {};
}

}  // namespace vell

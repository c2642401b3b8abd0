// The Windows loader under another library name: the tests of the
// system-folder-only load name a library that is missing there, or one
// placed only beside the test.
#pragma once

#include "common/result.h"

namespace vell {

struct SqliteApi;

// fillSqliteApi with `libraryName` in place of "winsqlite3.dll", loaded from
// the system folder only.
Status fillSqliteApiFrom(SqliteApi& api, const wchar_t* libraryName);

}  // namespace vell

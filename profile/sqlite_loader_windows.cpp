// Loads the system's winsqlite3.dll from the Windows system folder only, so a
// copy beside the program or on the search path is never used.
#include <windows.h>

#include "profile/sqlite_api.h"
#include "profile/sqlite_loader_windows.h"

namespace vell {
namespace {

// Pointer is deduced from the SqliteApi field, so each address takes the signature declared there.
// The name string is the only link between the two: a wrong name that exists would still resolve.
// A missing name leaves `out` untouched.
template <typename Pointer>
bool resolve(HMODULE library, const char* name, Pointer& out) {
  FARPROC address = GetProcAddress(library, name);
  if (address == nullptr) return false;
  out = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
  return true;
}

}  // namespace

Status fillSqliteApi(SqliteApi& api) { return fillSqliteApiFrom(api, L"winsqlite3.dll"); }

Status fillSqliteApiFrom(SqliteApi& api, const wchar_t* libraryName) {
  HMODULE library = LoadLibraryExW(libraryName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return fail(Error::IOError);
  // Stops at the first missing name, leaving the later fields unfilled.
  bool found = resolve(library, "sqlite3_open", api.open) &&
               resolve(library, "sqlite3_open_v2", api.open_v2) &&
               resolve(library, "sqlite3_close", api.close) &&
               resolve(library, "sqlite3_busy_timeout", api.busy_timeout) &&
               resolve(library, "sqlite3_exec", api.exec) &&
               resolve(library, "sqlite3_prepare_v2", api.prepare_v2) &&
               resolve(library, "sqlite3_finalize", api.finalize) &&
               resolve(library, "sqlite3_bind_int64", api.bind_int64) &&
               resolve(library, "sqlite3_bind_text", api.bind_text) &&
               resolve(library, "sqlite3_step", api.step) &&
               resolve(library, "sqlite3_reset", api.reset) &&
               resolve(library, "sqlite3_column_int64", api.column_int64) &&
               resolve(library, "sqlite3_column_text", api.column_text) &&
               resolve(library, "sqlite3_column_bytes", api.column_bytes) &&
               resolve(library, "sqlite3_changes", api.changes) &&
               resolve(library, "sqlite3_last_insert_rowid", api.last_insert_rowid);
  // Entries found before the missing one point into the library being released, so the whole table
  // is blanked. If only the last name were missing, fifteen such pointers would otherwise remain.
  if (!found) {
    FreeLibrary(library);
    api = SqliteApi{};
    return fail(Error::IOError);
  }
  // The handle is not kept, so nothing can unload the library later; the pointers in `api` depend
  // on that.
  return {};  // the library stays loaded for the life of the process
}

}  // namespace vell

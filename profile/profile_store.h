// The profile's four SQLite databases, opened lazily on first use and kept
// open until shut-down, and the statement pattern every store operation
// follows: prepare, bind (values always bound, never joined into SQL), step,
// read, finalize on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/arena.h"
#include "common/result.h"
#include "profile/profile_stores.h"
#include "profile/sqlite_api.h"

namespace vell {

// Paths are UTF-8, at most 4,096 bytes. An empty path (a private window sets
// none) makes the store unavailable: every operation fails with IOError and
// no database file is created. False (path left empty) when the text does
// not fit or holds a NUL.
bool setStorePath(ProfileStores& stores, StoreId store, std::string_view path);
std::string_view storePath(const ProfileStores& stores, StoreId store);

// Closes the connection (shut-down, in the order the browser core chooses).
void closeStore(ProfileStores& stores, StoreId store);

// The store's connection, opening and preparing the database on the first
// successful call: busy timeout 25 ms, the pragmas, the store's schema.
// Later calls return the cached connection without touching the file.
Result<sqlite3*> openHistoryStore(ProfileStores& stores);
Result<sqlite3*> openBookmarkStore(ProfileStores& stores);
Result<sqlite3*> openDownloadStore(ProfileStores& stores);
Result<sqlite3*> openZoomStore(ProfileStores& stores);

// Binds text that outlives the statement (no copy). An empty text binds
// the empty string, never NULL: the list queries rely on instr(x, '') = 1.
Status bindStoreText(sqlite3_stmt* statement, int index, const char* text, std::size_t length);

// One prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement() = default;
  ~Statement() { finalize(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQL is a NUL-terminated literal; IOError on failure.
  Status prepare(sqlite3* connection, const char* sql);
  Status bindInt64(int index, std::int64_t value);
  Status bindText(int index, std::string_view text);
  int step();
  // Steps a statement that changes rows: IOError unless it ends with done.
  Status stepDone();
  // Makes the statement ready to step again; its bindings stay until rebound.
  Status reset();
  std::int64_t int64At(int column);
  // A NULL value is IOError. The view lasts until the next step or finalize.
  Result<std::string_view> textAt(int column);
  void finalize();
  sqlite3_stmt* handle() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Copies column text into the request's arena (OutOfMemory when it is full).
Result<std::string_view> copyToArena(Arena& arena, std::string_view text);

// Runs SQL without parameters; IOError on failure.
Status execStatement(sqlite3* connection, const char* sql);

// "?1" .. "?100" helpers for the 1-to-100-id operations: binds each id to
// `firstIndex` + its position; the rest of the 100 placeholders stay NULL.
Status bindIdList(Statement& statement, int firstIndex, const std::uint32_t* ids, std::size_t count);

// 1 to 100 ids, none of them 0.
bool isValidIdList(const std::uint32_t* ids, std::size_t count);

inline constexpr std::size_t kMaxIdsPerChange = 100;
inline constexpr std::size_t kReplyBudget = 24576;

}  // namespace vell

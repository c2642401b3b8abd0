// The value the profile's stores live in, apart from the store operations
// so that a header can hold or pass it without SQLite's header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/result.h"

struct sqlite3;

namespace vell {

struct SqliteApi;
// Fills the process-wide SQLite table (sqlite_api.h).
using SqliteFiller = Status (*)(SqliteApi& api);

enum class StoreId : std::uint8_t { History = 0, Bookmarks = 1, Downloads = 2, Zoom = 3 };
inline constexpr std::size_t kStoreCount = 4;

struct ProfileStore {
  char path[4097] = {};
  sqlite3* connection = nullptr;
};

// The profile folder and its four stores. The browser core holds the one
// value beside the profile's tables and hands it to every store operation;
// tests own fresh ones. What is still open when it ends is closed then.
struct ProfileStores {
  ProfileStores() = default;
  ~ProfileStores();
  ProfileStores(const ProfileStores&) = delete;
  ProfileStores& operator=(const ProfileStores&) = delete;

  char folder[4097] = {};  // empty in a private window
  ProfileStore entries[kStoreCount];
  // How the first store operation loads SQLite: null for the platform's
  // loader (fillSqliteApi); tests of the loader name another library.
  SqliteFiller sqliteFiller = nullptr;
};

}  // namespace vell

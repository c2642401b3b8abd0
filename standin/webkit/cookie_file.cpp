/*
 * Deletes a site's cookies directly in a SQLite file and decides when the completion of such a
 * deletion runs. The deletion works at once on the calling thread and knows nothing of the hold.
 * Completions pass through one mutex-guarded hold state and are posted to the dispatcher outside
 * its lock.
 */
#include "standin/webkit/cookie_file.h"

#include <mutex>
#include <vector>

#include "profile/sqlite_api.h"
#include "standin/model/url.h"
#include "standin/runtime/engine_log.h"
#include "standin/webkit/dispatcher.h"

namespace vell::standin {
namespace {

struct HeldDeletions {
  std::mutex mutex;
  bool hold = false;
  std::vector<std::function<void()>> kept;
};

HeldDeletions& held() {
  static HeldDeletions* instance = new HeldDeletions();
  return *instance;
}

}  // namespace

long deleteRegistrableDomainCookies(const std::string& file, const std::string& domain, bool includeHttpOnly) {
  if (file.empty() || domain.empty() || !loadSqliteApi()) return -1;
  const SqliteApi& api = sqliteApi();
  sqlite3* db = nullptr;
  if (api.open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != kSqliteOk) {
    // SQLite can hand back a handle even when opening fails, and it still has to be closed.
    if (db != nullptr) api.close(db);
    return -1;
  }
  // ?1 is compared as given with lower-cased rows, so it must be lower case. substr takes one
  // character more than the domain: for "example.com" the last 12 of "a.example.com" are
  // ".example.com", a match, while "badexample.com" yields "dexample.com", none.
  static constexpr char kDelete[] =
      "DELETE FROM Cookie WHERE (lower(ltrim(domain,'.'))=?1 OR substr(lower(domain),-length(?1)-1)=('.'||?1)) "
      "AND (?2=1 OR httponly=0)";
  sqlite3_stmt* statement = nullptr;
  long deleted = -1;
  if (api.prepare_v2(db, kDelete, -1, &statement, nullptr) == kSqliteOk &&
      api.bind_text(statement, 1, domain.c_str(), static_cast<int>(domain.size()), SQLITE_TRANSIENT) == kSqliteOk &&
      api.bind_int64(statement, 2, includeHttpOnly ? 1 : 0) == kSqliteOk && api.step(statement) == kSqliteDone) {
    deleted = api.changes(db);
  }
  if (statement != nullptr) api.finalize(statement);
  api.close(db);
  return deleted;
}

void completeSiteCookieDeletion(std::function<void()> completion) {
  HeldDeletions& h = held();
  {
    // Testing the flag and keeping the completion under one lock means a release cannot slip
    // between them and leave it behind.
    std::lock_guard lock(h.mutex);
    if (h.hold) {
      h.kept.push_back(std::move(completion));
      return;
    }
  }
  postTask(std::move(completion));
}

void holdSiteCookieDeletions(bool hold) {
  HeldDeletions& h = held();
  std::vector<std::function<void()>> released;
  {
    std::lock_guard lock(h.mutex);
    h.hold = hold;
    if (!hold) released.swap(h.kept);
  }
  for (auto& completion : released) postTask(std::move(completion));
}

}  // namespace vell::standin

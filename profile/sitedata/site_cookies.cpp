// Cookies of the engine's own cookie database, read-only: pages of rows,
// values on demand, one cookie expired through the page, and the site's
// cookies cleared through the engine.
#include <array>
#include <cstring>

#include "common/display_text.h"
#include "common/text.h"
#include "profile/address.h"
#include "profile/profile_paths.h"
#include "profile/sitedata/site_inspector.h"
#include "profile/sqlite_api.h"
#include "profile/uri.h"

namespace vell {
namespace {

// Selects the cookies that a page would see. ?1 is the host, ?2 the path, ?3 the time in ms, ?4 is
// 1 for https. A domain without a leading dot must equal the host; one with a dot also matches as
// a suffix, so ".b.c" fits host "a.b.c" and "b.c" itself. A path matches whole or up to a slash:
// "/docs" fits "/docs/a" but not "/docsets". Session cookies skip the expiry test, and secure ones
// need https.
constexpr std::string_view kCookieMatch =
    "(domain=?1 COLLATE NOCASE OR (substr(domain,1,1)='.' AND (domain=('.'||?1) COLLATE NOCASE OR "
    "substr(?1,-length(domain))=domain COLLATE NOCASE))) AND (path=?2 OR (length(path)>0 AND "
    "substr(?2,1,length(path))=path AND (substr(path,-1)='/' OR substr(?2,length(path)+1,1)='/'))) AND "
    "(session=1 OR expires>?3) AND (?4=1 OR secure=0)";

// listCookiePage reads these columns by number, so their order is fixed. The BLOB cast makes
// length count bytes instead of characters, and lastupdated travels as text so that it can be
// compared unchanged later.
constexpr std::string_view kPageSelect =
    "SELECT rowid,name,domain,path,expires,session,httponly,secure,length(CAST(value AS BLOB)),"
    "CAST(lastupdated AS TEXT) FROM Cookie WHERE ";
// An empty ?5 switches the filter off. instr looks for the literal text, so '%' and '_' in a
// filter have no special meaning.
constexpr std::string_view kPageFilter =
    " AND (?5='' OR instr(lower(name),lower(?5))>0 OR instr(lower(domain),lower(?5))>0 OR "
    "instr(lower(path),lower(?5))>0) ORDER BY ";
// Indexed by CookieQuery::sortKey. The direction word is appended after the last term, so in the
// expiry entry it reverses only `expires`: session cookies stay behind the dated ones in both
// directions.
constexpr std::array<std::string_view, kCookieSortKeyCount> kSortExpressions = {
    "name", "domain", "path", "CASE WHEN session=1 THEN 1 ELSE 0 END, expires", "length(CAST(value AS BLOB))"};
// The tie-breakers end in the unique rowid, which makes the order total; without it, rows with
// equal keys could repeat or vanish between two offsets.
constexpr std::string_view kPageTail = ",name,domain,path,rowid LIMIT 33 OFFSET ?6";

constexpr std::string_view kValueSelect = "SELECT value,httponly FROM Cookie WHERE ";
// SQLite can give a deleted row's rowid to a new row, so the other columns must match too. The
// numbers go on after the four of kCookieMatch.
constexpr std::string_view kValueIdentity =
    " AND rowid=?5 AND name=?6 AND domain=?7 AND path=?8 AND CAST(lastupdated AS TEXT)=?9";
// Looks for the stored key alone, without host or expiry tests, so an expired row that is still in
// the table counts as existing.
constexpr std::string_view kExistence = "SELECT 1 FROM Cookie WHERE name=?1 AND domain=?2 AND path=?3";

constexpr std::size_t kCookieFieldCut = 256;
// Bytes of shown name, domain and path for a whole page. With all three cut at 256 a row costs
// 768, so five rows take 3840 and a sixth ends the page.
constexpr std::size_t kMetadataBudget = 3900;
constexpr std::size_t kCookieValueCut = 2048;

// Makes SQLite copy the bound text during the call, so callers may bind views that end before the
// statement does.
const auto kTransient = SQLITE_TRANSIENT;

// Finalises the statement and closes the database when the operation ends.
struct SqliteScope {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  ~SqliteScope() {
    // The statement goes first: SQLite does not fully close a connection that still has an open
    // statement.
    if (statement != nullptr) sqliteApi().finalize(statement);
    if (db != nullptr) sqliteApi().close(db);
  }
};

bool bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  // A null pointer would bind SQL NULL instead of ''. The test ?5='' would then not be true, and
  // an empty filter would drop every row.
  return sqliteApi().bind_text(statement, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                               kTransient) == kSqliteOk;
}

bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct CookieMatch {
  std::string_view host;
  std::string_view path;
  bool https = false;
};

// Splits an address into the parts that kCookieMatch compares. Only http and https are accepted,
// in any letter case.
Result<CookieMatch> cookieMatchOf(std::string_view address) {
  auto parts = parseUri(address);
  if (!parts) return fail(Error::InvalidURL);
  CookieMatch match;
  if (asciiEqualsIgnoringCase(parts->scheme, "https")) {
    match.https = true;
  } else if (!asciiEqualsIgnoringCase(parts->scheme, "http")) {
    return fail(Error::InvalidURL);
  }
  if (parts->host.empty() || parts->host.find('%') != std::string_view::npos) return fail(Error::InvalidURL);
  match.host = parts->host;
  // The 3 is the "://" after the scheme. With scheme "https" and authority "a.b:81" the path
  // starts at 5 + 3 + 6 = 14, and a rest of "/x?y" is then cut to "/x".
  const std::size_t pathStart = parts->scheme.size() + 3 + parts->authority.size();
  std::string_view rest = pathStart <= address.size() ? address.substr(pathStart) : std::string_view{};
  rest = rest.substr(0, rest.find_first_of("?#"));
  // An address without a path asks for the root, and an empty ?2 would miss cookies stored with
  // path "/".
  match.path = rest.empty() ? std::string_view("/") : rest;
  return match;
}

// Fills ?1 to ?4, which the page query and the value query share; both bind their own parameters
// from ?5 on.
Status bindCookieMatch(sqlite3_stmt* statement, std::string_view address, std::uint64_t nowMs) {
  auto match = cookieMatchOf(address);
  if (!match) return fail(match.error());
  const bool bound = bindText(statement, 1, match->host) && bindText(statement, 2, match->path) &&
                     sqliteApi().bind_int64(statement, 3, static_cast<sqlite3_int64>(nowMs)) == kSqliteOk &&
                     sqliteApi().bind_int64(statement, 4, match->https ? 1 : 0) == kSqliteOk;
  if (!bound) return fail(Error::IOError);
  return {};
}

bool isTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_|~`").find(c) != std::string_view::npos;
}

// A cookie is removed by having the page write an expired one with the same name, domain and path.
// Whatever such a cookie text cannot express exactly is therefore not removable.
bool removableCookie(const CookieRow& row) {
  if (row.name.empty() || row.domain.empty() || row.path.empty()) return false;
  // Shortened fields are only prefixes and would name another cookie; HttpOnly cookies are out of
  // reach for page script.
  if (row.metadataShortened || row.httpOnly) return false;
  // A Path attribute that does not start with '/' is replaced by the default path, and a trailing
  // space is trimmed, so either would hit a different path.
  if (row.path.front() != '/' || row.path.back() == ' ') return false;
  for (const char c : row.path) {
    // ';' would end the Path attribute early. Bytes outside ASCII fail one of the two bounds
    // whether char is signed or not.
    if (c < 32 || c > 126 || c == ';') return false;
  }
  for (const char c : row.name) {
    if (!isTokenCharacter(c)) return false;
  }
  // Only a dotted domain is later written as a Domain attribute, so only that kind is checked
  // character by character.
  if (row.domain.front() == '.') {
    for (const char c : row.domain.substr(1)) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.';
      if (!ok) return false;
    }
  }
  return true;
}

// The view belongs to the statement and ends with its next step or its finalising, so callers copy
// what they keep. isNull tells SQL NULL from an empty text.
std::string_view columnText(sqlite3_stmt* statement, int column, bool& isNull) {
  const unsigned char* text = sqliteApi().column_text(statement, column);
  isNull = text == nullptr;
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqliteApi().column_bytes(statement, column))};
}

}  // namespace

// The caller owns the returned handle; the callers here give it to a SqliteScope at once.
Result<sqlite3*> SiteInspector::openCookieDatabase() {
  const std::string_view folder = host_.profileFolder();
  if (folder.empty()) return fail(Error::IOError);
  char path[4096];
  std::size_t length = 0;
  const char separator[2] = {kPathSeparator, '\0'};
  if (!appendPlainText(path, sizeof path, length, folder) || !appendPlainText(path, sizeof path, length, separator) ||
      !appendPlainText(path, sizeof path, length, "Cookies.db")) {
    return fail(Error::NoSpaceLeft);
  }
  VELL_TRY(loadSqliteApi());
  sqlite3* db = nullptr;
  const int opened = sqliteApi().open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr);
  if (db == nullptr) return fail(Error::IOError);
  // open_v2 can hand out a handle even when it fails, and that handle has to be closed as well.
  if (opened != kSqliteOk) {
    sqliteApi().close(db);
    return fail(Error::IOError);
  }
  return db;
}

// Builds one page of rows from `query.offset` on. It ends when the rows run out, when
// kCookiePageRows are held or when the metadata budget is used up; the last two set `more`.
Result<std::unique_ptr<CookiePage>> SiteInspector::listCookiePage(std::string_view address, const CookieQuery& query) {
  SqliteScope scope;
  auto db = openCookieDatabase();
  if (!db) return fail(db.error());
  scope.db = *db;
  // The key indexes a fixed table of SQL pieces, so it is checked first. The filter text is bound
  // as a parameter and does not become part of the statement.
  if (query.sortKey >= kSortExpressions.size()) return fail(Error::IOError);
  char sql[1024];
  std::size_t length = 0;
  const bool fits = appendPlainText(sql, sizeof sql, length, kPageSelect) &&
                    appendPlainText(sql, sizeof sql, length, kCookieMatch) &&
                    appendPlainText(sql, sizeof sql, length, kPageFilter) &&
                    appendPlainText(sql, sizeof sql, length, kSortExpressions[query.sortKey]) &&
                    appendPlainText(sql, sizeof sql, length, query.descending ? " DESC" : " ASC") &&
                    appendPlainText(sql, sizeof sql, length, kPageTail);
  if (!fits) return fail(Error::NoSpaceLeft);
  if (sqliteApi().prepare_v2(scope.db, sql, static_cast<int>(length), &scope.statement, nullptr) != kSqliteOk) {
    return fail(Error::IOError);
  }
  VELL_TRY(bindCookieMatch(scope.statement, address, host_.unixTimeMs()));
  if (!bindText(scope.statement, 5, query.filter) ||
      sqliteApi().bind_int64(scope.statement, 6, query.offset) != kSqliteOk) {
    return fail(Error::IOError);
  }
  std::unique_ptr<CookiePage> page(new (std::nothrow) CookiePage);
  if (!page) return fail(Error::OutOfMemory);
  std::size_t budget = kMetadataBudget;
  for (;;) {
    const int step = sqliteApi().step(scope.statement);
    if (step == kSqliteDone) break;
    if (step != kSqliteRow) return fail(Error::IOError);
    // This row lies beyond a full page; it proves that more follow and is not stored.
    if (page->count == kCookiePageRows) {
      page->more = true;
      break;
    }
    bool nullName = false, nullDomain = false, nullPath = false, nullUpdated = false;
    const std::string_view name = columnText(scope.statement, 1, nullName);
    const std::string_view domain = columnText(scope.statement, 2, nullDomain);
    const std::string_view path = columnText(scope.statement, 3, nullPath);
    // One row with a NULL field or invalid UTF-8 fails the whole page instead of being skipped,
    // which would put the row count and the next offset out of step.
    if (nullName || nullDomain || nullPath) return fail(Error::IOError);
    if (!isValidUtf8(name) || !isValidUtf8(domain) || !isValidUtf8(path)) return fail(Error::InvalidText);
    const std::size_t nameCut = utf8PrefixLength(name, kCookieFieldCut);
    const std::size_t domainCut = utf8PrefixLength(domain, kCookieFieldCut);
    const std::size_t pathCut = utf8PrefixLength(path, kCookieFieldCut);
    const std::size_t cost = nameCut + domainCut + pathCut;
    // The row that does not fit is not counted, so the next page, which starts at offset plus
    // count, begins with it.
    if (cost > budget) {
      page->more = true;
      break;
    }
    const std::string_view updated = columnText(scope.statement, 9, nullUpdated);
    CookieIdentity& identity = page->identities[page->count];
    identity.rowid = sqliteApi().column_int64(scope.statement, 0);
    // The identity keeps the full texts for later lookups, while the row shows prefixes of these
    // same copies. Both therefore live as long as the page's arena.
    identity.name = page->arena.copyText(name);
    identity.domain = page->arena.copyText(domain);
    identity.path = page->arena.copyText(path);
    identity.lastUpdated = page->arena.copyText(updated);
    if (identity.name.data() == nullptr || identity.domain.data() == nullptr || identity.path.data() == nullptr ||
        identity.lastUpdated.data() == nullptr) {
      return fail(Error::OutOfMemory);
    }
    CookieRow& row = page->rows[page->count];
    row.id = static_cast<std::uint32_t>(page->count);
    row.name = identity.name.substr(0, nameCut);
    row.domain = identity.domain.substr(0, domainCut);
    row.path = identity.path.substr(0, pathCut);
    // Session cookies carry no usable expiry, so it is reported as 0 together with hasExpires
    // false.
    row.hasExpires = sqliteApi().column_int64(scope.statement, 5) != 1;
    row.expires = row.hasExpires ? sqliteApi().column_int64(scope.statement, 4) : 0;
    const std::int64_t valueLength = sqliteApi().column_int64(scope.statement, 8);
    row.length = valueLength < 0 ? 0 : static_cast<std::uint64_t>(valueLength);
    row.httpOnly = sqliteApi().column_int64(scope.statement, 6) == 1;
    row.secure = sqliteApi().column_int64(scope.statement, 7) == 1;
    // Uses the same limit as readCookieValue: a value of 2048 bytes is delivered whole, one of
    // 2049 is marked as shortened.
    row.shortened = row.length > kCookieValueCut;
    row.metadataShortened = nameCut < name.size() || domainCut < domain.size() || pathCut < path.size();
    // Must come after the fields above, since removableCookie reads the row's names, httpOnly and
    // metadataShortened.
    row.removable = removableCookie(row);
    budget -= cost;
    ++page->count;
  }
  return page;
}

namespace {

// Finds one listed cookie again by identity and under the same match rules, with the current time
// and address. A cookie that expired or changed since the listing yields no row. `statement` may
// be set even on failure, so the caller's scope has to finalise it.
Status prepareCookieValueQuery(sqlite3* db, std::string_view address, const CookieIdentity& identity,
                               std::uint64_t nowMs, sqlite3_stmt*& statement) {
  char sql[1024];
  std::size_t length = 0;
  const bool fits = appendPlainText(sql, sizeof sql, length, kValueSelect) &&
                    appendPlainText(sql, sizeof sql, length, kCookieMatch) &&
                    appendPlainText(sql, sizeof sql, length, kValueIdentity);
  if (!fits) return fail(Error::IOError);
  if (sqliteApi().prepare_v2(db, sql, static_cast<int>(length), &statement, nullptr) != kSqliteOk) {
    return fail(Error::IOError);
  }
  VELL_TRY(bindCookieMatch(statement, address, nowMs));
  const bool bound = sqliteApi().bind_int64(statement, 5, identity.rowid) == kSqliteOk &&
                     bindText(statement, 6, identity.name) && bindText(statement, 7, identity.domain) &&
                     bindText(statement, 8, identity.path) && bindText(statement, 9, identity.lastUpdated);
  if (!bound) return fail(Error::IOError);
  return {};
}

}  // namespace

// Values are not kept in the page; each request reads its value from the database again through
// the row's stored identity.
Result<std::string_view> SiteInspector::readCookieValue(const CookiePage& page, Arena& arena,
                                                        std::string_view address, std::uint32_t row) {
  if (row >= page.count) return fail(Error::NotFound);
  SqliteScope scope;
  auto db = openCookieDatabase();
  if (!db) return fail(db.error());
  scope.db = *db;
  VELL_TRY(prepareCookieValueQuery(scope.db, address, page.identities[row], host_.unixTimeMs(), scope.statement));
  const int step = sqliteApi().step(scope.statement);
  // No row means that the cookie changed, expired or no longer matches the address since the page
  // was listed.
  if (step == kSqliteDone) return fail(Error::NotFound);
  if (step != kSqliteRow) return fail(Error::IOError);
  bool isNull = false;
  const std::string_view value = columnText(scope.statement, 0, isNull);
  if (isNull) return fail(Error::IOError);
  if (!isValidUtf8(value)) return fail(Error::InvalidText);
  // The copy has to be made here, because `scope` finalises the statement on return and the column
  // text ends with it.
  const std::string_view copy = arena.copyText(value.substr(0, utf8PrefixLength(value, kCookieValueCut)));
  if (copy.data() == nullptr) return fail(Error::OutOfMemory);
  return copy;
}

// Each refusal comes back as empty text: a private window, no target with the cookie details
// permission, or an address that isAcceptableAddress rejects.
std::string_view SiteInspector::inspectedPageAddress(std::uint64_t callerTab, std::string_view callerId,
                                                     char* buffer, std::size_t capacity) {
  if (host_.isPrivateWindow()) return {};
  const auto view = findInspectorTarget(callerTab, callerId, Permission::SiteDataCookieDetails);
  if (!view) return {};
  const std::string_view address = host_.committedAddress(*view, buffer, capacity);
  return isAcceptableAddress(address) ? address : std::string_view{};
}

// `present` says that the request belongs to the current session, `available` that the cookies
// could be read. The first successful read is cached and served to later calls, whatever address
// they pass; a failed read is not cached, so the next call tries again.
CookieRowList SiteInspector::getCookiePage(std::uint64_t callerTab, std::string_view callerId,
                                           std::uint64_t generation, std::string_view address) {
  CookieRowList list;
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation) {
    return list;
  }
  list.present = true;
  list.generation = session_.generation;
  if (!overviewCookies_) {
    auto page = listCookiePage(address, CookieQuery{});
    if (!page) return list;
    overviewCookies_ = std::move(*page);
  }
  list.available = true;
  list.rows = overviewCookies_->rows;
  list.count = overviewCookies_->count;
  list.more = overviewCookies_->more;
  return list;
}

// Each call reads a new page, which replaces the previous one. The returned rows refer to
// detailsCookies_ and end with the next call.
CookiePageView SiteInspector::getCookieDetails(std::uint64_t callerTab, std::string_view callerId,
                                               std::uint64_t generation, const CookieQuery& query,
                                               std::string_view address) {
  CookiePageView view;
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation) {
    return view;
  }
  view.present = true;
  view.generation = session_.generation;
  view.offset = query.offset;
  // Dropped before the read, so after a failure no old page is left for value or delete requests
  // to refer to.
  detailsCookies_.reset();
  auto page = listCookiePage(address, query);
  if (!page) return view;
  detailsCookies_ = std::move(*page);
  // The new number makes references into the previous page stale: row 2 of the old page is not
  // taken for row 2 of this one.
  cookiePageRevision_ = checkedAdd<std::uint64_t>(cookiePageRevision_, 1);
  detailsOffset_ = query.offset;
  view.available = true;
  view.pageRevision = cookiePageRevision_;
  view.rows = detailsCookies_->rows;
  view.count = detailsCookies_->count;
  if (detailsCookies_->more) {
    view.hasNext = true;
    // Counts the rows actually held, as the budget may end a page early: offset 32 with 5 rows
    // gives 37. The sum is made in 64 bits and capped, so it cannot wrap to a small offset.
    const std::uint64_t next = std::uint64_t{query.offset} + detailsCookies_->count;
    view.next = next > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(next);
  }
  return view;
}

std::optional<std::string_view> SiteInspector::getCookieValue(std::uint64_t callerTab, std::string_view callerId,
                                                              const CookieValueReference& reference,
                                                              std::string_view address, Arena& arena) {
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      reference.generation != session_.generation) {
    return std::nullopt;
  }
  const CookiePage* page = nullptr;
  // A details page can be replaced within one generation, so its references also carry a page
  // revision; references to the overview page are checked by generation alone.
  if (reference.fromDetailsPage) {
    if (reference.pageRevision != cookiePageRevision_ || !detailsCookies_) return std::nullopt;
    page = detailsCookies_.get();
  } else {
    if (!overviewCookies_) return std::nullopt;
    page = overviewCookies_.get();
  }
  auto value = readCookieValue(*page, arena, address, reference.row);
  if (!value) return std::nullopt;
  return *value;
}

// Checks the request, asks the user, then checks again before startCookieDeletion. Started means
// that the deletion was posted, not that the cookie is gone; isCookieGone tells that later.
ChangeOutcome SiteInspector::deleteCookie(std::uint64_t callerTab, std::string_view callerId, std::uint32_t row,
                                          std::uint64_t generation, std::uint64_t pageRevision) {
  // The open flag keeps a second request from putting up another dialog while one is waiting.
  if (session_.confirmationOpen || host_.isPrivateWindow()) return ChangeOutcome::Unavailable;
  // Deleting one cookie needs both permissions: details, because the row comes from the details
  // page, and clear, because it changes the site's data.
  if (!pluginHolds(callerId, Permission::SiteDataCookieDetails) ||
      !findInspectorTarget(callerTab, callerId, Permission::SiteDataCookieClear)) {
    return ChangeOutcome::Unavailable;
  }
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation || pageRevision != cookiePageRevision_ || !detailsCookies_ ||
      row >= detailsCookies_->count || !detailsCookies_->rows[row].removable) {
    return ChangeOutcome::Unavailable;
  }
  // Refers into the page, which can be replaced while the dialog is open, so it is not used after
  // the question. A removable row is not shortened, so the dialog shows the complete name, domain
  // and path.
  const CookieRow& shown = detailsCookies_->rows[row];
  char text[1024];
  std::size_t length = 0;
  const bool fits = appendPlainText(text, sizeof text, length, "删除 Cookie「") &&
                    appendDisplayText(text, sizeof text, length, shown.name) &&
                    appendPlainText(text, sizeof text, length, "」？\n域 ") &&
                    appendDisplayText(text, sizeof text, length, shown.domain) &&
                    appendPlainText(text, sizeof text, length, "\n路径 ") &&
                    appendDisplayText(text, sizeof text, length, shown.path);
  if (!fits) return ChangeOutcome::Unavailable;
  session_.confirmationOpen = true;
  const bool confirmed = host_.showConfirmDialog("删除 Cookie？", {text, length});
  session_.confirmationOpen = false;
  if (!confirmed) return ChangeOutcome::Cancelled;
  // Permissions and target are looked up again, since either can change while the dialog waits;
  // the address is read only now for the same reason.
  if (!pluginHolds(callerId, Permission::SiteDataCookieDetails)) return ChangeOutcome::Unavailable;
  const auto view = findInspectorTarget(callerTab, callerId, Permission::SiteDataCookieClear);
  if (!view) return ChangeOutcome::Unavailable;
  char address[kOriginCapacity + 1];
  const std::string_view committed = host_.committedAddress(*view, address, sizeof address);
  if (!isAcceptableAddress(committed)) return ChangeOutcome::Unavailable;
  return startCookieDeletion(callerTab, callerId, row, generation, pageRevision, committed)
             ? ChangeOutcome::Started
             : ChangeOutcome::Unavailable;
}

// Repeats the row checks because the details page may have been replaced during the dialog; the
// page revision ensures that `row` still means the cookie that the user saw.
bool SiteInspector::startCookieDeletion(std::uint64_t callerTab, std::string_view callerId, std::uint32_t row,
                                        std::uint64_t generation, std::uint64_t pageRevision,
                                        std::string_view address) {
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation || pageRevision != cookiePageRevision_ || !detailsCookies_ ||
      row >= detailsCookies_->count || !detailsCookies_->rows[row].removable) {
    return false;
  }
  {
    // This block closes the database before the mutation is posted.
    SqliteScope scope;
    auto db = openCookieDatabase();
    if (!db) return false;
    scope.db = *db;
    if (!prepareCookieValueQuery(scope.db, address, detailsCookies_->identities[row], host_.unixTimeMs(),
                                 scope.statement)) {
      return false;
    }
    if (sqliteApi().step(scope.statement) != kSqliteRow) return false;
    // HttpOnly is read afresh from the database rather than taken from the listed row.
    if (sqliteApi().column_int64(scope.statement, 1) == 1) return false;
  }
  const CookieIdentity& identity = detailsCookies_->identities[row];
  char expiry[1024];
  std::size_t length = 0;
  // Builds the expired cookie from the full identity. Name "sid", path "/a" and domain ".b.c" on a
  // secure row give "sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/a; Domain=.b.c; Secure".
  bool fits = appendPlainText(expiry, sizeof expiry, length, identity.name) &&
              appendPlainText(expiry, sizeof expiry, length, "=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=") &&
              appendPlainText(expiry, sizeof expiry, length, identity.path);
  // A cookie without a leading dot belongs to one host. Writing a Domain attribute for it would
  // address a separate domain cookie and leave this one in place.
  if (fits && !identity.domain.empty() && identity.domain.front() == '.') {
    fits = appendPlainText(expiry, sizeof expiry, length, "; Domain=") &&
           appendPlainText(expiry, sizeof expiry, length, identity.domain);
  }
  // Browsers do not let a cookie without Secure replace a secure one, so the attribute has to be
  // repeated.
  if (fits && detailsCookies_->rows[row].secure) fits = appendPlainText(expiry, sizeof expiry, length, "; Secure");
  if (!fits) return false;
  // The mutation resets every cache: keep the page for the check after the answer.
  std::unique_ptr<CookiePage> moved = std::move(detailsCookies_);
  SiteMutation mutation;
  mutation.group = StorageGroup::Cookies;
  mutation.expireCookie = std::string_view(expiry, length);
  // On a refusal the page ends with `moved`, and the details have to be requested again before
  // another deletion.
  if (!postSiteMutation(mutation)) return false;
  pendingCookieDeletion_.page = std::move(moved);
  pendingCookieDeletion_.row = row;
  pendingCookieDeletion_.present = true;
  return true;
}

// True only when the database was read and holds no such row. False covers both a cookie that is
// still there and a check that could not be made.
bool SiteInspector::isCookieGone() {
  if (!pendingCookieDeletion_.present || !pendingCookieDeletion_.page ||
      pendingCookieDeletion_.row >= pendingCookieDeletion_.page->count) {
    return false;
  }
  const CookieIdentity& identity = pendingCookieDeletion_.page->identities[pendingCookieDeletion_.row];
  SqliteScope scope;
  auto db = openCookieDatabase();
  if (!db) return false;
  scope.db = *db;
  if (sqliteApi().prepare_v2(scope.db, kExistence.data(), static_cast<int>(kExistence.size()), &scope.statement,
                             nullptr) != kSqliteOk) {
    return false;
  }
  if (!bindText(scope.statement, 1, identity.name) || !bindText(scope.statement, 2, identity.domain) ||
      !bindText(scope.statement, 3, identity.path)) {
    return false;
  }
  return sqliteApi().step(scope.statement) == kSqliteDone;
}

bool SiteInspector::isCookieClearCurrent(std::uint64_t callerTab, std::string_view callerId,
                                         std::uint64_t generation) {
  return callerMatches(callerTab, callerId) && session_.state == SiteDataState::Ready &&
         generation == session_.generation;
}

// Asks the user, checks everything again, then starts the engine's clearing. The result arrives
// later through resumeSiteSnapshotAfterLoad.
ChangeOutcome SiteInspector::clearSiteCookies(std::uint64_t callerTab, std::string_view callerId,
                                              std::uint64_t generation) {
  if (session_.confirmationOpen || !host_.canDeleteSiteCookies() ||
      !isCookieClearCurrent(callerTab, callerId, generation) ||
      !findInspectorTarget(callerTab, callerId, Permission::SiteDataCookieClear)) {
    return ChangeOutcome::Unavailable;
  }
  char text[4608];
  std::size_t length = 0;
  const bool fits =
      appendPlainText(text, sizeof text, length, "清除 ") &&
      appendDisplayText(text, sizeof text, length, session_.originText()) &&
      appendPlainText(text, sizeof text, length,
                      " 所属站点的 Cookie？\n将清除同一注册域及其子域的 Cookie，包含登录 Cookie。你可能需要重新登录。");
  if (!fits) return ChangeOutcome::Unavailable;
  session_.confirmationOpen = true;
  const bool confirmed = host_.showConfirmDialog("清除站点 Cookie？", {text, length});
  session_.confirmationOpen = false;
  if (!confirmed) return ChangeOutcome::Cancelled;
  // The session can move on while the dialog is open; an answer given for an earlier generation
  // must not clear cookies for the present one.
  if (!isCookieClearCurrent(callerTab, callerId, generation)) return ChangeOutcome::Unavailable;
  const auto view = findInspectorTarget(callerTab, callerId, Permission::SiteDataCookieClear);
  if (!view) return ChangeOutcome::Unavailable;
  char address[kOriginCapacity + 1];
  const std::string_view committed = host_.committedAddress(*view, address, sizeof address);
  if (!isAcceptableAddress(committed)) return ChangeOutcome::Unavailable;
  beginPageMutation();
  // Set before the engine is asked, and with the session's generation as it stands after
  // beginPageMutation, not the caller's argument. The same number goes to deleteSiteCookies and is
  // compared with requestId afterwards.
  session_.pendingMutation = PendingMutation{session_.generation, MutationKind::CookieClear, true};
  if (!host_.deleteSiteCookies(committed, session_.generation)) {
    // Nothing was started, so the pending mark is taken back and the session reports the failure
    // instead of waiting for an answer.
    session_.pendingMutation = PendingMutation{};
    session_.state = SiteDataState::Failed;
    session_.failure.set(SiteDataFailure::EngineUnavailable);
    return ChangeOutcome::Unavailable;
  }
  return ChangeOutcome::Started;
}

// Completes a cookie clear once the page has loaded again. Answers for another kind of mutation or
// an older generation are ignored.
void SiteInspector::resumeSiteSnapshotAfterLoad(std::uint64_t requestId) {
  if (host_.shuttingDown()) return;
  const PendingMutation& pending = session_.pendingMutation;
  if (!pending.pending || pending.kind != MutationKind::CookieClear || requestId != session_.generation) return;
  if (session_.inspectedTabId == 0) return;
  const SiteTabFacts facts = host_.tabFacts(session_.inspectedTabId);
  // Returns with the mutation still pending, so a later call with the same id can complete it once
  // the tab has a view.
  if (!facts.exists || !facts.hasView) return;
  // `pending` refers to this field, so it must not be read from here on. Clearing it before the
  // reread makes a repeated answer do nothing.
  session_.pendingMutation = PendingMutation{};
  session_.mutation.set(MutationResult::Cleared);
  rereadSnapshot();
}

}  // namespace vell

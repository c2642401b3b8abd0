// The records of the site-data inspector: session states and codes, and the
// cached results that the page replies and the cookie database give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/arena.h"

namespace vell {

// These plain records hold what the inspector asked for and what came back, with result lists kept
// as a pointer and a count instead of owning containers. SiteSnapshot, SiteCatalog and CookiePage
// carry an Arena beside their lists. StoragePage, DatabaseStructure and RecordPage have none, so
// their lists point to memory held elsewhere and must be dropped when that memory is reset. In
// those three, revision names the request, pending and deadline track the wait, and resultPresent
// tells an empty answer from no answer.
enum class SiteDataState : std::uint8_t { Idle, Pending, Ready, Ended, Failed, Expired };

enum class SiteDataFailure : std::uint8_t {
  EngineUnavailable,
  FrameUnavailable,
  SourceChanged,
  WorldUnavailable,
  ContextUnavailable,
  EvaluationFailed,
  ConversionFailed,
  InvalidResult,
  TimedOut,
};
// Must grow with the enum by hand: the values run from 0 to TimedOut at 8, which makes nine.
inline constexpr std::size_t kSiteDataFailureCount = 9;

enum class MutationResult : std::uint8_t { Saved, Removed, Cleared, Conflict, Failed };

enum class MutationKind : std::uint8_t { CacheRemoval, CookieClear, DatabaseMutation };

enum class StorageGroup : std::uint8_t { Cookies, Local, Session };

enum class QueryState : std::uint8_t { Pending, Ready, Changed, Unavailable };

// Answers of the confirmed changes.
enum class ChangeOutcome : std::uint8_t { Started, Cancelled, Unavailable };

// The words that siteData.status and the replies use.
std::string_view siteDataStateWord(SiteDataState state);
std::string_view siteDataFailureWord(SiteDataFailure failure);
std::string_view mutationResultWord(MutationResult result);

// After clear() the value is T{} again, so a reader must test present to tell a stored zero from
// nothing stored.
template <typename T>
struct Optional8 {  // a value and a present flag, as the session stores them
  T value{};
  bool present = false;
  void set(T v) { value = v; present = true; }
  void clear() { value = T{}; present = false; }
};

// The id and kind mean something only while pending is true; the default kind is an ordinary
// value, not a marker for none.
struct PendingMutation {
  std::uint64_t requestId = 0;
  MutationKind kind = MutationKind::CacheRemoval;
  bool pending = false;
};

inline constexpr std::size_t kGroupEntryLimit = 32;
inline constexpr std::size_t kEntryNameLimit = 512;
inline constexpr std::size_t kEntryValueLimit = 2048;

// Texts decoded from page replies may hold NUL bytes: always use their lengths.
struct StorageEntry {
  std::string_view name;
  std::string_view value;
  bool shortened = false;
};

// A group with present set and count 0 was read and found empty; without present there is no
// result to show.
struct EntryGroup {
  const StorageEntry* entries = nullptr;
  std::size_t count = 0;
  bool more = false;
  bool present = false;
};

struct SiteSnapshot {
  Arena arena{1u << 20};
  // The enum value is the index, so Session is slot 2 and a fourth group would need a larger
  // array.
  EntryGroup groups[3];  // by StorageGroup
  bool present = false;
};

// SiteInspector::inspectableDatabase refuses an entry whose name is shortened or whose version is
// absent or 0, so such a database can be listed but not opened.
struct DatabaseEntry {
  std::string_view name;
  std::int64_t version = 0;
  bool hasVersion = false;
  bool shortened = false;
};

struct CacheEntry {
  std::string_view name;
  bool shortened = false;
};

template <typename T>
struct CatalogPart {
  const T* entries = nullptr;
  std::size_t count = 0;
  bool more = false;
  bool present = false;
};

struct SiteCatalog {
  Arena arena{1u << 19};
  CatalogPart<DatabaseEntry> indexedDb;
  CatalogPart<CacheEntry> cacheStorage;
  bool cached = false;
};

inline constexpr std::size_t kStorageQueryLimit = 512;

struct StoragePage {
  std::uint64_t revision = 0;
  char query[kStorageQueryLimit] = {};
  std::size_t queryLength = 0;
  std::uint64_t deadline = 0;
  bool pending = false;
  const StorageEntry* entries = nullptr;
  std::size_t count = 0;
  std::uint32_t total = 0;
  std::uint32_t storageCount = 0;
  bool resultPresent = false;
  std::uint32_t offset = 0;
  std::uint32_t order = 0;
  StorageGroup group = StorageGroup::Local;
  bool valid = false;
  // The view points into this record's own buffer: it ends with the record and changes when query
  // is overwritten.
  std::string_view queryText() const { return {query, queryLength}; }
};

// Cookies of the engine's cookie database.
inline constexpr std::size_t kCookiePageRows = 32;

struct CookieIdentity {
  std::int64_t rowid = 0;
  std::string_view name;
  std::string_view domain;
  std::string_view path;
  std::string_view lastUpdated;
};

struct CookieRow {
  std::uint32_t id = 0;
  std::string_view name;
  std::string_view domain;
  std::string_view path;
  bool hasExpires = false;
  std::int64_t expires = 0;
  std::uint64_t length = 0;
  bool httpOnly = false;
  bool secure = false;
  bool shortened = false;
  bool metadataShortened = false;
  bool removable = false;
};

// Both arrays have 32 fixed slots, so count must not pass kCookiePageRows.
struct CookiePage {
  Arena arena{1u << 18};
  CookieIdentity identities[kCookiePageRows];
  CookieRow rows[kCookiePageRows];
  std::size_t count = 0;
  bool more = false;
};

enum class CookieSortKey : std::uint8_t { Name, Domain, Path, Expiry, Length };
// Bounds the raw sortKey of CookieQuery: 0 to 4 are valid, and 5 is the first value to refuse.
inline constexpr std::size_t kCookieSortKeyCount = 5;

struct CookieQuery {
  std::string_view filter;
  std::uint32_t offset = 0;
  std::uint8_t sortKey = 0;  // CookieSortKey; range-checked before use
  bool descending = false;
};

// IndexedDB.
struct KeyPathInfo {
  const std::string_view* parts = nullptr;
  std::size_t count = 0;
  // Not the same as count > 1: IndexedDB treats the key path ["id"] as an array with one part,
  // unlike the plain string "id".
  bool compound = false;
  bool shortened = false;
};

struct IndexInfo {
  std::string_view name;
  bool hasKeyPath = false;
  KeyPathInfo keyPath;
  bool shortened = false;
  bool unique = false;
  bool multiEntry = false;
};

struct StoreInfo {
  std::string_view name;
  // False is a normal case, since an IndexedDB store may keep its keys outside the records.
  bool hasKeyPath = false;
  KeyPathInfo keyPath;
  const IndexInfo* indexes = nullptr;
  std::size_t indexCount = 0;
  bool shortened = false;
  bool autoIncrement = false;
  bool more = false;
};

struct ValuePreview {
  std::string_view text;
  bool shortened = false;
};

struct RecordEntry {
  ValuePreview key;
  ValuePreview value;
};

inline constexpr std::size_t kRecordPageSize = 10;
// With pages of 10, the last page starts at 190. requestRecordPage writes its own bound as 199, so
// change the two together.
inline constexpr std::uint16_t kRecordLimit = 200;
inline constexpr std::size_t kDatabaseReplyLimit = 20480;

struct DatabaseStructure {
  std::uint64_t revision = 0;
  std::uint64_t deadline = 0;
  bool pending = false;
  const StoreInfo* stores = nullptr;
  std::size_t storeCount = 0;
  // The page script's verdict, to be read only when resultPresent is set; waiting for the reply is
  // tracked by pending instead.
  QueryState state = QueryState::Pending;
  bool more = false;
  bool resultPresent = false;
  std::uint32_t databaseIndex = 0;
  // Set before the request is posted, so active without pending or resultPresent means that the
  // request failed or its reply was unusable.
  bool active = false;
};

struct RecordPage {
  std::uint64_t revision = 0;
  std::uint64_t deadline = 0;
  bool pending = false;
  const RecordEntry* records = nullptr;
  std::size_t count = 0;
  bool hasNext = false;
  std::uint16_t next = 0;
  QueryState state = QueryState::Pending;
  bool capped = false;
  bool resultPresent = false;
  std::uint32_t storeIndex = 0;
  std::uint16_t offset = 0;
  bool valid = false;
};

}  // namespace vell

// The browser side of the site-data inspector: one inspection session bound
// to a plug-in's page, the requests it posts to the inspected page, the
// strictly checked replies it caches, the cookie database it reads and the
// confirmed changes. Everything runs on the user-interface thread; the
// request numbers are the only guard against late replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"
#include "common/permission.h"
#include "common/result.h"
#include "profile/sitedata/site_data_host.h"
#include "profile/sitedata/site_data_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vell {

inline constexpr std::size_t kOwnerIdCapacity = 96;
inline constexpr std::size_t kOriginCapacity = 4096;
inline constexpr std::uint64_t kSiteRequestTimeoutMs = 5000;
inline constexpr std::uint64_t kSnapshotLifetimeMs = 300000;
inline constexpr std::uint64_t kDatabaseChangeWindowMs = 3500;

struct PendingCookieDeletion {
  std::unique_ptr<CookiePage> page;
  std::uint32_t row = 0;
  bool present = false;
};

struct SiteDataSession {
  char owner[kOwnerIdCapacity] = {};
  std::size_t ownerLength = 0;
  std::uint64_t boundPageTabId = 0;
  std::uint64_t inspectedTabId = 0;
  char origin[kOriginCapacity] = {};
  std::size_t originLength = 0;
  std::uint64_t generation = 0;
  std::uint64_t deadline = 0;
  SiteDataState state = SiteDataState::Idle;
  Optional8<SiteDataFailure> failure;
  Optional8<MutationResult> mutation;
  bool catalogRequested = false;
  bool catalogPending = false;
  std::uint64_t catalogDeadline = 0;
  PendingMutation pendingMutation;
  bool confirmationOpen = false;

  std::string_view ownerId() const { return {owner, ownerLength}; }
  std::string_view originText() const { return {origin, originLength}; }
};

// The argument of a changing snapshot request.
struct SiteMutation {
  StorageGroup group = StorageGroup::Local;
  std::string_view key;
  std::optional<std::string_view> previous;
  std::optional<std::string_view> replacement;
  std::optional<std::string_view> newKey;
  bool clear = false;
  std::optional<std::string_view> expireCookie;
};

// Accessor results for the plug-in API.
struct SiteDataStatus {
  std::string_view origin;
  std::uint64_t generation = 0;
  SiteDataState state = SiteDataState::Idle;
  Optional8<SiteDataFailure> failure;
  Optional8<MutationResult> mutation;
  bool writable = false;
  bool cookieDetails = false;
  bool cookieRemove = false;
  bool cookieClear = false;
  bool cacheWritable = false;
  bool recordPreview = false;
  bool databaseWritable = false;
};

struct EntrySummary {
  std::string_view name;
  std::uint64_t length = 0;
  std::uint32_t id = 0;
  bool shortened = false;
};

struct SiteEntryList {
  bool present = false;
  std::uint64_t generation = 0;
  bool available = false;
  bool more = false;
  std::size_t count = 0;  // summaries written into the caller's array
};

struct SiteCatalogView {
  bool present = false;
  std::uint64_t generation = 0;
  std::uint8_t state = 2;  // 0 pending, 1 ready, 2 unavailable
  CatalogPart<DatabaseEntry> indexedDb;
  CatalogPart<CacheEntry> cacheStorage;
};

struct StorageValueReference {
  std::uint64_t generation = 0;
  std::uint64_t pageRevision = 0;
  bool fromPage = false;
  std::uint32_t index = 0;
  StorageGroup group = StorageGroup::Local;
};

struct StoragePageView {
  std::uint64_t generation = 0;
  std::uint64_t pageRevision = 0;
  std::uint32_t offset = 0;
  std::uint32_t total = 0;
  std::uint32_t storageCount = 0;
  QueryState state = QueryState::Unavailable;  // Pending, Ready or Unavailable
  std::size_t count = 0;
};

struct DatabaseView {
  bool present = false;
  std::uint64_t generation = 0;
  std::uint32_t index = 0;
  std::uint64_t revision = 0;
  QueryState state = QueryState::Pending;
  bool more = false;
  const StoreInfo* stores = nullptr;
  std::size_t storeCount = 0;
};

struct RecordPageView {
  QueryState state = QueryState::Unavailable;
  std::uint64_t pageRevision = 0;
  std::uint16_t offset = 0;
  bool hasNext = false;
  std::uint16_t next = 0;
  bool capped = false;
  const RecordEntry* records = nullptr;
  std::size_t count = 0;
};

struct CookieRowList {
  bool present = false;
  bool available = false;
  const CookieRow* rows = nullptr;
  std::size_t count = 0;
  bool more = false;
  std::uint64_t generation = 0;
};

struct CookiePageView {
  bool present = false;
  bool available = false;
  std::uint64_t generation = 0;
  std::uint64_t pageRevision = 0;
  std::uint32_t offset = 0;
  const CookieRow* rows = nullptr;
  std::size_t count = 0;
  bool hasNext = false;
  std::uint32_t next = 0;
};

struct CookieValueReference {
  std::uint64_t generation = 0;
  std::uint64_t pageRevision = 0;
  bool fromDetailsPage = false;
  std::uint32_t row = 0;
};

struct DatabaseStoreName {
  std::string_view databaseName;
  std::int64_t version = 0;
  std::string_view storeName;
};

// Refresh modes of refreshSiteData.
enum class SiteRefreshMode : std::uint8_t { Snapshot, Inspector, Catalog };

class SiteInspector {
 public:
  SiteInspector(SiteDataHost& host, const Clock& clock);
  ~SiteInspector();
  SiteInspector(const SiteInspector&) = delete;
  SiteInspector& operator=(const SiteInspector&) = delete;

  // --- The session.
  bool openSiteDataForTab(std::string_view ownerId, std::uint64_t tabId, std::string_view tabAddress);
  bool refreshSiteData(std::uint64_t callerTab, std::string_view callerId, SiteRefreshMode mode);
  std::optional<std::uint64_t> findInspectorTarget(std::uint64_t callerTab, std::string_view callerId,
                                                   Permission permission);
  bool canInspectTab(std::uint64_t tabId);
  // Deadlines and expiry; the browser core calls it on every tick.
  void onTick();
  // A tab closed, or a tab showing an internal page was given another one.
  void endSiteSessionForTab(std::uint64_t tabId);
  // The inspected tab navigated (also within its document) or lost its view.
  void endInspectionOfTab(std::uint64_t tabId);
  // The engine finished a batch of removals of a privacy clear (bit 1 website
  // data, 2 caches). The caller clears the bit from its pending mask.
  void resetSiteSessionOnSignal(int bit);
  // Shut-down, a privacy clear of site data, or the owner lost access.
  void fullReset();
  // The owner's page tab became the active tab again.
  void onOwnerPageActivated();
  // The plug-in host changed the owner's grants: whether the owner is still
  // enabled with a settings page and siteData.read, and what it still holds.
  void onOwnerAccessChanged(bool ownerStillUsable, bool holdsCookieDetails, bool holdsRecords);

  void resetSiteDataCaches();
  void freeIndexedDbCaches();
  void freeDatabaseResultCaches();
  void dropPendingCookieDeletion();

  // --- Replies from the inspected page.
  void onSiteSnapshot(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload, bool isCatalog);
  void onStoragePage(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload);
  void onDatabaseReply(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload);
  void onCacheRemovalMessage(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload);
  // The engine finished the per-site cookie deletion with this request id.
  void resumeSiteSnapshotAfterLoad(std::uint64_t requestId);

  // --- Web storage.
  bool requestStoragePage(std::uint64_t callerTab, std::string_view callerId, bool session, std::uint64_t generation,
                          std::string_view query, std::uint32_t offset, std::uint32_t order, bool refresh);
  ChangeOutcome clearStorageWithConfirmation(std::uint64_t callerTab, std::string_view callerId, bool session,
                                             std::uint64_t generation);
  bool createStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session, std::uint64_t generation,
                          std::string_view key, std::string_view value);
  bool updateStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session, std::uint32_t index,
                          std::uint64_t generation, std::optional<std::uint64_t> pageRevision,
                          std::optional<std::string_view> newValue, std::optional<std::string_view> newKey);

  // --- Cookies of the engine's database.
  // The inspected page's address for the cookie accessors; empty when refused.
  std::string_view inspectedPageAddress(std::uint64_t callerTab, std::string_view callerId, char* buffer,
                                        std::size_t capacity);
  Result<std::unique_ptr<CookiePage>> listCookiePage(std::string_view address, const CookieQuery& query);
  Result<std::string_view> readCookieValue(const CookiePage& page, Arena& arena, std::string_view address,
                                           std::uint32_t row);
  CookieRowList getCookiePage(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                              std::string_view address);
  CookiePageView getCookieDetails(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                                  const CookieQuery& query, std::string_view address);
  std::optional<std::string_view> getCookieValue(std::uint64_t callerTab, std::string_view callerId,
                                                 const CookieValueReference& reference, std::string_view address,
                                                 Arena& arena);
  ChangeOutcome deleteCookie(std::uint64_t callerTab, std::string_view callerId, std::uint32_t row,
                             std::uint64_t generation, std::uint64_t pageRevision);
  ChangeOutcome clearSiteCookies(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation);
  bool isCookieGone();

  // --- IndexedDB.
  bool requestDatabase(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                       std::uint64_t generation, bool refresh);
  bool requestRecordPage(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                         std::uint64_t generation, std::uint64_t structureRevision, std::uint32_t storeIndex,
                         std::uint16_t offset, bool refresh);
  std::optional<DatabaseStoreName> lookupDatabaseStore(std::uint64_t callerTab, std::string_view callerId,
                                                       std::uint64_t generation, std::uint64_t structureRevision,
                                                       std::uint32_t databaseIndex, std::uint32_t storeIndex);
  ChangeOutcome removeIndexedDbRecord(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                                      std::uint64_t generation, std::uint64_t structureRevision,
                                      std::uint32_t storeIndex, std::uint64_t pageRevision, std::uint32_t row);
  ChangeOutcome clearObjectStore(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                                 std::uint64_t generation, std::uint64_t structureRevision, std::uint32_t storeIndex);

  // --- Cache Storage.
  ChangeOutcome removeCacheWithConfirmation(std::uint64_t callerTab, std::string_view callerId,
                                            std::uint32_t entryIndex, std::uint64_t generation);

  // --- Results for the plug-in API.
  SiteDataStatus getSiteDataStatus(std::uint64_t callerTab, std::string_view callerId, bool writable,
                                   bool cookieDetails, bool cacheWritable, bool recordPreview);
  SiteEntryList listSiteDataEntries(std::uint64_t callerTab, std::string_view callerId, StorageGroup group,
                                    EntrySummary (&summaries)[kGroupEntryLimit]);
  SiteCatalogView getSiteCatalog(std::uint64_t callerTab, std::string_view callerId, bool cacheStorageWanted);
  std::optional<std::string_view> getStorageValue(std::uint64_t callerTab, std::string_view callerId,
                                                  const StorageValueReference& reference);
  StoragePageView getStoragePageResult(std::uint64_t generation, std::uint32_t offset,
                                       EntrySummary (&summaries)[kGroupEntryLimit]);
  DatabaseView getDatabaseResult(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                                 std::uint32_t index);
  RecordPageView getRecordPageResult(std::uint32_t storeIndex, std::uint16_t offset);

  // What the session and caches hold, for the plug-in API and the tests.
  const SiteDataSession& session() const { return session_; }
  const SiteSnapshot* snapshot() const { return snapshot_.present ? &snapshot_ : nullptr; }
  const SiteCatalog* catalog() const { return catalog_.cached ? &catalog_ : nullptr; }
  const StoragePage& storagePage() const { return storagePage_; }
  const DatabaseStructure& databaseStructure() const { return structure_; }
  const RecordPage& recordPage() const { return recordPage_; }
  const PendingCookieDeletion& pendingCookieDeletion() const { return pendingCookieDeletion_; }

 private:
  bool callerMatches(std::uint64_t callerTab, std::string_view callerId) const;
  bool tabIsInspectable(std::uint64_t tabId);
  void clearSession();
  void startSiteDataSession(std::string_view ownerId, std::uint64_t inspectedTabId, std::string_view origin);
  bool requestSiteSnapshot();
  void requestSiteCatalog();
  void onMutationReply(std::string_view payload);
  void beginPageMutation();
  bool postPageMutation(SitePageMessage message, std::uint64_t requestNumber, std::string_view argument);
  bool postSiteMutation(const SiteMutation& mutation);
  void rereadSnapshot();
  void acceptSnapshot(std::string_view payload);
  void acceptCatalog(std::string_view payload);
  bool groupPresent(StorageGroup group) const;
  bool storageEditAllowed(std::uint64_t callerTab, std::string_view callerId, bool session, std::uint64_t generation);
  bool postCacheRemoval(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                        std::uint32_t entryIndex);
  const DatabaseEntry* inspectableDatabase(std::uint32_t index) const;
  bool recordPageChecks(std::uint32_t storeIndex, std::uint64_t pageRevision, std::uint32_t row) const;
  bool postDatabaseChange(const DatabaseStoreName& names, std::uint64_t pageRevision, std::uint32_t row, bool clear);
  bool startCookieDeletion(std::uint64_t callerTab, std::string_view callerId, std::uint32_t row,
                           std::uint64_t generation, std::uint64_t pageRevision, std::string_view address);
  bool isCookieClearCurrent(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation);
  bool pluginHolds(std::string_view pluginId, Permission permission);
  Result<sqlite3*> openCookieDatabase();

  SiteDataHost& host_;
  const Clock& clock_;
  SiteDataSession session_;
  SiteSnapshot snapshot_;
  SiteCatalog catalog_;
  StoragePage storagePage_;
  Arena storagePageArena_{1u << 19};
  std::uint64_t storagePageCounter_ = 0;
  std::unique_ptr<CookiePage> overviewCookies_;
  std::unique_ptr<CookiePage> detailsCookies_;
  std::uint64_t cookiePageRevision_ = 0;
  std::uint32_t detailsOffset_ = 0;
  PendingCookieDeletion pendingCookieDeletion_;
  DatabaseStructure structure_;
  Arena structureArena_{1u << 18};
  RecordPage recordPage_;
  Arena recordPageArena_{1u << 18};
  std::uint64_t databaseRequestCounter_ = 0;
};

// Request arguments: a u64 in decimal; a text as a JSON string when it is
// valid UTF-8, else as an array of its byte values.
std::size_t formatRequestNumber(std::uint64_t number, char (&buffer)[21]);
void writeJsonText(json::Writer& writer, std::string_view text);
void writeStorageGroupWord(json::Writer& writer, StorageGroup group);

// Writers for the plug-in API's results.
void writeQueryStateWord(json::Writer& writer, QueryState state);
void writeClippedText(json::Writer& writer, std::string_view text, bool shortened);
void writeKeyPath(json::Writer& writer, const KeyPathInfo* keyPath);
void writeNamedLengthEntries(json::Writer& writer, const EntrySummary* entries, std::size_t count);
void writeCookieRows(json::Writer& writer, const CookieRow* rows, std::size_t count);

// The origin of an http(s) address: scheme, host and port as written.
std::string_view cutSiteOrigin(std::string_view address);

// The IndexedDB page script, as the browser carries it.
std::string_view indexedDbPageScript();

}  // namespace vell

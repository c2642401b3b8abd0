// What the site-data methods call, and that interface over the real
// inspector session.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.h"
#include "profile/sitedata/site_inspector.h"

namespace vell {

// The site-data inspector's session as the site-data methods reach it: the
// operations of SiteInspector that the API calls, with its records. Caller
// ids are followed by a NUL in memory.
struct SiteDataServices {
  // Virtual so that an implementation deleted through a SiteDataServices pointer runs its own
  // destructor; without it that delete would be undefined behaviour.
  virtual ~SiteDataServices() = default;
  // Takes an owner id and a tab id with its address, where most later calls take a callerTab and
  // callerId pair. The id comes first here and the tab second, the reverse of those calls.
  virtual bool openSiteDataForTab(std::string_view ownerId, std::uint64_t tabId, std::string_view tabAddress) = 0;
  virtual bool refreshSiteData(std::uint64_t callerTab, std::string_view callerId, SiteRefreshMode mode) = 0;
  // Four adjacent bools are told apart by position alone, so swapping two of them at a call site
  // still compiles. Keep the order writable, cookieDetails, cacheWritable, recordPreview.
  virtual SiteDataStatus getSiteDataStatus(std::uint64_t callerTab, std::string_view callerId, bool writable,
                                           bool cookieDetails, bool cacheWritable, bool recordPreview) = 0;
  // The caller supplies the summary storage. Because the array is taken by reference with its
  // bound, only an array of exactly kGroupEntryLimit elements compiles; a pointer or a shorter
  // array is rejected, so no separate length is passed.
  virtual SiteEntryList listSiteDataEntries(std::uint64_t callerTab, std::string_view callerId, StorageGroup group,
                                            EntrySummary (&summaries)[kGroupEntryLimit]) = 0;

  // First half of a two-step read: the bool answers the request only, and the page itself comes
  // from getStoragePageResult. Keep the generation and offset used here, since that second call
  // takes them again. The offset and order are neighbouring 32-bit integers, so exchanging them
  // goes unnoticed by the compiler.
  virtual bool requestStoragePage(std::uint64_t callerTab, std::string_view callerId, bool session,
                                  std::uint64_t generation, std::string_view query, std::uint32_t offset,
                                  std::uint32_t order, bool refresh) = 0;
  // Takes neither a caller nor the query, order or session flag of the request; generation and
  // offset are all that name the wanted page. A caller therefore can't use the arguments here to
  // tell apart two requests that differ only in query or order.
  virtual StoragePageView getStoragePageResult(std::uint64_t generation, std::uint32_t offset,
                                               EntrySummary (&summaries)[kGroupEntryLimit]) = 0;
  // An empty optional and a present but zero-length view are different results: a stored value may
  // be the empty string. Test has_value() and not the length. The view owns no bytes, so copy it
  // if it must outlast its source.
  virtual std::optional<std::string_view> getStorageValue(std::uint64_t callerTab, std::string_view callerId,
                                                          const StorageValueReference& reference) = 0;
  // The three optionals keep "not given" distinct from a real value. A newValue holding "" is not
  // the same as no newValue, and a pageRevision of 0 is not the same as no revision. Here index
  // comes before generation, and swapping them would still compile through integer conversion,
  // cutting a 64-bit generation to 32 bits.
  virtual bool updateStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session,
                                  std::uint32_t index, std::uint64_t generation,
                                  std::optional<std::uint64_t> pageRevision, std::optional<std::string_view> newValue,
                                  std::optional<std::string_view> newKey) = 0;
  // Unlike the update, key and value are both plain views, so neither can be left out; an empty
  // view is passed on as an empty string. Key comes before value here, while updateStorageEntry
  // takes the new value before the new key.
  virtual bool createStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session,
                                  std::uint64_t generation, std::string_view key, std::string_view value) = 0;
  // Returns a ChangeOutcome where update and create return a bool, so the result can't be handled
  // as simple success or failure.
  virtual ChangeOutcome clearStorageWithConfirmation(std::uint64_t callerTab, std::string_view callerId,
                                                     bool session, std::uint64_t generation) = 0;

  // The inspected page's address into `buffer`; empty when refused.
  virtual std::string_view inspectedPageAddress(std::uint64_t callerTab, std::string_view callerId, char* buffer,
                                                std::size_t capacity) = 0;
  // The page address is an explicit argument of the cookie reads, whereas deleteCookie and
  // clearSiteCookies take none. inspectedPageAddress is the call in this interface that yields
  // such an address; check for its empty refusal result before passing it on, and keep its buffer
  // alive meanwhile.
  virtual CookieRowList getCookiePage(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                                      std::string_view address) = 0;
  virtual CookiePageView getCookieDetails(std::uint64_t callerTab, std::string_view callerId,
                                          std::uint64_t generation, const CookieQuery& query,
                                          std::string_view address) = 0;
  // The arena comes from the caller, which therefore decides how long memory taken from it lasts.
  // Treat the returned view as no longer lived than that arena, and copy the value before the
  // arena is reset or destroyed.
  virtual std::optional<std::string_view> getCookieValue(std::uint64_t callerTab, std::string_view callerId,
                                                         const CookieValueReference& reference,
                                                         std::string_view address, Arena& arena) = 0;
  // A row is only a position, so it is passed with the generation and the page revision it was
  // read under. Take all three from the same page: row 2 of one revision need not be the same
  // cookie as row 2 of another.
  virtual ChangeOutcome deleteCookie(std::uint64_t callerTab, std::string_view callerId, std::uint32_t row,
                                     std::uint64_t generation, std::uint64_t pageRevision) = 0;
  virtual ChangeOutcome clearSiteCookies(std::uint64_t callerTab, std::string_view callerId,
                                         std::uint64_t generation) = 0;

  virtual SiteCatalogView getSiteCatalog(std::uint64_t callerTab, std::string_view callerId,
                                         bool cacheStorageWanted) = 0;
  // Like storage pages, a database is requested here and read through getDatabaseResult. The
  // argument order differs between the two: this one takes the index before the generation, the
  // result call the generation before the index. Both are integers, so a copied argument list
  // compiles with the values crossed.
  virtual bool requestDatabase(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                               std::uint64_t generation, bool refresh) = 0;
  virtual DatabaseView getDatabaseResult(std::uint64_t callerTab, std::string_view callerId,
                                         std::uint64_t generation, std::uint32_t index) = 0;
  // The store is addressed through a chain: database index, generation, structure revision, then
  // store index. The offset is 16 bits, unlike the 32-bit one for storage pages, so the largest is
  // 65535 and a wider value of 65536 would convert to 0. Check the range before narrowing.
  virtual bool requestRecordPage(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                                 std::uint64_t generation, std::uint64_t structureRevision,
                                 std::uint32_t storeIndex, std::uint16_t offset, bool refresh) = 0;
  // Only the store index and offset are given, with no database, generation or caller. Store 0 at
  // offset 0 of two databases gives identical arguments, so the result must be matched to its
  // request by other means.
  virtual RecordPageView getRecordPageResult(std::uint32_t storeIndex, std::uint16_t offset) = 0;
  virtual ChangeOutcome clearObjectStore(std::uint64_t callerTab, std::string_view callerId,
                                         std::uint32_t databaseIndex, std::uint64_t generation,
                                         std::uint64_t structureRevision, std::uint32_t storeIndex) = 0;
  // Needs both revisions: structureRevision goes with the store index and pageRevision with the
  // row. They are both 64-bit, so passing one for the other draws no compiler complaint.
  virtual ChangeOutcome removeIndexedDbRecord(std::uint64_t callerTab, std::string_view callerId,
                                              std::uint32_t databaseIndex, std::uint64_t generation,
                                              std::uint64_t structureRevision, std::uint32_t storeIndex,
                                              std::uint64_t pageRevision, std::uint32_t row) = 0;
  virtual ChangeOutcome removeCacheWithConfirmation(std::uint64_t callerTab, std::string_view callerId,
                                                    std::uint32_t entryIndex, std::uint64_t generation) = 0;
};


// Forwards each operation to the one SiteInspector with the arguments unchanged and in the same
// order, and returns its result as is. It adds no checks, locking or caching, so rules about
// callers and stale generations have to be kept by the inspector or the method handlers. Code
// written against SiteDataServices can be given another implementation instead.
class InspectorSiteData final : public SiteDataServices {
 public:
  // Binds to an existing inspector without taking ownership; the inspector must outlive this
  // object. Explicit, so a SiteInspector never turns into an adapter by implicit conversion.
  explicit InspectorSiteData(SiteInspector& inspector) : inspector_(inspector) {}

  bool openSiteDataForTab(std::string_view ownerId, std::uint64_t tabId, std::string_view tabAddress) override {
    // The views are passed on as they are, not rebuilt, which keeps the NUL after the id
    // reachable. A view cut from a longer string breaks that rule: the first three characters of
    // "abcdef" are followed by 'd'.
    return inspector_.openSiteDataForTab(ownerId, tabId, tabAddress);
  }
  bool refreshSiteData(std::uint64_t callerTab, std::string_view callerId, SiteRefreshMode mode) override {
    return inspector_.refreshSiteData(callerTab, callerId, mode);
  }
  SiteDataStatus getSiteDataStatus(std::uint64_t callerTab, std::string_view callerId, bool writable,
                                   bool cookieDetails, bool cacheWritable, bool recordPreview) override {
    return inspector_.getSiteDataStatus(callerTab, callerId, writable, cookieDetails, cacheWritable, recordPreview);
  }
  SiteEntryList listSiteDataEntries(std::uint64_t callerTab, std::string_view callerId, StorageGroup group,
                                    EntrySummary (&summaries)[kGroupEntryLimit]) override {
    // The caller's own array reaches the inspector by reference, so no summaries are copied on the
    // way.
    return inspector_.listSiteDataEntries(callerTab, callerId, group, summaries);
  }
  bool requestStoragePage(std::uint64_t callerTab, std::string_view callerId, bool session, std::uint64_t generation,
                          std::string_view query, std::uint32_t offset, std::uint32_t order, bool refresh) override {
    return inspector_.requestStoragePage(callerTab, callerId, session, generation, query, offset, order, refresh);
  }
  StoragePageView getStoragePageResult(std::uint64_t generation, std::uint32_t offset,
                                       EntrySummary (&summaries)[kGroupEntryLimit]) override {
    return inspector_.getStoragePageResult(generation, offset, summaries);
  }
  std::optional<std::string_view> getStorageValue(std::uint64_t callerTab, std::string_view callerId,
                                                  const StorageValueReference& reference) override {
    return inspector_.getStorageValue(callerTab, callerId, reference);
  }
  bool updateStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session, std::uint32_t index,
                          std::uint64_t generation, std::optional<std::uint64_t> pageRevision,
                          std::optional<std::string_view> newValue, std::optional<std::string_view> newKey) override {
    // The optionals are forwarded whole. Unwrapping them here with a default such as 0 or "" would
    // erase the difference between an absent argument and an empty one.
    return inspector_.updateStorageEntry(callerTab, callerId, session, index, generation, pageRevision, newValue,
                                         newKey);
  }
  bool createStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session, std::uint64_t generation,
                          std::string_view key, std::string_view value) override {
    return inspector_.createStorageEntry(callerTab, callerId, session, generation, key, value);
  }
  ChangeOutcome clearStorageWithConfirmation(std::uint64_t callerTab, std::string_view callerId, bool session,
                                             std::uint64_t generation) override {
    return inspector_.clearStorageWithConfirmation(callerTab, callerId, session, generation);
  }
  std::string_view inspectedPageAddress(std::uint64_t callerTab, std::string_view callerId, char* buffer,
                                        std::size_t capacity) override {
    // The buffer and its capacity must describe the same memory, as nothing here checks one
    // against the other.
    return inspector_.inspectedPageAddress(callerTab, callerId, buffer, capacity);
  }
  CookieRowList getCookiePage(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                              std::string_view address) override {
    return inspector_.getCookiePage(callerTab, callerId, generation, address);
  }
  CookiePageView getCookieDetails(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                                  const CookieQuery& query, std::string_view address) override {
    return inspector_.getCookieDetails(callerTab, callerId, generation, query, address);
  }
  std::optional<std::string_view> getCookieValue(std::uint64_t callerTab, std::string_view callerId,
                                                 const CookieValueReference& reference, std::string_view address,
                                                 Arena& arena) override {
    return inspector_.getCookieValue(callerTab, callerId, reference, address, arena);
  }
  ChangeOutcome deleteCookie(std::uint64_t callerTab, std::string_view callerId, std::uint32_t row,
                             std::uint64_t generation, std::uint64_t pageRevision) override {
    return inspector_.deleteCookie(callerTab, callerId, row, generation, pageRevision);
  }
  ChangeOutcome clearSiteCookies(std::uint64_t callerTab, std::string_view callerId,
                                 std::uint64_t generation) override {
    return inspector_.clearSiteCookies(callerTab, callerId, generation);
  }
  SiteCatalogView getSiteCatalog(std::uint64_t callerTab, std::string_view callerId,
                                 bool cacheStorageWanted) override {
    return inspector_.getSiteCatalog(callerTab, callerId, cacheStorageWanted);
  }
  bool requestDatabase(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                       std::uint64_t generation, bool refresh) override {
    return inspector_.requestDatabase(callerTab, callerId, databaseIndex, generation, refresh);
  }
  DatabaseView getDatabaseResult(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                                 std::uint32_t index) override {
    // Generation precedes index here, matching the inspector's own order; don't align it with
    // requestDatabase above without changing both sides.
    return inspector_.getDatabaseResult(callerTab, callerId, generation, index);
  }
  bool requestRecordPage(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                         std::uint64_t generation, std::uint64_t structureRevision, std::uint32_t storeIndex,
                         std::uint16_t offset, bool refresh) override {
    return inspector_.requestRecordPage(callerTab, callerId, databaseIndex, generation, structureRevision, storeIndex,
                                        offset, refresh);
  }
  RecordPageView getRecordPageResult(std::uint32_t storeIndex, std::uint16_t offset) override {
    return inspector_.getRecordPageResult(storeIndex, offset);
  }
  ChangeOutcome clearObjectStore(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                                 std::uint64_t generation, std::uint64_t structureRevision,
                                 std::uint32_t storeIndex) override {
    return inspector_.clearObjectStore(callerTab, callerId, databaseIndex, generation, structureRevision, storeIndex);
  }
  ChangeOutcome removeIndexedDbRecord(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                                      std::uint64_t generation, std::uint64_t structureRevision,
                                      std::uint32_t storeIndex, std::uint64_t pageRevision,
                                      std::uint32_t row) override {
    return inspector_.removeIndexedDbRecord(callerTab, callerId, databaseIndex, generation, structureRevision,
                                            storeIndex, pageRevision, row);
  }
  ChangeOutcome removeCacheWithConfirmation(std::uint64_t callerTab, std::string_view callerId,
                                            std::uint32_t entryIndex, std::uint64_t generation) override {
    return inspector_.removeCacheWithConfirmation(callerTab, callerId, entryIndex, generation);
  }

 private:
  // A reference, so it can't be null or reseated, and the class has no copy assignment. Copies of
  // the adapter share the same inspector and thus the same session.
  SiteInspector& inspector_;
};

}  // namespace vell

/*
 * Answers each site-data request with a fixed refusal chosen by its return type: false for a
 * request to open, load, update or create, an empty result for a query, nullopt for a single
 * value, and ChangeOutcome::Unavailable for a removal. No argument is read, no buffer is written
 * and no state is kept, so calls may come in any order and with any tab id. One object serves all
 * callers, who reach it only as a SiteDataServices reference.
 */
#include "shell/site_data_stand_in.h"

#include "pluginapi/site_data_services.h"

namespace vell {
namespace {

// The site-data inspector joins the program with its host; until then no
// session opens and every site-data request finds nothing to inspect.
class UnavailableSiteData final : public SiteDataServices {
 public:
  // False means that no session was opened. The parameters stay unnamed because the answer depends
  // on none of them.
  bool openSiteDataForTab(std::string_view, std::uint64_t, std::string_view) override { return false; }
  bool refreshSiteData(std::uint64_t, std::string_view, SiteRefreshMode) override { return false; }
  SiteDataStatus getSiteDataStatus(std::uint64_t, std::string_view, bool, bool, bool, bool) override { return {}; }
  // The caller's array is not written and still holds what it held before the call, so only the
  // returned list may be trusted to say what was found.
  SiteEntryList listSiteDataEntries(std::uint64_t, std::string_view, StorageGroup,
                                    EntrySummary (&)[kGroupEntryLimit]) override {
    return {};
  }
  bool requestStoragePage(std::uint64_t, std::string_view, bool, std::uint64_t, std::string_view, std::uint32_t,
                          std::uint32_t, bool) override {
    return false;
  }
  StoragePageView getStoragePageResult(std::uint64_t, std::uint32_t, EntrySummary (&)[kGroupEntryLimit]) override {
    return {};
  }
  // An absent optional is distinct from a present but empty view, so a caller can tell "no value"
  // from a stored empty text.
  std::optional<std::string_view> getStorageValue(std::uint64_t, std::string_view,
                                                  const StorageValueReference&) override {
    return std::nullopt;
  }
  bool updateStorageEntry(std::uint64_t, std::string_view, bool, std::uint32_t, std::uint64_t,
                          std::optional<std::uint64_t>, std::optional<std::string_view>,
                          std::optional<std::string_view>) override {
    return false;
  }
  bool createStorageEntry(std::uint64_t, std::string_view, bool, std::uint64_t, std::string_view,
                          std::string_view) override {
    return false;
  }
  // Returns at once and asks the user nothing: there is no change to confirm.
  ChangeOutcome clearStorageWithConfirmation(std::uint64_t, std::string_view, bool, std::uint64_t) override {
    return ChangeOutcome::Unavailable;
  }
  // The buffer does not even get a terminator, so a caller must use the returned empty view and
  // not read the buffer as text.
  std::string_view inspectedPageAddress(std::uint64_t, std::string_view, char*, std::size_t) override { return {}; }
  CookieRowList getCookiePage(std::uint64_t, std::string_view, std::uint64_t, std::string_view) override { return {}; }
  CookiePageView getCookieDetails(std::uint64_t, std::string_view, std::uint64_t, const CookieQuery&,
                                  std::string_view) override {
    return {};
  }
  // Nothing is allocated from the arena.
  std::optional<std::string_view> getCookieValue(std::uint64_t, std::string_view, const CookieValueReference&,
                                                 std::string_view, Arena&) override {
    return std::nullopt;
  }
  ChangeOutcome deleteCookie(std::uint64_t, std::string_view, std::uint32_t, std::uint64_t, std::uint64_t) override {
    return ChangeOutcome::Unavailable;
  }
  ChangeOutcome clearSiteCookies(std::uint64_t, std::string_view, std::uint64_t) override {
    return ChangeOutcome::Unavailable;
  }
  SiteCatalogView getSiteCatalog(std::uint64_t, std::string_view, bool) override { return {}; }
  bool requestDatabase(std::uint64_t, std::string_view, std::uint32_t, std::uint64_t, bool) override { return false; }
  DatabaseView getDatabaseResult(std::uint64_t, std::string_view, std::uint64_t, std::uint32_t) override { return {}; }
  bool requestRecordPage(std::uint64_t, std::string_view, std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t,
                         std::uint16_t, bool) override {
    return false;
  }
  RecordPageView getRecordPageResult(std::uint32_t, std::uint16_t) override { return {}; }
  ChangeOutcome clearObjectStore(std::uint64_t, std::string_view, std::uint32_t, std::uint64_t, std::uint64_t,
                                 std::uint32_t) override {
    return ChangeOutcome::Unavailable;
  }
  ChangeOutcome removeIndexedDbRecord(std::uint64_t, std::string_view, std::uint32_t, std::uint64_t, std::uint64_t,
                                      std::uint32_t, std::uint64_t, std::uint32_t) override {
    return ChangeOutcome::Unavailable;
  }
  ChangeOutcome removeCacheWithConfirmation(std::uint64_t, std::string_view, std::uint32_t, std::uint64_t) override {
    return ChangeOutcome::Unavailable;
  }
};

}  // namespace

// The local static is built on the first call and lives until the program exits, so the reference
// may be kept. The object has no data members, so callers that share it cannot affect one another.
SiteDataServices& siteDataStandIn() {
  static UnavailableSiteData services;
  return services;
}

}  // namespace vell

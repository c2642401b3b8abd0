// The inspector's reply handling with hostile payloads: a ready session with
// every request outstanding takes one reply of a kind the first byte picks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/clock.h"
#include "common/defect.h"
#include "profile/sitedata/site_inspector.h"
#include "tests/common/shell_answers_fake.h"

namespace {

using namespace vell;

// Drives a SiteInspector through a fixed opening sequence, then hands it the fuzz bytes as one
// reply. The fake host gives canned answers and keeps the two values the run depends on: the
// active tab and the number of the last posted page message, which is how a reply is matched to
// its request. Well-formed constant replies bring the session to Ready before the first input byte
// picks the handler. Afterwards the stored results are read and the clock moves on for one tick.
class FuzzHost final : public SiteDataHost, public RecordingShellAnswers {
 public:
  // A private window: no profile folder and no cookie changes.
  FuzzHost() { privateWindowAnswer = true; }
  // Starts on the inspected web tab, 10; opening the plug-in page moves it to 20, the tab id the
  // later requests pass.
  std::uint64_t active = 10;
  // Overwritten by every posted message, so a number needed later must be copied before the next
  // request.
  std::uint64_t lastNumber = 0;
  bool shuttingDown() override { return false; }
  bool hasTabs() override { return true; }
  std::uint64_t activeTabId() override { return active; }
  SiteTabFacts tabFacts(std::uint64_t) override { return {true, true, false, false, true, true, true}; }
  std::string_view committedAddress(std::uint64_t tabId, char* buffer, std::size_t capacity) override {
    const std::string_view address = tabId == 10 ? "http://a.test/x" : "vell://plugin/page";
    // An address as long as the buffer is refused too; the returned view carries no NUL.
    if (address.size() >= capacity) return {};
    std::memcpy(buffer, address.data(), address.size());
    return {buffer, address.size()};
  }
  std::optional<PermissionMask> enabledPluginGrants(std::string_view) override { return kAllPermissionsMask; }
  bool hasActivePermission(Permission) override { return true; }
  bool openPluginPage(std::string_view) override {
    active = 20;
    return true;
  }
  void activateTab(std::uint64_t tabId) override { active = tabId; }
  bool showInspector(std::uint64_t, int, int) override { return true; }
  bool postPageMessage(std::uint64_t, SitePageMessage, std::uint64_t number, std::string_view) override {
    lastNumber = number;
    return true;
  }
  // Agrees at once, so a cache removal can go on without a user.
  bool showConfirmDialog(std::string_view, std::string_view) override { return true; }
  bool canDeleteSiteCookies() override { return false; }
  bool deleteSiteCookies(std::string_view, std::uint64_t) override { return false; }
  std::string_view profileFolder() override { return {}; }
  std::uint64_t unixTimeMs() override { return 1'700'000'000'000; }
};

constexpr std::string_view kSnapshot =
    R"({"cookies":null,"local":{"entries":[{"name":"a","value":"1","shortened":false}],"more":false},"session":null})";
constexpr std::string_view kCatalog =
    R"({"indexedDB":{"entries":[{"name":"db","version":1,"shortened":false}],"more":false},)"
    R"("cacheStorage":{"entries":[{"name":"c","shortened":false}],"more":false}})";
constexpr std::string_view kStructure =
    R"({"state":"ready","stores":[{"name":"s","shortened":false,"keyPath":null,"autoIncrement":false,"indexes":[],"more":false}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The remainder is 0 to 5: 0 to 4 have their own case and 5 takes the default, so a first byte
  // of 11 ends there.
  const std::uint8_t kind = data[0] % 6;
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  FuzzHost host;
  ManualClock clock;
  SiteInspector inspector(host, clock);
  if (!inspector.openSiteDataForTab("fuzz", 10, "http://a.test/x")) return 0;
  inspector.onSiteSnapshot(10, 1, kSnapshot, false);
  inspector.refreshSiteData(20, "fuzz", SiteRefreshMode::Catalog);
  inspector.onSiteSnapshot(10, 1, kCatalog, true);
  inspector.requestDatabase(20, "fuzz", 0, 1, false);
  inspector.onDatabaseReply(10, host.lastNumber, kStructure);
  // The number passed here is still that of the database request just answered, because it is read
  // before this call posts its own message.
  inspector.requestRecordPage(20, "fuzz", 0, 1, host.lastNumber, 0, 0, false);
  const std::uint64_t recordPage = host.lastNumber;
  inspector.requestStoragePage(20, "fuzz", false, 1, "", 0, 0, false);
  const std::uint64_t storagePage = host.lastNumber;
  // Stops the run if the constant replies no longer bring the session up, which would otherwise
  // leave the payload handlers tested from the wrong state.
  check(inspector.session().state == SiteDataState::Ready, "fuzz session not ready");
  switch (kind) {
    case 0: {
      inspector.refreshSiteData(20, "fuzz", SiteRefreshMode::Snapshot);
      // The generation is read after the refresh, not assumed to be 1 still.
      inspector.onSiteSnapshot(10, inspector.session().generation, payload, false);
      break;
    }
    case 1: inspector.onStoragePage(10, storagePage, payload); break;
    // Record pages come back through the same handler as database structures; only the request
    // number differs.
    case 2: inspector.onDatabaseReply(10, recordPage, payload); break;
    case 3: {
      inspector.requestDatabase(20, "fuzz", 0, 1, true);
      // Uses the number of the request made just above, not one saved during set-up.
      inspector.onDatabaseReply(10, host.lastNumber, payload);
      break;
    }
    case 4: {
      // The payload is delivered only when a removal really started.
      if (inspector.removeCacheWithConfirmation(20, "fuzz", 0, 1) == ChangeOutcome::Started) {
        inspector.onCacheRemovalMessage(10, inspector.session().generation, payload);
      }
      break;
    }
    default: {
      // A good snapshot is replayed first so that the payload arrives as the reply to a fresh
      // catalog request, in the same order as the set-up.
      inspector.refreshSiteData(20, "fuzz", SiteRefreshMode::Snapshot);
      inspector.onSiteSnapshot(10, inspector.session().generation, kSnapshot, false);
      inspector.refreshSiteData(20, "fuzz", SiteRefreshMode::Catalog);
      inspector.onSiteSnapshot(10, inspector.session().generation, payload, true);
      break;
    }
  }
  EntrySummary summaries[kGroupEntryLimit];
  (void)inspector.listSiteDataEntries(20, "fuzz", StorageGroup::Local, summaries);
  (void)inspector.getStoragePageResult(1, 0, summaries);
  (void)inspector.getRecordPageResult(0, 0);
  (void)inspector.getSiteCatalog(20, "fuzz", true);
  clock.advance(300000);
  inspector.onTick();
  return 0;
}

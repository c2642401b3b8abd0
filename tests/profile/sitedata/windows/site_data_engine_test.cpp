// The site-data inspector end to end through the stand-in engine: its page
// messages reach VellRequestFilter.dll in the content process, the bundle
// runs the real page scripts (answered by the stand-in's script doubles), and
// the replies come back through the engine into the inspector. A small host
// stands in for the engine binding's posting and reply routing.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/clock.h"
#include "profile/sitedata/site_inspector.h"
#include "profile/sqlite_api.h"
#include "tests/standin/engine_harness.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::standin::test {
namespace {

Engine gEngine;
constexpr std::uint64_t kTab = 10;
// The tab of the inspector's own page. openPluginPage makes it active, and after the opening the
// tests name it as the caller, while the inspected data belongs to kTab.
constexpr std::uint64_t kPageTab = 20;
constexpr std::string_view kOwner = "vell.site-data";

// Keeps the low byte of each wide character, so just ASCII text comes through unchanged. The
// profile folder and the bundle path pass through here and must be ASCII.
std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);
  return out;
}

// Answers the inspector's questions about tabs, addresses and dialogs with fixed or settable
// values, but passes page messages and cookie deletion on to the engine. The page, dataStore and
// inspector pointers are borrowed: the fixture fills them in and tears down what they point to.
class EngineSiteHost final : public SiteDataHost, public RecordingShellAnswers {
 public:
  WKPageRef page = nullptr;
  WKWebsiteDataStoreRef dataStore = nullptr;
  std::string address;
  std::string folder;
  std::uint64_t active = kTab;
  std::vector<std::string> posted;  // message name, a space, the body
  SiteInspector* inspector = nullptr;

  bool shuttingDown() override { return false; }
  bool hasTabs() override { return true; }
  std::uint64_t activeTabId() override { return active; }
  // The two known tabs differ just in the third flag, which is set for the inspector's page.
  // Another id gets value-initialised facts.
  SiteTabFacts tabFacts(std::uint64_t tabId) override {
    if (tabId == kTab) return {true, true, false, false, true, true, true};
    if (tabId == kPageTab) return {true, true, true, false, true, true, true};
    return {};
  }
  // Copies the address into the caller's buffer and returns a view of it, so the view lasts no
  // longer than the buffer. The >= keeps a byte for the terminating zero: a 10-byte address needs
  // a capacity of 11. If it does not fit, or the tab is not kTab, the view is empty and the buffer
  // untouched.
  std::string_view committedAddress(std::uint64_t tabId, char* buffer, std::size_t capacity) override {
    if (tabId != kTab || address.size() >= capacity) return {};
    address.copy(buffer, address.size());
    buffer[address.size()] = '\0';
    return {buffer, address.size()};
  }
  std::optional<PermissionMask> enabledPluginGrants(std::string_view) override { return kAllPermissionsMask; }
  bool hasActivePermission(Permission) override { return true; }
  // The opening is an immediate switch of the active tab with no page behind it, so a caller can
  // name kPageTab straight away.
  bool openPluginPage(std::string_view) override {
    active = kPageTab;
    return true;
  }
  void activateTab(std::uint64_t tabId) override { active = tabId; }
  bool showInspector(std::uint64_t, int, int) override { return true; }
  // Frames the request as number, address and argument with line feeds between them. The text is
  // recorded before it is posted, so a test can compare it without waiting for a reply. A tab
  // other than kTab is refused and leaves no record.
  bool postPageMessage(std::uint64_t tabId, SitePageMessage message, std::uint64_t number,
                       std::string_view argument) override {
    // Indexed by the numeric value of SitePageMessage, so the names must stay in the order of the
    // enumerators; a value without a name here would read past the array.
    static const char* const kNames[] = {"VellInspectSite", "VellInspectCatalog", "VellInspectStoragePage",
                                         "VellInspectDatabase", "VellRemoveSiteCache"};
    if (tabId != kTab) return false;
    const std::string name = kNames[static_cast<int>(message)];
    const std::string body = std::to_string(number) + "\n" + address + "\n" + std::string(argument);
    posted.push_back(name + " " + body);
    WKStringRef nameString = gEngine.WKStringCreateWithUTF8CString(name.c_str());
    WKStringRef bodyString = gEngine.WKStringCreateWithUTF8CString(body.c_str());
    gEngine.WKPagePostMessageToInjectedBundle(page, nameString, bodyString);
    // Both strings were created here, so this method owns them and gives them up once the post has
    // returned.
    gEngine.WKRelease(nameString);
    gEngine.WKRelease(bodyString);
    return true;
  }
  bool showConfirmDialog(std::string_view, std::string_view) override { return true; }
  bool canDeleteSiteCookies() override { return true; }
  // Returning true means the deletion has started, not that it is done. The end is reported later
  // through resumeSiteSnapshotAfterLoad with the same request id, and the inspector then reads the
  // site again.
  bool deleteSiteCookies(std::string_view pageAddress, std::uint64_t requestId) override {
    // The engine reduces the address to its registrable domain.
    WKStringRef host = gEngine.WKStringCreateWithUTF8CString(std::string(pageAddress).c_str());
    // The callback is a plain function pointer and can capture nothing, so the inspector and the
    // request id travel in a heap pair. The callback owns and deletes the pair, which relies on
    // the engine calling it exactly once.
    auto* context = new std::pair<SiteInspector*, std::uint64_t>(inspector, requestId);
    gEngine.WKWebsiteDataStoreStatisticsDeleteCookiesForTesting(dataStore, host, true, context, [](void* raw) {
      auto* done = static_cast<std::pair<SiteInspector*, std::uint64_t>*>(raw);
      done->first->resumeSiteSnapshotAfterLoad(done->second);
      delete done;
    });
    gEngine.WKRelease(host);
    return true;
  }
  std::string_view profileFolder() override { return folder; }
  // A fixed wall-clock time keeps runs alike. The request timeout follows the fixture's
  // ManualClock instead.
  std::uint64_t unixTimeMs() override { return 1'700'000'000'000; }
};

// Client info of both page clients. The counts only grow, so a wait notes a count before the
// action and looks for a higher one afterwards.
struct Recorder {
  SiteInspector* inspector = nullptr;
  std::size_t finished = 0;
  std::size_t replies = 0;
};

// The engine hands client info back as a const pointer; casting the const away is valid because
// the object behind it is the fixture's mutable recorder_.
Recorder* recorderOf(const void* clientInfo) { return const_cast<Recorder*>(static_cast<const Recorder*>(clientInfo)); }
void didFinish(WKPageRef, WKNavigationRef, WKTypeRef, const void* clientInfo) { ++recorderOf(clientInfo)->finished; }
// In the WebKit API a navigation waits for its policy listener. This decider and the one for
// responses allow everything, so that a load can go on to didFinish.
void decidePolicy(WKPageRef, WKNavigationActionRef, WKFramePolicyListenerRef listener, WKTypeRef, const void*) {
  gEngine.WKFramePolicyListenerUse(listener);
}
void decideResponse(WKPageRef, WKNavigationResponseRef, WKFramePolicyListenerRef listener, WKTypeRef, const void*) {
  gEngine.WKFramePolicyListenerUse(listener);
}

// The bundle's replies, routed as the engine binding routes them.
void bundleMessage(WKPageRef, WKStringRef nameRef, WKTypeRef body, const void* clientInfo) {
  Recorder* recorder = recorderOf(clientInfo);
  // The name is borrowed from the engine for this call, so takeString gets an extra reference
  // instead of the engine's own.
  const std::string name = takeString(gEngine, static_cast<WKStringRef>(gEngine.WKRetain(nameRef)));
  // The null check comes first so that WKGetTypeID gets a real object, and the cast to WKStringRef
  // below is valid only after the type check.
  if (body == nullptr || gEngine.WKGetTypeID(body) != gEngine.WKStringGetTypeID()) return;
  const std::string text = takeString(gEngine, static_cast<WKStringRef>(gEngine.WKRetain(body)));
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string::npos) return;
  const std::uint64_t number = std::strtoull(text.substr(0, lineEnd).c_str(), nullptr, 10);
  const std::string payload = text.substr(lineEnd + 1);
  // Counted before the inspector sees it, so a reply it ignores counts too. That is how a test
  // knows an outdated reply has arrived before it checks that nothing changed.
  ++recorder->replies;
  SiteInspector& inspector = *recorder->inspector;
  // Snapshot and catalog replies share one inspector method; the last argument is true for a
  // catalog.
  if (name == "VellSiteSnapshot") inspector.onSiteSnapshot(kTab, number, payload, false);
  if (name == "VellSiteCatalog") inspector.onSiteSnapshot(kTab, number, payload, true);
  if (name == "VellSiteDatabase") inspector.onDatabaseReply(kTab, number, payload);
  if (name == "VellSiteCacheRemoval") inspector.onCacheRemovalMessage(kTab, number, payload);
  if (name == "VellStoragePage") inspector.onStoragePage(kTab, number, payload);
}

// Holds one inspector and one engine page per test. host_ and clock_ are declared before
// inspector_, which is built from them and is destroyed before they are.
class SiteDataEngineTest : public ::testing::Test {
 protected:
  // The inspector needs the host, while the host and the recorder need the inspector's address, so
  // the back pointers are set in the body, once all of them exist.
  SiteDataEngineTest() : inspector_(host_, clock_) {
    recorder_.inspector = &inspector_;
    host_.inspector = &inspector_;
  }

  // Works from the inside out: the context with its bundle, the data store with its cookie file,
  // the window, the view and last the clients. The clients are in place before a test can load
  // anything, so no finish or reply is missed.
  void SetUp() override {
    files_ = prepareTestFiles();
    ASSERT_TRUE(loadEngine(packagedEngineFolder(), gEngine));
    ASSERT_TRUE(loadSqliteApi());
    host_.folder = narrow(files_.prefix) + "-profile";
    CreateDirectoryA(host_.folder.c_str(), nullptr);
    // The engine's data store writes this file, and exec and cookieCount open it directly to plant
    // rows and to see which ones are gone.
    cookieFile_ = host_.folder + "\\Cookies.db";

    WKContextConfigurationRef configuration = gEngine.WKContextConfigurationCreate();
    // The bundle is looked for one folder above the packaged engine. Its path has to be in the
    // configuration before the context is created from it.
    WKStringRef bundle = gEngine.WKStringCreateWithUTF8CString(
        (narrow(packagedEngineFolder()) + "\\..\\VellRequestFilter.dll").c_str());
    gEngine.WKContextConfigurationSetInjectedBundlePath(configuration, bundle);
    gEngine.WKRelease(bundle);
    context_ = gEngine.WKContextCreateWithConfiguration(configuration);
    gEngine.WKRelease(configuration);
    WKWebsiteDataStoreConfigurationRef storeConfiguration = gEngine.WKWebsiteDataStoreConfigurationCreate();
    WKStringRef cookiePath = gEngine.WKStringCreateWithUTF8CString(cookieFile_.c_str());
    gEngine.WKWebsiteDataStoreConfigurationSetCookieStorageFile(storeConfiguration, cookiePath);
    gEngine.WKRelease(cookiePath);
    host_.dataStore = gEngine.WKWebsiteDataStoreCreateWithConfiguration(storeConfiguration);
    gEngine.WKRelease(storeConfiguration);

    window_ = createHostWindow();
    WKPageConfigurationRef pageConfiguration = gEngine.WKPageConfigurationCreate();
    gEngine.WKPageConfigurationSetContext(pageConfiguration, context_);
    gEngine.WKPageConfigurationSetWebsiteDataStore(pageConfiguration, host_.dataStore);
    RECT rect = {0, 0, 640, 480};
    view_ = gEngine.WKViewCreate(rect, pageConfiguration, window_);
    gEngine.WKRelease(pageConfiguration);
    // A page got from the view is not an owned reference, so TearDown closes it but releases just
    // the view.
    host_.page = gEngine.WKViewGetPage(view_);

    WKPageNavigationClientV1 navigation{};
    // The version tells the engine which struct layout follows the base, so it must fit the V1
    // type. Value initialisation leaves the unused callbacks null.
    navigation.base.version = kVellNavigationClientVersion;
    navigation.base.clientInfo = &recorder_;
    navigation.decidePolicyForNavigationAction = decidePolicy;
    navigation.decidePolicyForNavigationResponse = decideResponse;
    navigation.didFinishNavigation = didFinish;
    gEngine.WKPageSetPageNavigationClient(host_.page, &navigation.base);
    WKPageInjectedBundleClientV0 injected{};
    injected.base.version = kVellPageInjectedBundleClientVersion;
    injected.base.clientInfo = &recorder_;
    injected.didReceiveMessageFromInjectedBundle = bundleMessage;
    gEngine.WKPageSetPageInjectedBundleClient(host_.page, &injected.base);
  }

  // The clients go first, so that closing the page cannot call into recorder_ or the inspector.
  // The window is destroyed after the view placed in it has been released.
  void TearDown() override {
    gEngine.WKPageSetPageNavigationClient(host_.page, nullptr);
    gEngine.WKPageSetPageInjectedBundleClient(host_.page, nullptr);
    gEngine.WKPageClose(host_.page);
    gEngine.WKRelease(view_);
    gEngine.WKRelease(host_.dataStore);
    gEngine.WKRelease(context_);
    if (window_ != nullptr) DestroyWindow(window_);
    control_.reset();
    // After a failure the files stay on disk and can be looked at. RemoveDirectoryA removes just
    // an empty folder, so the cookie file has to be deleted first.
    if (!HasFailure()) {
      DeleteFileA(cookieFile_.c_str());
      RemoveDirectoryA(host_.folder.c_str());
      removeTestFiles(files_);
    }
  }

  // The finish count is noted before the load starts, so even a finish inside WKPageLoadURL would
  // be seen. host_.address is set before pumping, so message bodies and committedAddress name the
  // new page by the time it has finished.
  bool load(const std::string& url) {
    const std::size_t finished = recorder_.finished;
    WKURLRef address = gEngine.WKURLCreateWithUTF8CString(url.c_str());
    gEngine.WKPageLoadURL(host_.page, address);
    gEngine.WKRelease(address);
    host_.address = url;
    return pumpUntil([&] { return recorder_.finished > finished; });
  }

  // Scripts an answer over the control port. Quotes and backslashes in the payload get a
  // backslash, so {"a":1} is sent as "{\"a\":1}" and stays one argument. A failed ASSERT leaves
  // this helper only; the calling test goes on.
  void result(const std::string& verb, const std::string& needle, const std::string& payload) {
    std::string quoted = "\"";
    for (char c : payload) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    const std::string reply = control().command(verb + " " + needle + " " + quoted + "\"");
    ASSERT_EQ(jsonMember(reply, "ok"), "true") << reply;
  }

  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqliteApi().open(cookieFile_.c_str(), &db), kSqliteOk);
    // The outcome is checked after the close, because a failed ASSERT returns at once and would
    // leave the connection open.
    const int outcome = sqliteApi().exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqliteApi().close(db);
    ASSERT_EQ(outcome, kSqliteOk);
  }

  // Uses a fresh connection for each count, so it reads what has been committed to the file. It
  // gives -1 on failure, which stays distinct from 0 for an empty table.
  std::int64_t cookieCount() {
    sqlite3* db = nullptr;
    if (sqliteApi().open(cookieFile_.c_str(), &db) != kSqliteOk) return -1;
    sqlite3_stmt* statement = nullptr;
    sqliteApi().prepare_v2(db, "SELECT count(*) FROM Cookie", -1, &statement, nullptr);
    // If preparing failed, for example because there is no Cookie table, the statement is null:
    // SQLite's step then reports misuse instead of a row, the count is -1, and finalizing null
    // does nothing.
    std::int64_t count = sqliteApi().step(statement) == kSqliteRow ? sqliteApi().column_int64(statement, 0) : -1;
    sqliteApi().finalize(statement);
    sqliteApi().close(db);
    return count;
  }

  // Created on first use, because files_.logPath is not known until SetUp has run; later calls
  // share the client until TearDown drops it.
  ControlClient& control() {
    if (!control_) control_ = std::make_unique<ControlClient>(files_.logPath);
    return *control_;
  }

  // The stand-in's page id of the test's one page.
  std::string pageId() {
    const std::string reply = control().command("pages");
    const std::size_t at = reply.find("\"page\":");
    // The 7 skips the quotes, the word and the colon of "page":, and strtoull stops at the first
    // character after the digits. Of several pages the first would be taken.
    return at == std::string::npos ? "" : std::to_string(std::strtoull(reply.c_str() + at + 7, nullptr, 10));
  }

  // Gives false if the state was not seen within the limit. A state that is left between two
  // checks would be missed, so this suits states the session rests in.
  bool waitForState(SiteDataState state) {
    return pumpUntil([&] { return inspector_.session().state == state; }, 10000);
  }

  TestFiles files_;
  std::string cookieFile_;
  EngineSiteHost host_;
  ManualClock clock_;
  SiteInspector inspector_;
  Recorder recorder_;
  WKContextRef context_ = nullptr;
  WKViewRef view_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<ControlClient> control_;
};

// The single entry here is why the first test expects one cookie in the listing.
constexpr char kSnapshot[] =
    R"({"cookies":{"entries":[{"name":"sid","value":"1","shortened":false}],"more":false},"local":null,"session":null})";
constexpr char kCatalog[] =
    R"({"indexedDB":{"entries":[{"name":"db1","version":3,"shortened":false}],"more":false},"cacheStorage":null})";
constexpr char kStructure[] =
    R"({"state":"ready","stores":[{"name":"s","shortened":false,"keyPath":null,"autoIncrement":false,"indexes":[],"more":false}]})";
// One record, which the first test expects as the page's count and then removes.
constexpr char kRecords[] =
    R"({"state":"ready","records":[{"key":{"text":"1","shortened":false},"value":{"text":"v","shortened":false}}]})";

// Goes from snapshot to catalog, database structure and record page, then removes a record. The
// steps build on each other: the removal names the revisions of both the structure and the record
// page it was chosen from.
TEST_F(SiteDataEngineTest, ASessionReadsChangesAndReReadsThroughTheBundle) {
  const std::string url = fixtureUrl("/page/initial");
  ASSERT_TRUE(load(url));
  // The answers are scripted before the opening, since openSiteDataForTab posts its first request
  // before it returns.
  result("script-result", "applyChange", kSnapshot);
  result("script-result", "caches.keys()", kCatalog);
  result("script-result", "describeKeyPath", kStructure);
  result("script-result", "\"records\":{", kRecords);
  result("script-result", "\"remove\":{", R"({"mutation":"removed"})");

  ASSERT_TRUE(inspector_.openSiteDataForTab(kOwner, kTab, url));
  ASSERT_FALSE(host_.posted.empty());
  EXPECT_EQ(host_.posted[0], "VellInspectSite 1\n" + url + "\nnull");
  ASSERT_TRUE(waitForState(SiteDataState::Ready));
  EntrySummary summaries[kGroupEntryLimit];
  EXPECT_EQ(inspector_.listSiteDataEntries(kPageTab, kOwner, StorageGroup::Cookies, summaries).count, 1u);

  ASSERT_TRUE(inspector_.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Catalog));
  ASSERT_TRUE(pumpUntil([&] { return inspector_.catalog() != nullptr; }, 10000));
  ASSERT_TRUE(inspector_.requestDatabase(kPageTab, kOwner, 0, 1, false));
  ASSERT_TRUE(pumpUntil([&] { return inspector_.databaseStructure().resultPresent; }, 10000));
  const std::uint64_t structure = inspector_.databaseStructure().revision;
  ASSERT_TRUE(inspector_.requestRecordPage(kPageTab, kOwner, 0, 1, structure, 0, 0, false));
  ASSERT_TRUE(pumpUntil([&] { return inspector_.recordPage().resultPresent; }, 10000));
  ASSERT_EQ(inspector_.recordPage().count, 1u);

  // The removal posts one message and the re-read a second, hence posts + 2 below.
  const std::size_t posts = host_.posted.size();
  EXPECT_EQ(inspector_.removeIndexedDbRecord(kPageTab, kOwner, 0, 1, structure, 0, inspector_.recordPage().revision, 0),
            ChangeOutcome::Started);
  // The generation rises when the change starts, before a reply has been pumped, so answers to
  // generation 1 are outdated from here on.
  EXPECT_EQ(inspector_.session().generation, 2u);
  ASSERT_TRUE(waitForState(SiteDataState::Ready));
  // The removal's result must survive the snapshot that brought the session back to Ready.
  ASSERT_TRUE(inspector_.session().mutation.present);
  EXPECT_EQ(inspector_.session().mutation.value, MutationResult::Removed);
  ASSERT_EQ(host_.posted.size(), posts + 2);
  EXPECT_EQ(host_.posted.back(), "VellInspectSite 2\n" + url + "\nnull");  // re-read with the same generation

  // A reply to an older request changes nothing.
  const std::size_t replies = recorder_.replies;
  // Posted through the host and not the inspector, so the page gives a genuine answer that carries
  // the old number 1.
  host_.postPageMessage(kTab, SitePageMessage::InspectSite, 1, "null");
  ASSERT_TRUE(pumpUntil([&] { return recorder_.replies > replies; }, 10000));
  EXPECT_EQ(inspector_.session().state, SiteDataState::Ready);
  EXPECT_EQ(inspector_.session().generation, 2u);
}

// Checks the order inside a clearing: the rows go, the completion follows, then the site is read
// again. Holding the completion back makes the state in between visible.
TEST_F(SiteDataEngineTest, ClearingTheSiteCookiesDeletesItsRowsThenReReads) {
  const std::string url = fixtureUrl("/page/initial");
  ASSERT_TRUE(load(url));
  // Rows a and b belong to the page's host and c to another one, so the site shows 2 rows before
  // the clearing and the table keeps 1 after it. Row b also covers an HttpOnly cookie on a deeper
  // path.
  exec("CREATE TABLE Cookie (name TEXT NOT NULL, value TEXT, domain TEXT NOT NULL, path TEXT NOT NULL, "
       "expires INTEGER NOT NULL, size INTEGER NOT NULL, session INTEGER NOT NULL, httponly INTEGER NOT NULL DEFAULT 0, "
       "secure INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL DEFAULT 0, samesite INTEGER NOT NULL DEFAULT 0, "
       "lastupdated INTEGER NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(name, domain, path)); PRAGMA user_version = 2;"
       "INSERT INTO Cookie (name,value,domain,path,expires,size,session,httponly) VALUES "
       "('a','1','127.0.0.1','/',0,2,1,0), ('b','1','127.0.0.1','/page',0,2,1,1), ('c','1','other.test','/',0,2,1,0);");
  result("script-result", "applyChange", kSnapshot);
  ASSERT_TRUE(inspector_.openSiteDataForTab(kOwner, kTab, url));
  ASSERT_TRUE(waitForState(SiteDataState::Ready));
  // These rows come from the cookie file: the scripted snapshot holds a single cookie, while a and
  // b give the 2 expected here.
  const CookieRowList rows = inspector_.getCookiePage(kPageTab, kOwner, 1, url);
  ASSERT_TRUE(rows.available);
  EXPECT_EQ(rows.count, 2u);

  // The hold is set before the clearing starts; otherwise the completion could arrive while
  // messages are pumped and Pending might not be seen.
  ASSERT_EQ(jsonMember(control().command("hold-cookie-deletion"), "ok"), "true");
  EXPECT_EQ(inspector_.clearSiteCookies(kPageTab, kOwner, 1), ChangeOutcome::Started);
  EXPECT_EQ(cookieCount(), 1);  // the rows go before the completion
  // Pumping gives a completion that slipped past the hold time to show itself before the state is
  // checked.
  pumpFor(200);
  EXPECT_EQ(inspector_.session().state, SiteDataState::Pending);
  ASSERT_EQ(jsonMember(control().command("release-cookie-deletion"), "ok"), "true");
  ASSERT_TRUE(waitForState(SiteDataState::Ready));
  EXPECT_EQ(inspector_.session().mutation.value, MutationResult::Cleared);
  EXPECT_EQ(host_.posted.back(), "VellInspectSite 2\n" + url + "\nnull");
}

// Leaves one structure request unanswered. The inspector must give up by its own clock, and just
// that query may fail: the session stays Ready.
TEST_F(SiteDataEngineTest, AHeldStructureRequestTimesOutAndALateReplyIsDropped) {
  const std::string url = fixtureUrl("/page/initial");
  ASSERT_TRUE(load(url));
  result("script-result", "applyChange", kSnapshot);
  result("script-result", "caches.keys()", kCatalog);
  result("script-result", "describeKeyPath", kStructure);
  // The one-time hold lies over the standing answer and is used up by the first request, so the
  // repeated request at the end gets kStructure.
  ASSERT_EQ(jsonMember(control().command("script-result-once describeKeyPath hold"), "ok"), "true");
  ASSERT_TRUE(inspector_.openSiteDataForTab(kOwner, kTab, url));
  ASSERT_TRUE(waitForState(SiteDataState::Ready));
  ASSERT_TRUE(inspector_.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Catalog));
  ASSERT_TRUE(pumpUntil([&] { return inspector_.catalog() != nullptr; }, 10000));
  ASSERT_TRUE(inspector_.requestDatabase(kPageTab, kOwner, 0, 1, false));
  pumpFor(300);
  EXPECT_TRUE(inspector_.databaseStructure().pending);
  EXPECT_EQ(inspector_.getDatabaseResult(kPageTab, kOwner, 1, 0).state, QueryState::Pending);
  // Time moves just when the test says so: the pumping above cannot cause a timeout, and the 5000
  // added here takes effect at the onTick call.
  clock_.advance(5000);
  inspector_.onTick();
  EXPECT_FALSE(inspector_.databaseStructure().pending);
  EXPECT_EQ(inspector_.getDatabaseResult(kPageTab, kOwner, 1, 0).state, QueryState::Unavailable);
  EXPECT_EQ(inspector_.session().state, SiteDataState::Ready);
  // Asked again, the standing result answers.
  ASSERT_TRUE(inspector_.requestDatabase(kPageTab, kOwner, 0, 1, true));
  ASSERT_TRUE(pumpUntil([&] { return inspector_.databaseStructure().resultPresent; }, 10000));
}

// Feeds hand-made replies in through the control port while the real answer is held, so that
// nothing else can settle the request. A wrong number must leave it pending and the right one must
// end it.
TEST_F(SiteDataEngineTest, RepliesPostedOnTheControlPortAreRoutedLikeTheBundles) {
  const std::string url = fixtureUrl("/page/initial");
  ASSERT_TRUE(load(url));
  result("script-result", "applyChange", kSnapshot);
  result("script-result", "caches.keys()", kCatalog);
  result("script-result", "describeKeyPath", kStructure);
  ASSERT_EQ(jsonMember(control().command("script-result-once describeKeyPath hold"), "ok"), "true");
  ASSERT_TRUE(inspector_.openSiteDataForTab(kOwner, kTab, url));
  ASSERT_TRUE(waitForState(SiteDataState::Ready));
  ASSERT_TRUE(inspector_.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Catalog));
  ASSERT_TRUE(pumpUntil([&] { return inspector_.catalog() != nullptr; }, 10000));
  ASSERT_TRUE(inspector_.requestDatabase(kPageTab, kOwner, 0, 1, false));
  // This revision doubles as the request number of the database message, so a reply must carry it
  // to be accepted.
  const std::uint64_t revision = inspector_.databaseStructure().revision;
  const std::string page = pageId();
  ASSERT_FALSE(page.empty());

  // A late snapshot and a reply to another request change nothing.
  std::size_t replies = recorder_.replies;
  // After both layers of escapes the body is 1, a line feed and the JSON string "sourceChanged".
  // Number 1 is still the session's generation, but its snapshot has already arrived, so this one
  // is late.
  ASSERT_EQ(jsonMember(control().command("page-reply " + page + " VellSiteSnapshot \"1\\n\\\"sourceChanged\\\"\""),
                       "ok"), "true");
  ASSERT_EQ(jsonMember(control().command("page-reply " + page + " VellSiteDatabase \"" + std::to_string(revision + 1) +
                                         "\\n{\\\"state\\\":\\\"ready\\\"}\""), "ok"), "true");
  // Waits for both replies; after just one, the checks could run before the second had been
  // handled.
  ASSERT_TRUE(pumpUntil([&] { return recorder_.replies >= replies + 2; }, 10000));
  EXPECT_EQ(inspector_.session().state, SiteDataState::Ready);
  EXPECT_TRUE(inspector_.databaseStructure().pending);

  // The held request's own number is answered.
  replies = recorder_.replies;
  // The state "changed" comes without stores and still counts as a result, so the request is no
  // longer open.
  ASSERT_EQ(jsonMember(control().command("page-reply " + page + " VellSiteDatabase \"" + std::to_string(revision) +
                                         "\\n{\\\"state\\\":\\\"changed\\\"}\""), "ok"), "true");
  ASSERT_TRUE(pumpUntil([&] { return recorder_.replies > replies; }, 10000));
  EXPECT_TRUE(inspector_.databaseStructure().resultPresent);
  EXPECT_EQ(inspector_.databaseStructure().state, QueryState::Changed);
  // A body that is not a quoted string is refused by the control port itself.
  EXPECT_EQ(jsonMember(control().command("page-reply " + page + " VellSiteDatabase notjson"), "ok"), "false");
}

}  // namespace
}  // namespace vell::standin::test

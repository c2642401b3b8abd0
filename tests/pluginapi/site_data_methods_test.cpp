// The site-data methods: a conformance table over a fake session, then the
// same requests against the real inspector session with a recording host.
#include <string>
#include <vector>

#include "pluginapi/site_data_services.h"
#include "tests/pluginapi/conformance.h"
#include "tests/profile/sitedata/fake_site_host.h"

namespace vell::testing {
namespace {

// The full set of site-data permissions; rows about a missing one start from it and take away a
// single bit.
constexpr PermissionMask kSevenSiteData =
    permissionBit(Permission::SiteDataRead) | permissionBit(Permission::SiteDataWrite) |
    permissionBit(Permission::SiteDataCookieDetails) | permissionBit(Permission::SiteDataCacheWrite) |
    permissionBit(Permission::SiteDataRecords) | permissionBit(Permission::SiteDataDatabaseWrite) |
    permissionBit(Permission::SiteDataCookieClear);

// The plug-in page of vell.site-data in tab 9, bound to a ready session of
// http://127.0.0.1:8080 at generation 3 whose last change cleared cookies.
void boundPage(FakeServices& fakes, TestContext& test) {
  // Tab 9 is the page's own tab, not the inspected one. It is the number that appears after the
  // method name in the recorded session calls.
  test.asPageBridge(9);
  test.context.pluginId = "vell.site-data";
  test.context.grantedMask = kSevenSiteData;
  FakeSiteData& site = fakes.siteData;
  site.origin = "http://127.0.0.1:8080";
  site.status.state = SiteDataState::Ready;
  site.status.generation = 3;
  site.status.mutation.set(MutationResult::Cleared);
  // Names and values belong together by position. Entry 0 is listed with length 4, which is the
  // length of "dark" and not of "theme".
  site.names = {"theme"};
  site.values = {"dark"};
  site.address = "http://127.0.0.1:8080/page/initial";
}

// The extra step runs after boundPage, so it can override what was set there. It is captured by
// value because the returned function is run later, when the argument is gone.
Arrange bound(std::function<void(FakeServices&, TestContext&)> more = nullptr) {
  return [more](FakeServices& fakes, TestContext& test) {
    boundPage(fakes, test);
    if (more) more(fakes, test);
  };
}

Arrange withoutPermission(Permission permission) {
  return bound([permission](FakeServices&, TestContext& test) {
    // Clears one bit and leaves the others, so a denial in such a row can come only from the
    // permission named.
    test.context.grantedMask &= ~permissionBit(permission);
  });
}

// Looks for one complete recorded line and allows other calls around it. The line is added to the
// failure message because the iterators compared say nothing by themselves.
Verify called(std::string line) {
  return [line](FakeServices& fakes) {
    EXPECT_NE(std::find(fakes.siteData.calls.begin(), fakes.siteData.calls.end(), line), fakes.siteData.calls.end())
        << line;
  };
}

// Holds the whole reply with its envelope, id "a" included, so it fits only a request sent with
// that id. kIdleStatus below is just the result and has to be wrapped with ok().
const std::string kReadyStatus =
    R"({"jsonrpc":"2.0","id":"a","result":{"state":"ready","origin":"http://127.0.0.1:8080","generation":3,)"
    R"("failure":null,"mutation":"cleared","writable":true,"cookieDetails":true,"cookieRemove":true,)"
    R"("cookieClear":true,"cacheWritable":true,"recordPreview":true,"databaseWritable":true}})";
// The answer for a page that has no session bound to it: an empty origin and generation 0 instead
// of an error, with every capability off although the permissions are granted.
const std::string kIdleStatus =
    R"({"state":"idle","origin":"","generation":0,"failure":null,"mutation":null,"writable":false,)"
    R"("cookieDetails":false,"cookieRemove":false,"cookieClear":false,"cacheWritable":false,)"
    R"("recordPreview":false,"databaseWritable":false})";

TEST(SiteDataMethods, SessionAndOverview) {
  // A private window turns off the three cookie capabilities but leaves storage, cache and
  // database alone. Groups may be named or given by index, "local" being 1, but 2.0 and "Local"
  // are refused. A page in tab 11 gets the idle status, because the session belongs to tab 9. On
  // the bridge siteData.open is unknown rather than denied.
  const std::vector<Row> rows = {
      {"status of a ready session", R"({"jsonrpc":"2.0","id":"a","method":"siteData.status"})", bound(), kReadyStatus},
      {"status in a private window", req("siteData.status"),
       bound([](FakeServices& fakes, TestContext&) { fakes.shell.privateWindow = true; }),
       ok(R"({"state":"ready","origin":"http://127.0.0.1:8080","generation":3,"failure":null,"mutation":"cleared",)"
          R"("writable":true,"cookieDetails":false,"cookieRemove":false,"cookieClear":false,"cacheWritable":true,)"
          R"("recordPreview":true,"databaseWritable":true})")},
      {"status without per-site cookie deletion, pending, timed out", req("siteData.status"),
       bound([](FakeServices& fakes, TestContext&) {
         // Without per-site deletion cookieRemove and cookieClear become false, while
         // cookieDetails stays true: reading cookies does not depend on being able to delete them.
         fakes.shell.cookiesDeletable = false;
         // The Failed state is reported as "unavailable", and the reason is given separately in
         // failure.
         fakes.siteData.status.state = SiteDataState::Failed;
         fakes.siteData.status.failure.set(SiteDataFailure::TimedOut);
         fakes.siteData.status.mutation.clear();
       }),
       ok(R"({"state":"unavailable","origin":"http://127.0.0.1:8080","generation":3,"failure":"timedOut",)"
          R"("mutation":null,"writable":true,"cookieDetails":true,"cookieRemove":false,"cookieClear":false,)"
          R"("cacheWritable":true,"recordPreview":true,"databaseWritable":true})")},
      {"status from a second page of the plug-in", req("siteData.status"),
       bound([](FakeServices&, TestContext& test) { test.context.commandTabId = 11; }), ok(kIdleStatus)},
      {"status from a command run", req("siteData.status"),
       [](FakeServices& fakes, TestContext& test) {
         boundPage(fakes, test);
         // Turns the bridge call into a user-initiated run with the same permissions and session,
         // so the denial comes from the kind of caller alone.
         test.context.pageBridge = 0;
         test.context.userInitiated = 1;
       },
       kDenied},
      {"list of local storage", R"({"jsonrpc":"2.0","id":"b","method":"siteData.list","params":{"group":"local"}})",
       bound(),
       R"({"jsonrpc":"2.0","id":"b","result":{"available":true,"entries":[{"id":0,"name":"theme","length":4,)"
       R"("shortened":false}],"more":false,"generation":3}})",
       called("list 9 vell.site-data 1")},
      {"list by index", req("siteData.list", R"({"group":2})"), bound(),
       ok(R"({"available":true,"entries":[{"id":0,"name":"theme","length":4,"shortened":false}],"more":false,)"
          R"("generation":3})"),
       called("list 9 vell.site-data 2")},
      {"list of a group the page could not read", req("siteData.list", R"({"group":"cookies"})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.groupAvailable = false; }),
       ok(R"({"available":false,"entries":[],"more":false,"generation":3})")},
      {"list with a capitalised group", req("siteData.list", R"({"group":"Local"})"), bound(), kBadParams},
      {"list with a fraction", req("siteData.list", R"({"group":2.0})"), bound(), kBadParams},
      {"list with an extra key", req("siteData.list", R"({"group":"local","offset":0})"), bound(), kBadParams},
      {"list without params", req("siteData.list"), bound(), kBadParams},
      {"list while pending", req("siteData.list", R"({"group":"local"})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.status.state = SiteDataState::Pending; }),
       kNotFound},
      {"open on the bridge", req("siteData.open"), bound(), kUnknown},
      {"open from a tabs.changed run", req("siteData.open"),
       [](FakeServices&, TestContext& test) {
         test.context.grantedMask = kSevenSiteData;
         test.withCommandTab(5, "Page", "http://127.0.0.1:8080/page/initial");
         // A command tab and the full mask are present, yet an event run is denied because the
         // user did not start it.
         test.asEventRun();
       },
       kDenied},
      {"open without a command tab", req("siteData.open"),
       [](FakeServices&, TestContext& test) { test.context.grantedMask = kSevenSiteData; }, ok("false"),
       [](FakeServices& fakes) { EXPECT_TRUE(fakes.siteData.calls.empty()); }},
      {"open for the command tab", req("siteData.open"),
       [](FakeServices&, TestContext& test) {
         // The session is opened for the command tab, so the recorded call carries tab 5 and its
         // address. Without a command tab the row above gets false rather than an error, and the
         // session is not called.
         test.context.pluginId = "vell.site-data";
         test.context.grantedMask = kSevenSiteData;
         test.withCommandTab(5, "Page", "http://127.0.0.1:8080/page/initial");
       },
       ok("true"), called("open 5 vell.site-data http://127.0.0.1:8080/page/initial")},
      {"refresh", req("siteData.refresh"), bound(), ok("true"), called("refresh 9 vell.site-data 0")},
      {"open inspector refused", req("siteData.openInspector"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.refreshes = false; }), ok("false"),
       called("refresh 9 vell.site-data 1")},
      {"refresh with params", req("siteData.refresh", R"({"x":1})"), bound(), kBadParams},
  };
  // Refresh and openInspector share one session call and differ in its last number, 0 or 1. When
  // the session refuses, the reply is a plain false.
  runRows(rows);
}

TEST(SiteDataMethods, Storage) {
  // One byte more than 1,024, which is already too long for a value.
  const std::string big(1025, 'v');
  // Oversized values and keys answer with the limit error, but an oversized query counts as bad
  // params. An update is recorded as group, id, generation, page revision, value and new key:
  // "local 1 3 6 null k2" is entry 1 of generation 3 under page revision 6. A missing revision is
  // recorded as "-", while an explicit 0 is refused. Ids and generations may also come as decimal
  // strings. A change outcome outside the known codes, such as 7, is reported as "unavailable".
  const std::vector<Row> rows = {
      {"update with page revision 0", req("siteData.update", R"({"id":0,"group":"local","generation":3,"value":"x","pageRevision":0})"),
       bound(), kBadParams},
      {"update with a 1,025-byte value", req("siteData.update", R"({"id":0,"group":"local","generation":3,"value":")" + big + "\"}"),
       bound(), kLimit},
      {"update with a 513-byte new key",
       req("siteData.update", R"({"id":0,"group":"local","generation":3,"value":null,"newKey":")" + std::string(513, 'k') + "\"}"),
       bound(), kLimit},
      {"update of a cookie", req("siteData.update", R"({"id":0,"group":"cookies","generation":3,"value":"x"})"), bound(),
       kBadParams},
      {"update without value", req("siteData.update", R"({"id":0,"group":"local","generation":3})"), bound(), kBadParams},
      {"write without read", req("siteData.update", R"({"id":0,"group":"local","generation":3,"value":"x"})"),
       withoutPermission(Permission::SiteDataRead), kDenied},
      {"update removing", req("siteData.update", R"({"id":"0","group":"session","generation":"3","value":null})"), bound(),
       ok("true"), called("update 9 vell.site-data session 0 3 - null null")},
      {"update with a page revision and key", req("siteData.update", R"({"id":1,"group":1,"generation":3,"value":null,"newKey":"k2","pageRevision":6})"),
       bound(), ok("true"), called("update 9 vell.site-data local 1 3 6 null k2")},
      {"update refused", req("siteData.update", R"({"id":0,"group":"local","generation":2,"value":"x"})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.requestAnswer = false; }), kNotFound},
      {"create", req("siteData.create", R"({"group":"local","generation":3,"key":"k","value":"v"})"), bound(), ok("true"),
       called("create 9 vell.site-data local 3 k=v")},
      {"create with a 513-byte key", req("siteData.create", R"({"group":"local","generation":3,"key":")" + std::string(513, 'k') + R"(","value":"v"})"),
       bound(), kLimit},
      {"clear started", req("siteData.clear", R"({"group":"local","generation":3})"), bound(), ok(R"("started")")},
      {"clear cancelled", req("siteData.clear", R"({"group":"session","generation":3})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.change = ChangeOutcome::Cancelled; }),
       ok(R"("cancelled")")},
      {"clear answering a code above 2", req("siteData.clear", R"({"group":"session","generation":3})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.change = static_cast<ChangeOutcome>(7); }),
       ok(R"("unavailable")")},
      {"clear of cookies", req("siteData.clear", R"({"group":"cookies","generation":3})"), bound(), kBadParams},
      {"storage page of cookies", req("siteData.storagePage", R"({"group":"cookies","generation":3})"), bound(), kBadParams},
      {"storage page with a 513-byte query",
       req("siteData.storagePage", R"({"group":"local","generation":3,"query":")" + std::string(513, 'q') + "\"}"), bound(),
       kBadParams},
      {"storage page pending", req("siteData.storagePage", R"({"group":"local","generation":3,"query":"th","order":"nameDesc","offset":32})"),
       bound([](FakeServices& fakes, TestContext&) {
         // While the query is pending, the reply already carries the page revision and echoes the
         // requested offset 32, with no entries and zero counts. The recorded call shows the query
         // in brackets, then the offset, then the order, where "nameDesc" is 2.
         fakes.siteData.storagePage.state = QueryState::Pending;
         fakes.siteData.storagePage.pageRevision = 4;
       }),
       ok(R"({"state":"pending","generation":3,"pageRevision":4,"offset":32,"entries":[],"total":0,"storageCount":0})"),
       called("storagePage 9 vell.site-data local 3 [th] 32 2")},
      {"storage page ready", req("siteData.storagePage", R"({"group":"local","generation":3,"refresh":true})"),
       bound([](FakeServices& fakes, TestContext&) {
         StoragePageView& page = fakes.siteData.storagePage;
         // Starts from an empty view, so fields not set below have their defaults and can't come
         // from an earlier setup.
         page = {};
         page.state = QueryState::Ready;
         page.pageRevision = 5;
         page.count = 1;
         page.total = 1;
         // Differs from total on purpose of the check: 1 and 4 would show up if the two counts
         // were swapped in the reply.
         page.storageCount = 4;
       }),
       ok(R"({"state":"ready","generation":3,"pageRevision":5,"offset":0,"entries":[{"id":0,"name":"theme","length":4,)"
          R"("shortened":false}],"total":1,"storageCount":4})"),
       called("storagePage 9 vell.site-data local 3 [] 0 0 refresh")},
      {"storage page refused", req("siteData.storagePage", R"({"group":"local","generation":2})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.requestAnswer = false; }), kNotFound},
      {"value of the snapshot list", req("siteData.value", R"({"id":0,"group":"cookies","generation":3,"pageRevision":null})"),
       bound(), ok(R"("dark")"), called("value 9 vell.site-data 0")},
      {"value of a storage page", req("siteData.value", R"({"id":0,"group":"local","generation":3,"pageRevision":5})"),
       bound(), ok(R"("dark")"), called("value 9 vell.site-data 0 page 5")},
      {"value of an older generation", req("siteData.value", R"({"id":0,"group":"local","generation":2})"), bound(),
       kNotFound},
  };
  // The session is at generation 3, so a value asked for with generation 2 is not found, even
  // though entry 0 exists. With a page revision the value is read from that storage page instead
  // of the snapshot list, which the recorded "page 5" shows.
  runRows(rows);
}

TEST(SiteDataMethods, Cookies) {
  // With no address the malformed generation "x" gives not found, while the same request on a
  // bound page gives bad params. The address is therefore checked before the params are read.
  const auto noAddress = bound([](FakeServices& fakes, TestContext&) { fakes.siteData.address.clear(); });
  const auto withRows = [](FakeServices& fakes, TestContext&) {
    // The views set below keep a pointer to this array, so it must outlive the lambda; hence
    // static.
    static CookieRow rows[1];
    // Assigned on each run, so one row can't pass a changed cookie on to the next.
    rows[0] = CookieRow{0, "sid", "127.0.0.1", "/", true, 13'400'000'000'000'000, 3, true, false, false, false, false};
    fakes.siteData.cookieRows = CookieRowList{true, true, rows, 1, false, 3};
    // Generation 3, page revision 12, offset 32 and next 33 all come back in the cookie page
    // reply. They differ from one another, so a mix-up would be noticed.
    fakes.siteData.cookiePage = CookiePageView{true, true, 3, 12, 32, rows, 1, true, 33};
  };
  // Shared by the details and the page replies, which must therefore write a cookie in exactly the
  // same form.
  const std::string row =
      R"({"id":0,"name":"sid","domain":"127.0.0.1","path":"/","expiresAt":13400000000000000,"httpOnly":true,)"
      R"("secure":false,"length":3,"shortened":false,"metadataShortened":false,"removable":false})";
  // Reading a cookie value works without a page revision, but removing a cookie requires one.
  // Removal also needs the cookie details permission. In the recorded page call the numbers 3 and
  // 4 are the generation and the sort "size", followed by the query, the offset and the direction.
  const std::vector<Row> rows = {
      {"cookie page with no inspected address", req("siteData.cookiePage", R"({"generation":"x"})"), noAddress, kNotFound},
      {"cookie details with no inspected address and no params", req("siteData.cookieDetails"), noAddress, kNotFound},
      {"cookie value without read", req("siteData.cookieValue", R"({"id":0,"generation":3})"),
       withoutPermission(Permission::SiteDataRead), kDenied},
      {"cookie page with a malformed generation", req("siteData.cookiePage", R"({"generation":"x"})"), bound(), kBadParams},
      {"cookie page with a 513-byte query", req("siteData.cookiePage", R"({"generation":3,"query":")" + std::string(513, 'q') + "\"}"),
       bound(), kBadParams},
      {"cookie details", req("siteData.cookieDetails", R"({"generation":3})"), bound(withRows),
       ok(R"({"available":true,"entries":[)" + row + R"(],"more":false,"generation":3})"),
       called("cookieDetails 9 vell.site-data 3 http://127.0.0.1:8080/page/initial")},
      {"cookie page", req("siteData.cookiePage", R"({"generation":3,"sort":"size","query":"s","offset":32,"descending":true})"),
       bound(withRows),
       ok(R"({"available":true,"generation":3,"offset":32,"pageRevision":12,"entries":[)" + row + R"(],"next":33})"),
       called("cookiePage 9 vell.site-data 3 4 [s] 32 desc http://127.0.0.1:8080/page/initial")},
      {"cookie page not available", req("siteData.cookiePage", R"({"generation":3,"sort":1})"),
       bound([](FakeServices& fakes, TestContext&) {
         fakes.siteData.cookiePage = {};
         // Present but not available is a regular answer with empty entries and a null next; it is
         // not reported as not found.
         fakes.siteData.cookiePage.present = true;
         fakes.siteData.cookiePage.generation = 3;
       }),
       ok(R"({"available":false,"generation":3,"offset":0,"pageRevision":0,"entries":[],"next":null})")},
      {"cookie value", req("siteData.cookieValue", R"({"id":0,"generation":3,"pageRevision":12})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.cookieValue = "abc"; }), ok(R"("abc")"),
       called("cookieValue 9 vell.site-data 0 12 http://127.0.0.1:8080/page/initial")},
      {"cookie value not found", req("siteData.cookieValue", R"({"id":0,"generation":3})"), bound(), kNotFound},
      {"remove cookie without cookie details", req("siteData.removeCookie", R"({"id":0,"generation":3,"pageRevision":12})"),
       withoutPermission(Permission::SiteDataCookieDetails), kDenied},
      {"remove cookie", req("siteData.removeCookie", R"({"id":0,"generation":3,"pageRevision":12})"), bound(),
       ok(R"("started")"), called("removeCookie 9 vell.site-data 0 3 12")},
      {"remove cookie without its page revision", req("siteData.removeCookie", R"({"id":0,"generation":3})"), bound(),
       kBadParams},
      {"clear cookies", req("siteData.clearCookies", R"({"generation":3})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.change = ChangeOutcome::Unavailable; }),
       ok(R"("unavailable")"), called("clearCookies 9 vell.site-data 3")},
  };
  // A cookie that the session has no value for is not found. An unavailable clear, by contrast, is
  // a normal result text and no error.
  runRows(rows);
}

TEST(SiteDataMethods, IndexedDbAndCacheStorage) {
  const auto withCatalog = [](FakeServices& fakes, TestContext&) {
    // Static because the catalog refers to these arrays by pointer after the lambda has returned.
    // The second database has no usable version, so its 0 must be sent as null and not as a
    // number.
    static DatabaseEntry databases[] = {{"app", 3, true, false}, {"cut", 0, false, true}};
    static CacheEntry caches[] = {{"v1", false}};
    SiteCatalogView& catalog = fakes.siteData.catalog;
    // Clears the catalog before filling it. A row that uses bound() without this step has no
    // catalog and gets not found.
    catalog = {};
    catalog.present = true;
    catalog.generation = 3;
    // Reported as "ready" in the reply.
    catalog.state = 1;
    catalog.indexedDb = {databases, 2, false, true};
    // Both groups are filled, yet a reply carries the requested one and null for the other. The
    // caches have more set and the databases do not, so the flags can't be confused unnoticed.
    catalog.cacheStorage = {caches, 1, true, true};
  };
  // Asking for a catalog also records a refresh call with 2 as its last number. Record offsets 15
  // and 200 are refused and 190 is accepted; a missing offset means 0. The recorded calls put the
  // database index before the generation: "records 9 vell.site-data 0 3 1 2 190" is index 0,
  // generation 3, revision 1, store 2, offset 190.
  const std::vector<Row> rows = {
      {"catalog of databases", req("siteData.catalog", R"({"group":"indexedDB"})"), bound(withCatalog),
       ok(R"({"state":"ready","generation":3,"indexedDB":{"entries":[{"name":"app","version":3,"shortened":false},)"
          R"({"name":"cut","version":null,"shortened":true}],"more":false},"cacheStorage":null})"),
       called("refresh 9 vell.site-data 2")},
      {"catalog of caches", req("siteData.catalog", R"({"group":1})"), bound(withCatalog),
       ok(R"({"state":"ready","generation":3,"indexedDB":null,"cacheStorage":{"entries":[{"name":"v1",)"
          R"("shortened":false}],"more":true}})")},
      {"catalog never requested", req("siteData.catalog", R"({"group":"cacheStorage"})"), bound(), kNotFound},
      {"catalog of an unknown group", req("siteData.catalog", R"({"group":"caches"})"), bound(), kBadParams},
      {"records at offset 15", req("siteData.databaseRecords", R"({"generation":3,"revision":1,"index":0,"store":0,"offset":15})"),
       bound(), kBadParams},
      {"records at offset 200", req("siteData.databaseRecords", R"({"generation":3,"revision":1,"index":0,"store":0,"offset":200})"),
       bound(), kBadParams},
      {"records pending", req("siteData.databaseRecords", R"({"generation":3,"revision":1,"index":0,"store":2,"offset":190})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.records.state = QueryState::Pending; }),
       ok(R"({"state":"pending","offset":190,"records":[],"next":null,"capped":false,"pageRevision":0})"),
       called("records 9 vell.site-data 0 3 1 2 190")},
      {"records received", req("siteData.databaseRecords", R"({"generation":3,"revision":1,"index":0,"store":0})"),
       bound([](FakeServices& fakes, TestContext&) {
         // The value is JSON itself but travels as text, so its quotes are escaped in the reply
         // and it is not nested as an object. Key and value each have their own shortened flag.
         static RecordEntry entries[] = {{{"1", false}, {"{\"a\":1}", true}}};
         // Page revision 2, offset 0 and next offset 10, as the reply below repeats them.
         fakes.siteData.records = RecordPageView{QueryState::Ready, 2, 0, true, 10, false, entries, 1};
       }),
       ok(R"({"state":"ready","offset":0,"records":[{"key":{"text":"1","shortened":false},"value":{"text":"{\"a\":1}",)"
          R"("shortened":true}}],"next":10,"capped":false,"pageRevision":2})")},
      {"database structure", req("siteData.database", R"({"generation":3,"index":0})"),
       bound([](FakeServices& fakes, TestContext&) {
         // The four levels refer to one another by pointer, from the view to stores, then to
         // indexes and key path parts, so every array has to stay alive after the lambda.
         static std::string_view parts[] = {"id"};
         // The empty key path becomes null in the reply, whereas the store's single part becomes a
         // list with "id" and compound false.
         static IndexInfo indexes[] = {{"byName", false, {}, false, true, false}};
         static StoreInfo stores[] = {{"items", true, {parts, 1, false, false}, indexes, 1, false, true, false}};
         fakes.siteData.database = DatabaseView{true, 3, 0, 2, QueryState::Ready, false, stores, 1};
       }),
       ok(R"({"state":"ready","generation":3,"index":0,"revision":2,"stores":[{"name":"items","shortened":false,)"
          R"("keyPath":{"parts":["id"],"compound":false,"shortened":false},"autoIncrement":true,"indexes":[)"
          R"({"name":"byName","shortened":false,"keyPath":null,"unique":true,"multiEntry":false}],"more":false}],)"
          R"("more":false})"),
       called("database 9 vell.site-data 0 3")},
      {"database refused", req("siteData.database", R"({"generation":3,"index":4,"refresh":true})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.requestAnswer = false; }), kNotFound},
      {"remove record without records", req("siteData.removeRecord", R"({"generation":3,"revision":1,"pageRevision":2,"index":0,"store":0,"row":0})"),
       withoutPermission(Permission::SiteDataRecords), kDenied},
      {"remove record", req("siteData.removeRecord", R"({"generation":3,"revision":1,"pageRevision":2,"index":0,"store":0,"row":4})"),
       bound(), ok(R"("started")"), called("removeRecord 9 vell.site-data 0 3 1 0 2 4")},
      {"clear object store", req("siteData.clearObjectStore", R"({"generation":3,"revision":1,"index":0,"store":1})"),
       bound([](FakeServices& fakes, TestContext&) { fakes.siteData.change = ChangeOutcome::Cancelled; }),
       ok(R"("cancelled")"), called("clearObjectStore 9 vell.site-data 0 3 1 1")},
      {"cache remove", req("siteData.cacheRemove", R"({"generation":3,"index":0})"), bound(), ok(R"("started")"),
       called("cacheRemove 9 vell.site-data 0 3")},
      {"cache remove without read", req("siteData.cacheRemove", R"({"generation":3,"index":0})"),
       withoutPermission(Permission::SiteDataRead), kDenied},
  };
  // Removing a record needs the records permission on top of the write permission. Its recorded
  // call ends in "1 0 2 4": revision 1, store 0, page revision 2, row 4.
  runRows(rows);
}

TEST(SiteDataMethods, EveryBridgeMethodRefusesRunsAndMissingPermissions) {
  // Kept by hand: a new bridge method is covered here only after its name is added. The name must
  // be known to lookupMethod, because the result is dereferenced without a check.
  const char* methods[] = {"siteData.status",        "siteData.list",         "siteData.refresh",
                           "siteData.openInspector", "siteData.storagePage",  "siteData.value",
                           "siteData.update",        "siteData.create",       "siteData.clear",
                           "siteData.cookieDetails", "siteData.cookieValue",  "siteData.cookiePage",
                           "siteData.clearCookies",  "siteData.removeCookie", "siteData.catalog",
                           "siteData.database",      "siteData.databaseRecords", "siteData.clearObjectStore",
                           "siteData.removeRecord",  "siteData.cacheRemove"};
  for (const char* method : methods) {
    // Methods that don't take an object are sent without params. The others get just a generation,
    // not the further members they take, such as id or group.
    const bool none = rpcMethodInfo(*lookupMethod(method)).params != ParamsKind::Object;
    runRows(gateRows(method, none ? "" : R"({"generation":3})", Side::BridgeOnly));
  }
  // Tested apart from the list because opening belongs to a user-initiated run and not to the
  // bridge.
  runRows(gateRows("siteData.open", "", Side::UserInitiated));
}

// --- The real session behind the methods.

class SiteDataOnSession : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so host and clock must stay declared
  // before inspector, and inspector before site.
  SiteDataOnSession() : inspector(host, clock), site(inspector) {
    host.addTab(kInspectedTab, std::string(kOrigin) + "/page/initial");
    host.active = kInspectedTab;
    // Chosen in advance so that openWith knows which tab the plug-in page is in once the session
    // is open.
    host.pageTabAfterOpen = kPageTab;
    host.plugins[std::string(kOwner)] = kAllSiteData;
    test.context.pluginId = kOwner;
    // The permissions are set both in the host and in the call context, as the session and the
    // dispatcher are given separate sources for them.
    test.context.grantedMask = kAllSiteData;
  }

  // Returns success and error as one string, with an error name in angle brackets, so that both
  // can be compared with the constants of the tables.
  std::string call(const std::string& request) {
    const RpcReply reply = dispatchPluginRequest(services, request, test.context);
    return reply.ok() ? std::string(reply.text()) : "<" + std::string(errorName(reply.error())) + ">";
  }

  // Opens the session from a command run and answers its first snapshot.
  void openWith(std::string_view snapshot) {
    test.withCommandTab(kInspectedTab, "Page", std::string(kOrigin) + "/page/initial");
    ASSERT_EQ(call(req("siteData.open")), ok("true"));
    // The caller changes from the command run to the page: opening needs the first, and the bridge
    // methods used by the tests need the second.
    test.asPageBridge(kPageTab);
    // Takes the generation from the session itself, so that the snapshot answers the request that
    // opening has just made.
    inspector.onSiteSnapshot(kInspectedTab, inspector.session().generation, snapshot, false);
    ASSERT_EQ(inspector.session().state, SiteDataState::Ready);
  }

  FakeServices fakes;
  FakeSiteHost host;
  ManualClock clock;
  SiteInspector inspector;
  InspectorSiteData site;
  // The last argument is the real session adapter instead of fakes.siteData; the remaining
  // services are still fakes.
  PluginApiServices services{fakes.shell, fakes.core, fakes.profile, fakes.host, fakes.tools, fakes.clock, site};
  TestContext test;
};

// The entry has no id of its own. Its position in the list, 0, is what the requests use.
constexpr std::string_view kOneEntry =
    R"({"cookies":{"entries":[],"more":false},"local":{"entries":[{"name":"theme","value":"dark","shortened":false}],)"
    R"("more":false},"session":{"entries":[],"more":false}})";

TEST_F(SiteDataOnSession, ARepeatedStoragePagePostsOnceUnderOneRevision) {
  openWith(kOneEntry);
  // Counted after opening, so that messages posted by the opening itself don't matter.
  const std::size_t before = host.posted.size();
  const std::string page = req("siteData.storagePage", R"({"group":"local","generation":1,"query":"t"})");
  const std::string first = call(page);
  const std::string second = call(page);
  // The second request finds the first still pending and returns its revision. A new post for each
  // poll would change the revision and the page could never settle.
  EXPECT_EQ(first, second);
  EXPECT_EQ(host.posted.size(), before + 1);
  EXPECT_EQ(host.lastPost().message, SitePageMessage::InspectStoragePage);
  // The page revision given to the plug-in is the number of the posted message, and the same
  // number ties the page's answer to the query below.
  EXPECT_EQ(first, ok(R"({"state":"pending","generation":1,"pageRevision":)" + std::to_string(host.lastPost().number) +
                      R"(,"offset":0,"entries":[],"total":0,"storageCount":0})"));
  inspector.onStoragePage(kInspectedTab, host.lastPost().number,
                          R"({"entries":[{"name":"theme","value":"dark","shortened":false}],"total":1,"storageCount":1})");
  EXPECT_EQ(call(page), ok(R"({"state":"ready","generation":1,"pageRevision":)" + std::to_string(host.lastPost().number) +
                           R"(,"offset":0,"entries":[{"id":0,"name":"theme","length":4,"shortened":false}],"total":1,)"
                           R"("storageCount":1})"));
  // Reading the finished page posts nothing either, so polling costs one message in total.
  EXPECT_EQ(host.posted.size(), before + 1);
}

TEST_F(SiteDataOnSession, AGenerationFromBeforeARefreshIsNotFound) {
  openWith(kOneEntry);
  const std::string value = req("siteData.value", R"({"id":0,"group":"local","generation":1})");
  EXPECT_EQ(call(value), ok(R"("dark")"));
  EXPECT_EQ(call(req("siteData.refresh")), ok("true"));
  // The refresh has moved the session from generation 1 to 2. The snapshot content is the same as
  // before, so only the generation can explain why the old request fails.
  inspector.onSiteSnapshot(kInspectedTab, 2, kOneEntry, false);
  ASSERT_EQ(inspector.session().state, SiteDataState::Ready);
  EXPECT_EQ(call(value), kNotFound);
  EXPECT_EQ(call(req("siteData.value", R"({"id":0,"group":"local","generation":2})")), ok(R"("dark")"));
}

// 32 names of 512 U+0001 bytes escape to about 100 KB: the list stops
// before the reply would pass its limit and the ids keep their places.
TEST_F(SiteDataOnSession, AListThatWouldNotFitEndsEarlyWithMore) {
  std::string name;
  // The doubled backslash puts the six-character escape into the snapshot text, which is read as
  // one byte per escape. A name thus has 512 bytes in the session but takes 3,072 characters in a
  // reply.
  for (int i = 0; i < 512; ++i) name += "\\u0001";
  std::string snapshot = R"({"cookies":{"entries":[],"more":false},"local":{"entries":[)";
  for (int i = 0; i < 32; ++i) {
    if (i > 0) snapshot += ",";
    snapshot += R"({"name":")" + name + R"(","value":"v)" + std::to_string(i) + R"(","shortened":false})";
  }
  snapshot += R"(],"more":false},"session":{"entries":[],"more":false}})";
  openWith(snapshot);
  const std::string list = call(req("siteData.list", R"({"group":"local"})"));
  ASSERT_TRUE(list.starts_with(R"({"jsonrpc":"2.0","id":"r","result":{"available":true,"entries":[)")) << list.substr(0, 80);
  // Ten names take 30,720 characters and fit. An eleventh would bring the names alone to 33,792,
  // above 32,766.
  EXPECT_LE(list.size(), 32766u);
  std::size_t entries = 0;
  for (std::size_t at = list.find("\"id\":"); at != std::string::npos; at = list.find("\"id\":", at + 1)) ++entries;
  EXPECT_EQ(entries - 1, 10u);  // the envelope's "id" too
  EXPECT_NE(list.find(R"("id":9,)"), std::string::npos);
  // The snapshot itself said more was false; here it is true because the reply was cut short.
  EXPECT_TRUE(list.ends_with(R"(],"more":true,"generation":1}})"));
  // Entry 31 was left out of the list but can still be read by its id: the cut affects the reply
  // and not the stored snapshot.
  EXPECT_EQ(call(req("siteData.value", R"({"id":31,"group":"local","generation":1})")), ok(R"("v31")"));
}

TEST_F(SiteDataOnSession, StatusOfTheBoundPageAndOfAnother) {
  openWith(kOneEntry);
  // Unlike in the fake session, mutation is null here, since nothing has been changed since
  // opening.
  EXPECT_EQ(call(req("siteData.status")),
            ok(R"({"state":"ready","origin":"http://127.0.0.1:8123","generation":1,"failure":null,"mutation":null,)"
               R"("writable":true,"cookieDetails":true,"cookieRemove":true,"cookieClear":true,"cacheWritable":true,)"
               R"("recordPreview":true,"databaseWritable":true})"));
  // The session stays open and ready; only the calling tab differs, and that alone gives the idle
  // status.
  test.asPageBridge(kPageTab + 1);
  EXPECT_EQ(call(req("siteData.status")), ok(kIdleStatus));
}

}  // namespace
}  // namespace vell::testing

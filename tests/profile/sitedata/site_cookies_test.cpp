// Cookies read from a real SQLite file laid out as the engine's cookie
// database, in a fresh profile folder per test.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "profile/sqlite_api.h"
#include "tests/profile/sitedata/fake_site_host.h"

namespace vell::testing {
namespace {

// UNIQUE(name, domain, path) means that two fixtures in one test must differ in at least one of
// the three, or the insert fails. The inserts leave lastupdated to its default, the current time,
// which a test can later overwrite to make a row look changed.
constexpr std::string_view kCookieSchema =
    "CREATE TABLE Cookie (name TEXT NOT NULL, value TEXT, domain TEXT NOT NULL, path TEXT NOT NULL, "
    "expires INTEGER NOT NULL, size INTEGER NOT NULL, session INTEGER NOT NULL, httponly INTEGER NOT NULL DEFAULT 0, "
    "secure INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL DEFAULT 0, samesite INTEGER NOT NULL DEFAULT 0, "
    "lastupdated INTEGER NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(name, domain, path));"
    "CREATE INDEX domain_index ON Cookie(domain); CREATE INDEX path_index ON Cookie(path);"
    "PRAGMA user_version = 2;";

struct CookieFixture {
  std::string name;
  std::string value = "v";
  std::string domain = "a.site.test";
  std::string path = "/app";
  bool session = true;
  // Milliseconds since 1970, used with session = false. Against the fake's time of
  // 1,700,000,000,000, a value of 1000 is long past and 1,800,000,000,000 is still ahead.
  std::int64_t expires = 0;
  bool httpOnly = false;
  bool secure = false;
};

// The folder made here is also the fake host's profile folder, so the inspector reads the same
// Cookies.db that exec writes. A test usually creates the rows, opens a session, lists a page and
// then acts on a row through the page revision it got.
class CookieTest : public SiteSessionTest {
 protected:
  void SetUp() override {
    // The random number and the test name keep runs that overlap from sharing a database.
    folder_ = std::filesystem::temp_directory_path() /
              ("vell-sitedata-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    // The folder alone is made here. A test that does not call createDatabase runs without a
    // Cookies.db.
    host.folder = folder_.string();
    host.tabs[kInspectedTab].address = "http://a.site.test/app/x";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string databasePath() const { return (folder_ / "Cookies.db").string(); }

  // Fixtures are written through the program's own SQLite binding, so the
  // same test runs against winsqlite3.dll under Wine.
  void exec(const std::string& sql) {
    // The binding has to be loaded before sqliteApi() is used.
    ASSERT_TRUE(loadSqliteApi());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqliteApi().open(databasePath().c_str(), &db), kSqliteOk);
    const int result = sqliteApi().exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // Closed before the result is asserted, because a failing ASSERT returns at once. A handle
    // left open could keep TearDown from deleting the folder on Windows.
    sqliteApi().close(db);
    ASSERT_EQ(result, kSqliteOk) << sql.substr(0, 200);
  }

  // Schema and rows go into one SQL string and one exec call. A second call in the same test would
  // fail, as the table already exists. An empty list gives an empty table.
  void createDatabase(const std::vector<CookieFixture>& cookies) {
    std::string sql(kCookieSchema);
    for (const CookieFixture& c : cookies) {
      auto quoted = [](const std::string& text) {
        std::string out = "'";
        // A quote inside an SQL string is written twice: it's becomes 'it''s'.
        for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
        return out + "'";
      };
      // The size column is the bytes of name plus value: "sid" with "v" gives 4.
      sql += "INSERT INTO Cookie (name,value,domain,path,expires,size,session,httponly,secure) VALUES (" +
             quoted(c.name) + "," + quoted(c.value) + "," + quoted(c.domain) + "," + quoted(c.path) + "," +
             std::to_string(c.expires) + "," + std::to_string(c.name.size() + c.value.size()) + "," +
             (c.session ? "1" : "0") + "," + (c.httpOnly ? "1" : "0") + "," + (c.secure ? "1" : "0") + ");";
    }
    exec(sql);
  }

  // Binary mode keeps Windows from translating line ends, so two results can be compared byte for
  // byte.
  std::string fileBytes() {
    std::ifstream in(databasePath(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Calls the listing directly, without a session or permission check. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value; a failed listing gives an empty
  // vector.
  std::vector<std::string> names(std::string_view address, CookieQuery query = {}) {
    auto page = inspector.listCookiePage(address, query);
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    if (!page) return out;
    for (std::size_t i = 0; i < (*page)->count; ++i) out.emplace_back((*page)->rows[i].name);
    return out;
  }

  // The tab must show the address before the session is opened for it. One reply then makes the
  // session ready at generation 1, the number these tests pass on.
  void openReady(std::string address = "http://a.site.test/app/x") {
    host.tabs[kInspectedTab].address = address;
    ASSERT_TRUE(inspector.openSiteDataForTab(kOwner, kInspectedTab, address));
    reply(kEmptySnapshot);
    ASSERT_EQ(inspector.session().state, SiteDataState::Ready);
  }

  std::filesystem::path folder_;
};

// For the first address four rows drop out: "secure" needs https, "other" belongs to another host,
// "expired" is past its time and "deeper" has a path below the page. The rest come back sorted by
// name.
TEST_F(CookieTest, CookiesAreListedAsTheEngineWouldSendThem) {
  createDatabase({{.name = "app"},
                  {.name = "root", .path = "/"},
                  {.name = "secure", .secure = true},
                  {.name = "parent", .domain = ".site.test"},
                  {.name = "other", .domain = "b.site.test"},
                  {.name = "expired", .session = false, .expires = 1000},
                  {.name = "later", .session = false, .expires = 1'800'000'000'000},
                  {.name = "deeper", .path = "/app/x/y"}});
  EXPECT_EQ(names("http://a.site.test/app/x"), (std::vector<std::string>{"app", "later", "parent", "root"}));
  // The host is compared without regard to case, and a cookie path of /app matches the page /app
  // itself.
  EXPECT_EQ(names("http://A.SITE.TEST/app"), (std::vector<std::string>{"app", "later", "parent", "root"}));
  // /apple begins with /app, but the next character is not a slash, so the cookies at /app do not
  // apply and the one at / does.
  EXPECT_EQ(names("http://a.site.test/apple"), (std::vector<std::string>{"root"}));
  EXPECT_EQ(names("https://a.site.test/app/x"),
            (std::vector<std::string>{"app", "later", "parent", "root", "secure"}));
  // The domain .site.test covers the bare host too, while cookies of a.site.test do not reach up
  // to it.
  EXPECT_EQ(names("http://site.test/app"), (std::vector<std::string>{"parent"}));
  EXPECT_EQ(names("http://a.site.test/app/x", {.filter = "PAR"}), (std::vector<std::string>{"parent"}));
  // The third value selects another order: the one cookie with an expiry comes first, then the
  // session cookies by name.
  EXPECT_EQ(names("http://a.site.test/app/x", CookieQuery{"", 0, 3, false}),
            (std::vector<std::string>{"later", "app", "parent", "root"}));
  auto invalid = inspector.listCookiePage("ftp://a.site.test/", {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), Error::InvalidURL);
  // A percent escape in the host is refused, not decoded to a letter.
  EXPECT_FALSE(inspector.listCookiePage("http://a%41.test/", {}));
}

TEST_F(CookieTest, PagesHoldAtMost32RowsAndTheMetadataBudget) {
  std::vector<CookieFixture> many;
  // Starting at 100 gives every name the same width, so c100 to c132 sort by name in the order
  // they were made.
  for (int i = 0; i < 33; ++i) many.push_back({.name = "c" + std::to_string(100 + i)});
  createDatabase(many);
  openReady();
  const CookiePageView first = inspector.getCookieDetails(kPageTab, kOwner, 1, {}, "http://a.site.test/app/x");
  ASSERT_TRUE(first.available);
  EXPECT_EQ(first.count, 32u);
  // hasNext is asserted first because next has a meaning only when another page exists.
  ASSERT_TRUE(first.hasNext);
  EXPECT_EQ(first.next, 32u);
  EXPECT_EQ(first.pageRevision, 1u);
  // The offset is the next value of the first page: 33 rows less 32 leave one.
  const CookiePageView second =
      inspector.getCookieDetails(kPageTab, kOwner, 1, CookieQuery{"", 32, 0, false}, "http://a.site.test/app/x");
  EXPECT_EQ(second.count, 1u);
  EXPECT_FALSE(second.hasNext);
}

// The byte budget ends this page well before the 32-row limit does.
TEST_F(CookieTest, TenRowsOfLongFieldsFillTheBudgetAfterFive) {
  // 1 + 250 + 10 = 261 bytes, which is cut to 256. The path (5 + 251) and the name (1 + 255) are
  // exactly 256, so each row costs 3 x 256 = 768 bytes.
  const std::string domain = "." + std::string(250, 'd') + ".site.test";
  const std::string path = "/app/" + std::string(251, 'p');
  std::vector<CookieFixture> wide;
  // The leading digit keeps the ten names distinct, as the table's UNIQUE rule demands.
  for (int i = 0; i < 10; ++i) wide.push_back({.name = std::to_string(i) + std::string(255, 'n'), .domain = domain, .path = path});
  createDatabase(wide);
  // The domain starts with a dot, so the x in front makes a host below it, and the page path
  // equals the cookie path.
  auto page = inspector.listCookiePage("http://x" + domain + path, {});
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)->count, 5u);  // 5 x 768 bytes fit 3,900; a sixth would need 4,608
  EXPECT_TRUE((*page)->more);
  EXPECT_EQ((*page)->rows[0].domain.size(), 256u);
}

TEST_F(CookieTest, ALongNameIsCutAndALongValueIsCountedAndCutWhenRead) {
  // The first name is 299 bytes plus a two-byte letter, 301 in all, and is cut to 256. "big" sorts
  // before it and becomes row 0.
  createDatabase({{.name = std::string(299, 'n') + "\xc3\xa9"}, {.name = "big", .value = std::string(3000, 'v')}});
  openReady();
  const CookiePageView view = inspector.getCookieDetails(kPageTab, kOwner, 1, {}, "http://a.site.test/app/x");
  ASSERT_EQ(view.count, 2u);
  EXPECT_EQ(view.rows[0].name, "big");
  EXPECT_EQ(view.rows[0].length, 3000u);
  EXPECT_TRUE(view.rows[0].shortened);
  // A long value does not prevent removal, but a cut name does: the row no longer holds the full
  // name needed to address the cookie.
  EXPECT_TRUE(view.rows[0].removable);
  EXPECT_EQ(view.rows[1].name.size(), 256u);
  EXPECT_TRUE(view.rows[1].metadataShortened);
  EXPECT_FALSE(view.rows[1].removable);
  Arena arena;
  // The last number is the row. Row 0 yields the first 2048 of its 3000 bytes; the page has rows 0
  // and 1, so row 2 below is refused.
  const auto value = inspector.getCookieValue(kPageTab, kOwner, {1, view.pageRevision, true, 0},
                                              "http://a.site.test/app/x", arena);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, std::string(2048, 'v'));
  EXPECT_FALSE(inspector.getCookieValue(kPageTab, kOwner, {1, view.pageRevision, true, 2},
                                        "http://a.site.test/app/x", arena));
  EXPECT_EQ(host.dialogs.size(), 0u);
  // Row 1 has the cut name. It is turned down before the user is asked, so the dialog count stays
  // at zero.
  EXPECT_EQ(inspector.deleteCookie(kPageTab, kOwner, 1, 1, view.pageRevision), ChangeOutcome::Unavailable);
  EXPECT_EQ(host.dialogs.size(), 0u);
}

TEST_F(CookieTest, RowsAreWrittenForThePluginApi) {
  createDatabase({{.name = "a", .session = false, .expires = 1'800'000'000'000, .httpOnly = true}});
  openReady();
  const CookieRowList list = inspector.getCookiePage(kPageTab, kOwner, 1, "http://a.site.test/app/x");
  ASSERT_TRUE(list.available);
  char buffer[512];
  json::Writer writer(buffer, sizeof buffer);
  // The rows carry the length of the value, not its text. removable is false here because page
  // script cannot change an HttpOnly cookie.
  writeCookieRows(writer, list.rows, list.count);
  auto length = writer.finish();
  ASSERT_TRUE(length);
  EXPECT_EQ(std::string_view(buffer, *length),
            R"([{"id":0,"name":"a","domain":"a.site.test","path":"/app","expiresAt":1800000000000,"httpOnly":true,)"
            R"("secure":false,"length":1,"shortened":false,"metadataShortened":false,"removable":false}])");
}

TEST_F(CookieTest, RemovingASecureDomainCookieExpiresItThroughThePage) {
  createDatabase({{.name = "sid", .domain = ".site.test", .secure = true}});
  // Kept to show at the end that the inspector left the database file as it was; the removal goes
  // through the page alone.
  const std::string before = fileBytes();
  openReady("https://a.site.test/app/x");
  const CookiePageView view = inspector.getCookieDetails(kPageTab, kOwner, 1, {}, "https://a.site.test/app/x");
  ASSERT_EQ(view.count, 1u);
  ASSERT_TRUE(view.rows[0].removable);
  EXPECT_EQ(inspector.deleteCookie(kPageTab, kOwner, 0, 1, view.pageRevision), ChangeOutcome::Started);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, "删除 Cookie？");
  EXPECT_EQ(host.dialogs[0].text, "删除 Cookie「sid」？\n域 .site.test\n路径 /app");
  // The removal takes the next number, 2, while "revision":"1" in the argument still names the
  // snapshot the user was looking at.
  EXPECT_EQ(host.lastPost().number, 2u);
  // A browser identifies a cookie by name, domain and path, so the expiring cookie must repeat
  // Domain and Path. Without them it would address a different cookie and leave this one in place.
  EXPECT_EQ(host.lastPost().argument,
            R"({"revision":"1","group":"cookies","key":"","previous":null,"replacement":null,"new_key":null,)"
            R"("clear":false,"expire_cookie":"sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/app; )"
            R"(Domain=.site.test; Secure"})");
  EXPECT_TRUE(inspector.pendingCookieDeletion().present);
  // The page says "removed", but the engine still holds the row.
  reply(R"({"cookies":null,"local":null,"session":null,"mutation":"removed"})");
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  ASSERT_TRUE(inspector.session().mutation.present);
  // The page's word is checked against the database: the row is still there, so "removed" turns
  // into Failed. The session itself is ready again.
  EXPECT_EQ(inspector.session().mutation.value, MutationResult::Failed);
  EXPECT_FALSE(inspector.pendingCookieDeletion().present);
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(CookieTest, ARemovedCookieThatIsGoneStaysRemoved) {
  createDatabase({{.name = "sid"}});
  openReady();
  const CookiePageView view = inspector.getCookieDetails(kPageTab, kOwner, 1, {}, "http://a.site.test/app/x");
  ASSERT_EQ(inspector.deleteCookie(kPageTab, kOwner, 0, 1, view.pageRevision), ChangeOutcome::Started);
  // The row must go before the reply arrives, because the reply is what triggers the look into the
  // database. The same payload led to Failed in the test above.
  exec("DELETE FROM Cookie;");
  reply(R"({"cookies":null,"local":null,"session":null,"mutation":"removed"})");
  EXPECT_EQ(inspector.session().mutation.value, MutationResult::Removed);
}

TEST_F(CookieTest, ARowUpdatedAfterListingIsNotRemoved) {
  createDatabase({{.name = "sid"}});
  openReady();
  const CookiePageView view = inspector.getCookieDetails(kPageTab, kOwner, 1, {}, "http://a.site.test/app/x");
  // Name, domain, path and value stay the same; the changed update time alone marks the row as
  // different from the one listed.
  exec("UPDATE Cookie SET lastupdated='2031-01-01 00:00:00';");
  const std::size_t posts = host.posted.size();
  EXPECT_EQ(inspector.deleteCookie(kPageTab, kOwner, 0, 1, view.pageRevision), ChangeOutcome::Unavailable);
  EXPECT_EQ(host.posted.size(), posts);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
}

// present says that the session accepted the request, available that the cookies could be read.
// Opening a database with SQLite can create the file, so the test also checks that none appeared.
TEST_F(CookieTest, WithoutTheFileNothingIsCreatedAndPagesAreNotAvailable) {
  openReady();
  const CookieRowList list = inspector.getCookiePage(kPageTab, kOwner, 1, "http://a.site.test/app/x");
  EXPECT_TRUE(list.present);
  EXPECT_FALSE(list.available);
  EXPECT_FALSE(std::filesystem::exists(databasePath()));
  // The fake now reports an empty profile folder, and the listing fails with an I/O error.
  host.privateWindowAnswer = true;
  auto page = inspector.listCookiePage("http://a.site.test/app/x", {});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), Error::IOError);
}

TEST_F(CookieTest, ClearingTheSiteAsksAndHandsTheAddressToTheEngine) {
  createDatabase({{.name = "sid"}});
  openReady();
  // One answer for two dialogs: the first call is cancelled, the second finds the queue empty and
  // is confirmed. The second call can still pass generation 1, since cancelling does not use up a
  // number.
  host.dialogAnswers = {false};
  EXPECT_EQ(inspector.clearSiteCookies(kPageTab, kOwner, 1), ChangeOutcome::Cancelled);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  EXPECT_EQ(host.dialogs[0].title, "清除站点 Cookie？");
  EXPECT_EQ(host.dialogs[0].text,
            "清除 http://a.site.test 所属站点的 Cookie？\n将清除同一注册域及其子域的 Cookie，包含登录 Cookie。你可能需要重新登录。");
  EXPECT_EQ(inspector.clearSiteCookies(kPageTab, kOwner, 1), ChangeOutcome::Started);
  ASSERT_EQ(host.cookieDeletions.size(), 1u);
  EXPECT_EQ(host.cookieDeletions[0].first, "http://a.site.test/app/x");
  EXPECT_EQ(host.cookieDeletions[0].second, 2u);
  EXPECT_EQ(inspector.session().state, SiteDataState::Pending);
  // A refresh is refused while the clearing is pending.
  EXPECT_FALSE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
  // The clearing runs under number 2, so a load reported for number 1 is ignored and the change
  // stays pending. Number 2 asks the page for a new snapshot.
  inspector.resumeSiteSnapshotAfterLoad(1);
  EXPECT_TRUE(inspector.session().pendingMutation.pending);
  inspector.resumeSiteSnapshotAfterLoad(2);
  EXPECT_EQ(host.lastPost().number, 2u);
  EXPECT_EQ(host.lastPost().argument, "null");
  reply(kEmptySnapshot);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  // The outcome is reported with the snapshot that follows the clearing, so the page sees the
  // result and the new state together.
  EXPECT_EQ(inspector.session().mutation.value, MutationResult::Cleared);
}

TEST_F(CookieTest, ClearingInAPrivateWindowIsUnavailableWithoutADialog) {
  openReady();
  // Switched after the session is ready, so the refusal comes from the private window and not from
  // a missing session.
  host.privateWindowAnswer = true;
  EXPECT_EQ(inspector.clearSiteCookies(kPageTab, kOwner, 1), ChangeOutcome::Unavailable);
  EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(CookieTest, APrivateWindowHasNoInspectedAddressAndRemovesNoCookie) {
  createDatabase({{.name = "sid"}});
  openReady();
  char buffer[4097];
  EXPECT_EQ(inspector.inspectedPageAddress(kPageTab, kOwner, buffer, sizeof buffer), "http://a.site.test/app/x");
  const CookiePageView view = inspector.getCookieDetails(kPageTab, kOwner, 1, {}, "http://a.site.test/app/x");
  ASSERT_EQ(view.count, 1u);
  ASSERT_TRUE(view.rows[0].removable);
  const std::size_t posts = host.posted.size();
  // The row was listed as removable a moment before. The private window alone changes the outcome:
  // the address becomes empty, and the removal ends without a dialog or a post.
  host.privateWindowAnswer = true;
  EXPECT_EQ(inspector.inspectedPageAddress(kPageTab, kOwner, buffer, sizeof buffer), "");
  EXPECT_EQ(inspector.deleteCookie(kPageTab, kOwner, 0, 1, view.pageRevision), ChangeOutcome::Unavailable);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_EQ(host.posted.size(), posts);
}

}  // namespace
}  // namespace vell::testing

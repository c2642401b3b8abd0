// The stand-in's cookie file: the per-site deletion removes the rows of an
// address's registrable domain before its completion, which a test can hold.
#include <gtest/gtest.h>

#include <string>

#include "profile/sqlite_api.h"
#include "tests/standin/engine_harness.h"

namespace vell::standin::test {
namespace {

// Runs the engine's per-site cookie deletion against an SQLite file the fixture writes itself,
// then reads the surviving rows back through a separate connection. SetUp goes from engine to
// context to cookie table to data store, as each step needs the one before. The completion adds to
// gCompleted, which belongs to the whole process, so a test resets it and then waits for the next
// total while pumping messages.
Engine gEngine;
int gCompleted = 0;
// Adds the number behind the context pointer instead of a literal 1, so the count is right only if
// the pointer passed in comes back unchanged.
void deletionFinished(void* context) { gCompleted += *static_cast<int*>(context); }

class StandinCookieFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = prepareTestFiles();
    ASSERT_TRUE(loadEngine(packagedEngineFolder(), gEngine));
    ASSERT_TRUE(loadSqliteApi());
    // A context starts the browser side: its task queue and the control port.
    WKContextConfigurationRef contextConfiguration = gEngine.WKContextConfigurationCreate();
    // No page is opened here, so no content process needs to be started ahead of one.
    gEngine.WKContextConfigurationSetPrewarmsProcessesAutomatically(contextConfiguration, false);
    context_ = gEngine.WKContextCreateWithConfiguration(contextConfiguration);
    gEngine.WKRelease(contextConfiguration);
    // The cast keeps only ASCII characters intact, so the test file prefix must be plain ASCII.
    for (wchar_t c : files_.prefix + L"-Cookies.db") cookieFile_ += static_cast<char>(c);
    // Written before the data store gets the path. The rows cover a subdomain, a dotted domain,
    // the bare domain, a name that merely ends in the same letters, and another site; only b is
    // HttpOnly.
    exec("CREATE TABLE Cookie (name TEXT NOT NULL, value TEXT, domain TEXT NOT NULL, path TEXT NOT NULL, "
         "expires INTEGER NOT NULL, size INTEGER NOT NULL, session INTEGER NOT NULL, httponly INTEGER NOT NULL DEFAULT 0, "
         "secure INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL DEFAULT 0, samesite INTEGER NOT NULL DEFAULT 0, "
         "lastupdated INTEGER NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(name, domain, path)); PRAGMA user_version = 2;"
         "INSERT INTO Cookie (name,value,domain,path,expires,size,session,httponly) VALUES "
         "('a','1','a.site.test','/',0,2,1,0), ('b','1','.site.test','/',0,2,1,1), ('c','1','site.test','/',0,2,1,0),"
         "('d','1','othersite.test','/',0,2,1,0), ('e','1','b.other.test','/',0,2,1,0);");
    WKWebsiteDataStoreConfigurationRef configuration = gEngine.WKWebsiteDataStoreConfigurationCreate();
    WKStringRef path = gEngine.WKStringCreateWithUTF8CString(cookieFile_.c_str());
    gEngine.WKWebsiteDataStoreConfigurationSetCookieStorageFile(configuration, path);
    gEngine.WKRelease(path);
    dataStore_ = gEngine.WKWebsiteDataStoreCreateWithConfiguration(configuration);
    gEngine.WKRelease(configuration);
  }

  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when these may still be null.
    if (dataStore_ != nullptr) gEngine.WKRelease(dataStore_);
    if (context_ != nullptr) gEngine.WKRelease(context_);
    control_.reset();
    if (!HasFailure()) removeTestFiles(files_);
  }

  // Opens a connection for each call and closes it before checking the result, so a failing
  // statement does not leave the file open.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqliteApi().open(cookieFile_.c_str(), &db), kSqliteOk);
    const int result = sqliteApi().exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqliteApi().close(db);
    ASSERT_EQ(result, kSqliteOk);
  }

  // Joins the one-letter names in order, so "bde" means that rows b, d and e are left. A file that
  // cannot be opened gives "?", which matches no expected list.
  std::string names() {
    sqlite3* db = nullptr;
    std::string out;
    if (sqliteApi().open(cookieFile_.c_str(), &db) != kSqliteOk) return "?";
    sqlite3_stmt* statement = nullptr;
    sqliteApi().prepare_v2(db, "SELECT name FROM Cookie ORDER BY name", -1, &statement, nullptr);
    while (sqliteApi().step(statement) == kSqliteRow) {
      // SQLite keeps this text only until the next step or finalize, so it is appended at once.
      out += reinterpret_cast<const char*>(sqliteApi().column_text(statement, 0));
    }
    sqliteApi().finalize(statement);
    sqliteApi().close(db);
    return out;
  }

  void deleteFor(const char* address, bool httpOnly) {
    WKStringRef host = gEngine.WKStringCreateWithUTF8CString(address);
    // The context is the address of a member, which is still there when the completion runs later.
    gEngine.WKWebsiteDataStoreStatisticsDeleteCookiesForTesting(dataStore_, host, httpOnly, &one_, deletionFinished);
    gEngine.WKRelease(host);
  }

  ControlClient& control() {
    if (!control_) control_ = std::make_unique<ControlClient>(files_.logPath);
    return *control_;
  }

  TestFiles files_;
  std::string cookieFile_;
  WKContextRef context_ = nullptr;
  WKWebsiteDataStoreRef dataStore_ = nullptr;
  std::unique_ptr<ControlClient> control_;
  int one_ = 1;
};

TEST_F(StandinCookieFileTest, PerSiteDeletionRemovesTheRegistrableDomainBeforeItsCompletion) {
  gCompleted = 0;
  deleteFor("site.test", true);  // a bare host is no address: nothing is deleted
  ASSERT_TRUE(pumpUntil([] { return gCompleted == 1; }));
  EXPECT_EQ(names(), "abcde");

  ASSERT_NE(control().command("hold-cookie-deletion"), "");
  // The site of a.site.test is site.test, so rows a and c go, while othersite.test is a different
  // domain and stays.
  deleteFor("https://a.site.test/app", false);
  // Read without pumping while the completion is held, which shows that the rows go first.
  EXPECT_EQ(names(), "bde");  // the HttpOnly row stays when not included
  // Gives a completion that ignored the hold time to arrive before the count is checked.
  pumpFor(200);
  EXPECT_EQ(gCompleted, 1);
  ASSERT_NE(control().command("release-cookie-deletion"), "");
  ASSERT_TRUE(pumpUntil([] { return gCompleted == 2; }));

  // x.site.test has no row of its own; b goes because the whole site is cleared, this time with
  // HttpOnly rows.
  deleteFor("http://x.site.test/", true);
  ASSERT_TRUE(pumpUntil([] { return gCompleted == 3; }));
  EXPECT_EQ(names(), "de");
}

}  // namespace
}  // namespace vell::standin::test

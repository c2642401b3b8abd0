// The market page of the real program with the stand-in engine: typing
// vell://market/ fetches the catalog from the documentation server (the
// release fixture over TLS) and the page shows its entries once the download
// ends; a reload fetches again, and a missing catalog shows the page's
// unreachable text.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/shell/end_to_end_support.h"
#include "tests/shell/program_runner.h"
#include "tests/shell/shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using testing::ProgramRun;
using testing::TemporaryFolder;
using testing::waitFor;
using testing::widen;

const std::wstring kFixtureState = widen(VELL_RELEASE_FIXTURE_STATE);
constexpr char kCatalogPath[] = "/plugin-market/catalog.json";

int catalogRequests() {
  std::string log;
  testing::readFile(kFixtureState + L"\\requests.log", log);
  int count = 0;
  for (std::size_t at = log.find(kCatalogPath); at != std::string::npos; at = log.find(kCatalogPath, at + 1)) ++count;
  return count;
}

// The page id of the first page whose committed address is `address`; empty when none.
std::string pageShowing(const std::string& pages, const std::string& address) {
  const std::size_t at = pages.find("\"committedUrl\":\"" + address + "\"");
  if (at == std::string::npos) return {};
  const std::size_t page = pages.rfind("\"page\":", at);
  if (page == std::string::npos) return {};
  return pages.substr(page + 7, pages.find(',', page) - page - 7);
}

class MarketPageProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { files_ = standin::test::prepareTestFiles(); }
  void TearDown() override {
    DeleteFileW((kFixtureState + L"\\catalog.json").c_str());
    standin::test::removeTestFiles(files_);
  }

  // The document of the market page once it holds `piece`; empty when it never does.
  std::string marketDocumentWith(standin::test::ControlClient& control, const std::string& piece) {
    std::string document;
    waitFor([&] {
      const std::string page = pageShowing(control.command("pages"), "vell://market/");
      if (page.empty()) return false;
      document = control.command("document " + page);
      return document.find(piece) != std::string::npos;
    });
    return document.find(piece) != std::string::npos ? document : std::string();
  }

  TemporaryFolder folder_;
  standin::test::TestFiles files_;
};

TEST_F(MarketPageProgramTest, TheMarketPageShowsTheFetchedCatalogAndAReloadFetchesAgain) {
  ASSERT_TRUE(testing::writeFile(
      kFixtureState + L"\\catalog.json",
      R"({"version":1,"entries":[{"id":"acme.notes","name":"Acme Notes","permission":"tabs.read",)"
      R"("description":"Notes beside the page","url":"https://127.0.0.1/notes"}]})"));
  const int before = catalogRequests();
  const std::wstring log = folder_.join(L"core.log");
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, {{L"VELL_BROWSER_PROFILE_DIR", folder_.join(L"profile")}, {L"VELL_TEST_CORE_LOG", log}}));
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(testing::waitForText(log, "runBrowserCommand\t8\t"));

  testing::typeAddress(GetDlgItem(main, 1001), L"vell://market/");
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  const std::string shown = marketDocumentWith(control, "Acme Notes");
  ASSERT_FALSE(shown.empty()) << control.command("pages");
  EXPECT_NE(shown.find("Notes beside the page"), std::string::npos);
  EXPECT_NE(shown.find("https://127.0.0.1/notes"), std::string::npos);
  EXPECT_EQ(catalogRequests(), before + 1);

  // Without a catalog on the server a reload ends on the unreachable text.
  DeleteFileW((kFixtureState + L"\\catalog.json").c_str());
  PostMessageW(main, WM_KEYDOWN, VK_F5, 1);
  EXPECT_FALSE(marketDocumentWith(control, "暂时无法连接 Vell 插件市场。").empty()) << control.command("pages");
  EXPECT_EQ(catalogRequests(), before + 2);
  DWORD code = 99;
  EXPECT_TRUE(browser.close(code));
}

}  // namespace
}  // namespace vell

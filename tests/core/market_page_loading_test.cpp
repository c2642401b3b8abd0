// The market page: loading it starts the catalog download once, and the
// tick gives the open market pages the catalog when its state moves on.
#include <gtest/gtest.h>

#include <string>

#include "core/market_page_loading.h"
#include "core/pending_work.h"
#include "core/tab_loading.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

constexpr const char* kLoading = "正在加载 Vell 插件目录…";
constexpr const char* kUnreachable = "暂时无法连接 Vell 插件市场。";

class FakeMarketCatalog final : public MarketCatalogSource {
 public:
  std::uint8_t catalogState() override { return state; }
  void setCatalogState(std::uint8_t value) override { state = value; }
  bool startCatalogFetch() override {
    ++starts;
    return threadStarts;
  }
  std::string_view catalogText() override {
    EXPECT_EQ(state, 2) << "the text is read before it is ready";
    return text;
  }

  std::uint8_t state = 0;
  int starts = 0;
  bool threadStarts = true;
  std::string text;
};

class MarketPageTest : public CoreTest {
 protected:
  MarketPageTest() { core->services.catalog = &catalog; }

  static bool shows(const TabSlot& tab, const std::string& piece) {
    return tab.view != nullptr && tab.view->document.find(piece) != std::string::npos;
  }

  FakeMarketCatalog catalog;
  const std::string catalogText =
      R"({"version":1,"entries":[{"id":"acme.notes","name":"Acme Notes","permission":"tabs.read",)"
      R"("description":"Notes beside the page","url":"https://docs.vell.test/notes"}]})";
};

TEST_F(MarketPageTest, LoadingStartsTheDownloadOnceAndServesTheLoadingPage) {
  openTab(*core, "vell://market/", false);
  EXPECT_EQ(catalog.starts, 1);
  EXPECT_EQ(catalog.state, 1);
  EXPECT_EQ(core->process.lastSeenCatalogState, 1);
  EXPECT_TRUE(activeSlot().internalPage);
  EXPECT_EQ(std::string(activeSlot().url), "vell://market/");
  EXPECT_TRUE(shows(activeSlot(), kLoading)) << activeSlot().view->document.substr(0, 300);

  // A second market page while the download runs starts nothing more.
  openTab(*core, "vell://market/", false);
  EXPECT_EQ(catalog.starts, 1);
  EXPECT_TRUE(shows(activeSlot(), kLoading));
  refreshMarketPage(*core);  // the state has not moved since the load
  EXPECT_TRUE(shows(activeSlot(), kLoading));
}

TEST_F(MarketPageTest, TheTickGivesEveryMarketPageTheCatalogOncePerChange) {
  openTab(*core, "vell://market/", false);
  openTab(*core, "vell://plugins/", false);
  openTab(*core, "vell://market/", false);
  catalog.text = catalogText;
  catalog.state = 2;
  refreshMarketPage(*core);
  EXPECT_EQ(core->process.lastSeenCatalogState, 2);
  ASSERT_EQ(core->tabs.count, 3u);
  TabSlot* market = nullptr;
  for (std::uint64_t index = 0; index < 3; ++index) {
    const bool isMarket = std::string(tab(index).url) == "vell://market/";
    EXPECT_EQ(shows(tab(index), "Acme Notes"), isMarket) << index;
    if (isMarket) market = &tab(index);
  }
  ASSERT_NE(market, nullptr);

  market->view->document.clear();
  refreshMarketPage(*core);
  EXPECT_TRUE(market->view->document.empty()) << "rebuilt without a change";

  // A later load fetches again and shows the loading page until the thread ends.
  loadInTab(*core, *market, "vell://market/");
  EXPECT_EQ(catalog.starts, 2);
  EXPECT_EQ(catalog.state, 1);
  EXPECT_TRUE(shows(*market, kLoading));
}

TEST_F(MarketPageTest, AThreadThatCannotStartShowsTheUnreachablePage) {
  catalog.threadStarts = false;
  openTab(*core, "vell://market/", false);
  EXPECT_EQ(catalog.state, 3);
  EXPECT_TRUE(shows(activeSlot(), kUnreachable)) << activeSlot().view->document.substr(0, 300);
  catalog.threadStarts = true;
  loadInTab(*core, activeSlot(), "vell://market/");  // F5 tries again
  EXPECT_EQ(catalog.starts, 2);
  EXPECT_TRUE(shows(activeSlot(), kLoading));
}

// The first opening ends on the page of the catalog's new state with the
// view shown, whichever comes first: the first page's commit, or the new
// state, whose page then replaces the first one while it loads (the engine
// reports the replaced load as failed).
TEST_F(MarketPageTest, TheFirstOpeningShowsTheNewStateWhateverTheOrder) {
  for (const bool firstPageCommitsFirst : {true, false}) {
    openTab(*core, "vell://market/", false);
    TabSlot& market = activeSlot();
    const std::uint64_t index = core->tabs.activeIndex;
    ASSERT_TRUE(market.view->shown);
    if (firstPageCommitsFirst) commitAndFinish(index, "vell://market/", "插件市场 · Vell Browser");
    catalog.state = 3;
    refreshMarketPage(*core);
    if (!firstPageCommitsFirst) event(TabEventKind::NavigationFailed, market.tabId, "cancelled");
    commitAndFinish(index, "vell://market/", "插件市场 · Vell Browser");
    EXPECT_EQ(market.state, TabState::Live) << firstPageCommitsFirst;
    EXPECT_TRUE(market.view->shown) << firstPageCommitsFirst;
    EXPECT_TRUE(shows(market, kUnreachable)) << firstPageCommitsFirst;
    EXPECT_EQ(window.statusText, "") << firstPageCommitsFirst;
  }
}

TEST_F(MarketPageTest, APrivateWindowHasNoMarket) {
  window.privateWindow = true;
  openTab(*core, "vell://market/", false);
  EXPECT_EQ(catalog.starts, 0);
  EXPECT_EQ(catalog.state, 0);
  EXPECT_FALSE(activeSlot().internalPage);
}

}  // namespace
}  // namespace vell::test

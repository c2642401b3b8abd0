/*
 * Shows the market page and keeps it in step with the catalog download, whose progress is a
 * one-byte state shared with the catalog thread. loadMarketPage starts a download unless one is
 * running and serves the page for the state it then finds. refreshMarketPage compares that state
 * with core.process.lastSeenCatalogState and reloads the open market tabs when they differ.
 */
#include "core/market_page_loading.h"

#include "core/browser_core.h"
#include "core/commands.h"
#include "core/pending_work.h"
#include "core/tab_loading.h"
#include "pluginhost/market_page.h"

namespace vell {
namespace {

constexpr std::uint8_t kCatalogFetching = 1;
constexpr std::uint8_t kCatalogReady = 2;
constexpr std::uint8_t kCatalogFailed = 3;

// The page for the catalog's state; the text is read only once it is ready.
Result<PageDocument> buildPageFor(MarketCatalogSource& catalog, std::uint8_t state) {
  // A byte above 3 has no enumerator, so it is shown as a failed download instead of being cast: 7
  // becomes Failed.
  const auto downloadState = state <= kCatalogFailed ? static_cast<MarketDownloadState>(state)
                                                     : MarketDownloadState::Failed;
  const std::string_view text = state == kCatalogReady ? catalog.catalogText() : std::string_view{};
  return buildMarketPage(downloadState, text, marketDocumentationHost());
}

}  // namespace

void loadMarketPage(BrowserCore& core, TabSlot& tab, std::string_view address) {
  MarketCatalogSource* catalog = core.services.catalog;
  if (isPrivateWindow(core) || catalog == nullptr) return;
  if (catalog->catalogState() != kCatalogFetching) {
    // The fetching state is set before the thread starts; set afterwards, it could overwrite a
    // result the thread had already written.
    catalog->setCatalogState(kCatalogFetching);
    core.process.lastSeenCatalogState = kCatalogFetching;
    if (!catalog->startCatalogFetch()) catalog->setCatalogState(kCatalogFailed);
  }
  auto page = buildPageFor(*catalog, catalog->catalogState());
  if (page.ok()) serveInternalPage(core, tab, address, nullptr, page->text.get());
}

// Once per change of the catalog's state, every tab showing the market page
// gets the page anew.
void refreshMarketPage(BrowserCore& core) {
  MarketCatalogSource* catalog = core.services.catalog;
  if (catalog == nullptr) return;
  const std::uint8_t state = catalog->catalogState();
  if (state == core.process.lastSeenCatalogState) return;
  // Recorded before the build, so a page that cannot be built is tried once per change and not on
  // every tick.
  core.process.lastSeenCatalogState = state;
  auto page = buildPageFor(*catalog, state);
  if (!page.ok()) return;
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    TabSlot& tab = tabAt(core.tabs, i);
    if (tab.internalPage && tab.view != nullptr && std::string_view(tab.url) == kMarketPageAddress) {
      core.services.engine->loadBuiltinPage(tab.view, page->text.get());
    }
  }
}

}  // namespace vell

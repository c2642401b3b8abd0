// The market page vell://market/: loading it starts the catalog download,
// and the tick rebuilds the open market pages when the download moves on.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

struct BrowserCore;
struct TabSlot;

// The market catalog hand-over (shell/https): the catalog thread writes the
// text and length, then the state; the state is read first.
class MarketCatalogSource {
 public:
  virtual ~MarketCatalogSource() = default;
  // 0 not fetched, 1 fetching, 2 ready, 3 failed.
  virtual std::uint8_t catalogState() = 0;
  virtual void setCatalogState(std::uint8_t state) = 0;
  // Starts the catalog thread; false when it cannot start.
  virtual bool startCatalogFetch() = 0;
  // The catalog text; read only in state 2.
  virtual std::string_view catalogText() = 0;
};

// loadInTab's market step: starts the catalog thread unless it runs, then
// serves the page for whatever the catalog holds. Nothing in a private window.
void loadMarketPage(BrowserCore& core, TabSlot& tab, std::string_view address);

// The tick's rebuild of the open market pages is refreshMarketPage
// (core/pending_work.h).

}  // namespace vell

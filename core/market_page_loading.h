// The market page vell://market/: loading it starts the catalog download,
// and the tick rebuilds the open market pages when the download moves on.
#pragma once

#include <string_view>

namespace vell {

struct BrowserCore;
struct TabSlot;

// loadInTab's market step: starts the catalog thread unless it runs, then
// serves the page for whatever the catalog holds. Nothing in a private window.
void loadMarketPage(BrowserCore& core, TabSlot& tab, std::string_view address);

// The tick's rebuild of the open market pages is refreshMarketPage
// (core/pending_work.h).

}  // namespace vell

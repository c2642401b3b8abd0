// The browser core's view of the market catalog hand-over: the catalog
// thread (shell/https) and its state, text and length.
#pragma once

#include "core/market_page_loading.h"

namespace vell {

MarketCatalogSource& windowsMarketCatalog();

}  // namespace vell

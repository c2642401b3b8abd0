/*
 * Puts the shell's market catalog record behind the core's MarketCatalogSource interface, so the
 * core can start the fetch, follow its state and view the text.
 */
#include "shell/market_catalog_source.h"

#include <atomic>

#include "shell/https.h"
#include "shell/process/worker_threads.h"

namespace vell {
namespace {

class WindowsMarketCatalog final : public MarketCatalogSource {
 public:
  std::uint8_t catalogState() override { return marketCatalog().state.load(std::memory_order_acquire); }
  void setCatalogState(std::uint8_t state) override {
    marketCatalog().state.store(state, std::memory_order_release);
  }
  bool startCatalogFetch() override { return vell::startCatalogFetch(fetchMarketCatalog); }
  std::string_view catalogText() override {
    MarketCatalog& catalog = marketCatalog();
    // The length is loaded with acquire before the text is viewed, and clamped to kCatalogCapacity
    // so the view cannot run past that many bytes.
    const std::uint64_t length = catalog.length.load(std::memory_order_acquire);
    return {catalog.text, length < kCatalogCapacity ? static_cast<std::size_t>(length) : kCatalogCapacity};
  }
};

}  // namespace

MarketCatalogSource& windowsMarketCatalog() {
  static WindowsMarketCatalog catalog;
  return catalog;
}

}  // namespace vell

// The site-data inspector in the program: one inspector over the browser
// core's tabs, the plug-in host, the engine binding's page messages and
// cookie deletion, and the dialogs. The engine binding's bundle replies and
// signals arrive here; the plug-in API reaches the session through its
// services.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vell {

struct BrowserCore;
struct PluginHost;
struct SiteDataServices;
struct EngineNeighbours;

// One per program, owned by its wiring value.
class SiteDataWiring {
 public:
  SiteDataWiring();
  ~SiteDataWiring();
  SiteDataWiring(const SiteDataWiring&) = delete;
  SiteDataWiring& operator=(const SiteDataWiring&) = delete;

  // Binds the inspector to the core, the host and the engine binding's
  // neighbours (for cookie deletion) and gives it to the core, which must not
  // use it once this value is gone.
  void wire(BrowserCore& core, PluginHost& host, const EngineNeighbours& engine);
  SiteDataServices& services();

  // The bundle's replies for the site data, borrowed for the call.
  void routeSiteSnapshot(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload, bool catalog);
  void routeStoragePage(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload);
  void routeDatabaseReply(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload);
  void routeCacheRemoval(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload);
  // The engine finished the per-site cookie deletion numbered `requestNumber`.
  void routeSiteCookiesDeleted(std::uint64_t requestNumber);
  // The engine finished a removal group of a privacy clear: 1 website data, 2 caches.
  void routeWebsiteDataRemoved(std::uint32_t tag);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vell

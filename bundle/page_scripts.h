// The built-in page scripts that the bundle runs in its isolated script world.
// Each is the text of one JavaScript function expression; the texts are made
// from the files in pages/ when the bundle is built.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

enum class PageScript : std::uint8_t {
  SiteSnapshot,    // pages/site_snapshot.js
  StoragePage,     // pages/storage_page.js
  StorageCatalog,  // pages/storage_catalog.js
  CacheRemoval,    // pages/cache_removal.js
  DomOperations,   // pages/dom_operations.js
  MediaControl,    // pages/media_control.js
  MediaObserver,   // pages/media_observer.js
};

// The script's text, followed in memory by a terminator.
std::string_view pageScriptText(PageScript script);

}  // namespace vell

// The Direct2D chrome painter as the main window calls it: a frame of the
// wired browser core's chrome.
#include "core/chrome/core_chrome_queries.h"
#include "shell/chrome/chrome_device.h"
#include "shell/core_calls.h"

namespace vell {

bool paintChrome(const ChromePaintInput& input) {
  BrowserCore* core = wiredBrowserCore();
  if (core == nullptr) return false;
  CoreChromeQueries queries(*core);
  return paintChromeFrame(&input, queries);
}

}  // namespace vell

// The Direct2D chrome painter as the main window calls it: a frame of the
// browser core's chrome.
#include "core/chrome/core_chrome_queries.h"
#include "shell/chrome/chrome_device.h"

namespace vell {

bool paintChromeOverCore(BrowserCore& core, const ChromePaintInput& input, ChromeDeviceSeams& seams) {
  CoreChromeQueries queries(core);
  return paintChromeFrame(&input, queries, seams);
}

}  // namespace vell

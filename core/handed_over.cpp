/*
 * Tests an address given from outside and opens it in a tab. openHandedOverUrl runs the text
 * through normalizeStartupUrl first and loads only the normalized copy.
 */
#include "core/handed_over.h"

#include "common/text.h"
#include "core/browser_core.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "profile/address.h"

namespace vell {

bool normalizeStartupUrl(const char* text, char (&out)[4096]) {
  if (text == nullptr) return false;
  std::string_view view(text);
  if (!isHttpAddress(view) || !isValidUtf8(view)) return false;
  char typed[kTypedAddressCapacity];
  auto address = addressFromTypedTextNoSearch(view, typed);
  return address.has_value() && copyToField(out, sizeof out, *address);
}

bool openHandedOverUrl(BrowserCore& core, const char* text) {
  if (core.tabs.shuttingDown || core.tabs.count == 0 || isPrivateWindow(core)) return false;
  char address[4096];
  if (!normalizeStartupUrl(text, address)) return false;
  std::string_view typed(address);
  TabSlot& active = tabAt(core.tabs, core.tabs.activeIndex);
  // Only an unpinned blank tab that waits for nothing is reused, so no page is replaced.
  if (active.state == TabState::Blank && !active.pinned && active.waitReason == WaitReason::None) {
    loadInTab(core, active, typed);
    return true;
  }
  // Reusing the blank tab adds none, so the limit matters only from here on.
  if (core.tabs.count >= kMaxTabs) return false;
  openTab(core, typed, true);
  return true;
}

}  // namespace vell

// The start-up readers of the rule files and the download preferences. The
// first byte picks the file; the rest is its text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/arena.h"
#include "common/defect.h"
#include "common/text.h"
#include "profile/download_preferences.h"
#include "profile/origin.h"
#include "profile/site_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  vell::Arena scratch(1u << 20);
  unsigned choice = data[0] % 5;
  if (choice == 4) {
    vell::DownloadPreferencesState preferences;
    (void)vell::applyDownloadPreferencesText(preferences, text, scratch);
    return 0;
  }
  auto rules = std::make_unique<vell::SiteRuleState>();
  auto table = static_cast<vell::RuleTableId>(choice);
  (void)vell::applyRuleFileText(*rules, table, text, scratch);
  // Whatever was accepted holds at most 64 distinct normalised origins.
  vell::PopupRuleItem popups[vell::kRuleTableCapacity];
  std::size_t count = vell::listPopupRules(rules->popups, popups);
  for (std::size_t i = 0; i < count; ++i) {
    vell::check(vell::normalizeOrigin(popups[i].origin).view() == popups[i].origin, "stored key is not an origin");
    vell::check(vell::findPopupRule(rules->popups, popups[i].origin).index == i, "origin held twice");
  }
  vell::check(rules->muted.count <= vell::kRuleTableCapacity, "table past its capacity");
  return 0;
}

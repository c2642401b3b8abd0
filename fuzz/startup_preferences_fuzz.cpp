// The start-up preferences parser and page check on arbitrary JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "common/json.h"
#include "core/startup_preferences.h"
#include "profile/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(16u << 20);
  auto value = vell::json::parse(text, arena);
  // Bytes that are not JSON end here. The result holds a pointer, hence the double dereference
  // below.
  if (!value) return 0;
  auto preferences = vell::parseStartupPreferences(**value);
  // The checks below hold only for pages that passed validation, so a refusal at either step is a
  // normal end.
  if (!preferences || !vell::validateStartupPages(*preferences)) return 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < preferences->pageCount; ++i) {
    vell::check(vell::isAcceptableAddress(preferences->pages[i]), "an unacceptable page passed");
    total += preferences->pages[i].size();
  }
  // The budget bounds the sum of all page lengths, so pages that are each short enough can still
  // break it together.
  vell::check(preferences->pageCount <= vell::kStartupPageCount && total <= vell::kStartupPagesBudget,
              "pages past their limits");
  return 0;
}

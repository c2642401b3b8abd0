// Page zoom per site: table `zoom` of page-zoom.sqlite3. Only the 13 zoom
// steps exist; 100 % is the default and is never stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/result.h"
#include "profile/profile_stores.h"

namespace vell {

inline constexpr std::array<std::uint16_t, 13> kZoomSteps = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
inline constexpr std::size_t kZoomPageLimit = 16;

bool isAllowedZoom(std::uint16_t percent);

// Both take a page address or an origin and key the row by its normalised
// origin, so one site never gets two rows whatever form the caller has.
// The lookup never fails: 100 for anything it cannot answer, including a
// key that does not normalise.
std::uint16_t zoomPercentForOrigin(ProfileStores& stores, std::string_view origin);
// InvalidParams for a key that does not normalise (nothing is stored);
// 100 removes the site's row. The caller checks the percent with isAllowedZoom.
Status setZoomForOrigin(ProfileStores& stores, std::string_view origin, std::uint16_t percent);

struct ZoomRuleRecord {
  std::string_view origin;  // in the arena
  std::uint16_t percent = 0;
};

struct ZoomRuleQuery {
  std::string_view filter;  // at most 320 bytes, no NUL; empty lists all
  std::uint32_t offset = 0;
};

struct ZoomRulePage {
  std::optional<std::string_view> currentOrigin;
  std::uint16_t currentPercent = 100;
  std::size_t count = 0;
  std::optional<std::uint32_t> previous;
  std::uint32_t next = 0;
  bool more = false;
};

Result<ZoomRulePage> listZoomRules(ProfileStores& stores, Arena& arena, const ZoomRuleQuery& query,
                                   std::optional<std::string_view> currentOrigin,
                                   std::span<ZoomRuleRecord, kZoomPageLimit> records);

// {"origin":...,"percent":...}
void writeZoomRule(json::Writer& writer, const ZoomRuleRecord& rule);

}  // namespace vell

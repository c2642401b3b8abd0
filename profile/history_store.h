// The visits of the profile: table `visits` of history.sqlite3, at most the
// newest 1,000 rows (kept by the trigger `limit_visits`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/result.h"
#include "profile/profile_stores.h"

namespace vell {

inline constexpr std::size_t kVisitPageLimit = 30;
inline constexpr std::size_t kSitePageLimit = 30;

struct VisitRecord {
  std::uint32_t id = 0;
  std::string_view title;  // in the request's arena
  std::string_view url;
  std::int64_t visitedAt = 0;  // a stored negative time reads as 0
};

struct VisitPage {
  std::size_t count = 0;  // records filled at the front of the caller's buffer
  std::uint32_t next = 0;  // id of the last record; meaningful only with `more`
  bool more = false;
};

struct VisitQuery {
  std::string_view query;  // at most 256 bytes; empty matches every visit
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> until;
  std::optional<std::uint32_t> before;   // exclusive id bound
  std::optional<std::uint32_t> through;  // inclusive id bound
  std::optional<std::string_view> origin;
};

struct SiteRecord {
  std::string_view origin;  // a normalised origin, in the arena
  std::int64_t lastVisitedAt = 0;
  std::uint32_t visits = 0;
};

struct SiteCursor {
  std::uint32_t before = 0;
  std::uint32_t through = 0;
};

struct SiteQuery {
  std::string_view query;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> until;
  std::optional<SiteCursor> cursor;
};

struct SitePage {
  std::size_t count = 0;
  std::optional<std::uint32_t> through;  // highest visit id the grouping covered
  std::uint32_t nextBefore = 0;
  std::uint32_t nextThrough = 0;
  bool more = false;
};

// Records a finished page load at `visitedAtMs` (Unix milliseconds). No id
// when the address fails the address test, the title has 512 bytes or more
// or is not UTF-8, the store fails, or the id does not fit 32 bits.
std::optional<std::uint32_t> recordVisit(ProfileStores& stores, std::string_view address, std::string_view title,
                                         std::int64_t visitedAtMs);

// Renames the visit `id` recorded for `address` (titles of 1 to 511 bytes of UTF-8).
Status renameVisit(ProfileStores& stores, std::uint32_t id, std::string_view address, std::string_view title);

Result<VisitPage> listVisits(ProfileStores& stores, Arena& arena, const VisitQuery& query,
                             std::span<VisitRecord, kVisitPageLimit> records);

Result<SitePage> listHistorySites(ProfileStores& stores, Arena& arena, const SiteQuery& query,
                                  std::span<SiteRecord, kSitePageLimit> records);

Status removeVisit(ProfileStores& stores, std::uint32_t id);
Result<std::uint32_t> removeVisits(ProfileStores& stores, std::span<const std::uint32_t> ids);
Result<std::uint32_t> removeVisitsInRange(ProfileStores& stores, std::uint64_t from, std::uint64_t until);
Status clearVisits(ProfileStores& stores);

}  // namespace vell

// Recently closed tabs: the 12 latest closed tabs with a restorable page,
// kept in memory with their session snapshots for reopening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/core_engine.h"

namespace vell {

inline constexpr std::size_t kMaxClosedTabs = 12;
inline constexpr std::size_t kClosedTabListTextLimit = 192;

struct ClosedTab {
  EngineSessionState* sessionSnapshot;  // the entry owns one reference
  std::uint32_t closedId;
  char title[513];
  char url[4097];
};

struct ClosedTabList {
  ClosedTab entries[kMaxClosedTabs];  // oldest first
  std::uint64_t count;
  std::uint32_t nextClosedId;  // starts at 1
};

struct ClosedTabItem {
  std::string_view title;
  std::string_view site;
  std::uint32_t closedId;
};

// Takes ownership of the record's snapshot; the oldest entry goes when 12 are kept.
void pushClosedTab(ClosedTabList& list, CoreEngine& views, const ClosedTab& record);
// Rows newest first; returns how many were written.
std::size_t listClosedTabs(const ClosedTabList& list, std::span<ClosedTabItem, kMaxClosedTabs> out);
void clearClosedTabs(ClosedTabList& list, CoreEngine& views);

}  // namespace vell

// The tab groups table: 24 named, coloured groups. A tab belongs to a group
// through its groupId; ids come from one counter and are never reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace vell {

struct TabTable;

inline constexpr std::size_t kMaxTabGroups = 24;
inline constexpr std::size_t kGroupNameCapacity = 98;  // 97 bytes and the terminator

enum class GroupColor : std::int32_t { Indigo = 0, Teal = 1, Amber = 2, Rose = 3, Slate = 4 };
inline constexpr std::size_t kGroupColorCount = 5;
inline constexpr std::string_view kGroupColorWords[kGroupColorCount] = {"indigo", "teal", "amber", "rose", "slate"};

struct TabGroup {
  std::uint32_t id;  // 0 marks a free record
  GroupColor color;
  char name[kGroupNameCapacity];
  std::uint8_t collapsed;
};

struct TabGroupTable {
  TabGroup groups[kMaxTabGroups];
  std::uint32_t nextGroupId;  // starts at 1
};

struct TabGroupRequest {
  std::string_view name;
  bool hasName = false;
  std::uint32_t id = 0;  // ignored
  GroupColor color = GroupColor::Indigo;
  bool collapsed = false;
};

// None when all 24 records are in use.
TabGroup* createTabGroup(TabGroupTable& table, const TabGroupRequest& request);
TabGroup* findTabGroup(TabGroupTable& table, std::uint32_t id);
// Frees the group when no open tab belongs to it.
TabGroup* releaseTabGroupIfEmpty(TabGroupTable& groups, const TabTable& tabs, std::uint32_t id);

void writeGroupColor(json::Writer& writer, GroupColor color);
// One of the five words, or a decimal 0 to 4 (not "-0", no fraction or exponent).
Result<GroupColor> parseGroupColor(std::string_view text);
// A string or a number read by parseGroupColor; UnexpectedToken otherwise.
Result<GroupColor> readGroupColorValue(const json::Value& value);

// The tab tools' groups page: the tab that shows it and the tab it was
// opened for.
struct GroupsPageContext {
  std::uint8_t valid;
  std::uint64_t pageTabId;
  std::uint64_t aboutTabId;
};

}  // namespace vell

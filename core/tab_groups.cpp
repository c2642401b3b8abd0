/*
 * Keeps groups in a fixed array where id 0 marks a free record: createTabGroup fills the first
 * free one and releaseTabGroupIfEmpty zeroes it once no tab carries its id. Groups hold no member
 * list, so emptiness is found by scanning the tabs. The remaining functions convert colours to and
 * from JSON.
 */
#include "core/tab_groups.h"

#include <cstdio>
#include <cstring>

#include "core/tab_table.h"

namespace vell {

TabGroup* createTabGroup(TabGroupTable& table, const TabGroupRequest& request) {
  TabGroup* group = nullptr;
  for (TabGroup& candidate : table.groups) {
    if (candidate.id == 0) { group = &candidate; break; }
  }
  if (group == nullptr) return nullptr;
  std::memset(static_cast<void*>(group), 0, sizeof *group);
  group->id = table.nextGroupId++;
  // Colours cycle with the id: 1 gives Indigo, 5 Slate and 6 Indigo again.
  group->color = static_cast<GroupColor>((group->id - 1) % kGroupColorCount);
  // The request's colour and collapsed flag count only together with a name.
  if (request.hasName) {
    copyValidText(group->name, kGroupNameCapacity, request.name);
    group->color = request.color;
    group->collapsed = request.collapsed ? 1 : 0;
  } else {
    std::snprintf(group->name, kGroupNameCapacity, "标签组 %u", static_cast<unsigned>(group->id));
  }
  return group;
}

TabGroup* findTabGroup(TabGroupTable& table, std::uint32_t id) {
  // Without this test, 0 would match a free record.
  if (id == 0) return nullptr;
  for (TabGroup& group : table.groups) {
    if (group.id == id) return &group;
  }
  return nullptr;
}

TabGroup* releaseTabGroupIfEmpty(TabGroupTable& groups, const TabTable& tabs, std::uint32_t id) {
  TabGroup* group = findTabGroup(groups, id);
  if (group == nullptr) return nullptr;
  for (std::uint64_t i = 0; i < tabs.count; ++i) {
    if (tabs.slots[i].groupId == id) return group;
  }
  std::memset(static_cast<void*>(group), 0, sizeof *group);
  // The pointer is returned even after freeing; its id is then 0.
  return group;
}

void writeGroupColor(json::Writer& writer, GroupColor color) {
  auto index = static_cast<std::size_t>(color);
  // An out-of-range colour, negative ones included, is written as indigo.
  writer.string(index < kGroupColorCount ? kGroupColorWords[index] : kGroupColorWords[0]);
}

Result<GroupColor> parseGroupColor(std::string_view text) {
  for (std::size_t i = 0; i < kGroupColorCount; ++i) {
    if (text == kGroupColorWords[i]) return static_cast<GroupColor>(i);
  }
  // A decimal integer 0 to 4: digits only, no leading zeros beyond "0".
  if (text.empty() || text.size() > 1) return fail(Error::InvalidEnumTag);
  if (text[0] < '0' || text[0] > '4') return fail(Error::InvalidEnumTag);
  return static_cast<GroupColor>(text[0] - '0');
}

Result<GroupColor> readGroupColorValue(const json::Value& value) {
  if (value.isString()) return parseGroupColor(value.string());
  // Parsed from its text, so 2.0 is refused although it equals 2.
  if (value.isNumber()) return parseGroupColor(value.numberText());
  return fail(Error::UnexpectedToken);
}

}  // namespace vell

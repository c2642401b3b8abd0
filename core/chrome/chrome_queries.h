// What the chrome recorders ask of the browser core beyond the paint
// snapshot: tab-table queries, the selection, group names, the quick
// actions. The program answers from the core; native tests from a fake.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

class ChromeQueries {
 public:
  virtual std::uint64_t tabCount() = 0;
  virtual std::uint64_t activeTabIndex() = 0;
  virtual std::uint64_t tabIdAt(std::uint64_t index) = 0;
  virtual std::uint32_t tabStatusBits(std::uint64_t index) = 0;
  // Empty when the tab has no title.
  virtual std::string_view tabDisplayTitle(std::uint64_t index) = 0;
  // Bit 0: the active tab can go back; bit 1: forward.
  virtual std::uint32_t activeTabHistoryFlags() = 0;
  virtual std::uint64_t selectedTabTotal() = 0;
  // Empty when the group has none.
  virtual std::string_view tabGroupName(std::int64_t groupId) = 0;
  virtual bool isAppearancePluginActive() = 0;
  // The main menu's (quick actions') rows.
  virtual std::uint64_t countMenuCommandEntries() = 0;
  virtual std::string_view commandEntryLabel(std::uint64_t row) = 0;

 protected:
  ~ChromeQueries() = default;
};

}  // namespace vell

// The chrome recorders' questions answered from the browser core.
#pragma once

#include "core/browser_core.h"
#include "core/chrome/chrome_queries.h"

namespace vell {

// Adapts a BrowserCore to the ChromeQueries interface that the recorders call. The base destructor
// is protected and not virtual, so an object is destroyed as this type, not through a
// ChromeQueries pointer.
class CoreChromeQueries final : public ChromeQueries {
 public:
  explicit CoreChromeQueries(BrowserCore& core) : core_(core) {}

  std::uint64_t tabCount() override;
  std::uint64_t activeTabIndex() override;
  std::uint64_t tabIdAt(std::uint64_t index) override;
  std::uint32_t tabStatusBits(std::uint64_t index) override;
  std::string_view tabDisplayTitle(std::uint64_t index) override;
  std::uint32_t activeTabHistoryFlags() override;
  std::uint64_t selectedTabTotal() override;
  std::string_view tabGroupName(std::int64_t groupId) override;
  bool isAppearancePluginActive() override;
  std::uint64_t countMenuCommandEntries() override;
  std::string_view commandEntryLabel(std::uint64_t row) override;

 private:
  // Borrowed: the core must outlive this object.
  BrowserCore& core_;
};

}  // namespace vell

// Page titles and bookmark titles (chosen by pages and imported files) drawn
// into the chrome: recording a frame and replaying its texts through the
// text cache must stay inside the display list and the fitted-text buffer.
// NUL bytes separate the tab title from the bookmark titles.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/chrome/chrome_record.h"

namespace {

// Splits the input at NUL bytes into a tab title and bookmark titles, then records the chrome
// twice over the same input, first without a text cache and then with one. After each recording,
// every text command is measured against 512 bytes and looked up in the one cache, which calls the
// fake layout maker here for formats and layouts. The fake queries return the tab title for group
// names and command labels too.
class UnitLayouts final : public vell::TextLayoutMaker {
 public:
  // Formats and layouts are single heap floats behind void pointers, so each release casts back to
  // float before deleting.
  void* createFormat(const vell::TextStyle& style) override { return new float(style.size); }
  void releaseFormat(void* format) override { delete static_cast<float*>(format); }
  void* createLayout(void* format, const char16_t*, std::size_t units, float, float) override {
    // Width is units times font size times one half: 10 units at size 12 give 60.
    return new float(static_cast<float>(units) * *static_cast<float*>(format) * 0.5f);
  }
  void releaseLayout(void* layout) override { delete static_cast<float*>(layout); }
  bool measureLayout(void* layout, vell::TextLayoutMetrics& metrics) override {
    metrics = {*static_cast<float*>(layout), 16};
    return true;
  }
};

class TitleQueries final : public vell::ChromeQueries {
 public:
  // The queries hand out views into this string, so it must stay unchanged while a frame is
  // recorded.
  std::string title;
  std::uint64_t tabCount() override { return 1; }
  std::uint64_t activeTabIndex() override { return 0; }
  std::uint64_t tabIdAt(std::uint64_t) override { return 1; }
  std::uint32_t tabStatusBits(std::uint64_t) override { return 0x10; }
  std::string_view tabDisplayTitle(std::uint64_t) override { return title; }
  std::uint32_t activeTabHistoryFlags() override { return 3; }
  std::uint64_t selectedTabTotal() override { return 0; }
  std::string_view tabGroupName(std::int64_t) override { return title; }
  bool isAppearancePluginActive() override { return true; }
  std::uint64_t countMenuCommandEntries() override { return 3; }
  std::string_view commandEntryLabel(std::uint64_t) override { return title; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    // Empty parts are kept: a, NUL, NUL, b gives "a", "" and "b". The first part exists even for
    // empty input.
    if (data[i] == 0) parts.emplace_back(); else parts.back().push_back(static_cast<char>(data[i]));
  }
  TitleQueries queries;
  queries.title = parts[0];
  std::vector<vell::BookmarkBarItem> items;
  for (std::size_t i = 1; i < parts.size() && items.size() < vell::kMaxBookmarkBarItems; ++i) {
    vell::BookmarkBarItem item{};
    // Ids alternate 1, 0, 1, 0, so both zero and nonzero ids occur, and nonzero ones repeat.
    item.bookmarkId = static_cast<std::uint32_t>(i % 2);
    // The item starts zeroed and the copy leaves its last byte alone, so a long title is cut but
    // still terminated.
    std::memcpy(item.title, parts[i].data(), std::min(parts[i].size(), sizeof item.title - 1));
    items.push_back(item);
  }
  const vell::TabStripRow rows[2] = {{0, 3, 9, 1, 1, 0, 0}, {0, 3, 9, 0, 0, 0, 1}};
  vell::ChromePaintInput input{};
  input.mainWindow = &input;
  input.clientWidth = input.clientWidthDip = 900;
  input.clientHeight = input.clientHeightDip = 500;
  input.dpi = 96;
  input.mouseX = 120;
  input.mouseY = 150;
  input.blankTabMode = 1;
  input.bookmarkBarShown = 1;
  input.tabRowCount = 2;
  input.tabRows = rows;
  input.bookmarkItemCount = items.size();
  input.bookmarkItems = items.data();

  UnitLayouts layouts;
  vell::ChromeTextCache cache;
  cache.maker = &layouts;
  vell::ChromeDisplayList list;
  for (vell::ChromeTextCache* text : {static_cast<vell::ChromeTextCache*>(nullptr), &cache}) {
    vell::clearDisplayList(list);
    vell::recordChrome(list, text, input, queries);
    for (std::size_t i = 0; i < list.commandCount; ++i) {
      if (list.commands[i].kind != vell::DrawCommandKind::Text) continue;
      const std::string_view shown = vell::commandText(list, list.commands[i]);
      if (shown.size() > 512) __builtin_trap();
      // This uses the cache even after the pass recorded without one, so the second pass can meet
      // entries left by the first.
      vell::getTextLayout(cache, shown, vell::textStyleSlots(list.commands[i], 7), 0);
    }
  }
  vell::freeDisplayList(list);
  // The cache holds a pointer to the layout maker, so it is released while that object is still
  // alive.
  vell::releaseTextCache(cache);
  return 0;
}

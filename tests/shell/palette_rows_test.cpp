// The palette's rows: command entries, open tabs and the typed-text row, in
// their order, filtered by the query.
#include "shell/palette_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/utf.h"

namespace vell {
namespace {

// Runs the row-filling functions against an in-memory source and compares the (text, value) pairs
// they emit. FakeSource supplies labels and tabs; paletteRows and tabSearchRows hand it to a
// filler with a matcher and a sink that stores each row as UTF-8. The tests mostly compare whole
// lists, so order counts as much as content. The value tells row kinds apart: an entry carries its
// index, the palette's first tab carries 1000, the typed-text row -2, and a tab search row the
// tab's id.
struct FakeTab {
  std::string title;
  std::string url;
  std::uint64_t id;
};

// The returned views point into the strings held here, so the vectors must not change while a
// filler runs. at() throws on an index past the end, which fails the test instead of reading stray
// memory.
class FakeSource final : public PaletteSource {
 public:
  std::vector<std::string> entries = {"新建标签页", "聚焦地址栏", "内存诊断", "管理插件", "版本与更新", "插件市场"};
  std::vector<FakeTab> tabs = {{"新标签页", "", 1}};

  std::uint64_t tabCount() override { return tabs.size(); }
  std::string_view tabTitle(std::uint64_t index) override { return tabs.at(index).title; }
  std::string_view tabUrl(std::uint64_t index) override { return tabs.at(index).url; }
  std::uint64_t tabId(std::uint64_t index) override { return tabs.at(index).id; }
  std::uint64_t commandEntryCount() override { return entries.size(); }
  std::string_view commandEntryLabel(std::uint64_t row) override { return entries.at(row); }
};

// Folds ASCII letters only: 'A' (65) becomes 97, while Chinese text passes through unchanged.
char16_t fold(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit; }

bool containsIgnoringCase(std::u16string_view text, std::u16string_view query) {
  if (query.size() > text.size()) return false;
  // An empty query matches at start 0, because i already equals its size; that is how an empty
  // query lists everything.
  for (std::size_t start = 0; start + query.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < query.size() && fold(text[start + i]) == fold(query[i])) ++i;
    if (i == query.size()) return true;
  }
  return false;
}

using Rows = std::vector<std::pair<std::string, std::int64_t>>;

// The converter reports the number of bytes written, and that count sets the string's length, so
// no terminator is needed.
std::string utf8(std::u16string_view text) {
  char out[4096];
  return std::string(out, utf16ToUtf8(text, out, sizeof out).value());
}

Rows paletteRows(FakeSource& source, std::u16string_view query) {
  Rows rows;
  fillCommandPaletteRows(
      source, query, [](std::u16string_view t, std::u16string_view q) { return containsIgnoringCase(t, q); },
      [&](std::u16string_view text, std::int64_t value) { rows.emplace_back(utf8(text), value); });
  return rows;
}

Rows tabSearchRows(FakeSource& source, std::u16string_view query) {
  Rows rows;
  fillTabSearchRows(
      source, query, [](std::u16string_view t, std::u16string_view q) { return containsIgnoringCase(t, q); },
      [&](std::u16string_view text, std::int64_t value) { rows.emplace_back(utf8(text), value); });
  return rows;
}

TEST(PaletteRows, EmptyQueryListsEntriesThenTabs) {
  FakeSource source;
  EXPECT_EQ(paletteRows(source, u""), (Rows{{"新建标签页", 0},
                                            {"聚焦地址栏", 1},
                                            {"内存诊断", 2},
                                            {"管理插件", 3},
                                            {"版本与更新", 4},
                                            {"插件市场", 5},
                                            {"新标签页", 1000}}));
}

TEST(PaletteRows, TypedTextRowComesLastForWordsAndFirstForAddresses) {
  FakeSource source;
  EXPECT_EQ(paletteRows(source, u"标签"), (Rows{{"新建标签页", 0}, {"新标签页", 1000}, {"打开或搜索输入内容", -2}}));
  EXPECT_EQ(paletteRows(source, u"a.b").front(), (std::pair<std::string, std::int64_t>{"打开或搜索输入内容", -2}));
  // No label or title contains "a.b", so the typed-text row stands alone.
  EXPECT_EQ(paletteRows(source, u"a.b").size(), 1u);
  EXPECT_EQ(paletteRows(source, u"zzz"), (Rows{{"打开或搜索输入内容", -2}}));
  // A label that is not UTF-8 is left out.
  source.entries.push_back("bad\xC3");
  // Six valid entries and one tab make 7. The added label ends in 0xC3, a lead byte with no
  // continuation byte.
  EXPECT_EQ(paletteRows(source, u"").size(), 7u);
}

TEST(PaletteRows, TabSearchMatchesTitlesAndAddresses) {
  FakeSource source;
  source.tabs = {{"Alpha", "https://a.test/one", 11}, {"Beta", "https://b.test/alpha", 12}};
  // Beta is found through its address, which ends in "alpha". The values are the tab ids 11 and
  // 12, not positions.
  EXPECT_EQ(tabSearchRows(source, u"alpha"), (Rows{{"Alpha", 11}, {"Beta", 12}}));
  EXPECT_EQ(tabSearchRows(source, u"one"), (Rows{{"Alpha", 11}}));
  EXPECT_EQ(tabSearchRows(source, u""), (Rows{{"Alpha", 11}, {"Beta", 12}}));
  // When nothing matches, one placeholder row with value 0 takes the place of an empty list.
  EXPECT_EQ(tabSearchRows(source, u"zzz"), (Rows{{"没有匹配的标签页", 0}}));
  // The command palette matches tabs on their titles only.
  source.entries.clear();
  EXPECT_EQ(paletteRows(source, u"one"), (Rows{{"打开或搜索输入内容", -2}}));
}

}  // namespace
}  // namespace vell

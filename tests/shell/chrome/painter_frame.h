// A frame of the chrome for the painter's tests: the paint input of a
// 1120 × 760 DIP window at 96 DPI with the pointer outside, tab facts the
// test sets, and the scene over them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "raster_canvas.h"
#include "shell/chrome/chrome_painter.h"

namespace vell::testing {

class FakeTabs final : public ChromeTabFacts {
 public:
  std::map<std::uint64_t, std::uint32_t> bits;
  std::map<std::uint64_t, std::string> titles;
  std::uint32_t statusBits(std::uint64_t index) override { return bits[index]; }
  std::uint64_t tabId(std::uint64_t index) override { return index + 1; }
  std::string_view displayTitle(std::uint64_t index) override { return titles[index]; }
  std::string_view groupName(std::int32_t) override { return "R&D"; }
};

struct Frame {
  ChromePaintInput input{};
  TabStripRow rows[kMaxTabStripRows]{};
  FakeTabs tabs;
  ChromeScene scene;
  BookmarkBarItem bookmarkItems[2]{};
  std::u16string_view bookmarkTitles[2] = {u"abcd", u"docs"};

  Frame(int width = 1120, int height = 760) {
    input.clientWidthDip = width;
    input.clientHeightDip = height;
    input.dpi = 96;
    input.mouseX = -1;
    input.mouseY = -1;
    input.tabRows = rows;
    scene.input = &input;
    scene.tabs = &tabs;
  }
  void oneBlankTab() {
    rows[0] = {0, 0, 0, 0, 0, 0, 1};
    input.tabRowCount = 1;
    input.blankTabMode = 1;
    scene.tabCount = 1;
    scene.quickActionCount = 3;
  }
  // An open group (its header, then its tab) and a tab without a group.
  void openGroupThenATab() {
    rows[0] = {0, 7, 1, 2, 1, 0, 0};
    rows[1] = {0, 7, 1, 0, 0, 0, 1};
    rows[2] = {1, 0, 0, 0, 0, 0, 0};
    input.tabRowCount = 3;
    scene.tabCount = 2;
  }
  // The bookmark bar: a bookmark "abcd", a sub-folder "docs" and the overflow button.
  void bookmarkBar() {
    bookmarkItems[0].bookmarkId = 7;
    bookmarkItems[1].bookmarkId = 0;  // a sub-folder
    input.bookmarkBarShown = 1;
    input.bookmarkBarOverflow = 1;
    input.bookmarkItemCount = 2;
    input.bookmarkItems = bookmarkItems;
    scene.bookmarkTitles = bookmarkTitles;
  }
  RasterCanvas paint() {
    RasterCanvas canvas(input.clientWidthDip, input.clientHeightDip);
    paintChromeScene(canvas, scene);
    return canvas;
  }
};

}  // namespace vell::testing

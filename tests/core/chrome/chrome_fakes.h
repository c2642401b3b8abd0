// Fakes of the chrome painter's seams: the core's answers, a layout maker
// that measures by units, and an allocator that fails on demand.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/chrome/chrome_paint_input.h"
#include "core/chrome/chrome_queries.h"
#include "core/chrome/text_cache.h"

namespace vell::testing {

// One tab as FakeChromeQueries reports it; the status is handed out unchanged as the tab's status
// bits.
struct FakeTab {
  std::uint64_t id;
  std::uint32_t status;
  std::string title;
};

// Answers from public fields that a test sets directly. The returned views point into these
// strings, so they go stale once the test changes or moves them.
class FakeChromeQueries final : public ChromeQueries {
 public:
  std::vector<FakeTab> tabs{{1, 0, ""}};
  std::uint64_t active = 0;
  std::uint32_t history = 0;
  std::uint64_t selected = 0;
  std::string groupName = "Work";
  bool appearance = false;
  std::vector<std::string> quickActions{"Palette", "Tasks", "Assistant"};

  std::uint64_t tabCount() override { return tabs.size(); }
  std::uint64_t activeTabIndex() override { return active; }
  // at() throws for an index past the last tab, so asking for a tab that does not exist does not
  // go unnoticed.
  std::uint64_t tabIdAt(std::uint64_t index) override { return tabs.at(index).id; }
  std::uint32_t tabStatusBits(std::uint64_t index) override { return tabs.at(index).status; }
  std::string_view tabDisplayTitle(std::uint64_t index) override { return tabs.at(index).title; }
  std::uint32_t activeTabHistoryFlags() override { return history; }
  std::uint64_t selectedTabTotal() override { return selected; }
  std::string_view tabGroupName(std::int64_t) override { return groupName; }
  bool isAppearancePluginActive() override { return appearance; }
  std::uint64_t countMenuCommandEntries() override { return quickActions.size(); }
  std::string_view commandEntryLabel(std::uint64_t row) override {
    // A row past the end gives an empty label and does not throw, unlike the tab queries above.
    return row < quickActions.size() ? std::string_view(quickActions[row]) : std::string_view();
  }
};

// A layout is its UTF-16 text; its width is 0.5 × size per unit.
class FakeLayoutMaker final : public TextLayoutMaker {
 public:
  struct Format {
    TextStyle style;
  };
  struct Layout {
    std::u16string text;
    float size;
    float maxWidth;
  };
  // Compared with the released counts, these show whether each format and layout that was made has
  // also been given back.
  int formatsMade = 0;
  int layoutsMade = 0;
  int layoutsReleased = 0;
  int formatsReleased = 0;
  // Holds only formats that are still alive, so a test can inspect their styles.
  std::vector<Format*> formats;

  void* createFormat(const TextStyle& style) override {
    ++formatsMade;
    formats.push_back(new Format{style});
    return formats.back();
  }
  void releaseFormat(void* format) override {
    ++formatsReleased;
    // The pointer leaves the list before its format is deleted, so the list holds no dangling
    // entry.
    std::erase(formats, static_cast<Format*>(format));
    delete static_cast<Format*>(format);
  }
  void* createLayout(void* format, const char16_t* text, std::size_t units, float maxWidth, float) override {
    ++layoutsMade;
    // Text and size are copied, so the layout stays readable after the caller's buffer or the
    // format is gone.
    return new Layout{std::u16string(text, units), static_cast<Format*>(format)->style.size, maxWidth};
  }
  void releaseLayout(void* layout) override {
    ++layoutsReleased;
    delete static_cast<Layout*>(layout);
  }
  bool measureLayout(void* layout, TextLayoutMetrics& metrics) override {
    auto* l = static_cast<Layout*>(layout);
    // Ten units at size 12 measure 10 × 12 × 0.5 = 60 wide and 14.4 high. The maximum width is
    // stored but not applied, and a surrogate pair counts as two units.
    metrics = {static_cast<float>(l->text.size()) * l->size * 0.5f, l->size * 1.2f};
    return true;
  }
};

// Lets a test refuse all requests or just the large ones, and counts the blocks still held.
class FailingAllocator final : public ChromeAllocator {
 public:
  bool failing = false;
  std::size_t failAbove = SIZE_MAX;  // requests larger than this fail
  long outstanding = 0;
  void* allocate(std::size_t bytes) override {
    // A refused request returns before the count rises, so outstanding covers only requests that
    // were let through.
    if (failing || bytes > failAbove) return nullptr;
    ++outstanding;
    return std::malloc(bytes);
  }
  void release(void* block) override {
    // Releasing null must not lower the count, or giving back a refused block would take it below
    // zero.
    if (block == nullptr) return;
    --outstanding;
    std::free(block);
  }
};

// A light, 1,120 × 760 DIP window with one blank active tab.
struct PaintScene {
  // Holds raw pointers into rows and items, so sync() must follow each change to either vector; a
  // copied scene needs it too, as its pointers still lead to the original's data.
  ChromePaintInput input{};
  std::vector<TabStripRow> rows;
  std::vector<BookmarkBarItem> items;

  PaintScene(int width = 1120, int height = 760) {
    input.clientWidth = width;
    input.clientHeight = height;
    // At 96 dpi one pixel is one DIP, so the same numbers serve for both sizes.
    input.dpi = 96;
    input.clientWidthDip = width;
    input.clientHeightDip = height;
    // Both coordinates lie outside the window, so nothing starts out under the mouse.
    input.mouseX = -1;
    input.mouseY = -1;
    input.blankTabMode = 1;
    rows.push_back(TabStripRow{0, 0, 0, 0, 0, 0, 1});
    sync();
  }
  void sync() {
    input.tabRows = rows.data();
    input.tabRowCount = rows.size();
    input.bookmarkItems = items.data();
    input.bookmarkItemCount = items.size();
  }
  void addBookmark(std::uint32_t id, const std::string& title) {
    BookmarkBarItem item{};
    item.bookmarkId = id;
    // copy() adds no terminator. The item starts zeroed and at most size − 1 bytes are written, so
    // the last byte stays zero; a longer title is cut by bytes, possibly inside a character.
    title.copy(item.title, sizeof item.title - 1);
    items.push_back(item);
    // push_back may move the items to new memory, which would leave the input with an old pointer
    // and count.
    sync();
  }
};

}  // namespace vell::testing

// A shell wiring with no browser core behind it, for the benchmarks that
// drive the shell's windows: commands go nowhere, the palette reads the core
// a benchmark gives (no rows by default), the chrome painter never paints,
// so the fallback painter does.
#pragma once

#include <cstdint>

#include "shell/bookmark_menus.h"
#include "shell/palette.h"
#include "shell/shell_wiring.h"
#include "shell/suggestion_rules.h"

namespace vell::bench {

// Serves the shell's windows from one object that is both the wiring and its own empty data
// source. The bookmark, suggestion and palette bases are private, so outside code reaches them
// through the references that the wiring's getters return. Only the palette can be redirected, by
// setting its pointer before the palette asks for its core. Counts are 0 and texts empty, so lists
// built from them have no rows.
class QuietShellWiring final : public ShellWiring, BookmarkFolderSource, SuggestionSource, PaletteCore {
 public:
  // Bases are built before members, so the object can already be passed to the menus here.
  QuietShellWiring() : menus_(*this) {}

  // The palette's rows (none by default).
  PaletteCore* palette = this;

  // Code that asks for the core must be ready for null.
  BrowserCore* core() override { return nullptr; }
  PluginHost* host() override { return nullptr; }
  void runBrowserCommand(BrowserCommand, std::uint64_t, const char*) override {}
  bool openHandedOverUrl(const char*) override { return false; }
  bool forwardCapturedChord(std::uint32_t, std::uint32_t) override { return false; }
  std::uint64_t countMenuCommandEntries(std::uint8_t) override { return 0; }
  std::size_t commandEntryLabel(std::uint64_t, std::uint8_t, char16_t* out, std::size_t capacity) override {
    // With capacity 0 there is no room even for the terminator, so the buffer is not touched.
    if (capacity > 0) out[0] = u'\0';
    return 0;
  }
  bool openPluginPage(const char*) override { return false; }
  void openBookmarkInBackground(std::uint32_t, bool) override {}
  bool captureSiteMenu(SiteMenuContext&) override { return false; }
  void runSiteMenuCommand(const SiteMenuContext&, std::size_t, std::size_t) override {}
  void relayFindText(std::string_view, bool) override {}
  void closeFindBar(bool) override {}
  void onFullScreenLeft() override {}
  bool paintChrome(const ChromePaintInput&) override { return false; }
  // The pointer must not be null, and a core set by a benchmark must live as long as the palette
  // uses it.
  PaletteCore& paletteCore() override { return *palette; }
  SuggestionSource& suggestionSource() override { return *this; }
  BookmarkMenus& bookmarkMenus() override { return menus_; }

 private:
  bool isBookmarkBarShown() override { return false; }
  std::size_t listBookmarkFolder(std::string_view, std::uint64_t, BookmarkFolderItem*, std::size_t,
                                 bool& more) override {
    // Cleared explicitly, or a caller would see its old value and might ask for further items.
    more = false;
    return 0;
  }
  void openBookmarksPage() override {}
  std::size_t collectAddressSuggestions(const char*, SuggestionRow*, std::size_t) override { return 0; }
  std::uint64_t tabCount() override { return 0; }
  std::string_view tabTitle(std::uint64_t) override { return {}; }
  std::string_view tabUrl(std::uint64_t) override { return {}; }
  std::uint64_t tabId(std::uint64_t) override { return 0; }
  std::uint64_t commandEntryCount() override { return 0; }
  // A separate override from the one that fills a char16_t buffer; the parameters tell them apart.
  std::string_view commandEntryLabel(std::uint64_t) override { return {}; }
  // 0 is no valid index here, since tabCount is 0 as well; callers must check the count first.
  std::uint64_t tabIndexOfId(std::uint64_t) override { return 0; }
  std::uint64_t activeTabIndex() override { return 0; }
  void runCommandEntry(std::uint64_t) override {}

  BookmarkMenus menus_;
};

}  // namespace vell::bench

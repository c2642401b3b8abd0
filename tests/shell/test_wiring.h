// A wiring of the shell without a browser core, for the shell's windows
// inside a test process: commands and hand-offs are traced the way the
// program traces them (VELL_TEST_CORE_LOG) and go no further; key chords
// reach the plug-in host a test gives (none by default); the find
// bar's searches and close requests are recorded; the pop-ups read the
// sources a test gives (none by default); the chrome painter answers as set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/startup_trace.h"
#include "shell/bookmark_menus.h"
#include "shell/palette.h"
#include "shell/shell_wiring.h"
#include "shell/suggestion_rules.h"

namespace vell::testing {

// The bar is not shown and no folder holds anything.
class NoBookmarkFolders final : public BookmarkFolderSource {
 public:
  bool isBookmarkBarShown() override { return false; }
  std::size_t listBookmarkFolder(std::string_view, std::uint64_t, BookmarkFolderItem*, std::size_t,
                                 bool& more) override {
    more = false;
    return 0;
  }
  void openBookmarkInBackground(std::uint32_t, bool) override {}
  void openBookmarksPage() override {}
};

// No tab and no command entry.
class NoPaletteCore final : public PaletteCore {
 public:
  std::uint64_t tabCount() override { return 0; }
  std::string_view tabTitle(std::uint64_t) override { return {}; }
  std::string_view tabUrl(std::uint64_t) override { return {}; }
  std::uint64_t tabId(std::uint64_t) override { return 0; }
  std::uint64_t commandEntryCount() override { return 0; }
  std::string_view commandEntryLabel(std::uint64_t) override { return {}; }
  std::uint64_t tabIndexOfId(std::uint64_t) override { return 0; }
  std::uint64_t activeTabIndex() override { return 0; }
  void runCommandEntry(std::uint64_t) override {}
};

class NoSuggestions final : public SuggestionSource {
 public:
  std::size_t collectAddressSuggestions(const char*, SuggestionRow*, std::size_t) override { return 0; }
};

class TestWiring final : public ShellWiring {
 public:
  TestWiring() : menus_(noFolders_) {}
  explicit TestWiring(BookmarkFolderSource& folders) : menus_(folders) {}

  BrowserCore* core() override { return nullptr; }
  PluginHost* host() override { return pluginHost; }
  void runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) override;
  bool openHandedOverUrl(const char* text) override;  // refused: no core runs here
  // The plug-in manager's chord recording of `pluginHost`; none without it.
  bool forwardCapturedChord(std::uint32_t modifiers, std::uint32_t key) override;
  std::uint64_t countMenuCommandEntries(std::uint8_t) override { return 0; }
  std::size_t commandEntryLabel(std::uint64_t, std::uint8_t, char16_t* out, std::size_t capacity) override {
    if (capacity > 0) out[0] = u'\0';
    return 0;
  }
  bool openPluginPage(const char*) override { return false; }
  void openBookmarkInBackground(std::uint32_t, bool) override {}
  bool captureSiteMenu(SiteMenuContext&) override { return false; }
  void runSiteMenuCommand(const SiteMenuContext&, std::size_t, std::size_t) override {}
  void relayFindText(std::string_view text, bool backwards) override {
    calls.push_back("relayFindText " + std::string(text) + (backwards ? " back" : " forward"));
  }
  void closeFindBar(bool refocus) override { calls.push_back(refocus ? "closeFindBar refocus" : "closeFindBar"); }
  void onFullScreenLeft() override { calls.push_back("fullScreenLeft"); }
  bool paintChrome(const ChromePaintInput&) override {
    paintCalls += 1;
    return painterPaints;
  }
  StartupTrace& startupTrace() override { return noTrace_; }
  PaletteCore& paletteCore() override { return *palette; }
  SuggestionSource& suggestionSource() override { return *suggestions; }
  BookmarkMenus& bookmarkMenus() override { return menus_; }

  // The plug-in host that key chords reach; none by default.
  PluginHost* pluginHost = nullptr;
  PaletteCore* palette = &noPalette_;
  SuggestionSource* suggestions = &noSuggestions_;
  bool painterPaints = false;
  int paintCalls = 0;
  // The find bar's and full screen's calls, in order.
  std::vector<std::string> calls;

 private:
  NoBookmarkFolders noFolders_;
  NoPaletteCore noPalette_;
  NoSuggestions noSuggestions_;
  NoStartupTrace noTrace_;
  BookmarkMenus menus_;
};

}  // namespace vell::testing

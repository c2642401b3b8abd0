// A main window and an engine that do nothing, for the benchmarks that
// build a browser core: the core's own work is what they measure.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/core_services.h"

namespace vell::bench {

// Gives a browser core fixed answers, so its calls return at once and nothing it asks changes a
// later reply. The window refuses confirmations and leaves picker buffers unwritten. The engine
// lets a web page seem to open: it hands out a non-null view and accepts addresses to load, but
// has no page, title or session state behind them. Views come from the engine object itself, so it
// must outlive a core that still holds one.
class QuietWindow final : public CoreWindow {
 public:
  bool isPrivateWindow() const override { return false; }
  void showInfoDialog(std::string_view, std::string_view) override {}
  void showToast(std::string_view, std::string_view) override {}
  void showMessageDialog(std::string_view) override {}
  // A caller that asks before acting is told no, so the confirmed branch is not taken.
  bool showConfirmDialog(std::string_view, std::string_view) override { return false; }
  void refreshTabStrip() override {}
  void updateTabStrip(bool) override {}
  void refreshBookmarkBar() override {}
  void focusAddressBox() override {}
  void setAddressText(std::string_view, bool) override {}
  void setContentStatusText(std::string_view) override {}
  void setBlankTabMode(bool) override {}
  bool hideFindBar() override { return false; }
  std::uint64_t showTabSearchPalette() override { return 0; }
  bool showFindBar() override { return false; }
  void setFindMatchCount(std::string_view, std::uint32_t) override {}
  // The path buffer and the flag stay as the caller passed them, so only the returned 0 may be
  // relied on.
  int pickSavePagePath(std::string_view, char (&)[4097], bool&) override { return 0; }
  int pickDownloadFolder(std::string_view, char (&)[4097]) override { return 0; }
  int pickBookmarksHtmlFile(bool, char*, std::size_t) override { return 0; }
  void setGdiChrome(bool) override {}
  bool isDarkTheme() override { return false; }
  bool isFocusMode() override { return false; }
  bool setChromeTheme(bool, bool) override { return false; }
  int toggleFullScreen() override { return -1; }
  void leaveFullScreen() override {}
  void quitBrowser(int) override {}
};

// Every view it creates is the same token.
class QuietEngine final : public CoreEngine {
 public:
  const char* loadWebEngine() override { return nullptr; }
  void shutdownWebEngine() override {}
  void setDeveloperExtras(bool) override {}
  bool setRequestPolicy(const char*, const char*) override { return false; }
  void clearMemoryCaches() override {}
  void tickInspectors() override {}
  void pollLinkDownload(std::uint64_t) override {}
  bool hasRequestFilterBundle() override { return false; }
  bool hasResourceLoadClient() override { return false; }
  bool canDeleteSiteCookies() override { return false; }
  std::uint32_t clearWebsiteData(std::uint32_t) override { return 0; }
  bool hasNotificationManager() override { return false; }
  void setNotificationPermission(const char*, std::uint32_t) override {}
  // The cast only makes a non-null handle: no EngineView lives at that address, so it must not be
  // dereferenced. Calls with 1 and then 2 return the same pointer, so views cannot be told apart
  // by comparing them.
  EngineView* createWebPageView(std::uint64_t) override { return reinterpret_cast<EngineView*>(&token_); }
  // Null here, unlike for web pages: a caller gets no view for a built-in page.
  EngineView* createBuiltinPageView(std::uint64_t, const char*, const char*) override { return nullptr; }
  // Nothing is freed because the token is a member, so closing one tab leaves the same pointer
  // valid for the others.
  void destroyWebView(EngineView*) override {}
  void showWebView(EngineView*, bool) override {}
  bool loadBuiltinPage(EngineView*, const char*) override { return false; }
  bool runScriptInView(EngineView*, const char*) override { return false; }
  std::uint32_t webProcessId(EngineView*) override { return 0; }
  // Reports success although no load starts. The engine holds no reference to the core, so no
  // progress or finish event follows from it.
  bool loadUrl(EngineView*, const char*) override { return true; }
  void goBack(EngineView*) override {}
  void goForward(EngineView*) override {}
  void reloadPage(EngineView*) override {}
  void reloadFromOrigin(EngineView*) override {}
  std::uint32_t navigationAbility(EngineView*) override { return 0; }
  // There is no return value to signal failure, so both strings are ended at their first
  // character; otherwise the caller would read whatever the buffers held before.
  void copyTitleAndUrl(EngineView*, ViewTitleAndUrl& out) override { out.title[0] = out.url[0] = '\0'; }
  // The buffer is not written, so on false its contents mean nothing.
  bool copyCommittedUrl(EngineView*, char (&)[4097]) override { return false; }
  EngineSessionState* copySessionState(EngineView*) override { return nullptr; }
  bool restoreSessionState(EngineView*, EngineSessionState*) override { return false; }
  // Returns the pointer it was given without counting a reference, which pairs with a release that
  // does nothing. Null stays null.
  EngineSessionState* retainSessionState(EngineSessionState* state) override { return state; }
  void releaseSessionState(EngineSessionState*) override {}
  void setSiteMuted(EngineView*, bool) override {}
  void setTabMuted(EngineView*, bool) override {}
  bool isTabMuted(EngineView*) override { return false; }
  bool isMediaActive(EngineView*) override { return false; }
  std::uint32_t mediaStateBits(EngineView*) override { return 0; }
  bool controlMedia(EngineView*, std::uint64_t, std::string_view) override { return false; }
  bool requestPageSource(EngineView*, std::uint64_t) override { return false; }
  bool isMainResourceHtml(EngineView*) override { return false; }
  bool requestMainResource(EngineView*, std::uint64_t) override { return false; }
  bool readArticle(EngineView*, std::uint64_t, const char*) override { return false; }
  void findInPage(EngineView*, const char*, bool) override {}
  void hideFindResults(EngineView*) override {}
  // Zoom is not stored: after setZoomPercent with 150 this still answers 100.
  std::uint32_t getZoomPercent(EngineView*) override { return 100; }
  void setZoomPercent(EngineView*, std::uint32_t) override {}
  bool setViewResourceClient(EngineView*, bool) override { return false; }
  bool hasDeveloperToolsOpen(EngineView*) override { return false; }
  bool stopElementPicker(EngineView*) override { return false; }
  bool closeInspector(EngineView*) override { return false; }
  bool showInspector(EngineView*, std::uint32_t, std::uint32_t) override { return false; }
  bool isResponsiveViewportOn(EngineView*) override { return false; }
  std::uint32_t applyResponsiveViewport(EngineView*, const char*, std::uint32_t, std::uint32_t,
                                        std::int32_t) override {
    return 2;
  }
  // No viewport is ever turned on here.
  void resetResponsiveViewports() override {}

 private:
  // An empty struct still takes at least one byte, so the member has a real address to hand out.
  struct Token {};
  // A member and not a static, so two engines alive together give different views, and the pointer
  // stays valid exactly as long as its engine.
  Token token_;
};

}  // namespace vell::bench

// What the browser core asks of the web engine binding: the engine as a
// whole (loading it, its caches, developer extras and the filter's rules)
// and every operation on a tab's view. The Windows build answers it over
// the engine binding, native tests with the one recording fake in
// tests/core/.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/developer_extras.h"
#include "profile/page_filtering.h"

namespace vell {

// The engine binding's view record and the engine's session-state object:
// the core only keeps and passes back pointers to them.
struct EngineView;
struct EngineSessionState;

// A title and an active address taken from a view.
struct ViewTitleAndUrl {
  char title[513];
  // One byte short of a stored address: an active address that does not fit
  // (4,096 bytes or more, which no load accepts) arrives empty and leaves the
  // stored one as it was.
  char url[4096];
};

// It also takes the filter plug-in's rules to every content process.
class CoreEngine : public DeveloperExtrasSwitch, public RequestPolicyTarget {
 public:
  // The engine as a whole.
  // None on success, else the loader's message, reported unchanged.
  virtual const char* loadWebEngine() = 0;
  virtual void shutdownWebEngine() = 0;
  virtual void clearMemoryCaches() = 0;
  virtual void tickInspectors() = 0;
  virtual void pollLinkDownload(std::uint64_t nowMs) = 0;
  virtual bool hasRequestFilterBundle() = 0;
  virtual bool hasResourceLoadClient() = 0;
  // A website data store exists, the engine offers per-site cookie deletion
  // and this is not a private window.
  virtual bool canDeleteSiteCookies() = 0;
  // Flags 1 cookies and storage, 2 caches; bits of the removal groups started.
  virtual std::uint32_t clearWebsiteData(std::uint32_t flags) = 0;
  virtual bool hasNotificationManager() = 0;
  // A stored notification decision for `origin`: 0 forget, 1 allow, 2 deny.
  virtual void setNotificationPermission(const char* origin, std::uint32_t decision) = 0;

  // Views.
  virtual EngineView* createWebPageView(std::uint64_t tabId) = 0;
  virtual EngineView* createBuiltinPageView(std::uint64_t tabId, const char* pluginId, const char* address) = 0;
  virtual void destroyWebView(EngineView* view) = 0;
  virtual void showWebView(EngineView* view, bool show) = 0;
  virtual bool loadBuiltinPage(EngineView* view, const char* document) = 0;
  // Runs the script in the page without a user gesture; false when it could not be sent.
  virtual bool runScriptInView(EngineView* view, const char* script) = 0;
  // The view's web content process id; 0 when it has none.
  virtual std::uint32_t webProcessId(EngineView* view) = 0;

  // Navigation.
  // False when the engine refuses the address.
  virtual bool loadUrl(EngineView* view, const char* address) = 0;
  virtual void goBack(EngineView* view) = 0;
  virtual void goForward(EngineView* view) = 0;
  virtual void reloadPage(EngineView* view) = 0;
  virtual void reloadFromOrigin(EngineView* view) = 0;
  // Bit 0: can go back; bit 1: can go forward.
  virtual std::uint32_t navigationAbility(EngineView* view) = 0;
  // Title (at most 512 bytes, cut at a character) and active address (at most 4,096 bytes).
  virtual void copyTitleAndUrl(EngineView* view, ViewTitleAndUrl& out) = 0;
  // The committed address, NUL-terminated in a 4,097-byte buffer; false when none.
  virtual bool copyCommittedUrl(EngineView* view, char (&out)[4097]) = 0;

  // The back-forward state.
  // A retained copy of the back-forward state, or none (serialized form not 1 byte to 2 MiB).
  virtual EngineSessionState* copySessionState(EngineView* view) = 0;
  virtual bool restoreSessionState(EngineView* view, EngineSessionState* state) = 0;
  // One more reference to an engine object; returns it.
  virtual EngineSessionState* retainSessionState(EngineSessionState* state) = 0;
  // Releases one reference of an engine object.
  virtual void releaseSessionState(EngineSessionState* state) = 0;

  // Sound and media.
  // The tab's own mute, the user's (restored with the tab, changed by the
  // tab and media actions). The muted-sites rule keeps a flag of its own.
  virtual void setSiteMuted(EngineView* view, bool muted) = 0;
  // The muted-sites rule's flag of the view, and whether it is on.
  virtual void setTabMuted(EngineView* view, bool muted) = 0;
  virtual bool isTabMuted(EngineView* view) = 0;
  virtual bool isMediaActive(EngineView* view) = 0;
  // Bit 0 playing audio, bit 1 playing video, or-ed with the bundle's activity bits.
  virtual std::uint32_t mediaStateBits(EngineView* view) = 0;
  // Posts the page action ("pause", "resume", "seekBackward", "seekForward"); false when it cannot.
  virtual bool controlMedia(EngineView* view, std::uint64_t requestId, std::string_view action) = 0;

  // The page tools. The engine's answers to the requests arrive later
  // through the engine binding's page services.
  virtual bool requestPageSource(EngineView* view, std::uint64_t requestNumber) = 0;
  virtual bool isMainResourceHtml(EngineView* view) = 0;
  virtual bool requestMainResource(EngineView* view, std::uint64_t requestNumber) = 0;
  // Posts the article request with its script to the view's request filter bundle.
  virtual bool readArticle(EngineView* view, std::uint64_t requestNumber, const char* script) = 0;
  virtual void findInPage(EngineView* view, const char* text, bool backwards) = 0;
  virtual void hideFindResults(EngineView* view) = 0;
  virtual std::uint32_t getZoomPercent(EngineView* view) = 0;
  virtual void setZoomPercent(EngineView* view, std::uint32_t percent) = 0;
  virtual bool setViewResourceClient(EngineView* view, bool on) = 0;
  // The inspector is open or opening for the view, or its responsive viewport is on.
  virtual bool hasDeveloperToolsOpen(EngineView* view) = 0;
  virtual bool stopElementPicker(EngineView* view) = 0;
  // True when it closed a visible or opening inspector.
  virtual bool closeInspector(EngineView* view) = 0;
  virtual bool showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) = 0;
  virtual bool isResponsiveViewportOn(EngineView* view) = 0;
  // 0 applied, 1 turned off, 2 refused.
  virtual std::uint32_t applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                                std::uint32_t height, std::int32_t fit) = 0;
  // Every responsive viewport whose owner plug-in may no longer inspect
  // pages is turned off: its toolbar closed, the page's zoom put back.
  virtual void resetResponsiveViewports() = 0;
};

}  // namespace vell

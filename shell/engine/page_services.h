// What the engine binding asks of its neighbours: the profile data's site
// rules, the plug-in host's menu commands, the plug-in API's receivers, the
// active-page tools and the responsive-viewport toolbar. The program sets the
// real ones as those subsystems arrive; until then, and for any hook left
// alone, the defaults answer the safe way (no rule, no plug-in, nothing
// received, permission refused). Tests set recording fakes.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "shell/engine/view_rules.h"

namespace vell {

struct EngineView;

struct PageServices {
  virtual ~PageServices() = default;

  // Profile data: site rules and the site-data inspector.
  virtual bool isAutoplayControlActive() { return false; }
  virtual bool isSiteSoundControlActive() { return false; }
  virtual bool isOriginMuted(const char* /*address*/) { return false; }
  virtual std::uint32_t autoplayPolicyForUrl(const char* /*address*/) { return 0; }
  virtual void noteBlockedPopup(std::uint64_t /*tabId*/, const char* /*opener*/, const char* /*target*/,
                                bool /*userGesture*/) {}
  virtual bool onNotificationRequest(std::uint64_t /*tabId*/, const char* /*origin*/) { return false; }
  virtual void resumeSiteSnapshotAfterLoad(std::uint64_t /*requestNumber*/) {}
  virtual void resetSiteSessionOnSignal(std::uint32_t /*tag*/) {}

  // Plug-in host: page context-menu commands.
  virtual std::uint32_t pluginCount() { return 0; }
  virtual std::uint32_t pluginCommandCount(std::uint32_t /*slot*/) { return 0; }
  virtual std::uint8_t contextCommandKind(std::uint32_t /*slot*/, std::uint32_t /*command*/) { return 0; }
  // Owned by the plug-in table; copied at once.
  virtual const char* commandLabel(std::uint32_t /*slot*/, std::uint32_t /*command*/) { return nullptr; }
  virtual const char* findInspectMenuCommand(std::uint64_t /*tabId*/) { return nullptr; }
  virtual const char* findLinkMenuCommand(std::uint64_t /*tabId*/) { return nullptr; }
  virtual bool captureLinkMenuContext(LinkMenuContext& /*context*/, std::uint64_t /*tabId*/) { return false; }
  // May run a nested loop that destroys views.
  virtual void runContextMenuCommand(const LinkMenuContext& /*context*/, std::uint32_t /*slot*/,
                                     std::uint32_t /*command*/) {}

  // Plug-in API receivers.
  virtual void onPageSource(std::uint64_t /*requestNumber*/, const char* /*text*/, std::size_t /*length*/) {}
  virtual void onMainDocumentForSave(std::uint64_t /*requestNumber*/, const char* /*text*/, std::size_t /*length*/,
                                     bool /*tooLarge*/) {}
  virtual void relayFindResult(std::uint64_t /*tabId*/, const char* /*text*/, std::uint32_t /*matches*/) {}
  virtual void onCapturedRequest(EngineView* /*view*/, std::uint64_t /*tabId*/, const char* /*address*/,
                                 std::uint32_t /*status*/, std::uint32_t /*kind*/) {}

  // Replies of the request filter bundle; payloads are borrowed for the call.
  virtual void onSiteSnapshot(std::uint64_t /*tabId*/, std::uint64_t /*requestNumber*/, std::string_view /*payload*/,
                              bool /*catalog*/) {}
  virtual void onStoragePage(std::uint64_t /*tabId*/, std::uint64_t /*requestNumber*/, std::string_view /*payload*/) {}
  virtual void onArticleSnapshot(std::uint64_t /*tabId*/, std::uint64_t /*requestNumber*/,
                                 std::string_view /*payload*/) {}
  virtual void onCacheRemovalMessage(EngineView* /*view*/, std::uint64_t /*tabId*/, std::uint64_t /*requestNumber*/,
                                     std::string_view /*payload*/) {}
  virtual void onDatabaseReply(EngineView* /*view*/, std::uint64_t /*tabId*/, std::uint64_t /*requestNumber*/,
                               std::string_view /*payload*/) {}
  virtual void applyMediaResult(std::uint64_t /*tabId*/, std::uint64_t /*requestNumber*/,
                                std::string_view /*payload*/) {}

  // Built-in page script messages: the plug-in host writes a NUL-terminated
  // reply into `reply`; false answers {"ok":false}.
  virtual bool handlePluginSettingsValue(const char* /*pluginId*/, std::string_view /*body*/, char* /*reply*/,
                                         std::size_t /*capacity*/) {
    return false;
  }
  virtual bool bridgePluginPageCall(std::uint64_t /*tabId*/, const char* /*pluginId*/, std::string_view /*body*/,
                                    char* /*reply*/, std::size_t /*capacity*/) {
    return false;
  }
  virtual bool handlePluginManagerRequest(std::uint64_t /*tabId*/, std::string_view /*body*/, char* /*reply*/,
                                          std::size_t /*capacity*/) {
    return false;
  }

  // Web notifications: the site-notification toast (its closing calls
  // onSiteNotificationToastClosed) and the stored decisions.
  virtual bool showSiteNotification(const char* /*origin*/, const char* /*text*/) { return false; }
  virtual void closeSiteNotification() {}
  virtual bool notificationAllowedForPage(std::uint64_t /*tabId*/, const char* /*origin*/) { return false; }
  // The stored decision at `index` (origin of at most 319 bytes); false when none.
  virtual bool collectNotificationPermission(std::uint32_t /*index*/, char (&/*origin*/)[320], bool& /*allowed*/) {
    return false;
  }

  // Active-page tools.
  virtual bool readDevtoolsPlacement() { return false; }
  virtual bool canPluginInspect(const char* /*pluginId*/) { return false; }

  // Responsive-viewport toolbar of a view (its record is the view's
  // responsiveViewport). The default makes no toolbar, so the viewport
  // stays off.
  virtual bool showResponsiveViewportDialog(EngineView* /*view*/, HWND /*host*/, HWND /*engine*/) { return false; }
  virtual void destroyResponsiveViewportDialog(EngineView* /*view*/) {}
  // The toolbar's height in pixels for a host width in pixels.
  virtual int layoutResponsiveViewportDialog(EngineView* /*view*/, int /*width*/) { return 0; }
  virtual void setViewportFields(EngineView* /*view*/, std::uint32_t /*width*/, std::uint32_t /*height*/) {}
  virtual void setViewportStatus(EngineView* /*view*/, std::uint32_t /*width*/, std::uint32_t /*height*/,
                                 std::uint32_t /*scalePercent*/) {}

  // Window state the binding checks before it asks the user or moves focus.
  virtual bool isPrivateWindow();
  virtual HWND mainWindow();
};

// Null restores the defaults.
void setPageServices(PageServices* services);
PageServices& pageServices();

// The clock of inspector and picker deadlines (the system's by default).
void setViewClock(const Clock* clock);
std::uint64_t viewClockMs();

}  // namespace vell

// What the engine binding asks of its neighbours: the profile data's site
// rules and prompts, the plug-in host's menu commands, the plug-in API's
// receivers, the active-page tools and the responsive-viewport toolbar.
// Every hand-off is the program's to answer, so none has a default: the
// program's engine neighbours hold its services; tests hold recording fakes
// or a do-nothing set of their own.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/engine/engine_neighbours.h"
#include "shell/engine/view_rules.h"

namespace vell {

struct EngineView;

struct PageServices {
  virtual ~PageServices() = default;

  // Profile data: the site rules a main-frame navigation asks for, pop-ups
  // and notification requests of pages, and the site-data inspector.
  virtual bool isAutoplayControlActive() = 0;
  virtual bool isSiteSoundControlActive() = 0;
  virtual bool isOriginMuted(const char* address) = 0;
  // 0 the engine's default, 1 allow, 2 allow without sound, 3 deny.
  virtual std::uint32_t autoplayPolicyForUrl(const char* address) = 0;
  // The engine never gets a page from it: the rules may park the target for
  // the tick to open in a new tab, or record it as blocked.
  virtual void noteBlockedPopup(std::uint64_t tabId, const char* opener, const char* target, bool userGesture) = 0;
  // May ask the user in a modal dialog; true allows.
  virtual bool onNotificationRequest(std::uint64_t tabId, const char* origin) = 0;
  virtual void resumeSiteSnapshotAfterLoad(std::uint64_t requestNumber) = 0;
  virtual void resetSiteSessionOnSignal(std::uint32_t tag) = 0;

  // Plug-in host: page context-menu commands.
  virtual std::uint32_t pluginCount() = 0;
  virtual std::uint32_t pluginCommandCount(std::uint32_t slot) = 0;
  virtual std::uint8_t contextCommandKind(std::uint32_t slot, std::uint32_t command) = 0;
  // Owned by the plug-in table; copied at once.
  virtual const char* commandLabel(std::uint32_t slot, std::uint32_t command) = 0;
  virtual const char* findInspectMenuCommand(std::uint64_t tabId) = 0;
  virtual const char* findLinkMenuCommand(std::uint64_t tabId) = 0;
  virtual bool captureLinkMenuContext(LinkMenuContext& context, std::uint64_t tabId) = 0;
  // May run a nested loop that destroys views.
  virtual void runContextMenuCommand(const LinkMenuContext& context, std::uint32_t slot,
                                     std::uint32_t command) = 0;

  // Plug-in API receivers.
  virtual void onPageSource(std::uint64_t requestNumber, const char* text, std::size_t length) = 0;
  virtual void onMainDocumentForSave(std::uint64_t requestNumber, const char* text, std::size_t length,
                                     bool tooLarge) = 0;
  virtual void relayFindResult(std::uint64_t tabId, const char* text, std::uint32_t matches) = 0;
  virtual void onCapturedRequest(EngineView* view, std::uint64_t tabId, const char* address,
                                 std::uint32_t status, std::uint32_t kind) = 0;

  // Replies of the request filter bundle; payloads are borrowed for the call.
  virtual void onSiteSnapshot(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload,
                              bool catalog) = 0;
  virtual void onStoragePage(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) = 0;
  virtual void onArticleSnapshot(std::uint64_t tabId, std::uint64_t requestNumber,
                                 std::string_view payload) = 0;
  virtual void onCacheRemovalMessage(EngineView* view, std::uint64_t tabId, std::uint64_t requestNumber,
                                     std::string_view payload) = 0;
  virtual void onDatabaseReply(EngineView* view, std::uint64_t tabId, std::uint64_t requestNumber,
                               std::string_view payload) = 0;
  virtual void applyMediaResult(std::uint64_t tabId, std::uint64_t requestNumber,
                                std::string_view payload) = 0;

  // Built-in page script messages: the plug-in host writes a NUL-terminated
  // reply into `reply`; false answers {"ok":false}.
  virtual bool handlePluginSettingsValue(const char* pluginId, std::string_view body, char* reply,
                                         std::size_t capacity) = 0;
  virtual bool bridgePluginPageCall(std::uint64_t tabId, const char* pluginId, std::string_view body,
                                    char* reply, std::size_t capacity) = 0;
  virtual bool handlePluginManagerRequest(std::uint64_t tabId, std::string_view body, char* reply,
                                          std::size_t capacity) = 0;

  // Web notifications: the site-notification toast (its closing calls
  // onSiteNotificationToastClosed) and the stored decisions.
  virtual bool showSiteNotification(const char* origin, const char* text) = 0;
  virtual void closeSiteNotification() = 0;
  virtual bool notificationAllowedForPage(std::uint64_t tabId, const char* origin) = 0;
  // The stored decision at `index` (origin of at most 319 bytes); false when none.
  virtual bool collectNotificationPermission(std::uint32_t index, char (&origin)[320], bool& allowed) = 0;

  // Active-page tools.
  virtual bool readDevtoolsPlacement() = 0;
  virtual bool canPluginInspect(const char* pluginId) = 0;

  // Responsive-viewport toolbar of a view (its record is the view's
  // responsiveViewport). Without a toolbar the viewport stays off.
  virtual bool showResponsiveViewportDialog(EngineView* view, HWND host, HWND engine) = 0;
  virtual void destroyResponsiveViewportDialog(EngineView* view) = 0;
  // The toolbar's height in pixels for a host width in pixels.
  virtual int layoutResponsiveViewportDialog(EngineView* view, int width) = 0;
  virtual void setViewportFields(EngineView* view, std::uint32_t width, std::uint32_t height) = 0;
  virtual void setViewportStatus(EngineView* view, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t scalePercent) = 0;
};

// The page services, the clock and the host facts of a view's neighbours
// (engine_neighbours.h).
PageServices& pageServices(const EngineView* view);
std::uint64_t viewClockMs(const EngineView* view);
const HostFacts& hostFacts(const EngineView* view);

}  // namespace vell

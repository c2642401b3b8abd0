/*
 * Holds what the page tools share: the held text and its chunks, the conditions a tab must meet
 * before a tool uses its view, and the calls that expire or end sessions. The conditions look the
 * tab up afresh on each call and hand back a view handle rather than the tab. Sessions end by tab,
 * by plug-in or by time-out, each passed on to the tool concerned.
 */
#include "pluginapi/page_tools.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pluginapi/page_read_session.h"
#include "profile/address.h"

namespace vell {

// The old text goes first, so `text` must not point into this object. The extra byte keeps the
// allocation non-empty and holds a terminator that `length` does not count.
bool HeldText::assign(std::string_view text) {
  release();
  std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
  if (copy == nullptr) return false;
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  bytes = std::move(copy);
  length = text.size();
  return true;
}

// For 30000 bytes, offset 0 gives 12288 bytes and next 12288, then next 24576, then the last 5424
// bytes without a next. An empty held text has no chunk even at offset 0. The bytes point into the
// held text and last only until it is released or replaced.
std::optional<TextChunk> HeldText::chunkAt(std::uint64_t offset) const {
  if (!held() || offset >= length) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(offset);
  const std::size_t end = std::min(length, start + kArticleChunkSize);
  TextChunk chunk{view().substr(start, end - start), std::nullopt};
  if (end < length) chunk.next = end;
  return chunk;
}

// The pointer should not be kept across a call that can open or close tabs; look the tab up again
// instead.
const TabFacts* findTab(PluginApiServices& services, std::uint64_t tabId) {
  if (tabId == 0) return nullptr;
  for (const TabFacts& tab : services.core.tabs()) {
    if (tab.id == tabId) return &tab;
  }
  return nullptr;
}

const TabFacts* activeTab(PluginApiServices& services) {
  for (const TabFacts& tab : services.core.tabs()) {
    if (tab.active) return &tab;
  }
  return nullptr;
}

bool coreHoldsTabs(PluginApiServices& services) {
  return !services.core.isShuttingDown() && !services.core.tabs().empty();
}

namespace {

bool showsLiveWebPage(const TabFacts& tab) {
  return tab.committed && tab.state == TabState::Live && !tab.internalPage && tab.view != 0 &&
         isHttpAddress(tab.address);
}

}  // namespace

// The counter tells navigations apart even when a tab returns to the same address.
std::optional<ViewHandle> readyPageView(PluginApiServices& services, std::uint64_t tabId, std::uint64_t navigation) {
  const TabFacts* tab = findTab(services, tabId);
  if (tab == nullptr || tab->navigationCounter != navigation || !showsLiveWebPage(*tab) || !tab->finishedLoading ||
      tab->loading) {
    return std::nullopt;
  }
  return tab->view;
}

// Unlike readyPageView, this accepts a page that is still loading, but only in the active tab.
std::optional<ViewHandle> commandTabView(PluginApiServices& services, std::uint64_t tabId, std::uint64_t navigation) {
  const TabFacts* tab = activeTab(services);
  if (tab == nullptr || tabId == 0 || tab->id != tabId || tab->navigationCounter != navigation ||
      !showsLiveWebPage(*tab)) {
    return std::nullopt;
  }
  return tab->view;
}

// Neither the address nor internalPage is checked, so a plug-in page can pass too.
std::optional<ViewHandle> readingTabView(PluginApiServices& services, std::uint64_t tabId) {
  const TabFacts* tab = activeTab(services);
  if (tab == nullptr || tabId == 0 || tab->id != tabId || tab->state != TabState::Live || !tab->finishedLoading ||
      tab->loading || tab->view == 0) {
    return std::nullopt;
  }
  return tab->view;
}

void expirePageToolRequests(PluginApiServices& services) {
  const std::uint64_t now = services.clock.tickMs();
  // A request made at tick 1000 expires on the first call at 6000 or later, if still pending.
  expirePageRead(services.tools.pageSource, now);
  expirePageRead(services.tools.article, now);
  expirePendingSave(services);
}

void endPageSessionsForTab(PageTools& tools, std::uint64_t tabId) {
  if (tabId == 0) return;
  endPageSourceSession(tools, tabId);
  endArticleSession(tools, tabId);
}

void releasePageToolBuffers(PageTools& tools, std::uint64_t tabId) {
  if (tabId == 0) return;
  releasePageSourceBuffer(tools, tabId);
  releaseArticleBuffer(tools, tabId);
}

void endPageToolsForPlugin(PluginApiServices& services, std::string_view pluginId,
                           std::optional<PermissionMask> grantedMask) {
  // An idle session has an empty owner, which an empty id would match.
  if (pluginId.empty()) return;
  // Without a mask, whatever the plug-in owns is lost; with one, each tool is judged by its own
  // permission, so a plug-in can keep its page source and lose its capture.
  const auto loses = [&](std::string_view owner, Permission permission) {
    return owner == pluginId && !(grantedMask.has_value() && maskHolds(*grantedMask, permission));
  };
  PageTools& tools = services.tools;
  if (loses(tools.pageSource.owner.view(), Permission::PageSource)) resetPageSourceSession(tools);
  if (loses(tools.article.owner.view(), Permission::PageReader)) resetArticleSession(tools);
  if (loses(tools.capture.owner.view(), Permission::NetworkCapture)) endCapture(services);
  if (loses(tools.fullScreenOwner.view(), Permission::WindowFullscreen)) endFullScreenOwner(services, pluginId);
}

}  // namespace vell

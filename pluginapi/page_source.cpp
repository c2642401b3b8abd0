/*
 * Opens a plug-in page for a loaded web page, asks the view for that page's source and holds the
 * answer for the plug-in page to read. openPageSource checks the tab and posts a numbered request,
 * onPageSource stores the text that answers it, and the status and read methods report from the
 * same session. There is one session in all, so a new request replaces the previous one, whoever
 * owned it.
 */
#include "common/text.h"
#include "pluginapi/method_table.h"
#include "pluginapi/page_read_session.h"
#include "pluginapi/page_tools.h"
#include "profile/address.h"

namespace vell {
namespace {

// Indexed by the value of PageSourceState, so the order must follow the enum: Stale is 3 and gives
// "stale".
constexpr std::string_view kPageSourceStateWords[] = {"idle", "pending", "ready", "stale", "unavailable"};

void startPageSourceSession(PluginApiServices& services, std::string_view pluginId, std::uint64_t sourceTab,
                            std::uint64_t viewerTab, std::string_view address, ViewHandle view) {
  PageSourceSession& session = services.tools.pageSource;
  const std::optional<std::uint64_t> generation =
      startPageRead(session, pluginId, sourceTab, viewerTab, address, services.clock.tickMs());
  // A refused request is marked at once; otherwise the viewer would see "pending" until the
  // deadline.
  if (generation && !services.shell.requestPageSource(view, *generation)) {
    session.record.state = PageSourceState::Unavailable;
  }
}

}  // namespace

void resetPageSourceSession(PageTools& tools) { resetPageRead(tools.pageSource); }

bool openPageSource(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                    std::string_view recordedAddress) {
  // The id's length is checked before the plug-in page opens, because startPageRead would refuse a
  // long one only afterwards.
  if (!coreHoldsTabs(services) || pluginId.size() > SessionOwner::kLimit) return false;
  const TabFacts* tab = activeTab(services);
  if (tab == nullptr || tab->id != tabId || tab->internalPage || tab->loading || !tab->finishedLoading ||
      tab->view == 0) {
    return false;
  }
  const ViewHandle view = tab->view;
  char address[4097];
  const std::string_view committed = services.shell.copyCommittedUrl(view, address, sizeof address);
  // The committed address must still equal the one recorded with the command, or the tab has moved
  // to another page since.
  if (committed.empty() || committed != recordedAddress || !isAcceptableAddress(committed)) return false;
  if (!services.host.openPluginPage(pluginId)) return false;
  // Opening the page is expected to make it the active tab; its id becomes the session's page tab.
  const TabFacts* viewer = activeTab(services);
  if (viewer == nullptr || !viewer->internalPage || viewer->id == tabId) return false;
  const std::uint64_t viewerTab = viewer->id;
  // Looked up afresh, since the tab may have closed, navigated or changed its view while the
  // plug-in page opened.
  const TabFacts* source = findTab(services, tabId);
  if (source == nullptr || source->view != view || source->loading || !source->finishedLoading) return false;
  startPageSourceSession(services, pluginId, tabId, viewerTab, committed, view);
  return true;
}

void onPageSource(PluginApiServices& services, std::uint64_t requestId, const char* text, std::size_t length) {
  PageSourceSession& session = services.tools.pageSource;
  if (services.core.isShuttingDown() || !awaitsPageRead(session, requestId)) return;
  // Set before the checks below, so that an empty answer or a failed allocation ends as
  // unavailable; only a held text becomes ready.
  session.record.state = PageSourceState::Unavailable;
  if (text == nullptr || length == 0) return;
  std::string_view kept(text, length);
  if (kept.size() > kPageSourceLimit) {
    session.record.truncated = true;
    // Steps back over UTF-8 continuation bytes so that no character is split. With a three-byte
    // character starting at 524287, byte 524288 is a continuation byte, so the cut moves to 524287
    // and drops the whole character.
    std::size_t cut = kPageSourceLimit;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept = kept.substr(0, cut);
  }
  if (!session.text.assign(kept)) return;
  session.record.bytes = kept.size();
  session.record.state = PageSourceState::Ready;
}

// As the viewer's tab it ends the whole session; as the source tab it only makes the session
// stale.
void endPageSourceSession(PageTools& tools, std::uint64_t tabId) {
  if (!endPageReadOfPageTab(tools.pageSource, tabId)) releasePageSourceBuffer(tools, tabId);
}

// Unlike an article, the stale record keeps neither the address nor the size of the source.
void releasePageSourceBuffer(PageTools& tools, std::uint64_t tabId) {
  PageSourceSession& session = tools.pageSource;
  if (!releasePageReadText(session, tabId)) return;
  session.record.url.clear();
  session.record.bytes = 0;
  session.record.truncated = false;
  // With the source tab forgotten, later events of that tab no longer match this session.
  session.sourceTab = 0;
}

RpcReply pageSourceOpen(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const CommandTabContext* tab = call.context.commandTab;
  if (tab == nullptr || tab->valid == 0) return writeBoolResult(call.id, false);
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, openPageSource(call.services, pluginId, tab->tabId, requireBoundedUrl(tab->address)));
}

RpcReply pageSourceStatusMethod(const MethodCall& call) {
  return pageReadStatusMethod(call, call.services.tools.pageSource, kPageSourceStateWords,
                              [](json::Writer& writer, const PageSourceRecord& record) {
                                writer.member("bytes", record.bytes);
                                writer.member("truncated", record.truncated);
                              });
}

RpcReply pageSourceRead(const MethodCall& call) {
  return readPageReadMethod(call, call.services.tools.pageSource, "sourceBase64");
}

}  // namespace vell

#include "common/text.h"
#include "pluginapi/method_table.h"
#include "pluginapi/page_tools.h"
#include "profile/address.h"

namespace vell {
namespace {

constexpr std::string_view kPageSourceStateWords[] = {"idle", "pending", "ready", "stale", "unavailable"};

const PageSourceRecord kIdlePageSource{};

bool ownsPageSource(const PageSourceSession& session, std::uint64_t tabId, std::string_view pluginId) {
  return tabId != 0 && tabId == session.viewerTab && !session.owner.empty() && pluginId == session.owner.view();
}

void startPageSourceSession(PluginApiServices& services, std::string_view pluginId, std::uint64_t sourceTab,
                            std::uint64_t viewerTab, std::string_view address, ViewHandle view) {
  PageSourceSession& session = services.tools.pageSource;
  resetPageSourceSession(services.tools);
  const std::uint64_t generation = ++session.requestCounter;
  session.sourceTab = sourceTab;
  session.viewerTab = viewerTab;
  session.owner.assign(pluginId);
  session.record.url.assign(address);
  session.record.generation = generation;
  session.record.state = PageSourceState::Pending;
  session.deadline = services.clock.tickMs() + kPageRequestTimeoutMs;
  if (!services.shell.requestPageSource(view, generation)) session.record.state = PageSourceState::Unavailable;
}

}  // namespace

void resetPageSourceSession(PageTools& tools) {
  PageSourceSession& session = tools.pageSource;
  session.text.release();
  session.record = PageSourceRecord{};
  session.owner.clear();
  session.sourceTab = 0;
  session.viewerTab = 0;
}

bool openPageSource(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                    std::string_view recordedAddress) {
  if (!coreHoldsTabs(services) || pluginId.size() > SessionOwner::kLimit) return false;
  const TabFacts* tab = activeTab(services);
  if (tab == nullptr || tab->id != tabId || tab->internalPage || tab->loading || !tab->finishedLoading ||
      tab->view == 0) {
    return false;
  }
  const ViewHandle view = tab->view;
  char address[4097];
  const std::string_view committed = services.shell.copyCommittedUrl(view, address, sizeof address);
  if (committed.empty() || committed != recordedAddress || !isAcceptableAddress(committed)) return false;
  if (!services.host.openPluginPage(pluginId)) return false;
  const TabFacts* viewer = activeTab(services);
  if (viewer == nullptr || !viewer->internalPage || viewer->id == tabId) return false;
  const std::uint64_t viewerTab = viewer->id;
  const TabFacts* source = findTab(services, tabId);
  if (source == nullptr || source->view != view || source->loading || !source->finishedLoading) return false;
  startPageSourceSession(services, pluginId, tabId, viewerTab, committed, view);
  return true;
}

const PageSourceRecord& pageSourceStatus(PageTools& tools, std::uint64_t tabId, std::string_view pluginId) {
  return ownsPageSource(tools.pageSource, tabId, pluginId) ? tools.pageSource.record : kIdlePageSource;
}

std::optional<TextChunk> readPageSourceChunk(PageTools& tools, std::uint64_t tabId, std::string_view pluginId,
                                             std::uint64_t generation, std::uint64_t offset) {
  const PageSourceSession& session = tools.pageSource;
  if (!ownsPageSource(session, tabId, pluginId) || generation != session.record.generation) return std::nullopt;
  return session.text.chunkAt(offset);
}

void onPageSource(PluginApiServices& services, std::uint64_t requestId, const char* text, std::size_t length) {
  PageSourceSession& session = services.tools.pageSource;
  // Only the answer to the request in flight counts: a late one never revives an old session.
  if (services.core.isShuttingDown() || session.record.state != PageSourceState::Pending ||
      requestId != session.record.generation) {
    return;
  }
  session.record.state = PageSourceState::Unavailable;
  if (text == nullptr || length == 0) return;
  std::string_view kept(text, length);
  if (kept.size() > kPageSourceLimit) {
    session.record.truncated = true;
    std::size_t cut = kPageSourceLimit;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept = kept.substr(0, cut);
  }
  if (!session.text.assign(kept)) return;
  session.record.bytes = kept.size();
  session.record.state = PageSourceState::Ready;
}

void endPageSourceSession(PageTools& tools, std::uint64_t tabId) {
  if (tabId == 0) return;
  if (tabId == tools.pageSource.viewerTab) {
    resetPageSourceSession(tools);
  } else {
    releasePageSourceBuffer(tools, tabId);
  }
}

void releasePageSourceBuffer(PageTools& tools, std::uint64_t tabId) {
  PageSourceSession& session = tools.pageSource;
  if (tabId == 0 || tabId != session.sourceTab) return;
  session.text.release();
  session.record.url.clear();
  session.record.bytes = 0;
  session.record.truncated = false;
  session.record.state = PageSourceState::Stale;
  session.sourceTab = 0;
}

void expirePageSourceRequest(PageTools& tools, std::uint64_t nowMs) {
  PageSourceSession& session = tools.pageSource;
  if (session.record.state == PageSourceState::Pending && nowMs >= session.deadline) {
    session.record.state = PageSourceState::Unavailable;
  }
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
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const PageSourceRecord& record = pageSourceStatus(call.services.tools, call.context.commandTabId, call.context.pluginId);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("state");
    writer.string(kPageSourceStateWords[static_cast<std::size_t>(record.state)]);
    writer.key("generation");
    writer.unsignedInteger(record.generation);
    writer.key("url");
    writer.string(record.url.view());
    writer.key("bytes");
    writer.unsignedInteger(record.bytes);
    writer.key("truncated");
    writer.boolean(record.truncated);
    writer.endObject();
  });
}

RpcReply pageSourceRead(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  std::uint64_t offset = 0;
  if (!readParams(call.params, {integerParam("generation", generation), integerParam("offset", offset)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::optional<TextChunk> chunk =
      readPageSourceChunk(call.services.tools, call.context.commandTabId, call.context.pluginId, generation, offset);
  if (!chunk) return call.error(RpcErrorCode::NotFound);
  return writeChunkResult(call.id, call.arena, "sourceBase64", chunk->bytes, chunk->next);
}

}  // namespace vell

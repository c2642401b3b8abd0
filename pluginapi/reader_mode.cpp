#include "pluginapi/method_table.h"
#include "pluginapi/page_tools.h"
#include "profile/address.h"

namespace vell {
namespace {

constexpr std::string_view kArticleStateWords[] = {"idle", "pending", "ready", "stale", "unavailable",
                                                   "noArticle", "tooLarge"};
constexpr std::string_view kNoArticleReply = "\"noArticle\"";
constexpr std::string_view kTooLargeReply = "\"tooLarge\"";

const ArticleRecord kIdleArticle{};

bool ownsArticle(const ArticleSession& session, std::uint64_t tabId, std::string_view pluginId) {
  return tabId != 0 && tabId == session.readerTab && !session.owner.empty() && pluginId == session.owner.view();
}

bool isArticleText(std::string_view payload) {
  return payload.size() >= 3 && payload.size() <= kMaxArticleBytes && payload.front() == '{' && payload.back() == '}';
}

}  // namespace

void resetArticleSession(PageTools& tools) {
  ArticleSession& session = tools.article;
  session.text.release();
  session.record = ArticleRecord{};
  session.owner.clear();
  session.sourceTab = 0;
  session.readerTab = 0;
}

bool openReader(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                std::uint64_t navigation) {
  const TabFacts* tab = activeTab(services);
  if (tab == nullptr || tab->id != tabId) return false;
  const std::optional<ViewHandle> view = readyPageView(services, tabId, navigation);
  if (!view) return false;
  char address[4097];
  const std::string_view committed = services.shell.copyCommittedUrl(*view, address, sizeof address);
  if (!isAcceptableAddress(committed) || !coreHoldsTabs(services)) return false;
  char page[256];
  const std::optional<std::string_view> pageAddress = services.host.pluginPageUrlById(pluginId, page);
  if (!pageAddress || !services.core.openBuiltinPage(*pageAddress)) return false;
  const TabFacts* reader = activeTab(services);
  if (reader == nullptr || !reader->internalPage || reader->id == tabId ||
      readyPageView(services, tabId, navigation) != view) {
    return false;
  }
  startArticleSession(services, pluginId, tabId, reader->id, committed, *view);
  return true;
}

void startArticleSession(PluginApiServices& services, std::string_view pluginId, std::uint64_t sourceTab,
                         std::uint64_t readerTab, std::string_view address, ViewHandle view) {
  ArticleSession& session = services.tools.article;
  resetArticleSession(services.tools);
  if (address.size() > 4096 || pluginId.size() > SessionOwner::kLimit) return;
  const std::uint64_t generation = ++session.requestCounter;
  session.sourceTab = sourceTab;
  session.readerTab = readerTab;
  session.owner.assign(pluginId);
  session.record.url.assign(address);
  session.record.generation = generation;
  session.record.state = ArticleState::Pending;
  session.deadline = services.clock.tickMs() + kPageRequestTimeoutMs;
  if (!services.shell.readArticle(view, generation, services.tools.readerScript)) {
    session.record.state = ArticleState::Unavailable;
  }
}

const ArticleRecord& articleStatus(PageTools& tools, std::uint64_t tabId, std::string_view pluginId) {
  return ownsArticle(tools.article, tabId, pluginId) ? tools.article.record : kIdleArticle;
}

std::optional<TextChunk> readArticleChunk(PageTools& tools, std::uint64_t tabId, std::string_view pluginId,
                                          std::uint64_t generation, std::uint64_t offset) {
  const ArticleSession& session = tools.article;
  if (!ownsArticle(session, tabId, pluginId) || generation != session.record.generation) return std::nullopt;
  return session.text.chunkAt(offset);
}

bool returnToSourcePage(PluginApiServices& services, std::uint64_t tabId, std::string_view pluginId) {
  if (!coreHoldsTabs(services)) return false;
  const ArticleSession& session = services.tools.article;
  const TabFacts* active = activeTab(services);
  if (active == nullptr || active->id != tabId || !ownsArticle(session, tabId, pluginId) || session.sourceTab == 0) {
    return false;
  }
  if (findTab(services, session.sourceTab) == nullptr) return false;
  return services.core.activateTab(session.sourceTab);
}

void onArticleSnapshot(PluginApiServices& services, std::uint64_t tabId, std::uint64_t requestNumber,
                       const char* payload, std::size_t length) {
  ArticleSession& session = services.tools.article;
  if (payload == nullptr || services.core.isShuttingDown()) return;
  if (tabId == 0 || tabId != session.sourceTab || session.record.state != ArticleState::Pending ||
      requestNumber != session.record.generation) {
    return;
  }
  session.record.state = ArticleState::Unavailable;
  const std::string_view text(payload, length);
  if (text == kNoArticleReply) {
    session.record.state = ArticleState::NoArticle;
  } else if (text == kTooLargeReply) {
    session.record.state = ArticleState::TooLarge;
  } else if (isArticleText(text) && session.text.assign(text)) {
    session.record.state = ArticleState::Ready;
  }
}

void endArticleSession(PageTools& tools, std::uint64_t tabId) {
  if (tabId == 0) return;
  if (tabId == tools.article.readerTab) {
    resetArticleSession(tools);
  } else {
    releaseArticleBuffer(tools, tabId);
  }
}

void releaseArticleBuffer(PageTools& tools, std::uint64_t tabId) {
  ArticleSession& session = tools.article;
  if (tabId == 0 || tabId != session.sourceTab) return;
  session.text.release();
  session.record.state = ArticleState::Stale;
}

void expireArticleRequest(PageTools& tools, std::uint64_t nowMs) {
  ArticleSession& session = tools.article;
  if (session.record.state == ArticleState::Pending && nowMs >= session.deadline) {
    session.record.state = ArticleState::Unavailable;
  }
}

RpcReply readingOpen(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, openReader(call.services, pluginId, call.context.commandTabId,
                                             call.context.commandNavigation));
}

RpcReply readingArticle(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const ArticleRecord& record = articleStatus(call.services.tools, call.context.commandTabId, call.context.pluginId);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("state");
    writer.string(kArticleStateWords[static_cast<std::size_t>(record.state)]);
    writer.key("generation");
    writer.unsignedInteger(record.generation);
    writer.key("url");
    writer.string(record.url.view());
    writer.endObject();
  });
}

RpcReply readingRead(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  std::uint64_t offset = 0;
  if (!readParams(call.params, {integerParam("generation", generation), integerParam("offset", offset)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::optional<TextChunk> chunk =
      readArticleChunk(call.services.tools, call.context.commandTabId, call.context.pluginId, generation, offset);
  if (!chunk) return call.error(RpcErrorCode::NotFound);
  return writeChunkResult(call.id, call.arena, "dataBase64", chunk->bytes, chunk->next);
}

RpcReply readingReturnToPage(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  return writeBoolResult(call.id,
                         returnToSourcePage(call.services, call.context.commandTabId, call.context.pluginId));
}

}  // namespace vell

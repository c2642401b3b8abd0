#include "pluginapi/method_table.h"
#include "pluginapi/page_read_session.h"
#include "pluginapi/page_tools.h"
#include "profile/address.h"

namespace vell {
namespace {

constexpr std::string_view kArticleStateWords[] = {"idle", "pending", "ready", "stale", "unavailable",
                                                   "noArticle", "tooLarge"};
constexpr std::string_view kNoArticleReply = "\"noArticle\"";
constexpr std::string_view kTooLargeReply = "\"tooLarge\"";

bool isArticleText(std::string_view payload) {
  return payload.size() >= 3 && payload.size() <= kMaxArticleBytes && payload.front() == '{' && payload.back() == '}';
}

void startArticleSession(PluginApiServices& services, std::string_view pluginId, std::uint64_t sourceTab,
                         std::uint64_t readerTab, std::string_view address, ViewHandle view) {
  ArticleSession& session = services.tools.article;
  const std::optional<std::uint64_t> generation =
      startPageRead(session, pluginId, sourceTab, readerTab, address, services.clock.tickMs());
  if (generation && !services.shell.readArticle(view, *generation, services.tools.readerScript)) {
    session.record.state = ArticleState::Unavailable;
  }
}

}  // namespace

void resetArticleSession(PageTools& tools) { resetPageRead(tools.article); }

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

bool returnToSourcePage(PluginApiServices& services, std::uint64_t tabId, std::string_view pluginId) {
  if (!coreHoldsTabs(services)) return false;
  const ArticleSession& session = services.tools.article;
  const TabFacts* active = activeTab(services);
  if (active == nullptr || active->id != tabId || !ownsPageRead(session, tabId, pluginId) || session.sourceTab == 0) {
    return false;
  }
  if (findTab(services, session.sourceTab) == nullptr) return false;
  return services.core.activateTab(session.sourceTab);
}

void onArticleSnapshot(PluginApiServices& services, std::uint64_t tabId, std::uint64_t requestNumber,
                       const char* payload, std::size_t length) {
  ArticleSession& session = services.tools.article;
  if (payload == nullptr || services.core.isShuttingDown()) return;
  if (tabId == 0 || tabId != session.sourceTab || !awaitsPageRead(session, requestNumber)) return;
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
  if (!endPageReadOfPageTab(tools.article, tabId)) releaseArticleBuffer(tools, tabId);
}

// The source tab stays known, so that the reader can still return to it.
void releaseArticleBuffer(PageTools& tools, std::uint64_t tabId) { releasePageReadText(tools.article, tabId); }

RpcReply readingOpen(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, openReader(call.services, pluginId, call.context.commandTabId,
                                             call.context.commandNavigation));
}

RpcReply readingArticle(const MethodCall& call) {
  // An article's record says no more than its state, generation and address.
  return pageReadStatusMethod(call, call.services.tools.article, kArticleStateWords,
                              [](json::Writer&, const ArticleRecord&) {});
}

RpcReply readingRead(const MethodCall& call) {
  return readPageReadMethod(call, call.services.tools.article, "dataBase64");
}

RpcReply readingReturnToPage(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  return writeBoolResult(call.id,
                         returnToSourcePage(call.services, call.context.commandTabId, call.context.pluginId));
}

}  // namespace vell

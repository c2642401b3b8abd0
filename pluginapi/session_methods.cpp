// Recently closed tabs, the saved session and the start-up preferences.
#include "common/text.h"
#include "pluginapi/browsing_methods.h"
#include "pluginapi/method_table.h"
#include "profile/address.h"
#include "profile/uri.h"

namespace vell {
namespace {

constexpr std::string_view kRestoreWords[] = {"restored", "empty", "tabLimit", "unavailable"};
constexpr std::string_view kStartupModeWords[] = {"newTab", "restore", "pages"};
constexpr std::size_t kPageBytes = 1024;
// Bounds all pages together: three pages of 1,024 bytes fill it exactly, so any fourth page must
// be paid for by shorter ones.
constexpr std::size_t kPagesBudget = 3072;
constexpr std::uint8_t kModeRestore = 1;
constexpr std::uint8_t kModePages = 2;

std::string_view reopenResultWord(std::uint8_t code) {
  static constexpr std::string_view kWords[] = {"reopened", "notFound", "tabLimit", "unavailable"};
  return wordOf(kWords, code, 3);
}

bool gate(const MethodCall& call) { return isUserInitiatedOrPageBridge(call.context); }

// Takes a page only if it is at most kPageBytes long, free of spaces, double quotes and
// backslashes, and parses as a URI with a host.
bool acceptableStartupPage(std::string_view page) {
  if (page.size() > kPageBytes || !isAcceptableAddress(page)) return false;
  if (page.find_first_of(" \"\\") != std::string_view::npos) return false;
  const Result<UriParts> parts = parseUri(page);
  return parts.ok() && !parts->host.empty();
}

// The pages are views of the texts in the request's params, so this must not outlive them. An
// empty mode means that the request named none.
struct StartupParams {
  bool autoRestore = false;
  std::optional<std::uint8_t> mode;
  std::string_view pages[kSessionStartupPages];
  std::size_t pageCount = 0;
};

// The checks of the start-up pages, each failing the request with INVALID_PARAMS.
bool readStartupParams(const json::Value* params, StartupParams& out) {
  std::uint8_t mode = 0;
  bool hasMode = false;
  const json::Value* pages = nullptr;
  if (!readParams(params, {json::boolean("autoRestore", out.autoRestore).optional(),
                           enumParam("startupMode", mode, kStartupModeWords).optional().presence(hasMode),
                           json::anyValue("startupPages", pages).optional()})
           .ok()) {
    return false;
  }
  if (hasMode) out.mode = mode;
  if (pages != nullptr) {
    // The count is checked before the loop, which keeps the writes to out.pages within the array.
    if (!pages->isArray() || pages->size() > kSessionStartupPages) return false;
    std::size_t total = 0;
    for (const json::Value& page : pages->elements()) {
      if (!page.isString() || !acceptableStartupPage(page.string())) return false;
      // Duplicates are found by exact bytes; two spellings of one address count as two pages.
      for (std::size_t i = 0; i < out.pageCount; ++i) {
        if (out.pages[i] == page.string()) return false;
      }
      total += page.string().size();
      out.pages[out.pageCount++] = page.string();
    }
    if (total > kPagesBudget) return false;
  }
  // The "pages" mode needs at least one page. Pages sent with another mode, or with none, are
  // accepted.
  return !(hasMode && mode == kModePages && out.pageCount == 0);
}

}  // namespace

RpcReply tabsClosedList(const MethodCall& call) {
  ClosedTabRow rows[kClosedTabRows];
  // The count is bounded again in the loop below, so a larger answer can't read past the rows.
  const std::size_t count = call.services.tabOps->listClosedTabs(rows);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginArray();
    for (std::size_t i = 0; i < count && i < kClosedTabRows; ++i) {
      writer.beginObject();
      writer.member("id", rows[i].id);
      writer.key("title");
      const std::string_view title = fixedFieldText(rows[i].title);
      // A title that is not UTF-8 is written as an empty text; otherwise the writer would turn the
      // whole list into an INTERNAL_ERROR reply.
      writer.string(isValidUtf8(title) ? title : std::string_view{});
      writer.member("origin", fixedFieldText(rows[i].origin));
      writer.endObject();
    }
    writer.endArray();
  });
}

RpcReply tabsClosedReopen(const MethodCall& call) {
  if (!gate(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint32_t id = 0;
  bool hasId = false;
  if (!readParams(call.params, {integerParam("id", id).optional().nullable().presence(hasId)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // Without an id the choice of the closed tab is left to reopenClosedTab. Its code becomes the
  // reply's word, so "notFound" and "tabLimit" are results and not RPC errors.
  const std::uint8_t result = call.services.tabOps->reopenClosedTab(
      call.context.commandTabId, hasId ? std::optional<std::uint32_t>(id) : std::nullopt);
  return wordResult(call, reopenResultWord(result));
}

RpcReply tabsClosedClear(const MethodCall& call) {
  if (!gate(call)) return call.error(RpcErrorCode::PermissionDenied);
  call.services.tabOps->clearClosedTabs();
  return writeNullResult(call.id);
}

RpcReply tabsSessionStatus(const MethodCall& call) {
  const SessionStatusFacts status = call.services.tabOps->getSessionStatus();
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    // Derived from the mode alone: it is true for "restore" and false for "newTab" and "pages".
    writer.member("autoRestore", status.startupMode == kModeRestore);
    // Once the session has been restored, the count reads 0 whatever the saved session still
    // holds.
    writer.member("tabs", status.alreadyRestored ? 0 : status.tabs);
    writer.member("alreadyRestored", status.alreadyRestored);
    writer.member("startupMode", wordOf(kStartupModeWords, status.startupMode, 0));
    writer.key("startupPages");
    writer.beginArray();
    for (std::size_t i = 0; i < status.pageCount && i < kSessionStartupPages; ++i) writer.string(status.pages[i]);
    writer.endArray();
    writer.endObject();
  });
}

RpcReply tabsSessionSetPreferences(const MethodCall& call) {
  if (!gate(call)) return call.error(RpcErrorCode::PermissionDenied);
  StartupParams params;
  if (!readStartupParams(call.params, params)) return call.error(RpcErrorCode::InvalidParams);
  // A named mode wins over autoRestore: autoRestore true with startupMode "newTab" gives 0, while
  // autoRestore true alone gives 1 and neither gives 0.
  const std::uint8_t mode = params.mode.value_or(params.autoRestore ? kModeRestore : 0);
  // The params object as received becomes the session plug-in's whole settings object.
  return writeBoolResult(call.id, call.services.tabOps->setStartupPreferences(
                                      call.arena, mode, std::span<const std::string_view>(params.pages, params.pageCount),
                                      *call.params));
}

RpcReply tabsSessionRestore(const MethodCall& call) {
  if (!gate(call)) return call.error(RpcErrorCode::PermissionDenied);
  // The restore acts for the tab the command came from, and its outcome is one of kRestoreWords,
  // with index 3, "unavailable", passed to wordOf beside the code.
  return wordResult(call, wordOf(kRestoreWords, call.services.tabOps->restoreSessionForTab(call.context.commandTabId), 3));
}

RpcReply tabsSessionForget(const MethodCall& call) {
  if (!gate(call)) return call.error(RpcErrorCode::PermissionDenied);
  TabServices& tabs = *call.services.tabOps;
  // With no session file there is nothing to forget, so the answer is true and nothing is written.
  // Otherwise the answer tells whether the empty session was written.
  return writeBoolResult(call.id, !tabs.hasSessionFile() || tabs.writeEmptySession());
}

}  // namespace vell

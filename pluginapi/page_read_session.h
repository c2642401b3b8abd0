// What the page-source and reader-mode sessions do alike: a page's text is
// asked for once per session, held for the plug-in page that shows it, read
// there in chunks, freed when the source page goes and forgotten when the
// plug-in page goes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pluginapi/method_call.h"
#include "pluginapi/page_tools.h"

namespace vell {

// The caller is the session's plug-in page: the tab that shows the text and its owner.
template <typename Record>
bool ownsPageRead(const PageReadSession<Record>& session, std::uint64_t tabId, std::string_view pluginId) {
  return tabId != 0 && tabId == session.pageTab && !session.owner.empty() && pluginId == session.owner.view();
}

template <typename Record>
void resetPageRead(PageReadSession<Record>& session) {
  session.text.release();
  session.record = Record{};
  session.owner.clear();
  session.sourceTab = 0;
  session.pageTab = 0;
}

// A new request replaces the session: pending until the deadline, numbered by
// the never-reset counter. Its number; none (and the session idle) when the
// owner or the address does not fit.
template <typename Record>
std::optional<std::uint64_t> startPageRead(PageReadSession<Record>& session, std::string_view pluginId,
                                           std::uint64_t sourceTab, std::uint64_t pageTab, std::string_view address,
                                           std::uint64_t nowMs) {
  resetPageRead(session);
  if (address.size() > 4096 || pluginId.size() > SessionOwner::kLimit) return std::nullopt;
  const std::uint64_t generation = ++session.requestCounter;
  session.sourceTab = sourceTab;
  session.pageTab = pageTab;
  session.owner.assign(pluginId);
  session.record.url.assign(address);
  session.record.generation = generation;
  session.record.state = decltype(Record::state)::Pending;
  session.deadline = nowMs + kPageRequestTimeoutMs;
  return generation;
}

// Only the answer to the request in flight counts: a late one never revives an old session.
template <typename Record>
bool awaitsPageRead(const PageReadSession<Record>& session, std::uint64_t requestNumber) {
  return session.record.state == decltype(Record::state)::Pending && requestNumber == session.record.generation;
}

template <typename Record>
const Record& pageReadStatus(const PageReadSession<Record>& session, std::uint64_t tabId, std::string_view pluginId) {
  static const Record idle{};
  return ownsPageRead(session, tabId, pluginId) ? session.record : idle;
}

template <typename Record>
std::optional<TextChunk> readPageReadChunk(const PageReadSession<Record>& session, std::uint64_t tabId,
                                           std::string_view pluginId, std::uint64_t generation, std::uint64_t offset) {
  if (!ownsPageRead(session, tabId, pluginId) || generation != session.record.generation) return std::nullopt;
  return session.text.chunkAt(offset);
}

// The source tab's page went away: its text is freed and the record stale.
// False when the tab is not the session's source.
template <typename Record>
bool releasePageReadText(PageReadSession<Record>& session, std::uint64_t tabId) {
  if (tabId == 0 || tabId != session.sourceTab) return false;
  session.text.release();
  session.record.state = decltype(Record::state)::Stale;
  return true;
}

// The plug-in page's tab went: the session is forgotten. False for any other tab.
template <typename Record>
bool endPageReadOfPageTab(PageReadSession<Record>& session, std::uint64_t tabId) {
  if (tabId == 0 || tabId != session.pageTab) return false;
  resetPageRead(session);
  return true;
}

template <typename Record>
void expirePageRead(PageReadSession<Record>& session, std::uint64_t nowMs) {
  if (session.record.state == decltype(Record::state)::Pending && nowMs >= session.deadline) {
    session.record.state = decltype(Record::state)::Unavailable;
  }
}

// The method case that reports the record to its page: state, generation and
// address, then what `more` writes of the record.
template <typename Record, typename More>
RpcReply pageReadStatusMethod(const MethodCall& call, const PageReadSession<Record>& session,
                              std::span<const std::string_view> stateWords, More more) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const Record& record = pageReadStatus(session, call.context.commandTabId, call.context.pluginId);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("state", stateWords[static_cast<std::size_t>(record.state)]);
    writer.member("generation", record.generation);
    writer.member("url", record.url.view());
    more(writer, record);
    writer.endObject();
  });
}

// The method case that reads a chunk of the text: params {generation, offset}; the chunk under `key`.
template <typename Record>
RpcReply readPageReadMethod(const MethodCall& call, const PageReadSession<Record>& session, std::string_view key) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  std::uint64_t offset = 0;
  if (!readParams(call.params, {integerParam("generation", generation), integerParam("offset", offset)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::optional<TextChunk> chunk =
      readPageReadChunk(session, call.context.commandTabId, call.context.pluginId, generation, offset);
  if (!chunk) return call.error(RpcErrorCode::NotFound);
  return writeChunkResult(call.id, call.arena, key, chunk->bytes, chunk->next);
}

}  // namespace vell

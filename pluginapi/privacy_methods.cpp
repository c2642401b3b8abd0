#include "common/defect.h"
#include "pluginapi/method_table.h"

namespace vell {
namespace {

constexpr std::string_view kTaskViewWords[] = {"tabs", "processes"};
constexpr std::string_view kTaskOrderWords[] = {"native", "memoryAsc", "memoryDesc", "pidAsc", "pidDesc"};
constexpr std::string_view kPhaseWords[] = {"blank", "live", "dormant", "crashed", "restoring", "failed"};
constexpr std::string_view kTabActionWords[] = {"done", "notFound", "protected", "unavailable"};
constexpr std::size_t kMaxTaskQueryBytes = 256;

enum class TaskView : std::uint8_t { Tabs = 0, Processes = 1 };

std::string_view sleepProtectionWord(std::uint8_t code) {
  static constexpr std::string_view kWords[] = {"current", "loading",        "input",    "nonGet",        "download",
                                                "media",   "siteInspection", "internal", "developerTools"};
  return kWords[checkIndex(code, std::size(kWords))];
}

RpcReply wordReply(const MethodCall& call, std::string_view word) {
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

void writeOptionalUnsigned(json::Writer& writer, const std::optional<std::uint64_t>& value) {
  if (value.has_value()) writer.unsignedInteger(*value); else writer.null();
}

void writeOverview(json::Writer& writer, const BrowserCounters& c) {
  writer.beginObject();
  const std::pair<std::string_view, std::uint64_t> figures[] = {
      {"privateBytes", c.privateBytes}, {"peakBytes", c.peakBytes}, {"highBytes", c.highBytes},
      {"targetBytes", c.targetBytes}};
  for (const auto& [name, value] : figures) {
    writer.member(name, value);
  }
  writer.member("pressure", c.pressure);
  const std::pair<std::string_view, std::uint64_t> counts[] = {
      {"warmLimit", c.warmLimit}, {"idleSeconds", c.idleSeconds}, {"open", c.open},
      {"live", c.live},           {"dormant", c.dormant},         {"protected", c.protectedTabs},
      {"processes", c.processes}, {"evictions", c.evictions},     {"retiring", c.retiring}};
  for (const auto& [name, value] : counts) {
    writer.member(name, value);
  }
  writer.key("beforeBytes");
  writeOptionalUnsigned(writer, c.beforeBytes);
  writer.key("afterBytes");
  writeOptionalUnsigned(writer, c.afterBytes);
  writer.endObject();
}

void writeTabRow(json::Writer& writer, const TaskTabRow& row) {
  writer.beginObject();
  writer.member("id", formatTabIdText(row.tabId).view());
  writer.key("title");
  const std::string_view title = fixedFieldText(row.title);
  writer.string(isValidUtf8(title) ? title : std::string_view{});
  writer.member("phase", kPhaseWords[checkIndex(static_cast<std::size_t>(row.phase), std::size(kPhaseWords))]);
  writer.key("pid");
  if (row.pid.has_value()) writer.unsignedInteger(*row.pid); else writer.null();
  writer.key("protection");
  if (row.protection.has_value()) {
    writer.string(sleepProtectionWord(*row.protection));
  } else {
    writer.null();
  }
  writer.endObject();
}

void writeProcessRow(json::Writer& writer, const TaskProcessRow& row) {
  writer.beginObject();
  writer.member("pid", row.pid);
  writer.member("privateBytes", row.privateBytes);
  writer.member("tabs", row.tabs);
  writer.member("browser", row.browser);
  writer.endObject();
}

// "t-" and a decimal number that fits 64 bits.
std::optional<std::uint64_t> parseTabIdText(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 2) != "t-") return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

RpcReply focusOrDiscardTab(const MethodCall& call, bool discard) {
  if (!isUserInitiatedOrPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::string_view idText;
  if (!readParams(call.params, {json::text("id", idText)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  const std::optional<std::uint64_t> tabId = parseTabIdText(idText);
  if (!tabId) return call.error(RpcErrorCode::InvalidParams);
  const TaskActionResult result = call.services.core.focusOrDiscardTab(call.context.commandTabId, *tabId, discard);
  return wordReply(call, kTabActionWords[checkIndex(static_cast<std::size_t>(result), std::size(kTabActionWords))]);
}

}  // namespace

RpcReply privacyClear(const MethodCall& call) {
  if (!isUserInitiatedOrPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  PrivacyParts parts;
  if (!readParams(call.params, {json::boolean("history", parts.history).optional(),
                                json::boolean("siteData", parts.siteData).optional(),
                                json::boolean("cache", parts.cache).optional()})
           .ok() ||
      !(parts.history || parts.siteData || parts.cache)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  const PrivacyClearResult result =
      call.services.profile.clearBrowsingData(parts, call.context.commandTabId, pluginId, call.liveness());
  return wordReply(call, privacyClearResultWord(result));
}

RpcReply privacyStatus(const MethodCall& call) {
  const PrivacyStatus status = call.services.profile.getPrivacyStatus(call.context.pluginId);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("state", privacyClearPhaseWord(static_cast<PrivacyClearPhase>(status.state)));
    writer.key("failed");
    writer.beginObject();
    writer.member("history", status.failed.history);
    writer.member("siteData", status.failed.siteData);
    writer.member("cache", status.failed.cache);
    writer.endObject();
    writer.endObject();
  });
}

RpcReply privacyOpenPrivateWindow(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  return writeBoolResult(call.id, call.services.shell.restartAsPrivateWindow());
}

RpcReply searchGetConfig(const MethodCall& call) {
  SearchEngineText engines[kCustomEngineLimit];
  const SearchConfigRequest config = call.services.profile.getSearchConfig(engines);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("config");
    writer.beginObject();
    writer.member("preferred", config.preferred);
    writer.key("custom");
    writeSearchEngines(writer, config.engines);
    writer.member("suggestHistory", config.suggestHistory.value_or(true));
    writer.member("suggestBookmarks", config.suggestBookmarks.value_or(true));
    writer.endObject();
    writer.key("builtins");
    writeSearchEngines(writer, builtinSearchEngines());
    writer.member("customLimit", kCustomEngineLimit);
    writer.endObject();
  });
}

RpcReply searchSetConfig(const MethodCall& call) {
  if (!isUserInitiatedOrPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (call.params == nullptr || !call.params->isObject()) return call.error(RpcErrorCode::InvalidParams);
  const Result<SearchConfigRequest> request = parseSearchConfig(call.arena, *call.params);
  if (!request.ok()) {
    if (request.error() == Error::OutOfMemory) return RpcReply::failure(Error::OutOfMemory);
    return call.error(RpcErrorCode::InvalidParams);
  }
  const SearchConfigResult result = call.services.profile.setSearchConfig(call.arena, *request, *call.params);
  return wordReply(call, searchConfigResultWord(result));
}

RpcReply taskManagerSnapshot(const MethodCall& call) {
  TaskView view = TaskView::Tabs;
  std::string_view query;
  std::uint32_t offset = 0;
  TaskOrder order = TaskOrder::Native;
  if (!readParams(call.params, {enumParam("view", view, kTaskViewWords),
                                json::text("query", query).optional(),
                                integerParam("offset", offset).optional(),
                                enumParam("order", order, kTaskOrderWords).optional()})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  if (query.size() > kMaxTaskQueryBytes || !isValidUtf8(query) ||
      (view == TaskView::Processes && !query.empty()) || (view == TaskView::Tabs && order != TaskOrder::Native)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const BrowserCounters counters = call.services.core.readBrowserCounters();
  std::size_t written = 0;
  std::size_t matched = 0;
  TaskTabRow* tabRows = nullptr;
  TaskProcessRow* processRows = nullptr;
  if (view == TaskView::Tabs) {
    tabRows = call.arena.allocateArray<TaskTabRow>(kTaskPageRows);
    if (tabRows == nullptr) return RpcReply::failure(Error::OutOfMemory);
    matched = call.services.core.listTaskTabs(query, offset, {tabRows, kTaskPageRows}, written);
  } else {
    processRows = call.arena.allocateArray<TaskProcessRow>(kTaskPageRows);
    if (processRows == nullptr) return RpcReply::failure(Error::OutOfMemory);
    matched = call.services.core.listTaskProcesses(order, offset, {processRows, kTaskPageRows}, written);
  }
  check(written <= kTaskPageRows, "more task rows than room was given");
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("overview");
    writeOverview(writer, counters);
    writer.key("tabs");
    if (tabRows != nullptr) {
      writer.beginArray();
      for (std::size_t i = 0; i < written; ++i) writeTabRow(writer, tabRows[i]);
      writer.endArray();
    } else {
      writer.null();
    }
    writer.key("processes");
    if (processRows != nullptr) {
      writer.beginArray();
      for (std::size_t i = 0; i < written; ++i) writeProcessRow(writer, processRows[i]);
      writer.endArray();
    } else {
      writer.null();
    }
    writer.member("matched", matched);
    writer.key("next");
    const std::uint64_t end = std::uint64_t{offset} + written;
    if (matched > end) writer.unsignedInteger(end); else writer.null();
    writer.endObject();
  });
}

RpcReply taskManagerFocus(const MethodCall& call) { return focusOrDiscardTab(call, false); }
RpcReply taskManagerDiscard(const MethodCall& call) { return focusOrDiscardTab(call, true); }

}  // namespace vell

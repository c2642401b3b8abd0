/*
 * Runs one session of a Lua script manager: it accepts the browser's handshake and command, loads
 * the script table and one setting, hands control to the editor window, and answers the command
 * when the window closes. The editor calls back into the script operations, which send requests
 * through one shared routine that enforces the request and input budgets and turns failures into
 * status text. The table, the open index and the status line are shared state, and the table
 * changes only after the browser has replied with a result. The handshake must come first, because
 * it supplies the request limit.
 */
#include "plugins/VellLuaManager/lua_manager.h"

#include <charconv>

#include "common/crypto.h"
#include "common/defect.h"
#include "common/display_text.h"
#include "common/utf.h"

namespace vell::plugin {
namespace {

constexpr std::string_view kNoScriptsMessage = "请先启用管理器并授予 Lua 用户脚本管理权限。";
// Shown both when an exchange fails and when a request is withheld because a budget is used up.
constexpr std::string_view kConnectionClosed = "与浏览器的连接已关闭。";

// The longest reply each request can get, with its line feed: the envelope
// with the longest request id, and the longest result the browser's method
// writes (names and error texts may escape to six bytes a byte), or an error
// reply when that is longer.
constexpr std::size_t kEnvelopeBytes = 41;
constexpr std::size_t kErrorReplyBytes = 160;
// The fixed parts are the JSON around the values: 7 for the opening up to the id's text, 10
// between id and name, 18 from the name's closing quote through a false flag and the brace. With
// 64 for the id and 95 * 6 for the name, an entry takes at most 669 bytes.
constexpr std::size_t kEntryResultBytes = 7 + 64 + 10 + 95 * 6 + 18;
constexpr std::size_t atLeastAnError(std::size_t bytes) { return bytes > kErrorReplyBytes ? bytes : kErrorReplyBytes; }
// The 2 is the array's brackets and the 1 a comma per entry: 41 + 2 + 16 * 670 = 10763 bytes.
constexpr std::size_t kListReply = atLeastAnError(kEnvelopeBytes + 2 + kMaxScripts * (kEntryResultBytes + 1));
constexpr std::size_t kSettingsReply = atLeastAnError(kEnvelopeBytes + 4096);
// The 17 and 2 are the object around the text. 16384 source bytes encode to 21848 characters, so
// this comes to 21908, the largest single bite out of the run's input limit.
constexpr std::size_t kSourceReply = atLeastAnError(kEnvelopeBytes + 17 + (kMaxSourceBytes + 2) / 3 * 4 + 2);
constexpr std::size_t kEntryReply = atLeastAnError(kEnvelopeBytes + kEntryResultBytes);
constexpr std::size_t kLastErrorReply = atLeastAnError(kEnvelopeBytes + 2 + 160 * 6);
constexpr std::size_t kSmallReply = kErrorReplyBytes;

struct ReasonText {
  std::string_view reason;
  std::string_view text;
};
// Matched exactly against the reason in an error reply; a reason missing here falls back to
// kOtherFailure.
constexpr ReasonText kReasonTexts[] = {
    {"INVALID_SCRIPT", "脚本语法或元数据有误。原脚本仍可用。"},
    {"CANCELLED", "已取消。"},
    {"ALREADY_EXISTS", "同一份脚本已安装。"},
    {"PERMISSION_DENIED", "请在浏览器菜单为管理器授予 Lua 脚本管理权限。"},
    {"NOT_FOUND", "此脚本已在其他入口修改或移除。请重新打开管理器。"},
};
constexpr std::string_view kOtherFailure = "浏览器无法完成这项操作。";

// The order must match the enumerators of ReloadState, since a word's index is cast straight to
// the state.
constexpr std::string_view kReloadWords[] = {"reloaded", "noMatchingPage", "protectedPage"};

void writeIdParams(json::Writer& writer, std::string_view id) {
  writer.beginObject();
  writer.key("id");
  writer.string(id);
  writer.endObject();
}

}  // namespace

// Two errors are renamed before the lookup. The returned view points into static text, so it stays
// valid after the call.
std::string_view luaManagerErrorName(Error error) {
  switch (error) {
    case Error::NestingTooDeep: return "SyntaxError";
    case Error::TooLarge: return "FrameTooLarge";
    default: break;
  }
  const std::string_view name = errorName(error);
  for (std::string_view known : kLuaManagerErrorNames) {
    if (known == name) return known;
  }
  defect("an error that no manager error name stands for");
}

// The id and name are first read as views and then stored in the entry's own fields. A text that
// its field does not take fails the whole entry instead of being shortened.
Result<ScriptEntry> parseScriptEntry(const json::Value& value) {
  if (!value.isObject()) return fail(Error::UnexpectedToken);
  std::string_view id;
  std::string_view name;
  ScriptEntry entry;
  VELL_TRY(json::readObject(value, {json::text("id", id), json::text("name", name),
                                    json::boolean("enabled", entry.enabled)}));
  if (!entry.id.assign(id) || !entry.name.assign(name)) return fail(Error::ValueTooLong);
  return entry;
}

std::optional<ReloadState> parseReloadState(const json::Value& value) {
  if (!value.isString()) return std::nullopt;
  const auto index = lookupWord(value.string(), kReloadWords);
  if (!index) return std::nullopt;
  return static_cast<ReloadState>(*index);
}

std::optional<std::string_view> encodeScriptBase64(std::string_view bytes, char (&out)[kMaxEncodedBytes]) {
  if (bytes.size() > kMaxImportBytes) return std::nullopt;
  const Result<std::size_t> size = base64Encode(bytes, out, sizeof out);
  if (!size.ok()) return std::nullopt;
  return std::string_view(out, *size);
}

// Sizes the output from the text alone, before anything is written, so the capacity test comes
// ahead of the decoder. For "TQ==", 4 / 4 * 3 = 3, less two padding signs, gives 1 byte.
std::optional<std::size_t> decodeBase64(std::string_view text, char* out, std::size_t capacity) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t size = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  if (size > capacity) return std::nullopt;
  // Only an empty text comes to zero bytes: four characters or more leave at least one after
  // padding is taken off. It succeeds here without calling the decoder.
  if (size == 0) return text.empty() ? std::optional<std::size_t>(0) : std::nullopt;
  if (!base64DecodeExact(text, reinterpret_cast<std::uint8_t*>(out), size).ok()) return std::nullopt;
  return size;
}

// --- The run.

Status LuaManager::luaManagerMain() {
  auto handshake = acceptHandshake(channel_);
  if (!handshake) return fail(handshake.error());
  // Must be set before the first request, which compares its count with this limit.
  channel_.requestLimit = handshake->requestLimit.value_or(kDefaultRequestLimit);
  auto command = readCommand(channel_, CommandForm::CommandWithoutParams);
  if (!command) return fail(command.error());
  const auto listed = requestScriptList();
  if (!listed.ok()) {
    // NotFound means the request itself gave no result, so the user gets a message as the
    // command's answer. Other errors mean a malformed list and end the run.
    if (listed.error() != Error::NotFound) return listed;
    return sendCommandResult(channel_, command->requestId, CommandResult(kNoScriptsMessage, false));
  }
  readRefreshOnSave();
  // Blocks until the user closes the window; the command is answered only afterwards. Without a
  // window or theme in the handshake, the editor gets owner 0 and light mode.
  if (!editor_.runEditor(*this, handshake->browserWindow.value_or(0), handshake->darkMode.value_or(false))) {
    return fail(Error::CouldNotOpenEditor);
  }
  return sendCommandResult(channel_, command->requestId, CommandResult());
}

// NotFound when the browser gave no list; the run then answers with its message.
Status LuaManager::requestScriptList() {
  auto reply = request(RpcMethod::LuaScriptsList, [](json::Writer& writer) {
    writer.beginObject();
    writer.endObject();
  }, kListReply);
  if (!reply) return fail(Error::NotFound);
  // The dereference is sound because request() passes on only replies that hold a result; the
  // other callers rely on the same rule.
  const json::Value& list = *replyResult(*reply);
  if (!list.isArray()) return fail(Error::UnexpectedToken);
  std::size_t count = 0;
  for (const json::Value& element : list.elements()) {
    if (count == kMaxScripts) return fail(Error::InvalidList);
    auto entry = parseScriptEntry(element);
    if (!entry) return fail(entry.error());
    entries_[count++] = *entry;
  }
  // Published only once every element has parsed, so a list that fails midway leaves the table's
  // count unchanged.
  count_ = count;
  return {};
}

// The setting is optional: without a result, or without a boolean under this key, the flag keeps
// its default of false and the run goes on.
void LuaManager::readRefreshOnSave() {
  auto reply = request(RpcMethod::SettingsRead, [](json::Writer& writer) {
    writer.beginObject();
    writer.endObject();
  }, kSettingsReply);
  if (!reply) return;
  const json::Value& settings = *replyResult(*reply);
  if (!settings.isObject()) return;
  const json::Value* flag = settings.find("refreshOnSave");
  if (flag != nullptr && flag->isBool()) refreshOnSave_ = flag->boolean();
}

// --- Table.

const ScriptEntry& LuaManager::script(std::size_t index) const {
  check(index < count_, "script index beyond the table");
  return entries_[index];
}

void LuaManager::setOpenScript(std::size_t index) {
  check(index < count_, "open script beyond the table");
  open_ = index;
}

// Builds the label piece by piece, with `length` as the write position that each append advances.
// The result is a view into the caller's buffer and lasts only as long as that buffer.
std::string_view LuaManager::formatScriptLabel(std::size_t index, char (&buffer)[kScriptLabelBytes]) const {
  const ScriptEntry& entry = script(index);
  std::size_t length = 0;
  buffer[0] = '\0';
  const bool fits = appendDisplayText(buffer, sizeof buffer, length, entry.name.view()) &&
                    appendPlainText(buffer, sizeof buffer, length, "  ·  ") &&
                    appendPlainText(buffer, sizeof buffer, length, entry.enabled ? "已启用" : "已停用");
  check(fits, "a script label does not fit its buffer");
  return {buffer, length};
}

// --- The request routine.

std::optional<Message> LuaManager::request(RpcMethod method, ParamsWriter params, std::size_t longestReply) {
  // The smaller of the handshake's limit and the fixed ceiling applies. The input test uses the
  // longest possible reply, not the real one: a source read, at 21908 bytes, is refused once more
  // than 27244 of the 49152 bytes have been read.
  const std::uint32_t budget = channel_.requestLimit < kRequestCeiling ? channel_.requestLimit : kRequestCeiling;
  // A reply that could pass the run's input limit would end the run, and
  // the editor's unsaved text with it.
  if (channel_.requestCount >= budget || input_.count() + longestReply > kRunInputLimit) {
    setStatusText(kConnectionClosed);
    return std::nullopt;
  }
  // Counted before sending, so a failed exchange still uses up its number and the next request
  // gets a different id. A count of 7 gives "p:7".
  ++channel_.requestCount;
  char id[16] = {'p', ':'};
  const auto end = std::to_chars(id + 2, id + sizeof id, channel_.requestCount).ptr;
  auto reply = exchangeRequest(channel_, std::string_view(id, static_cast<std::size_t>(end - id)), method, params);
  if (!reply) {
    setStatusText(kConnectionClosed);
    return std::nullopt;
  }
  // An error reply leaves the connection usable: only this request fails, and its reason goes to
  // the status line.
  if (replyResult(*reply) == nullptr) {
    setReasonText(*reply);
    return std::nullopt;
  }
  return std::move(*reply);
}

std::optional<Message> LuaManager::requestWithId(RpcMethod method, std::size_t index, std::size_t longestReply) {
  const std::string_view id = script(index).id.view();
  return request(method, [id](json::Writer& writer) { writeIdParams(writer, id); }, longestReply);
}

// Walks error, data and reason, checking the type at each step, so a reply of unexpected shape
// ends with the general text.
void LuaManager::setReasonText(const Message& reply) {
  std::string_view text = kOtherFailure;
  const json::Value* error = reply.find("error");
  const json::Value* data = error != nullptr && error->isObject() ? error->find("data") : nullptr;
  const json::Value* reason = data != nullptr && data->isObject() ? data->find("reason") : nullptr;
  if (reason != nullptr && reason->isString()) {
    for (const ReasonText& known : kReasonTexts) {
      if (known.reason == reason->string()) text = known.text;
    }
  }
  setStatusText(text);
}

// Converts into a local array first, so text that does not convert or fit leaves the old status
// whole. The terminator needs a slot too, hence 255 units at most. Requests made before runEditor
// can also fail, so statusChanged may be called while no window exists yet.
void LuaManager::setStatusText(std::string_view text) {
  char16_t units[kStatusUnits];
  const Result<std::size_t> converted = utf8ToUtf16(text, units, kStatusUnits);
  if (!converted.ok()) return;
  for (std::size_t i = 0; i < *converted; ++i) status_[i] = units[i];
  status_[*converted] = u'\0';
  statusLength_ = *converted;
  editor_.statusChanged();
}

// --- Script operations.

std::optional<std::string_view> LuaManager::readSourceBase64(std::size_t index, char (&out)[kMaxSourceBytes]) {
  auto reply = requestWithId(RpcMethod::LuaScriptsGetSource, index, kSourceReply);
  if (!reply) return std::nullopt;
  // This view points into the reply, so it must be decoded before the reply goes out of scope; the
  // bytes returned live in `out`.
  std::string_view text;
  if (!json::readObject(*replyResult(*reply), {json::text("sourceBase64", text)}).ok()) return std::nullopt;
  const auto size = decodeBase64(text, out, sizeof out);
  if (!size) return std::nullopt;
  return std::string_view(out, *size);
}

bool LuaManager::installScript(std::string_view bytes) {
  // Tested before sending, so that a script the browser accepts has a free slot in the table.
  if (count_ == kMaxScripts) {
    setStatusText("已达到脚本数量上限。");
    return false;
  }
  char encoded[kMaxEncodedBytes];
  const auto text = encodeScriptBase64(bytes, encoded);
  if (!text) {
    setStatusText("Lua 脚本最多 16 KiB。");
    return false;
  }
  auto reply = request(RpcMethod::LuaScriptsInstall, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("sourceBase64");
    writer.string(*text);
    writer.endObject();
  }, kEntryReply);
  if (!reply) return false;
  auto entry = parseScriptEntry(*replyResult(*reply));
  if (!entry) return false;
  // Appended at the end, so existing indexes, including the open script's, stay valid.
  entries_[count_++] = *entry;
  setStatusText("已导入。启用前需要确认网站范围。");
  return true;
}

bool LuaManager::updateScriptSource(std::string_view source) {
  if (!open_ || source.empty() || source.size() > kMaxSourceBytes) return false;
  const std::size_t index = *open_;
  // Read before the browser's entry replaces the old one, because a save may come back with the
  // script disabled.
  const bool wasEnabled = entries_[index].enabled;
  char encoded[kMaxEncodedBytes];
  const auto text = encodeScriptBase64(source, encoded);
  if (!text) return false;
  const std::string_view id = entries_[index].id.view();
  auto reply = request(RpcMethod::LuaScriptsUpdate, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("id");
    writer.string(id);
    writer.key("sourceBase64");
    writer.string(*text);
    writer.endObject();
  }, kEntryReply);
  if (!reply) return false;
  auto entry = parseScriptEntry(*replyResult(*reply));
  if (!entry) return false;
  entries_[index] = *entry;
  // The save has succeeded by now, so these branches only choose the status text. A script that
  // lost its enabled state is reported first and no reload is requested for it.
  if (wasEnabled && !entries_[index].enabled) {
    setStatusText("源码已保存。网站范围已变化，启用时需重新授权。");
  } else if (!refreshOnSave_) {
    setStatusText("源码已保存。下次加载匹配页面时使用新源码。");
  } else if (auto reload = requestWithId(RpcMethod::LuaScriptsReloadActive, index, kSmallReply); !reload) {
    setStatusText("源码已保存。请手动刷新网页。");
  } else if (const auto state = parseReloadState(*replyResult(*reload))) {
    // Indexed by ReloadState, so the order must follow its enumerators.
    constexpr std::string_view texts[] = {"已保存，正在重载当前匹配页面。", "已保存。启用脚本后，下次加载匹配页面时生效。",
                                          "已保存。当前页面正在使用或有输入，请在方便时刷新。"};
    setStatusText(texts[static_cast<std::size_t>(*state)]);
  }
  return true;
}

// Toggles the open script: the value sent is the opposite of the stored flag, which changes only
// after the browser has replied with a result.
bool LuaManager::setScriptEnabled() {
  if (!open_) return false;
  ScriptEntry& entry = entries_[*open_];
  const bool enable = !entry.enabled;
  const std::string_view id = entry.id.view();
  auto reply = request(RpcMethod::LuaScriptsSetEnabled, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("id");
    writer.string(id);
    writer.key("enabled");
    writer.boolean(enable);
    writer.endObject();
  }, kSmallReply);
  if (!reply) return false;
  entry.enabled = enable;
  setStatusText(enable ? "脚本已启用。刷新匹配页面即可运行。" : "脚本已停用。刷新页面可恢复原站内容。");
  return true;
}

bool LuaManager::removeScript(std::size_t index) {
  if (index >= count_) return false;
  const std::string_view id = entries_[index].id.view();
  auto reply = request(RpcMethod::LuaScriptsRemove, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("id");
    writer.string(id);
    writer.key("confirm");
    writer.boolean(true);
    writer.endObject();
  }, kSmallReply);
  if (!reply) return false;
  // Closes the gap and keeps the order: removing index 1 of 4 moves 2 to 1 and 3 to 2. The id sent
  // above is a view into this entry, so the shift must come after the request.
  for (std::size_t i = index; i + 1 < count_; ++i) entries_[i] = entries_[i + 1];
  --count_;
  // Cleared whichever script was removed, since the shift may leave the old index naming another
  // script. Indexes kept elsewhere must likewise be refreshed.
  open_.reset();
  setStatusText("脚本已移除。刷新原网页可恢复站点内容。");
  return true;
}

bool LuaManager::showLastRunError() {
  if (!open_) return false;
  auto reply = requestWithId(RpcMethod::LuaScriptsLastError, *open_, kLastErrorReply);
  if (!reply) return false;
  const json::Value& result = *replyResult(*reply);
  // A result that is not a string counts as no recorded error, and the call still succeeds.
  if (!result.isString()) {
    setStatusText("当前没有记录到运行错误。");
    return true;
  }
  // A script's error text is shown with its controls and bidi overrides as spaces.
  char shown[kStatusUnits * 3 + 1];
  std::size_t length = 0;
  if (appendDisplayText(shown, sizeof shown, length, result.string())) setStatusText({shown, length});
  return true;
}

}  // namespace vell::plugin

// A test plug-in (never shipped) that drives the browser's script registry,
// data clearing, search engines and task manager, one command each. Every
// reply is appended as "<method>\t<reply>" to the file named by
// VELL_TEST_SERVICES_LOG, for the test to read beside the profile's files.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/crypto.h"
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

// The installed and the updated source share their match pattern and differ in name and in the
// text they set, so the test can tell which one is stored.
constexpr std::string_view kInstalledSource =
    "-- ==VellUserScript==\n"
    "-- @name Vell services contract\n"
    "-- @api 1\n"
    "-- @match http://127.0.0.1/contract/*\n"
    "-- ==/VellUserScript==\n"
    "vell.dom.setText(\"title\", \"contract\")\n";
constexpr std::string_view kUpdatedSource =
    "-- ==VellUserScript==\n"
    "-- @name Vell services contract updated\n"
    "-- @api 1\n"
    "-- @match http://127.0.0.1/contract/*\n"
    "-- ==/VellUserScript==\n"
    "vell.dom.setText(\"title\", \"updated\")\n";
// Compared as a prefix. The updated script's name begins with it too, so "lua-remove" finds the
// script before and after "lua-update".
constexpr std::string_view kScriptName = "Vell services contract";

// The file is opened for appending on each reply, so the lines of successive runs collect in one
// log. Binary mode keeps the line ends a bare newline on Windows. With no log path set the reply
// is dropped and the command goes on.
void logReply(RpcMethod method, const Message& reply) {
  const char* path = std::getenv("VELL_TEST_SERVICES_LOG");
  if (path == nullptr) return;
  // A reply that does not fit in 64 KiB makes finish fail. Its line is still written, with
  // "<unwritable>" in place of the reply, so the log keeps one line per call.
  static char text[1 << 16];
  json::Writer writer(text, sizeof text);
  writer.value(reply.root());
  const Result<std::size_t> length = writer.finish();
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return;
  const std::string_view name = rpcMethodName(method);
  std::fwrite(name.data(), 1, name.size(), file);
  std::fputc('\t', file);
  if (length.ok()) std::fwrite(text, 1, *length, file); else std::fputs("<unwritable>", file);
  std::fputc('\n', file);
  std::fclose(file);
}

// Only a failed call ends here as an error, and it leaves no log line. A reply in which the
// browser refuses the request is logged and returned like any other, so callers that need the
// result must check it with replyResult.
Result<Message> logged(PluginChannel& channel, RpcMethod method, ParamsWriter params) {
  auto reply = callBrowser(channel, method, params);
  if (!reply) return fail(reply.error());
  logReply(method, *reply);
  return std::move(*reply);
}
// For methods without parameters: sends an empty object.
Result<Message> logged(PluginChannel& channel, RpcMethod method) {
  return logged(channel, method, [](json::Writer& writer) {
    writer.beginObject();
    writer.endObject();
  });
}

// {"sourceBase64":...} with `id` first when given.
void writeSource(json::Writer& writer, std::string_view id, std::string_view source) {
  // Base64 needs 4 characters for every 3 bytes, so this holds a source of roughly 760 bytes. A
  // longer test script needs a larger buffer.
  static char encoded[1024];
  const Result<std::size_t> length = base64Encode(source, encoded, sizeof encoded);
  writer.beginObject();
  // Installing passes an empty id, as the script has none yet; an update names the script it
  // replaces.
  if (!id.empty()) {
    writer.key("id");
    writer.string(id);
  }
  writer.key("sourceBase64");
  // "?" is not a base64 character, so a failed encoding reaches the browser as invalid data and
  // not as an empty script.
  writer.string(length.ok() ? std::string_view(encoded, *length) : std::string_view("?"));
  writer.endObject();
}

// The id of the installed contract script in a fresh list; empty when none.
Result<std::string> contractScriptId(PluginChannel& channel) {
  // This lookup is logged as well, so an update or removal has a script list line before it and
  // another after it.
  auto list = logged(channel, RpcMethod::LuaScriptsList);
  if (!list) return fail(list.error());
  const json::Value* items = replyResult(*list);
  // A refused or malformed list counts as "not installed" and not as a failure of the run.
  if (items == nullptr || !items->isArray()) return std::string();
  for (const json::Value& item : items->elements()) {
    const json::Value* name = item.find("name");
    const json::Value* id = item.find("id");
    // substr stops at the end of a shorter name, which then simply does not match. "Vell services
    // contract updated" is cut to the wanted 22 characters and does.
    if (name != nullptr && id != nullptr && name->isString() && id->isString() &&
        name->text().substr(0, kScriptName.size()) == kScriptName) {
      // Copied into a string of its own, because the list message ends with this function.
      return std::string(id->text());
    }
  }
  return std::string();
}

// Every known command returns an empty result once its calls went through, whatever the replies
// say; the test judges them from the log. A call that fails ends the command at once, so later log
// lines are then absent.
Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "lua-install") {
    auto installed = logged(channel, RpcMethod::LuaScriptsInstall,
                            [](json::Writer& writer) { writeSource(writer, {}, kInstalledSource); });
    if (!installed) return fail(installed.error());
    auto listed = logged(channel, RpcMethod::LuaScriptsList);
    if (!listed) return fail(listed.error());
    return CommandResult();
  }
  if (id == "lua-update" || id == "lua-remove") {
    auto scriptId = contractScriptId(channel);
    if (!scriptId) return fail(scriptId.error());
    // With nothing installed the command still succeeds, and the log gains the list line alone.
    if (scriptId->empty()) return CommandResult();
    const std::string& sid = *scriptId;
    const auto writeId = [&](json::Writer& writer) {
      writer.beginObject();
      writer.key("id");
      writer.string(sid);
      writer.endObject();
    };
    const auto writeUpdate = [&](json::Writer& writer) { writeSource(writer, sid, kUpdatedSource); };
    if (id == "lua-update") {
      auto updated = logged(channel, RpcMethod::LuaScriptsUpdate, writeUpdate);
      if (!updated) return fail(updated.error());
    } else {
      auto removed = logged(channel, RpcMethod::LuaScriptsRemove, writeId);
      if (!removed) return fail(removed.error());
    }
    // Listed again after the change, so the log shows the registry as the update or removal left
    // it.
    auto listed = logged(channel, RpcMethod::LuaScriptsList);
    if (!listed) return fail(listed.error());
    return CommandResult();
  }
  if (id == "privacy") {
    auto cleared = logged(channel, RpcMethod::PrivacyClear, [](json::Writer& writer) {
      writer.beginObject();
      writer.key("history");
      writer.boolean(true);
      writer.key("cache");
      writer.boolean(true);
      writer.endObject();
    });
    if (!cleared) return fail(cleared.error());
    // Asked after the clearing request, so the log holds its reply first and the status second.
    auto status = logged(channel, RpcMethod::PrivacyStatus);
    if (!status) return fail(status.error());
    return CommandResult();
  }
  if (id == "privacy-status") {
    auto status = logged(channel, RpcMethod::PrivacyStatus);
    if (!status) return fail(status.error());
    return CommandResult();
  }
  if (id == "search") {
    // The configuration is read on both sides of the change, giving three lines: the old one, the
    // reply to the change and the new one.
    auto before = logged(channel, RpcMethod::SearchGetConfig);
    if (!before) return fail(before.error());
    auto set = logged(channel, RpcMethod::SearchSetConfig, [](json::Writer& writer) {
      writer.beginObject();
      writer.key("custom");
      writer.beginArray();
      writer.beginObject();
      writer.key("alias");
      writer.string("vt");
      writer.key("name");
      writer.string("Vell contract search");
      writer.key("template");
      writer.string("https://contract.example/find?q={query}");
      writer.endObject();
      writer.endArray();
      writer.key("suggestBookmarks");
      writer.boolean(false);
      writer.endObject();
    });
    if (!set) return fail(set.error());
    auto after = logged(channel, RpcMethod::SearchGetConfig);
    if (!after) return fail(after.error());
    return CommandResult();
  }
  if (id == "tasks") {
    // Both snapshots are logged under the same method name, so only their order tells them apart:
    // tabs first, then processes.
    for (std::string_view view : {std::string_view("tabs"), std::string_view("processes")}) {
      auto snapshot = logged(channel, RpcMethod::TaskManagerSnapshot, [&](json::Writer& writer) {
        writer.beginObject();
        writer.key("view");
        writer.string(view);
        writer.endObject();
      });
      if (!snapshot) return fail(snapshot.error());
    }
    return CommandResult();
  }
  return fail(Error::InvalidCommand);
}

// Accepts commands only, so runCommand has no tab event to deal with.
Status contractMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::contractMain); }

// The Lua script manager's runs as transcripts: the lines the browser writes,
// a scripted editor's actions with the status line each leaves, and the exact
// lines the manager writes. Then the editor's layout and line ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/utf.h"
#include "plugins/VellLuaManager/editor_layout.h"
#include "plugins/VellLuaManager/lua_manager.h"

namespace vell::plugin {
namespace {

// Plays the browser from a text laid down before the run starts, so replies must stand in the
// order in which the manager will ask for them.
class MemoryInput final : public ChannelInput {
 public:
  // The cast keeps byte 0xFF at 255; as a signed char it would read as -1, the mark for the end of
  // input.
  int readByte() override { return at_ == bytes.size() ? -1 : static_cast<unsigned char>(bytes[at_++]); }
  std::string bytes;

 private:
  std::size_t at_ = 0;
};

// Keeps each line for comparison and never reports a failed write.
class MemoryOutput final : public ChannelOutput {
 public:
  bool writeLine(std::string_view text) override {
    lines.emplace_back(text);
    return true;
  }
  std::vector<std::string> lines;
};

using Action = std::function<void(LuaManager&)>;

// Runs its actions in order and keeps the status text each one left.
class ScriptedEditor final : public ScriptEditor {
 public:
  // Runs the whole script before it returns, so the manager's final answer follows the last
  // action. The status is sampled after each action, whether or not that action changed it.
  bool runEditor(LuaManager& manager, std::uint64_t owner, bool dark) override {
    opened = true;
    ownerWindow = owner;
    darkMode = dark;
    for (const Action& action : actions) {
      action(manager);
      statuses.push_back(utf8(manager.statusText()));
    }
    return opens;
  }
  void statusChanged() override { ++changes; }

  static std::string utf8(std::u16string_view text) {
    // A status holds at most 255 UTF-16 units, at most 765 bytes of UTF-8, so the buffer has room
    // to spare.
    char buffer[1024];
    const auto size = utf16ToUtf8(text, buffer, sizeof buffer);
    return size.ok() ? std::string(buffer, *size) : "<invalid>";
  }

  std::vector<Action> actions;
  std::vector<std::string> statuses;
  // What runEditor returns; false stands for a window that could not be opened.
  bool opens = true;
  bool opened = false;
  std::uint64_t ownerWindow = 0;
  bool darkMode = false;
  int changes = 0;
};

// `extra` lands inside params after the permissions, so it must begin with its own comma, as in
// `,"requestLimit":2`.
std::string handshake(std::string_view extra = {}) {
  return R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,)"
         R"("pluginId":"vell.lua-manager","permissions":["lua.scripts.manage"])" +
         std::string(extra) + "}}";
}
// Requests from the browser have ids that begin with h: and those of the manager p:, each side
// with its own count.
const std::string kRun = R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"edit"}})";
const std::string kHandshakeReply = R"({"jsonrpc":"2.0","id":"h:1","result":null})";
// The answer to kRun after the editor closes; a null message means there is nothing to tell the
// user.
const std::string kDone = R"({"jsonrpc":"2.0","id":"h:2","result":{"message":null}})";

// The value is pasted in as JSON, so a string result needs its own quotes, as in R"("reloaded")".
std::string result(int id, std::string_view value) {
  return R"({"jsonrpc":"2.0","id":"p:)" + std::to_string(id) + R"(","result":)" + std::string(value) + "}";
}
std::string errorWith(int id, std::string_view errorObject) {
  return R"({"jsonrpc":"2.0","id":"p:)" + std::to_string(id) + R"(","error":)" + std::string(errorObject) + "}";
}
// The reason stands both as the message and in data.reason; errorWith alone builds an error
// without data.
std::string reasonError(int id, std::string_view reason) {
  return errorWith(id, R"({"code":-32004,"message":")" + std::string(reason) + R"(","data":{"reason":")" +
                           std::string(reason) + R"("}})");
}
// Lines are compared as whole strings, so the order of the keys is part of what the tests fix.
std::string sent(int id, std::string_view method, std::string_view params) {
  return R"({"jsonrpc":"2.0","id":"p:)" + std::to_string(id) + R"(","method":")" + std::string(method) +
         R"(","params":)" + std::string(params) + "}";
}
std::string scriptId(char c) { return std::string(64, c); }
// The name goes in without escaping; a caller that wants special characters writes the JSON
// escapes itself.
std::string entry(char c, std::string_view name, bool enabled) {
  return R"({"id":")" + scriptId(c) + R"(","name":")" + std::string(name) + R"(","enabled":)" +
         (enabled ? "true" : "false") + "}";
}
std::string base64(std::string_view bytes) {
  // Four characters for every started group of three bytes, and one to spare: "--" gets 5, and the
  // resize cuts that to the 4 of "LS0=".
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const auto size = base64Encode(bytes, out.data(), out.size());
  out.resize(size.ok() ? *size : 0);
  return out;
}

// One transcript: what the browser says, what the user does, and what must come out of it.
struct Run {
  std::vector<std::string> browser;  // lines, each followed by a line feed
  std::vector<Action> actions;
  std::vector<std::string> written;
  std::vector<std::string> statuses;
  std::string error;  // the error name, empty for success
  bool editorOpened = true;
};

// Feeds the browser's lines to a fresh manager, lets the scripted editor act, and compares the
// error name, the written lines and the statuses. The number in each reply must match the
// manager's running request number: the list is 1, the settings are 2, and the actions follow from
// 3.
void expectRun(std::vector<std::string> browser, std::vector<Action> actions, std::vector<std::string> written,
               std::vector<std::string> statuses, std::string error = {}, bool editorOpened = true) {
  const Run run{std::move(browser), std::move(actions), std::move(written), std::move(statuses), std::move(error),
                editorOpened};
  MemoryInput input;
  for (const std::string& line : run.browser) input.bytes += line + "\n";
  MemoryOutput output;
  // The channel reads through the same counter that the manager holds, so the manager can see how
  // much of the browser's input has been taken.
  CountingInput counted(input);
  PluginChannel channel(counted, output);
  ScriptedEditor editor;
  editor.actions = run.actions;
  LuaManager manager(channel, counted, editor);
  const Status status = manager.luaManagerMain();
  EXPECT_EQ(status.ok() ? std::string() : std::string(luaManagerErrorName(status.error())), run.error);
  EXPECT_EQ(output.lines, run.written);
  EXPECT_EQ(editor.opened, run.editorOpened);
  // Without an editor no action ran, so there are no statuses to compare.
  if (run.editorOpened) {
    EXPECT_EQ(editor.statuses, run.statuses);
  }
}

const std::string kEmptySettings = "{}";

TEST(LuaManagerRun, SeventeenEntriesAreAnInvalidList) {
  std::string list = "[";
  // The letters cycle through a to f, so the ids repeat; the run must fail on the number of
  // entries. It ends before the settings are read and without an answer to the command.
  for (int i = 0; i < 17; ++i) list += (i ? "," : "") + entry(static_cast<char>('a' + i % 6), "s", false);
  list += "]";
  expectRun({handshake(), kRun, result(1, list)}, {},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}")}, {}, "InvalidList", false);
}

TEST(LuaManagerRun, SixteenEntriesOpenTheEditor) {
  std::string list = "[";
  // Sixteen is the largest list accepted, and entries that share an id do not make it invalid.
  for (int i = 0; i < 16; ++i) list += (i ? "," : "") + entry('a', "s", false);
  list += "]";
  expectRun({handshake(R"(,"browserWindow":4242,"darkMode":true)"), kRun, result(1, list), result(2, kEmptySettings)},
             {[](LuaManager& m) { EXPECT_EQ(m.getScriptCount(), 16u); }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"), kDone},
             {""});
}

TEST(LuaManagerRun, EntryFaultsEndTheRun) {
  // The unknown field decides the result, although the id "x" is not 64 characters long either.
  expectRun({handshake(), kRun, result(1, R"([{"id":"x","name":"n","enabled":true,"source":""}])")}, {},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}")}, {}, "UnknownField", false);
  expectRun({handshake(), kRun, result(1, R"([{}])")}, {}, {kHandshakeReply, sent(1, "lua.scripts.list", "{}")}, {},
             "MissingField", false);
  // An object where the array should be is a different fault from a bad entry within an array.
  expectRun({handshake(), kRun, result(1, R"({"id":"x"})")}, {}, {kHandshakeReply, sent(1, "lua.scripts.list", "{}")},
             {}, "UnexpectedToken", false);
  // A first request other than commands.run ends the run before the manager has asked for
  // anything.
  expectRun({handshake(), R"({"jsonrpc":"2.0","id":"h:2","method":"commands.list"})"}, {}, {kHandshakeReply}, {},
             "InvalidCommand", false);
}

TEST(LuaManagerRun, AnErrorReplyToTheListAnswersWithTheMessage) {
  // The refused list counts as a finished run: no error, no editor and no settings request, only
  // an answer whose message tells the user to enable the manager and grant it the permission.
  expectRun({handshake(), kRun, reasonError(1, "PERMISSION_DENIED")},
             {},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"),
              R"({"jsonrpc":"2.0","id":"h:2","result":{"message":"请先启用管理器并授予 Lua 用户脚本管理权限。"}})"},
             {},
             "",
             false);
}

const std::string kTwoScripts = "[" + entry('a', "First", true) + "," + entry('b', "Second", false) + "]";

TEST(LuaManagerRun, WithTheBudgetSpentActionsWriteNothing) {
  // The list and the settings use up both requests. Each action then returns false, writes no line
  // and leaves the status that the connection is closed, yet the command is still answered.
  expectRun({handshake(R"(,"requestLimit":2)"), kRun, result(1, kTwoScripts), result(2, kEmptySettings)},
             {[](LuaManager& m) {
                char source[kMaxSourceBytes];
                EXPECT_FALSE(m.readSourceBase64(0, source));
              },
              [](LuaManager& m) { EXPECT_FALSE(m.installScript("-- x")); },
              [](LuaManager& m) { EXPECT_FALSE(m.removeScript(1)); }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"), kDone},
             {"与浏览器的连接已关闭。", "与浏览器的连接已关闭。", "与浏览器的连接已关闭。"});
}

// Opens script 0 with the given source through request `id`.
Action openScript(std::string expected) {
  // Captures the text by value, since the action runs long after this function has returned. Each
  // use needs a getSource reply in the browser's lines.
  return [expected](LuaManager& m) {
    char source[kMaxSourceBytes];
    const auto read = m.readSourceBase64(0, source);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, expected);
    // Later saves, switches and error queries take no index; they act on the script marked here.
    m.setOpenScript(0);
  };
}

TEST(LuaManagerRun, SavingWithRefreshOnSaveReportsTheReload) {
  // The source has bare line feeds and the edited text has CRLF, and the update must carry the
  // edited bytes unchanged.
  const std::string source = "-- ==VellUserScript==\n-- @name First\n";
  const std::string edited = "-- ==VellUserScript==\r\n-- @name First\r\n";
  // Every save sends an update, and its reply decides what follows. While the script comes back
  // enabled, a reload is requested, and its result selects the text: first a protected page, then
  // a reload. The third reply says the script is now disabled, so no reload is sent and the status
  // asks for a new authorization. The unknown setting "other" is ignored.
  expectRun({handshake(), kRun, result(1, kTwoScripts), result(2, R"({"refreshOnSave":true,"other":1})"),
              result(3, R"({"sourceBase64":")" + base64(source) + R"("})"), result(4, entry('a', "First", true)),
              result(5, R"("protectedPage")"), result(6, entry('a', "First", true)), result(7, R"("reloaded")"),
              result(8, entry('a', "First", false))},
             {openScript(source), [&](LuaManager& m) { EXPECT_TRUE(m.updateScriptSource(edited)); },
              [&](LuaManager& m) { EXPECT_TRUE(m.updateScriptSource(edited)); },
              [&](LuaManager& m) { EXPECT_TRUE(m.updateScriptSource(edited)); }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"),
              sent(3, "lua.scripts.getSource", R"({"id":")" + scriptId('a') + R"("})"),
              sent(4, "lua.scripts.update", R"({"id":")" + scriptId('a') + R"(","sourceBase64":")" + base64(edited) + R"("})"),
              sent(5, "lua.scripts.reloadActive", R"({"id":")" + scriptId('a') + R"("})"),
              sent(6, "lua.scripts.update", R"({"id":")" + scriptId('a') + R"(","sourceBase64":")" + base64(edited) + R"("})"),
              sent(7, "lua.scripts.reloadActive", R"({"id":")" + scriptId('a') + R"("})"),
              sent(8, "lua.scripts.update", R"({"id":")" + scriptId('a') + R"(","sourceBase64":")" + base64(edited) + R"("})"),
              kDone},
             {"", "已保存。当前页面正在使用或有输入，请在方便时刷新。", "已保存，正在重载当前匹配页面。",
              "源码已保存。网站范围已变化，启用时需重新授权。"});
}

// Two sources of 16,384 bytes nearly fill what a run may take from the
// browser: a third open is refused before it is sent, and a save still goes.
TEST(LuaManagerRun, AThirdFullSizeOpenIsRefusedAndASaveStillGoes) {
  const std::string source(kMaxSourceBytes, 'x');
  // Base64 turns 16,384 bytes into 21,848 characters, so the two replies carry 43,696 characters
  // of source between them.
  const std::string sourceReply = R"({"sourceBase64":")" + base64(source) + R"("})";
  const std::string getSource = sent(3, "lua.scripts.getSource", R"({"id":")" + scriptId('a') + R"("})");
  expectRun({handshake(), kRun, result(1, kTwoScripts), result(2, kEmptySettings), result(3, sourceReply),
              result(4, sourceReply), result(5, entry('a', "First", true))},
             {openScript(source), openScript(source),
              [](LuaManager& m) {
                char buffer[kMaxSourceBytes];
                // Refused before a request number is used: the save that follows is request 5,
                // directly after the second open.
                EXPECT_FALSE(m.readSourceBase64(0, buffer));
              },
              [](LuaManager& m) { EXPECT_TRUE(m.updateScriptSource("-- saved")); }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"), getSource,
              sent(4, "lua.scripts.getSource", R"({"id":")" + scriptId('a') + R"("})"),
              sent(5, "lua.scripts.update", R"({"id":")" + scriptId('a') + R"(","sourceBase64":")" + base64("-- saved") + R"("})"),
              kDone},
             {"", "", "与浏览器的连接已关闭。", "源码已保存。下次加载匹配页面时使用新源码。"});
}

TEST(LuaManagerRun, ErrorReasonsBecomeTheirTexts) {
  // Three ways an error reaches the status: a known reason in data gets its own text, an error
  // without data gets the general one, and a reply with the wrong id counts as a lost connection.
  // That last case answers request 6 with p:9, after the request has already been written.
  expectRun({handshake(), kRun, result(1, kTwoScripts), result(2, kEmptySettings), reasonError(3, "NOT_FOUND"),
              errorWith(4, R"({"code":-32603,"message":"INTERNAL_ERROR"})"), reasonError(5, "INVALID_SCRIPT"),
              R"({"jsonrpc":"2.0","id":"p:9","result":null})"},
             {[](LuaManager& m) {
                char buffer[kMaxSourceBytes];
                EXPECT_FALSE(m.readSourceBase64(1, buffer));
              },
              [](LuaManager& m) { EXPECT_FALSE(m.removeScript(0)); },
              [](LuaManager& m) { EXPECT_FALSE(m.installScript("--")); },
              [](LuaManager& m) { EXPECT_FALSE(m.removeScript(1)); }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"),
              sent(3, "lua.scripts.getSource", R"({"id":")" + scriptId('b') + R"("})"),
              sent(4, "lua.scripts.remove", R"({"id":")" + scriptId('a') + R"(","confirm":true})"),
              sent(5, "lua.scripts.install", R"({"sourceBase64":"LS0="})"),
              sent(6, "lua.scripts.remove", R"({"id":")" + scriptId('b') + R"(","confirm":true})"), kDone},
             {"此脚本已在其他入口修改或移除。请重新打开管理器。", "浏览器无法完成这项操作。",
              "脚本语法或元数据有误。原脚本仍可用。", "与浏览器的连接已关闭。"});
}

TEST(LuaManagerRun, ImportLimitsSendNothing) {
  std::string list = "[";
  for (int i = 0; i < 16; ++i) list += (i ? "," : "") + entry('a', "s", false);
  list += "]";
  // With sixteen scripts present the import is refused locally, so the written lines end with the
  // answer to the command.
  expectRun({handshake(), kRun, result(1, list), result(2, kEmptySettings)},
             {[](LuaManager& m) { EXPECT_FALSE(m.installScript("-- x")); }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"), kDone},
             {"已达到脚本数量上限。"});
  // Exactly the limit is still sent, while one byte more is not. The accepted import gets number
  // 3, which shows that the refused one used none. Its INVALID_SCRIPT reply only serves to finish
  // the request.
  const std::string whole(kMaxImportBytes, '-');
  expectRun({handshake(), kRun, result(1, "[]"), result(2, kEmptySettings), reasonError(3, "INVALID_SCRIPT")},
             {[](LuaManager& m) { EXPECT_FALSE(m.installScript(std::string(kMaxImportBytes + 1, '-'))); },
              [&](LuaManager& m) { EXPECT_FALSE(m.installScript(whole)); }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"),
              sent(3, "lua.scripts.install", R"({"sourceBase64":")" + base64(whole) + R"("})"), kDone},
             {"Lua 脚本最多 16 KiB。", "脚本语法或元数据有误。原脚本仍可用。"});
}

TEST(LuaManagerRun, EnableRemoveAndLastError) {
  // The replies line up with the actions: 3 opens the script, 4 disables it, 5 and 6 answer the
  // two error queries, and 7 removes it.
  expectRun({handshake(), kRun, result(1, kTwoScripts), result(2, kEmptySettings),
              result(3, R"({"sourceBase64":"LS0="})"), result(4, "null"), result(5, R"("line 3: \u202Eboom\u0007")"),
              result(6, "null"), result(7, "null")},
             {openScript("--"), [](LuaManager& m) {
                // Takes no argument and switches the open script to its opposite: "First" starts
                // enabled, so request 4 carries false, and the manager's own copy must follow.
                EXPECT_TRUE(m.setScriptEnabled());
                EXPECT_FALSE(m.isSelectedScriptEnabled());
              },
              [](LuaManager& m) { EXPECT_TRUE(m.showLastRunError()); },
              [](LuaManager& m) { EXPECT_TRUE(m.showLastRunError()); },
              [](LuaManager& m) {
                // Removal closes the gap, so "Second" moves from index 1 to 0. The open script is
                // cleared, as its index would otherwise point at a different script.
                EXPECT_TRUE(m.removeScript(0));
                EXPECT_EQ(m.getScriptCount(), 1u);
                EXPECT_EQ(m.script(0).name.view(), "Second");
                EXPECT_FALSE(m.openScript().has_value());
              }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"),
              sent(3, "lua.scripts.getSource", R"({"id":")" + scriptId('a') + R"("})"),
              sent(4, "lua.scripts.setEnabled", R"({"id":")" + scriptId('a') + R"(","enabled":false})"),
              sent(5, "lua.scripts.lastError", R"({"id":")" + scriptId('a') + R"("})"),
              sent(6, "lua.scripts.lastError", R"({"id":")" + scriptId('a') + R"("})"),
              sent(7, "lua.scripts.remove", R"({"id":")" + scriptId('a') + R"(","confirm":true})"), kDone},
             {"", "脚本已停用。刷新页面可恢复原站内容。", "line 3:  boom ", "当前没有记录到运行错误。",
              "脚本已移除。刷新原网页可恢复站点内容。"});
}

TEST(LuaManagerRun, LabelsShowNamesWithoutControlsOrOverrides) {
  // The doubled backslashes leave JSON escapes in the line, so the manager itself decodes the
  // override and the line feed before it makes the label.
  expectRun({handshake(), kRun, result(1, "[" + entry('a', "a\\u202Eb\\nc", true) + "," + entry('b', "B", false) + "]"),
              result(2, kEmptySettings)},
             {[](LuaManager& m) {
               char label[kScriptLabelBytes];
               // The override and the line feed become one space each, and the label ends with the
               // script's state, enabled here and disabled in the next.
               EXPECT_EQ(m.formatScriptLabel(0, label), "a b c  ·  已启用");
               EXPECT_EQ(m.formatScriptLabel(1, label), "B  ·  已停用");
             }},
             {kHandshakeReply, sent(1, "lua.scripts.list", "{}"), sent(2, "settings.read", "{}"), kDone},
             {""});
}

TEST(LuaManagerRun, AnEditorThatCannotOpenEndsTheRun) {
  // Built by hand because expectRun has no way to make the editor fail. The list and the settings
  // must still be supplied, as the manager reads both before it opens the editor.
  MemoryInput input;
  input.bytes = handshake() + "\n" + kRun + "\n" + result(1, "[]") + "\n" + result(2, "{}") + "\n";
  MemoryOutput output;
  CountingInput counted(input);
  PluginChannel channel(counted, output);
  ScriptedEditor editor;
  editor.opens = false;
  LuaManager manager(channel, counted, editor);
  const Status status = manager.luaManagerMain();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(luaManagerErrorName(status.error()), "CouldNotOpenEditor");
}

TEST(LuaManagerText, StatusTextsOfMoreThan255UnitsOrInvalidUtf8AreRefused) {
  MemoryInput input;
  MemoryOutput output;
  CountingInput counted(input);
  PluginChannel channel(counted, output);
  ScriptedEditor editor;
  LuaManager manager(channel, counted, editor);
  // The status can be set without a run; only the manager and its editor take part.
  manager.setStatusText("ok");
  // One unit too many, then a byte that is not valid UTF-8: both leave "ok" in place instead of
  // cutting or replacing the text.
  manager.setStatusText(std::string(256, 'x'));
  manager.setStatusText("\xff");
  EXPECT_EQ(ScriptedEditor::utf8(manager.statusText()), "ok");
  manager.setStatusText(std::string(255, 'y'));
  EXPECT_EQ(manager.statusText().size(), 255u);
  // Only the two accepted texts notify the editor; a refused one must not make it redraw.
  EXPECT_EQ(editor.changes, 2);
}

TEST(LuaManagerText, Base64RoundTripsAndRefusesBadText) {
  char encoded[kMaxEncodedBytes];
  EXPECT_EQ(encodeScriptBase64("ab", encoded), "YWI=");
  char decoded[8];
  EXPECT_EQ(decodeBase64("YWI=", decoded, sizeof decoded), 2u);
  // Missing padding and characters outside the alphabet are refused, not skipped.
  EXPECT_FALSE(decodeBase64("YWI", decoded, sizeof decoded));
  EXPECT_FALSE(decodeBase64("YW*=", decoded, sizeof decoded));
  // Twelve characters decode to nine bytes, one more than the buffer holds, so the call must fail
  // and not return a shortened result.
  EXPECT_FALSE(decodeBase64("YWJjZGVmZ2hp", decoded, sizeof decoded));
}

TEST(LuaEditorLayout, NinetySixAndOneNinetyTwoDpi) {
  // Coordinates are written as sums from the window's size, so each shows the edge it hangs on.
  // Three buttons of 100 with gaps of 8 take 316 and end 20 from the right: 518, 626 and 714, with
  // 814 as the last edge.
  const EditorLayout at96 = layoutEditor(834, 591, 96);
  EXPECT_EQ(at96.list, (ControlRect{20, 20, 834 - 40 - 324, 220}));
  EXPECT_EQ(at96.openSource, (ControlRect{834 - 20 - 300 - 16, 20, 100, 32}));
  EXPECT_EQ(at96.importScript, (ControlRect{834 - 20 - 200 - 8, 20, 100, 32}));
  EXPECT_EQ(at96.removeScript, (ControlRect{834 - 120, 20, 100, 32}));
  // The source takes the height that is left, here 421. It ends at 481, the status runs from 489
  // to 531 and the lower buttons start at 539, with gaps of 8.
  EXPECT_EQ(at96.source, (ControlRect{20, 60, 794, 591 - 40 - 64 - 24 - 42}));
  EXPECT_EQ(at96.status, (ControlRect{20, 591 - 20 - 32 - 8 - 42, 794, 42}));
  EXPECT_EQ(at96.lastError, (ControlRect{20, 591 - 52, 114, 32}));
  EXPECT_EQ(at96.enable, (ControlRect{834 - 228, 591 - 52, 100, 32}));
  EXPECT_EQ(at96.save, (ControlRect{834 - 120, 591 - 52, 100, 32}));

  // Window and dpi are both doubled, so every distance doubles too: the margin goes from 20 to 40
  // and a button from 100 by 32 to 200 by 64.
  const EditorLayout at192 = layoutEditor(1668, 1182, 192);
  EXPECT_EQ(at192.list.x, 40);
  EXPECT_EQ(at192.save, (ControlRect{1668 - 240, 1182 - 104, 200, 64}));
  EXPECT_EQ(at192.status.height, 84);
  EXPECT_EQ(at192.lastError.width, 228);
  const EditorMetrics metrics = editorMetrics(192);
  EXPECT_EQ(metrics.minWidth, 1230);
  EXPECT_EQ(metrics.minHeight, 760);
  EXPECT_EQ(metrics.uiFontHeight, 28);
  EXPECT_EQ(metrics.editFontHeight, 30);
  // A dpi of 0 gives half the minimum width found at 192, so an unknown dpi does not shrink the
  // window to nothing.
  EXPECT_EQ(editorMetrics(0).minWidth, 615);
}

TEST(LuaEditorText, LineFeedsGetCarriageReturns) {
  // Mixes bare line feeds, an existing CRLF and two line feeds in a row. Only the three bare ones
  // gain a carriage return, so 8 units become 11 and the CRLF is not doubled.
  const std::u16string text = u"a\nb\r\nc\n\n";
  char16_t out[32];
  const std::size_t length = insertCarriageReturns(text, out);
  // The text is built from the returned length, so the test does not depend on a terminator in the
  // buffer.
  EXPECT_EQ(std::u16string(out, length), u"a\r\nb\r\nc\r\n\r\n");
}

}  // namespace
}  // namespace vell::plugin

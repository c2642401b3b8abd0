// Conformance of the request dispatcher: raw request texts, the context they
// arrive with, and the byte-exact replies.
#include <gtest/gtest.h>

#include <string>

#include "pluginapi/dispatcher.h"
#include "tests/pluginapi/fake_services.h"

namespace vell {
namespace {

using testing::dispatchText;
using testing::errorReply;
using testing::FakeHost;
using testing::FakeServices;
using testing::TestContext;

// Feeds request text to the dispatcher and compares whole replies, from parse errors to results.
// The table follows the order in which the dispatcher tests a request: parsing, envelope and id,
// method look-up, page bridge, liveness, permission, params. Some rows break two rules at once, so
// their reply shows which test comes first. Separate tests then cover the exact reply limit, the
// cost of escapes, a nested request made during an outer one, and input that is cut out of a
// longer buffer.
constexpr PermissionMask kTabsRead = PermissionMask{1} << 0;

// The setup is a plain function pointer that the test calls without a null check, so a row with
// nothing to change must name plainRun. The reply field holds either the full reply text or the
// marker for no reply.
struct Case {
  const char* name;
  std::string request;
  void (*setup)(TestContext&);
  std::string reply;  // or "<FrameTooLarge>"
};

void plainRun(TestContext&) {}
void deadRun(TestContext& test) { test.live = false; }
void pageBridge(TestContext& test) { test.asPageBridge(5); }
// Both conditions hold at once, which makes the order visible: the bridge refusal,
// METHOD_NOT_FOUND, wins over CANCELLED.
void deadPageBridge(TestContext& test) {
  test.asPageBridge(5);
  test.live = false;
}
// Lets tabs.getActive get past the permission test, so that its params check and its null result
// can be reached.
void tabsReadGranted(TestContext& test) { test.context.grantedMask = kTabsRead; }
// Removes the liveness function itself instead of making it answer false. A context without one
// counts as ended, so the reply is CANCELLED.
void noLivenessTest(TestContext& test) { test.context.isLive = nullptr; }

// This is the tail of a reply: it starts after the comma that follows the id and includes the
// closing brace of the whole object. Rows put the opening part with their own id in front. Member
// order and version texts are compared byte for byte, so a change to either must be made here too.
const std::string kInfoResult = R"("result":{"apiVersion":2,"browserVersion":"0.1.0-preview.103","luaVersion":"5.4.4"}})";
// Ids are handed to errorReply as JSON text. Null is therefore bare, while string ids carry their
// quotes, as in R"("m")".
const std::string kNullId = "null";

std::vector<Case> conformanceCases() {
  // In the size row, the host.getInfo reply needs 109 bytes around the id, so 32,700 + 109 =
  // 32,809 bytes, which is over the limit of 32,766.
  return {
      // Parsing: -32700 with a null id.
      {"empty text", "", plainRun, errorReply(kNullId, -32700, "PARSE_ERROR")},
      {"blank text", " \n", plainRun, errorReply(kNullId, -32700, "PARSE_ERROR")},
      {"two documents", R"({"jsonrpc":"2.0","id":"a","method":"host.getInfo"}{})", plainRun,
       errorReply(kNullId, -32700, "PARSE_ERROR")},
      {"duplicate id", R"({"jsonrpc":"2.0","id":"a","id":"b","method":"host.getInfo"})", plainRun,
       errorReply(kNullId, -32700, "PARSE_ERROR")},
      {"duplicate member inside params", R"({"jsonrpc":"2.0","id":"a","method":"host.getInfo","params":{"k":1,"k":2}})",
       plainRun, errorReply(kNullId, -32700, "PARSE_ERROR")},
      {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"host.getInfo\"}", plainRun,
       errorReply(kNullId, -32700, "PARSE_ERROR")},
      {"cut text", R"({"jsonrpc":"2.0","id":"a","method":"host.getInfo")", plainRun,
       errorReply(kNullId, -32700, "PARSE_ERROR")},
      // Envelope and id: -32600 with a null id.
      {"empty array", "[]", plainRun, errorReply(kNullId, -32600, "INVALID_REQUEST")},
      {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":"x","method":"host.getInfo"})", plainRun,
       errorReply(kNullId, -32600, "INVALID_REQUEST")},
      {"jsonrpc as a number", R"({"jsonrpc":2.0,"id":"x","method":"host.getInfo"})", plainRun,
       errorReply(kNullId, -32600, "INVALID_REQUEST")},
      {"jsonrpc missing", R"({"id":"x","method":"host.getInfo"})", plainRun,
       errorReply(kNullId, -32600, "INVALID_REQUEST")},
      {"numeric id", R"({"jsonrpc":"2.0","id":1,"method":"host.getInfo"})", plainRun,
       errorReply(kNullId, -32600, "INVALID_REQUEST")},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"host.getInfo"})", plainRun,
       errorReply(kNullId, -32600, "INVALID_REQUEST")},
      {"missing id", R"({"jsonrpc":"2.0","method":"host.getInfo"})", plainRun,
       errorReply(kNullId, -32600, "INVALID_REQUEST")},
      // From here on the reply carries the id.
      {"method not a string", R"({"jsonrpc":"2.0","id":"m","method":7})", plainRun,
       errorReply(R"("m")", -32600, "INVALID_REQUEST")},
      {"method missing", R"({"jsonrpc":"2.0","id":"m"})", plainRun, errorReply(R"("m")", -32600, "INVALID_REQUEST")},
      {"result member", R"({"jsonrpc":"2.0","id":"r","method":"host.getInfo","result":null})", plainRun,
       errorReply(R"("r")", -32600, "INVALID_REQUEST")},
      {"error member", R"({"jsonrpc":"2.0","id":"r","method":"host.getInfo","error":{}})", plainRun,
       errorReply(R"("r")", -32600, "INVALID_REQUEST")},
      // Look-up.
      {"letter case differs", R"({"jsonrpc":"2.0","id":"n","method":"Host.getInfo"})", plainRun,
       errorReply(R"("n")", -32601, "METHOD_NOT_FOUND")},
      {"nine-byte name", R"({"jsonrpc":"2.0","id":"n","method":"tabs.list"})", plainRun,
       errorReply(R"("n")", -32601, "METHOD_NOT_FOUND")},
      {"35-byte name", R"({"jsonrpc":"2.0","id":"n","method":"downloads.preferences.chooseFolderX"})", plainRun,
       errorReply(R"("n")", -32601, "METHOD_NOT_FOUND")},
      {"name with a NUL", R"({"jsonrpc":"2.0","id":"n","method":"host.getInfo\u0000"})", plainRun,
       errorReply(R"("n")", -32601, "METHOD_NOT_FOUND")},
      // Page-bridge column, before liveness and permission.
      {"bridge refuses tabs.getActive", R"({"jsonrpc":"2.0","id":"b","method":"tabs.getActive"})", pageBridge,
       errorReply(R"("b")", -32601, "METHOD_NOT_FOUND")},
      {"bridge refuses host.getInfo of a dead page", R"({"jsonrpc":"2.0","id":"b","method":"host.getInfo"})",
       deadPageBridge, errorReply(R"("b")", -32601, "METHOD_NOT_FOUND")},
      {"bridge and an unknown case", R"({"jsonrpc":"2.0","id":"b","method":"Host.getInfo"})", pageBridge,
       errorReply(R"("b")", -32601, "METHOD_NOT_FOUND")},
      // Liveness before permission and params.
      {"dead run, mask 0, params 7", R"({"jsonrpc":"2.0","id":"d","method":"tabs.getActive","params":7})", deadRun,
       errorReply(R"("d")", -32002, "CANCELLED")},
      {"no liveness test", R"({"jsonrpc":"2.0","id":"d","method":"host.getInfo"})", noLivenessTest,
       errorReply(R"("d")", -32002, "CANCELLED")},
      // Permission before params.
      {"permission missing, params invalid", R"({"jsonrpc":"2.0","id":"p","method":"tabs.getActive","params":7})",
       plainRun, errorReply(R"("p")", -32001, "PERMISSION_DENIED")},
      // Params column of a method without parameters.
      {"params null", R"({"jsonrpc":"2.0","id":"x","method":"host.getInfo","params":null})", plainRun,
       errorReply(R"("x")", -32602, "INVALID_PARAMS")},
      {"params array", R"({"jsonrpc":"2.0","id":"x","method":"host.getInfo","params":[]})", plainRun,
       errorReply(R"("x")", -32602, "INVALID_PARAMS")},
      {"params not empty", R"({"jsonrpc":"2.0","id":"x","method":"tabs.getActive","params":{"a":1}})",
       tabsReadGranted, errorReply(R"("x")", -32602, "INVALID_PARAMS")},
      {"params needed but absent", R"({"jsonrpc":"2.0","id":"x","method":"settings.write"})", plainRun,
       errorReply(R"("x")", -32602, "INVALID_PARAMS")},
      // Results.
      {"host.getInfo, empty params, mask 0", R"({"jsonrpc":"2.0","id":"","method":"host.getInfo","params":{}})",
       plainRun, R"({"jsonrpc":"2.0","id":"",)" + kInfoResult},
      {"host.getInfo, no params, members in any order", R"({"method":"host.getInfo","id":"7","jsonrpc":"2.0"})",
       plainRun, R"({"jsonrpc":"2.0","id":"7",)" + kInfoResult},
      {"trailing line end", "{\"jsonrpc\":\"2.0\",\"id\":\"t\",\"method\":\"host.getInfo\"}\r\n", plainRun,
       R"({"jsonrpc":"2.0","id":"t",)" + kInfoResult},
      {"id escaped", R"({"jsonrpc":"2.0","id":"a\"b\\c\u0001\n\/","method":"Host.getInfo"})", plainRun,
       errorReply(R"("a\"b\\c\u0001\n/")", -32601, "METHOD_NOT_FOUND")},
      {"id with NUL and non-ASCII", R"({"jsonrpc":"2.0","id":"\u0000\u00e9标签","method":"x"})", plainRun,
       errorReply("\"\\u0000\xc3\xa9\xe6\xa0\x87\xe7\xad\xbe\"", -32601, "METHOD_NOT_FOUND")},
      {"tabs.getActive without a context", R"({"jsonrpc":"2.0","id":"g","method":"tabs.getActive"})",
       tabsReadGranted, R"({"jsonrpc":"2.0","id":"g","result":null})"},
      // Size.
      {"id of 32,700 bytes", R"({"jsonrpc":"2.0","id":")" + std::string(32700, 'i') + R"(","method":"host.getInfo"})",
       plainRun, "<FrameTooLarge>"},
  };
}

TEST(PluginApiDispatcher, ConformanceTable) {
  for (const Case& c : conformanceCases()) {
    // New fakes and a new context for each case keep a permission, a dead run or a recorded call
    // from reaching the next one.
    FakeServices fakes;
    TestContext test;
    c.setup(test);
    // An expectation that does not stop the test lets the remaining cases run, and the case name
    // tells which one failed.
    EXPECT_EQ(dispatchText(fakes, test, c.request), c.reply) << c.name;
  }
}

// The longest reply is 32,766 bytes; one byte more and there is no reply at all.
TEST(PluginApiDispatcher, ReplyLimitIsExact) {
  // Measured with an empty id, so the two quotes are already counted. Each x in the id then adds
  // exactly one byte, as it needs no escape.
  const std::size_t overhead = errorReply(R"("")", -32601, "METHOD_NOT_FOUND").size();
  const std::size_t longestId = kMaxReplyBytes - overhead;
  for (std::size_t idBytes : {longestId, longestId + 1}) {
    FakeServices fakes;
    TestContext test;
    const std::string id(idBytes, 'x');
    // The unknown method gives an error reply in which nothing but the id varies in length.
    const std::string reply = dispatchText(fakes, test, R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"nope.nope.nope"})");
    if (idBytes == longestId) {
      EXPECT_EQ(reply.size(), kMaxReplyBytes);
      // The size alone would not show a damaged reply, so the content is compared as well.
      EXPECT_EQ(reply, errorReply("\"" + id + "\"", -32601, "METHOD_NOT_FOUND"));
    } else {
      EXPECT_EQ(reply, "<FrameTooLarge>");
    }
  }
}

// An id that needs escaping counts with its escapes.
TEST(PluginApiDispatcher, EscapesCountTowardsTheLimit) {
  FakeServices fakes;
  TestContext test;
  std::string id;
  // Decoded, the id is just 5,500 bytes and would fit. Escaped again it takes 5,500 x 6 = 33,000
  // bytes, which exceeds 32,766 even before the rest of the reply is added.
  for (int i = 0; i < 5500; ++i) id += "\\u0001";  // 6 bytes each in the reply
  EXPECT_EQ(dispatchText(fakes, test, R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"host.getInfo"})"),
            "<FrameTooLarge>");
}

// A method that waits for a modal dialog may see the page bridge call in
// again before it answers; both requests get their own, complete replies.
struct ReenteringHost : FakeHost {
  // Not owned. The services object is built from this host, so the pointer can be filled in only
  // afterwards. It must be set before a shortcut request is dispatched, since it is used without a
  // null check.
  PluginApiServices* services = nullptr;
  std::string innerReply;

  // Runs while the outer dispatch is still on the stack. It sends a complete second request
  // through the same services, keeps that reply, and then lets the base fake record the shortcut
  // and give the outer answer. The nested request adds a menu entry and does not come back here,
  // so the nesting stops at one level.
  CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                          std::optional<std::string_view> shortcut, ShortcutScope scope,
                                          Liveness liveness) override {
    // The nested request gets a context of its own, so its caller and permissions are independent
    // of the outer run and have to be set here.
    TestContext bridge;
    bridge.asPageBridge(9);
    bridge.context.grantedMask = PermissionMask{1} << 12;  // ui.commands
    const RpcReply reply = dispatchPluginRequest(
        *services, R"({"jsonrpc":"2.0","id":"inner","method":"ui.menu.add","params":{"id":"c"}})", bridge.context);
    // Copied into a member because the reply object is local to this call, while the test reads
    // the text later.
    innerReply = std::string(reply.text());
    // The qualified name calls the base version directly. A plain call would enter this override
    // again and recurse without end.
    return FakeHost::setCommandShortcut(pluginId, commandId, shortcut, scope, liveness);
  }
};

TEST(PluginApiDispatcher, ReentryFromThePageBridge) {
  testing::FakeShell shell;
  testing::FakeCore core;
  testing::FakeProfile profile;
  ReenteringHost host;
  PageTools tools;
  ManualClock clock;
  testing::FakeSiteData siteData;
  // Built by hand from separate fakes so that the reentering host takes the place of the usual
  // one.
  PluginApiServices services{shell, core, profile, host, tools, clock, siteData};
  // Closes the circle between host and services, and must come before the dispatch below.
  host.services = &services;
  TestContext run;
  run.context.grantedMask = PermissionMask{1} << 12;
  const RpcReply outer = dispatchPluginRequest(
      services, R"({"jsonrpc":"2.0","id":"outer","method":"ui.shortcuts.register","params":{"id":"cmd","shortcut":"Ctrl+Shift+K"}})",
      run.context);
  ASSERT_TRUE(outer.ok());
  // The outer reply still has its own id and result although another reply was produced in the
  // meantime. State shared between the two dispatches could show up here as mixed text.
  EXPECT_EQ(outer.text(), R"({"jsonrpc":"2.0","id":"outer","result":"saved"})");
  EXPECT_EQ(host.innerReply, R"({"jsonrpc":"2.0","id":"inner","result":"saved"})");
  // One call shows that the nested request did not register a shortcut. The assertion also guards
  // the indexing that follows.
  ASSERT_EQ(host.shortcutCalls.size(), 1u);
  // The base fake received these arguments as string views after the nested dispatch had finished,
  // so the check also shows that the outer request's text survived it.
  EXPECT_EQ(host.shortcutCalls[0].commandId, "cmd");
  EXPECT_EQ(host.shortcutCalls[0].shortcut, "Ctrl+Shift+K");
  EXPECT_EQ(host.menuCalls, std::vector<std::string>{"+example.plugin/c"});
}

// The request text need not end with a NUL, and nothing past its length is read.
TEST(PluginApiDispatcher, ReadsOnlyTheGivenLength) {
  FakeServices fakes;
  TestContext test;
  const std::string text = R"({"jsonrpc":"2.0","id":"z","method":"host.getInfo"}garbage)";
  // Cutting 7 bytes removes "garbage", so the view ends at the closing brace and the next byte in
  // memory is a g, not a NUL. Reading on would find text after the document, which the dispatcher
  // answers with PARSE_ERROR.
  const RpcReply reply = dispatchPluginRequest(fakes.services, std::string_view(text).substr(0, text.size() - 7),
                                               test.context);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.text(), R"({"jsonrpc":"2.0","id":"z",)" + kInfoResult);
}

}  // namespace
}  // namespace vell

// The host, settings and user-interface methods behind the dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "pluginapi/host_methods.h"
#include "pluginapi/method_call.h"
#include "tests/pluginapi/fake_services.h"

namespace vell {
namespace {

using testing::contribution;
using testing::dispatchText;
using testing::errorReply;
using testing::FakeServices;
using testing::TestContext;

// Each constant is one bit that a test puts in context.grantedMask. The shift starts from
// PermissionMask{1} because bit 38 does not fit in 32 bits; shifting a plain 32-bit 1 that far
// would be undefined.
constexpr PermissionMask kTabsRead = PermissionMask{1} << 0;
constexpr PermissionMask kUiCommands = PermissionMask{1} << 12;
constexpr PermissionMask kDefaultApp = PermissionMask{1} << 28;
constexpr PermissionMask kUiSettings = PermissionMask{1} << 38;

// The params text goes in verbatim, so it has to be JSON already, and a wrongly typed value
// reaches the dispatcher unchanged. An empty view leaves the key out, while "{}" sends an empty
// object; ui.settings.list, for one, refuses the first and accepts the second.
std::string call(std::string_view method, std::string_view params = {}) {
  std::string text = R"({"jsonrpc":"2.0","id":"1","method":")" + std::string(method) + "\"";
  if (!params.empty()) text += ",\"params\":" + std::string(params);
  return text + "}";
}
// Replies are compared as whole texts, so key order and spacing count. The value is raw JSON: a
// word brings its own quotes, as in R"("opened")", while true and null go in bare.
std::string result(std::string_view value) { return R"({"jsonrpc":"2.0","id":"1","result":)" + std::string(value) + "}"; }
const std::string kDenied = errorReply(R"("1")", -32001, "PERMISSION_DENIED");
const std::string kInvalidParams = errorReply(R"("1")", -32602, "INVALID_PARAMS");
const std::string kInternal = errorReply(R"("1")", -32603, "INTERNAL_ERROR");

class PluginApiHostMethods : public ::testing::Test {
 protected:
  std::string run(std::string_view method, std::string_view params = {}) {
    return dispatchText(fakes, test, call(method, params));
  }
  FakeServices fakes;
  TestContext test;
};

TEST_F(PluginApiHostMethods, GetInfoReportsVersions) {
  fakes.core.version = "1.2.3";
  fakes.shell.luaVersion = "5.4.6";
  EXPECT_EQ(run("host.getInfo"), result(R"({"apiVersion":2,"browserVersion":"1.2.3","luaVersion":"5.4.6"})"));
  // 0xC3 opens a two-byte UTF-8 sequence and the string ends there. The whole reply turns into
  // INTERNAL_ERROR; the fields that were fine are not sent.
  fakes.core.version = "\xc3";  // not UTF-8: never a broken reply
  EXPECT_EQ(run("host.getInfo"), kInternal);
}

TEST_F(PluginApiHostMethods, OpenDefaultAppsWordsAndGates) {
  test.context.grantedMask = kDefaultApp;
  const std::pair<DefaultAppsResult, const char*> words[] = {{DefaultAppsResult::Opened, R"("opened")"},
                                                             {DefaultAppsResult::InstallRequired, R"("installRequired")"},
                                                             {DefaultAppsResult::Unavailable, R"("unavailable")"}};
  for (const auto& [code, word] : words) {
    fakes.shell.defaultApps = code;
    EXPECT_EQ(run("browser.openDefaultApps"), result(word));
  }
  fakes.shell.privateWindow = true;
  EXPECT_EQ(run("browser.openDefaultApps"), kDenied);
  fakes.shell.privateWindow = false;
  test.asEventRun();
  EXPECT_EQ(run("browser.openDefaultApps"), kDenied);
  // Three calls are those of the loop: both refusals came before the shell was asked.
  EXPECT_EQ(fakes.shell.defaultAppsCalls, 3);
}

TEST_F(PluginApiHostMethods, GetActiveGivesTheCapturedTab) {
  test.context.grantedMask = kTabsRead;
  EXPECT_EQ(run("tabs.getActive"), result("null"));
  // The quotes in the title come back escaped, the Chinese characters as plain UTF-8. The id
  // travels as text behind t-, so a 64-bit value survives clients that read numbers as doubles.
  test.withCommandTab(42, "标题 \"q\"", "https://example.com/a?b=1");
  EXPECT_EQ(run("tabs.getActive"), result(R"({"id":"t-42","title":"标题 \"q\"","url":"https://example.com/a?b=1"})"));
  test.tab.valid = 0;  // a record that was never filled
  EXPECT_EQ(run("tabs.getActive"), result("null"));

  // The longest title and address, and the largest tab id.
  test.withCommandTab(UINT64_MAX, std::string(512, 't'), "https://e.com/" + std::string(4096 - 14, 'p'));
  // The address prefix has 14 bytes, so 14 + 4082 gives 4096, and the title has 512. The id is
  // 2^64 - 1 with its 20 digits. The three come back uncut.
  EXPECT_EQ(run("tabs.getActive"), result(R"({"id":"t-18446744073709551615","title":")" + std::string(512, 't') +
                                          R"(","url":"https://e.com/)" + std::string(4096 - 14, 'p') + "\"}"));
}

TEST_F(PluginApiHostMethods, SettingsReadAndWrite) {
  EXPECT_EQ(run("settings.read"), result("{}"));
  EXPECT_EQ(run("settings.write", R"({"value":{"b":[1,2.5,"x"],"a":null}})"), result("null"));
  // What is stored is the text of value without its wrapper, filed under the plug-in id of the
  // context. Key order survives: b stays before a.
  EXPECT_EQ(fakes.profile.settings["example.plugin"], R"({"b":[1,2.5,"x"],"a":null})");
  EXPECT_EQ(run("settings.read"), result(R"({"b":[1,2.5,"x"],"a":null})"));

  const std::pair<const char*, std::string> refused[] = {
      {R"({"value":[]})", kInvalidParams},
      {R"({"value":null})", kInvalidParams},
      {R"({"value":"x"})", kInvalidParams},
      {R"({})", kInvalidParams},
      {R"({"value":{},"more":1})", kInvalidParams},
      {R"([{}])", kInvalidParams},
  };
  for (const auto& [params, reply] : refused) EXPECT_EQ(run("settings.write", params), reply) << params;

  // The value comes to 4098 bytes: 6 for {"k":", 4090 letters and 2 for the closing quote and
  // brace. Its shape is valid, so the size gets its own code instead of INVALID_PARAMS.
  const std::string big = R"({"value":{"k":")" + std::string(4090, 'v') + "\"}}";
  EXPECT_EQ(run("settings.write", big), errorReply(R"("1")", -32003, "LIMIT_EXCEEDED"));
  fakes.profile.writeError = Error::IOError;
  EXPECT_EQ(run("settings.write", R"({"value":{}})"), kInternal);
  fakes.profile.readError = Error::InvalidFile;
  EXPECT_EQ(run("settings.read"), kInternal);
  // Read from the fake's map directly, since readError still blocks settings.read. The text is
  // that of the first write, so the refused, oversized and failed writes changed nothing.
  EXPECT_EQ(fakes.profile.settings["example.plugin"], R"({"b":[1,2.5,"x"],"a":null})");
}

TEST_F(PluginApiHostMethods, SettingsAreThePluginsOwn) {
  TestContext other("other.plugin");
  EXPECT_EQ(dispatchText(fakes, other, call("settings.write", R"({"value":{"mine":true}})")), result("null"));
  EXPECT_EQ(run("settings.read"), result("{}"));
  EXPECT_EQ(dispatchText(fakes, other, call("settings.read")), result(R"({"mine":true})"));
}

TEST_F(PluginApiHostMethods, OpenPageNeedsAUserCommand) {
  EXPECT_EQ(run("ui.openPage"), result("true"));
  fakes.host.pageOpens = false;
  EXPECT_EQ(run("ui.openPage"), result("false"));
  test.asEventRun();
  EXPECT_EQ(run("ui.openPage"), kDenied);
  // Two entries: the host was asked also when pageOpens was false, but not for the event run.
  EXPECT_EQ(fakes.host.openedPages, (std::vector<std::string>{"example.plugin", "example.plugin"}));
}

class PluginApiSettingsEntries : public PluginApiHostMethods {
 protected:
  // The settings entries need three things together: the permission, a run on the page bridge of
  // tab 11, and tab 11 as the active internal tab. GatesInOrder then breaks single conditions and
  // restores them.
  void SetUp() override {
    test.context.grantedMask = kUiSettings;
    test.asPageBridge(11);
    fakes.core.activeInternalTab = 11;
  }
};

TEST_F(PluginApiSettingsEntries, GatesInOrder) {
  EXPECT_EQ(run("ui.settings.list", "{}"), result(R"({"entries":[],"next":null})"));
  fakes.core.activeInternalTab = 12;  // the page is in a background tab
  EXPECT_EQ(run("ui.settings.list", "{}"), kDenied);
  // 99 is above the largest accepted offset, 64, and would give INVALID_PARAMS if the params were
  // read first.
  EXPECT_EQ(run("ui.settings.list", R"({"offset":99})"), kDenied);  // the gate answers before the params
  fakes.core.activeInternalTab = 11;
  fakes.shell.privateWindow = true;
  EXPECT_EQ(run("ui.settings.open", R"({"id":"a"})"), kDenied);
  fakes.shell.privateWindow = false;

  TestContext commandRun;  // not the page bridge, even with the permission
  commandRun.context.grantedMask = kUiSettings;
  EXPECT_EQ(dispatchText(fakes, commandRun, call("ui.settings.list", "{}")), kDenied);
  EXPECT_EQ(dispatchText(fakes, commandRun, call("ui.settings.open", R"({"id":"a"})")), kDenied);
}

TEST_F(PluginApiSettingsEntries, Offsets) {
  // An offset may be left out, or be a whole number from 0 to 64, also as digits in a string or as
  // 2.0. An explicit null is refused, unlike a missing key. With no contributions registered, an
  // accepted offset beyond the end gives an empty page and no error.
  const std::pair<const char*, bool> offsets[] = {
      {R"({"offset":64})", true},  {R"({"offset":"3"})", true},   {R"({"offset":2.0})", true},
      {R"({})", true},             {R"({"offset":65})", false},   {R"({"offset":-1})", false},
      {R"({"offset":1.5})", false}, {R"({"offset":"x"})", false}, {R"({"offset":null})", false},
      {R"({"offset":0,"x":1})", false}, {R"(null)", false},
  };
  for (const auto& [params, accepted] : offsets) {
    EXPECT_EQ(run("ui.settings.list", params), accepted ? result(R"({"entries":[],"next":null})") : kInvalidParams)
        << params;
  }
  EXPECT_EQ(dispatchText(fakes, test, call("ui.settings.list")), kInvalidParams);  // params are required
}

TEST_F(PluginApiSettingsEntries, PagesOfTwelve) {
  // Sixteen slots with slot 2 empty make fifteen entries. An offset counts slots, not entries, and
  // the gap shows the difference: the first twelve entries are slots 0, 1 and 3 to 12, so the next
  // page starts at 13, where counting entries would give 12.
  for (int slot = 0; slot < 16; ++slot) {
    if (slot == 2) {
      fakes.host.contributions.push_back({});  // a plug-in without an entry
      continue;
    }
    fakes.host.contributions.push_back(
        contribution("p" + std::to_string(slot), static_cast<std::uint32_t>(slot % 4), "T", "D"));
  }
  std::string expected = R"({"entries":[)";
  const char* const sections[] = {"general", "privacy", "developer", "extensions"};
  // taken counts entries and slot counts positions, so the loop ends after slot 12. taken++ yields
  // the old count, which leaves out the comma before the first entry.
  for (int slot = 0, taken = 0; taken < 12; ++slot) {
    if (slot == 2) continue;
    expected += std::string(taken++ ? "," : "") + R"({"id":"p)" + std::to_string(slot) + R"(","section":")" +
                sections[slot % 4] + R"(","title":"T","description":"D"})";
  }
  expected += R"(],"next":13})";
  EXPECT_EQ(run("ui.settings.list", "{}"), result(expected));
  EXPECT_EQ(run("ui.settings.list", R"({"offset":13})"),
            result(R"({"entries":[{"id":"p13","section":"privacy","title":"T","description":"D"},)"
                   R"({"id":"p14","section":"developer","title":"T","description":"D"},)"
                   R"({"id":"p15","section":"extensions","title":"T","description":"D"}],"next":null})"));
}

TEST_F(PluginApiSettingsEntries, OpenById) {
  fakes.host.contributions.push_back(contribution("vell.session", 0, "会话", ""));
  EXPECT_EQ(run("ui.settings.open", R"({"id":"vell.session"})"), result("true"));
  EXPECT_EQ(run("ui.settings.open", R"({"id":"vell.nothing"})"), result("false"));
  EXPECT_EQ(run("ui.settings.open", R"({"id":")" + std::string(95, 'a') + "\"}"), result("false"));
  const std::string refused[] = {R"({"id":")" + std::string(96, 'a') + "\"}", R"({"id":""})", R"({"id":"a\u0000b"})",
                                 R"({"id":5})", R"({})", R"({"id":"a","x":1})"};
  for (const std::string& params : refused) EXPECT_EQ(run("ui.settings.open", params), kInvalidParams) << params;
  // The ids that gave false are listed too: the host decides whether an entry exists, while a
  // refused id does not get that far.
  EXPECT_EQ(fakes.host.openedContributions,
            (std::vector<std::string>{"vell.session", "vell.nothing", std::string(95, 'a')}));
}

TEST_F(PluginApiHostMethods, MenuPinsAndTheirWords) {
  test.context.grantedMask = kUiCommands;
  // The index is the numeric value of CommandSettingResult, so the order here has to follow the
  // enum.
  const char* const words[] = {"saved", "notFound", "conflict", "reserved",
                               "invalidShortcut", "limitReached", "cancelled", "unavailable"};
  for (std::uint8_t code = 0; code < 8; ++code) {
    fakes.host.settingResult = static_cast<CommandSettingResult>(code);
    EXPECT_EQ(run("ui.menu.add", R"({"id":"cmd"})"), result("\"" + std::string(words[code]) + "\""));
  }
  fakes.host.settingResult = CommandSettingResult::Saved;
  EXPECT_EQ(run("ui.menu.remove", R"({"id":")" + std::string(63, 'c') + "\"}"), result(R"("saved")"));
  EXPECT_EQ(fakes.host.menuCalls.back(), "-example.plugin/" + std::string(63, 'c'));
  EXPECT_EQ(fakes.host.menuCalls.front(), "+example.plugin/cmd");

  const std::string refused[] = {R"({"id":")" + std::string(64, 'c') + "\"}", R"({"id":""})", R"({"id":"a\u0000"})",
                                 R"({"id":1})", R"({"command":"a"})"};
  for (const std::string& params : refused) EXPECT_EQ(run("ui.menu.add", params), kInvalidParams) << params;

  test.asEventRun();  // neither user-initiated nor the page bridge
  EXPECT_EQ(run("ui.menu.add", R"({"id":"cmd"})"), kDenied);
  EXPECT_EQ(run("ui.menu.remove", "7"), kDenied);  // the gate answers before the params
  test.asPageBridge(4);
  EXPECT_EQ(run("ui.menu.remove", R"({"id":"cmd"})"), result(R"("saved")"));
  // Eight adds from the loop, one remove with the 63-byte id and one remove from the page bridge;
  // the refused calls left no entry.
  EXPECT_EQ(fakes.host.menuCalls.size(), 10u);
}

TEST_F(PluginApiHostMethods, ShortcutScopesAndChecks) {
  test.context.grantedMask = kUiCommands;
  const std::pair<const char*, ShortcutScope> accepted[] = {
      {R"({"id":"c","shortcut":"Ctrl+Shift+K"})", ShortcutScope::Browser},
      {R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":"browser"})", ShortcutScope::Browser},
      {R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":"global"})", ShortcutScope::Global},
      {R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":1})", ShortcutScope::Global},
      {R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":"0"})", ShortcutScope::Browser},
  };
  for (const auto& [params, scope] : accepted) {
    EXPECT_EQ(run("ui.shortcuts.register", params), result(R"("saved")")) << params;
    ASSERT_FALSE(fakes.host.shortcutCalls.empty());
    EXPECT_EQ(fakes.host.shortcutCalls.back().scope, scope) << params;
    EXPECT_EQ(fakes.host.shortcutCalls.back().shortcut, "Ctrl+Shift+K");
    EXPECT_TRUE(fakes.host.shortcutCalls.back().liveAfterDialog);
  }
  // Scope words are case-sensitive, 2 is out of range and null does not count as missing. 1.0 is
  // refused although 1 passes, which is stricter than the offset of ui.settings.list, where 2.0 is
  // accepted.
  const std::string refused[] = {
      R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":"Global"})",
      R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":2})",
      R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":1.0})",
      R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":null})",
      R"({"id":"c","shortcut":""})",
      R"({"id":"c","shortcut":"Ctrl\u0000"})",
      R"({"id":"c"})",
      R"({"shortcut":"Ctrl+Shift+K"})",
      R"({"id":")" + std::string(64, 'c') + R"(","shortcut":"Ctrl+Shift+K"})",
      R"({"id":"","shortcut":"Ctrl+Shift+K"})",
  };
  for (const std::string& params : refused) EXPECT_EQ(run("ui.shortcuts.register", params), kInvalidParams) << params;
  EXPECT_EQ(fakes.host.shortcutCalls.size(), std::size(accepted));

  fakes.host.settingResult = CommandSettingResult::Conflict;
  EXPECT_EQ(run("ui.shortcuts.unregister", R"({"id":"c"})"), result(R"("conflict")"));
  // Unregistering goes through the same host method as registering, with nullopt in place of a
  // shortcut and the browser as scope.
  EXPECT_EQ(fakes.host.shortcutCalls.back().shortcut, std::nullopt);
  EXPECT_EQ(fakes.host.shortcutCalls.back().scope, ShortcutScope::Browser);
  EXPECT_EQ(run("ui.shortcuts.unregister", R"({"id":"c","shortcut":"x"})"), kInvalidParams);

  test.asEventRun();
  EXPECT_EQ(run("ui.shortcuts.register", R"({"id":"c","shortcut":"K"})"), kDenied);
  EXPECT_EQ(run("ui.shortcuts.unregister", R"({"id":"c"})"), kDenied);
}

// The request's liveness reaches the operation, which tests it after its dialog.
TEST_F(PluginApiHostMethods, ShortcutOperationGetsTheLiveness) {
  // Clears the flag first and then lets FakeHost record the call, which stands for a run that ends
  // while a dialog is up. live has to point to the flag of the context in use before the request
  // is sent, since the override writes through it.
  struct DyingHost : testing::FakeHost {
    bool* live = nullptr;
    CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                            std::optional<std::string_view> shortcut, ShortcutScope scope,
                                            Liveness liveness) override {
      *live = false;  // the run ended while the confirmation was open
      return FakeHost::setCommandShortcut(pluginId, commandId, shortcut, scope, liveness);
    }
  } host;
  host.live = &test.live;
  PluginApiServices services{fakes.shell, fakes.core, fakes.profile, host, fakes.tools, fakes.clock, fakes.siteData};
  test.context.grantedMask = kUiCommands;
  const RpcReply reply = dispatchPluginRequest(
      services, call("ui.shortcuts.register", R"({"id":"c","shortcut":"Ctrl+Shift+K","scope":"global"})"),
      test.context);
  ASSERT_TRUE(reply.ok());
  ASSERT_EQ(host.shortcutCalls.size(), 1u);
  // False shows that the liveness is looked up at the moment it is asked; a value copied when the
  // request began would still be true.
  EXPECT_FALSE(host.shortcutCalls[0].liveAfterDialog);
}

TEST(PluginApiParams, IdParamsAndTabIdText) {
  // The values are parsed into the arena, so it has to outlive them. parsed() takes the result
  // without looking at an error, so the texts below have to be valid JSON; what the refused ones
  // get wrong is the shape.
  Arena arena;
  const auto parsed = [&](std::string_view text) { return *json::parse(text, arena); };
  // The id has to fit in 32 bits: 4294967295 passes and 4294967296 is refused instead of wrapping
  // to 0. Digits in a string and a whole-valued float such as 3e0 also pass; true, fractions and
  // extra keys do not.
  const std::pair<const char*, std::optional<std::uint32_t>> ids[] = {
      {R"({"id":4294967295})", 4294967295u}, {R"({"id":"17"})", 17u}, {R"({"id":3e0})", 3u},
      {R"({"id":4294967296})", std::nullopt}, {R"({"id":-1})", std::nullopt}, {R"({"id":0.5})", std::nullopt},
      {R"({"id":true})", std::nullopt}, {R"({})", std::nullopt}, {R"({"id":1,"x":2})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& [text, expected] : ids) {
    const Result<std::uint32_t> id = parseIdParams(parsed(text));
    EXPECT_EQ(id.ok() ? std::optional<std::uint32_t>(*id) : std::nullopt, expected) << text;
    if (!id.ok()) {
      EXPECT_EQ(id.error(), Error::InvalidParams);
    }
  }
  EXPECT_FALSE(parseIdParams(nullptr).ok());
  EXPECT_EQ(formatTabIdText(0).view(), "t-0");
  EXPECT_EQ(formatTabIdText(UINT64_MAX).view(), "t-18446744073709551615");
}

TEST(PluginApiReplies, OperationErrorsAndSmallResults) {
  // IOError is not in this table: the death test below shows that writing it ends the process, so
  // it has to be turned into another error first.
  const std::pair<Error, std::string> errors[] = {
      {Error::InvalidScript, errorReply(R"("i")", -32006, "INVALID_SCRIPT")},
      {Error::AlreadyExists, errorReply(R"("i")", -32005, "ALREADY_EXISTS")},
      {Error::LimitExceeded, errorReply(R"("i")", -32003, "LIMIT_EXCEEDED")},
      {Error::NotFound, errorReply(R"("i")", -32004, "NOT_FOUND")},
      {Error::Cancelled, errorReply(R"("i")", -32002, "CANCELLED")},
      {Error::InternalError, errorReply(R"("i")", -32603, "INTERNAL_ERROR")},
  };
  for (const auto& [error, reply] : errors) EXPECT_EQ(writeOperationError("i", error).text(), reply);
  EXPECT_EQ(writeRemovedResult("i", 18446744073709551615u).text(),
            R"({"jsonrpc":"2.0","id":"i","result":{"removed":18446744073709551615}})");
  EXPECT_EQ(writeBoolResult("i", false).text(), R"({"jsonrpc":"2.0","id":"i","result":false})");
  const char* const saveWords[] = {"saved", "unavailable", "limitReached", "invalidName"};
  for (std::uint8_t code = 0; code < 4; ++code) {
    const RpcReply reply = writeResult("i", [&](json::Writer& writer) { writeSaveResultWord(writer, code); });
    EXPECT_EQ(reply.text(), R"({"jsonrpc":"2.0","id":"i","result":")" + std::string(saveWords[code]) + "\"}");
  }
}

TEST(PluginApiReplies, ResultTooLongIsNotCut) {
  // The wrapper takes 38 bytes around an empty string. The letter r needs no escape and adds one
  // byte each time, so the text can be sized to hit the limit exactly and then exceed it by one.
  const std::size_t overhead = std::string_view(R"({"jsonrpc":"2.0","id":"i","result":""})").size();
  for (std::size_t length : {kMaxReplyBytes - overhead, kMaxReplyBytes - overhead + 1}) {
    const std::string text(length, 'r');
    const RpcReply reply = writeResult("i", [&](json::Writer& writer) { writer.string(text); });
    if (length + overhead == kMaxReplyBytes) {
      ASSERT_TRUE(reply.ok());
      EXPECT_EQ(reply.text().size(), kMaxReplyBytes);
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), Error::FrameTooLarge);
    }
  }
}

TEST(PluginApiDefects, UnknownCodesAndWordsEndTheProcess) {
#ifdef _WIN32
  GTEST_SKIP() << "the same platform-neutral checks run natively; each death costs seconds under Wine";
#endif
  // The threadsafe style starts the test program again for each death check instead of going on in
  // a forked copy, which could inherit locks held by other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)writeRpcError("i", static_cast<RpcErrorCode>(-32000)), "invalid RpcErrorCode");
  EXPECT_DEATH((void)writeOperationError("i", Error::IOError), "operation error without an error code");
  // Eight words have the indexes 0 to 7, so 8 is the first value past the end.
  EXPECT_DEATH((void)writeResult("i", [](json::Writer& writer) {
                 writeCommandSettingWord(writer, static_cast<CommandSettingResult>(8));
               }),
               "index out of bounds");
}

}  // namespace
}  // namespace vell

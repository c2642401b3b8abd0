// The lua.scripts methods over the real userscript registry.
#include <gtest/gtest.h>

#include "common/crypto.h"
#include "tests/pluginapi/conformance.h"

namespace vell {
namespace {

using namespace vell::testing;

// Drives the lua.scripts methods through a table whose rows hold a name, a request, an arrangement
// or nullptr, the expected reply and, where state matters, a check on the fakes afterwards. The
// helpers build requests and expected replies from the same source text: script() puts a metadata
// header before a body, base64() gives the form requests carry, and idOf() and item() give the id
// and entry that replies show. Since an id is the hash of the whole source, any change to the
// header or body gives a different id. installed() fills the registry before the request is sent.
std::string script(std::string_view name, std::string_view body = "local x = 1\n") {
  return "-- ==VellUserScript==\n-- @name " + std::string(name) +
         "\n-- @api 1\n-- @match https://a.com/*\n-- ==/VellUserScript==\n" + std::string(body);
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one spare byte: 4 bytes give 2
  // groups, so 9 bytes of room. The resize below cuts the text to the length the encoder reports.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const auto length = base64Encode(bytes, out.data(), out.size());
  out.resize(*length);
  return out;
}

// The 32-byte digest becomes 64 lower-case hex digits. The length is passed explicitly, so the
// string does not depend on what the 65th byte of the buffer holds.
std::string idOf(std::string_view source) {
  char hex[65];
  hexLower(*sha256(source), hex);
  return std::string(hex, 64);
}

// Expected replies are written out as JSON text, so the key order and the lack of spaces matter.
// The name goes in unescaped and must hold no quotes or backslashes.
std::string item(std::string_view source, std::string_view name, bool enabled) {
  return R"({"id":")" + idOf(source) + R"(","name":")" + std::string(name) + R"(","enabled":)" +
         (enabled ? "true" : "false") + "}";
}

const std::string kA = script("A");
const std::string kB = script("B", "local y = 2\n");
// Must stay below kA: globals in one source file are initialized in the order they are defined,
// and the hash needs the finished text.
const std::string kIdA = idOf(kA);

// Returns the arrangement instead of running it. The sources are captured by value because the
// function runs later, when the argument is gone. With enableFirst the list must not be empty, as
// the first script is the one enabled.
Arrange installed(std::vector<std::string> sources, bool enableFirst = false) {
  return [sources, enableFirst](FakeServices& fakes, TestContext&) {
    for (const auto& source : sources) ASSERT_TRUE(fakes.profile.registry.installUserScript(source).ok());
    if (enableFirst) {
      // Enabling a script that is not yet approved opens a dialog, so the accepting answer has to
      // be queued before the call.
      fakes.profile.dialogs.answers.push_back(true);
      ASSERT_TRUE(fakes.profile.registry.setUserScriptEnabled(idOf(sources[0]), true, nullptr).ok());
    }
    // Forgets the writes and dialogs of the preparation, so that a row's check sees just what the
    // method under test caused.
    fakes.profile.files.writes = 0;
    fakes.profile.dialogs.shown.clear();
  };
}

// The text in more follows the closing quote of the id and must bring its own leading comma, as in
// ,"enabled":true. Left empty, it gives an object with the id alone.
std::string idParams(std::string_view id, std::string_view more = {}) {
  return R"({"id":")" + std::string(id) + "\"" + std::string(more) + "}";
}

TEST(PluginApiLuaScripts, ConformanceTable) {
  // The two size rows sit on either side of the limit on encoded text. 16,386 bytes are 5,462
  // groups of three, or 21,848 characters, which are decoded and then rejected as a script. One
  // group more makes 21,852 characters, which give kLimit; they are all the letter A, valid in the
  // alphabet, so the length alone decides.
  std::vector<Row> rows = {
      {"list with none", req("lua.scripts.list"), nullptr, ok("[]")},
      {"list in registry order", req("lua.scripts.list"), installed({kA, kB}, true),
       ok("[" + item(kA, "A", true) + "," + item(kB, "B", false) + "]")},
      {"install", req("lua.scripts.install", R"({"sourceBase64":")" + base64(kA) + "\"}"), nullptr,
       ok(item(kA, "A", false)),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.profile.registry.count(), 1u); }},
      {"install the same source twice", req("lua.scripts.install", R"({"sourceBase64":")" + base64(kA) + "\"}"),
       installed({kA}), kExists},
      {"install a 17th script", req("lua.scripts.install", R"({"sourceBase64":")" + base64(kA) + "\"}"),
       [](FakeServices& fakes, TestContext& test) {
         std::vector<std::string> sources;
         // S0 to S15 have different names and so different ids, and none equals script A. The
         // install that follows therefore fails on the number of scripts and not as a duplicate.
         for (int i = 0; i < 16; ++i) sources.push_back(script("S" + std::to_string(i)));
         installed(sources)(fakes, test);
       },
       kLimit},
      {"16,386 decoded bytes reach the registry", req("lua.scripts.install",
       R"({"sourceBase64":")" + base64(std::string(16386, 'x')) + "\"}"), nullptr, kInvalidScript},
      {"21,852 characters are refused before decoding",
       req("lua.scripts.install", R"({"sourceBase64":")" + std::string(21852, 'A') + "\"}"), nullptr, kLimit},
      {"a text of five characters", req("lua.scripts.install", R"({"sourceBase64":"QUJDR"})"), nullptr, kBadParams},
      {"a character outside the alphabet", req("lua.scripts.install", R"({"sourceBase64":"QU*D"})"), nullptr,
       kBadParams},
      {"misplaced padding", req("lua.scripts.install", R"({"sourceBase64":"Q=JD"})"), nullptr, kBadParams},
      {"an empty source", req("lua.scripts.install", R"({"sourceBase64":""})"), nullptr, kInvalidScript},
      {"install without params", req("lua.scripts.install"), nullptr, kBadParams},
      {"install with another key", req("lua.scripts.install", R"({"sourceBase64":"","x":1})"), nullptr, kBadParams},
      {"an id of 63 digits", req("lua.scripts.setEnabled", idParams(kIdA.substr(1), R"(,"enabled":true)")),
       installed({kA}), kBadParams},
      {"an id of 65 digits", req("lua.scripts.setEnabled", idParams(kIdA + "0", R"(,"enabled":true)")),
       installed({kA}), kBadParams},
      {"an id with upper-case digits", req("lua.scripts.getSource", idParams(std::string(64, 'A'))), installed({kA}),
       kBadParams},
      {"enable an unapproved script, accepted",
       req("lua.scripts.setEnabled", idParams(kIdA, R"(,"enabled":true)")),
       [](FakeServices& fakes, TestContext& test) {
         // installed() only builds the arrangement; the second pair of parentheses runs it at once
         // on this row's fakes.
         installed({kA})(fakes, test);
         // This answer is what sets the row apart from the declined one below, which queues none
         // and ends in kCancelled with the script still disabled.
         fakes.profile.dialogs.answers.push_back(true);
       },
       ok("null"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.profile.registry.slot(0).enabled); }},
      {"enable an unapproved script, declined",
       req("lua.scripts.setEnabled", idParams(kIdA, R"(,"enabled":true)")), installed({kA}), kCancelled,
       [](FakeServices& fakes) { EXPECT_FALSE(fakes.profile.registry.slot(0).enabled); }},
      {"the run ended while the approval was open",
       req("lua.scripts.setEnabled", idParams(kIdA, R"(,"enabled":true)")),
       [](FakeServices& fakes, TestContext& test) {
         installed({kA})(fakes, test);
         fakes.profile.dialogs.answers.push_back(true);
         // The run ends while the dialog is open, although the queued answer is yes. The script
         // must stay disabled, so whether the run is live has to be checked after the dialog
         // closes, not just before it opens.
         fakes.profile.dialogs.whileOpen = [&test] { test.live = false; };
       },
       kCancelled, [](FakeServices& fakes) { EXPECT_FALSE(fakes.profile.registry.slot(0).enabled); }},
      {"setting the state it has asks nothing", req("lua.scripts.setEnabled", idParams(kIdA, R"(,"enabled":false)")),
       installed({kA}), ok("null"),
       [](FakeServices& fakes) { EXPECT_TRUE(fakes.profile.dialogs.shown.empty()); }},
      {"enable an unknown script", req("lua.scripts.setEnabled", idParams(idOf(kB), R"(,"enabled":true)")),
       installed({kA}), kNotFound},
      {"enabled missing", req("lua.scripts.setEnabled", idParams(kIdA)), installed({kA}), kBadParams},
      {"the registry file cannot be written", req("lua.scripts.setEnabled", idParams(kIdA, R"(,"enabled":false)")),
       [](FakeServices& fakes, TestContext& test) {
         installed({kA}, true)(fakes, test);
         // Added after the preparation, since installing and enabling must succeed first. The
         // request then tries to disable the script; when the write fails, the slot must still
         // read enabled, so memory does not run ahead of the file.
         fakes.profile.files.failingWrites.insert("/profile/lua-userscripts.json");
       },
       kInternal, [](FakeServices& fakes) { EXPECT_TRUE(fakes.profile.registry.slot(0).enabled); }},
      {"remove without asking", req("lua.scripts.remove", idParams(kIdA)), installed({kA}), ok("null"),
       [](FakeServices& fakes) {
         EXPECT_EQ(fakes.profile.registry.count(), 0u);
         // Without "confirm" in the params no question is asked. The check works because
         // installed() emptied the list of shown dialogs.
         EXPECT_TRUE(fakes.profile.dialogs.shown.empty());
       }},
      {"remove with confirmation declined", req("lua.scripts.remove", idParams(kIdA, R"(,"confirm":true)")),
       installed({kA}), kCancelled, [](FakeServices& fakes) { EXPECT_EQ(fakes.profile.registry.count(), 1u); }},
      {"remove with confirmation accepted", req("lua.scripts.remove", idParams(kIdA, R"(,"confirm":true)")),
       [](FakeServices& fakes, TestContext& test) {
         installed({kA})(fakes, test);
         // Accepts the question that "confirm":true brings up. The row above queues no answer, and
         // its script stays in the registry.
         fakes.profile.dialogs.answers.push_back(true);
       },
       ok("null"), [](FakeServices& fakes) { EXPECT_EQ(fakes.profile.registry.count(), 0u); }},
      {"remove an unknown script", req("lua.scripts.remove", idParams(idOf(kB))), installed({kA}), kNotFound},
      {"last error of a script that never failed", req("lua.scripts.lastError", idParams(kIdA)), installed({kA}),
       ok("null")},
      {"last error recorded", req("lua.scripts.lastError", idParams(kIdA)),
       [](FakeServices& fakes, TestContext& test) {
         installed({kA})(fakes, test);
         // Written straight into the slot, so no script has to run and fail. The one installed
         // script is in slot 0, and its text comes back as a JSON string, where a script without
         // an error gives null.
         std::strcpy(fakes.profile.registry.slot(0).lastError, "line 3: boom");
       },
       ok(R"("line 3: boom")")},
      {"last error of an unknown script", req("lua.scripts.lastError", idParams(idOf(kB))), nullptr, kNotFound},
      {"get the source", req("lua.scripts.getSource", idParams(kIdA)), installed({kA}),
       ok(R"({"sourceBase64":")" + base64(kA) + "\"}")},
      {"get the source of an unknown script", req("lua.scripts.getSource", idParams(kIdA)), nullptr, kNotFound},
      {"update with its own source keeps the id",
       req("lua.scripts.update", idParams(kIdA, R"(,"sourceBase64":")" + base64(kA) + "\"")), installed({kA}),
       ok(item(kA, "A", false))},
      {"update to a new source gives the new id",
       req("lua.scripts.update", idParams(kIdA, R"(,"sourceBase64":")" + base64(script("A", "local z = 3\n")) + "\"")),
       installed({kA}), ok(item(script("A", "local z = 3\n"), "A", false))},
      {"update to another script's source",
       req("lua.scripts.update", idParams(kIdA, R"(,"sourceBase64":")" + base64(kB) + "\"")), installed({kA, kB}),
       kExists},
      {"update an unknown script",
       req("lua.scripts.update", idParams(idOf(kB), R"(,"sourceBase64":")" + base64(kB) + "\"")), installed({kA}),
       kNotFound},
      {"update with 21,852 characters",
       req("lua.scripts.update", idParams(kIdA, R"(,"sourceBase64":")" + std::string(21852, 'A') + "\"")),
       installed({kA}), kLimit},
      {"reload the active page", req("lua.scripts.reloadActive", idParams(kIdA)), installed({kA}, true),
       ok(R"("reloaded")"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.core.calls, std::vector<std::string>{"reloadActiveForScript " + kIdA}); }},
      {"a disabled script matches no page", req("lua.scripts.reloadActive", idParams(kIdA)),
       [](FakeServices& fakes, TestContext& test) {
         installed({kA})(fakes, test);
         // The fake core returns whatever result is set here, so the row tests how the enum value
         // turns into reply text, not how pages are matched.
         fakes.core.scriptReload = ScriptReloadResult::NoMatchingPage;
       },
       ok(R"("noMatchingPage")")},
      {"a protected page", req("lua.scripts.reloadActive", idParams(kIdA)),
       [](FakeServices& fakes, TestContext& test) {
         installed({kA}, true)(fakes, test);
         // Again a result set by hand, this time with the script enabled. Both outcomes are
         // successful replies with a text, not errors.
         fakes.core.scriptReload = ScriptReloadResult::ProtectedPage;
       },
       ok(R"("protectedPage")")},
      {"reload for an unknown script", req("lua.scripts.reloadActive", idParams(kIdA)), nullptr, kNotFound,
       [](FakeServices& fakes) { EXPECT_TRUE(fakes.core.calls.empty()); }},
  };
  // Adds the shared gate rows for each of the eight methods. A new lua.scripts method has to be
  // named here as well as given rows of its own above.
  for (const char* method : {"lua.scripts.list", "lua.scripts.install", "lua.scripts.setEnabled",
                             "lua.scripts.remove", "lua.scripts.lastError", "lua.scripts.getSource",
                             "lua.scripts.update", "lua.scripts.reloadActive"}) {
    // The list request is sent without params, as in its own rows. The others get just an id,
    // which is not a full set for each of them: setEnabled with an id alone is answered kBadParams
    // above.
    const std::string params = std::string(method) == "lua.scripts.list" ? "" : idParams(kIdA);
    // The vector returned by gateRows lives until the loop ends, so its rows can be moved out
    // instead of copied.
    for (Row& row : gateRows(method, params, Side::Any)) rows.push_back(std::move(row));
  }
  // Comes last, so that the gate rows run together with the rows written out above.
  runRows(rows);
}

}  // namespace
}  // namespace vell

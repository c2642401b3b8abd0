/*
 * Exercises the table of Lua user scripts against in-memory files, queued dialog answers and a
 * page that records what is posted to it. A script is installed disabled and unapproved, enabling
 * it asks the user unless it is approved already, and a finished page load then runs the enabled
 * scripts whose patterns match the address. Changes are saved to one JSON file, and a failed save
 * must leave both table and file as they were. The startup tests place their own text in that file
 * and then call loadUserScripts; a file that could not be taken in whole is set aside at the next
 * write.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "profile/userscripts/userscript_file.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"
#include "userscript_fakes.h"

namespace vell {
namespace {

using testing::MemoryFiles;
using testing::RecordingPage;
using testing::ScriptedDialogs;

constexpr const char* kPath = "C:\\profile\\lua-userscripts.json";

std::string script(const std::string& name, const std::string& match, const std::string& body) {
  return "-- ==VellUserScript==\n-- @name " + name + "\n-- @api 1\n-- @match " + match +
         "\n-- ==/VellUserScript==\n" + body + "\n";
}

// The host is written with a capital E on purpose: matching has to ignore its case, while the
// approval dialog has to show the pattern as it was typed.
const std::string kDemo =
    "-- ==VellUserScript==\n"
    "-- @name Demo\n"
    "-- @api 1\n"
    "-- @match https://Example.com:8443/docs/*\n"
    "-- @exclude https://example.com:8443/docs/private\n"
    "-- ==/VellUserScript==\n"
    "vell.dom.setText(\"h1\", \"hi\")\n";

// The registry works on files and dialogs, so it is declared after them: members are built in this
// order and destroyed in reverse.
struct UserScriptRegistryTest : ::testing::Test {
  MemoryFiles files;
  ScriptedDialogs dialogs;
  RecordingPage page;
  UserScriptRegistry registry{files, dialogs};

  // Only the path is set here. The table starts empty, and a test that wants the file's contents
  // calls loadUserScripts itself.
  void SetUp() override { registry.setFilePath(kPath); }

  // A refusal is recorded as a test failure and gives back an empty id, so the test goes on.
  // Refusals that are expected call installUserScript directly.
  std::string install(const std::string& source) {
    auto item = registry.installUserScript(source);
    EXPECT_TRUE(item.ok()) << (item.ok() ? "" : errorName(item.error()));
    return item.ok() ? std::string(item->id) : std::string();
  }
  // Queues the answer before the call, because the dialog is answered while setUserScriptEnabled
  // is still running. The liveness test here stays true, so a Cancelled result comes from the
  // answer and not from a dead request.
  Status enable(const std::string& id, bool accept) {
    dialogs.answers.push_back(accept);
    bool alive = true;
    auto isAlive = [&alive] { return alive; };
    LivenessTest test(isAlive);
    return registry.setUserScriptEnabled(id, true, &test);
  }
  // The address has to be set first, since the run takes it from the page to match patterns and to
  // fill the posted body.
  void finish(const std::string& address) {
    page.committedUrl = address;
    runUserScriptsAtFinish(registry, page, nullptr);
  }
  // Reads the result without checking it, so the id must be one that is in the table.
  std::string lastError(const std::string& id) { return std::string(*registry.getUserScriptLastError(id)); }
};

TEST_F(UserScriptRegistryTest, DemoScriptRunsOnlyAfterApproval) {
  const std::string id = install(kDemo);
  ASSERT_EQ(registry.count(), 1u);
  EXPECT_FALSE(registry.slot(0).enabled);
  EXPECT_FALSE(registry.slot(0).approved);
  // This address matches the pattern, so the missing post can only be due to the script being
  // disabled and unapproved.
  finish("https://example.com:8443/docs/a?x#y");
  EXPECT_TRUE(page.bodies.empty());

  ASSERT_TRUE(enable(id, true));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "启用 Lua 用户脚本");
  EXPECT_EQ(dialogs.shown[0].text,
            "“Demo”可修改以下匹配网页的内容。允许启用？\n\n"
            "允许 https://Example.com:8443/docs/*\n"
            "排除 https://example.com:8443/docs/private\n");
  finish("https://example.com:8443/docs/a?x#y");
  ASSERT_EQ(page.bodies.size(), 1u);
  EXPECT_EQ(page.bodies[0],
            "0\nhttps://example.com:8443/docs/a?x#y\n[{\"kind\":1,\"selector\":\"h1\",\"value\":\"hi\"}]");
  EXPECT_EQ(lastError(id), "");

  // Each address misses for its own reason. The first is excluded although the exclude pattern has
  // no query, so ?z does not take part in the comparison; the second lacks port 8443, the third
  // has another scheme, and the last is a local file.
  for (const char* other : {"https://example.com:8443/docs/private?z", "https://example.com/docs/a",
                            "http://example.com:8443/docs/a", "file:///C:/docs/a"}) {
    finish(other);
  }
  EXPECT_EQ(page.bodies.size(), 1u);
}

TEST_F(UserScriptRegistryTest, InstallRefusals) {
  const std::string source = script("A", "https://a.com/*", "vell.dom.hide('p')");
  install(source);
  EXPECT_EQ(registry.installUserScript(source).error(), Error::AlreadyExists);
  // A leading UTF-8 byte order mark does not make a new script: the text behind it is what counts
  // as the duplicate.
  EXPECT_EQ(registry.installUserScript("\xEF\xBB\xBF" + source).error(), Error::AlreadyExists);
  // The header is fine here but the body is not valid Lua, so installing must compile the body as
  // well. The next case has a pattern with no path after the host.
  EXPECT_EQ(registry.installUserScript(script("B", "https://a.com/*", "local = 1")).error(), Error::InvalidScript);
  EXPECT_EQ(registry.installUserScript(script("B", "https://a.com", "")).error(), Error::InvalidScript);
  EXPECT_EQ(registry.installUserScript("no header").error(), Error::InvalidScript);
  // Starts at 1 because script A already holds a slot: 1 + 15 = 16.
  for (int i = 1; i < 16; ++i) install(script("S" + std::to_string(i), "https://a.com/*", ""));
  ASSERT_EQ(registry.count(), 16u);
  // The seventeenth is refused before it is parsed.
  EXPECT_EQ(registry.installUserScript("no header").error(), Error::LimitExceeded);
  // One write for each of the sixteen installs; the six refusals wrote nothing.
  EXPECT_EQ(files.writes, 16);
}

TEST_F(UserScriptRegistryTest, UpdateKeepsOrClearsApproval) {
  const std::string a = install(script("A", "https://a.com/*", "vell.dom.hide('p')"));
  const std::string b = install(script("B", "https://b.com/*", ""));
  ASSERT_TRUE(enable(a, true));
  const int writes = files.writes;

  // Its own text: nothing changes, nothing is written.
  auto same = registry.updateUserScript(a, script("A", "https://a.com/*", "vell.dom.hide('p')"));
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->id, a);
  EXPECT_EQ(files.writes, writes);
  // The new text already belongs to B, and two slots may not hold the same script.
  EXPECT_EQ(registry.updateUserScript(a, script("B", "https://b.com/*", "")).error(), Error::AlreadyExists);
  // The id has a plausible length but belongs to no script, so the lookup fails although the new
  // text is valid.
  EXPECT_EQ(registry.updateUserScript(std::string(64, 'f'), script("C", "https://c.com/*", "")).error(),
            Error::NotFound);
  EXPECT_EQ(registry.updateUserScript(a, script("A", "https://a.com/*", "local = 1")).error(), Error::InvalidScript);

  // Same patterns: the flags stay.
  auto body = registry.updateUserScript(a, script("A", "https://a.com/*", "vell.dom.hide('q')"));
  ASSERT_TRUE(body.ok());
  EXPECT_TRUE(body->enabled);
  EXPECT_TRUE(registry.slot(0).approved);
  // Another pattern: disabled, not approved, and enabling asks again.
  auto moved = registry.updateUserScript(body->id, script("A", "https://a.com/x*", "vell.dom.hide('q')"));
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(moved->enabled);
  EXPECT_FALSE(registry.slot(0).approved);
  EXPECT_EQ(registry.slot(0).nameText(), "A");
  const std::size_t shownBefore = dialogs.shown.size();
  ASSERT_TRUE(enable(std::string(moved->id), true));
  EXPECT_EQ(dialogs.shown.size(), shownBefore + 1);
  // Both updates replaced slot 0 in place, so B is still at index 1.
  EXPECT_EQ(registry.findUserScript(b), std::optional<std::size_t>(1));
}

TEST_F(UserScriptRegistryTest, EnableDisableAndDeclines) {
  const std::string id = install(script("A", "https://a.com/*", ""));
  // A null liveness test does not skip the approval dialog when enabling; the declined answer
  // still cancels.
  dialogs.answers.push_back(false);
  EXPECT_EQ(registry.setUserScriptEnabled(id, true, nullptr).error(), Error::Cancelled);
  EXPECT_FALSE(registry.slot(0).approved);

  // The request died while the dialog was open.
  dialogs.answers.push_back(true);
  auto dead = [] { return false; };
  LivenessTest deadTest(dead);
  // The user said yes, but the request is no longer alive once the dialog closes, so the approval
  // must not be applied.
  EXPECT_EQ(registry.setUserScriptEnabled(id, true, &deadTest).error(), Error::Cancelled);
  EXPECT_FALSE(registry.slot(0).enabled);

  ASSERT_TRUE(enable(id, true));
  const std::size_t shown = dialogs.shown.size();
  ASSERT_TRUE(registry.setUserScriptEnabled(id, false, nullptr));
  EXPECT_FALSE(registry.slot(0).enabled);
  // Disabling leaves the approval in place, which is why the next enable asks nothing.
  EXPECT_TRUE(registry.slot(0).approved);
  ASSERT_TRUE(registry.setUserScriptEnabled(id, true, nullptr));  // approved already: no dialog
  EXPECT_EQ(dialogs.shown.size(), shown);
  const int writes = files.writes;
  ASSERT_TRUE(registry.setUserScriptEnabled(id, true, nullptr));  // already so: nothing written
  EXPECT_EQ(files.writes, writes);
  EXPECT_EQ(registry.setUserScriptEnabled(std::string(64, '0'), true, nullptr).error(), Error::NotFound);
}

TEST_F(UserScriptRegistryTest, ScriptChangedWhileTheDialogWasOpen) {
  const std::string id = install(script("A", "https://a.com/*", ""));
  // The script vanishes while its own approval dialog is open, so the registry has to look the id
  // up again afterwards instead of trusting the slot it found before. The inner removal passes
  // null, which removes without asking, so no second dialog opens inside the first.
  dialogs.whileOpen = [&] { ASSERT_TRUE(registry.removeUserScript(id, nullptr)); };
  EXPECT_EQ(enable(id, true).error(), Error::NotFound);

  const std::string second = install(script("B", "https://b.com/*", ""));
  dialogs.answers.push_back(true);
  dialogs.whileOpen = [&] { ASSERT_TRUE(registry.removeUserScript(second, nullptr)); };
  auto alive = [] { return true; };
  LivenessTest test(alive);
  // The same rule for removal: the confirmation was accepted, but the script is already gone, and
  // the outer call must report that rather than remove another slot.
  EXPECT_EQ(registry.removeUserScript(second, &test).error(), Error::NotFound);
}

TEST_F(UserScriptRegistryTest, RemoveKeepsTheOrder) {
  const std::string a = install(script("A", "https://a.com/*", ""));
  const std::string b = install(script("B", "https://b.com/*", ""));
  const std::string c = install(script("C", "https://c.com/*", ""));

  auto alive = [] { return true; };
  LivenessTest test(alive);
  EXPECT_EQ(registry.removeUserScript(a, &test).error(), Error::Cancelled);  // no answer: declined
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "移除 Lua 用户脚本？");
  EXPECT_EQ(dialogs.shown[0].text, "移除“A”？这会删除源码和站点授权，并丢弃未保存的改动。");
  dialogs.answers.push_back(true);
  ASSERT_TRUE(registry.removeUserScript(a, &test));
  ASSERT_EQ(registry.count(), 2u);
  // The scripts behind the removed one move up by one slot and keep their order, b from 1 to 0 and
  // c from 2 to 1.
  EXPECT_EQ(registry.slot(0).idText(), b);
  EXPECT_EQ(registry.slot(1).idText(), c);
  EXPECT_EQ(registry.removeUserScript(a, nullptr).error(), Error::NotFound);

  Arena arena;
  std::vector<std::string> sources;
  // Reads the saved file back with the file reader alone, to show that the order on disk is the
  // order in the table.
  auto total = readUserScriptFile(files.files[kPath], arena, [&](const UserScriptFileEntry& entry) {
    sources.emplace_back(entry.source);
    return true;
  });
  ASSERT_TRUE(total.ok());
  ASSERT_EQ(*total, 2u);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0], registry.slot(0).sourceText());
  EXPECT_EQ(sources[1], registry.slot(1).sourceText());
}

TEST_F(UserScriptRegistryTest, ShownNamesHaveNoControlsOrBidiOverrides) {
  // U+202E (right-to-left override) and U+2066 (left-to-right isolate).
  const std::string id = install(script("evil\xE2\x80\xAEtxt.exe\xE2\x81\xA6!", "https://a.com/*", ""));
  EXPECT_EQ(enable(id, false).error(), Error::Cancelled);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // Each of the two control characters is three bytes in UTF-8 and is shown as one space. Only the
  // start of the text is compared, with the length taken in bytes because the curly quotes are
  // multi-byte too.
  EXPECT_EQ(dialogs.shown[0].text.substr(0, std::string("“evil txt.exe !”").size()), "“evil txt.exe !”");
  EXPECT_EQ(registry.slot(0).nameText(), "evil\xE2\x80\xAEtxt.exe\xE2\x81\xA6!");  // the table keeps it
}

TEST_F(UserScriptRegistryTest, FailedWritesLeaveTableAndFileAsTheyWere) {
  const std::string a = install(script("A", "https://a.com/*", ""));
  const std::string before = files.files[kPath];
  // From here on writes to this path fail, while the file from the first install stays in place.
  files.failingWrites.insert(kPath);

  EXPECT_EQ(registry.installUserScript(script("B", "https://b.com/*", "")).error(), Error::InternalError);
  EXPECT_EQ(registry.count(), 1u);
  // The dialog is accepted, so the error comes from the save. Both flags must go back to false, or
  // the table would hold an approval that the file lacks.
  EXPECT_EQ(enable(a, true).error(), Error::InternalError);
  EXPECT_FALSE(registry.slot(0).enabled);
  EXPECT_FALSE(registry.slot(0).approved);
  EXPECT_EQ(registry.updateUserScript(a, script("A", "https://x.com/*", "")).error(), Error::InternalError);
  // The id is unchanged too, so the rejected update left the old script in the slot.
  EXPECT_EQ(registry.slot(0).idText(), a);
  EXPECT_EQ(registry.removeUserScript(a, nullptr).error(), Error::InternalError);
  EXPECT_EQ(registry.count(), 1u);
  EXPECT_EQ(files.files[kPath], before);

  // Without a path nothing can be saved.
  UserScriptRegistry pathless(files, dialogs);
  EXPECT_EQ(pathless.installUserScript(script("B", "https://b.com/*", "")).error(), Error::InternalError);
}

TEST_F(UserScriptRegistryTest, FileRoundTripsByteForByte) {
  // The body mixes what a JSON writer has to escape: quotes, backslashes, a tab and the control
  // byte 0x01. The second script adds a name outside ASCII.
  install(script("A", "https://a.com/*", "vell.dom.setText('p', \"\\\"quoted\\\" \\u{4e2d}\")\t-- \x01"));
  const std::string b = install(script("中文", "https://b.com/*", ""));
  ASSERT_TRUE(enable(b, true));
  // Leaves the script approved but disabled, a state that survives a reload only if both flags are
  // saved.
  ASSERT_TRUE(registry.setUserScriptEnabled(b, false, nullptr));
  const std::string written = files.files[kPath];

  UserScriptRegistry reloaded(files, dialogs);
  reloaded.setFilePath(kPath);
  reloaded.loadUserScripts();
  ASSERT_EQ(reloaded.count(), 2u);
  EXPECT_FALSE(reloaded.slot(1).enabled);
  EXPECT_TRUE(reloaded.slot(1).approved);
  // Saves what was just loaded without changing it, so any difference in bytes would come from
  // reading or writing.
  ASSERT_TRUE(reloaded.writeUserScriptRegistry());
  EXPECT_EQ(files.files[kPath], written);
  EXPECT_EQ(files.files.count(std::string(kPath) + ".unreadable"), 0u);
}

std::string fileOf(const std::string& entries) { return "[" + entries + "]"; }
// The source is escaped by the JSON writer, while flags goes in as raw text so that tests can pass
// wrong types, repeated keys or unknown ones. The escaped source must fit the 65536-byte buffer,
// since the result of finish is used unchecked.
std::string entry(const std::string& source, const std::string& flags) {
  char buffer[65536];
  json::Writer writer(buffer, sizeof buffer);
  writer.string(source);
  return "{\"source\":" + std::string(buffer, *writer.finish()) + "," + flags + "}";
}

TEST_F(UserScriptRegistryTest, StartupReaderFlags) {
  const std::string a = script("A", "https://a.com/*", "");
  const std::string b = script("B", "https://b.com/*", "");
  const std::string c = script("C", "https://c.com/*", "");
  // The third entry names approved before enabled, so the order of keys must not matter.
  files.files[kPath] = fileOf(entry(a, "\"enabled\":true") + "," + entry(b, "\"enabled\":true,\"approved\":false") +
                              "," + entry(c, "\"approved\":true,\"enabled\":false"));
  registry.loadUserScripts();
  ASSERT_EQ(registry.count(), 3u);
  EXPECT_TRUE(registry.slot(0).enabled);   // no "approved": approved
  EXPECT_TRUE(registry.slot(0).approved);
  EXPECT_FALSE(registry.slot(1).enabled);  // enabled but not approved: loaded disabled
  EXPECT_FALSE(registry.slot(1).approved);
  EXPECT_FALSE(registry.slot(2).enabled);
  EXPECT_TRUE(registry.slot(2).approved);
}

TEST_F(UserScriptRegistryTest, UnreadableFileLoadsNothingAndIsKeptAside) {
  // The entry is good apart from the unknown key color, and that alone makes the whole file
  // unreadable: not even the script is loaded.
  const std::string original =
      fileOf(entry(script("A", "https://a.com/*", ""), "\"enabled\":true,\"approved\":true,\"color\":1"));
  files.files[kPath] = original;
  registry.loadUserScripts();
  EXPECT_EQ(registry.count(), 0u);
  install(script("B", "https://b.com/*", ""));
  // Loading leaves the file where it is; the copy is made when the first install is about to
  // replace it.
  EXPECT_EQ(files.files[std::string(kPath) + ".unreadable"], original);
  EXPECT_EQ(files.files[kPath].find("\"color\""), std::string::npos);

  // Only before the first write.
  install(script("C", "https://c.com/*", ""));
  EXPECT_EQ(files.files[std::string(kPath) + ".unreadable"], original);
}

TEST_F(UserScriptRegistryTest, UnreadableShapes) {
  const std::string a = script("A", "https://a.com/*", "");
  // In order: an object instead of an array, a number as a flag, a repeated key, an entry without
  // source, text after the array, an empty file, and a NUL byte after the array. The NUL is built
  // with a count because a plain literal would end at it.
  for (const std::string& text : {std::string("{}"), fileOf(entry(a, "\"enabled\":1")),
                                  fileOf(entry(a, "\"enabled\":true,\"enabled\":true")), fileOf("{\"enabled\":true}"),
                                  fileOf(entry(a, "\"enabled\":true")) + " x", std::string(""),
                                  fileOf(entry(a, "\"enabled\":true")) + std::string(1, '\0')}) {
    // Each shape gets its own files, so a copy set aside for one cannot satisfy the check for the
    // next.
    MemoryFiles ownFiles;
    ownFiles.files[kPath] = text;
    UserScriptRegistry fresh(ownFiles, dialogs);
    fresh.setFilePath(kPath);
    fresh.loadUserScripts();
    EXPECT_EQ(fresh.count(), 0u) << text;
    ASSERT_TRUE(fresh.installUserScript(script("B", "https://b.com/*", "")).ok());
    EXPECT_EQ(ownFiles.files.count(std::string(kPath) + ".unreadable"), 1u) << text;
  }
  // A missing file sets nothing aside.
  install(script("B", "https://b.com/*", ""));
  EXPECT_EQ(files.files.count(std::string(kPath) + ".unreadable"), 0u);
}

TEST_F(UserScriptRegistryTest, SkippedEntriesKeepTheFileAside) {
  std::string entries;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) entries += ",";
    entries += entry(script("S" + std::to_string(i), "https://a.com/*", ""), "\"enabled\":false");
  }
  // The broken entry comes first and takes no slot, so S0 to S15 fill the table and S16 to S19 are
  // left out.
  files.files[kPath] = fileOf(entry("not a script", "\"enabled\":true") + "," + entries);
  registry.loadUserScripts();
  // Entries are taken until sixteen scripts are held.
  ASSERT_EQ(registry.count(), 16u);
  EXPECT_EQ(registry.slot(0).nameText(), "S0");
  EXPECT_EQ(registry.slot(15).nameText(), "S15");
  EXPECT_EQ(registry.installUserScript(script("Y", "https://x.com/*", "")).error(), Error::LimitExceeded);
  // A copy of the id, because the removal changes the slot it is read from.
  const std::string firstId(registry.slot(0).idText());
  ASSERT_TRUE(registry.removeUserScript(firstId, nullptr));
  // The removal rewrites the file with fewer scripts than it held, so the old text must have been
  // put aside first.
  EXPECT_EQ(files.files.count(std::string(kPath) + ".unreadable"), 1u);

  // A broken script among good ones, and the same script twice.
  MemoryFiles ownFiles;
  const std::string good = script("G", "https://g.com/*", "");
  // The second copy of the script is disabled. The first one wins, so the script loads enabled and
  // the later flags are ignored.
  ownFiles.files[kPath] = fileOf(entry("not a script", "\"enabled\":true") + "," + entry(good, "\"enabled\":true") +
                                 "," + entry(good, "\"enabled\":false"));
  UserScriptRegistry fresh(ownFiles, dialogs);
  fresh.setFilePath(kPath);
  fresh.loadUserScripts();
  ASSERT_EQ(fresh.count(), 1u);
  EXPECT_TRUE(fresh.slot(0).enabled);
  ASSERT_TRUE(fresh.setUserScriptEnabled(fresh.slot(0).idText(), false, nullptr));
  EXPECT_EQ(ownFiles.files.count(std::string(kPath) + ".unreadable"), 1u);
}

TEST_F(UserScriptRegistryTest, LargestTableFitsTheFile) {
  // Sixteen scripts of 16,384 bytes whose comments are control characters
  // that the writer escapes as six bytes each.
  for (int i = 0; i < 16; ++i) {
    std::string source = script("S" + std::to_string(i), "https://a.com/*", "") + "--";
    // The trailing -- opens a Lua comment, so the filler does not affect compiling. At six bytes
    // each, the sources need at most 16 * 16384 * 6 = 1572864 bytes in the file, plus keys and
    // flags, and the limit has to leave room for that.
    source += std::string(16384 - source.size(), '\x01');
    install(source);
  }
  ASSERT_EQ(registry.count(), 16u);
  EXPECT_LT(files.files[kPath].size(), kUserScriptFileLimit);
  UserScriptRegistry reloaded(files, dialogs);
  reloaded.setFilePath(kPath);
  reloaded.loadUserScripts();
  EXPECT_EQ(reloaded.count(), 16u);
}

TEST_F(UserScriptRegistryTest, ListSourceAndLastError) {
  const std::string a = install(script("A", "https://a.com/*", ""));
  UserScriptItem items[kMaxUserScripts];
  ASSERT_EQ(registry.listUserScripts(items), 1u);
  char buffer[256];
  json::Writer writer(buffer, sizeof buffer);
  writeUserScriptEntry(writer, items[0]);
  EXPECT_EQ(std::string(buffer, *writer.finish()), "{\"id\":\"" + a + "\",\"name\":\"A\",\"enabled\":false}");
  EXPECT_EQ(*registry.getUserScriptSource(a), script("A", "https://a.com/*", ""));
  // Dropping one character is enough to miss: an id must match in full.
  EXPECT_EQ(registry.getUserScriptSource(a.substr(1)).error(), Error::NotFound);
  EXPECT_EQ(lastError(a), "");
  // Puts a byte that is not valid UTF-8 straight into the slot. The getter then answers with a
  // fixed sentence instead of passing the bad text on.
  copyToField(registry.slot(0).lastError, sizeof registry.slot(0).lastError, "bad \xff text");
  EXPECT_EQ(lastError(a), "Lua reported an error with invalid UTF-8.");
  EXPECT_EQ(registry.getUserScriptLastError(std::string(64, 'a')).error(), Error::NotFound);
}

TEST_F(UserScriptRegistryTest, PageFinishRunsMatchingScriptsInOrder) {
  const std::string first = install(script("First", "https://a.com/*", "vell.dom.hide('#one')"));
  const std::string failing = install(script("Failing", "https://a.com/*", "error('broken')"));
  const std::string empty = install(script("Empty", "https://a.com/*", "local x = 1"));
  const std::string second = install(script("Second", "https://a.com/*", "vell.dom.addClass('body', vell.page.url)"));
  const std::string disabled = install(script("Disabled", "https://a.com/*", "vell.dom.hide('p')"));
  for (const std::string& id : {first, failing, empty, second}) ASSERT_TRUE(enable(id, true));
  // Plants old errors in slot 2 (Empty) and slot 4 (Disabled). A run without an error clears the
  // text even when it posts nothing, while a script that does not run keeps it.
  copyToField(registry.slot(2).lastError, kUserScriptErrorCapacity, "old");
  copyToField(registry.slot(4).lastError, kUserScriptErrorCapacity, "kept");

  finish("https://a.com/page?q=\"1\"");
  // Four scripts run but only two post: Failing stops with an error and Empty has no operations.
  // The error does not keep Second from running.
  ASSERT_EQ(page.bodies.size(), 2u);
  EXPECT_EQ(page.bodies[0], "0\nhttps://a.com/page?q=\"1\"\n[{\"kind\":2,\"selector\":\"#one\",\"value\":\"\"}]");
  // The quotes in the address stay as they are on the address line and are escaped only inside the
  // JSON array.
  EXPECT_EQ(page.bodies[1],
            "0\nhttps://a.com/page?q=\"1\"\n"
            "[{\"kind\":3,\"selector\":\"body\",\"value\":\"https://a.com/page?q=\\\"1\\\"\"}]");
  EXPECT_EQ(lastError(failing), "userscript:6: broken");
  EXPECT_EQ(lastError(empty), "");
  EXPECT_EQ(lastError(disabled), "kept");

  // Now the page refuses the body. First has operations to post and gets the bridge error, while
  // Failing never gets that far and reports its own error again.
  page.posts = false;
  finish("https://a.com/");
  EXPECT_EQ(lastError(first), "WebKit DOM bridge unavailable");
  EXPECT_EQ(lastError(failing), "userscript:6: broken");
}

TEST_F(UserScriptRegistryTest, OperationsMustBeUtf8) {
  // The backslash is doubled, so the source is plain ASCII and installs. Lua turns the escape into
  // the byte 0xFF only at run time, so the check has to be made on the arguments of the call.
  const std::string id = install(script("A", "https://a.com/*", "vell.dom.setText('p', '\\xff')"));
  ASSERT_TRUE(enable(id, true));
  finish("https://a.com/");
  EXPECT_TRUE(page.bodies.empty());
  EXPECT_EQ(lastError(id), "DOM arguments must be UTF-8");
}

}  // namespace
}  // namespace vell

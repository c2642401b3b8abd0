// The session file: its exact text, the strict reader and the restore.
#include <gtest/gtest.h>

#include "core/session_file.h"
#include "core/tab_life_cycle.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

// Neither the writer nor the restore takes a path, so this must equal the one they work out for
// themselves. The set-aside copy has the same path with ".unreadable" added.
constexpr const char* kPath = "P:\\profile\\last-session.json";

// Each test starts with the standard plug-ins and one blank tab, so the tab counts and indexes
// below include that tab unless a restore reuses it.
class SessionFileTest : public CoreTest {
 protected:
  SessionFileTest() {
    addStandardPlugins();
    openTab(*core, {}, false);  // start-up's blank tab
  }
  // Clears the restored mark first, because a session that has been restored is not offered again;
  // this lets one test restore several texts in turn.
  RestoreSessionResult restoreFrom(const std::string& text) {
    files.addFile(kPath, text);
    core->sessionFile.restored = 0;
    return restoreLastSession(*core);
  }
  // The extra fields follow the title directly, so they must bring their own leading comma:
  // `,"group":7` gives {"url":"...","title":"T","group":7}. The address is inserted unescaped and
  // must hold no quotes or backslashes.
  static std::string tabJson(const std::string& url, const std::string& extra = "") {
    return R"({"url":")" + url + R"(","title":"T")" + extra + "}";
  }
};

// The version is written even though the reader accepts a text without it, as the restore tests
// below show.
TEST_F(SessionFileTest, TheEmptySnapshotIsWrittenExactly) {
  ASSERT_TRUE(writeSessionFile(*core, SessionSnapshot{}));
  EXPECT_EQ(files.contents(kPath), R"({"version":1,"tabs":[],"selected":null,"groups":[]})");
}

TEST_F(SessionFileTest, AnyBrokenRuleRestoresNothing) {
  const std::string a = R"({"id":7,"name":"A","color":"teal"})";
  const std::string b = R"({"id":8,"name":"B","color":"rose"})";
  // In order: an unknown tab key; a selection of 3 where three tabs allow 0 to 2; group 7 split by
  // a tab of group 8; a color index out of range; a blank group name; another version; an ftp
  // address; text after the closing brace.
  const std::string cases[] = {
      R"({"tabs":[)" + tabJson("https://a.test/", R"(,"pinned":true)") + "]}",
      R"({"tabs":[)" + tabJson("https://a.test/") + "," + tabJson("https://b.test/") + "," +
          tabJson("https://c.test/") + R"(],"selected":3})",
      R"({"tabs":[)" + tabJson("https://a.test/", R"(,"group":7)") + "," + tabJson("https://b.test/", R"(,"group":8)") +
          "," + tabJson("https://c.test/", R"(,"group":7)") + R"(],"groups":[)" + a + "," + b + "]}",
      R"({"tabs":[)" + tabJson("https://a.test/", R"(,"group":7)") + R"(],"groups":[{"id":7,"name":"A","color":5}]})",
      R"({"tabs":[)" + tabJson("https://a.test/", R"(,"group":7)") + R"(],"groups":[{"id":7,"name":"  ","color":1}]})",
      R"({"version":2,"tabs":[)" + tabJson("https://a.test/") + "]}",
      R"({"tabs":[)" + tabJson("ftp://a.test/") + "]}",
      R"({"tabs":[]} x)",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(restoreFrom(text), RestoreSessionResult::Empty) << text;
    // The count alone would not reveal a wrongly restored single tab, since that tab would replace
    // the blank one and leave one tab as well. The result above is what tells them apart.
    EXPECT_EQ(core->tabs.count, 1u);
  }
}

// With nothing selected in the file, the first restored tab becomes the active one. The group's
// color is given as a digit in quotes, which the reader also takes as an index.
TEST_F(SessionFileTest, ARestoreReplacesTheBlankTabWithDormantTabsAndGroups) {
  const std::string text = R"({"tabs":[)" + tabJson("https://a.test/", R"(,"group":7)") + "," +
                           tabJson("https://b.test/", R"(,"group":7)") + "," + tabJson("https://c.test/") +
                           R"(],"selected":null,"groups":[{"id":7,"name":"读","color":"2","collapsed":true},)" +
                           R"({"id":9,"name":"unused","color":0}]})";
  ASSERT_EQ(restoreFrom(text), RestoreSessionResult::Restored);
  ASSERT_EQ(core->tabs.count, 3u);
  EXPECT_EQ(core->tabs.activeIndex, 0u);
  EXPECT_EQ(tab(0).tabId, 2u);  // the blank tab's slot, with a new id
  EXPECT_EQ(tab(0).state, TabState::Live);  // activated: no snapshot, so its address loads
  EXPECT_EQ(tab(1).state, TabState::Dormant);
  EXPECT_EQ(slotUrl(tab(2)), "https://c.test/");
  TabGroup* group = findTabGroup(core->groups, tab(0).groupId);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->color, GroupColor::Amber);
  EXPECT_EQ(fieldText(group->name), "读");
  // The file's group number 7 only links tabs to their group within the file; both tabs must end
  // up with the id of the group that was created.
  EXPECT_EQ(tab(1).groupId, group->id);
  EXPECT_EQ(findTabGroup(core->groups, group->id + 1), nullptr);  // "unused" was not created
  // Once restored, the session counts as used up: the status offers no tabs and a second restore
  // adds none. Forgetting it clears the mark and writes the empty snapshot.
  EXPECT_EQ(getSessionStatus(*core).savedTabs, 0u);
  EXPECT_EQ(restoreLastSession(*core), RestoreSessionResult::Empty);
  ASSERT_TRUE(forgetLastSession(*core));
  EXPECT_EQ(core->sessionFile.restored, 0);
  EXPECT_EQ(files.contents(kPath), R"({"version":1,"tabs":[],"selected":null,"groups":[]})");
}

TEST_F(SessionFileTest, WithoutABlankTabToReuseTheTabsAreAppendedAndTheSelectedOneActivated) {
  openLoadedTab("https://open.test/", "Open");
  const std::string text = R"({"tabs":[)" + tabJson("https://a.test/") + "," + tabJson("https://b.test/") +
                           R"(],"selected":1})";
  runs.starts.clear();
  ASSERT_EQ(restoreFrom(text), RestoreSessionResult::Restored);
  ASSERT_EQ(core->tabs.count, 4u);  // the blank tab, the open page and the two restored tabs
  // The file's selection counts among the saved tabs only: they are appended at 2 and 3, so
  // selection 1 becomes index 2 + 1 = 3.
  EXPECT_EQ(core->tabs.activeIndex, 3u);
  EXPECT_EQ(slotUrl(activeSlot()), "https://b.test/");
  EXPECT_EQ(tab(2).state, TabState::Dormant);
  EXPECT_EQ(tab(2).lastActiveMs, tab(3).lastActiveMs);
  ASSERT_EQ(runs.starts.size(), 1u);  // tabs.changed for the restored active tab
  EXPECT_EQ(runs.starts[0].tabId, activeSlot().tabId);
}

TEST_F(SessionFileTest, GroupsThatFindNoFreeRecordLeaveTheirTabsUngrouped) {
  // Takes every group record, so the restore cannot create the file's group.
  for (std::size_t i = 0; i < kMaxTabGroups; ++i) createTabGroup(core->groups, {});
  const std::string text = R"({"tabs":[)" + tabJson("https://a.test/", R"(,"group":3)") +
                           R"(],"groups":[{"id":3,"name":"G","color":"slate"}]})";
  ASSERT_EQ(restoreFrom(text), RestoreSessionResult::Restored);
  // The tab itself still comes back. The file's number 3 must not attach it to one of the groups
  // that already exist.
  EXPECT_EQ(tab(0).groupId, 0u);
}

TEST_F(SessionFileTest, TabsThatDoNotFitRestoreNothing) {
  for (int i = 0; i < 119; ++i) openTab(*core, {}, false);
  ASSERT_EQ(core->tabs.count, 120u);
  std::string text = R"({"tabs":[)";
  for (int i = 0; i < 10; ++i) text += (i ? "," : "") + tabJson("https://t" + std::to_string(i) + ".test/");
  text += "]}";
  // The ten saved tabs are taken all or none, so the count stays at 120. The restored mark stays 0
  // too, which leaves the session on offer.
  EXPECT_EQ(restoreFrom(text), RestoreSessionResult::TabLimit);
  EXPECT_EQ(core->tabs.count, 120u);
  EXPECT_EQ(core->sessionFile.restored, 0);
}

TEST_F(SessionFileTest, WithoutTheSessionProviderTheRestoreIsUnavailable) {
  // Slot 1 is the session provider, which depends on the order in which addStandardPlugins fills
  // the table.
  host->table.slots[1].enabled = 0;
  EXPECT_EQ(restoreFrom(R"({"tabs":[)" + tabJson("https://a.test/") + "]}"), RestoreSessionResult::Unavailable);
}

TEST_F(SessionFileTest, LongEngineTitlesAreCutAtCharactersAndTheFileRestoresEveryTab) {
  engine.cutTitlesAtCharacter = false;  // an engine that cuts its titles at a byte count
  std::string twoByte;
  // 256 characters of two bytes make 512 bytes. A cut at 511 bytes would split the last one, so
  // the title must end after 255 characters, at 510 bytes; the ASCII title can use all 511.
  for (int i = 0; i < 256; ++i) twoByte += "é";
  openLoadedTab("https://ascii.test/", std::string(600, 'a'));
  openLoadedTab("https://two.test/", twoByte);
  SessionSnapshotBuffers buffers;
  SessionSnapshot snapshot = buildShutdownSnapshot(*core, buffers);
  // The blank tab is left out of the snapshot. The selection is counted without it, so the active
  // page at index 2 is saved as 1.
  ASSERT_EQ(snapshot.tabs.size(), 2u);
  ASSERT_TRUE(writeSessionFile(*core, snapshot));
  Arena arena;
  SavedSession saved;
  ASSERT_TRUE(parseSessionText(files.contents(kPath), arena, saved));
  ASSERT_EQ(saved.tabCount, 2u);
  EXPECT_EQ(saved.tabs[0].title.size(), 511u);
  EXPECT_EQ(saved.tabs[1].title.size(), 510u);
  EXPECT_EQ(saved.selected, 1u);
  ASSERT_EQ(profile.visits.size(), 2u);
  EXPECT_EQ(profile.visits[0].title.size(), 511u);

  while (core->tabs.count > 1) closeTab(*core, 0);
  // Whatever closing the last tab leaves behind must not survive the restore, as the final count
  // is exactly the two saved tabs.
  closeTab(*core, 0);
  core->sessionFile.restored = 0;
  ASSERT_EQ(restoreLastSession(*core), RestoreSessionResult::Restored);
  EXPECT_EQ(core->tabs.count, 2u);
}

// The key "window" makes the text unreadable to the strict reader. The first write keeps that text
// under the other name before replacing it; the second overwrites without looking, so the copy
// still holds window 1.
TEST_F(SessionFileTest, AnUnreadableFileIsSetAsideAtTheFirstWrite) {
  files.addFile(kPath, R"({"tabs":[],"window":1})");
  ASSERT_TRUE(writeSessionFile(*core, SessionSnapshot{}));
  EXPECT_EQ(files.contents(std::string(kPath) + ".unreadable"), R"({"tabs":[],"window":1})");
  EXPECT_EQ(files.contents(kPath), R"({"version":1,"tabs":[],"selected":null,"groups":[]})");
  files.addFile(kPath, R"({"tabs":[],"window":2})");
  ASSERT_TRUE(writeSessionFile(*core, SessionSnapshot{}));  // looked at once in this run
  EXPECT_EQ(files.contents(std::string(kPath) + ".unreadable"), R"({"tabs":[],"window":1})");
}

TEST_F(SessionFileTest, AReadableFileIsOverwrittenInPlace) {
  files.addFile(kPath, R"({"tabs":[]})");
  ASSERT_TRUE(writeSessionFile(*core, SessionSnapshot{}));
  EXPECT_FALSE(files.exists(std::string(kPath) + ".unreadable"));
}

// The parser keeps a group that no tab uses; only the restore leaves such a group out. That is why
// a text without tabs is enough here.
TEST_F(SessionFileTest, GroupColorsReadAsWordsOrIndexes) {
  for (const char* color : {"2", "\"2\"", "\"amber\""}) {
    Arena arena;
    SavedSession saved;
    std::string text = R"({"tabs":[],"groups":[{"id":1,"name":"x","color":)" + std::string(color) + "}]}";
    ASSERT_TRUE(parseSessionText(text, arena, saved)) << color;
    EXPECT_EQ(saved.groups[0].color, GroupColor::Amber);
  }
}

}  // namespace
}  // namespace vell::test

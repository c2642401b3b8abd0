/*
 * Drives the four per-site rule tables (pop-ups, autoplay, notifications, muted sites) through
 * their setters and readers and compares memory with the JSON on disk. A setter checks the origin,
 * changes one table and writes that table's whole file, while start-up reading turns file text
 * back into a table or rejects it as a whole. The file paths live in the same state as the tables,
 * so they have to be set before a setter can store anything. Loading has to come before the first
 * write, since it is what finds out that an existing file is unreadable and must be kept aside.
 * The last test covers the tool page context and the blocked pop-up record, which share that state
 * but are filled in by hand.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/text.h"
#include "file_test_support.h"
#include "profile/site_rules.h"
#include "profile_test_support.h"

namespace vell {
namespace {

using testing::readFile;
using testing::writeFile;

class SiteRulesTest : public testing::ProfileFolderTest {
 protected:
  // The scratch arena dies with this call, so the loaded rules have to be held in the tables
  // themselves.
  void load() {
    Arena scratch;
    loadSiteRuleFiles(rules, files, scratch);
  }
  // Back to the start state with the paths of the folder, as a new start would be.
  void restart() {
    // The assignment goes through the reference and resets the fixture's own tables in place. It
    // wipes the file paths too, and without setting them again the setters would answer
    // Unavailable.
    rules = SiteRuleState{};
    setProfileTablePaths(tables, folder());
  }

  Arena arena;
  FileAccess& files = posixFileAccess();
  // An alias of the fixture's tables, not a copy, so changes made through it are what the path
  // setup and the file reader see.
  SiteRuleState& rules = tables.siteRules;
};

TEST_F(SiteRulesTest, PopupSetterSequenceWritesTheExactFileAndReloadsTheSameTable) {
  ASSERT_TRUE(setPopupRule(rules, arena, files, "HTTPS://Example.COM:443/x?y", PopupMode::Block));
  ASSERT_TRUE(setPopupRule(rules, arena, files, "http://a.test:8080/", PopupMode::Allow));
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://b.test/", PopupMode::Allow));
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://example.com/", PopupMode::Automatic));
  // Automatic is the default and is stored as no entry, so the fourth call removes example.com
  // from slot 0. The last entry, b.test, moves into the gap, which puts it ahead of a.test:8080.
  const char* expected = R"([{"origin":"https://b.test","mode":"allow"},{"origin":"http://a.test:8080","mode":"allow"}])";
  EXPECT_EQ(readFile(fileInProfile("popup-rules.json")), expected);

  restart();
  load();
  PopupRuleItem items[kRuleTableCapacity];
  ASSERT_EQ(listPopupRules(rules.popups, items), 2u);
  EXPECT_EQ(items[0].origin, "https://b.test");
  EXPECT_EQ(items[1].origin, "http://a.test:8080");
  EXPECT_EQ(popupModeForOrigin(rules, "http://a.test:8080"), PopupMode::Allow);
  EXPECT_EQ(popupModeForOrigin(rules, "https://example.com"), PopupMode::Automatic);
}

// Setting the default for an origin without an entry has nothing to remove. It succeeds without
// creating a file.
TEST_F(SiteRulesTest, DefaultModeForAnUnknownOriginWritesNothing) {
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://a.test/", PopupMode::Automatic));
  ASSERT_TRUE(setOriginMuted(rules, arena, files, "https://a.test", false));
  EXPECT_FALSE(exists("popup-rules.json"));
  EXPECT_FALSE(exists("muted-sites.json"));
}

TEST_F(SiteRulesTest, SixtyFifthOriginIsRefusedAndRemovalMovesTheLastEntry) {
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(setNotificationRule(rules, arena, files, "https://s" + std::to_string(i) + ".test", NotificationMode::Block));
  }
  // The table holds 64 origins. A new one is refused instead of pushing an older one out.
  EXPECT_EQ(setNotificationRule(rules, arena, files, "https://s64.test", NotificationMode::Allow).error(),
            Error::LimitExceeded);
  // Ask is the default for notifications, so this deletes index 3. The last entry, s63 at index
  // 63, is moved there and the count drops to 63; callers must not rely on entries keeping their
  // order.
  ASSERT_TRUE(setNotificationRule(rules, arena, files, "https://s3.test", NotificationMode::Ask));
  EXPECT_EQ(rules.notifications.count, 63u);
  EXPECT_EQ(fieldText(rules.notifications.entries[3].origin), "https://s63.test");
}

TEST_F(SiteRulesTest, AFailedWriteKeepsTheTableAndAnswersUnavailable) {
  ASSERT_TRUE(setAutoplayRule(rules, arena, files, "https://a.test", AutoplayMode::Block));
  // A directory occupies the name of the temporary file, which contains the process id, so the
  // write fails before the real file is touched. Unlike removed write permissions, this also works
  // when the tests run as root.
  std::filesystem::create_directory(fileInProfile("autoplay-rules.json") + "." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(setAutoplayRule(rules, arena, files, "https://a.test", AutoplayMode::Allow).error(), Error::Unavailable);
  // Memory and disk must agree after a failure: both still say block, not the allow that could not
  // be saved.
  EXPECT_EQ(autoplayModeForOrigin(rules, "https://a.test"), AutoplayMode::Block);
  EXPECT_EQ(readFile(fileInProfile("autoplay-rules.json")), R"([{"origin":"https://a.test","mode":"block"}])");
}

TEST_F(SiteRulesTest, WhichSettersRewriteAnUnchangedMode) {
  ASSERT_TRUE(setAutoplayRule(rules, arena, files, "https://a.test", AutoplayMode::Muted));
  ASSERT_TRUE(setNotificationRule(rules, arena, files, "https://a.test", NotificationMode::Allow));
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://a.test", PopupMode::Block));
  // Emptying the files behind the setters' back makes a rewrite visible: a setter that writes
  // restores its rule, one that skips leaves "[]".
  for (const char* name : {"autoplay-rules.json", "notification-rules.json", "popup-rules.json"}) {
    writeFile(fileInProfile(name), "[]");
  }
  ASSERT_TRUE(setAutoplayRule(rules, arena, files, "https://a.test", AutoplayMode::Muted));
  ASSERT_TRUE(setNotificationRule(rules, arena, files, "https://a.test", NotificationMode::Allow));
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://a.test", PopupMode::Block));
  // The autoplay setter returns early when the mode is unchanged. The notification and pop-up
  // setters write the file again even then.
  EXPECT_EQ(readFile(fileInProfile("autoplay-rules.json")), "[]");
  EXPECT_EQ(readFile(fileInProfile("notification-rules.json")), R"([{"origin":"https://a.test","mode":"allow"}])");
  EXPECT_EQ(readFile(fileInProfile("popup-rules.json")), R"([{"origin":"https://a.test","mode":"block"}])");
}

TEST_F(SiteRulesTest, MutedSites) {
  ASSERT_TRUE(setOriginMuted(rules, arena, files, "https://a.test", true));
  ASSERT_TRUE(setOriginMuted(rules, arena, files, "http://b.test:81", true));
  // Muted sites have no mode, so their file is a plain array of origins and being listed is the
  // whole rule.
  EXPECT_EQ(readFile(fileInProfile("muted-sites.json")), R"(["https://a.test","http://b.test:81"])");
  ASSERT_TRUE(setOriginMuted(rules, arena, files, "https://a.test", false));
  EXPECT_EQ(readFile(fileInProfile("muted-sites.json")), R"(["http://b.test:81"])");
  EXPECT_FALSE(findMutedOrigin(rules.muted, "https://a.test").found);
}

TEST_F(SiteRulesTest, SettersTakeOnlyNormalisedOrigins) {
  EXPECT_EQ(setPopupRule(rules, arena, files, "ftp://a.test", PopupMode::Block).error(), Error::InvalidParams);
  // Unlike the pop-up setter, which normalises its input, the autoplay setter refuses an origin
  // that is not already in lower case.
  EXPECT_EQ(setAutoplayRule(rules, arena, files, "HTTPS://A.test", AutoplayMode::Block).error(), Error::InvalidParams);
  EXPECT_EQ(setOriginMuted(rules, arena, files, std::string(400, 'a'), true).error(), Error::InvalidParams);
}

TEST(SiteRulesWithoutProfile, SettersAreUnavailable) {
  // A fresh state has no file paths. Valid origins therefore fail with Unavailable, not
  // InvalidParams.
  SiteRuleState rules;
  Arena arena;
  EXPECT_EQ(setPopupRule(rules, arena, posixFileAccess(), "https://a.test", PopupMode::Block).error(), Error::Unavailable);
  EXPECT_EQ(setOriginMuted(rules, arena, posixFileAccess(), "https://a.test", true).error(), Error::Unavailable);
}

TEST(ModeParsers, WordsAndNumbers) {
  EXPECT_EQ(*parsePopupMode("block"), PopupMode::Block);
  EXPECT_EQ(*parsePopupMode("2"), PopupMode::Block);
  EXPECT_EQ(*parseAutoplayMode("3"), AutoplayMode::Block);
  EXPECT_EQ(*parseNotificationMode("ask"), NotificationMode::Ask);
  // A number must be a bare integer within the enum's range. 256 would turn into 0 if it were
  // narrowed to a byte before the range check, and the long one overflows 64 bits. The 3 is out of
  // range here but is a valid autoplay mode above.
  for (const char* bad : {"Block", "2.0", "-0", "1e0", "3", "-1", "", "256", "99999999999999999999999"}) {
    EXPECT_EQ(parsePopupMode(bad).error(), Error::InvalidEnumTag) << bad;
  }
  EXPECT_EQ(parseAutoplayMode("4").error(), Error::InvalidEnumTag);
}

TEST_F(SiteRulesTest, StartUpReadingOfThePopupFile) {
  std::string seventy = "[";
  for (int i = 0; i < 70; ++i) {
    seventy += std::string(i ? "," : "") + "{\"origin\":\"https://s" + std::to_string(i) + ".test\",\"mode\":2}";
  }
  seventy += "]";
  // More than 64 entries is not an error: the first 64 are kept, s0 to s63, and the remaining six
  // are ignored.
  ASSERT_TRUE(applyRuleFileText(rules, RuleTableId::Popup, seventy, arena));
  EXPECT_EQ(rules.popups.count, 64u);
  EXPECT_EQ(fieldText(rules.popups.entries[63].origin), "https://s63.test");

  ASSERT_TRUE(applyRuleFileText(rules, RuleTableId::Popup,
                                R"([{"origin":"https://A.test","mode":"allow"},{"origin":"https://a.test/x","mode":"block"},
                                    {"origin":"ftp://c.test","mode":"block"},{"origin":"https://d.test","mode":"automatic"},
                                    {"origin":"https://e.test","mode":"2"}])",
                                arena));
  EXPECT_EQ(rules.popups.count, 2u);
  EXPECT_EQ(popupModeForOrigin(rules, "https://a.test"), PopupMode::Allow);
  EXPECT_EQ(popupModeForOrigin(rules, "https://e.test"), PopupMode::Block);

  // A wrong shape rejects the whole text, unlike an unusable origin, which costs just its own
  // entry. The cases are an extra key, no mode, a mode in the wrong case, an object instead of an
  // array, and text after the end.
  for (const char* rejected : {R"([{"origin":"https://a.test","mode":"allow","x":1}])",
                               R"([{"origin":"https://a.test"}])", R"([{"origin":"https://a.test","mode":"Allow"}])",
                               R"({"origin":"https://a.test"})", R"([{"origin":"https://a.test","mode":"allow"}] x)"}) {
    EXPECT_FALSE(applyRuleFileText(rules, RuleTableId::Popup, rejected, arena)) << rejected;
  }
  EXPECT_EQ(rules.popups.count, 2u);  // a rejected text changes nothing
}

TEST_F(SiteRulesTest, EntriesPastAFullTableStillHaveToHaveTheirShape) {
  for (RuleTableId table : {RuleTableId::Popup, RuleTableId::Autoplay, RuleTableId::Notification, RuleTableId::Muted}) {
    std::string text = "[";
    for (int i = 0; i < 70; ++i) {
      const std::string origin = "\"https://s" + std::to_string(i) + ".test\"";
      text += (i ? "," : "") + (table == RuleTableId::Muted ? origin : "{\"origin\":" + origin + ",\"mode\":\"block\"}");
    }
    ASSERT_TRUE(applyRuleFileText(rules, table, text + "]", arena)) << ruleFileName(table);
    // The entry added as number 71 would not be stored anyway, yet its wrong shape still rejects
    // the text. Reading may not stop at a full table, or a damaged file would pass as readable.
    EXPECT_FALSE(applyRuleFileText(rules, table, text + (table == RuleTableId::Muted ? ",7]" : R"(,{"origin":"x"}])"), arena))
        << ruleFileName(table);
  }
  EXPECT_EQ(rules.popups.count, 64u);
  EXPECT_EQ(rules.autoplay.count, 64u);
  EXPECT_EQ(rules.notifications.count, 64u);
  EXPECT_EQ(rules.muted.count, 64u);
}

TEST_F(SiteRulesTest, StartUpReadingOfTheOtherFiles) {
  // A number among the strings is a wrong shape and rejects the list, while "bad" in the next text
  // is a string without a usable origin and is skipped. The two spellings of a.test become one
  // entry.
  EXPECT_FALSE(applyRuleFileText(rules, RuleTableId::Muted, R"(["https://a.test/","https://A.test",7.5e0])", arena));
  ASSERT_TRUE(applyRuleFileText(rules, RuleTableId::Muted, R"(["https://a.test/","https://A.test","bad"])", arena));
  EXPECT_EQ(rules.muted.count, 1u);
  EXPECT_FALSE(applyRuleFileText(rules, RuleTableId::Muted, R"({"a":1})", arena));
  // Mode 0 is automatic, so b.test is not stored and the count stays 1.
  ASSERT_TRUE(applyRuleFileText(rules, RuleTableId::Autoplay,
                                R"([{"origin":"https://a.test","mode":"muted"},{"origin":"https://b.test","mode":0}])",
                                arena));
  EXPECT_EQ(autoplayModeForOrigin(rules, "https://a.test"), AutoplayMode::Muted);
  EXPECT_EQ(rules.autoplay.count, 1u);
  ASSERT_TRUE(applyRuleFileText(rules, RuleTableId::Notification, R"([{"origin":"https://a.test","mode":"block"}])", arena));
  EXPECT_EQ(notificationModeForOrigin(rules, "https://a.test"), NotificationMode::Block);
}

TEST_F(SiteRulesTest, AnUnreadableRuleFileIsSetAsideBeforeTheFirstWrite) {
  std::string path = fileInProfile("popup-rules.json");
  std::string original = R"([{"origin":"https://a.test","mode":"allow","extra":true}])";
  writeFile(path, original);
  // Loading finds the unknown key, leaves the table empty and remembers that the file could not be
  // read. The next write depends on that to rename the file instead of overwriting rules the user
  // may want back.
  load();
  EXPECT_EQ(rules.popups.count, 0u);
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://b.test", PopupMode::Block));
  EXPECT_EQ(readFile(path + ".unreadable"), original);
  EXPECT_EQ(readFile(path), R"([{"origin":"https://b.test","mode":"block"}])");
  // Only before the first write.
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://c.test", PopupMode::Block));
  // Had the second write set the file aside again, the copy would now hold the b.test rule and the
  // original would be lost.
  EXPECT_EQ(readFile(path + ".unreadable"), original);
  // A file too large to read is kept aside the same way; a readable one is not.
  writeFile(fileInProfile("muted-sites.json"), "[\"" + std::string(40000, 'x') + "\"]");
  writeFile(fileInProfile("autoplay-rules.json"), "[]");
  // Both files were written after the first load, so a new start is needed for their state to be
  // examined.
  restart();
  load();
  ASSERT_TRUE(setOriginMuted(rules, arena, files, "https://a.test", true));
  EXPECT_TRUE(exists("muted-sites.json.unreadable"));
  ASSERT_TRUE(setAutoplayRule(rules, arena, files, "https://a.test", AutoplayMode::Block));
  EXPECT_FALSE(exists("autoplay-rules.json.unreadable"));
}

TEST_F(SiteRulesTest, SiteToolContextAndPopupStatus) {
  ASSERT_TRUE(setPopupRule(rules, arena, files, "https://a.test", PopupMode::Block));
  SiteToolContext& context = rules.context;
  context.toolTabId = 7;
  context.siteTabId = 3;
  // Contexts and blocked pop-ups draw from one counter, which is why the pop-up's id below is
  // exactly one above this revision.
  context.revision = nextSiteToolRevision(rules);
  // The copy lengths are the text lengths without the terminating zero: 11 and 17 here, 23 for the
  // address below. They must change together with the texts.
  std::memcpy(context.pluginId, "vell.popups", 11);
  std::memcpy(context.origin, "https://site.test", 17);
  context.valid = 1;
  BlockedPopupRecord& blocked = rules.blocked;
  blocked.tabId = 3;
  blocked.id = nextSiteToolRevision(rules);
  blocked.count = 2;
  std::memcpy(blocked.url, "https://Pop.test:443/ad", 23);
  blocked.present = 1;
  EXPECT_EQ(blocked.id, context.revision + 1);

  EXPECT_EQ(*siteToolContextFor(rules, 7, "vell.popups"), "https://site.test");
  // Both the tool tab and the plug-in id have to match the context. Another tab, or another
  // plug-in in the same tab, gets no origin.
  EXPECT_FALSE(siteToolContextFor(rules, 8, "vell.popups"));
  EXPECT_FALSE(siteToolContextFor(rules, 7, "vell.other"));

  PopupRuleItem items[kRuleTableCapacity];
  char target[321];
  PopupStatus status = getPopupStatus(rules, 7, "vell.popups", items, target);
  EXPECT_EQ(status.ruleCount, 1u);
  EXPECT_EQ(*status.currentOrigin, "https://site.test");
  EXPECT_TRUE(status.blocked);
  EXPECT_EQ(status.blockedCount, 2u);
  // The target is given as a normalised origin, so the capital letter, port 443 and the path /ad
  // do not reach the tool page.
  EXPECT_EQ(status.blockedTarget, "https://pop.test");
  // The rule list belongs to the profile and is returned to a tab without a context too. The
  // current site and the blocked pop-up are tied to the context and stay empty.
  PopupStatus other = getPopupStatus(rules, 8, "vell.popups", items, target);
  EXPECT_EQ(other.ruleCount, 1u);
  EXPECT_FALSE(other.currentOrigin);
  EXPECT_FALSE(other.blocked);
}

}  // namespace
}  // namespace vell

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
  void SetUp() override {
    resetSiteRules();
    ProfileFolderTest::SetUp();
  }
  void TearDown() override {
    ProfileFolderTest::TearDown();
    resetSiteRules();
  }

  void load() {
    Arena scratch;
    loadSiteRuleFiles(files, scratch);
  }

  Arena arena;
  FileAccess& files = posixFileAccess();
};

TEST_F(SiteRulesTest, PopupSetterSequenceWritesTheExactFileAndReloadsTheSameTable) {
  ASSERT_TRUE(setPopupRule(arena, files, "HTTPS://Example.COM:443/x?y", PopupMode::Block));
  ASSERT_TRUE(setPopupRule(arena, files, "http://a.test:8080/", PopupMode::Allow));
  ASSERT_TRUE(setPopupRule(arena, files, "https://b.test/", PopupMode::Allow));
  ASSERT_TRUE(setPopupRule(arena, files, "https://example.com/", PopupMode::Automatic));
  const char* expected = R"([{"origin":"https://b.test","mode":"allow"},{"origin":"http://a.test:8080","mode":"allow"}])";
  EXPECT_EQ(readFile(fileInProfile("popup-rules.json")), expected);

  resetSiteRules();
  setProfileFolder(folder());
  load();
  PopupRuleItem items[kRuleTableCapacity];
  ASSERT_EQ(listPopupRules(popupRuleTable(), items), 2u);
  EXPECT_EQ(items[0].origin, "https://b.test");
  EXPECT_EQ(items[1].origin, "http://a.test:8080");
  EXPECT_EQ(popupModeForOrigin("http://a.test:8080"), PopupMode::Allow);
  EXPECT_EQ(popupModeForOrigin("https://example.com"), PopupMode::Automatic);
}

TEST_F(SiteRulesTest, DefaultModeForAnUnknownOriginWritesNothing) {
  ASSERT_TRUE(setPopupRule(arena, files, "https://a.test/", PopupMode::Automatic));
  ASSERT_TRUE(setOriginMuted(arena, files, "https://a.test", false));
  EXPECT_FALSE(exists("popup-rules.json"));
  EXPECT_FALSE(exists("muted-sites.json"));
}

TEST_F(SiteRulesTest, SixtyFifthOriginIsRefusedAndRemovalMovesTheLastEntry) {
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(setNotificationRule(arena, files, "https://s" + std::to_string(i) + ".test", NotificationMode::Block));
  }
  EXPECT_EQ(setNotificationRule(arena, files, "https://s64.test", NotificationMode::Allow).error(),
            Error::LimitExceeded);
  ASSERT_TRUE(setNotificationRule(arena, files, "https://s3.test", NotificationMode::Ask));
  EXPECT_EQ(notificationRuleTable().count, 63u);
  EXPECT_EQ(fieldText(notificationRuleTable().entries[3].origin), "https://s63.test");
}

TEST_F(SiteRulesTest, AFailedWriteKeepsTheTableAndAnswersUnavailable) {
  ASSERT_TRUE(setAutoplayRule(arena, files, "https://a.test", AutoplayMode::Block));
  std::filesystem::create_directory(fileInProfile("autoplay-rules.json") + "." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(setAutoplayRule(arena, files, "https://a.test", AutoplayMode::Allow).error(), Error::Unavailable);
  EXPECT_EQ(autoplayModeForOrigin("https://a.test"), AutoplayMode::Block);
  EXPECT_EQ(readFile(fileInProfile("autoplay-rules.json")), R"([{"origin":"https://a.test","mode":"block"}])");
}

TEST_F(SiteRulesTest, WhichSettersRewriteAnUnchangedMode) {
  ASSERT_TRUE(setAutoplayRule(arena, files, "https://a.test", AutoplayMode::Muted));
  ASSERT_TRUE(setNotificationRule(arena, files, "https://a.test", NotificationMode::Allow));
  ASSERT_TRUE(setPopupRule(arena, files, "https://a.test", PopupMode::Block));
  for (const char* name : {"autoplay-rules.json", "notification-rules.json", "popup-rules.json"}) {
    writeFile(fileInProfile(name), "[]");
  }
  ASSERT_TRUE(setAutoplayRule(arena, files, "https://a.test", AutoplayMode::Muted));
  ASSERT_TRUE(setNotificationRule(arena, files, "https://a.test", NotificationMode::Allow));
  ASSERT_TRUE(setPopupRule(arena, files, "https://a.test", PopupMode::Block));
  EXPECT_EQ(readFile(fileInProfile("autoplay-rules.json")), "[]");
  EXPECT_EQ(readFile(fileInProfile("notification-rules.json")), R"([{"origin":"https://a.test","mode":"allow"}])");
  EXPECT_EQ(readFile(fileInProfile("popup-rules.json")), R"([{"origin":"https://a.test","mode":"block"}])");
}

TEST_F(SiteRulesTest, MutedSites) {
  ASSERT_TRUE(setOriginMuted(arena, files, "https://a.test", true));
  ASSERT_TRUE(setOriginMuted(arena, files, "http://b.test:81", true));
  EXPECT_EQ(readFile(fileInProfile("muted-sites.json")), R"(["https://a.test","http://b.test:81"])");
  ASSERT_TRUE(setOriginMuted(arena, files, "https://a.test", false));
  EXPECT_EQ(readFile(fileInProfile("muted-sites.json")), R"(["http://b.test:81"])");
  EXPECT_FALSE(findMutedOrigin(mutedSiteList(), "https://a.test").found);
}

TEST_F(SiteRulesTest, SettersTakeOnlyNormalisedOrigins) {
  EXPECT_EQ(setPopupRule(arena, files, "ftp://a.test", PopupMode::Block).error(), Error::InvalidParams);
  EXPECT_EQ(setAutoplayRule(arena, files, "HTTPS://A.test", AutoplayMode::Block).error(), Error::InvalidParams);
  EXPECT_EQ(setOriginMuted(arena, files, std::string(400, 'a'), true).error(), Error::InvalidParams);
}

TEST(SiteRulesWithoutProfile, SettersAreUnavailable) {
  resetSiteRules();
  Arena arena;
  EXPECT_EQ(setPopupRule(arena, posixFileAccess(), "https://a.test", PopupMode::Block).error(), Error::Unavailable);
  EXPECT_EQ(setOriginMuted(arena, posixFileAccess(), "https://a.test", true).error(), Error::Unavailable);
}

TEST(ModeParsers, WordsAndNumbers) {
  EXPECT_EQ(*parsePopupMode("block"), PopupMode::Block);
  EXPECT_EQ(*parsePopupMode("2"), PopupMode::Block);
  EXPECT_EQ(*parseAutoplayMode("3"), AutoplayMode::Block);
  EXPECT_EQ(*parseNotificationMode("ask"), NotificationMode::Ask);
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
  ASSERT_TRUE(applyRuleFileText(RuleTableId::Popup, seventy, arena));
  EXPECT_EQ(popupRuleTable().count, 64u);
  EXPECT_EQ(fieldText(popupRuleTable().entries[63].origin), "https://s63.test");

  ASSERT_TRUE(applyRuleFileText(RuleTableId::Popup,
                                R"([{"origin":"https://A.test","mode":"allow"},{"origin":"https://a.test/x","mode":"block"},
                                    {"origin":"ftp://c.test","mode":"block"},{"origin":"https://d.test","mode":"automatic"},
                                    {"origin":"https://e.test","mode":"2"}])",
                                arena));
  EXPECT_EQ(popupRuleTable().count, 2u);
  EXPECT_EQ(popupModeForOrigin("https://a.test"), PopupMode::Allow);
  EXPECT_EQ(popupModeForOrigin("https://e.test"), PopupMode::Block);

  for (const char* rejected : {R"([{"origin":"https://a.test","mode":"allow","x":1}])",
                               R"([{"origin":"https://a.test"}])", R"([{"origin":"https://a.test","mode":"Allow"}])",
                               R"({"origin":"https://a.test"})", R"([{"origin":"https://a.test","mode":"allow"}] x)"}) {
    EXPECT_FALSE(applyRuleFileText(RuleTableId::Popup, rejected, arena)) << rejected;
  }
  EXPECT_EQ(popupRuleTable().count, 2u);  // a rejected text changes nothing
}

TEST_F(SiteRulesTest, EntriesPastAFullTableStillHaveToHaveTheirShape) {
  for (RuleTableId table : {RuleTableId::Popup, RuleTableId::Autoplay, RuleTableId::Notification, RuleTableId::Muted}) {
    std::string text = "[";
    for (int i = 0; i < 70; ++i) {
      const std::string origin = "\"https://s" + std::to_string(i) + ".test\"";
      text += (i ? "," : "") + (table == RuleTableId::Muted ? origin : "{\"origin\":" + origin + ",\"mode\":\"block\"}");
    }
    ASSERT_TRUE(applyRuleFileText(table, text + "]", arena)) << ruleFileName(table);
    EXPECT_FALSE(applyRuleFileText(table, text + (table == RuleTableId::Muted ? ",7]" : R"(,{"origin":"x"}])"), arena))
        << ruleFileName(table);
  }
  EXPECT_EQ(popupRuleTable().count, 64u);
  EXPECT_EQ(autoplayRuleTable().count, 64u);
  EXPECT_EQ(notificationRuleTable().count, 64u);
  EXPECT_EQ(mutedSiteList().count, 64u);
}

TEST_F(SiteRulesTest, StartUpReadingOfTheOtherFiles) {
  EXPECT_FALSE(applyRuleFileText(RuleTableId::Muted, R"(["https://a.test/","https://A.test",7.5e0])", arena));
  ASSERT_TRUE(applyRuleFileText(RuleTableId::Muted, R"(["https://a.test/","https://A.test","bad"])", arena));
  EXPECT_EQ(mutedSiteList().count, 1u);
  EXPECT_FALSE(applyRuleFileText(RuleTableId::Muted, R"({"a":1})", arena));
  ASSERT_TRUE(applyRuleFileText(RuleTableId::Autoplay,
                                R"([{"origin":"https://a.test","mode":"muted"},{"origin":"https://b.test","mode":0}])",
                                arena));
  EXPECT_EQ(autoplayModeForOrigin("https://a.test"), AutoplayMode::Muted);
  EXPECT_EQ(autoplayRuleTable().count, 1u);
  ASSERT_TRUE(applyRuleFileText(RuleTableId::Notification, R"([{"origin":"https://a.test","mode":"block"}])", arena));
  EXPECT_EQ(notificationModeForOrigin("https://a.test"), NotificationMode::Block);
}

TEST_F(SiteRulesTest, AnUnreadableRuleFileIsSetAsideBeforeTheFirstWrite) {
  std::string path = fileInProfile("popup-rules.json");
  std::string original = R"([{"origin":"https://a.test","mode":"allow","extra":true}])";
  writeFile(path, original);
  load();
  EXPECT_EQ(popupRuleTable().count, 0u);
  ASSERT_TRUE(setPopupRule(arena, files, "https://b.test", PopupMode::Block));
  EXPECT_EQ(readFile(path + ".unreadable"), original);
  EXPECT_EQ(readFile(path), R"([{"origin":"https://b.test","mode":"block"}])");
  // Only before the first write.
  ASSERT_TRUE(setPopupRule(arena, files, "https://c.test", PopupMode::Block));
  EXPECT_EQ(readFile(path + ".unreadable"), original);
  // A file too large to read is kept aside the same way; a readable one is not.
  writeFile(fileInProfile("muted-sites.json"), "[\"" + std::string(40000, 'x') + "\"]");
  writeFile(fileInProfile("autoplay-rules.json"), "[]");
  resetSiteRules();
  setProfileFolder(folder());
  load();
  ASSERT_TRUE(setOriginMuted(arena, files, "https://a.test", true));
  EXPECT_TRUE(exists("muted-sites.json.unreadable"));
  ASSERT_TRUE(setAutoplayRule(arena, files, "https://a.test", AutoplayMode::Block));
  EXPECT_FALSE(exists("autoplay-rules.json.unreadable"));
}

TEST_F(SiteRulesTest, SiteToolContextAndPopupStatus) {
  ASSERT_TRUE(setPopupRule(arena, files, "https://a.test", PopupMode::Block));
  SiteToolContext& context = siteToolContext();
  context.toolTabId = 7;
  context.siteTabId = 3;
  context.revision = nextSiteToolRevision();
  std::memcpy(context.pluginId, "vell.popups", 11);
  std::memcpy(context.origin, "https://site.test", 17);
  context.valid = 1;
  BlockedPopupRecord& blocked = blockedPopupRecord();
  blocked.tabId = 3;
  blocked.id = nextSiteToolRevision();
  blocked.count = 2;
  std::memcpy(blocked.url, "https://Pop.test:443/ad", 23);
  blocked.present = 1;
  EXPECT_EQ(blocked.id, context.revision + 1);

  EXPECT_EQ(*siteToolContextFor(7, "vell.popups"), "https://site.test");
  EXPECT_FALSE(siteToolContextFor(8, "vell.popups"));
  EXPECT_FALSE(siteToolContextFor(7, "vell.other"));

  PopupRuleItem items[kRuleTableCapacity];
  char target[321];
  PopupStatus status = getPopupStatus(7, "vell.popups", items, target);
  EXPECT_EQ(status.ruleCount, 1u);
  EXPECT_EQ(*status.currentOrigin, "https://site.test");
  EXPECT_TRUE(status.blocked);
  EXPECT_EQ(status.blockedCount, 2u);
  EXPECT_EQ(status.blockedTarget, "https://pop.test");
  PopupStatus other = getPopupStatus(8, "vell.popups", items, target);
  EXPECT_EQ(other.ruleCount, 1u);
  EXPECT_FALSE(other.currentOrigin);
  EXPECT_FALSE(other.blocked);
}

}  // namespace
}  // namespace vell

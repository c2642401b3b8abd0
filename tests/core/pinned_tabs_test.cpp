// The pinned tabs file: the start-up reader and the writer.
#include <gtest/gtest.h>

#include "core/pinned_tabs.h"
#include "core/tab_life_cycle.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

constexpr const char* kPath = "P:\\profile\\pinned-tabs.json";

class PinnedTabsTest : public CoreTest {
 protected:
  // Builds one entry of the file. Nothing is escaped, so the arguments must be valid inside JSON
  // strings, and `extra` must bring its own leading comma, as in ,"group":1.
  static std::string entry(const std::string& url, const std::string& title, const std::string& extra = "") {
    return R"({"url":")" + url + R"(","title":")" + title + "\"" + extra + "}";
  }
};

TEST_F(PinnedTabsTest, ThirtyValidEntriesGiveTwentyFourPinnedDormantTabs) {
  std::string text = "[";
  // Every entry but the first is preceded by a comma, which keeps the list valid JSON.
  for (int i = 0; i < 30; ++i) text += (i ? "," : "") + entry("https://p" + std::to_string(i) + ".test/", "P");
  files.addFile(kPath, text + "]");
  restorePinnedTabs(*core);
  ASSERT_EQ(core->tabs.count, 24u);
  for (std::uint64_t i = 0; i < 24; ++i) {
    // Restored tabs start without a loaded page or a session snapshot. They count as having
    // content all the same, because their address is known.
    EXPECT_EQ(tab(i).state, TabState::Dormant);
    EXPECT_TRUE(tab(i).pinned);
    EXPECT_TRUE(tab(i).hasContent);
    EXPECT_EQ(tab(i).sessionSnapshot, nullptr);
  }
  // The first 24 entries in file order are kept: the last tab is p23, and p24 to p29 are left out.
  EXPECT_EQ(slotUrl(tab(23)), "https://p23.test/");
}

TEST_F(PinnedTabsTest, UnusableFilesAndEntries) {
  // An unknown key in one entry makes the whole file unusable, even though the address and title
  // are good.
  files.addFile(kPath, "[" + entry("https://a.test/", "A", R"(,"group":1)") + "]");
  restorePinnedTabs(*core);
  EXPECT_EQ(core->tabs.count, 0u);

  // Milder faults cost less: a title of 600 characters is dropped while its tab stays, and an
  // entry whose address is not valid is skipped by itself.
  files.addFile(kPath, "[" + entry("https://a.test/", std::string(600, 't')) + "," + entry("notaddress", "x") + "]");
  restorePinnedTabs(*core);
  ASSERT_EQ(core->tabs.count, 1u);
  EXPECT_EQ(slotTitle(tab(0)), "");
}

TEST_F(PinnedTabsTest, ClosingTheLastPinnedTabWritesAnEmptyList) {
  files.addFile(kPath, "[" + entry("https://a.test/", "A") + "]");
  restorePinnedTabs(*core);
  // A second tab is opened so that closing the pinned one does not leave the window without tabs.
  openTab(*core, {}, false);
  // The close itself writes the file. No clock is moved and no writer is called before the content
  // is checked.
  closeTab(*core, 0);
  EXPECT_EQ(files.contents(kPath), "[]");
}

TEST_F(PinnedTabsTest, TheWriterListsTheLeadingPinnedTabsWithAddresses) {
  openLoadedTab("https://a.test/", "A \"quoted\"");
  openLoadedTab("https://b.test/", "B");
  openLoadedTab("https://c.test/", "C");
  // The first two tabs are pinned and the third is not. The second then drops out as a form
  // result, which leaves one entry, whose quotes must come out escaped.
  tab(0).pinned = 1;
  tab(1).pinned = 1;
  tab(1).nonGet = 1;  // a form post result is left out
  ASSERT_TRUE(writePinnedTabs(*core));
  EXPECT_EQ(files.contents(kPath), R"([{"url":"https://a.test/","title":"A \"quoted\""}])");
}

TEST_F(PinnedTabsTest, AFileWithAnUnknownKeyIsSetAsideAtTheNextWrite) {
  const std::string unreadable = "[" + entry("https://a.test/", "A", R"(,"group":1)") + "]";
  files.addFile(kPath, unreadable);
  restorePinnedTabs(*core);
  // The earlier read found the file unusable. The write therefore moves the old text to the
  // .unreadable name first, so that the new empty list does not destroy it.
  ASSERT_TRUE(writePinnedTabs(*core));
  EXPECT_EQ(files.contents(std::string(kPath) + ".unreadable"), unreadable);
  EXPECT_EQ(files.contents(kPath), "[]");
}

TEST_F(PinnedTabsTest, AWriterThatNoReaderWentBeforeChecksTheFileFirst) {
  files.addFile(kPath, "{not json");
  // No restore ran here, so the writer cannot rely on an earlier verdict and has to read the file
  // before replacing it.
  ASSERT_TRUE(writePinnedTabs(*core));
  EXPECT_EQ(files.contents(std::string(kPath) + ".unreadable"), "{not json");
}

TEST_F(PinnedTabsTest, LoadsInAPinnedTabScheduleOneSave) {
  openLoadedTab("https://a.test/", "A");
  // The tab is pinned after its first load, so the save checked below is scheduled by the second
  // one.
  tab(0).pinned = 1;
  clock.advance(10);
  commitAndFinish(0, "https://a.test/2", "A2");
  EXPECT_TRUE(core->tabs.pinnedSavePending);
  std::uint64_t deadline = core->tabs.pinnedSaveDeadline;
  EXPECT_EQ(deadline, clock.tickMs() + kPinnedSaveDelayMs);
  clock.advance(100);
  commitAndFinish(0, "https://a.test/3", "A3");
  // The second load, 100 ms later, must not push the deadline back, or a tab that keeps loading
  // could delay the save without end.
  EXPECT_EQ(core->tabs.pinnedSaveDeadline, deadline);
  ASSERT_TRUE(writePinnedTabs(*core));
  EXPECT_FALSE(core->tabs.pinnedSavePending);
}

TEST_F(PinnedTabsTest, AFailedWriteAfterClosingAPinnedTabRetriesLater) {
  openLoadedTab("https://a.test/", "A");
  openLoadedTab("https://b.test/", "B");
  tab(0).pinned = 1;
  // The close still goes ahead when its write fails. What remains is a pending save with the retry
  // delay for closed tabs, which differs from the delay after a load.
  files.failWrites = true;
  closeTab(*core, 0);
  EXPECT_TRUE(core->tabs.pinnedSavePending);
  EXPECT_EQ(core->tabs.pinnedSaveDeadline, clock.tickMs() + kPinnedCloseRetryMs);
}

}  // namespace
}  // namespace vell::test

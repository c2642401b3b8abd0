// Web storage pages and edits.
#include "tests/profile/sitedata/fake_site_host.h"

namespace vell::testing {
namespace {

// Covers paged reading and editing of web storage on top of a session that is Ready at generation
// 7. Every test starts from this snapshot, whose local group holds a complete entry at index 0 and
// a shortened one at index 1. Page requests count their own revisions and leave the session as it
// is. An edit quotes the generation it was based on, is posted as the next snapshot request and so
// makes the session Pending. Clearing takes the same route once a dialog has been confirmed.
constexpr std::string_view kSnapshotWithLocal =
    R"({"cookies":null,"local":{"entries":[{"name":"a","value":"1","shortened":false},)"
    R"({"name":"long","value":"cut","shortened":true}],"more":false},"session":{"entries":[],"more":false}})";

// Leaves the owner's page in front at generation 7. Page revisions start at 1, so a mix-up of the
// two numbers would show.
class StorageTest : public SiteSessionTest {
 protected:
  void SetUp() override {
    readyAt(7, kSnapshotWithLocal);
    host.active = kPageTab;
  }

  // The fixed arguments choose the local group, generation 7 and the order that is posted as
  // "native".
  bool requestPage(std::string_view query = "", std::uint32_t offset = 0, bool refresh = false) {
    return inspector.requestStoragePage(kPageTab, kOwner, false, 7, query, offset, 0, refresh);
  }

  // Builds a bare array, since a page reply has its entries directly beside the totals and not in
  // a group object with "more".
  std::string entriesJson(std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
      out += std::string(i ? "," : "") + "{\"name\":\"k" + std::to_string(i) + "\",\"value\":\"v\",\"shortened\":false}";
    }
    return out + "]";
  }
};

TEST_F(StorageTest, APageRequestIsPostedOnceWithItsOwnRevision) {
  const std::size_t before = host.posted.size();
  ASSERT_TRUE(requestPage());
  ASSERT_EQ(host.posted.size(), before + 1);
  EXPECT_EQ(host.lastPost().message, SitePageMessage::InspectStoragePage);
  // The page counter starts at 1 although the session is at generation 7.
  EXPECT_EQ(host.lastPost().number, 1u);
  EXPECT_EQ(host.lastPost().argument, R"({"generation":"7","group":"local","query":"","offset":0,"order":"native"})");
  // The same request while the first is outstanding succeeds without a post; the refresh flag
  // below forces one, with revision 2.
  ASSERT_TRUE(requestPage());
  EXPECT_EQ(host.posted.size(), before + 1);
  ASSERT_TRUE(requestPage("", 0, true));
  EXPECT_EQ(host.lastPost().number, 2u);
  // A query may have 512 bytes and not 513. Order 3 and the outdated generation 6 are refused as
  // well.
  EXPECT_TRUE(requestPage(std::string(512, 'q')));
  EXPECT_FALSE(requestPage(std::string(513, 'q')));
  EXPECT_FALSE(inspector.requestStoragePage(kPageTab, kOwner, false, 7, "", 0, 3, false));
  EXPECT_FALSE(inspector.requestStoragePage(kPageTab, kOwner, false, 6, "", 0, 0, false));
}

TEST_F(StorageTest, PageRepliesAreCheckedAgainstTheirCounts) {
  struct Case {
    std::string payload;
    std::uint32_t offset;
    bool accepted;
  };
  // The entries must fill the page exactly: with total 40 at offset 0 that is 32, so 31 and 33
  // both fail. Past the end, offset 32 of 3, it is none. The total may not exceed storageCount.
  // Counts may be written "3" or 3.0, but 4294967296 is one more than 32 bits hold.
  const Case cases[] = {
      {"{\"entries\":" + entriesJson(3) + ",\"total\":\"3\",\"storageCount\":3}", 0, true},
      {"{\"entries\":" + entriesJson(3) + ",\"total\":3.0,\"storageCount\":5}", 0, true},
      {"{\"entries\":" + entriesJson(32) + ",\"total\":40,\"storageCount\":40}", 0, true},
      {"{\"entries\":" + entriesJson(33) + ",\"total\":40,\"storageCount\":40}", 0, false},
      {"{\"entries\":" + entriesJson(31) + ",\"total\":40,\"storageCount\":40}", 0, false},
      {"{\"entries\":" + entriesJson(3) + ",\"total\":4,\"storageCount\":3}", 0, false},
      {"{\"entries\":" + entriesJson(3) + ",\"total\":3,\"storageCount\":3,\"more\":false}", 0, false},
      {"{\"entries\":[],\"total\":3,\"storageCount\":3}", 32, true},
      {"{\"entries\":" + entriesJson(1) + ",\"total\":3,\"storageCount\":3}", 32, false},
      {"{\"entries\":" + entriesJson(3) + ",\"total\":3,\"storageCount\":4294967296}", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 100));
    // The refresh flag makes sure that a request goes out even where a case repeats the offset
    // before it.
    ASSERT_TRUE(requestPage("", c.offset, true));
    const std::uint64_t revision = host.lastPost().number;
    inspector.onStoragePage(kInspectedTab, revision, c.payload);
    // A refused reply also ends the wait, so the page becomes Unavailable at once and not at the
    // deadline.
    EXPECT_FALSE(inspector.storagePage().pending);
    EXPECT_EQ(inspector.storagePage().resultPresent, c.accepted);
    EntrySummary summaries[kGroupEntryLimit];
    const StoragePageView view = inspector.getStoragePageResult(7, c.offset, summaries);
    EXPECT_EQ(view.state, c.accepted ? QueryState::Ready : QueryState::Unavailable);
  }
  // The last case was refused, and its total of 3 has left no trace.
  EXPECT_EQ(inspector.storagePage().total, 0u);
  ASSERT_TRUE(requestPage("", 0, true));
  inspector.onStoragePage(kInspectedTab, host.lastPost().number, "{\"entries\":" + entriesJson(3) + ",\"total\":\"3\",\"storageCount\":3}");
  EXPECT_EQ(inspector.storagePage().total, 3u);
}

TEST_F(StorageTest, AReplyOfThePreviousPageOrAfterTheDeadlineIsDropped) {
  ASSERT_TRUE(requestPage());
  // The new query replaces the page awaited, and its request gets revision 2.
  ASSERT_TRUE(requestPage("x"));
  const std::string reply = "{\"entries\":[],\"total\":0,\"storageCount\":0}";
  // The reply for the replaced query is ignored and does not end the wait for revision 2.
  inspector.onStoragePage(kInspectedTab, 1, reply);
  EXPECT_TRUE(inspector.storagePage().pending);
  clock.advance(5000);
  inspector.onTick();
  // The revision is right, but 5000 ms have passed and the request has been given up.
  inspector.onStoragePage(kInspectedTab, 2, reply);
  EXPECT_FALSE(inspector.storagePage().resultPresent);
  // A page that times out does not fail the session, unlike a snapshot request that does.
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
}

TEST_F(StorageTest, CreatePostsAMutationWithTheNextGeneration) {
  ASSERT_TRUE(inspector.createStorageEntry(kPageTab, kOwner, false, 7, "k", "v"));
  EXPECT_EQ(host.lastPost().message, SitePageMessage::InspectSite);
  // The post is numbered 7 + 1 = 8, while "revision" in the argument names 7, the generation the
  // edit was based on.
  EXPECT_EQ(host.lastPost().number, 8u);
  EXPECT_EQ(host.lastPost().argument,
            R"({"revision":"7","group":"local","key":"k","previous":null,"replacement":"v","new_key":null,)"
            R"("clear":false,"expire_cookie":null})");
  EXPECT_EQ(inspector.session().state, SiteDataState::Pending);
  // The old snapshot goes as soon as the edit is posted, so its values cannot be shown as current
  // while the reply is awaited.
  EXPECT_EQ(inspector.snapshot(), nullptr);
  EXPECT_FALSE(inspector.session().pendingMutation.pending);
}

TEST_F(StorageTest, EditsOutsideTheirLimitsAreRefused) {
  EXPECT_FALSE(inspector.createStorageEntry(kPageTab, kOwner, false, 7, "k", std::string(1025, 'v')));
  EXPECT_FALSE(inspector.createStorageEntry(kPageTab, kOwner, false, 7, std::string(513, 'k'), "v"));
  // A lone 0xff byte is not valid UTF-8.
  EXPECT_FALSE(inspector.createStorageEntry(kPageTab, kOwner, false, 7, "k", "\xff"));
  // "a" is already the name of entry 0, so this rename would change nothing.
  EXPECT_FALSE(inspector.updateStorageEntry(kPageTab, kOwner, false, 0, 7, std::nullopt, std::nullopt, "a"));
  // Entry 1 is shortened. Its full value is not known and could not be quoted as the previous one.
  EXPECT_FALSE(inspector.updateStorageEntry(kPageTab, kOwner, false, 1, 7, std::nullopt, std::nullopt, "b"));
  // The group has two entries, so index 2 is past the end.
  EXPECT_FALSE(inspector.updateStorageEntry(kPageTab, kOwner, false, 2, 7, std::nullopt, std::nullopt, "b"));
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  // Exactly 1024 bytes are allowed. This comes last because a successful edit leaves the Ready
  // state that the refusals above rely on.
  ASSERT_TRUE(inspector.createStorageEntry(kPageTab, kOwner, false, 7, "k", std::string(1024, 'v')));
}

TEST_F(StorageTest, UpdateWithNeitherValueNorKeyRemovesTheEntry) {
  // The first empty argument is the page revision, so index 0 means the snapshot's entry "a"; the
  // other two are the new value and the new key. The removal still quotes the previous value "1".
  ASSERT_TRUE(inspector.updateStorageEntry(kPageTab, kOwner, false, 0, 7, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(host.lastPost().argument,
            R"({"revision":"7","group":"local","key":"a","previous":"1","replacement":null,"new_key":null,)"
            R"("clear":false,"expire_cookie":null})");
}

TEST_F(StorageTest, UpdatesQuoteTheStoragePageTheyWereShown) {
  ASSERT_TRUE(requestPage());
  const std::uint64_t revision = host.lastPost().number;
  inspector.onStoragePage(kInspectedTab, revision,
                          R"({"entries":[{"name":"p","value":"q","shortened":false}],"total":1,"storageCount":1})");
  ASSERT_TRUE(inspector.storagePage().resultPresent);
  // The third field says that the index counts within the storage page of this revision, not
  // within the snapshot.
  const auto value = inspector.getStorageValue(kPageTab, kOwner, {7, revision, true, 0, StorageGroup::Local});
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "q");
  // A revision other than that of the page held is refused, and so is the session group on the
  // next line, since the page is of the local group.
  EXPECT_FALSE(inspector.updateStorageEntry(kPageTab, kOwner, false, 0, 7, revision + 1, "r", std::nullopt));
  EXPECT_FALSE(inspector.updateStorageEntry(kPageTab, kOwner, true, 0, 7, revision, "r", std::nullopt));
  // With the page's revision, index 0 is "p" from the page and not "a" from the snapshot. Value
  // and key can change in one edit.
  ASSERT_TRUE(inspector.updateStorageEntry(kPageTab, kOwner, false, 0, 7, revision, "r", "s"));
  EXPECT_EQ(host.lastPost().argument,
            R"({"revision":"7","group":"local","key":"p","previous":"q","replacement":"r","new_key":"s",)"
            R"("clear":false,"expire_cookie":null})");
  EXPECT_FALSE(inspector.storagePage().valid);  // every edit forgets the page
}

TEST_F(StorageTest, TheOwnersPageInFrontAgainDropsTheStoragePageButKeepsTheSnapshot) {
  ASSERT_TRUE(requestPage());
  inspector.onOwnerPageActivated();
  EXPECT_FALSE(inspector.storagePage().valid);
  // Only the page is forgotten, so coming back to the front costs no new snapshot request.
  EXPECT_NE(inspector.snapshot(), nullptr);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
}

TEST_F(StorageTest, ClearingAsksFirstAndACancelChangesNothing) {
  // Just one answer is queued. The second dialog below has none left and counts as confirmed.
  host.dialogAnswers = {false};
  const std::size_t before = host.posted.size();
  EXPECT_EQ(inspector.clearStorageWithConfirmation(kPageTab, kOwner, true, 7), ChangeOutcome::Cancelled);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, "清空站点存储？");
  // The text names the origin and the storage concerned, and warns that entries outside the filter
  // results go too. Only the session variant speaks of the current tab.
  EXPECT_EQ(host.dialogs[0].text, std::string("清空 ") + std::string(kOrigin) +
                                      " 的当前标签 Session Storage 全部条目？\n此操作也会移除筛选结果之外的条目。");
  EXPECT_EQ(host.posted.size(), before);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  // The flag must be lowered after a cancel as well, or the second clearing below would be
  // refused.
  EXPECT_FALSE(inspector.session().confirmationOpen);

  EXPECT_EQ(inspector.clearStorageWithConfirmation(kPageTab, kOwner, false, 7), ChangeOutcome::Started);
  EXPECT_EQ(host.dialogs[1].text, std::string("清空 ") + std::string(kOrigin) +
                                      " 的 Local Storage 全部条目？\n此操作也会移除筛选结果之外的条目。");
  // Clearing uses the same argument as an edit, marked by "clear" and without a previous value.
  EXPECT_EQ(host.lastPost().argument,
            R"({"revision":"7","group":"local","key":"","previous":null,"replacement":null,"new_key":null,)"
            R"("clear":true,"expire_cookie":null})");
}

TEST_F(StorageTest, WhileAConfirmationIsOpenOtherChangesAreRefused) {
  // Both results start as the opposite of what is expected, so the checks fail if the callback
  // never runs.
  ChangeOutcome inner = ChangeOutcome::Started;
  bool innerCreate = true;
  // The callback runs inside the outer call, while its dialog is still open, so these are nested
  // calls into the same inspector.
  host.duringDialog = [&] {
    inner = inspector.clearStorageWithConfirmation(kPageTab, kOwner, false, 7);
    innerCreate = inspector.createStorageEntry(kPageTab, kOwner, false, 7, "k", "v");
  };
  host.dialogAnswers = {false};
  EXPECT_EQ(inspector.clearStorageWithConfirmation(kPageTab, kOwner, true, 7), ChangeOutcome::Cancelled);
  // The nested call reports Unavailable, not Cancelled, because nobody was asked about it.
  EXPECT_EQ(inner, ChangeOutcome::Unavailable);
  EXPECT_FALSE(innerCreate);
}

TEST_F(StorageTest, ASessionThatChangedDuringTheDialogIsNotCleared) {
  // No answer is queued, so the dialog counts as confirmed, but the inspection ends while it is
  // open. The session therefore has to be checked again after the dialog; a check made only before
  // it would let the clearing through.
  host.duringDialog = [&] { inspector.endInspectionOfTab(kInspectedTab); };
  const std::size_t before = host.posted.size();
  EXPECT_EQ(inspector.clearStorageWithConfirmation(kPageTab, kOwner, true, 7), ChangeOutcome::Unavailable);
  EXPECT_EQ(host.posted.size(), before);
}

}  // namespace
}  // namespace vell::testing

// IndexedDB structures, record pages and changes, and Cache Storage removal.
#include "tests/profile/sitedata/fake_site_host.h"

namespace vell::testing {
namespace {

// Tests address entries by position. Database 0 is the usable one; 1 has a cut name, 2 has no
// version and 3 has version 0. Cache 0 needs JSON escapes, cache 1 holds a NUL and cache 2 has a
// cut name.
constexpr std::string_view kCatalog =
    R"({"indexedDB":{"entries":[{"name":"db1","version":3,"shortened":false},)"
    R"({"name":"cut","version":1,"shortened":true},{"name":"none","version":null,"shortened":false},)"
    R"({"name":"zero","version":0,"shortened":false}],"more":false},)"
    R"("cacheStorage":{"entries":[{"name":"a\"b\\c","shortened":false},{"name":"a\u0000b","shortened":false},)"
    R"({"name":"long","shortened":true}],"more":false}})";

// The smallest full structure: one store with a key path and one index whose key path is null.
// Store 0 is therefore the one valid store number.
constexpr std::string_view kStructure =
    R"({"state":"ready","stores":[{"name":"s","shortened":false,"keyPath":{"parts":["id"],"compound":false,)"
    R"("shortened":false},"autoIncrement":false,"indexes":[{"name":"i","keyPath":null,"unique":true,)"
    R"("multiEntry":false,"shortened":false}],"more":false}],"more":false})";

// Builds a JSON array of equal records; a count of 0 gives "[]". The key is inserted without
// escaping, so it must already be valid inside a JSON string.
std::string records(std::size_t count, const std::string& key = "1", bool keyShortened = false) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    out += std::string(i ? "," : "") + "{\"key\":{\"text\":\"" + key + "\",\"shortened\":" +
           (keyShortened ? "true" : "false") + "},\"value\":{\"text\":\"v\",\"shortened\":false}}";
  }
  return out + "]";
}

// Every test starts from a ready session at generation 7 with kCatalog loaded. Queries build on
// each other: a structure request yields a revision, a record page names that revision, and a
// record removal names both. Each reply must carry the number of its post, which the helpers read
// from the host.
class DatabaseTest : public SiteSessionTest {
 protected:
  void SetUp() override {
    readyAt(7);
    withCatalog(kCatalog);
    host.active = kPageTab;
  }

  // Asks for database 0, answers with kStructure and returns the number of the request. Later
  // record calls need it to prove which structure they refer to.
  std::uint64_t structureReady() {
    EXPECT_TRUE(inspector.requestDatabase(kPageTab, kOwner, 0, 7, false));
    const std::uint64_t revision = host.lastPost().number;
    inspector.onDatabaseReply(kInspectedTab, revision, kStructure);
    EXPECT_TRUE(inspector.databaseStructure().resultPresent);
    return revision;
  }

  // Fetches the page at offset 0. The final true asks again even if that page is already held, so
  // the helper can be called repeatedly. Acceptance is not checked here, because some tests feed
  // it bad replies.
  std::uint64_t pageReady(std::uint64_t structure, const std::string& reply) {
    EXPECT_TRUE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 0, true));
    const std::uint64_t revision = host.lastPost().number;
    inspector.onDatabaseReply(kInspectedTab, revision, reply);
    return revision;
  }

  // A database post is one line of JSON, a line break and then the page script. This returns the
  // JSON, or the whole text if there is no line break.
  static std::string queryLine(const std::string& argument) { return argument.substr(0, argument.find('\n')); }
};

TEST_F(DatabaseTest, StructureRequestsCarryTheirOwnNumberAndTheScript) {
  ASSERT_TRUE(inspector.requestDatabase(kPageTab, kOwner, 0, 7, false));
  const PostedMessage& post = host.lastPost();
  EXPECT_EQ(post.message, SitePageMessage::InspectDatabase);
  // Database requests have a counter of their own that starts at 1, apart from the session
  // generation 7 sent as "revision".
  EXPECT_EQ(post.number, 1u);
  EXPECT_EQ(post.argument, std::string(R"({"name":"db1","version":3,"revision":7})") + "\n" +
                               std::string(indexedDbPageScript()));
  const std::size_t posts = host.posted.size();
  // Even a forced request is not posted while one is waiting. It still returns true, since an
  // answer is on its way.
  EXPECT_TRUE(inspector.requestDatabase(kPageTab, kOwner, 0, 7, true));  // pending: nothing posted
  EXPECT_EQ(host.posted.size(), posts);
  EXPECT_EQ(inspector.getDatabaseResult(kPageTab, kOwner, 7, 0).state, QueryState::Pending);
  // In turn: a cut name, no version, version 0 and a position past the end. The first would not
  // name the database in full, and the next two give no usable version.
  for (std::uint32_t index : {1u, 2u, 3u, 4u}) EXPECT_FALSE(inspector.requestDatabase(kPageTab, kOwner, index, 7, false));
  // Generation 6 is older than the session's 7, so the position may refer to a different catalog.
  EXPECT_FALSE(inspector.requestDatabase(kPageTab, kOwner, 0, 6, false));
}

TEST_F(DatabaseTest, RecordPagesNameTheStoreAndAReachableOffset) {
  const std::uint64_t structure = structureReady();
  const DatabaseView view = inspector.getDatabaseResult(kPageTab, kOwner, 7, 0);
  ASSERT_EQ(view.storeCount, 1u);
  EXPECT_EQ(view.state, QueryState::Ready);
  EXPECT_EQ(view.stores[0].indexes[0].name, "i");
  // Offset 190 is the last page: 190 + 10 reaches the limit of 200 exactly.
  ASSERT_TRUE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 190, false));
  EXPECT_EQ(queryLine(host.lastPost().argument),
            R"({"name":"db1","version":3,"revision":7,"records":{"store":"s","offset":190,"size":10,"limit":200}})");
  EXPECT_EQ(host.lastPost().number, 2u);
  // Refused in turn: 195 is no page start and would run to 205, 200 lies at the limit, an old
  // structure number, and store 1 where the structure has just store 0.
  EXPECT_FALSE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 195, true));
  EXPECT_FALSE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 200, true));
  EXPECT_FALSE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure - 1, 0, 0, true));
  EXPECT_FALSE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 1, 0, true));
}

TEST_F(DatabaseTest, ARecordPageAskedAgainIsNotPostedAgain) {
  const std::uint64_t structure = structureReady();
  ASSERT_TRUE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 10, false));
  const std::size_t posts = host.posted.size();
  // Offset 0 is asked for while offset 10 is still pending. The call reports true, but nothing is
  // posted and the state reads as pending for offset 0 too.
  EXPECT_TRUE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 0, false));  // pending
  EXPECT_EQ(host.posted.size(), posts);
  EXPECT_EQ(inspector.getRecordPageResult(0, 0).state, QueryState::Pending);
  // next must be the offset plus ten, here 10 + 10 = 20. The records may be left out.
  inspector.onDatabaseReply(kInspectedTab, host.lastPost().number, R"({"state":"ready","next":20})");
  // The page at offset 10 is now held, so with false the kept result serves and the number of
  // posts does not change.
  EXPECT_TRUE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 10, false));
  EXPECT_EQ(host.posted.size(), posts);
  EXPECT_EQ(inspector.getRecordPageResult(0, 10).next, 20u);
  // A new structure request forgets the record page.
  ASSERT_TRUE(inspector.requestDatabase(kPageTab, kOwner, 0, 7, true));
  // A record page belongs to one structure. Once that is requested anew, store positions may mean
  // something else.
  EXPECT_FALSE(inspector.recordPage().valid);
}

TEST_F(DatabaseTest, RecordPageRepliesAreCheckedStrictly) {
  const std::uint64_t structure = structureReady();
  // Each reply answers a request at offset 0, so at most ten records fit and next can be 10 or
  // null. An unknown member, a record without its value or a missing state spoils the whole reply.
  // A state or next of the wrong type does not: {"state":1} is accepted.
  struct Case {
    std::string reply;
    bool accepted;
  };
  const Case cases[] = {
      {"{\"state\":\"ready\",\"records\":" + records(10) + ",\"next\":10,\"capped\":false}", true},
      {"{\"state\":\"ready\",\"records\":" + records(11) + ",\"next\":10}", false},
      {"{\"state\":\"ready\",\"records\":" + records(10) + ",\"next\":20}", false},
      {"{\"state\":\"ready\",\"records\":" + records(3) + ",\"next\":null,\"capped\":true}", true},
      {"{\"state\":1}", true},
      {"{\"records\":[]}", false},
      {"{\"state\":\"ready\",\"records\":[{\"key\":{\"text\":\"1\",\"shortened\":false}}]}", false},
      {"{\"state\":\"ready\",\"next\":\"10\"}", true},
      {"{\"state\":\"ready\",\"more\":false}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 100));
    // pageReady forces a new request for each case, so no case sees the result of the one before.
    pageReady(structure, c.reply);
    EXPECT_EQ(inspector.recordPage().resultPresent, c.accepted);
    // A refused reply ends the wait as well; the result then reads as unavailable instead of
    // pending.
    EXPECT_FALSE(inspector.recordPage().pending);
    EXPECT_EQ(inspector.getRecordPageResult(0, 0).state, c.accepted ? QueryState::Ready : QueryState::Unavailable);
  }
  // "next" 200 can never be right: the page at 190 is the last one reachable.
  ASSERT_TRUE(inspector.requestRecordPage(kPageTab, kOwner, 0, 7, structure, 0, 190, true));
  inspector.onDatabaseReply(kInspectedTab, host.lastPost().number, "{\"state\":\"ready\",\"next\":200}");
  EXPECT_FALSE(inspector.recordPage().resultPresent);
  // A bad query reply costs just that query. The session stays ready.
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
}

TEST_F(DatabaseTest, StructureRepliesAreCheckedStrictly) {
  // The store lacks its "more" member, and that one gap rejects the whole structure.
  const std::string storeWithoutMore =
      R"({"state":"ready","stores":[{"name":"s","shortened":false,"keyPath":null,"autoIncrement":true,"indexes":[]}]})";
  ASSERT_TRUE(inspector.requestDatabase(kPageTab, kOwner, 0, 7, true));
  inspector.onDatabaseReply(kInspectedTab, host.lastPost().number, storeWithoutMore);
  EXPECT_FALSE(inspector.databaseStructure().resultPresent);
  EXPECT_EQ(inspector.getDatabaseResult(kPageTab, kOwner, 7, 0).state, QueryState::Unavailable);
  ASSERT_TRUE(inspector.requestDatabase(kPageTab, kOwner, 0, 7, true));
  // A reply that says the database changed needs no stores. It counts as a result, with its own
  // state.
  inspector.onDatabaseReply(kInspectedTab, host.lastPost().number, R"({"state":"changed"})");
  EXPECT_TRUE(inspector.databaseStructure().resultPresent);
  EXPECT_EQ(inspector.getDatabaseResult(kPageTab, kOwner, 7, 0).state, QueryState::Changed);
}

TEST_F(DatabaseTest, AnOversizedReplyIsIgnoredAndTheRequestTimesOut) {
  ASSERT_TRUE(inspector.requestDatabase(kPageTab, kOwner, 0, 7, false));
  std::string big = std::string(kStructure);
  // The spaces go in before the closing brace, so the reply stays valid JSON and its length of
  // 20,481 bytes is the one reason to reject it.
  big.insert(big.size() - 1, std::string(20481 - big.size(), ' '));
  ASSERT_EQ(big.size(), 20481u);
  inspector.onDatabaseReply(kInspectedTab, host.lastPost().number, big);
  // An oversized reply is dropped unread and the request keeps waiting, whereas a malformed one of
  // normal size ends it at once.
  EXPECT_TRUE(inspector.databaseStructure().pending);
  // The timeout is noticed in onTick, so the clock has to move first. It then ends the query
  // without harm to the session.
  clock.advance(5000);
  inspector.onTick();
  EXPECT_FALSE(inspector.databaseStructure().pending);
  EXPECT_FALSE(inspector.databaseStructure().resultPresent);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
}

TEST_F(DatabaseTest, ARecordRemovalAsksWithTheKeyOnOneLineAndExpiresIn3500Ms) {
  const std::uint64_t structure = structureReady();
  // The key holds a line break followed by text that looks like the dialog's own key line. The
  // dialog puts a space in place of the break, so a key cannot add a line of its own.
  const std::uint64_t page =
      pageReady(structure, R"({"state":"ready","records":[{"key":{"text":"1\n主键：2","shortened":false},)"
                           R"("value":{"text":"v","shortened":false}}]})");
  ASSERT_TRUE(inspector.recordPage().resultPresent);
  EXPECT_EQ(inspector.removeIndexedDbRecord(kPageTab, kOwner, 0, 7, structure, 0, page, 0), ChangeOutcome::Started);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, "删除 IndexedDB 记录？");
  EXPECT_EQ(host.dialogs[0].text, std::string("删除 ") + std::string(kOrigin) +
                                      " 的一条 IndexedDB 记录？\n数据库和对象仓库：[\"db1\",\"s\"]\n主键：1 主键：2");
  const PostedMessage& post = host.lastPost();
  // The removal draws its number from the same counter as the queries and so follows the record
  // page directly.
  EXPECT_EQ(post.number, page + 1);
  // The deadline is wall-clock time, 1,700,000,000,000 + 3500, because the script in the page has
  // to compare it. "revision" is still 7, the generation the user saw.
  EXPECT_EQ(queryLine(post.argument), R"({"name":"db1","version":3,"revision":7,"remove":{"store":"s","pageRevision":)" +
                                          std::to_string(page) + R"(,"row":0,"expires":)" +
                                          std::to_string(host.unixNow + 3500) + "}}");
  // Starting a change moves the session on to 8, so calls that still name generation 7 are out of
  // date from here on.
  EXPECT_EQ(inspector.session().generation, 8u);
  EXPECT_TRUE(inspector.session().pendingMutation.pending);
  EXPECT_EQ(inspector.session().pendingMutation.requestId, page + 1);

  // The reply ends the change but not the wait: the inspector asks for a snapshot under number 8,
  // and the session is ready once that arrives.
  inspector.onDatabaseReply(kInspectedTab, page + 1, R"({"mutation":"removed"})");
  EXPECT_FALSE(inspector.session().pendingMutation.pending);
  EXPECT_EQ(host.lastPost().message, SitePageMessage::InspectSite);
  EXPECT_EQ(host.lastPost().number, 8u);
  reply(kEmptySnapshot);
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  EXPECT_EQ(inspector.session().mutation.value, MutationResult::Removed);
}

TEST_F(DatabaseTest, AShortenedKeyCannotBeRemoved) {
  const std::uint64_t structure = structureReady();
  // One record with the key "k" marked as cut. Its full key is unknown, so the removal is refused
  // before any dialog.
  const std::uint64_t page = pageReady(structure, "{\"state\":\"ready\",\"records\":" + records(1, "k", true) + "}");
  EXPECT_EQ(inspector.removeIndexedDbRecord(kPageTab, kOwner, 0, 7, structure, 0, page, 0),
            ChangeOutcome::Unavailable);
  EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(DatabaseTest, WithoutRecordPreviewsAStoreCanBeClearedButNoRecordRemoved) {
  const std::uint64_t structure = structureReady();
  const std::uint64_t page = pageReady(structure, "{\"state\":\"ready\",\"records\":" + records(1) + "}");
  // The grant is withdrawn after the page was read, which shows that permission is checked again
  // when the removal is asked for. Clearing a store needs no record preview and still works.
  host.plugins[std::string(kOwner)] &= ~permissionBit(Permission::SiteDataRecords);
  EXPECT_EQ(inspector.removeIndexedDbRecord(kPageTab, kOwner, 0, 7, structure, 0, page, 0),
            ChangeOutcome::Unavailable);
  EXPECT_TRUE(host.dialogs.empty());
  host.dialogAnswers = {false};
  // The call names the structure but no record page. After the cancel, the same generation and
  // structure number remain valid for the next attempt.
  EXPECT_EQ(inspector.clearObjectStore(kPageTab, kOwner, 0, 7, structure, 0), ChangeOutcome::Cancelled);
  EXPECT_EQ(host.dialogs[0].title, "清空对象仓库？");
  EXPECT_EQ(host.dialogs[0].text, std::string("清空 ") + std::string(kOrigin) +
                                      " 中的 IndexedDB 记录？\n数据库和对象仓库：[\"db1\",\"s\"]\n此仓库的所有记录都会删除，索引和其他仓库会保留。");
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  EXPECT_EQ(inspector.clearObjectStore(kPageTab, kOwner, 0, 7, structure, 0), ChangeOutcome::Started);
  EXPECT_EQ(queryLine(host.lastPost().argument),
            R"({"name":"db1","version":3,"revision":7,"clear":{"store":"s","expires":)" +
                std::to_string(host.unixNow + 3500) + "}}");
  // The extra member makes the reply invalid. For a change this fails the whole session, unlike a
  // query, because it is not known what happened to the data.
  inspector.onDatabaseReply(kInspectedTab, host.lastPost().number, R"({"mutation":"cleared","x":1})");
  EXPECT_EQ(inspector.session().state, SiteDataState::Failed);
  EXPECT_EQ(inspector.session().failure.value, SiteDataFailure::EngineUnavailable);
}

TEST_F(DatabaseTest, CacheNamesAreShownAndSentAsJsonStrings) {
  host.dialogAnswers = {false};
  EXPECT_EQ(inspector.removeCacheWithConfirmation(kPageTab, kOwner, 0, 7), ChangeOutcome::Cancelled);
  EXPECT_EQ(host.dialogs[0].title, "删除站点缓存？");
  // The name a"b\c is shown as a JSON string, "a\"b\\c", so its quotes cannot be mistaken for the
  // end of the name.
  EXPECT_EQ(host.dialogs[0].text, std::string("删除来源 ") + std::string(kOrigin) +
                                      " 的缓存 \"a\\\"b\\\\c\"？\n此缓存中的全部响应都会移除。");
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  // Cancelling keeps the catalog, so positions in it can be used again.
  EXPECT_NE(inspector.catalog(), nullptr);
  // Cache 2 has a cut name and is refused without a second dialog.
  EXPECT_EQ(inspector.removeCacheWithConfirmation(kPageTab, kOwner, 2, 7), ChangeOutcome::Unavailable);
  EXPECT_EQ(host.dialogs.size(), 1u);

  EXPECT_EQ(inspector.removeCacheWithConfirmation(kPageTab, kOwner, 0, 7), ChangeOutcome::Started);
  EXPECT_EQ(host.lastPost().message, SitePageMessage::RemoveSiteCache);
  // Cache removals use the session generation as their number, 8 here, not the database counter.
  // "previous" names the generation they started from.
  EXPECT_EQ(host.lastPost().number, 8u);
  EXPECT_EQ(host.lastPost().argument, R"({"name":"a\"b\\c","previous":"7"})");
  // The catalog is dropped as soon as the removal starts, since it still lists the cache being
  // removed.
  EXPECT_EQ(inspector.catalog(), nullptr);
  EXPECT_FALSE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
  // Number 7 belongs to the generation before the removal, so the message is ignored; the same
  // payload with number 8 ends the change.
  inspector.onCacheRemovalMessage(kInspectedTab, 7, R"({"mutation":"removed"})");
  EXPECT_TRUE(inspector.session().pendingMutation.pending);
  inspector.onCacheRemovalMessage(kInspectedTab, 8, R"({"mutation":"removed"})");
  EXPECT_FALSE(inspector.session().pendingMutation.pending);
  reply(kEmptySnapshot);
  EXPECT_EQ(inspector.session().mutation.value, MutationResult::Removed);
}

TEST_F(DatabaseTest, ACacheNameWithANulIsSentWhole) {
  EXPECT_EQ(inspector.removeCacheWithConfirmation(kPageTab, kOwner, 1, 7), ChangeOutcome::Started);
  EXPECT_EQ(host.dialogs[0].text, std::string("删除来源 ") + std::string(kOrigin) +
                                      " 的缓存 \"a\\u0000b\"？\n此缓存中的全部响应都会移除。");
  EXPECT_EQ(host.lastPost().argument, R"({"name":"a\u0000b","previous":"7"})");
}

TEST_F(DatabaseTest, ResultWritersKeepTheirMemberOrder) {
  char buffer[256];
  json::Writer writer(buffer, sizeof buffer);
  const std::string_view parts[] = {"a", "b"};
  const KeyPathInfo keyPath{parts, 2, true, false};
  const EntrySummary entry{"n", 3, 0, true};
  // One array around all the writers lets a single comparison check their output and the commas
  // between them.
  writer.beginArray();
  writeQueryStateWord(writer, QueryState::Changed);
  writeClippedText(writer, "t", true);
  writeKeyPath(writer, &keyPath);
  // A missing key path is written as null, so readers can tell it from one with an empty list of
  // parts.
  writeKeyPath(writer, nullptr);
  writeNamedLengthEntries(writer, &entry, 1);
  writer.endArray();
  auto length = writer.finish();
  ASSERT_TRUE(length);
  EXPECT_EQ(std::string_view(buffer, *length),
            R"(["changed",{"text":"t","shortened":true},{"parts":["a","b"],"compound":true,"shortened":false},null,)"
            R"([{"id":0,"name":"n","length":3,"shortened":true}]])");
}

}  // namespace
}  // namespace vell::testing

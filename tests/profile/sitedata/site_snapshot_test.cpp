// Snapshot and catalog replies, mutation replies and the small readers.
#include "profile/sitedata/site_replies.h"
#include "tests/profile/sitedata/fake_site_host.h"

namespace vell::testing {
namespace {

// Feeds reply payloads to the inspector and to the small readers beneath it, and checks which
// shapes pass and what a refused one leaves behind. Three builders assemble snapshot JSON, so a
// case can vary a single group, count or length. The fixture's tests open a session, send the
// payload as a reply and read the result back through the owner's calls; the plain ones hand a
// parsed value straight to a reader. A snapshot decides the state of the session, while a catalog
// arrives beside it under the same number and has a state of its own.
std::string entries(std::size_t count, const std::string& value = "v") {
  std::string out = "{\"entries\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += "{\"name\":\"n" + std::to_string(i) + "\",\"value\":\"" + value + "\",\"shortened\":false}";
  }
  return out + "],\"more\":false}";
}

// Groups left out become null, which is valid by itself. The extra text is pasted in before the
// closing brace, so it has to bring its own leading comma.
std::string snapshotWith(const std::string& cookies, const std::string& local = "null",
                         const std::string& session = "null", const std::string& extra = "") {
  return "{\"cookies\":" + cookies + ",\"local\":" + local + ",\"session\":" + session + extra + "}";
}

// Each round adds six characters of JSON that decode to the single byte 'A', so escaped(2048) is
// 12288 characters long but stands for 2048 bytes. The doubled backslash leaves the decoding to
// the JSON parser.
std::string escaped(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out += "\\u0041";
  return out;
}

TEST_F(SiteSessionTest, ThreeNullGroupsAreReadyWithNothingAvailable) {
  ASSERT_TRUE(open());
  reply(R"({"cookies":null,"local":null,"session":null})");
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  EntrySummary summaries[kGroupEntryLimit];
  const SiteEntryList list = inspector.listSiteDataEntries(kPageTab, kOwner, StorageGroup::Local, summaries);
  // "Present" says that the caller got an answer, "available" that the group could be read. A null
  // group gives the first without the second.
  EXPECT_TRUE(list.present);
  EXPECT_FALSE(list.available);
  EXPECT_EQ(list.generation, 1u);
}

TEST_F(SiteSessionTest, SnapshotLimitsAndShapes) {
  struct Case {
    std::string payload;
    bool ready;
    SiteDataFailure failure;
  };
  // Limits come in pairs: 32 entries pass and 33 fail, 2048 decoded bytes pass and 2049 fail. A
  // bare string is a failure word, matched with its case, so "SourceChanged" is merely invalid.
  // Unknown, missing or doubled keys and trailing text are invalid too; "mutation" is the one
  // extra key accepted here, and only with a known word.
  const Case cases[] = {
      {snapshotWith(entries(32)), true, {}},
      {snapshotWith(entries(33), entries(1)), false, SiteDataFailure::InvalidResult},
      {snapshotWith("null", entries(1, escaped(2048))), true, {}},
      {snapshotWith("null", entries(1, escaped(2049))), false, SiteDataFailure::InvalidResult},
      {"\"sourceChanged\"", false, SiteDataFailure::SourceChanged},
      {"\"SourceChanged\"", false, SiteDataFailure::InvalidResult},
      {"\"timedOut\"", false, SiteDataFailure::TimedOut},
      {snapshotWith("null", "null", "null", ",\"revision\":\"1\""), false, SiteDataFailure::InvalidResult},
      {R"({"cookies":null,"local":null})", false, SiteDataFailure::InvalidResult},
      {R"({"cookies":null,"local":null,"session":null,"session":null})", false, SiteDataFailure::InvalidResult},
      {R"({"cookies":null,"local":null,"session":null} x)", false, SiteDataFailure::InvalidResult},
      {R"({"cookies":{"entries":[],"more":false,"x":1},"local":null,"session":null})", false,
       SiteDataFailure::InvalidResult},
      {snapshotWith("null", "null", "null", ",\"mutation\":\"saved\""), true, {}},
      {snapshotWith("null", "null", "null", ",\"mutation\":\"kept\""), false, SiteDataFailure::InvalidResult},
  };
  for (const Case& c : cases) {
    // Some payloads run past 12000 characters, so the trace shows just the start.
    SCOPED_TRACE(c.payload.substr(0, 120));
    // Opening anew gives each case its own pending request, whatever state the case before it
    // left.
    ASSERT_TRUE(inspector.openSiteDataForTab(kOwner, kInspectedTab, std::string(kOrigin) + "/page/initial"));
    host.active = kInspectedTab;
    reply(c.payload);
    if (c.ready) {
      EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
      EXPECT_FALSE(inspector.session().failure.present);
    } else {
      EXPECT_EQ(inspector.session().state, SiteDataState::Failed);
      EXPECT_EQ(inspector.session().failure.value, c.failure);
      // A refusal is total: with 33 cookies, the valid local group beside them is not kept either.
      EXPECT_EQ(inspector.snapshot(), nullptr);
    }
  }
}

TEST_F(SiteSessionTest, PageTextsKeepTheirNulBytes) {
  ASSERT_TRUE(open());
  // The raw string leaves the escapes for the JSON parser, which turns them into real NUL bytes.
  reply(snapshotWith("null", R"({"entries":[{"name":"a\u0000b","value":"x\u0000","shortened":false}],"more":true})"));
  ASSERT_EQ(inspector.session().state, SiteDataState::Ready);
  EntrySummary summaries[kGroupEntryLimit];
  const SiteEntryList list = inspector.listSiteDataEntries(kPageTab, kOwner, StorageGroup::Local, summaries);
  ASSERT_EQ(list.count, 1u);
  EXPECT_TRUE(list.more);
  // The explicit length is needed, because a view made from the bare literal would end at the NUL
  // and compare just "a".
  EXPECT_EQ(summaries[0].name, std::string_view("a\0b", 3));
  // The length counts the trailing NUL: 'x' and NUL make 2.
  EXPECT_EQ(summaries[0].length, 2u);
  const auto value = inspector.getStorageValue(kPageTab, kOwner, StorageValueReference{1, 0, false, 0, StorageGroup::Local});
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, std::string_view("x\0", 2));
  // Same index and group, but generation 0 instead of 1: a reference to another generation finds
  // nothing.
  EXPECT_FALSE(inspector.getStorageValue(kPageTab, kOwner, StorageValueReference{0, 0, false, 0, StorageGroup::Local}));
}

TEST_F(SiteSessionTest, CatalogIsRequestedOncePerSnapshotAndCheckedStrictly) {
  readyAt(1);
  EXPECT_FALSE(inspector.getSiteCatalog(kPageTab, kOwner, false).present);
  ASSERT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Catalog));
  EXPECT_EQ(host.lastPost().message, SitePageMessage::InspectCatalog);
  // The catalog takes no number of its own but reuses the snapshot's, which ties the two together.
  EXPECT_EQ(host.lastPost().number, 1u);
  const std::size_t posts = host.posted.size();
  // Asking again while the reply is outstanding succeeds without a second post.
  ASSERT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Catalog));
  EXPECT_EQ(host.posted.size(), posts);
  EXPECT_EQ(inspector.getSiteCatalog(kPageTab, kOwner, false).state, 0);

  std::string databases = "{\"entries\":[";
  // This makes 33 entries, the count that also fails a snapshot group; setting "more" does not
  // excuse it.
  for (int i = 0; i < 33; ++i) databases += std::string(i ? "," : "") + "{\"name\":\"d\",\"version\":1,\"shortened\":false}";
  databases += "],\"more\":true}";
  reply("{\"indexedDB\":" + databases + ",\"cacheStorage\":null}", true);
  EXPECT_EQ(inspector.catalog(), nullptr);
  // A bad catalog costs only the catalog: its state goes from 0 (awaited) to 2, and the snapshot
  // stays usable.
  EXPECT_EQ(inspector.session().state, SiteDataState::Ready);
  EXPECT_EQ(inspector.getSiteCatalog(kPageTab, kOwner, false).state, 2);
}

TEST_F(SiteSessionTest, CatalogGivesOnePartPerCall) {
  readyAt(1);
  withCatalog(R"({"indexedDB":{"entries":[{"name":"db1","version":3,"shortened":false}],"more":false},)"
              R"("cacheStorage":{"entries":[{"name":"c","shortened":false}],"more":true}})");
  const SiteCatalogView databases = inspector.getSiteCatalog(kPageTab, kOwner, false);
  EXPECT_EQ(databases.state, 1);
  EXPECT_EQ(databases.indexedDb.count, 1u);
  EXPECT_EQ(databases.indexedDb.entries[0].version, 3);
  // The reply did hold one cache, but the last argument selects the part and the other one comes
  // back empty.
  EXPECT_EQ(databases.cacheStorage.count, 0u);
  const SiteCatalogView caches = inspector.getSiteCatalog(kPageTab, kOwner, true);
  EXPECT_EQ(caches.cacheStorage.count, 1u);
  EXPECT_TRUE(caches.cacheStorage.more);
  EXPECT_EQ(caches.indexedDb.count, 0u);
}

TEST_F(SiteSessionTest, ACatalogReplyAfterARefreshIsDropped) {
  readyAt(1);
  ASSERT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Catalog));
  ASSERT_TRUE(inspector.refreshSiteData(kPageTab, kOwner, SiteRefreshMode::Snapshot));
  // The refresh has moved the session on to number 2, so this otherwise valid catalog for number 1
  // is too late.
  inspector.onSiteSnapshot(kInspectedTab, 1, R"({"indexedDB":null,"cacheStorage":null})", true);
  reply(kEmptySnapshot);
  // Checked after the new snapshot has arrived, so the late catalog was not put aside and attached
  // to it either.
  EXPECT_EQ(inspector.catalog(), nullptr);
}

TEST_F(SiteSessionTest, MutationRepliesMustBeExactlyOneWord) {
  struct Case {
    std::string_view payload;
    bool readable;
  };
  // A known word or a plain integer in range passes. Spelling counts, not value: 1 is accepted and
  // 1.0 is not. Further keys, an empty object and trailing text are refused.
  const Case cases[] = {
      {R"({"mutation":"removed"})", true}, {R"({"mutation":1})", true},
      {R"({"mutation":-0})", false},      {R"({"mutation":1.0})", false},
      {R"({"mutation":5})", false},       {R"({"mutation":"removed","x":1})", false},
      {R"({})", false},                   {R"({"mutation":"removed"} 1)", false},
      {R"({"mutation":"Removed"})", false},
  };
  for (const Case& c : cases) {
    Arena arena;
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(parseMutationReply(c.payload, arena).ok(), c.readable);
  }
}

TEST(SiteReplies, StorageGroupsAreWordsOrPlainIntegers) {
  struct Case {
    std::string_view json;
    std::optional<StorageGroup> group;
    Error error;
  };
  // Two errors are told apart: a number or string that names no group is InvalidEnumTag, any other
  // JSON type tried here is UnexpectedToken. 2.0 and 2e0 equal 2 but are not written as plain
  // integers, so they fail.
  const Case cases[] = {
      {"2", StorageGroup::Session, {}},         {"\"session\"", StorageGroup::Session, {}},
      {"0", StorageGroup::Cookies, {}},         {"\"local\"", StorageGroup::Local, {}},
      {"2.0", std::nullopt, Error::InvalidEnumTag}, {"\"Session\"", std::nullopt, Error::InvalidEnumTag},
      {"-0", std::nullopt, Error::InvalidEnumTag},  {"3", std::nullopt, Error::InvalidEnumTag},
      {"2e0", std::nullopt, Error::InvalidEnumTag}, {"\"2\"", std::nullopt, Error::InvalidEnumTag},
      {"true", std::nullopt, Error::UnexpectedToken}, {"null", std::nullopt, Error::UnexpectedToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Arena arena;
    auto value = json::parse(c.json, arena);
    ASSERT_TRUE(value);
    auto group = parseStorageGroup(**value);
    if (c.group) {
      ASSERT_TRUE(group);
      EXPECT_EQ(*group, *c.group);
    } else {
      ASSERT_FALSE(group);
      EXPECT_EQ(group.error(), c.error);
    }
  }
}

TEST(SiteReplies, QueryStatesAreWordsOrPlainIntegersAlsoInStrings) {
  // Unlike a storage group, a query state may be a digit inside quotes: "3" passes here, while "2"
  // in quotes fails above.
  for (const auto& [text, ok] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"\"ready\"", true}, {"1", true}, {"\"3\"", true}, {"4", false}, {"-0", false}, {"1.0", false},
           {"\"Ready\"", false}}) {
    Arena arena;
    auto value = json::parse(text, arena);
    ASSERT_TRUE(value);
    EXPECT_EQ(parseQueryState(**value).ok(), ok) << text;
  }
}

TEST(SiteReplies, RequestArgumentsWriteNulEscapedAndInvalidTextAsBytes) {
  char buffer[64];
  json::Writer writer(buffer, sizeof buffer);
  writer.beginArray();
  writeJsonText(writer, std::string_view("a\0b", 3));
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
  // \xff escape.
  writeJsonText(writer, "\xff" "a");
  writer.endArray();
  auto length = writer.finish();
  ASSERT_TRUE(length);
  // A NUL is valid text and is merely escaped. One invalid byte turns the whole string into an
  // array of byte values, so the 'a' becomes 97 as well.
  EXPECT_EQ(std::string_view(buffer, *length), R"(["a\u0000b",[255,97]])");
  // The largest 64-bit number has 20 digits, so it fits with one byte to spare.
  char number[21];
  EXPECT_EQ(std::string_view(number, formatRequestNumber(18446744073709551615u, number)), "18446744073709551615");
  // The buffer still holds the 20 digits from before, so the returned length must be 1, and zero
  // must write a digit instead of nothing.
  EXPECT_EQ(std::string_view(number, formatRequestNumber(0, number)), "0");
}

}  // namespace
}  // namespace vell::testing

/*
 * Exercises the acceptance of bundle replies: a name is looked up exactly, a copied text is split
 * into a request number and a payload, and a media payload becomes a small value. Several tests
 * pass their bodies through a helper that imitates a bounded copy, so the parser gets a written
 * length and a buffer size that belong together. Unknown names yield null, and refused texts yield
 * an empty optional.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/engine/bundle_replies.h"

namespace vell {
namespace {

// Owns a copy of the payload, so a result stays valid after the helper's local buffer is gone.
struct Accepted {
  std::uint64_t requestNumber;
  std::string payload;
};

// The body as the engine copies it into a buffer of `size`: cut at size - 1.
std::optional<Accepted> copyAndAccept(const std::string& body, std::size_t size) {
  // The filler is not NUL, so reading past `written` would not meet a terminator by luck.
  std::string buffer(size, '\xff');
  std::size_t written = body.size() + 1 <= size ? body.size() + 1 : size;
  std::memcpy(buffer.data(), body.data(), written - 1);
  buffer[written - 1] = '\0';
  auto reply = acceptBundleReply(buffer.data(), written, size);
  if (!reply) return std::nullopt;
  return Accepted{reply->requestNumber, std::string(reply->payload)};
}

TEST(BundleRepliesTest, NamesMatchExactly) {
  const BundleReplyName* database = findBundleReplyName("VellSiteDatabase");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->kind, BundleReplyKind::SiteDatabase);
  EXPECT_EQ(database->bufferSize, 20512u);
  EXPECT_EQ(findBundleReplyName("vellsitesnapshot"), nullptr);
  EXPECT_EQ(findBundleReplyName("VellApplyLuaDOM"), nullptr);
  EXPECT_EQ(findBundleReplyName(""), nullptr);
  EXPECT_EQ(findBundleReplyName("VellMediaActivity")->kind, BundleReplyKind::MediaActivity);
}

TEST(BundleRepliesTest, TheLongestTextFitsTheBufferWithItsTerminator) {
  std::string body = "7\n";
  body.append(20510 - body.size(), 'x');
  auto accepted = copyAndAccept(body, 20512);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->requestNumber, 7u);
  EXPECT_EQ(accepted->payload.size(), 20508u);
  // 20511 characters and the NUL fill all 20512 bytes, which looks the same as a cut text, so the
  // longest accepted body is size - 2.
  EXPECT_FALSE(copyAndAccept(body + "x", 20512));
}

TEST(BundleRepliesTest, TheRequestNumberAndLineFeedLeadTheReply) {
  auto accepted = copyAndAccept("12\n{}", 1056);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->requestNumber, 12u);
  EXPECT_EQ(accepted->payload, "{}");
  // The last entry exceeds 18446744073709551615, the largest 64-bit number, which is accepted
  // below with an empty payload.
  for (const char* dropped : {"12{}", "\n12", "a\n{}", "", "-1\n{}", "99999999999999999999\n{}"}) {
    EXPECT_FALSE(copyAndAccept(dropped, 1056)) << dropped;
  }
  EXPECT_TRUE(copyAndAccept("18446744073709551615\n", 1056));
}

TEST(BundleRepliesTest, ANulInsideOrAFailedCopyIsDropped) {
  const char inside[] = "12\n{\0}";
  EXPECT_FALSE(acceptBundleReply(inside, sizeof inside, 1056));
  EXPECT_FALSE(acceptBundleReply("12\n{}", 0, 1056));
  EXPECT_FALSE(acceptBundleReply(nullptr, 1, 1056));
}

TEST(BundleRepliesTest, MediaActivityNeedsTheCurrentNavigationAndOneOfFourValues) {
  struct Case {
    const char* payload;
    std::uint64_t number;
    std::optional<std::uint32_t> expected;
  };
  // The current navigation is 5, so a well-formed payload numbered 4 is refused. The payload must
  // match byte for byte: one extra space is enough to drop it.
  for (const Case& c : {Case{"{\"playing\":3}", 5, 3u}, Case{"{\"playing\":0}", 5, 0u},
                        Case{"{\"playing\":3}", 4, std::nullopt}, Case{"{\"playing\":4}", 5, std::nullopt},
                        Case{"{\"playing\":1} ", 5, std::nullopt}, Case{"{\"playing\" :1}", 5, std::nullopt},
                        Case{"{\"playing\":11}", 5, std::nullopt}}) {
    EXPECT_EQ(acceptMediaActivity(BundleReply{c.number, c.payload}, 5), c.expected) << c.payload;
  }
}

}  // namespace
}  // namespace vell

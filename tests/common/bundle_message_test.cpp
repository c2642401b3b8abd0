/*
 * Checks the text form of messages to and from the bundle: fields separated by line feeds, with
 * the last field running to the end of the body. Requests are formatted and parsed back; replies
 * are parsed with a strict decimal number.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/bundle_message.h"

namespace vell {
namespace {

TEST(BundleMessage, RequestRoundTrip) {
  char body[128];
  auto length = formatBundleRequest(42, "https://example.test/a", "null", body, sizeof body);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(std::string(body, *length), "42\nhttps://example.test/a\nnull");
  auto request = parseBundleRequest({body, *length});
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->requestText, "42");
  EXPECT_EQ(request->address, "https://example.test/a");
  EXPECT_EQ(request->argument, "null");
  // The argument may itself hold line feeds.
  auto multiLine = parseBundleRequest("0\nhttp://a/\n[1,\n2]");
  ASSERT_TRUE(multiLine.ok());
  EXPECT_EQ(multiLine->argument, "[1,\n2]");
  // The text takes 3 + 22 + 1 + 4 = 30 bytes, and a buffer of exactly that size is refused.
  EXPECT_EQ(formatBundleRequest(42, "https://example.test/a", "null", body, 30).error(), Error::NoSpaceLeft);
}

TEST(BundleMessage, MalformedRequestsAreRefused) {
  // Covers missing separators, each of the three fields left empty, and a request text of 21
  // bytes.
  const char* const bad[] = {"", "1", "1\nhttp://a/", "\nhttp://a/\nnull", "1\n\nnull", "1\nhttp://a/\n",
                             "123456789012345678901\nhttp://a/\nnull"};
  for (const char* body : bad) EXPECT_EQ(parseBundleRequest(body).error(), Error::InvalidEnvelope) << body;
}

TEST(BundleMessage, ReplyNumbersAreDecimalWithinU64) {
  auto reply = parseBundleReply("18446744073709551615\n{\"ok\":true}");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->requestNumber, 18446744073709551615ull);
  EXPECT_EQ(reply->payload, "{\"ok\":true}");
  // The first number is one past the largest 64-bit value.
  const char* const bad[] = {"18446744073709551616\n{}", "-1\n{}", "+1\n{}", "1 \n{}", "\n{}", "12"};
  for (const char* body : bad) EXPECT_EQ(parseBundleReply(body).error(), Error::InvalidEnvelope) << body;
  char out[16];
  // Needs 2 + 18 = 20 bytes, more than the 16 given.
  auto length = formatBundleReply("7", "\"frameUnavailable\"", out, sizeof out);
  EXPECT_EQ(length.error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace vell

/*
 * Checks how a message to a page is recognised, sized and taken apart, and which replies may go
 * back. A text is first put through convertInto, which stands for the engine's conversion, and the
 * resulting buffer and count go to the function under test. The count includes the terminator, so
 * a text cut to fit and a text that fits exactly give the same count; many of the limits below
 * turn on that. The splitting functions write into the text they are given, so those tests work on
 * their own mutable copies. The last test examines the embedded page scripts.
 */
#include "bundle/page_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/page_scripts.h"

namespace vell {
namespace {

// What the engine's conversion of a text into a buffer writes: at most
// size - 1 bytes and a terminator; the count includes the terminator.
std::size_t convertInto(std::string_view text, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t copied = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return copied + 1;
}

std::optional<std::string> bodyAfterConversion(PageMessageKind kind, const std::string& text) {
  // Three bytes per input byte plus a terminator is the worst-case size handed to bodyBufferSize,
  // which may grant less. The conversion then cuts at the granted size, which is how an oversized
  // body comes to fill its buffer.
  const std::size_t size = bodyBufferSize(kind, text.size() * 3 + 1);
  std::vector<char> buffer(size);
  const std::size_t written = convertInto(text, buffer.data(), size);
  auto body = acceptedBody(buffer.data(), size, written);
  if (!body) return std::nullopt;
  return std::string(*body);
}

TEST(PageMessage, NamesRepliesAndLimitsByKind) {
  struct Row {
    const char* name;
    const char* replyName;
    std::size_t cap;
    ReplyPath path;
  };
  const Row rows[] = {
      {"VellInspectSite", "VellSiteSnapshot", 524288, ReplyPath::Direct},
      {"VellInspectStoragePage", "VellStoragePage", 131072, ReplyPath::Direct},
      {"VellInspectCatalog", "VellSiteCatalog", 524288, ReplyPath::ScriptOrError},
      {"VellReadArticle", "VellArticleSnapshot", 196608, ReplyPath::Direct},
      {"VellRemoveSiteCache", "VellSiteCacheRemoval", 524288, ReplyPath::ScriptOrError},
      {"VellInspectDatabase", "VellSiteDatabase", 524288, ReplyPath::ScriptOrError},
      {"VellApplyLuaDOM", nullptr, 0, ReplyPath::None},
      {"VellControlMedia", "VellMediaResult", 524288, ReplyPath::ScriptOrError},
      {"VellObserveMedia", "VellMediaActivity", 0, ReplyPath::ScriptOnly},
  };
  // The bound is the number of kinds, and the index is compared with the enum value, so the table
  // needs one row per kind in enum order.
  for (std::size_t i = 0; i < kPageMessageKindCount; ++i) {
    const auto kind = pageMessageKindNamed(rows[i].name);
    ASSERT_TRUE(kind) << rows[i].name;
    EXPECT_EQ(static_cast<std::size_t>(*kind), i);
    const PageMessageLimits& entry = pageMessageLimits(*kind);
    // A kind without a reply has a null name; it is mapped to an empty text because a std::string
    // must not be built from null.
    EXPECT_EQ(entry.replyName ? std::string(entry.replyName) : "", rows[i].replyName ? rows[i].replyName : "");
    EXPECT_EQ(entry.directReplyCap, rows[i].cap);
    EXPECT_EQ(entry.replyPath, rows[i].path);
  }
  // Names match in full and with their case: a lower-case spelling, a trailing space and the empty
  // name are all refused.
  for (const char* other : {"VellRequestPolicy", "vellinspectsite", "VellInspectSite ", ""}) {
    EXPECT_FALSE(pageMessageKindNamed(other)) << other;
  }
}

TEST(PageMessage, BodiesMustFitTheirKindsBuffer) {
  const std::string prefix = "1\nhttps://a.test/\n";
  // The total includes the 18-byte prefix. A smaller total would wrap the unsigned subtraction and
  // ask for a huge string.
  auto sized = [&](std::size_t total) { return prefix + std::string(total - prefix.size(), 'p'); };
  for (std::size_t i = 0; i < kPageMessageKindCount; ++i) {
    const auto kind = static_cast<PageMessageKind>(i);
    // These two kinds have larger buffers and are measured after the loop.
    if (kind == PageMessageKind::ReadArticle || kind == PageMessageKind::ApplyLuaDom) continue;
    // With a 32768-byte buffer, 32766 bytes and the terminator count 32767 and leave one byte
    // free. At 32767 bytes the count equals the buffer size, which could also be a longer body cut
    // short, so it is refused.
    EXPECT_TRUE(bodyAfterConversion(kind, sized(32766))) << i;
    EXPECT_FALSE(bodyAfterConversion(kind, sized(32767))) << i;
  }
  EXPECT_TRUE(bodyAfterConversion(PageMessageKind::ReadArticle, sized(147454)));
  EXPECT_FALSE(bodyAfterConversion(PageMessageKind::ReadArticle, sized(147455)));
  // The worst case here is 600001 bytes, far beyond the largest buffer, yet the body is accepted
  // because its real size fits.
  EXPECT_TRUE(bodyAfterConversion(PageMessageKind::ApplyLuaDom, sized(200000)));
  EXPECT_TRUE(bodyAfterConversion(PageMessageKind::ApplyLuaDom, sized(262142)));
  EXPECT_FALSE(bodyAfterConversion(PageMessageKind::ApplyLuaDom, sized(262143)));
  // The buffer is one byte larger than the worst case, so a short body can never fill it and be
  // mistaken for a cut one.
  EXPECT_EQ(bodyBufferSize(PageMessageKind::ApplyLuaDom, 10), 11u);
  // A NUL inside, or nothing written, drops the body.
  char buffer[16] = "1\na\0b";
  // The count of 6 covers five bytes and the terminator, but the first NUL is already at index 3.
  EXPECT_FALSE(acceptedBody(buffer, sizeof buffer, 6));
  EXPECT_FALSE(acceptedBody(buffer, sizeof buffer, 0));
}

TEST(PageMessage, BodiesSplitIntoTerminatedParts) {
  struct Case {
    std::string body;
    bool accepted;
  };
  // The first line must have 1 to 20 characters and need not be a number. The address and the
  // argument must not be empty, and both line feeds must be present. Line feeds after the second
  // belong to the argument.
  const Case cases[] = {
      {"12345678901234567890\nhttps://a.test/\nnull", true},
      {"123456789012345678901\nhttps://a.test/\nnull", false},
      {"\nhttps://a.test/\nnull", false},
      {"abc\nhttps://a.test/\nnull", true},
      {"1\nhttps://a.test/\n", false},
      {"1\n\nnull", false},
      {"1\nhttps://a.test/", false},
      {"1\nhttps://a.test/\n[1,\n2]", true},
  };
  for (const Case& item : cases) {
    // The split overwrites bytes of its input, so it gets a copy and item.body stays intact for
    // the failure message.
    std::string body = item.body;
    auto request = splitBodyInPlace(body.data(), body.size());
    EXPECT_EQ(request.has_value(), item.accepted) << item.body;
  }
  std::string body = "abc\nhttps://a.test/\nnull\nmore";
  auto request = splitBodyInPlace(body.data(), body.size());
  ASSERT_TRUE(request);
  // These comparisons read up to a NUL, so they pass only if the separating line feeds were
  // replaced by terminators. The parts point into body, which must outlive them.
  EXPECT_STREQ(request->requestText.data(), "abc");
  EXPECT_STREQ(request->address.data(), "https://a.test/");
  EXPECT_STREQ(request->argument.data(), "null\nmore");
}

TEST(PageMessage, DatabasePayloadIsArgumentLineFeedScript) {
  // Just the first line feed separates; the one inside the script stays, so a script may have
  // several lines.
  std::string payload = "{\"a\":1}\n(function(){})\n//x";
  auto split = splitDatabasePayloadInPlace(payload.data(), payload.size());
  ASSERT_TRUE(split);
  EXPECT_STREQ(split->argument.data(), "{\"a\":1}");
  EXPECT_EQ(split->script, "(function(){})\n//x");
  std::string emptyArgument = "\nscript";
  EXPECT_TRUE(splitDatabasePayloadInPlace(emptyArgument.data(), emptyArgument.size()));
  // A missing line feed and an empty script are both refused, although an empty argument is
  // allowed. Each text is taken by value because the split needs writable memory.
  for (std::string bad : {"{}", "{}\n"}) EXPECT_FALSE(splitDatabasePayloadInPlace(bad.data(), bad.size())) << bad;
}

TEST(PageMessage, DirectRepliesEndInABraceOrAQuote) {
  const std::string_view invalid = "\"invalidResult\"";
  auto payloadOf = [](std::string_view result, std::size_t cap) {
    std::vector<char> buffer(cap);
    const std::size_t written = convertInto(result, buffer.data(), cap);
    // The payload may point into the local buffer, so it is copied before the buffer goes away.
    return std::string(directReplyPayload(buffer.data(), written));
  };
  EXPECT_EQ(payloadOf("{\"a\":1}", 64), "{\"a\":1}");
  EXPECT_EQ(payloadOf("\"sourceChanged\"", 64), "\"sourceChanged\"");
  EXPECT_EQ(payloadOf("undefined", 64), invalid);
  EXPECT_EQ(payloadOf("42", 64), invalid);
  EXPECT_EQ(payloadOf("", 64), invalid);
  EXPECT_EQ(directReplyPayload(nullptr, 0), invalid);
  // A result with a NUL inside would be cut short when posted.
  EXPECT_EQ(payloadOf(std::string_view("{\"a\":\"\0\"}", 9), 64), invalid);
  // Exactly the cap minus the terminator is posted whole; longer is cut first.
  const std::string exact = "{" + std::string(131069, 'x') + "}";
  ASSERT_EQ(exact.size(), 131071u);
  EXPECT_EQ(payloadOf(exact, 131072), exact);
  // The extra space makes 131072 bytes; the conversion keeps 131071 and drops just the space. The
  // count equals the cap, as for the exact result, so the last byte left decides.
  EXPECT_EQ(payloadOf(exact + " ", 131072), exact);
  // Here the cut removes the closing brace and leaves an 'x' at the end, so the error literal
  // replaces the damaged JSON.
  EXPECT_EQ(payloadOf("{" + std::string(131070, 'x') + "}", 131072), invalid);
}

TEST(PageMessage, ScriptRepliesEndInABrace) {
  auto accepted = [](std::string_view text) {
    std::vector<char> buffer(kScriptReplyCap);
    return acceptableScriptReply(buffer.data(), convertInto(text, buffer.data(), buffer.size()));
  };
  EXPECT_TRUE(accepted("7\n{\"mutation\":\"removed\"}"));
  EXPECT_TRUE(accepted("}"));
  // A closing quote is enough for a direct reply but not for a script reply.
  EXPECT_FALSE(accepted("7\n\"text\""));
  EXPECT_FALSE(accepted(""));
  EXPECT_FALSE(accepted(std::string_view("7\n{\0}", 5)));
}

TEST(PageMessage, ErrorLiteralsAreJsonStrings) {
  const char* const expected[] = {"frameUnavailable", "sourceChanged",    "worldUnavailable", "contextUnavailable",
                                  "evaluationFailed", "conversionFailed", "invalidResult"};
  // The index is cast to the enum, so the expected names must stay in the order of BridgeError.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(bridgeErrorLiteral(static_cast<BridgeError>(i)), "\"" + std::string(expected[i]) + "\"");
  }
}

TEST(PageScripts, EachIsOneFunctionExpressionCarriedWhole) {
  const PageScript scripts[] = {PageScript::SiteSnapshot,  PageScript::StoragePage,  PageScript::StorageCatalog,
                                PageScript::CacheRemoval,  PageScript::DomOperations, PageScript::MediaControl,
                                PageScript::MediaObserver};
  for (PageScript script : scripts) {
    const std::string_view text = pageScriptText(script);
    // This stops the test before the following lines index into a text that is too short.
    ASSERT_GT(text.size(), 100u);
    EXPECT_EQ(text.substr(0, 10), "(function ");
    EXPECT_EQ(text.substr(text.find_last_not_of("\n"), 1), ")");
    // Reading one byte past the view is valid only because the script's storage ends in a
    // terminator. Together with the search for an inner NUL, it shows that a reader of C strings
    // gets the whole script.
    EXPECT_EQ(text.data()[text.size()], '\0');
    EXPECT_EQ(std::memchr(text.data(), '\0', text.size()), nullptr);
  }
  // The DOM operations never build markup or script from their input.
  const std::string_view dom = pageScriptText(PageScript::DomOperations);
  // This is a plain substring search, so even a mention of one of these names in a script comment
  // fails the test.
  for (const char* unsafe : {"innerHTML", "outerHTML", "insertAdjacentHTML", "eval(", "Function(", "write("}) {
    EXPECT_EQ(dom.find(unsafe), std::string_view::npos) << unsafe;
  }
}

}  // namespace
}  // namespace vell

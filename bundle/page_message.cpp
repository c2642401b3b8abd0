/*
 * Holds the rules for page messages apart from the engine: which names exist, how large a body or
 * reply may be, and which converted texts count as whole. A name leads to a kind, the kind to its
 * row of limits, and the row to the buffer size; the filled buffer is then checked and split in
 * place. Texts coming back from scripts pass through similar checks before they are posted.
 */
#include "bundle/page_message.h"

#include <cstring>

#include "common/defect.h"

namespace vell {
namespace {

// A kind's numeric value is its row index, in both directions, so the rows must stay in the order
// of the enum.
constexpr PageMessageLimits kMessageLimits[kPageMessageKindCount] = {
    {"VellInspectSite", "VellSiteSnapshot", 32768, 524288, ReplyPath::Direct},
    {"VellInspectStoragePage", "VellStoragePage", 32768, 131072, ReplyPath::Direct},
    {"VellInspectCatalog", "VellSiteCatalog", 32768, 524288, ReplyPath::ScriptOrError},
    {"VellReadArticle", "VellArticleSnapshot", 147456, 196608, ReplyPath::Direct},
    {"VellRemoveSiteCache", "VellSiteCacheRemoval", 32768, 524288, ReplyPath::ScriptOrError},
    {"VellInspectDatabase", "VellSiteDatabase", 32768, 524288, ReplyPath::ScriptOrError},
    {"VellApplyLuaDOM", nullptr, 0, 0, ReplyPath::None},
    {"VellControlMedia", "VellMediaResult", 32768, 524288, ReplyPath::ScriptOrError},
    {"VellObserveMedia", "VellMediaActivity", 32768, 0, ReplyPath::ScriptOnly},
};

// Indexed by BridgeError. The quotes belong to the text, so each entry is a complete JSON string.
constexpr std::string_view kErrorLiterals[] = {
    "\"frameUnavailable\"",   "\"sourceChanged\"",    "\"worldUnavailable\"", "\"contextUnavailable\"",
    "\"evaluationFailed\"",   "\"conversionFailed\"", "\"invalidResult\"",
};

// A converted text of `written` bytes (terminator included) that is not empty
// and holds no NUL before its terminator.
std::optional<std::string_view> wholeText(const char* converted, std::size_t written) {
  // The count includes the terminator: 0 means that nothing was converted and 1 an empty string.
  if (converted == nullptr || written < 2) return std::nullopt;
  const std::size_t length = written - 1;
  if (std::memchr(converted, '\0', length) != nullptr) return std::nullopt;
  return std::string_view(converted, length);
}

}  // namespace

const PageMessageLimits& pageMessageLimits(PageMessageKind kind) {
  return kMessageLimits[checkIndex(static_cast<std::size_t>(kind), kPageMessageKindCount)];
}

std::optional<PageMessageKind> findPageMessageKind(FunctionRef<bool(const char* name)> nameMatches) {
  for (std::size_t i = 0; i < kPageMessageKindCount; ++i) {
    if (nameMatches(kMessageLimits[i].name)) return static_cast<PageMessageKind>(i);
  }
  return std::nullopt;
}

std::optional<PageMessageKind> pageMessageKindNamed(std::string_view name) {
  return findPageMessageKind([name](const char* candidate) { return name == candidate; });
}

std::size_t bodyBufferSize(PageMessageKind kind, std::size_t maxUtf8Size) {
  // Lua DOM bodies get one spare byte because acceptedBody refuses a full buffer: a maximum of 100
  // gives 101, so a text that uses all 100 still passes.
  if (kind != PageMessageKind::ApplyLuaDom) return pageMessageLimits(kind).bodyBuffer;
  if (maxUtf8Size >= kLuaDomBodyBufferLimit) return kLuaDomBodyBufferLimit;
  return maxUtf8Size + 1;
}

std::optional<std::string_view> acceptedBody(const char* buffer, std::size_t bufferSize, std::size_t written) {
  // A full buffer may hold a cut-off text, so it is refused: with 32768 bytes the longest accepted
  // body is 32766 plus its terminator. Unlike wholeText, this lets an empty body through.
  if (written == 0 || written >= bufferSize) return std::nullopt;
  const std::size_t length = written - 1;
  if (std::memchr(buffer, '\0', length) != nullptr) return std::nullopt;
  return std::string_view(buffer, length);
}

std::string_view bridgeErrorLiteral(BridgeError error) {
  return kErrorLiterals[checkIndex(static_cast<std::size_t>(error), std::size(kErrorLiterals))];
}

std::optional<BundleRequest> splitBodyInPlace(char* body, std::size_t length) {
  auto request = parseBundleRequest(std::string_view(body, length));
  if (!request.ok()) return std::nullopt;
  // Overwrites the two separators, so that each part ends as a C string. With a request text of 2
  // bytes and an address of 5, the NULs go to index 2 and index 8.
  body[request->requestText.size()] = '\0';
  body[request->requestText.size() + 1 + request->address.size()] = '\0';
  return *request;
}

std::optional<DatabasePayload> splitDatabasePayloadInPlace(char* payload, std::size_t length) {
  char* lineEnd = static_cast<char*>(std::memchr(payload, '\n', length));
  // The script after the line break must not be empty, but the argument before it may be. For a
  // payload of 4 bytes with LF at index 2, the argument has 2 bytes and the script 4 - 2 - 1 = 1.
  if (lineEnd == nullptr || lineEnd + 1 == payload + length) return std::nullopt;
  *lineEnd = '\0';
  const auto argumentLength = static_cast<std::size_t>(lineEnd - payload);
  return DatabasePayload{std::string_view(payload, argumentLength),
                         std::string_view(lineEnd + 1, length - argumentLength - 1)};
}

std::string_view directReplyPayload(const char* converted, std::size_t written) {
  auto text = wholeText(converted, written);
  // The last character is a cheap test for a JSON object or string, not a parse. Anything else is
  // replaced by the invalidResult literal, so the browser still gets an answer.
  if (!text || (text->back() != '}' && text->back() != '"')) return bridgeErrorLiteral(BridgeError::InvalidResult);
  return *text;
}

bool acceptableScriptReply(const char* converted, std::size_t written) {
  auto text = wholeText(converted, written);
  // Stricter than a direct reply: a text that ends in a quote is refused here, so a script cannot
  // send a bare string such as an error literal.
  return text && text->back() == '}';
}

}  // namespace vell

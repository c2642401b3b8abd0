// The page messages that the browser posts to the bundle of one page, with
// their reply names, body buffers, reply caps and error literals.
//
// Message body: the request text (1 to 20 bytes), LF, the address the browser
// believes the page shows, LF, the payload (see common/bundle_message.h).
// Reply body: the request text, LF, a JSON text (an object, or a JSON string
// such as one of the error literals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bundle_message.h"
#include "common/function_ref.h"

namespace vell {

enum class PageMessageKind : std::uint8_t {
  InspectSite = 0,
  InspectStoragePage = 1,
  InspectCatalog = 2,
  ReadArticle = 3,
  RemoveSiteCache = 4,
  InspectDatabase = 5,
  ApplyLuaDom = 6,
  ControlMedia = 7,
  ObserveMedia = 8,
};
inline constexpr std::size_t kPageMessageKindCount = 9;

// How the answer of a kind reaches the browser.
enum class ReplyPath : std::uint8_t {
  Direct,            // the script's (or payload's) value, posted by the bridge
  ScriptOrError,     // the script calls its reply function; errors are posted by the bridge
  ScriptOnly,        // the script calls its reply function; errors are never posted
  None,              // no answer at all
};

struct PageMessageLimits {
  const char* name;
  const char* replyName;        // null for ApplyLuaDom
  std::size_t bodyBuffer;       // bytes the UTF-8 body may take, terminator included (0: see bodyBufferSize)
  std::size_t directReplyCap;   // bytes a direct reply's result may take, terminator included
  ReplyPath replyPath;
};

inline constexpr std::size_t kLuaDomBodyBufferLimit = 262144;
// A reply function's text, terminator included.
inline constexpr std::size_t kScriptReplyCap = 65536;

const PageMessageLimits& pageMessageLimits(PageMessageKind kind);

// The kind whose name matches, tried in table order; none for another name.
std::optional<PageMessageKind> findPageMessageKind(FunctionRef<bool(const char* name)> nameMatches);
std::optional<PageMessageKind> pageMessageKindNamed(std::string_view name);

// The body buffer of a kind; ApplyLuaDom sizes it from the engine's maximum
// UTF-8 size of the body, plus one, at most 262,144 bytes.
std::size_t bodyBufferSize(PageMessageKind kind, std::size_t maxUtf8Size);

// The body that the engine wrote into the kind's buffer, when the conversion
// wrote 1 byte or more, fewer than the buffer and exactly the text plus its
// terminator (no NUL inside).
std::optional<std::string_view> acceptedBody(const char* buffer, std::size_t bufferSize, std::size_t written);

enum class BridgeError : std::uint8_t {
  FrameUnavailable,
  SourceChanged,
  WorldUnavailable,
  ContextUnavailable,
  EvaluationFailed,
  ConversionFailed,
  InvalidResult,
};

// The error literal as it stands in a reply: a JSON string, quotes included.
std::string_view bridgeErrorLiteral(BridgeError error);

// Splits a body that lives in a writable buffer: the two separating LFs become
// terminators so that each part is a terminated string. None when the body
// does not have the request, address and payload that parseBundleRequest
// requires.
std::optional<BundleRequest> splitBodyInPlace(char* body, std::size_t length);

struct DatabasePayload {
  std::string_view argument;  // JSON text, may be empty
  std::string_view script;    // not empty
};

// A database payload is the JSON argument, LF, the script; the LF becomes a
// terminator. None when there is no LF or nothing follows it.
std::optional<DatabasePayload> splitDatabasePayloadInPlace(char* payload, std::size_t length);

// The payload of a direct reply from the result text that the engine wrote
// into a buffer of the kind's cap (`written` bytes, terminator included): the
// text itself when it is not empty, holds no NUL and ends in '}' or '"';
// otherwise the "invalidResult" literal.
std::string_view directReplyPayload(const char* converted, std::size_t written);

// A reply function's text is posted when it is not empty, holds no NUL and
// ends in '}'.
bool acceptableScriptReply(const char* converted, std::size_t written);

}  // namespace vell

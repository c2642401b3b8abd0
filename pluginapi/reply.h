// Replies of the plug-in API: compact JSON-RPC 2.0 texts, built whole and
// refused when too long, and the small writers every method shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/function_ref.h"
#include "common/json.h"
#include "common/rpc_method.h"
#include "pluginapi/services.h"

namespace vell {

// The longest reply text: the run's mailbox and the page's reply buffer
// hold 32,768 bytes, and a reply needs room for a terminator beside that.
inline constexpr std::size_t kMaxReplyBytes = 32766;

// The dispatcher's result: a reply text owned by the caller, or one of the
// errors FrameTooLarge (the reply would pass kMaxReplyBytes) and OutOfMemory,
// which carry no text.
class RpcReply {
 public:
  static RpcReply failure(Error error) { return RpcReply(nullptr, 0, error); }
  RpcReply(std::unique_ptr<char[]> text, std::size_t size) : RpcReply(std::move(text), size, Error::InternalError) {}

  RpcReply(RpcReply&&) = default;
  RpcReply& operator=(RpcReply&&) = default;

  bool ok() const { return text_ != nullptr; }
  explicit operator bool() const { return ok(); }
  Error error() const { check(!ok(), "reply holds a text"); return error_; }
  std::string_view text() const { check(ok(), "reply holds an error"); return {text_.get(), size_}; }

 private:
  RpcReply(std::unique_ptr<char[]> text, std::size_t size, Error error)
      : text_(std::move(text)), size_(size), error_(error) {}

  std::unique_ptr<char[]> text_;
  std::size_t size_;
  Error error_;
};

// Writes one result value; called once with the writer positioned at "result".
using ResultWriter = FunctionRef<void(json::Writer&)>;

// {"jsonrpc":"2.0","id":<id>,"result":<value>}. A value the writer cannot
// write (text that is not UTF-8, nesting past the writer's depth) becomes
// an INTERNAL_ERROR reply rather than a broken one.
RpcReply writeResult(std::string_view id, ResultWriter writeValue);

// {"jsonrpc":"2.0","id":<id or null>,"error":{"code":..,"message":<name>,"data":{"reason":<name>}}}
RpcReply writeRpcError(std::optional<std::string_view> id, RpcErrorCode code);

// An operation's error name as its code: InvalidScript, AlreadyExists,
// LimitExceeded, NotFound, Cancelled and InternalError; any other name is a defect.
RpcReply writeOperationError(std::string_view id, Error error);

RpcReply writeBoolResult(std::string_view id, bool value);
RpcReply writeNullResult(std::string_view id);
// true, false, or null when there is no value.
RpcReply writeOptionalBoolResult(std::string_view id, std::optional<bool> value);
// {<key>:<bytes in standard base64>,"next":<offset or null>}; the text is
// built in `arena`, and a failed allocation is OutOfMemory.
RpcReply writeChunkResult(std::string_view id, Arena& arena, std::string_view key, std::string_view bytes,
                          std::optional<std::uint64_t> next);
// {"removed":count}
RpcReply writeRemovedResult(std::string_view id, std::uint64_t count);

// "saved" (0), "unavailable" (1), "limitReached" (2), "invalidName" (3).
void writeSaveResultWord(json::Writer& writer, std::uint8_t code);

}  // namespace vell

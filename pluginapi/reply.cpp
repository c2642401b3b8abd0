#include "pluginapi/reply.h"

#include <new>

#include "common/crypto.h"
#include "common/defect.h"

namespace vell {
namespace {

// Builds one whole reply document. Nothing is cut: a document that does not
// fit is FrameTooLarge. The writer's other faults (text that is not UTF-8,
// nesting too deep) come back as they are.
RpcReply buildReply(FunctionRef<void(json::Writer&)> writeDocument) {
  // One byte more than the limit, so a reply of exactly one byte too many is seen as such.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kMaxReplyBytes + 1]);
  if (buffer == nullptr) return RpcReply::failure(Error::OutOfMemory);
  json::Writer writer(buffer.get(), kMaxReplyBytes + 1);
  writeDocument(writer);
  const Result<std::size_t> size = writer.finish();
  if (!size.ok()) {
    return RpcReply::failure(size.error() == Error::NoSpaceLeft ? Error::FrameTooLarge : size.error());
  }
  if (*size > kMaxReplyBytes) return RpcReply::failure(Error::FrameTooLarge);
  return RpcReply(std::move(buffer), *size);
}

void writeEnvelopeStart(json::Writer& writer, std::optional<std::string_view> id) {
  writer.beginObject();
  writer.member("jsonrpc", "2.0");
  writer.key("id");
  if (id.has_value()) writer.string(*id); else writer.null();
}

}  // namespace

RpcReply writeRpcError(std::optional<std::string_view> id, RpcErrorCode code) {
  const std::string_view name = rpcErrorName(code);  // an unknown code is a defect there
  RpcReply reply = buildReply(
      [&](json::Writer& writer) {
        writeEnvelopeStart(writer, id);
        writer.key("error");
        writer.beginObject();
        writer.member("code", static_cast<std::int32_t>(code));
        writer.member("message", name);
        writer.key("data");
        writer.beginObject();
        writer.member("reason", name);
        writer.endObject();
        writer.endObject();
        writer.endObject();
      });
  // Ids come from the parsed request, so they are always writable.
  if (!reply.ok()) {
    check(reply.error() == Error::FrameTooLarge || reply.error() == Error::OutOfMemory,
          "an error reply could not be written");
  }
  return reply;
}

RpcReply writeResult(std::string_view id, ResultWriter writeValue) {
  RpcReply reply = buildReply([&](json::Writer& writer) {
    writeEnvelopeStart(writer, id);
    writer.key("result");
    writeValue(writer);
    writer.endObject();
  });
  if (!reply.ok() && reply.error() != Error::FrameTooLarge && reply.error() != Error::OutOfMemory) {
    return writeRpcError(id, RpcErrorCode::InternalError);
  }
  return reply;
}

RpcReply writeOperationError(std::string_view id, Error error) {
  switch (error) {
    case Error::InvalidScript: return writeRpcError(id, RpcErrorCode::InvalidScript);
    case Error::AlreadyExists: return writeRpcError(id, RpcErrorCode::AlreadyExists);
    case Error::LimitExceeded: return writeRpcError(id, RpcErrorCode::LimitExceeded);
    case Error::NotFound: return writeRpcError(id, RpcErrorCode::NotFound);
    case Error::Cancelled: return writeRpcError(id, RpcErrorCode::Cancelled);
    case Error::InternalError: return writeRpcError(id, RpcErrorCode::InternalError);
    default: defect("operation error without an error code");
  }
}

RpcReply writeBoolResult(std::string_view id, bool value) {
  return writeResult(id, [&](json::Writer& writer) { writer.boolean(value); });
}

RpcReply writeNullResult(std::string_view id) {
  return writeResult(id, [](json::Writer& writer) { writer.null(); });
}

RpcReply writeOptionalBoolResult(std::string_view id, std::optional<bool> value) {
  return writeResult(id, [&](json::Writer& writer) {
    if (value.has_value()) writer.boolean(*value); else writer.null();
  });
}

RpcReply writeChunkResult(std::string_view id, Arena& arena, std::string_view key, std::string_view bytes,
                          std::optional<std::uint64_t> next) {
  const std::size_t capacity = (bytes.size() + 2) / 3 * 4 + 1;
  char* text = arena.allocateArray<char>(capacity);
  if (text == nullptr) return RpcReply::failure(Error::OutOfMemory);
  const Result<std::size_t> length = base64Encode(bytes, text, capacity);
  check(length.ok(), "base64 text larger than computed");
  return writeResult(id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member(key, std::string_view(text, *length));
    writer.key("next");
    if (next.has_value()) writer.unsignedInteger(*next); else writer.null();
    writer.endObject();
  });
}

RpcReply writeRemovedResult(std::string_view id, std::uint64_t count) {
  return writeResult(id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("removed", count);
    writer.endObject();
  });
}

namespace {

std::string_view groupResultWord(std::uint8_t code) {
  static constexpr std::string_view kWords[] = {"saved", "unavailable", "limitReached", "invalidName"};
  return kWords[checkIndex(code, std::size(kWords))];
}

}  // namespace

void writeSaveResultWord(json::Writer& writer, std::uint8_t code) { writer.string(groupResultWord(code)); }

}  // namespace vell

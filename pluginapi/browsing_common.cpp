/*
 * Builds the small replies that browsing methods have in common and reads the id lists they
 * accept. Replies are written under the id of the MethodCall passed in, while the copied plug-in
 * id and the id list are placed in that call's arena, so neither may be kept once the request has
 * ended.
 */
#include "common/defect.h"
#include "pluginapi/browsing_methods.h"

namespace vell {

namespace {
constexpr std::size_t kIdListLimit = 100;
}  // namespace

RpcReply wordResult(const MethodCall& call, std::string_view word) {
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

std::string_view wordOf(std::span<const std::string_view> words, std::size_t code, std::size_t fallback) {
  // The fallback index is used as it comes, so it must itself lie inside words.
  return words[code < words.size() ? code : fallback];
}

RpcReply storeError(const MethodCall& call, Error error) {
  switch (error) {
    case Error::NotFound: return call.error(RpcErrorCode::NotFound);
    case Error::AlreadyExists: return call.error(RpcErrorCode::AlreadyExists);
    case Error::InvalidParams: return call.error(RpcErrorCode::InvalidParams);
    case Error::LimitExceeded: return call.error(RpcErrorCode::LimitExceeded);
    default: return call.error(RpcErrorCode::InternalError);
  }
}

std::string_view copyPluginId(const MethodCall& call) { return call.arena.copyText(call.context.pluginId); }

Result<std::span<const std::uint32_t>> readIdList(const MethodCall& call, std::string_view name,
                                                  std::span<const json::Field> others) {
  const json::Value* list = nullptr;
  // Slot 0 stays the id list and the others overwrite from slot 1. With two others the reader gets
  // three slots, and the fourth only fills the array.
  json::Field fields[4] = {json::anyValue(name, list), json::anyValue(name, list), json::anyValue(name, list),
                           json::anyValue(name, list)};
  check(others.size() < std::size(fields), "too many fields beside an id list");
  for (std::size_t i = 0; i < others.size(); ++i) fields[i + 1] = others[i];
  VELL_TRY(readParams(call.params, std::span<const json::Field>(fields, others.size() + 1)));
  // The size is tested before the allocation, so the arena gives at most 100 times 4 bytes. An
  // empty array is refused just like one of 101 elements.
  if (list == nullptr || !list->isArray() || list->size() == 0 || list->size() > kIdListLimit) {
    return fail(Error::InvalidParams);
  }
  auto* ids = static_cast<std::uint32_t*>(call.arena.allocate(sizeof(std::uint32_t) * list->size(), alignof(std::uint32_t)));
  if (ids == nullptr) return fail(Error::OutOfMemory);
  std::size_t count = 0;
  for (const json::Value& element : list->elements()) {
    const Result<std::uint64_t> id = json::readUnsigned(element, UINT32_MAX, {.integral = true, .digitStrings = true});
    // One bad element refuses the whole list. Accepted ids keep their order and duplicates stay
    // in, so a caller that needs distinct ids must sort that out itself.
    if (!id.ok() || *id == 0) return fail(Error::InvalidParams);
    ids[count++] = static_cast<std::uint32_t>(*id);
  }
  return std::span<const std::uint32_t>(ids, count);
}

void writeOptionalText(json::Writer& writer, std::optional<std::string_view> text) {
  if (text.has_value()) writer.string(*text); else writer.null();
}

void writeOptionalUnsigned(json::Writer& writer, std::optional<std::uint64_t> value) {
  if (value.has_value()) writer.unsignedInteger(*value); else writer.null();
}

}  // namespace vell

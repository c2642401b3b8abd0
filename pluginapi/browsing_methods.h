// The small helpers that the method cases of site settings, media, tab
// actions and groups, history, bookmarks and their transfer, downloads,
// closed tabs and the session share.
#pragma once

#include <span>
#include <string_view>

#include "pluginapi/method_call.h"

namespace vell {

// A bare JSON string result.
RpcReply wordResult(const MethodCall& call, std::string_view word);
// words[code], or words[fallback] for a code past the end.
std::string_view wordOf(std::span<const std::string_view> words, std::size_t code, std::size_t fallback);
// A store's error name: NotFound -32004, AlreadyExists -32005, InvalidParams
// -32602, LimitExceeded -32003, anything else -32603.
RpcReply storeError(const MethodCall& call, Error error);
// The requester's id as a NUL-terminated copy in the request arena; empty data() when memory is short.
std::string_view copyPluginId(const MethodCall& call);
// 1 to 100 integer ids, none 0, read from the array member `name` of the params object.
Result<std::span<const std::uint32_t>> readIdList(const MethodCall& call, std::string_view name,
                                                  std::span<const json::Field> others = {});
void writeOptionalText(json::Writer& writer, std::optional<std::string_view> text);
void writeOptionalUnsigned(json::Writer& writer, std::optional<std::uint64_t> value);

}  // namespace vell

/*
 * Expands the method list into a constant table and, from that, an index of the methods by name
 * length, both at compile time. A request's name goes through the index to an RpcMethod, which
 * then selects the table row holding its permission, bridge and parameter columns. The error names
 * are separate and share no data with the tables.
 */
#include "common/rpc_method.h"

#include <array>

#include "common/defect.h"

namespace vell {
namespace {

// The column table, row i for RpcMethod i, read from the method list; the
// list's column words name the values here.
constexpr std::array<RpcMethodInfo, kRpcMethodCount> columnTable() {
  using enum Permission;
  using enum ParamsKind;
  constexpr std::optional<Permission> NoPermission;
  constexpr bool Allowed = true;
  constexpr bool Refused = false;
// The handler and needs columns are dropped here, so the handler functions need no declaration in
// this file.
#define VELL_RPC_METHOD_COLUMNS(id, name, permission, bridge, params, handler, needs) \
  RpcMethodInfo{name, permission, bridge, params},
  return {VELL_RPC_METHODS(VELL_RPC_METHOD_COLUMNS)};
#undef VELL_RPC_METHOD_COLUMNS
}

constexpr std::array<RpcMethodInfo, kRpcMethodCount> kMethods = columnTable();

constexpr std::size_t kShortestName = 10;
constexpr std::size_t kLongestName = 34;

// Method indices grouped by name length, so a look-up compares only names of
// the request's length.
struct LengthIndex {
  std::uint8_t first[kLongestName + 2] = {};  // group start per length, plus the end
  std::uint8_t order[kRpcMethodCount] = {};
};

// Makes one pass over the methods per length, so indices rise within a group. Only media.list has
// 10 bytes: first[10] is 0, order[0] is 31 and first[11] is 1.
constexpr LengthIndex buildLengthIndex() {
  LengthIndex index;
  std::size_t next = 0;
  for (std::size_t length = kShortestName; length <= kLongestName; ++length) {
    index.first[length] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kRpcMethodCount; ++i) {
      if (kMethods[i].name.size() == length) index.order[next++] = static_cast<std::uint8_t>(i);
    }
  }
  index.first[kLongestName + 1] = static_cast<std::uint8_t>(next);
  return index;
}

constexpr LengthIndex kByLength = buildLengthIndex();
// A name of another length joins no group and leaves the total short. At 256 methods the byte
// would wrap to 0 and fail here too.
static_assert(kByLength.first[kLongestName + 1] == kRpcMethodCount, "every name is 10 to 34 bytes long");

}  // namespace

const RpcMethodInfo& rpcMethodInfo(RpcMethod method) {
  return kMethods[checkIndex(static_cast<std::size_t>(method), kRpcMethodCount)];
}

std::optional<RpcMethod> lookupMethod(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return std::nullopt;
  // The length test above keeps the second subscript at 35 or less, the last element. An unused
  // length has equal bounds and compares nothing.
  for (std::size_t k = kByLength.first[name.size()]; k < kByLength.first[name.size() + 1]; ++k) {
    if (kMethods[kByLength.order[k]].name == name) return static_cast<RpcMethod>(kByLength.order[k]);
  }
  return std::nullopt;
}

std::optional<Permission> methodPermission(RpcMethod method) { return rpcMethodInfo(method).permission; }

std::string_view rpcErrorName(RpcErrorCode code) {
  switch (code) {
    case RpcErrorCode::ParseError: return "PARSE_ERROR";
    case RpcErrorCode::InvalidRequest: return "INVALID_REQUEST";
    case RpcErrorCode::MethodNotFound: return "METHOD_NOT_FOUND";
    case RpcErrorCode::InvalidParams: return "INVALID_PARAMS";
    case RpcErrorCode::InternalError: return "INTERNAL_ERROR";
    case RpcErrorCode::PermissionDenied: return "PERMISSION_DENIED";
    case RpcErrorCode::Cancelled: return "CANCELLED";
    case RpcErrorCode::LimitExceeded: return "LIMIT_EXCEEDED";
    case RpcErrorCode::NotFound: return "NOT_FOUND";
    case RpcErrorCode::AlreadyExists: return "ALREADY_EXISTS";
    case RpcErrorCode::InvalidScript: return "INVALID_SCRIPT";
    case RpcErrorCode::NotSupported: return "NOT_SUPPORTED";
  }
  // Reached only by a value that is no enumerator, such as a cast integer.
  defect("invalid RpcErrorCode");
}

}  // namespace vell

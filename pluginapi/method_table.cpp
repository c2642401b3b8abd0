#include "pluginapi/method_table.h"

#include <iterator>

#include "common/defect.h"

namespace vell {
namespace {

// Site settings, media, tabs, history, bookmarks, downloads and the session
// reach the profile and the core through the browsing neighbours, which a
// host may leave unwired; every other method's services are always there.
enum class Neighbours : std::uint8_t { Always, Browsing };

struct MethodRow {
  RpcReply (*handler)(const MethodCall& call);
  Neighbours needs;
};

// Row i answers RpcMethod i.
#define VELL_RPC_METHOD_ROW(id, name, permission, bridge, params, handler, needs) {&handler, Neighbours::needs},
constexpr MethodRow kHandlers[] = {VELL_RPC_METHODS(VELL_RPC_METHOD_ROW)};
#undef VELL_RPC_METHOD_ROW

static_assert(std::size(kHandlers) == kRpcMethodCount, "one handler row per method");

bool browsingNeighboursWired(const PluginApiServices& services) {
  return services.siteRules != nullptr && services.tabOps != nullptr && services.library != nullptr;
}

}  // namespace

RpcReply runMethod(RpcMethod method, const MethodCall& call) {
  const MethodRow& row = kHandlers[checkIndex(static_cast<std::size_t>(method), kRpcMethodCount)];
  if (row.needs == Neighbours::Browsing && !browsingNeighboursWired(call.services)) {
    return call.error(RpcErrorCode::NotSupported);
  }
  return row.handler(call);
}

}  // namespace vell

// Conformance tables for method cases: each row is a raw request line, the
// context and fake state it meets, and the byte-exact reply. Every row runs
// on fresh fakes; rows that expect a refusal also prove that no operation ran.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/rpc_method.h"
#include "tests/pluginapi/fake_services.h"

namespace vell::testing {

using Arrange = std::function<void(FakeServices&, TestContext&)>;
using Verify = std::function<void(FakeServices&)>;

struct Row {
  std::string name;
  std::string request;
  Arrange arrange;
  std::string expected;
  Verify verify = nullptr;
  // The refusal comes from inside an operation (its own re-test of the conditions).
  bool refusedByOperation = false;
};

// Marks the named rows as refused by their operation.
inline void refusedByOperation(std::vector<Row>& rows, std::initializer_list<std::string_view> names) {
  for (Row& row : rows) {
    for (const std::string_view name : names) {
      if (row.name == name) row.refusedByOperation = true;
    }
  }
}

inline std::string req(std::string_view method, std::string_view params = {}) {
  std::string text = R"({"jsonrpc":"2.0","id":"r","method":")" + std::string(method) + "\"";
  if (!params.empty()) text += ",\"params\":" + std::string(params);
  return text + "}";
}
inline std::string ok(std::string_view value) { return R"({"jsonrpc":"2.0","id":"r","result":)" + std::string(value) + "}"; }
inline std::string err(int code, std::string_view name) { return errorReply(R"("r")", code, name); }
inline const std::string kDenied = err(-32001, "PERMISSION_DENIED");
inline const std::string kBadParams = err(-32602, "INVALID_PARAMS");
inline const std::string kUnknown = err(-32601, "METHOD_NOT_FOUND");
inline const std::string kCancelled = err(-32002, "CANCELLED");
inline const std::string kLimit = err(-32003, "LIMIT_EXCEEDED");
inline const std::string kNotFound = err(-32004, "NOT_FOUND");
inline const std::string kExists = err(-32005, "ALREADY_EXISTS");
inline const std::string kInvalidScript = err(-32006, "INVALID_SCRIPT");
inline const std::string kInternal = err(-32603, "INTERNAL_ERROR");

inline PermissionMask permissionOf(std::string_view method) {
  const auto found = lookupMethod(method);
  if (!found) return 0;
  const auto permission = rpcMethodInfo(*found).permission;
  return permission ? permissionBit(*permission) : 0;
}

// Nothing outside the dispatcher was asked to act.
inline bool noOperationRan(const FakeServices& fakes) {
  return fakes.shell.calls.empty() && fakes.core.calls.empty() && fakes.profile.calls.empty() &&
         fakes.host.openedPages.empty() && fakes.shell.toasts.empty() && fakes.profile.files.writes == 0 &&
         fakes.siteRules.calls.empty() && fakes.tabOps.calls.empty() && fakes.library.calls.empty() &&
         fakes.tabOps.dormantTabs.empty() && fakes.siteData.calls.empty();
}

// Runs each row with the method's permission granted on a live command run.
inline void runRows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    FakeServices fakes;
    TestContext test;
    const auto start = row.request.find("\"method\":\"") + 10;
    const std::string method = row.request.substr(start, row.request.find('"', start) - start);
    test.context.grantedMask = permissionOf(method);
    if (row.arrange) row.arrange(fakes, test);
    const bool refusal = row.expected.find("\"error\":{\"code\":-320") != std::string::npos &&
                         (row.expected.find("-32001") != std::string::npos ||
                          row.expected.find("-32601") != std::string::npos ||
                          row.expected.find("-32602") != std::string::npos);
    EXPECT_EQ(dispatchText(fakes, test, row.request), row.expected) << row.name;
    if (refusal && !row.refusedByOperation) {
      EXPECT_TRUE(noOperationRan(fakes)) << row.name << ": a refused request ran an operation";
    }
    if (row.verify) {
      SCOPED_TRACE(row.name);
      row.verify(fakes);
    }
  }
}

// The refusals every method shares: permission missing, the wrong side and
// liveness lost. `userInitiatedOnly` methods refuse event runs; methods
// refused on the bridge answer -32601 there; bridge-only methods refuse runs.
enum class Side { Any, UserInitiated, UserOrBridge, BridgeOnly };

inline std::vector<Row> gateRows(std::string_view method, std::string_view params, Side side) {
  const std::string line = req(method, params);
  std::vector<Row> rows;
  rows.push_back({std::string(method) + " without its permission", line,
                  [](FakeServices&, TestContext& test) {
                    test.context.grantedMask = kAllPermissionsMask & ~test.context.grantedMask;
                  },
                  kDenied});
  rows.push_back({std::string(method) + " after the run ended", line,
                  [](FakeServices&, TestContext& test) { test.live = false; }, kCancelled});
  const bool bridgeAllowed = rpcMethodInfo(*lookupMethod(method)).pageBridgeAllowed;
  if (!bridgeAllowed) {
    rows.push_back({std::string(method) + " from a plug-in page", line,
                    [](FakeServices&, TestContext& test) { test.asPageBridge(5); }, kUnknown});
  }
  if (side == Side::UserInitiated || side == Side::UserOrBridge) {
    rows.push_back({std::string(method) + " from an event run", line,
                    [](FakeServices&, TestContext& test) { test.asEventRun(); }, kDenied});
  }
  if (side == Side::BridgeOnly) {
    rows.push_back({std::string(method) + " from a command run", line, nullptr, kDenied});
    rows.push_back({std::string(method) + " from an event run", line,
                    [](FakeServices&, TestContext& test) { test.asEventRun(); }, kDenied});
  }
  for (Row& row : rows) row.verify = [](FakeServices& fakes) { EXPECT_TRUE(noOperationRan(fakes)); };
  return rows;
}

}  // namespace vell::testing

/*
 * Pins the RPC method table, the permission table and the RPC error names to fixed figures, so
 * that a row added, dropped or moved shows up as a failure. The method list macro is expanded a
 * second time into a local array, and the enumeration, the column table and the name lookup are
 * compared with it index by index. Sample names and codes then cover lookups that must fail as
 * well as those that must succeed.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "common/permission.h"
#include "common/rpc_method.h"

namespace vell {
namespace {

// The method list's rows as written: enumerator and wire name.
struct ListedRow {
  RpcMethod method;
  std::string_view name;
};
// The variadic tail swallows the columns that are not compared here, so a row may gain columns
// without a change to this macro.
#define LISTED_ROW(id, name, ...) ListedRow{RpcMethod::id, name},
constexpr ListedRow kListedRows[] = {VELL_RPC_METHODS(LISTED_ROW)};
#undef LISTED_ROW

// The enumeration, its count and the column table, all expanded from the
// list, hold the table's own figures.
TEST(MethodTable, ColumnsHaveTheirFixedCounts) {
  // Both size checks are ASSERTs because the loop indexes kListedRows up to kRpcMethodCount; with
  // a shorter array it would read past the end.
  ASSERT_EQ(kRpcMethodCount, 146u);
  ASSERT_EQ(std::size(kListedRows), kRpcMethodCount);
  EXPECT_EQ(static_cast<int>(RpcMethod::HostGetInfo), 0);
  EXPECT_EQ(static_cast<int>(RpcMethod::UiShortcutsUnregister), 145);
  std::size_t bridgeAllowed = 0, bridgeRefused = 0, withParams = 0, withoutParams = 0;
  std::set<std::string_view> names, withoutPermission;
  for (std::size_t i = 0; i < kRpcMethodCount; ++i) {
    const auto& info = rpcMethodInfo(static_cast<RpcMethod>(i));
    EXPECT_EQ(static_cast<std::size_t>(kListedRows[i].method), i) << kListedRows[i].name;
    EXPECT_EQ(info.name, kListedRows[i].name);
    // A bool adds as 0 or 1, so allowed and refused make up 98 + 48 = 146 rows. The two params
    // counters test separate kinds, so a row of some other kind would leave 101 + 45 short of 146.
    bridgeAllowed += info.pageBridgeAllowed;
    bridgeRefused += !info.pageBridgeAllowed;
    withParams += info.params == ParamsKind::Object;
    withoutParams += info.params == ParamsKind::None;
    if (!info.permission.has_value()) withoutPermission.insert(info.name);
    names.insert(info.name);
    // Indexes 0 to 17 must be refused to the page bridge, so an allowed row inserted among them
    // fails here.
    if (i < 18) {
      EXPECT_FALSE(info.pageBridgeAllowed) << info.name;
    }
    // The lookup has to lead back to the same index. Two rows sharing a name would fail for at
    // least one of them.
    EXPECT_EQ(lookupMethod(info.name), static_cast<RpcMethod>(i)) << info.name;
  }
  EXPECT_EQ(bridgeAllowed, 98u);
  EXPECT_EQ(bridgeRefused, 48u);
  EXPECT_EQ(withParams, 101u);
  EXPECT_EQ(withoutParams, 45u);
  EXPECT_EQ(withoutPermission,
            (std::set<std::string_view>{"host.getInfo", "settings.read", "settings.write", "ui.openPage"}));
  // The set drops duplicates, so its size equals the row count only when no name occurs twice.
  EXPECT_EQ(names.size(), kRpcMethodCount);
}

TEST(MethodTable, LookupIsExactAndBoundedByLength) {
  EXPECT_EQ(lookupMethod("media.list"), RpcMethod::MediaList);
  EXPECT_EQ(lookupMethod("downloads.preferences.chooseFolder"), RpcMethod::DownloadsPreferencesChooseFolder);
  EXPECT_EQ(lookupMethod("ui.shortcuts.unregister"), RpcMethod::UiShortcutsUnregister);
  // Near misses of listed names: another letter case, a trailing space, and one character added to
  // a name that is found above.
  const char* const missing[] = {"", "tabs.list", "Host.getInfo", "host.getinfo", "host.getInfo ",
                                 "downloads.preferences.chooseFolderX"};
  for (const char* name : missing) EXPECT_FALSE(lookupMethod(name).has_value()) << name;
  EXPECT_FALSE(methodPermission(RpcMethod::HostGetInfo).has_value());
  EXPECT_FALSE(methodPermission(RpcMethod::UiOpenPage).has_value());
  EXPECT_EQ(methodPermission(RpcMethod::SiteDataRemoveRecord), Permission::SiteDataDatabaseWrite);
  EXPECT_EQ(methodPermission(RpcMethod::NetworkCaptureOpen), Permission::NetworkCapture);
}

TEST(Permissions, NamesKeysAndBits) {
  EXPECT_EQ(permissionInfo(Permission::TabsRead).name, "tabs.read");
  EXPECT_EQ(permissionInfo(Permission::PrivacyPrivateWindow).stateKey, "private_window");
  EXPECT_EQ(permissionInfo(41).label, "允许记录手动选中的网页标签的网络事件");
  EXPECT_EQ(lookupPermissionName("history.manage"), Permission::HistoryManage);
  EXPECT_FALSE(lookupPermissionName("History.manage").has_value());
  EXPECT_FALSE(lookupPermissionName("3").has_value());
  // The mask has its 42 low bits set, 0 to 41, so the index 41 read above matches its highest bit.
  EXPECT_EQ(kAllPermissionsMask, 0x3FFFFFFFFFFull);
  for (std::size_t i = 0; i < kPermissionCount; ++i) {
    EXPECT_EQ(lookupPermissionName(permissionInfo(i).name), static_cast<Permission>(i));
  }
}

TEST(RpcErrors, NamesMatchCodes) {
  EXPECT_EQ(rpcErrorName(RpcErrorCode::ParseError), "PARSE_ERROR");
  EXPECT_EQ(rpcErrorName(RpcErrorCode::NotSupported), "NOT_SUPPORTED");
  EXPECT_EQ(static_cast<int>(RpcErrorCode::PermissionDenied), -32001);
}

}  // namespace
}  // namespace vell

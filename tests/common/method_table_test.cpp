#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/permission.h"
#include "common/rpc_method.h"

namespace vell {
namespace {

TEST(MethodTable, ColumnsHaveTheirFixedCounts) {
  std::size_t bridgeAllowed = 0, withParams = 0, withoutPermission = 0;
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kRpcMethodCount; ++i) {
    const auto& info = rpcMethodInfo(static_cast<RpcMethod>(i));
    bridgeAllowed += info.pageBridgeAllowed;
    withParams += info.params == ParamsKind::Object;
    withoutPermission += !info.permission.has_value();
    names.insert(info.name);
    if (i < 18) {
      EXPECT_FALSE(info.pageBridgeAllowed) << info.name;
    }
    EXPECT_EQ(lookupMethod(info.name), static_cast<RpcMethod>(i)) << info.name;
  }
  EXPECT_EQ(bridgeAllowed, 98u);
  EXPECT_EQ(withParams, 101u);
  EXPECT_EQ(withoutPermission, 4u);
  EXPECT_EQ(names.size(), kRpcMethodCount);
}

TEST(MethodTable, LookupIsExactAndBoundedByLength) {
  EXPECT_EQ(lookupMethod("media.list"), RpcMethod::MediaList);
  EXPECT_EQ(lookupMethod("downloads.preferences.chooseFolder"), RpcMethod::DownloadsPreferencesChooseFolder);
  EXPECT_EQ(lookupMethod("ui.shortcuts.unregister"), RpcMethod::UiShortcutsUnregister);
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

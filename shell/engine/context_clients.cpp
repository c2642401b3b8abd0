#include "shell/engine/context_clients.h"

#include "shell/engine/engine_loader.h"

namespace vell {
namespace {

void downloadEvent(WKContextRef, WKDownloadRef, const void*) {}
void downloadResponse(WKContextRef, WKDownloadRef, WKURLResponseRef, const void*) {}
void downloadData(WKContextRef, WKDownloadRef, uint64_t, const void*) {}
void downloadFailed(WKContextRef, WKDownloadRef, WKErrorRef, const void*) {}

// The engine adopts the answer; null cancels the download.
WKStringRef downloadDestination(WKContextRef, WKDownloadRef, WKStringRef, bool*, const void*) { return nullptr; }

void showNotification(WKPageRef, WKNotificationRef notification, const void*) {
  const EngineApi& api = engineApi();
  WKNotificationManagerRef manager = engineState().notificationManager;
  if (manager == nullptr || notification == nullptr) return;
  WKTypeRef id = api.WKUInt64Create(api.WKNotificationGetID(notification));
  if (id == nullptr) return;
  WKArrayRef ids = api.WKArrayCreate(&id, 1);
  api.WKRelease(id);
  if (ids == nullptr) return;
  api.WKNotificationManagerProviderDidCloseNotifications(manager, ids);
  api.WKRelease(ids);
}

void cancelNotification(WKNotificationRef, const void*) {}

// The engine adopts the dictionary (+1).
WKDictionaryRef notificationPermissions(const void*) { return engineApi().WKDictionaryCreate(nullptr, nullptr, 0); }

}  // namespace

WKContextDownloadClientV0 downloadClientRecord() {
  WKContextDownloadClientV0 client{};
  client.base.version = kVellDownloadClientVersion;
  client.didStart = downloadEvent;
  client.didReceiveResponse = downloadResponse;
  client.didReceiveData = downloadData;
  client.decideDestinationWithSuggestedFilename = downloadDestination;
  client.didFinish = downloadEvent;
  client.didFail = downloadFailed;
  client.didCancel = downloadEvent;
  client.processDidCrash = downloadEvent;
  return client;
}

WKNotificationProviderV0 notificationProviderRecord() {
  WKNotificationProviderV0 provider{};
  provider.base.version = kVellNotificationProviderVersion;
  provider.show = showNotification;
  provider.cancel = cancelNotification;
  provider.didDestroyNotification = cancelNotification;
  provider.notificationPermissions = notificationPermissions;
  return provider;
}

void forgetShownNotification() {}
void shutDownDownloads() {}

}  // namespace vell

/*
 * Fills in the client records for downloads and notifications with the handlers of those two
 * features, and passes the shut-down steps on to them.
 */
#include "shell/engine/context_clients.h"

#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/web_notifications.h"

namespace vell {

WKContextDownloadClientV0 downloadClientRecord(const EngineNeighbours& neighbours) {
  return engineDownloadClient(neighbours);
}

WKNotificationProviderV0 notificationProviderRecord(const EngineNeighbours& neighbours) {
  WKNotificationProviderV0 provider{};
  provider.base.version = kVellNotificationProviderVersion;
  // Only the address is stored, so neighbours must outlive the installed provider.
  provider.base.clientInfo = &neighbours;
  provider.show = onShowNotification;
  provider.cancel = onCancelNotification;
  // A notification that the engine destroys is handled exactly like a cancelled one.
  provider.didDestroyNotification = onCancelNotification;
  provider.notificationPermissions = onNotificationPermissions;
  return provider;
}

void forgetShownNotification() { forgetNotificationToast(); }
void shutDownDownloads() { shutDownEngineDownloads(); }

}  // namespace vell

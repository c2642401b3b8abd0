// The context-level clients that the loader installs: the download client and
// the web notification provider. Until downloads and notifications are built
// these answer the engine in the safe way: every download is cancelled at its
// destination decision, every notification is reported closed at once and no
// origin has a stored permission.
#pragma once

#include "engineapi/engine_clients.h"

namespace vell {

WKContextDownloadClientV0 downloadClientRecord();
WKNotificationProviderV0 notificationProviderRecord();

// Shut-down steps of the two features.
void forgetShownNotification();
void shutDownDownloads();

}  // namespace vell

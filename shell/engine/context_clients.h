// The context-level clients that the loader installs: the download client
// (engine_downloads) and the web notification provider (web_notifications).
#pragma once

#include "engineapi/engine_clients.h"

namespace vell {

WKContextDownloadClientV0 downloadClientRecord();
WKNotificationProviderV0 notificationProviderRecord();

// Shut-down steps of the two features.
void forgetShownNotification();
void shutDownDownloads();

}  // namespace vell

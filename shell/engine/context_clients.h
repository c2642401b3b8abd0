// The context-level clients that the loader installs: the download client
// (engine_downloads) and the web notification provider (web_notifications).
#pragma once

#include "engineapi/engine_clients.h"
#include "shell/engine/engine_neighbours.h"

namespace vell {

// Both carry `neighbours` as their client info.
WKContextDownloadClientV0 downloadClientRecord(const EngineNeighbours& neighbours);
WKNotificationProviderV0 notificationProviderRecord(const EngineNeighbours& neighbours);

// Shut-down steps of the two features.
void forgetShownNotification();
void shutDownDownloads();

}  // namespace vell

// The browser's three kinds of worker thread: one per plug-in run, the market
// catalog download and the update check. Each is a plain operating-system
// thread that is started, forgotten at once (its handle closed) and never
// joined; results come back through the state bytes of the thread body's
// owner. The starters are called on the user-interface thread.
#pragma once

#include <cstdint>

#include "common/plugin_run.h"
#include "pluginhost/channel_platform.h"
#include "pluginhost/runs.h"

namespace vell {

// Runs pluginRunThreadEntry for the run over the plug-in processes of this
// folder; true when the thread started.
bool startPluginWorker(PluginRun* run);

// A thread body of the catalog download or the update check.
using WorkerBody = void (*)();
// Start `fetchMarketCatalog` and `checkForUpdate` on their own thread; true
// when the thread started.
bool startCatalogFetch(WorkerBody fetchMarketCatalog);
bool startUpdateCheck(WorkerBody checkForUpdate);

// The run thread's poll interval: sleeps 8 ms.
void pausePluginPoll();

// The launcher and poll pause of the run threads: plug-in processes.
ChannelPlatform& pluginProcessPlatform();
// startPluginWorker as the plug-in runs' thread starter.
RunThreadStarter& pluginWorkerThreads();

}  // namespace vell

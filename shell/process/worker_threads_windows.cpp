/*
 * Starts detached threads and gives the plug-in host's interfaces their Windows form. Each thread
 * gets one raw pointer, a run or a body function, through a small routine that calls on and
 * returns 0. Nothing here waits for these threads, so a run must outlive its thread.
 */
#include <windows.h>

#include "pluginhost/channel.h"
#include "shell/process/plugin_process.h"
#include "shell/process/worker_threads.h"

namespace vell {
namespace {

constexpr DWORD kPluginPollMs = 8;

class ProcessPlatform final : public ChannelPlatform {
 public:
  ChannelProcess* launch(const char* programPath, std::uint32_t& windowsError) override {
    PluginProcess* process = launchPluginProcess(programPath, windowsError);
    // The null check comes first because channelOf forms a reference.
    return process != nullptr ? &channelOf(process) : nullptr;
  }
  void pausePoll() override { pausePluginPoll(); }
  std::uint64_t tickMs() override { return GetTickCount64(); }
};

class WorkerThreads final : public RunThreadStarter {
 public:
  bool startRunThread(PluginRun& run) override { return startPluginWorker(&run); }
};

// Creates a thread with default security and stack size and no flags, and
// closes its handle at once.
bool startDetached(LPTHREAD_START_ROUTINE routine, void* argument) {
  HANDLE thread = CreateThread(nullptr, 0, routine, argument, 0, nullptr);
  if (thread == nullptr) return false;
  // Closing the handle does not stop the thread; it only lets Windows release the thread object
  // once it ends.
  CloseHandle(thread);
  return true;
}

DWORD WINAPI pluginWorkerRoutine(void* argument) {
  pluginRunThreadEntry(*static_cast<PluginRun*>(argument), pluginProcessPlatform());
  return 0;
}

DWORD WINAPI bodyRoutine(void* argument) {
  // Undoes the cast in startBody. The function pointer itself travels as the argument, so no
  // storage has to stay alive for it.
  reinterpret_cast<WorkerBody>(argument)();
  return 0;
}

bool startBody(WorkerBody body) {
  return body != nullptr && startDetached(bodyRoutine, reinterpret_cast<void*>(body));
}

}  // namespace

bool startPluginWorker(PluginRun* run) { return run != nullptr && startDetached(pluginWorkerRoutine, run); }

bool startCatalogFetch(WorkerBody fetchMarketCatalog) { return startBody(fetchMarketCatalog); }

bool startUpdateCheck(WorkerBody checkForUpdate) { return startBody(checkForUpdate); }

void pausePluginPoll() { Sleep(kPluginPollMs); }

ChannelPlatform& pluginProcessPlatform() {
  static ProcessPlatform platform;
  return platform;
}

RunThreadStarter& pluginWorkerThreads() {
  static WorkerThreads threads;
  return threads;
}

}  // namespace vell

// Plug-in run timings under Wine (run by hand):
//  - launch to handshake: from launchPluginProcess to the plug-in's
//    handshake reply, for the scripted child and the example plug-in;
//  - 24 requests: a run whose plug-in makes 24 API requests, with the tick
//    every 100 ms; reported against 24 x 100 ms, the bound that one request
//    per plug-in per tick sets.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pluginapi/dispatcher.h"
#include "pluginhost/runs.h"
#include "shell/process/plugin_process.h"
#include "shell/process/worker_threads.h"
#include "tests/pluginapi/fake_services.h"
#include "tests/pluginhost/runs_fakes.h"
#include "tests/shell/process/child_script.h"

namespace vell::test {
namespace {

// Counter ticks over ticks per second, in milliseconds; only the difference between two calls
// means anything.
double nowMs() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value: 15 values
// give index 7, the eighth smallest, and 5 give index 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds from the launch to the handshake reply, or -1.
double launchToHandshake(const std::string& path, const std::string& pluginId) {
  // Built before the clock starts, so that only the launch and the exchange are timed. The closing
  // newline ends the message for the plug-in's line reader.
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,"pluginId":")" + pluginId +
      R"(","permissions":["tabs.read"],"browserWindow":0,"darkMode":false,"requestLimit":24}})" + "\n";
  const double start = nowMs();
  std::uint32_t error = 0;
  PluginProcess* process = launchPluginProcess(path.c_str(), error);
  if (process == nullptr) return -1;
  char line[32768];
  // A failed write skips the read. The first line of any length counts as the reply; its content
  // is not checked.
  const bool answered =
      writeProcessLine(process, initialize) && readProcessLineSimple(process, line, sizeof line) > 0;
  // Taken before the close, so that ending the process is not part of the time.
  const double elapsed = nowMs() - start;
  closePluginProcess(process);
  return answered ? elapsed : -1;
}

void benchHandshake(const char* name, const std::string& path, const std::string& pluginId) {
  std::vector<double> times;
  for (int i = 0; i < 15; ++i) {
    const double ms = launchToHandshake(path, pluginId);
    // One failed launch drops the whole measurement, because a -1 among the times would distort
    // the median.
    if (ms < 0) {
      std::printf("%s: launch or handshake failed\n", name);
      return;
    }
    times.push_back(ms);
  }
  std::printf("launch to handshake, %s: median %.1f ms, max %.1f ms (15 launches)\n", name, median(times),
              *std::max_element(times.begin(), times.end()));
}

void benchRequests() {
  // The script alternates with the browser's writes: the first read takes the initialize message,
  // the second the command, and each later one the answer to the request just sent.
  std::string script = "read\nline {\"jsonrpc\":\"2.0\",\"id\":\"h:1\",\"result\":null}\nread\n";
  for (std::uint32_t n = 1; n <= 24; ++n) script += "line " + requestLine(n) + "\nread\n";
  script += "line " + commandReply("done", false) + "\n";

  auto host = std::make_unique<PluginHost>();
  RecordingRunShell shell;
  RecordingRunCore core;
  vell::testing::FakeServices api;
  ScriptedDispatcher dispatcher;
  // Requests go through the real dispatcher on fake services, so its work is part of the time; a
  // reply that could not be built becomes an empty optional.
  dispatcher.answer = [&api](std::string_view request, const PluginRequestContext& context) {
    const RpcReply reply = dispatchPluginRequest(api.services, request, context);
    return reply.ok() ? std::optional<std::string>(reply.text()) : std::nullopt;
  };
  PluginRuns runs(*host, RunServices{&pluginWorkerThreads(), &shell, &core, &systemClock()});
  PluginSetup setup;
  setup.path = scriptedChildPath();
  const std::size_t slot = addSlot(host->table, setup);
  const CommandTabContext tab = tabContext(7, 3, "Example", "https://example.test/");

  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    ChildScript child(script);
    const double start = nowMs();
    if (!runs.startPluginRun(slot, 0, RunKind::Command, tab)) return;
    double ended = 0;
    // The slot gives up its run during a pump, so the loop cannot end without pumping.
    while (host->table.slots[slot].currentRun != nullptr) {
      Sleep(100);  // the browser's tick
      const PluginRun* run = host->table.slots[slot].currentRun;
      if (run != nullptr && run->done.load() == 1 && ended == 0) ended = nowMs();
      dispatcher.pump(runs, tab);
    }
    times.push_back(ended - start);
  }
  const double ms = median(times);
  // A ratio below 1 means that more than one request was served per tick: 1200 ms would print as
  // 0.50 x.
  std::printf("24 requests with a 100 ms tick: median %.0f ms, %.2f x (24 x 100 ms); results: %s\n", ms,
              ms / 2400.0, shell.shown.empty() ? "none" : shell.shown.back().c_str());
}

}  // namespace
}  // namespace vell::test

int main() {
  using namespace vell::test;
  {
    benchHandshake("VellExamplePlugin", windowsPath(VELL_EXAMPLE_PLUGIN), "vell.example");
  }
  {
    // One script serves all 15 launches and so must outlive them; the block ends it before
    // benchRequests sets up its own.
    ChildScript handshakeOnly("read\nline {\"jsonrpc\":\"2.0\",\"id\":\"h:1\",\"result\":null}\nreadall\n");
    benchHandshake("scripted child", scriptedChildPath(), "acme.hello");
  }
  benchRequests();
  return 0;
}

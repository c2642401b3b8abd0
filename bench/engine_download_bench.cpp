// Cost of the browser's download client on a 64 MiB download that arrives in
// 1,024 chunks of 64 KiB (start, response, automatic destination in the
// preference folder, progress per chunk, finish), against a client that only
// answers the path. Both runs go through the same stand-in engine and fixture
// server, alternating, so both see the same load. Runs by hand under Wine:
//   tests/standin/with_fixture_server.sh scripts/wine-run.sh build/windows/bench/engine_download_bench.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/web_view.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/standin/engine_harness.h"

namespace {

using namespace vell;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDownloadPath = "/download/bytes/67108864";

std::string gFolder;
std::string gLastPath;
bool gEnded = false;

// The browser core's side: records nothing but keeps the chosen path.
struct BenchRecords final : test::NoDownloadRecords {
  std::uint32_t recordDownloadStart(const char*) override { return 1; }
  void recordDownloadPath(std::uint32_t, const char* path) override { gLastPath = path; }
  void setDownloadFinalState(std::uint32_t, std::uint32_t) override { gEnded = true; }
  bool readDownloadPreferences(char* folder, std::size_t capacity, bool& ask) override {
    ask = false;
    if (gFolder.size() >= capacity) return false;
    std::memcpy(folder, gFolder.c_str(), gFolder.size() + 1);
    return true;
  }
};

// The baseline client: answers a fixed path and waits for the end.
WKStringRef answerPath(WKContextRef, WKDownloadRef, WKStringRef, bool* allowOverwrite, const void*) {
  *allowOverwrite = true;
  return engineApi().WKStringCreateWithUTF8CString(gLastPath.c_str());
}
void ended(WKContextRef, WKDownloadRef, const void*) { gEnded = true; }
void failed(WKContextRef, WKDownloadRef, WKErrorRef, const void*) { gEnded = true; }

WKContextDownloadClientV0 bareClient() {
  WKContextDownloadClientV0 client{};
  client.base.version = 0;
  client.decideDestinationWithSuggestedFilename = answerPath;
  client.didFinish = ended;
  client.didFail = failed;
  client.didCancel = ended;
  return client;
}

bool runDownload(EngineView* view) {
  gEnded = false;
  if (!loadUrl(view, standin::test::fixtureUrl(kDownloadPath).c_str())) return false;
  return standin::test::pumpUntil([] { return gEnded; }, 120000);
}

}  // namespace

int main() {
  SetEnvironmentVariableW(L"VELL_STANDIN_LOG", nullptr);
  SetEnvironmentVariableW(L"VELL_STANDIN_DOWNLOAD_CHUNK", L"65536");  // 1,024 chunks of 64 KiB
  std::wstring engine = standin::test::packagedEngineFolder();
  engine = engine.substr(0, engine.size() - 7);
  std::replace(engine.begin(), engine.end(), L'/', L'\\');
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base = std::wstring(temp) + L"vell-download-bench";
  const std::wstring profile = base + L"-profile";
  CreateDirectoryW(base.c_str(), nullptr);
  CreateDirectoryW(profile.c_str(), nullptr);
  test::TestHostFacts facts;
  if (!test::toUtf8(engine, facts.program) || !test::toUtf8(profile, facts.profile) || !test::toUtf8(base, gFolder)) {
    std::fprintf(stderr, "paths do not fit\n");
    return 1;
  }
  BenchRecords records;
  test::NoPageServices services;
  test::NoViewEvents events;
  const EngineNeighbours neighbours{&services, &records, &events, &systemClock(), nullptr, &facts};
  if (const char* message = loadWebEngine(neighbours)) {
    std::fprintf(stderr, "engine: %s\n", message);
    return 1;
  }
  facts.content = standin::test::createHostWindow();
  EngineView* view = createWebPageView(neighbours, 1);
  if (view == nullptr) return 1;

  const WKContextDownloadClientV0 browser = engineDownloadClient(neighbours);
  const WKContextDownloadClientV0 bare = bareClient();
  const EngineApi& api = engineApi();
  constexpr int kRounds = 7;
  std::vector<double> browserMs;
  std::vector<double> bareMs;
  for (int round = 0; round < kRounds; ++round) {
    api.WKContextSetDownloadClient(engineState().context, &browser.base);
    auto start = SteadyClock::now();
    if (!runDownload(view)) return 1;
    browserMs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    api.WKContextSetDownloadClient(engineState().context, &bare.base);  // answers the same path, overwriting
    start = SteadyClock::now();
    if (!runDownload(view)) return 1;
    bareMs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    wchar_t wide[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, gLastPath.c_str(), -1, wide, 4096) > 0) DeleteFileW(wide);
  }
  bench::printRow("64 MiB download in 1,024 chunks, the browser's client", bench::median(browserMs), "ms",
                  bench::median(bareMs));

  destroyWebView(view);
  shutdownWebEngine();
  DestroyWindow(facts.content);
  RemoveDirectoryW(base.c_str());
  return 0;
}

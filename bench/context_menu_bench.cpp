// Cost of the page context menu with the largest plug-in share: 64 plug-ins
// of 14 commands (896 entries) on a link, with 256 proposed engine items,
// against answering the proposed menu as it is (the engine's own menu) and
// against walking it without a link. Runs under Wine against the stand-in
// engine with its log off; prints median microseconds and the ratios.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_view.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/standin/engine_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vell;

// Answers as 64 plug-ins with 14 commands each. The labels are built once in the constructor and
// then left alone, so the pointers that commandLabel hands out stay valid as long as the table
// lives.
struct FullPluginTable final : test::NoPageServices {
  std::vector<std::string> labels;
  FullPluginTable() {
    for (int slot = 0; slot < 64; ++slot) {
      for (int command = 0; command < 14; ++command) {
        labels.push_back("Plug-in " + std::to_string(slot) + " & command " + std::to_string(command));
      }
    }
  }
  std::uint32_t pluginCount() override { return 64; }
  std::uint32_t pluginCommandCount(std::uint32_t) override { return 14; }
  std::uint8_t contextCommandKind(std::uint32_t, std::uint32_t command) override {
    // Kinds cycle through 1, 2 and 3: commands 0, 1, 2, 3 give 1, 2, 3, 1. Over 14 commands that
    // makes five of kind 1, five of kind 2 and four of kind 3.
    return static_cast<std::uint8_t>(command % 3 + 1);
  }
  const char* commandLabel(std::uint32_t slot, std::uint32_t command) override {
    // The labels lie slot by slot, as the constructor pushed them: slot 2, command 3 is at 2 * 14
    // + 3 = 31.
    return labels[slot * 14 + command].c_str();
  }
  const char* findLinkMenuCommand(std::uint64_t) override { return "Open with a plug-in"; }
};

// Takes a copy, so sorting leaves the caller's samples in their order. It needs at least one
// sample; with 101 it returns index 50, the exact middle.
double medianMicros(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Returns the raw samples; the sorting waits until all three measurements are done.
template <typename Body>
std::vector<double> measure(int rounds, Body body) {
  std::vector<double> samples;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return samples;
}

}  // namespace

int main() {
  SetEnvironmentVariableW(L"VELL_STANDIN_LOG", nullptr);
  std::wstring folder = standin::test::packagedEngineFolder();
  // Cuts the last seven characters off the packaged folder's path, and the next line turns the
  // slashes into backslashes.
  folder = folder.substr(0, folder.size() - 7);
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring profile = std::wstring(temp) + L"vell-context-menu-bench";
  CreateDirectoryW(profile.c_str(), nullptr);
  test::TestHostFacts facts;
  if (!test::toUtf8(folder, facts.program) || !test::toUtf8(profile, facts.profile)) {
    std::fprintf(stderr, "paths do not fit\n");
    return 1;
  }
  FullPluginTable services;
  test::NoDownloadRecords records;
  test::NoViewEvents events;
  // Holds pointers to locals of main, so those must outlive the view and the engine; both are shut
  // down before main returns.
  const EngineNeighbours neighbours{&services, &records, &events, &systemClock(), nullptr, &facts};
  if (const char* message = loadWebEngine(neighbours)) {
    std::fprintf(stderr, "engine: %s\n", message);
    return 1;
  }
  // The neighbours point to facts, so the window set here reaches them although they were built
  // earlier. It is set before the view is created.
  facts.content = standin::test::createHostWindow();
  EngineView* view = createWebPageView(neighbours, 1);
  if (view == nullptr) return 1;

  const EngineApi& api = engineApi();
  std::vector<WKTypeRef> items;
  WKStringRef title = api.WKStringCreateWithUTF8CString("Engine item");
  for (int i = 0; i < 256; ++i) {
    static const WKContextMenuItemTag kTags[] = {1, 2, 3, 0, 8, 101, 57, 12};
    // Index 3 of each group of eight is tag 0, a separator: 256 items make 32 separators and 224
    // actions.
    const WKContextMenuItemTag tag = kTags[i % 8];
    items.push_back(tag == 0 ? api.WKContextMenuItemSeparatorItem() : api.WKContextMenuItemCreateAsAction(tag, title, true));
  }
  WKArrayRef proposed = api.WKArrayCreate(items.data(), items.size());
  for (WKTypeRef item : items) {
    // The array keeps its own reference to each item, so the ones from creation are given back
    // here. Separators are skipped, because they came from a call that hands over no reference.
    if (api.WKContextMenuItemGetTag(static_cast<WKContextMenuItemRef>(item)) != 0) api.WKRelease(item);
  }
  api.WKRelease(title);

  LinkMenuContext link{};
  link.tabId = 1;
  std::snprintf(link.address, sizeof link.address, "https://a.test/link");
  constexpr int kRounds = 101;
  std::size_t shown = 0;
  const auto full = measure(kRounds, [&] {
    WKArrayRef menu = nullptr;
    composeContextMenu(view, proposed, &menu, &link);
    // Read while the menu is still held; the release that follows keeps the composed menus from
    // piling up over the rounds.
    shown = api.WKArrayGetSize(menu);
    api.WKRelease(menu);
  });
  const auto walked = measure(kRounds, [&] {
    WKArrayRef menu = nullptr;
    // The same proposed array with no link, which gives the cost of the walk alone.
    composeContextMenu(view, proposed, &menu, nullptr);
    api.WKRelease(menu);
  });
  const auto passed = measure(kRounds, [&] {
    // Retain and release stand for answering with the proposed menu itself, the least a client can
    // do.
    WKArrayRef menu = static_cast<WKArrayRef>(api.WKRetain(proposed));
    api.WKRelease(menu);
  });
  const double fullMedian = medianMicros(full);
  const double walkedMedian = medianMicros(walked);
  // The floor of 0.001 keeps the ratio finite when the clock reads zero for so short a step. The
  // walked median gets the same floor where it divides.
  const double passedMedian = std::max(medianMicros(passed), 0.001);
  std::printf("largest menu (%zu items shown): median %.1f us\n", shown, fullMedian);
  std::printf("proposed menu walked without a link: median %.1f us\n", walkedMedian);
  std::printf("proposed menu passed on: median %.3f us\n", passedMedian);
  std::printf("ratio largest / walked: %.1f\n", fullMedian / std::max(walkedMedian, 0.001));
  std::printf("ratio largest / passed: %.0f\n", fullMedian / passedMedian);

  api.WKRelease(proposed);
  // The view goes before the engine it runs on, and the host window last.
  destroyWebView(view);
  shutdownWebEngine();
  DestroyWindow(facts.content);
  return 0;
}

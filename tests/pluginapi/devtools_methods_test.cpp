// Developer tools methods.
#include <gtest/gtest.h>

#include "tests/pluginapi/conformance.h"

namespace vell {
namespace {

using namespace vell::testing;

// Sends raw request text for the four devtools methods and compares the exact reply and, where a
// row asks for it, the calls recorded by the fake core. A row's arrange step puts a tab and
// navigation number into the context or picks the fake's answer, and its verify step checks that
// those same numbers reached the core. Hand-written rows cover parameters and results. Shared gate
// rows for permission, liveness and caller are appended, and one runner then plays the whole list.
Arrange commandTab(std::uint64_t tabId, std::uint64_t navigation) {
  return [=](FakeServices&, TestContext& test) {
    test.context.commandTabId = tabId;
    test.context.commandNavigation = navigation;
  };
}
// Compares the complete call list, so a missing, extra or reordered call fails the row. The list
// is captured by copy because the returned function runs long after this one has returned.
Verify coreCalls(std::vector<std::string> expected) {
  return [expected](FakeServices& fakes) { EXPECT_EQ(fakes.core.calls, expected); };
}
// The tab 2 and navigation 5 are fixed here, so a row that uses this check must arrange
// commandTab(2, 5). The suffix ends in the fit value: 1 for true, 0 for false, -1 when the request
// omits it or sends null. Preset 1 with fit true therefore gives "360x800 fit 1".
Verify viewport(std::string sizeAndFit) {
  return coreCalls({"setResponsiveViewport example.plugin 2 5 " + sizeAndFit});
}

TEST(PluginApiDevtools, ConformanceTable) {
  // Panel and placement may be given by name or index: panel 3 with placement "1" reaches the core
  // as "openInspector 3 1 2 5". Rows without a verify step check the reply alone. A size of 0x0 in
  // a viewport call means that neither preset nor size was given, which is how a toggle is passed
  // on.
  std::vector<Row> rows = {
      {"open the console, docked by default", req("devtools.open", R"({"panel":"console"})"), commandTab(2, 5),
       ok("true"), coreCalls({"openInspector 1 0 2 5"})},
      {"open the element picker in a window by index", req("devtools.open", R"({"panel":3,"placement":"1"})"),
       commandTab(2, 5), ok("true"), coreCalls({"openInspector 3 1 2 5"})},
      {"open with the preferred placement", req("devtools.open", R"({"panel":"resources","placement":"preferred"})"),
       commandTab(2, 5), ok("true"), coreCalls({"openInspector 2 2 2 5"})},
      {"open after the user switched tabs", req("devtools.open", R"({"panel":"inspector"})"),
       [](FakeServices& fakes, TestContext&) { fakes.core.inspectorOpens = false; }, ok("false")},
      {"open with an empty object", req("devtools.open", "{}"), nullptr, kBadParams},
      {"open without params", req("devtools.open"), nullptr, kBadParams},
      {"open with an unknown panel", req("devtools.open", R"({"panel":"network"})"), nullptr, kBadParams},
      {"open with panel 4", req("devtools.open", R"({"panel":4})"), nullptr, kBadParams},
      {"open with another key", req("devtools.open", R"({"panel":0,"dock":true})"), nullptr, kBadParams},
      {"toggle opens", req("devtools.toggle"), commandTab(2, 5), ok("true"), coreCalls({"ensureInspectorOpen 2 5"})},
      {"toggle closes", req("devtools.toggle", "{}"),
       [](FakeServices& fakes, TestContext&) { fakes.core.inspectorToggle = false; }, ok("false")},
      {"toggle without a view", req("devtools.toggle"),
       [](FakeServices& fakes, TestContext&) { fakes.core.inspectorToggle = std::nullopt; }, ok("null")},
      {"toggle with params", req("devtools.toggle", R"({"x":1})"), nullptr, kBadParams},
      {"hard reload", req("devtools.hardReload"), commandTab(2, 5), ok(R"("started")"),
       coreCalls({"hardReloadActivePage 2 5"})},
      {"hard reload after a form post", req("devtools.hardReload"),
       [](FakeServices& fakes, TestContext&) { fakes.core.hardReload = HardReloadState::Resubmission; },
       ok(R"("resubmission")")},
      {"hard reload after typing", req("devtools.hardReload"),
       [](FakeServices& fakes, TestContext&) { fakes.core.hardReload = HardReloadState::Edited; },
       ok(R"("edited")")},
      {"hard reload while loading", req("devtools.hardReload"),
       [](FakeServices& fakes, TestContext&) { fakes.core.hardReload = HardReloadState::Unavailable; },
       ok(R"("unavailable")")},
      {"hard reload with params", req("devtools.hardReload", "[]"), nullptr, kBadParams},
      {"the tablet preset emulates 768 x 1024", req("devtools.viewport", R"({"preset":"tablet"})"),
       commandTab(2, 5), ok(R"("enabled")"), viewport("768x1024 fit -1")},
      {"preset 1 by index", req("devtools.viewport", R"({"preset":1,"fit":true})"), commandTab(2, 5),
       ok(R"("enabled")"), viewport("360x800 fit 1")},
      {"the largest size", req("devtools.viewport", R"({"size":{"width":2400,"height":120},"fit":false})"),
       commandTab(2, 5), ok(R"("enabled")"), viewport("2400x120 fit 0")},
      {"an empty object toggles", req("devtools.viewport", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         // A row has a single arrange slot, so the shared step is built and called in place.
         // Without it the recorded call would not carry the tab and navigation that the verify
         // step expects.
         commandTab(2, 5)(fakes, test);
         // The recorded call is the same 0x0 as when the toggle enables. The on or off outcome
         // comes from the core's answer, which the method turns into the reply.
         fakes.core.viewport = ViewportResult::Disabled;
       },
       ok(R"("disabled")"), viewport("0x0 fit -1")},
      {"all three null toggle", req("devtools.viewport", R"({"preset":null,"size":null,"fit":null})"),
       commandTab(2, 5), ok(R"("enabled")"), viewport("0x0 fit -1")},
      {"the plug-in no longer inspects", req("devtools.viewport", R"({"preset":"desktop"})"),
       [](FakeServices& fakes, TestContext&) { fakes.core.viewport = ViewportResult::Unavailable; },
       ok(R"("unavailable")")},
      {"width 2,401", req("devtools.viewport", R"({"size":{"width":2401,"height":600}})"), nullptr, kBadParams},
      {"width 119", req("devtools.viewport", R"({"size":{"width":119,"height":600}})"), nullptr, kBadParams},
      {"height past 65,535", req("devtools.viewport", R"({"size":{"width":600,"height":65536}})"), nullptr,
       kBadParams},
      {"size without its height", req("devtools.viewport", R"({"size":{"width":600}})"), nullptr, kBadParams},
      {"preset and size together", req("devtools.viewport", R"({"preset":"tablet","size":{"width":600,"height":600}})"),
       nullptr, kBadParams},
      {"preset 0 has no name", req("devtools.viewport", R"({"preset":0})"), nullptr, kBadParams},
      {"an unknown preset", req("devtools.viewport", R"({"preset":"phone"})"), nullptr, kBadParams},
      {"viewport without params", req("devtools.viewport"), nullptr, kBadParams},
  };
  // The parameters are valid for their method, so a refusal has to come from the gate. An empty
  // string makes req leave out the params member, which toggle and hardReload accept; viewport
  // needs an object, so it gets "{}".
  const std::pair<const char*, const char*> gated[] = {{"devtools.open", R"({"panel":"console"})"},
                                                       {"devtools.toggle", ""},
                                                       {"devtools.hardReload", ""},
                                                       {"devtools.viewport", "{}"}};
  for (const auto& [method, params] : gated) {
    // The temporary vector lives until the loop ends, so moving its rows out is fine. These rows
    // bring their own check that nothing ran, which also covers the CANCELLED reply after the run
    // ended.
    for (Row& row : gateRows(method, params, Side::UserInitiated)) rows.push_back(std::move(row));
  }
  // The runner reads the method name from the request and grants its permission before the arrange
  // step. The row for a missing permission depends on that order, because it inverts the mask
  // already set.
  runRows(rows);
}

}  // namespace
}  // namespace vell

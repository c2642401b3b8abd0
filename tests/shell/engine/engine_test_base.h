// The base of the engine binding's tests in the test process: the stand-in
// engine's files and log, a profile folder beside them, the content window
// the views live in, the tab events the binding sends, and the stand-in's
// control port. A test names the services that answer its views.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/engine/page_clients.h"
#include "shell/engine/engine_neighbours.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/standin/engine_harness.h"

namespace vell::test {

struct TabEvent {
  TabEventKind kind;
  std::uint64_t tabId;
  std::string text;
};
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  void SetUp() override;
  void TearDown() override;
  // Loads the packaged engine with `neighbours`, the program's folder being
  // the one that holds `engine` (or a variant folder's).
  void loadPackagedEngine(const EngineNeighbours& neighbours, const std::wstring& variant = L"");

  standin::test::ControlClient& control();
  std::string command(const std::string& line) { return control().command(line); }
  // The stand-in's id of the newest page.
  unsigned long long newestPageId();

  // The engine log's lines of that kind and name, in order.
  std::vector<standin::test::LogLine> lines(const std::string& kind, const std::string& name) const;
  std::vector<standin::test::LogLine> calls(const std::string& name) const { return lines("call", name); }

  static std::size_t countEvents(TabEventKind kind);
  // Pumps messages until `count` events of that kind have come.
  static bool waitForEvents(TabEventKind kind, std::size_t count);

  standin::test::TestFiles files_;
  std::wstring profileFolder_;
  HWND content_ = nullptr;
  std::unique_ptr<standin::test::ControlClient> control_;
  // The tab events the binding sent, in order; cleared at each set-up.
  static inline std::vector<TabEvent> events_;
  // Appends every tab event to events_.
  static void recordEvent(TabEventKind kind, std::uint64_t tabId, const char* text);
  ViewEventFunction recordedEvents_;
  // The program's facts the views read: the folders, the content window.
  TestHostFacts host_;
};

}  // namespace vell::test

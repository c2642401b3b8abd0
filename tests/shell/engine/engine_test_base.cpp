#include "tests/shell/engine/engine_test_base.h"

#include <algorithm>

#include "shell/engine/engine_loader.h"
#include "tests/shell/shell_test_support.h"

namespace vell::test {

void EngineTest::recordEvent(TabEventKind kind, std::uint64_t tabId, const char* text) {
  // A null text is stored as an empty string, so the two look alike to a test.
  events_.push_back({kind, tabId, text != nullptr ? text : ""});
}

EngineTest::EngineTest() : recordedEvents_(recordEvent) {}

void EngineTest::SetUp() {
  files_ = standin::test::prepareTestFiles();
  CreateDirectoryW(files_.prefix.c_str(), nullptr);
  profileFolder_ = files_.prefix + L"\\profile";
  CreateDirectoryW(profileFolder_.c_str(), nullptr);
  // The list is static and outlives each fixture, so an earlier test's events would otherwise be
  // counted here.
  events_.clear();
  content_ = standin::test::createHostWindow();
  host_.content = content_;
}

void EngineTest::TearDown() {
  if (content_ != nullptr) DestroyWindow(content_);
  control_.reset();
  standin::test::removeTestFiles(files_);
}

void EngineTest::loadPackagedEngine(const EngineNeighbours& neighbours, const std::wstring& variant) {
  std::wstring folder = variant.empty() ? standin::test::packagedEngineFolder() : variant;
  // Seven characters are the separator and `engine`: "C:/out/engine" becomes "C:/out". A variant
  // path must end the same way.
  folder = folder.substr(0, folder.size() - 7);  // the folder that holds `engine` and the bundle
  std::replace(folder.begin(), folder.end(), L'/', L'\\');  // as the program's own folder reads
  host_.program = testing::narrow(folder);
  host_.profile = testing::narrow(profileFolder_);
  ASSERT_EQ(loadWebEngine(neighbours), nullptr);
}

standin::test::ControlClient& EngineTest::control() {
  if (!control_) control_ = std::make_unique<standin::test::ControlClient>(files_.logPath);
  return *control_;
}

unsigned long long EngineTest::newestPageId() {
  const std::string reply = command("pages");
  const std::size_t last = reply.rfind("{\"page\":");
  // The eight characters skipped are the search text itself; stoull then stops at the first
  // non-digit. No page gives 0.
  return last == std::string::npos ? 0 : std::stoull(reply.substr(last + 8));
}

std::vector<standin::test::LogLine> EngineTest::lines(const std::string& kind, const std::string& name) const {
  std::vector<standin::test::LogLine> found;
  for (const standin::test::LogLine& line : standin::test::readLog(files_.logPath)) {
    if (line.kind == kind && line.name == name) found.push_back(line);
  }
  return found;
}

std::size_t EngineTest::countEvents(TabEventKind kind) {
  std::size_t count = 0;
  for (const TabEvent& event : events_) count += event.kind == kind ? 1 : 0;
  return count;
}

bool EngineTest::waitForEvents(TabEventKind kind, std::size_t count) {
  // Counts from set-up, so waiting for a second event needs a count of 2.
  return standin::test::pumpUntil([&] { return countEvents(kind) >= count; });
}

}  // namespace vell::test

// Free texts in self-test report lines cannot start lines of their own.
#include <gtest/gtest.h>

#include <string>

#include "core/self_test.h"
#include "tests/core/process_fakes.h"

namespace vell {
namespace {

class ReportTextTest : public test::ProcessTest {};

TEST_F(ReportTextTest, ANavigationFailureDetailStaysOnItsLine) {
  core->selfTest.reportPath.assign("R:\\report.txt");
  writeNavigationFailureLine(*core, "history", "live", "x\nPASS\r\x1b\xe2\x80\xae!");
  EXPECT_EQ(platform.appended["R:\\report.txt"], "navigation_failure stage=history phase=live detail=x PASS   !\n");
  // A line that would pass 4,095 bytes with its line feed is not written.
  platform.appended.clear();
  const std::string prefix = "navigation_failure stage=history phase=live detail=";
  writeNavigationFailureLine(*core, "history", "live", std::string(4095 - prefix.size() - 1, 'd'));
  EXPECT_EQ(platform.appended["R:\\report.txt"].size(), 4095u);
  platform.appended.clear();
  writeNavigationFailureLine(*core, "history", "live", std::string(4095 - prefix.size(), 'd'));
  EXPECT_TRUE(platform.appended["R:\\report.txt"].empty());
}

}  // namespace
}  // namespace vell

// The release probe of the real program with nothing listening on the
// release port: the check cannot be made, which is reported as unavailable
// with exit code 1 and leaves no session behind. Runs before the release
// fixture starts (ctest DEPENDS) and holds the port's lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/shell/https/release_port.h"
#include "tests/shell/program_runner.h"
#include "tests/shell/shell_test_support.h"

namespace vell {
namespace {

using testing::exists;
using testing::ProgramRun;
using testing::readFile;
using testing::TemporaryFolder;

TEST(ReleaseProbeOfflineTest, NothingOnTheReleasePortIsUnavailable) {
  ASSERT_FALSE(testing::releasePortAnswers()) << "127.0.0.1:443 is in use: run under flock /tmp/vell-port443.lock";
  TemporaryFolder profile;
  ProgramRun run;
  ASSERT_TRUE(run.start({L"--dristo-probe", profile.join(L"probe.txt"), L"portable", L"203"},
                        {{L"VELL_BROWSER_PROFILE_DIR", profile.path()}}));
  DWORD exitCode = 99;
  ASSERT_TRUE(run.waitForExit(exitCode, 60000));
  std::string report;
  ASSERT_TRUE(readFile(profile.join(L"probe.txt"), report));
  EXPECT_EQ(report, "unavailable win-x64-portable\n");
  EXPECT_EQ(exitCode, 1u);
  EXPECT_FALSE(exists(profile.join(L"last-session.json")));
  EXPECT_FALSE(exists(profile.join(L"updates") + L"\\VellBrowser-Portable-win-x64.zip"));
}

}  // namespace
}  // namespace vell

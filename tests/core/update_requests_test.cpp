// The tick and command 18 over the update thread's result: the state crosses
// from the check once it has finished, a ready release is announced once,
// the probe reports the package, and a confirmed package is opened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/update_requests.h"
#include "tests/core/process_fakes.h"

namespace vell {
namespace {

using test::ProcessTest;

// A finished check's package for the fake to hand over. Its 204 is one above the 203 that the
// probe tests pass as the running version, and the dialogs and probe line below repeat its name
// and file.
PendingUpdate release204() {
  PendingUpdate release;
  release.versionCode = 204;
  release.size = 1000;
  std::strcpy(release.versionName, "2.0.4");
  std::strcpy(release.file, "VellBrowser-2.0.4.zip");
  release.sha256[0] = 0x9f;
  return release;
}

class UpdateRequestsTest : public ProcessTest {
 protected:
  // A release build whose automatic check has just started.
  void startAutomaticCheck(const char* mode) {
    addProgramFile("release-mode", mode);
    updates.canStart = true;
    ASSERT_TRUE(start());
    // Moving the clock by the whole first delay makes the check due, so the next tick, command 8,
    // starts it.
    clock.advance(kFirstUpdateCheckDelayMs);
    command(8);
    ASSERT_EQ(updates.starts, 1);
  }
};

TEST_F(UpdateRequestsTest, TheTickTakesTheResultOnlyWhenTheCheckHasFinished) {
  startAutomaticCheck("portable");
  EXPECT_TRUE(updates.lastBuild.portable);
  EXPECT_EQ(updates.lastBuild.versionCode, core->process.release.version.versionCode);
  // finish() has not been called yet, so this tick must leave the state at checking.
  command(8);
  EXPECT_EQ(core->process.update.state, kUpdateChecking);
  updates.finish(UpdateState::Ready, release204());
  command(8);
  EXPECT_EQ(core->process.update.state, kUpdateReady);
  EXPECT_EQ(core->process.update.ready.versionCode, 204u);
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0], "版本与更新|已下载并验证 2.0.4。可在「版本与更新」中查看。");
  command(8);
  EXPECT_EQ(window.dialogs.size(), 1u) << "one announcement per version";
}

TEST_F(UpdateRequestsTest, ProbeReportsTheVerifiedPackage) {
  updates.canStart = true;
  // The arguments carry the report file, the build kind and the version code, so this test needs
  // no release-mode file, and the first tick starts the check without a clock step.
  ASSERT_TRUE(start({u"--dristo-probe", u"/probe.txt", u"portable", u"203"}));
  command(8);
  EXPECT_EQ(updates.lastBuild.versionCode, 203u);
  // A tick while the check still runs must not end the probe.
  command(8);
  EXPECT_TRUE(window.quits.empty());
  updates.finish(UpdateState::Ready, release204());
  command(8);
  EXPECT_EQ(platform.appended["/probe.txt"], "ready win-x64-portable 204 VellBrowser-2.0.4.zip\n");
  // Exit code 0 goes with a ready package; the rejected manifest in the next test ends with 1.
  EXPECT_EQ(window.quits, std::vector<int>{0});
}

TEST_F(UpdateRequestsTest, ProbeReportsARejectedManifestAsAFailure) {
  updates.canStart = true;
  ASSERT_TRUE(start({u"--dristo-probe", u"/probe.txt", u"installer", u"203"}));
  command(8);
  EXPECT_FALSE(updates.lastBuild.portable);
  updates.finish(UpdateState::Rejected);
  command(8);
  EXPECT_EQ(platform.appended["/probe.txt"], "rejected win-x64-installer\n");
  EXPECT_EQ(window.quits, std::vector<int>{1});
}

TEST_F(UpdateRequestsTest, AConfirmedInstallerOpensAndTheBrowserQuits) {
  startAutomaticCheck("installer");
  updates.finish(UpdateState::Ready, release204());
  command(8);
  // Set before command 18, because the question is asked and answered within that command.
  window.confirmAnswer = true;
  command(18);
  ASSERT_EQ(window.confirmations.size(), 1u);
  EXPECT_EQ(window.confirmations[0], "版本与更新|已下载并验证 2.0.4。现在关闭浏览器并启动安装程序？");
  EXPECT_EQ(updates.opened, std::vector<std::uint64_t>{204});
  EXPECT_EQ(window.quits, std::vector<int>{0});
  EXPECT_EQ(core->process.update.state, kUpdateReady);
}

TEST_F(UpdateRequestsTest, APackageThatCannotBeOpenedIsNoLongerReady) {
  startAutomaticCheck("portable");
  updates.finish(UpdateState::Ready, release204());
  command(8);
  window.confirmAnswer = true;
  // The fake still records the attempt in opened but reports failure. The browser must then stay
  // open, and the state moves from ready to download failed.
  updates.canOpen = false;
  command(18);
  EXPECT_EQ(updates.opened, std::vector<std::uint64_t>{204});
  EXPECT_TRUE(window.quits.empty());
  EXPECT_EQ(window.dialogs.back(), "版本与更新|无法打开完整的更新包。请重新检查并下载。");
  EXPECT_EQ(core->process.update.state, kUpdateDownloadFailed);
}

}  // namespace
}  // namespace vell

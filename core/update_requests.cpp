/*
 * Drives the update check from the user's command and from the tick, and turns its outcome into
 * dialogs or a probe line. `startCheck` hands `update.check` to the check thread; a later tick
 * takes the finished result into `update.state`, which the code here reads instead of the shared
 * atomic. Taking the result comes before the rest of the tick, because the probe, the waiting user
 * and the announcement all act on that view.
 */
#include "core/update_requests.h"

#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "core/browser_core.h"

namespace vell {
namespace {

// Development also gives false and would pass for an installer build; both functions that start a
// check turn that mode away first.
bool isPortable(const BrowserCore& core) { return core.process.release.mode == ReleaseMode::Portable; }

// Starts the check thread; a thread that cannot start leaves the state unavailable.
void startCheck(BrowserCore& core, std::uint64_t nowMs) {
  UpdateRequests& update = core.process.update;
  // Set before the start is tried, so a failed start also waits a full interval instead of being
  // retried on every tick. A check by command postpones the automatic one as well.
  core.process.release.nextUpdateCheck = nowMs + kUpdateCheckIntervalMs;
  update.state = kUpdateChecking;
  // Replaces the previous result before the thread starts; otherwise the next tick could take the
  // old value as the new check's outcome.
  update.check.state.store(kUpdateChecking, std::memory_order_release);
  UpdateStarter* starter = core.services.updates;
  const UpdateBuild build{isPortable(core), core.process.release.version.versionCode};
  if (starter == nullptr || !starter->startUpdateCheck(build, update.check)) {
    update.state = kUpdateUnavailable;
    update.check.state.store(kUpdateUnavailable, std::memory_order_release);
  }
}

// A finished check's result becomes the tick's view; a ready release's
// record is copied before the state is taken.
void takeFinishedCheck(UpdateRequests& update) {
  // A result is taken once. Afterwards the view may change on its own, as when a package fails to
  // open, and must not be refilled from the atomic.
  if (update.state != kUpdateChecking) return;
  const UpdateState finished = loadUpdateState(update.check);
  if (finished == UpdateState::Idle || finished == UpdateState::Checking) return;
  if (finished == UpdateState::Ready) {
    // The copy keeps the announced release intact when the next check fills `pending` again from
    // its own thread.
    update.ready = update.check.pending;
    update.readyVersionCode = update.ready.versionCode;
    static_assert(sizeof update.readyVersionName == sizeof update.ready.versionName);
    std::memcpy(update.readyVersionName, update.ready.versionName, sizeof update.readyVersionName);
  }
  update.state = static_cast<std::uint8_t>(finished);
}

void showInfo(BrowserCore& core, std::string_view text) {
  core.services.window->showInfoDialog(kUpdateDialogTitle, text);
}

void showReadyRelease(BrowserCore& core, bool userAsked) {
  UpdateRequests& update = core.process.update;
  // Recorded before a dialog opens, so that a tick run from the dialog's message loop does not
  // announce the same version again.
  update.lastAnnouncedVersion = update.readyVersionCode;
  FixedText<1023> text;
  text.assign("已下载并验证 ");
  text.append(fieldText(update.readyVersionName));
  text.append("。");
  if (!userAsked) {
    text.append("可在「版本与更新」中查看。");
    showInfo(core, text.view());
    return;
  }
  text.append(isPortable(core) ? "现在打开更新包所在文件夹？" : "现在关闭浏览器并启动安装程序？");
  // The dialog runs a nested message loop: a later check may finish meanwhile.
  const PendingUpdate shown = update.ready;
  if (!core.services.window->showConfirmDialog(kUpdateDialogTitle, text.view())) return;
  UpdateStarter* starter = core.services.updates;
  if (starter != nullptr && starter->openUpdatePackage(shown, isPortable(core))) {
    if (!isPortable(core)) core.services.window->quitBrowser(0);
    return;
  }
  showInfo(core, "无法打开完整的更新包。请重新检查并下载。");
  // Leaving Ready makes the next command start a new check rather than offer the same package. If
  // 204 was shown and 205 became ready meanwhile, the view stays Ready for 205.
  if (update.state == kUpdateReady && update.readyVersionCode == shown.versionCode) update.state = kUpdateDownloadFailed;
}

}  // namespace

void requestUpdateCheck(BrowserCore& core, std::uint64_t nowMs) {
  UpdateRequests& update = core.process.update;
  if (core.process.release.mode == ReleaseMode::Development) {
    showInfo(core, kDevelopmentBuildText);
    return;
  }
  if (update.state == kUpdateReady) {
    showUpdateResult(core, kUpdateReady, true);
    return;
  }
  // Also set while an automatic check is running: that check's result is then shown to the user,
  // and no second check is started.
  update.userRequested = 1;
  if (update.state != kUpdateChecking) startCheck(core, nowMs);
  showInfo(core, kCheckingText);
}

void showUpdateResult(BrowserCore& core, std::uint8_t state, bool userAsked) {
  switch (state) {
    case kUpdateCurrent: {
      FixedText<255> text;
      text.assign("当前版本 ");
      text.append(browserVersionText(core.process.release));
      text.append(" 已是最新。");
      showInfo(core, text.view());
      break;
    }
    case kUpdateReady: showReadyRelease(core, userAsked); break;
    case kUpdateUnavailable: showInfo(core, "无法连接 Vell 发布中心，请稍后重试。"); break;
    case kUpdateRejected: showInfo(core, "更新清单未通过签名或渠道校验。"); break;
    case kUpdateDownloadFailed: showInfo(core, "更新下载或完整性校验失败，请稍后重试。"); break;
    default: break;
  }
}

std::string_view probeResultLine(std::uint8_t state, bool portable, std::uint64_t versionCode, std::string_view file,
                                 char (&buffer)[512]) {
  const char* platform = portable ? "win-x64-portable" : "win-x64-installer";
  int length = 0;
  switch (state) {
    case kUpdateReady:
      length = std::snprintf(buffer, sizeof buffer, "ready %s %llu %.*s\n", platform,
                             static_cast<unsigned long long>(versionCode), static_cast<int>(file.size()), file.data());
      break;
    case kUpdateCurrent: length = std::snprintf(buffer, sizeof buffer, "current %s\n", platform); break;
    case kUpdateUnavailable: length = std::snprintf(buffer, sizeof buffer, "unavailable %s\n", platform); break;
    case kUpdateRejected: length = std::snprintf(buffer, sizeof buffer, "rejected %s\n", platform); break;
    case kUpdateDownloadFailed: length = std::snprintf(buffer, sizeof buffer, "download_failed %s\n", platform); break;
    default: return {};
  }
  // `snprintf` returns the length it wanted to write, so 512 or more means a cut line; an empty
  // view is returned instead.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  return std::string_view(buffer, static_cast<std::size_t>(length));
}

void runUpdateTickStep(BrowserCore& core, std::uint64_t nowMs) {
  CoreProcessState& process = core.process;
  UpdateRequests& update = process.update;
  if (core.selfTestHooks->isRunning() || isPrivateWindow(core) || process.release.mode == ReleaseMode::Development) {
    return;
  }
  takeFinishedCheck(update);
  if (!process.probe.reportPath.empty() && update.state >= kUpdateCurrent) {
    char buffer[512];
    std::string_view line =
        probeResultLine(update.state, isPortable(core), update.readyVersionCode, fieldText(update.ready.file), buffer);
    if (!line.empty()) core.services.platform->appendLine(process.probe.reportPath.c_str(), line);
    // Current and Ready both count as success and exit with 0; the other three finished states
    // exit with 1.
    bool success = update.state == kUpdateCurrent || update.state == kUpdateReady;
    core.services.window->quitBrowser(success ? 0 : 1);
    return;
  }
  if (update.userRequested && update.state >= kUpdateCurrent) {
    // Cleared before the dialog, whose message loop may run this step again and would otherwise
    // show the result twice.
    update.userRequested = 0;
    showUpdateResult(core, update.state, true);
  } else if (!update.userRequested && update.state == kUpdateReady &&
             update.readyVersionCode != update.lastAnnouncedVersion) {
    showUpdateResult(core, kUpdateReady, false);
  }
  if (process.release.nextUpdateCheck != 0 && nowMs >= process.release.nextUpdateCheck &&
      update.state != kUpdateChecking) {
    startCheck(core, nowMs);
  }
}

}  // namespace vell

// The update check as the user asks for it and sees its results: the
// command, the result messages and the tick's automatic schedule and the
// release probe's result line.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/update_check.h"

namespace vell {

struct BrowserCore;

// The update check's thread and the verified package (shell/update_thread).
class UpdateStarter {
 public:
  virtual ~UpdateStarter() = default;
  // Runs checkForUpdate for `build` into `check` (whose state the caller has
  // set to Checking) on the update thread; false when it cannot start.
  virtual bool startUpdateCheck(const UpdateBuild& build, UpdateCheck& check) = 0;
  // Verifies the downloaded package of `release` again and opens it.
  virtual bool openUpdatePackage(const PendingUpdate& release, bool portable) = 0;
};

inline constexpr std::string_view kUpdateDialogTitle = "版本与更新";
inline constexpr std::string_view kDevelopmentBuildText = "此开发构建无需联网更新。请使用正式发布的便携版或安装版。";
inline constexpr std::string_view kCheckingText = "正在检查更新。发现新版本后将在后台下载并校验。";

// Command 18.
void requestUpdateCheck(BrowserCore& core, std::uint64_t nowMs);

// The dialog for a finished check (states 2 to 6); states 0 and 1 show nothing.
void showUpdateResult(BrowserCore& core, std::uint8_t state, bool userAsked);

// The tick's first step: the probe's result, a result the user waits for,
// a ready release announced once, and the automatic check when due.
void runUpdateTickStep(BrowserCore& core, std::uint64_t nowMs);

// The probe's result line for a finished check, or empty while none.
std::string_view probeResultLine(std::uint8_t state, bool portable, std::uint64_t versionCode, std::string_view file,
                                 char (&buffer)[512]);

}  // namespace vell

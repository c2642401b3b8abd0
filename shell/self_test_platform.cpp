/*
 * Answers the self-test's platform calls from the shell state and from free functions of the shell
 * and the engine binding, through one object without fields of its own.
 */
#include "shell/self_test_platform.h"

#include "shell/engine/engine_downloads.h"
#include "shell/engine/web_view.h"
#include "shell/main_window_state.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

class WindowsSelfTestPlatform final : public SelfTestPlatform {
 public:
  std::uint64_t processStartTick() override { return shellState().processStartTick; }
  std::uint32_t runDpiReflowCheck() override { return vell::runDpiReflowCheck(); }
  void requestPresentationSignal(EngineView* view) override { callAfterNextPresentation(view); }
  bool killWebProcess(EngineView* view) override { return vell::killWebProcess(view); }
  std::int32_t forceDownloadTarget(const char* path) override { return vell::forceDownloadTarget(path); }
};

}  // namespace

SelfTestPlatform& windowsSelfTestPlatform() {
  // Built on the first call and kept until the process ends, so callers may hold the reference.
  static WindowsSelfTestPlatform platform;
  return platform;
}

}  // namespace vell

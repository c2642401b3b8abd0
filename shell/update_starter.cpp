/*
 * Gives the core one process-wide object that passes update checks to the update thread and opens
 * a fetched package by its size and hash. It keeps no state and is made on first use.
 */
#include "shell/update_starter.h"

#include "shell/https.h"
#include "shell/update_thread.h"

namespace vell {
namespace {

class WindowsUpdateStarter final : public UpdateStarter {
 public:
  bool startUpdateCheck(const UpdateBuild& build, UpdateCheck& check) override {
    return startUpdateCheckThread(build, check);
  }
  bool openUpdatePackage(const PendingUpdate& release, bool portable) override {
    return vell::openUpdatePackage(portable ? 1 : 0, release.size, release.sha256);
  }
};

}  // namespace

UpdateStarter& windowsUpdateStarter() {
  static WindowsUpdateStarter starter;
  return starter;
}

}  // namespace vell

#include "shell/update_thread.h"

#include "shell/https.h"
#include "shell/process/worker_threads.h"

namespace vell {
namespace {

class WinHttpUpdateTransport final : public UpdateTransport {
 public:
  int fetchReleaseDocument(const char* path, char* buffer, std::size_t capacity, std::uint64_t& length) override {
    return vell::fetchReleaseDocument(path, buffer, capacity, length);
  }
  bool downloadUpdatePackage(const char* path, bool portable, std::uint64_t size, const Sha256Digest& sha256) override {
    std::uint8_t digest[32];
    for (std::size_t i = 0; i < 32; ++i) digest[i] = sha256[i];
    return vell::downloadUpdatePackage(path, portable ? 1 : 0, size, digest);
  }
};

// The thread body takes no argument: the check it serves is stored here
// before the thread starts (thread creation orders the stores before it).
struct UpdateThreadJob {
  UpdateBuild build;
  UpdateCheck* check = nullptr;
};
UpdateThreadJob job;

void checkForUpdateOnThread() {
  const UpdateThreadJob mine = job;
  checkForUpdate(mine.build, builtInReleaseKey(), winHttpUpdateTransport(), *mine.check);
}

}  // namespace

UpdateTransport& winHttpUpdateTransport() {
  static WinHttpUpdateTransport transport;
  return transport;
}

bool startUpdateCheckThread(const UpdateBuild& build, UpdateCheck& check) {
  job.build = build;
  job.check = &check;
  return startUpdateCheck(checkForUpdateOnThread);
}

}  // namespace vell

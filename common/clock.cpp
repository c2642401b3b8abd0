/*
 * Wraps the platform's systemTickMs in one shared Clock object, created on the first systemClock
 * call.
 */
#include "common/clock.h"

namespace vell {

std::uint64_t systemTickMs();  // per platform

namespace {

class SystemClock final : public Clock {
 public:
  std::uint64_t tickMs() const override { return systemTickMs(); }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vell

// tickMs: milliseconds since system start. Every deadline is an absolute
// tickMs value. Platform-neutral code takes a Clock so tests can steer time.
#pragma once

#include <cstdint>

namespace vell {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t tickMs() const = 0;
};

// The system's monotonic clock (GetTickCount64 on Windows, CLOCK_MONOTONIC natively).
Clock& systemClock();

// A clock that tests move by hand.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start = 1000) : now_(start) {}
  std::uint64_t tickMs() const override { return now_; }
  void advance(std::uint64_t ms) { now_ += ms; }
  void set(std::uint64_t ms) { now_ = ms; }

 private:
  std::uint64_t now_;
};

}  // namespace vell

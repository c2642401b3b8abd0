// The start-up trace of this process: the performance counter read at
// process entry is its zero, and the file that the test setting
// VELL_STARTUP_TRACE names takes its lines (appended, so that a second start
// beside a running one adds its own lines after a "process_created" line of
// its own). Without the setting nothing is written. The process entry makes
// the one value and hands it to runBrowserMain.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "core/startup_trace.h"

namespace vell {

class ProcessStartupTrace final : public StartupTrace {
 public:
  // First thing at process entry: reads the clocks and opens the trace file.
  ProcessStartupTrace();
  ~ProcessStartupTrace() override;
  ProcessStartupTrace(const ProcessStartupTrace&) = delete;
  ProcessStartupTrace& operator=(const ProcessStartupTrace&) = delete;

  void stepEnded(StartupStep step) override;
  void stepSkipped(StartupStep step) override;
  // After the shell's last start-up step: the steps of start-up that did not
  // run (a core start that failed early) are written as skipped.
  void endStartupSteps();
  // At the end of the process: every line not written yet (a chrome frame
  // never painted) is written as skipped, and the file is closed.
  void end();

 private:
  class CounterClock final : public StartupClock {
   public:
    void start();
    std::int64_t microsecondsSinceEntry() override;

   private:
    LARGE_INTEGER frequency_ = {};
    LARGE_INTEGER entry_ = {};
  };

  // Each line is one append: lines of two processes never mix within a line.
  class TraceFile final : public StartupTraceOutput {
   public:
    bool open(const wchar_t* path);
    void close();
    void writeLine(std::string_view line) override;

   private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
  };

  CounterClock clock_;
  TraceFile file_;
  std::optional<StartupTraceLog> log_;
};

}  // namespace vell

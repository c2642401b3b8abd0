// The start-up trace: one line per step of the browser's start, with the
// microseconds since the process entered its main routine, so that the time
// of a start can be split by step. The shell and the core report the ends of
// their steps through StartupTrace; StartupTraceLog turns them into lines
// for a test setting's file, over a clock and an output that the platform
// gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vell {

// In the order a normal start runs them. The first engine view is created
// inside the core's last step when the start loads a page.
enum class StartupStep : std::uint8_t {
  ProcessCreated,
  // The shell's main routine.
  CommandLine,
  PrivateMode,
  LibrarySearchPath,
  StartAddress,
  ProgramFolder,
  ProfileFolder,
  SingleInstance,
  OpenUrlArguments,
  Theme,
  DarkMode,
  ShellLibraries,
  TextFormats,
  LowMemoryNotification,
  WindowClasses,
  GdiChrome,
  MainWindow,
  ChildWindows,
  WindowShown,
  // The core's start-up, inside the shell's last step.
  CoreFolders,
  VersionRecord,
  MemoryPolicy,
  ProfileData,
  SearchConfig,
  Plugins,
  CommandLineOptions,
  SelfTestStart,
  WebEngine,
  StartupPreferences,
  PinnedTabs,
  FirstTab,
  CoreStarted,
  FirstEngineView,
  FirstChromeFrame,
};
inline constexpr std::size_t kStartupStepCount = static_cast<std::size_t>(StartupStep::FirstChromeFrame) + 1;

// The step's name in the trace: "shell.NN.name", "core.NN.name" or an event's name.
std::string_view startupStepName(StartupStep step);
// The step of a trace name; false for a name that is not a step's.
bool startupStepOfName(std::string_view name, StartupStep& step);

// What the shell and the core report. A step is written once: its first report counts.
class StartupTrace {
 public:
  virtual ~StartupTrace() = default;
  virtual void stepEnded(StartupStep step) = 0;
  // A step that this start does not run (a private window, a self-test, probe mode, no view to create).
  virtual void stepSkipped(StartupStep step) = 0;
};

// The start without a trace file.
class NoStartupTrace final : public StartupTrace {
 public:
  // Without VELL_STARTUP_TRACE nothing is recorded: no step has anywhere to go.
  void stepEnded(StartupStep) override {}
  void stepSkipped(StartupStep) override {}
};

// A monotonic clock whose zero is the process entry.
class StartupClock {
 public:
  virtual ~StartupClock() = default;
  virtual std::int64_t microsecondsSinceEntry() = 0;
};

// Takes whole lines, each with its line feed.
class StartupTraceOutput {
 public:
  virtual ~StartupTraceOutput() = default;
  virtual void writeLine(std::string_view line) = 0;
};

// Lines "<name>\t<microseconds>" and "<name>\t<microseconds>\tskipped".
class StartupTraceLog final : public StartupTrace {
 public:
  StartupTraceLog(StartupClock& clock, StartupTraceOutput& output) : clock_(clock), output_(output) {}

  // The process's creation time, before the entry: a negative time.
  void processCreated(std::int64_t microsecondsSinceEntry);
  void stepEnded(StartupStep step) override;
  void stepSkipped(StartupStep step) override;
  // Every step from `first` to `last` not written yet is written as skipped:
  // when start-up ended early, and at the end of the process.
  void skipUnwritten(StartupStep first, StartupStep last);
  bool written(StartupStep step) const { return written_[static_cast<std::size_t>(step)]; }

 private:
  void write(StartupStep step, std::int64_t microseconds, bool skipped);

  StartupClock& clock_;
  StartupTraceOutput& output_;
  bool written_[kStartupStepCount] = {};
};

// One line of a trace as read back.
struct StartupTraceLine {
  StartupStep step = StartupStep::ProcessCreated;
  std::int64_t microseconds = 0;
  bool skipped = false;
};

// Reads one line (without its line feed); false for a line of another shape.
bool parseStartupTraceLine(std::string_view text, StartupTraceLine& line);

}  // namespace vell

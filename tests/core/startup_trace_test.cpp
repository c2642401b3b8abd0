// The start-up trace: its lines, and the steps the core reports on each kind of start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup_trace.h"
#include "tests/core/process_fakes.h"

namespace vell {
namespace {

// The trace log writes one line per start-up step, with the time from a clock the tests set by
// hand, and a parser reads such lines back. The first tests compare the exact text, including
// steps that were skipped or reported twice. The later ones run whole starts against the core's
// fakes and compare the recorded reports with a list built from the order of the step enum.
class SteppedClock final : public StartupClock {
 public:
  std::int64_t now = 0;
  std::int64_t microsecondsSinceEntry() override { return now; }
};

class CollectedLines final : public StartupTraceOutput {
 public:
  std::string text;
  // Lines are joined as they come, without a separator, since each one brings its own newline.
  void writeLine(std::string_view line) override { text += line; }
};

// The log is built from the clock and the lines, so it has to be declared after them.
struct LogFixture {
  SteppedClock clock;
  CollectedLines lines;
  StartupTraceLog log{clock, lines};
};

TEST(StartupTraceLog, WritesEachStepOnceWithItsTime) {
  LogFixture f;
  // This time is passed in and not read from the clock. It is negative because the process was
  // created before the point where the clock starts.
  f.log.processCreated(-1500);
  f.clock.now = 20;
  f.log.stepEnded(StartupStep::CommandLine);
  f.clock.now = 35;
  f.log.stepSkipped(StartupStep::ProfileFolder);
  f.clock.now = 90;
  // The first report of a step counts. This second end at 90 writes nothing, and neither does the
  // end of FirstEngineView after it was reported as skipped.
  f.log.stepEnded(StartupStep::CommandLine);
  f.log.stepSkipped(StartupStep::FirstEngineView);
  f.log.stepEnded(StartupStep::FirstEngineView);
  EXPECT_EQ(f.lines.text,
            "process_created\t-1500\n"
            "shell.01.command_line\t20\n"
            "shell.06.profile_folder\t35\tskipped\n"
            "first_engine_view\t90\tskipped\n");
}

TEST(StartupTraceLog, SkipsWhatWasNotWrittenInTheRange) {
  LogFixture f;
  f.log.stepEnded(StartupStep::CommandLine);
  f.clock.now = 7;
  // Both ends of the range are included. CommandLine lies inside it but already has its line, so
  // only the other four are added, in the order of the steps and all with the current time 7.
  f.log.skipUnwritten(StartupStep::ProcessCreated, StartupStep::StartAddress);
  EXPECT_EQ(f.lines.text,
            "shell.01.command_line\t0\n"
            "process_created\t7\tskipped\n"
            "shell.02.private_mode\t7\tskipped\n"
            "shell.03.library_search_path\t7\tskipped\n"
            "shell.04.start_address\t7\tskipped\n");
  EXPECT_FALSE(f.log.written(StartupStep::ProgramFolder));
}

TEST(StartupTraceLine, EveryStepNameReadsBack) {
  // Walking the whole enum makes sure that a new step also gets a name the parser knows.
  for (std::size_t i = 0; i < kStartupStepCount; ++i) {
    LogFixture f;
    const auto step = static_cast<StartupStep>(i);
    f.clock.now = 1234567;
    f.log.stepSkipped(step);
    std::string_view text = f.lines.text;
    ASSERT_EQ(text.back(), '\n');
    StartupTraceLine line;
    // The parser takes a line without its newline, so the last character is cut off first.
    ASSERT_TRUE(parseStartupTraceLine(text.substr(0, text.size() - 1), line)) << text;
    EXPECT_EQ(line.step, step);
    EXPECT_EQ(line.microseconds, 1234567);
    EXPECT_TRUE(line.skipped);
  }
}

TEST(StartupTraceLine, RefusesOtherShapes) {
  StartupTraceLine line;
  // In turn: nothing, no time, an empty time, a time with a letter, an unknown third field, an
  // unknown step, and a minus sign without digits.
  for (const char* text : {"", "shell.01.command_line", "shell.01.command_line\t", "shell.01.command_line\t12x",
                           "shell.01.command_line\t12\tdone", "shell.99.nothing\t12", "process_created\t-\t"}) {
    EXPECT_FALSE(parseStartupTraceLine(text, line)) << text;
  }
  ASSERT_TRUE(parseStartupTraceLine("process_created\t-250", line));
  EXPECT_EQ(line.microseconds, -250);
  EXPECT_FALSE(line.skipped);
}

// The core's steps as one start reports them: each once, in order.
using Reports = std::vector<test::RecordingStartupTrace::Report>;

// Expects every step from CoreFolders to FirstTab in enum order, marked as skipped if it is in the
// list. Unless engineView is set, a skipped FirstEngineView follows at the very end. Reordering
// the enum therefore changes what these tests expect.
Reports coreSteps(const std::vector<StartupStep>& skipped, bool engineView = false) {
  Reports reports;
  for (auto i = static_cast<int>(StartupStep::CoreFolders); i <= static_cast<int>(StartupStep::FirstTab); ++i) {
    const auto step = static_cast<StartupStep>(i);
    bool skip = false;
    for (StartupStep s : skipped) skip = skip || s == step;
    reports.push_back({step, skip});
  }
  if (!engineView) reports.push_back({StartupStep::FirstEngineView, true});
  return reports;
}

// Comparing text instead of the reports themselves makes a failed test show the step names.
std::string describe(const Reports& reports) {
  std::string text;
  for (const auto& report : reports) {
    text += std::string(startupStepName(report.step)) + (report.skipped ? " skipped\n" : "\n");
  }
  return text;
}

class StartupStepsTest : public test::ProcessTest {};

TEST_F(StartupStepsTest, ANormalStartReportsEveryStep) {
  ASSERT_TRUE(start({u"127.0.0.1:8/start"}));
  // FirstEngineView is expected as skipped even in this start, because coreSteps adds it by
  // default.
  EXPECT_EQ(describe(startupTrace.reports), describe(coreSteps({StartupStep::SelfTestStart})));
}

TEST_F(StartupStepsTest, APrivateWindowSkipsTheProfileSteps) {
  window.privateWindow = true;
  ASSERT_TRUE(start());
  EXPECT_EQ(describe(startupTrace.reports),
            describe(coreSteps({StartupStep::VersionRecord, StartupStep::MemoryPolicy, StartupStep::ProfileData,
                                StartupStep::SearchConfig, StartupStep::SelfTestStart,
                                StartupStep::StartupPreferences, StartupStep::PinnedTabs})));
}

TEST_F(StartupStepsTest, TheReleaseProbeSkipsEverythingAfterTheCommandLine) {
  ASSERT_TRUE(start({u"--dristo-probe", u"/probe.txt", u"portable", u"1_000"}));
  // Only the steps listed here and FirstEngineView are expected as skipped; the other core steps
  // must be reported as ended.
  EXPECT_EQ(describe(startupTrace.reports),
            describe(coreSteps({StartupStep::SelfTestStart, StartupStep::WebEngine, StartupStep::StartupPreferences,
                                StartupStep::PinnedTabs, StartupStep::FirstTab})));
}

TEST_F(StartupStepsTest, AFailedEngineEndsTheReportsAtItsStep) {
  engine.failure = "no engine";
  EXPECT_FALSE(start());
  Reports expected = coreSteps({StartupStep::SelfTestStart});
  // The difference of the two enum values is the number of core steps before WebEngine. Cutting
  // the list there removes WebEngine itself, everything after it and the FirstEngineView entry, so
  // the failed step leaves no report.
  expected.resize(static_cast<std::size_t>(StartupStep::WebEngine) - static_cast<std::size_t>(StartupStep::CoreFolders));
  EXPECT_EQ(describe(startupTrace.reports), describe(expected));
}

}  // namespace
}  // namespace vell

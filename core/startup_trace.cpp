/*
 * Turns reports of finished or skipped start-up steps into tab-separated text lines, and reads
 * such lines back. One name table serves both directions. All reports meet in the private write,
 * which drops repeats, builds the line on the stack and hands it to the output.
 */
#include "core/startup_trace.h"

#include <charconv>

namespace vell {
namespace {

// Indexed by the value of StartupStep, so a new step needs its name at the same position. An entry
// too few still compiles and leaves the last name empty.
constexpr std::string_view kStepNames[kStartupStepCount] = {
    "process_created",
    "shell.01.command_line",
    "shell.02.private_mode",
    "shell.03.library_search_path",
    "shell.04.start_address",
    "shell.05.program_folder",
    "shell.06.profile_folder",
    "shell.07.single_instance",
    "shell.08.open_url_arguments",
    "shell.09.theme",
    "shell.10.dark_mode",
    "shell.11.libraries",
    "shell.12.text_formats",
    "shell.13.low_memory_notification",
    "shell.14.window_classes",
    "shell.15.gdi_chrome",
    "shell.16.main_window",
    "shell.17.child_windows",
    "shell.18.window_shown",
    "core.01.folders",
    "core.02.version_record",
    "core.03.memory_policy",
    "core.04.profile_data",
    "core.05.search_config",
    "core.06.plugins",
    "core.07.command_line",
    "core.08.self_test_start",
    "core.09.web_engine",
    "core.10.startup_preferences",
    "core.11.pinned_tabs",
    "core.12.first_tab",
    "shell.19.core_started",
    "first_engine_view",
    "first_chrome_frame",
};

constexpr std::string_view kSkipped = "skipped";

}  // namespace

std::string_view startupStepName(StartupStep step) { return kStepNames[static_cast<std::size_t>(step)]; }

bool startupStepOfName(std::string_view name, StartupStep& step) {
  for (std::size_t i = 0; i < kStartupStepCount; ++i) {
    if (kStepNames[i] == name) {
      step = static_cast<StartupStep>(i);
      return true;
    }
  }
  return false;
}

void StartupTraceLog::processCreated(std::int64_t microsecondsSinceEntry) {
  write(StartupStep::ProcessCreated, microsecondsSinceEntry, false);
}

void StartupTraceLog::stepEnded(StartupStep step) { write(step, clock_.microsecondsSinceEntry(), false); }

void StartupTraceLog::stepSkipped(StartupStep step) { write(step, clock_.microsecondsSinceEntry(), true); }

void StartupTraceLog::skipUnwritten(StartupStep first, StartupStep last) {
  // Both ends are included. The clock is read at each skipped step, so these lines carry the time
  // of this call.
  for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i) {
    if (!written_[i]) stepSkipped(static_cast<StartupStep>(i));
  }
}

void StartupTraceLog::write(StartupStep step, std::int64_t microseconds, bool skipped) {
  bool& written = written_[static_cast<std::size_t>(step)];
  if (written) return;
  written = true;
  // Large enough for the longest line: a name of 32 characters, two tabs, a number of up to 20,
  // "skipped" and the line feed make 62. A longer name has to keep within the 96.
  char line[96];
  const std::string_view name = startupStepName(step);
  std::size_t length = name.copy(line, name.size());
  line[length++] = '\t';
  // to_chars adds no NUL and returns the end of the number, from which the new length follows.
  length = static_cast<std::size_t>(std::to_chars(line + length, line + sizeof line, microseconds).ptr - line);
  if (skipped) {
    line[length++] = '\t';
    length += kSkipped.copy(line + length, kSkipped.size());
  }
  line[length++] = '\n';
  // The view points at the local buffer, so an output that keeps the line must copy it.
  output_.writeLine(std::string_view(line, length));
}

bool parseStartupTraceLine(std::string_view text, StartupTraceLine& line) {
  const std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos || !startupStepOfName(text.substr(0, tab), line.step)) return false;
  std::string_view rest = text.substr(tab + 1);
  const std::size_t secondTab = rest.find('\t');
  const std::string_view number = rest.substr(0, secondTab);
  const char* end = number.data() + number.size();
  auto parsed = std::from_chars(number.data(), end, line.microseconds);
  // The number must fill its field: "12x" stops before the end and is refused, as is a value
  // beyond 64 bits. `line` may be partly filled by then.
  if (number.empty() || parsed.ec != std::errc() || parsed.ptr != end) return false;
  line.skipped = secondTab != std::string_view::npos;
  return !line.skipped || rest.substr(secondTab + 1) == kSkipped;
}

}  // namespace vell

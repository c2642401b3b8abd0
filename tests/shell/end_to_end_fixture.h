// The fixture of the program's end-to-end tests under Wine: a fresh folder
// holding the profile and the core's command trace (VELL_TEST_CORE_LOG),
// VellBrowser.exe started on them, and, for the runs beside the stand-in
// engine and the fixture server, the stand-in's log and control port.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "program_runner.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell::testing {

// The main window's address box.
HWND addressBox(HWND main);

// Waits until no page of the engine is loading and one shows `title`, so
// that the core's own updates of the address box are done.
bool pagesSettled(standin::test::ControlClient& control, const std::string& title);

// From the control port's "pages" reply: the id of the first page, closed
// or not, whose committed address is `address`; empty when none.
std::string pageShowing(const std::string& pages, const std::string& address);
// The id of the oldest or the newest open page whose committed address
// starts with `prefix`; empty when none.
std::string firstOpenPageStartingWith(const std::string& pages, const std::string& prefix);
std::string newestOpenPageStartingWith(const std::string& pages, const std::string& prefix);

// The text of a file; empty when it cannot be read.
std::string fileText(const std::wstring& path);
// How many times `part` stands in `text`, overlaps included.
int occurrences(const std::string& text, const std::string& part);

class ProgramFixture : public ::testing::Test {
 protected:
  std::wstring profile() const { return folder_.join(L"profile"); }
  std::wstring profileFile(const std::wstring& name) const { return profile() + L"\\" + name; }
  // The core's command trace.
  std::wstring log() const { return folder_.join(L"core.log"); }
  std::string coreLog() const { return fileText(log()); }
  // The core log without the ticks, for failure messages.
  std::string commands() const;
  std::string sessionFile() const { return fileText(profileFile(L"last-session.json")); }
  EnvironmentChanges environment() const;

  // Starts the program on the profile; its main window once the core's tick
  // runs, null when either does not come.
  HWND startBrowser(ProgramRun& browser, const std::vector<std::wstring>& arguments = {},
                    const std::wstring& program = builtProgramPath()) const;
  // Ctrl+K, the command's label into the palette, then Enter; expects the palette to close.
  static void runFromPalette(HWND main, const ProgramRun& browser, const std::wstring& label);

  // The same, with Ctrl+K typed again while another program's window takes
  // the focus for a moment; expects the palette to show.
  static void runFromPaletteAskingAgain(const ProgramRun& browser, HWND main, const wchar_t* label);

  TemporaryFolder folder_;
};

// The program beside the stand-in engine and the fixture server.
class EngineProgramFixture : public ProgramFixture {
 protected:
  void SetUp() override { files_ = standin::test::prepareTestFiles(); }
  void TearDown() override { standin::test::removeTestFiles(files_); }

  // How many engine calls named `name` were logged with `member` equal to `value` ("" matches any).
  int engineCalls(const std::string& name, const std::string& member = "", const std::string& value = "") const;

  standin::test::TestFiles files_;
};

}  // namespace vell::testing

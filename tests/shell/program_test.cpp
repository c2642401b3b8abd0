// The browser program end to end under Wine: it is started as a process,
// its windows are found by its process id, and the commands that reached
// the browser core are read from the file named by VELL_TEST_CORE_LOG.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end_fixture.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell_test_support.h"

namespace vell {
namespace {

using testing::EnvironmentChanges;
using testing::ProgramRun;
using testing::editText;

class ProgramTest : public testing::ProgramFixture {
 protected:
  // The added line break ties the match to the end of a log line: "12\t0\t" is found only if
  // nothing follows the last tab. The log is read once, without waiting, so call this after the
  // process has exited or after a wait.
  bool logHas(const std::string& line) const { return coreLog().find(line + "\n") != std::string::npos; }
  // Waits until the main window's address box reads `address` (in any letter case).
  static bool waitForAddress(HWND main, const std::wstring& address, DWORD limitMs = 30000) {
    // The limit is counted in sleeps, not clock time: 30000 ms allows 600 reads, 50 ms apart.
    for (DWORD waited = 0; waited < limitMs; waited += 50) {
      if (_wcsicmp(editText(GetDlgItem(main, 1001)).c_str(), address.c_str()) == 0) return true;
      Sleep(50);
    }
    return false;
  }
};

TEST_F(ProgramTest, ShowsTheMainWindowWithItsChildren) {
  // Neither this folder nor its parents are made by the test, so the program has to create the
  // whole chain.
  std::wstring nestedProfile = folder_.join(L"not\\yet\\there");
  EnvironmentChanges changes = environment();
  changes[L"VELL_BROWSER_PROFILE_DIR"] = nestedProfile;
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, changes));
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(testing::windowText(main), L"Vell Browser");
  // #32770 is the window class of system dialogs; finding none, shown or hidden, means that no
  // error box came up beside the main window.
  EXPECT_EQ(testing::findWindowOfProcess(browser.pid(), L"#32770"), nullptr);

  HWND content = FindWindowExW(main, nullptr, L"VellContent", nullptr);
  HWND chrome = FindWindowExW(main, nullptr, L"VellChrome", nullptr);
  HWND address = GetDlgItem(main, 1001);
  HWND blank = GetDlgItem(main, 1002);
  HWND exitButton = GetDlgItem(main, 1005);
  ASSERT_NE(content, nullptr);
  ASSERT_NE(chrome, nullptr);
  ASSERT_NE(address, nullptr);
  ASSERT_NE(blank, nullptr);
  ASSERT_NE(exitButton, nullptr);
  EXPECT_EQ(testing::classNameOf(address), L"Edit");
  EXPECT_EQ(testing::classNameOf(blank), L"Edit");
  EXPECT_EQ(testing::classNameOf(exitButton), L"Button");
  // The core runs its tick; it opened one blank tab, so blank-tab mode is on.
  ASSERT_TRUE(testing::waitForText(log(), "runBrowserCommand\t8\t0\t\n"));
  EXPECT_FALSE(IsWindowVisible(content));
  EXPECT_TRUE(IsWindowVisible(blank));
  EXPECT_TRUE(IsWindowVisible(address));
  // The Direct2D chrome surface cannot paint under Wine (no composition swap
  // chains): it is hidden so that the main window's own paint shows.
  EXPECT_FALSE(IsWindowVisible(chrome));
  EXPECT_FALSE(IsWindowVisible(exitButton));
  EXPECT_EQ(SendMessageW(address, EM_GETLIMITTEXT, 0, 0), 4095);
  EXPECT_EQ(SendMessageW(blank, EM_GETLIMITTEXT, 0, 0), 4095);
  RECT placed;
  GetClientRect(address, &placed);
  // A client rectangle starts at 0, so its right edge is the width. More than 10 pixels shows that
  // the box was laid out and not left at zero size.
  EXPECT_GT(placed.right, 10);

  // The profile folder exists; the instance holds its profile's mutex and marks its window.
  EXPECT_TRUE(testing::isFolder(nestedProfile));
  // One name serves as both the mutex name and the window property. It is computed from the nested
  // folder because this start replaced the fixture's profile folder.
  std::wstring name = testing::activationNameOf(nestedProfile);
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(mutex, nullptr);
  // A named mutex lives until its last handle is closed. Keeping this one open would make the
  // check after the exit find the mutex even though the browser has gone.
  if (mutex != nullptr) CloseHandle(mutex);
  EXPECT_EQ(GetPropW(main, name.c_str()), reinterpret_cast<HANDLE>(1));

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
  // Command 12 carries 0 after a normal close; the start-up failure test at the end of these tests
  // expects 1 in the same place.
  EXPECT_TRUE(logHas("runBrowserCommand\t12\t0\t"));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
}

// While a primary instance runs on the same profile, a start with one web address, with --open-url
// or with no arguments must exit with 0 and show no window of its own. The address then has to
// turn up in the primary's address box.
TEST_F(ProgramTest, SecondStartHandsItsAddressToTheRunningInstance) {
  ProgramRun primary;
  ASSERT_TRUE(primary.start({}, environment()));
  HWND main = primary.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  // Command 8 in the log shows that the primary's core is ticking, so the later starts meet a
  // running instance and not one that is still starting.
  ASSERT_TRUE(testing::waitForText(log(), "runBrowserCommand\t8\t"));

  struct Case {
    std::vector<std::wstring> arguments;
    const wchar_t* shown;  // the address the primary instance then shows; null: only raised
  };
  const Case cases[] = {
      {{L"HTTPS://example.test/x"}, L"HTTPS://example.test/x"},
      {{L"--open-url", L"https://example.test/y"}, L"https://example.test/y"},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    ProgramRun second;
    ASSERT_TRUE(second.start(c.arguments, environment()));
    DWORD code = 99;
    // Starts as true so that the check below can pass only if waitForExit has really cleared it.
    bool sawWindow = true;
    ASSERT_TRUE(second.waitForExit(code, 30000, &sawWindow));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(sawWindow);
    if (c.shown != nullptr) {
      // The comparison ignores letter case, so the first case passes whether the primary keeps
      // HTTPS or turns it into lower case.
      EXPECT_TRUE(waitForAddress(main, c.shown)) << testing::narrow(editText(GetDlgItem(main, 1001)));
    }
  }
  DWORD code = 99;
  ASSERT_TRUE(primary.close(code));
  EXPECT_EQ(code, 0u);
}

// With no instance running, the program opens the address itself. The box must show the address
// alone, without the switch before it.
TEST_F(ProgramTest, OpenUrlAddressReachesTheCoreAsABareAddress) {
  ProgramRun browser;
  ASSERT_TRUE(browser.start({L"--open-url", L"https://example.test/z"}, environment()));
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(waitForAddress(main, L"https://example.test/z"));
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
}

// A switch, an address with a scheme other than http or https, and two addresses at once are not
// handed over. Each of these starts opens a window of its own although a primary already holds the
// same profile.
TEST_F(ProgramTest, StartsWithOtherArgumentsKeepTheirOwnWindow) {
  ProgramRun primary;
  ASSERT_TRUE(primary.start({}, environment()));
  HWND primaryWindow = primary.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(primaryWindow, nullptr);
  const std::vector<std::vector<std::wstring>> starts = {{L"--gdi"}, {L"ftp://example.test/"},
                                                         {L"https://a.test/", L"https://b.test/"}};
  for (const auto& arguments : starts) {
    // Each round closes its browser before the next begins, so at any time only the primary runs
    // beside the one under test.
    ProgramRun other;
    ASSERT_TRUE(other.start(arguments, environment()));
    HWND window = other.waitForWindow(L"VellBrowserWindow");
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window, primaryWindow);
    // Such a window is never marked, so later starts never hand over to it.
    EXPECT_EQ(GetPropW(window, testing::activationNameOf(profile()).c_str()), nullptr);
    if (arguments[0] == L"--gdi") {
      HWND chrome = FindWindowExW(window, nullptr, L"VellChrome", nullptr);
      ASSERT_NE(chrome, nullptr);
      EXPECT_FALSE(IsWindowVisible(chrome));
    }
    DWORD code = 99;
    ASSERT_TRUE(other.close(code));
    EXPECT_EQ(code, 0u);
  }
  DWORD code = 99;
  ASSERT_TRUE(primary.close(code));
}

// --open-url takes exactly one valid address. The starts try none, two, and a word that is no
// address; each must exit with 1. The window check passes no class name to the search, so an error
// dialog would count as a window too.
TEST_F(ProgramTest, OpenUrlMisusedExitsWithOneAndNoWindow) {
  const std::vector<std::vector<std::wstring>> starts = {
      {L"--open-url"}, {L"--open-url", L"https://a.test/", L"https://b.test/"}, {L"--open-url", L"notanaddress"}};
  for (const auto& arguments : starts) {
    ProgramRun browser;
    ASSERT_TRUE(browser.start(arguments, environment()));
    DWORD code = 99;
    bool sawWindow = true;
    ASSERT_TRUE(browser.waitForExit(code, 30000, &sawWindow));
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(sawWindow);
  }
  // The log is searched once after all three runs: none of them got as far as sending the core a
  // command.
  EXPECT_EQ(coreLog().find("runBrowserCommand"), std::string::npos);
}

// A private window runs with the same profile variable as a normal start but must leave no trace
// of it: no mutex, no mark on the window and no folder.
TEST_F(ProgramTest, PrivateWindowTakesNoPartInTheHandOff) {
  ProgramRun browser;
  ASSERT_TRUE(browser.start({L"--private"}, environment()));
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(testing::windowText(main), L"Vell Browser · 隐私浏览");
  std::wstring name = testing::activationNameOf(profile());
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetPropW(main, name.c_str()), nullptr);
  EXPECT_FALSE(testing::exists(profile()));  // a private window has no profile folder

  // A normal start beside it becomes primary itself instead of handing over.
  ProgramRun normal;
  // Both starts share one environment, so the normal one would exit without a window if it took
  // the private window for a primary.
  ASSERT_TRUE(normal.start({}, environment()));
  ASSERT_NE(normal.waitForWindow(L"VellBrowserWindow"), nullptr);
  DWORD code = 99;
  ASSERT_TRUE(normal.close(code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// A copy of the program in a folder of its own, so that portable.flag beside
// it does not touch the shared output folder.
std::wstring copyProgramInto(const std::wstring& folder) {
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring copy = folder + L"\\VellBrowser.exe";
  // Only the program file is copied, so the new folder has no engine folder beside it unless a
  // test adds one. A failure to create the folder shows up here, as the copy then fails too.
  EXPECT_TRUE(CopyFileW(testing::builtProgramPath().c_str(), copy.c_str(), FALSE));
  return copy;
}

TEST_F(ProgramTest, PortableFlagFileSelectsTheProfileBesideTheProgram) {
  std::wstring app = folder_.join(L"app");
  std::wstring program = copyProgramInto(app);
  // The file is empty: its presence alone selects the portable profile.
  ASSERT_TRUE(testing::writeFile(app + L"\\portable.flag", ""));
  // The profile variable is removed so that it cannot decide the folder. LOCALAPPDATA points into
  // the temporary folder, where a wrong fallback would be seen by the check below and would not
  // touch the user's real profile.
  EnvironmentChanges changes = {{L"VELL_BROWSER_PROFILE_DIR", std::nullopt},
                                {L"LOCALAPPDATA", folder_.join(L"local")},
                                {L"VELL_TEST_CORE_LOG", log()}};
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, changes, program));
  ASSERT_NE(browser.waitForWindow(L"VellBrowserWindow"), nullptr);
  EXPECT_TRUE(testing::isFolder(app + L"\\profile"));
  EXPECT_FALSE(testing::exists(folder_.join(L"local\\VellBrowser\\profile")));
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
}

// The counterpart of the test above: a folder named portable.flag does not count as the flag, and
// an empty profile variable counts as unset. Both have to be passed over for the profile to land
// under LOCALAPPDATA.
TEST_F(ProgramTest, PortableFlagFolderAndEmptyVariableFallBackToLocalAppData) {
  std::wstring app = folder_.join(L"app");
  std::wstring program = copyProgramInto(app);
  ASSERT_TRUE(CreateDirectoryW((app + L"\\portable.flag").c_str(), nullptr));
  EnvironmentChanges changes = {{L"VELL_BROWSER_PROFILE_DIR", L""},
                                {L"LOCALAPPDATA", folder_.join(L"local")},
                                {L"VELL_TEST_CORE_LOG", log()}};
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, changes, program));
  ASSERT_NE(browser.waitForWindow(L"VellBrowserWindow"), nullptr);
  EXPECT_TRUE(testing::isFolder(folder_.join(L"local\\VellBrowser\\profile")));
  EXPECT_FALSE(testing::exists(app + L"\\profile"));
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
}

// The text of a system message box (its static text) or of the browser's
// own message dialog (its text box, 101).
std::wstring messageText(HWND box) {
  // A system message box gives its static text the id -1, which is 0xFFFF in 16 bits. The
  // browser's own dialog is tried only when no such control exists.
  HWND text = GetDlgItem(box, 0xFFFF);
  if (text == nullptr) text = GetDlgItem(box, 101);
  if (text == nullptr) return L"";
  wchar_t units[4096] = {};
  DWORD_PTR length = 0;
  // GetWindowText does not read the text of a control in another process, so WM_GETTEXT is sent.
  // The timeout keeps a hung dialog from blocking the test; the zeroed buffer then yields an empty
  // string.
  SendMessageTimeoutW(text, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(units), SMTO_ABORTIFHUNG, 5000, &length);
  return units;
}

TEST_F(ProgramTest, ProfileErrorsShowTheMessageAndExitWithOne) {
  // The first value, 2048 units long, is refused as a profile path. In the second case both
  // variables are gone, which leaves no place for a profile.
  const std::vector<EnvironmentChanges> cases = {
      {{L"VELL_BROWSER_PROFILE_DIR", std::wstring(2048, L'a')}},
      {{L"VELL_BROWSER_PROFILE_DIR", std::nullopt}, {L"LOCALAPPDATA", std::nullopt}},
  };
  for (const EnvironmentChanges& changes : cases) {
    ProgramRun browser;
    ASSERT_TRUE(browser.start({}, changes));
    HWND box = browser.waitForWindow(L"#32770");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(testing::windowText(box), L"Vell Browser");
    EXPECT_EQ(messageText(box), L"Cannot open the Vell Browser profile.");
    EXPECT_EQ(testing::findWindowOfProcess(browser.pid(), L"VellBrowserWindow"), nullptr);
    HWND ok = FindWindowExW(box, nullptr, L"Button", nullptr);
    ASSERT_NE(ok, nullptr);
    // Imitates a click on the button: the dialog gets the button's id with BN_CLICKED and its
    // handle. Posting returns at once, and the wait below sees the dialog's end through the
    // process exit.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    DWORD code = 99;
    ASSERT_TRUE(browser.waitForExit(code));
    EXPECT_EQ(code, 1u);
  }
}

TEST_F(ProgramTest, EngineFolderWithoutTheEngineFailsStartUp) {
  std::wstring app = folder_.join(L"app");
  std::wstring program = copyProgramInto(app);
  // An engine folder that exists but is empty is an error, whereas the portable tests start
  // normally from a copy with no engine folder at all.
  ASSERT_TRUE(CreateDirectoryW((app + L"\\engine").c_str(), nullptr));
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, environment(), program));
  HWND box = browser.waitForWindow(L"#32770");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(testing::windowText(box), L"Vell Browser");
  EXPECT_FALSE(messageText(box).empty());
  // Control id 1 is IDOK, the standard id of a dialog's confirming button.
  EXPECT_EQ(testing::windowText(GetDlgItem(box, 1)), L"关闭");
  HWND ok = FindWindowExW(box, nullptr, L"Button", nullptr);
  ASSERT_NE(ok, nullptr);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  DWORD code = 99;
  ASSERT_TRUE(browser.waitForExit(code));
  EXPECT_EQ(code, 1u);
  std::string text = coreLog();
  // The 1 after command 12 sets this failed start apart from a normal close, which logs 0. The log
  // is complete here because the process has already exited.
  EXPECT_TRUE(logHas("runBrowserCommand\t12\t1\t")) << text;
  EXPECT_EQ(text.find("runBrowserCommand\t8\t"), std::string::npos);  // no tick started
}

}  // namespace
}  // namespace vell

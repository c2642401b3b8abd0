// The program's own folder under Wine, in one start of a copy of the built
// program with the stand-in engine and the fixture server. Its `plugins`
// folder holds the session plug-in and a link (a Unix link, which Wine shows
// as a reparse point, as Windows shows a junction) to the example plug-in's
// folder, which the profile enables for tab events: the link is no plug-in
// folder, so the manager does not list it and its program never starts. The
// session plug-in's "设为默认浏览器" reaches the shell's default-apps
// operation: the test prefix holds no registration of the browser.
#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::ControlClient;
using standin::test::fixtureUrl;
using standin::test::jsonMember;
using testing::EnvironmentChanges;
using testing::ProgramRun;
using testing::TemporaryFolder;
using testing::waitFor;

constexpr char kInstallRequiredToast[] =
    "showToast\t会话\t请先安装 Installer 版，再从 Windows 默认应用中选择 Vell Browser。";

// The copy of the program lives where the build made the link (a Windows
// program under Wine cannot make one itself).
std::wstring programFolder() {
  std::wstring folder = testing::widen(VELL_PLUGIN_LINK_PROGRAM);
  for (wchar_t& c : folder) c = c == L'/' ? L'\\' : c;
  return folder;
}

bool makeFolder(const std::wstring& path) {
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The built program, its bundle and engine, and the session plug-in, copied
// beside the link; the copy's program path.
std::wstring copyProgram() {
  const std::wstring built = testing::builtProgramPath();
  const std::wstring from = built.substr(0, built.find_last_of(L'\\'));
  const std::wstring to = programFolder();
  for (const wchar_t* sub : {L"", L"\\engine", L"\\plugins", L"\\plugins\\VellSession"}) {
    if (!makeFolder(to + sub)) return {};
  }
  for (const wchar_t* name : {L"VellBrowser.exe", L"VellRequestFilter.dll", L"engine\\WebKit2.dll",
                              L"engine\\JavaScriptCore.dll", L"engine\\WebKitWebProcess.exe",
                              L"plugins\\VellSession\\plugin.json", L"plugins\\VellSession\\VellSession.exe",
                              L"plugins\\VellSession\\session.html"}) {
    if (!CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE)) return {};
  }
  return to + L"\\VellBrowser.exe";
}

// The names of the programs that a process starts, seen by polling the
// system's process list (a plug-in run lives for a few hundred milliseconds
// under Wine at the least).
class ChildWatch {
 public:
  explicit ChildWatch(DWORD parent) : parent_(parent), thread_([this] { watch(); }) {}
  ~ChildWatch() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::set<std::wstring> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void watch() {
    while (running_) {
      HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
      if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
          if (entry.th32ParentProcessID != parent_) continue;
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.insert(entry.szExeFile);
        }
        CloseHandle(snapshot);
      }
      Sleep(20);
    }
  }

  DWORD parent_;
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::set<std::wstring> seen_;
  std::thread thread_;
};

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override { files_ = standin::test::prepareTestFiles(); }
  void TearDown() override { standin::test::removeTestFiles(files_); }

  std::wstring profile() const { return folder_.join(L"profile"); }
  std::wstring log() const { return folder_.join(L"core.log"); }
  std::string coreLog() const {
    std::string text;
    testing::readFile(log(), text);
    return text;
  }
  EnvironmentChanges environment() const {
    return {{L"VELL_BROWSER_PROFILE_DIR", profile()}, {L"VELL_TEST_CORE_LOG", log()}};
  }

  // Keys typed on the keyboard into the main window once it has the foreground.
  static void chordInto(HWND main, WORD modifier, WORD key) {
    waitFor([&] {
      SetForegroundWindow(main);
      Sleep(50);
      return GetForegroundWindow() == main;
    }, 3000);
    Sleep(100);
    testing::chord(modifier, key);
  }
  // Ctrl+K, the command's label typed into the palette, then Enter.
  static void runFromPalette(HWND main, ProgramRun& browser, const std::wstring& label) {
    chordInto(main, VK_CONTROL, 'K');
    HWND palette = nullptr;
    ASSERT_TRUE(waitFor([&] { return (palette = testing::findWindowOfProcess(browser.pid(), L"VellPalette", true)); }));
    HWND edit = FindWindowExW(palette, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(label.c_str()));
    Sleep(100);
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_TRUE(waitFor([&] { return !IsWindow(palette); }));
  }

  TemporaryFolder folder_;
  standin::test::TestFiles files_;
};

// The page id of the open page whose committed address is `address`; empty when none.
std::string pageShowing(const std::string& pages, const std::string& address) {
  const std::size_t at = pages.find("\"committedUrl\":\"" + address + "\"");
  if (at == std::string::npos) return {};
  const std::size_t page = pages.rfind("\"page\":", at);
  if (page == std::string::npos) return {};
  return pages.substr(page + 7, pages.find(',', page) - page - 7);
}

TEST_F(ProgramFolder, ALinkedPluginFolderIsNoPluginAndTheDefaultAppsCommandReachesTheShell) {
  const std::wstring program = copyProgram();
  ASSERT_FALSE(program.empty()) << GetLastError();
  // The link leads to a whole plug-in folder: only discovery keeps it out.
  const std::wstring linked = programFolder() + L"\\plugins\\VellExamplePlugin";
  const DWORD attributes = GetFileAttributesW(linked.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  ASSERT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  ASSERT_TRUE(testing::exists(linked + L"\\plugin.json"));
  ASSERT_TRUE(testing::exists(linked + L"\\VellExamplePlugin.exe"));
  // Were it registered, every tab change would start its program.
  CreateDirectoryW(profile().c_str(), nullptr);
  ASSERT_TRUE(testing::writeFile(profile() + L"\\plugin-state.json",
                                 R"([{"id":"vell.example","enabled":true,"tabs_read":true}])"));

  ProgramRun browser;
  ASSERT_TRUE(browser.start({testing::widen(fixtureUrl("/page/initial"))}, environment(), program));
  ChildWatch children(browser.pid());
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(testing::waitForText(log(), "runBrowserCommand\t8\t"));
  ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());

  // The manager lists the session plug-in and nothing behind the link.
  SendMessageW(GetDlgItem(main, 1001), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"vell://plugins/"));
  PostMessageW(GetDlgItem(main, 1001), WM_KEYDOWN, VK_RETURN, 1);
  std::string manager;
  ASSERT_TRUE(waitFor([&] { return !(manager = pageShowing(control.command("pages"), "vell://plugins/")).empty(); }))
      << control.command("pages");
  const std::string listed =
      jsonMember(control.command("script-message " + manager + R"( vellPlugins {"op":"list","offset":0})"), "reply");
  EXPECT_NE(listed.find(R"({"id":"vell.session","name":)"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("vell.example"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("next":null)"), std::string::npos) << listed;

  // A new tab is a tab change: a registered example plug-in would run now,
  // ahead of the session plug-in's command below.
  chordInto(main, VK_CONTROL, 'T');
  ASSERT_TRUE(testing::waitForText(log(), "runBrowserCommand\t1\t")) << coreLog().substr(0, 2000);

  // No registration in the test prefix: the shell answers "installRequired".
  runFromPalette(main, browser, L"设为默认浏览器");
  EXPECT_TRUE(testing::waitForText(log(), kInstallRequiredToast, 60000)) << coreLog().substr(0, 2000);

  children.stop();
  const std::set<std::wstring> started = children.seen();
  EXPECT_EQ(started.count(L"VellSession.exe"), 1u) << "the watch sees plug-in runs";
  EXPECT_EQ(started.count(L"VellExamplePlugin.exe"), 0u) << "the linked plug-in's program started";
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell

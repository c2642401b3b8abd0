// Start-up of the browser under Wine: from process start to the return of
// the core's start-up (seen as the main window's single-instance mark, set
// right after it), with an empty profile and with full files (24 pinned
// tabs, a 128-tab session restored at start, full rule files). The baseline
// is a bare Win32 program opening one window, measured to its visible window.
//   browser_startup_bench [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_runner.h"
#include "shell_test_support.h"

namespace {

using vell::testing::EnvironmentChanges;
using vell::testing::ProgramRun;

std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

std::string pinnedFile() {
  std::string text = "[";
  for (int i = 0; i < 24; ++i) {
    if (i > 0) text += ",";
    text += R"({"url":"http://127.0.0.1:9/pinned/)" + std::to_string(i) + R"(","title":"Pinned )" + std::to_string(i) + "\"}";
  }
  return text + "]";
}

std::string sessionFile() {
  std::string text = R"({"version":1,"tabs":[)";
  for (int i = 0; i < 128; ++i) {
    if (i > 0) text += ",";
    text += R"({"url":"http://127.0.0.1:9/tab/)" + std::to_string(i) + R"(","title":"Tab )" + std::to_string(i) +
            R"(","group":0})";
  }
  return text + R"(],"selected":0,"groups":[]})";
}

std::string ruleFile(const char* mode) {
  std::string text = "[";
  for (int i = 0; i < 64; ++i) {
    if (i > 0) text += ",";
    text += R"({"origin":"https://site)" + std::to_string(i) + R"(.test","mode":")" + mode + "\"}";
  }
  return text + "]";
}

void writeFullProfile(const std::wstring& profile) {
  CreateDirectoryW(profile.c_str(), nullptr);
  vell::testing::writeFile(profile + L"\\pinned-tabs.json", pinnedFile());
  vell::testing::writeFile(profile + L"\\last-session.json", sessionFile());
  vell::testing::writeFile(
      profile + L"\\extension-ffc5b937baa687a0f8bf0ae15e852ef68fc3d826d0891e7191b75b2e3e0c8369.json",
      R"({"startupMode":"restore"})");
  vell::testing::writeFile(profile + L"\\popup-rules.json", ruleFile("allow"));
  vell::testing::writeFile(profile + L"\\autoplay-rules.json", ruleFile("block"));
  vell::testing::writeFile(profile + L"\\notification-rules.json", ruleFile("block"));
  std::string muted = "[";
  for (int i = 0; i < 64; ++i) muted += (i > 0 ? ",\"https://m" : "\"https://m") + std::to_string(i) + ".test\"";
  vell::testing::writeFile(profile + L"\\muted-sites.json", muted + "]");
}

// Milliseconds from the start to the browser's single-instance mark; -1 on failure.
double browserStart(const std::wstring& profile) {
  ProgramRun browser;
  std::wstring mark = vell::testing::activationNameOf(profile);
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  if (!browser.start({}, EnvironmentChanges{{L"VELL_BROWSER_PROFILE_DIR", profile}})) return -1;
  double elapsed = -1;
  for (int i = 0; i < 60000; ++i) {
    HWND main = vell::testing::findWindowOfProcess(browser.pid(), L"VellBrowserWindow");
    if (main != nullptr && GetPropW(main, mark.c_str()) != nullptr) {
      QueryPerformanceCounter(&now);
      elapsed = 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
      break;
    }
    Sleep(1);
  }
  DWORD code = 0;
  browser.close(code);
  return elapsed;
}

double bareStart() {
  ProgramRun bare;
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  if (!bare.start({}, {}, besideThisProgram(L"bare_window.exe"))) return -1;
  double elapsed = -1;
  for (int i = 0; i < 60000; ++i) {
    if (vell::testing::findWindowOfProcess(bare.pid(), L"VellBareWindow", true) != nullptr) {
      QueryPerformanceCounter(&now);
      elapsed = 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
      break;
    }
    Sleep(1);
  }
  DWORD code = 0;
  bare.close(code);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  vell::testing::TemporaryFolder folder;
  std::vector<double> bare, empty, full;
  for (int i = 0; i < runs; ++i) {
    bare.push_back(bareStart());
    empty.push_back(browserStart(folder.join(L"empty" + std::to_wstring(i))));
    std::wstring profile = folder.join(L"full" + std::to_wstring(i));
    writeFullProfile(profile);
    full.push_back(browserStart(profile));
  }
  double baseline = median(bare);
  std::printf("bare window:   median %.1f ms\n", baseline);
  std::printf("empty profile: median %.1f ms (ratio %.2f)\n", median(empty), median(empty) / baseline);
  std::printf("full files:    median %.1f ms (ratio %.2f)\n", median(full), median(full) / baseline);
  return 0;
}

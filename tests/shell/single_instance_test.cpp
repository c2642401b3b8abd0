// The single-instance hand-off inside one process (under Wine): the
// activation name, the mutex, the primary window's mark, the checks of the
// hand-off record, the default-apps check and the clipboard. The hand-off
// between two real processes is tested with the program itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"
#include "shell/main_window.h"
#include "shell_test_support.h"
#include "test_wiring.h"

namespace vell {
namespace {

using testing::TemporaryFolder;

// A top-level window of the main window's class whose procedure answers the
// hand-off message the way the main window does, over a wiring without a core.
LRESULT CALLBACK receiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The creation data carries the wiring pointer that createReceiver passes last. It is kept on
  // the first message that has it, and the message still goes on to DefWindowProcW, without whose
  // TRUE the window would not be created.
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  if (message == WM_COPYDATA && wiringOf(window) != nullptr) {
    return receiveActivation(*wiringOf(window), window, reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? TRUE
                                                                                                        : FALSE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The window is top-level, so EnumWindows can reach it, and it is never shown. The caller destroys
// it before TearDown, because a class cannot be unregistered while one of its windows exists. The
// wiring must outlive the window, which holds only its address.
HWND createReceiver(ShellWiring& wiring) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = receiverProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VellBrowserWindow";
  RegisterClassExW(&windowClass);
  return CreateWindowExW(0, L"VellBrowserWindow", L"receiver", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), &wiring);
}

// The activation name, the mutex, the window class and the log variable belong to the whole
// process, so TearDown undoes them for the next test. folder_ is declared first and therefore
// destroyed last, after the wiring.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = folder_.join(L"core.log");
    SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", log_.c_str());
  }
  void TearDown() override {
    UnregisterClassW(L"VellBrowserWindow", GetModuleHandleW(nullptr));
    // Also runs when a test has already released the mutex or never took it.
    releaseActivationMutex();
    SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", nullptr);
  }
  // Without a log file the text is empty, which reads as no call to the core.
  std::string coreLog() {
    std::string text;
    testing::readFile(log_, text);
    return text;
  }

  TemporaryFolder folder_;
  std::wstring log_;
  testing::TestWiring wiring_;
};

// Returns a copy, because the next computation overwrites the shared name; comparing two names
// needs both.
std::wstring activationNameOf(const std::string& profile) {
  EXPECT_TRUE(computeActivationName(profile.c_str()));
  return shellState().activationName;
}

TEST_F(SingleInstanceTest, NameIgnoresLetterCaseAndRelativeForms) {
  std::string absolute = folder_.utf8(L"Profile");
  std::wstring name = activationNameOf(absolute);
  EXPECT_EQ(name.rfind(L"Local\\VellBrowser.Activation.", 0), 0u);
  // The prefix has 29 characters, and 16 more follow it for any profile path.
  EXPECT_EQ(name.size(), 29u + 16u);
  std::string upper = absolute;
  // toupper is undefined for negative values, which a plain char of a non-ASCII path can have.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(activationNameOf(upper), name);
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  // Relative profile paths are resolved against the current folder, so "profile" now means the
  // same place as the absolute path.
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().c_str()));
  EXPECT_EQ(activationNameOf("profile"), name);
  EXPECT_EQ(activationNameOf(".\\PROFILE\\"), activationNameOf(absolute + "\\"));
  // Windows does not remove a process's current folder, so it must be left before folder_ is
  // destroyed.
  SetCurrentDirectoryW(previous);
  EXPECT_NE(activationNameOf(folder_.utf8(L"other")), name);
  // An overlong form of "/", which is not valid UTF-8.
  EXPECT_FALSE(computeActivationName("\xC0\xAF"));
  EXPECT_FALSE(computeActivationName(""));
  EXPECT_FALSE(computeActivationName(nullptr));
  EXPECT_FALSE(computeActivationName(("C:\\" + std::string(2050, 'a')).c_str()));
}

TEST_F(SingleInstanceTest, FirstStartOwnsTheMutexAndMarksItsWindow) {
  std::string profile = folder_.utf8(L"profile");
  ASSERT_EQ(singleInstanceActivate(profile.c_str(), nullptr), ActivationResult::ContinueAsPrimary);
  std::wstring name = shellState().activationName;
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr);
  // A named mutex lives as long as any handle to it. Left open, this one would make the last check
  // find the name after the release.
  CloseHandle(opened);

  HWND window = createReceiver(wiring_);
  ASSERT_NE(window, nullptr);
  HWND found = nullptr;
  // The callback writes its match through the pointer; `found` stays null when no window carries
  // the mark.
  EnumWindows(findPrimaryWindow, reinterpret_cast<LPARAM>(&found));
  EXPECT_EQ(found, nullptr);  // not marked yet
  ASSERT_TRUE(markPrimaryWindow(window));
  // The mark is a window property named after the activation name, so a window marked for another
  // profile does not match.
  EXPECT_EQ(GetPropW(window, name.c_str()), reinterpret_cast<HANDLE>(1));
  EnumWindows(findPrimaryWindow, reinterpret_cast<LPARAM>(&found));
  EXPECT_EQ(found, window);
  unmarkPrimaryWindow(window);
  EXPECT_EQ(GetPropW(window, name.c_str()), nullptr);
  DestroyWindow(window);

  releaseActivationMutex();
  EXPECT_EQ(shellState().activationMutex, nullptr);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
}

TEST_F(SingleInstanceTest, WithoutTheMutexNothingIsMarkedOrReceived) {
  // Computes only the name; the mutex is not taken, which is the one difference from a primary
  // start.
  ASSERT_TRUE(computeActivationName(folder_.utf8(L"profile").c_str()));
  HWND window = createReceiver(wiring_);
  ASSERT_NE(window, nullptr);
  // Marking reports success here although it sets nothing, as the next check shows.
  EXPECT_TRUE(markPrimaryWindow(window));
  EXPECT_EQ(GetPropW(window, shellState().activationName), nullptr);
  // The same empty record is accepted from a marked window in ReceiverChecksTheRecord, so the
  // refusal here comes from the state and not from the record.
  COPYDATASTRUCT record = {0x56454C4C, 0, nullptr};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)), FALSE);
  DestroyWindow(window);
}

TEST_F(SingleInstanceTest, ReceiverChecksTheRecord) {
  ASSERT_EQ(singleInstanceActivate(folder_.utf8(L"profile").c_str(), nullptr), ActivationResult::ContinueAsPrimary);
  HWND window = createReceiver(wiring_);
  ASSERT_NE(window, nullptr);
  // The count is given apart from the bytes so that a record can leave out its terminator. The
  // window belongs to this thread, so SendMessageW runs receiverProc directly and returns its
  // verdict.
  const auto send = [&](ULONG_PTR tag, const std::string& bytes, DWORD count) {
    COPYDATASTRUCT record = {tag, count, count == 0 ? nullptr : const_cast<char*>(bytes.data())};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
  };
  // The terminator is part of the record and of its count: 22 characters and the NUL make 23
  // bytes.
  const std::string address = std::string("https://example.test/a") + '\0';
  EXPECT_EQ(send(0x56454C4C, address, static_cast<DWORD>(address.size())), FALSE);  // not marked yet
  ASSERT_TRUE(markPrimaryWindow(window));
  // It reaches the core, which refuses it here: no core runs in this test.
  EXPECT_EQ(send(0x56454C4C, address, static_cast<DWORD>(address.size())), FALSE);
  EXPECT_EQ(send(0x56454C4C, "", 0), TRUE);  // raise only
  EXPECT_EQ(send(0x56454C4D, address, static_cast<DWORD>(address.size())), FALSE);
  EXPECT_EQ(send(0x56454C4C, std::string("https://a\0b\0", 12), 12), FALSE);
  // The count of 21 stops at the last letter, so the record has no terminator.
  EXPECT_EQ(send(0x56454C4C, "https://no-terminator", 21), FALSE);
  // 4096 letters and the terminator make 4097 bytes, with nothing else wrong in the record.
  const std::string tooLong = std::string(4096, 'a') + '\0';
  EXPECT_EQ(send(0x56454C4C, tooLong, 4097), FALSE);
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, 0), FALSE);
  // Only the one accepted address reached the core.
  EXPECT_EQ(coreLog(), "openHandedOverUrl\thttps://example.test/a\n");
  DestroyWindow(window);
}

TEST_F(SingleInstanceTest, BecomesPrimaryWhenTheOtherInstanceLetsGo) {
  std::string profile = folder_.utf8(L"profile");
  ASSERT_TRUE(computeActivationName(profile.c_str()));
  std::wstring name = shellState().activationName;
  HANDLE taken = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE letGo = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Another "instance" on its own thread: owns the mutex, has no window, lets go when asked.
  std::thread other([&] {
    // A mutex is owned by a thread, and its owner could take it again at once. Only a second
    // thread can therefore stand for another instance, and that same thread has to release it.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    SetEvent(taken);
    // The limit lets the thread end, and the join return, even if the event never comes.
    WaitForSingleObject(letGo, 10000);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  // Activation must not start before the mutex is taken, or it would become primary without
  // waiting.
  WaitForSingleObject(taken, 10000);
  // singleInstanceActivate blocks this thread, so the release has to come from another one, 300 ms
  // into the wait.
  std::thread release([&] { Sleep(300); SetEvent(letGo); });
  EXPECT_EQ(singleInstanceActivate(profile.c_str(), nullptr), ActivationResult::ContinueAsPrimary);
  EXPECT_NE(shellState().activationMutex, nullptr);
  // Both threads use the event handles, so they are joined before the handles are closed.
  release.join();
  other.join();
  CloseHandle(taken);
  CloseHandle(letGo);
}

TEST_F(SingleInstanceTest, FailsWhenNoPrimaryWindowAppearsAndTheMutexStaysOwned) {
  std::string profile = folder_.utf8(L"profile");
  ASSERT_TRUE(computeActivationName(profile.c_str()));
  std::wstring name = shellState().activationName;
  HANDLE taken = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    SetEvent(taken);
    // Thirty seconds outlast the ten allowed below, so the mutex stays owned during the whole
    // attempt.
    WaitForSingleObject(done, 30000);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  WaitForSingleObject(taken, 10000);
  std::uint64_t start = tickMs();
  // An EXPECT and not an ASSERT: returning early would destroy a joinable thread, which ends the
  // process.
  EXPECT_EQ(singleInstanceActivate(profile.c_str(), "https://example.test/"), ActivationResult::Failed);
  EXPECT_LT(tickMs() - start, 10000u);  // bounded by the search limit, not by the other instance
  EXPECT_EQ(shellState().activationMutex, nullptr);
  // Without this signal the join would wait out the thread's thirty seconds.
  SetEvent(done);
  other.join();
  CloseHandle(taken);
  CloseHandle(done);
}

// ---- Default-apps check (registry read only) and the clipboard

struct RegisteredValues {
  // Registers the browser for the current user for as long as the object lives. Missing keys are
  // created, and the sizes are in bytes with the terminator, as REG_SZ wants.
  RegisteredValues(const std::wstring& capabilities, const std::wstring& command) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", L"Vell Browser", REG_SZ, capabilities.c_str(),
                    static_cast<DWORD>((capabilities.size() + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Classes\\VellBrowser.URL\\shell\\open\\command", nullptr, REG_SZ,
                    command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  }
  ~RegisteredValues() {
    // Other programs list themselves under this key too, so only the one value goes; the class key
    // below is removed as a whole.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", L"Vell Browser");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\VellBrowser.URL");
  }
};

TEST(DefaultBrowserSettings, NotRegisteredForAnotherCopyOfTheProgram) {
  EXPECT_EQ(openDefaultBrowserSettings(), DefaultBrowserSettingsResult::NotRegistered);
  // The command names a program other than the running one, which is what has to be noticed.
  RegisteredValues elsewhere(L"Software\\Clients\\StartMenuInternet\\VellBrowser\\Capabilities",
                             L"\"C:\\Other Folder\\VellBrowser.exe\" --open-url \"%1\"");
  EXPECT_EQ(openDefaultBrowserSettings(), DefaultBrowserSettingsResult::NotRegistered);
}

TEST(DefaultBrowserSettings, WrongCapabilitiesPathIsNotRegistered) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  // The reverse case: the command names the running test program and only the capabilities path
  // differs.
  RegisteredValues wrong(L"Software\\Clients\\StartMenuInternet\\Other\\Capabilities",
                         L"\"" + std::wstring(program) + L"\" --open-url \"%1\"");
  EXPECT_EQ(openDefaultBrowserSettings(), DefaultBrowserSettingsResult::NotRegistered);
}

TEST(Clipboard, TextRoundTrip) {
  ASSERT_TRUE(setClipboardText(nullptr, L"复制的网址 https://example.test/"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  // The clipboard owns the memory, so the text is copied while it is locked and the handle is not
  // freed.
  std::wstring text(static_cast<const wchar_t*>(GlobalLock(data)));
  GlobalUnlock(data);
  // An open clipboard would block the copies that follow.
  CloseClipboard();
  EXPECT_EQ(text, L"复制的网址 https://example.test/");
  EXPECT_FALSE(copyTextToClipboard("\xC0\xAF"));
  EXPECT_FALSE(copyTextToClipboard(nullptr));
  EXPECT_TRUE(copyTextToClipboard("https://example.test/b"));
}

}  // namespace
}  // namespace vell

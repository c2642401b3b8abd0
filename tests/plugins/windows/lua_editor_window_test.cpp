// The Lua script editor window under Wine: the manager program runs on pipes
// against a scripted browser end on a thread of this test, and a Win32
// driver finds its window by the process id, reads its controls, types,
// clicks and answers its questions. Screenshots go into the build tree.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto.h"
#include "common/utf.h"

namespace vell::testing {
namespace {

// UTF-8 never gives more UTF-16 units than it has bytes, so the buffer is large enough: seven
// bytes, four ASCII and one three-byte character, give five units. The cast relies on the 16-bit
// wchar_t of Windows. A failed conversion gives an empty string.
std::wstring wide(std::string_view text) {
  std::wstring out(text.size() + 1, L'\0');
  const auto size = utf8ToUtf16(text, reinterpret_cast<char16_t*>(out.data()), out.size());
  out.resize(size.ok() ? *size : 0);
  return out;
}

// Four characters for each group of three bytes begun, and one to spare: 5 bytes give 8 characters
// in a buffer of 9.
std::string base64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const auto size = base64Encode(bytes, out.data(), out.size());
  out.resize(size.ok() ? *size : 0);
  return out;
}

// Decoded bytes are never more than the characters they came from, so the length of the text is
// enough.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  const auto size = base64Decode(text, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  out.resize(size.ok() ? *size : 0);
  return out;
}

// The text of a member "name":"..." of a line, unescaped only as far as these tests need.
std::string member(const std::string& line, const std::string& name) {
  // The key includes the opening quote of the value, so only string members match. The first match
  // in the line wins, nested or not: a request's own id is found before an id in its params as
  // long as it is written first.
  const std::string key = "\"" + name + "\":\"";
  const auto start = line.find(key);
  if (start == std::string::npos) return {};
  const auto end = line.find('"', start + key.size());
  return line.substr(start + key.size(), end - start - key.size());
}

// All ids are 64 characters long, the length that `sources` cuts out of a request.
const std::string kIdA(64, 'a');
const std::string kIdB(64, 'b');
const std::string kIdC(64, 'c');
std::string entry(const std::string& id, const std::string& name, bool enabled) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","enabled":)" + (enabled ? "true" : "false") + "}";
}

// The manager program on pipes, with the browser end on a thread.
class ManagerRun {
 public:
  using Responder = std::function<std::string(const std::string& method, const std::string& line)>;

  // Both start-up lines are written before the browser thread exists; from then on only that
  // thread writes, so `write` needs no lock.
  bool start(bool dark, Responder responder) {
    responder_ = std::move(responder);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    if (!CreatePipe(&childIn, &toChild_, &inherit, 0) || !CreatePipe(&fromChild_, &childOut, &inherit, 0)) return false;
    // Both pipes were created with inheritable ends. The ends this test keeps must not reach the
    // program: with its own copy of the writing end it would never see the end of its input.
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may change the command line in place, so it needs a writable buffer. The
    // quotes keep a path with blanks in one piece.
    std::wstring command = L"\"" + wide(std::string(VELL_PLUGIN_OUT_DIR) + "/VellLuaManager/VellLuaManager.exe") + L"\"";
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process_);
    // The program has its own copies by now. If this process kept the writing end open, `serve`
    // would never see the end of the output and the join in the destructor would hang.
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (!started) return false;
    write(R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,)"
          R"("pluginId":"vell.lua-manager","permissions":["lua.scripts.manage"],"browserWindow":0,"darkMode":)" +
          std::string(dark ? "true" : "false") + R"(,"requestLimit":256}})");
    write(R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"edit"}})");
    browser_ = std::thread([this] { serve(); });
    return true;
  }

  // The order matters. A held reply is released first, then the program is ended, because the
  // browser thread leaves its loop when the output pipe breaks. Only after the join is the reading
  // end closed. After a failed `start` the null handles and the unstarted thread are skipped.
  ~ManagerRun() {
    release();
    if (process_.hProcess != nullptr) {
      // A wait of zero only asks whether the program still runs. After a passed test it has
      // normally ended by itself.
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 9);
      WaitForSingleObject(process_.hProcess, 10000);
    }
    if (toChild_ != nullptr) CloseHandle(toChild_);
    if (browser_.joinable()) browser_.join();
    if (fromChild_ != nullptr) CloseHandle(fromChild_);
    if (process_.hProcess != nullptr) {
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }

  DWORD processId() const { return process_.dwProcessId; }

  // Replies to this method wait until release().
  void hold(const std::string& method) {
    std::lock_guard lock(mutex_);
    // One method can be held at a time; a second call replaces the first.
    held_ = method;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    // `serve` and `waitForLine` share this condition variable, so all waiters are woken and each
    // checks its own condition.
    changed_.notify_all();
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Waits (bounded) for a line written by the program that contains `part`.
  std::string waitForLine(const std::string& part, int timeoutMs = 15000) {
    std::unique_lock lock(mutex_);
    std::string found;
    // The search starts at the oldest line, so a line that came before the call counts, and a
    // repeated request is found in its first form. After the time-out the result is empty.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& line : lines_) {
        if (line.find(part) != std::string::npos) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  int waitForExit(int timeoutMs) {
    // Here -1 means that the program did not end in time.
    if (WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  void write(const std::string& line) {
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(toChild_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

  void serve() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      // ReadFile fails once the program has ended and the last writing end is closed, which is how
      // this thread stops.
      if (!ReadFile(fromChild_, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
      pending.append(buffer, got);
      // One read can bring several lines or part of one. After "ab\ncd" the line "ab" is handled
      // and "cd" waits for the next read.
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        {
          // Recorded before a reply is held, so a test can see a request whose answer is still
          // outstanding.
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
          changed_.notify_all();
        }
        const std::string method = member(line, "method");
        // Only the program's own requests, with ids that start with "p:", get an answer. Its
        // replies to "h:1" and "h:2" are just recorded.
        if (method.empty() || line.find("\"id\":\"p:") == std::string::npos) continue;
        {
          std::unique_lock lock(mutex_);
          // A held reply stops the whole thread, so later requests wait as well. After 30 seconds
          // it is sent anyway, which keeps a test that never calls `release` from hanging.
          changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_ != method; });
        }
        const std::string id = member(line, "id");
        // The responder's text goes in as it is and must be a JSON value, such as null or an
        // object.
        write(R"({"jsonrpc":"2.0","id":")" + id + R"(","result":)" + responder_(method, line) + "}");
      }
    }
  }

  Responder responder_;
  HANDLE toChild_ = nullptr;
  HANDLE fromChild_ = nullptr;
  // The zeroed handles tell the destructor that no process was started.
  PROCESS_INFORMATION process_{};
  std::thread browser_;
  // Guards `lines_` and `held_`, which the test thread and the browser thread share; `changed_`
  // announces a change to either.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string held_;
};

// Carries the question into the EnumWindows callback and the answer back out; `found` stays null
// when nothing matches.
struct Search {
  DWORD pid;
  const wchar_t* className;
  HWND found;
};

// Returning FALSE ends the enumeration at the first match. A window that exists but is not yet
// shown is passed over, so the caller tries again.
BOOL CALLBACK findWindowOf(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[64];
  if (pid == search->pid && GetClassNameW(window, name, 64) > 0 && wcscmp(name, search->className) == 0 &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Searches at least once, then every 50 ms until the deadline. A null result means that no visible
// window of this class and process turned up.
HWND waitForWindow(DWORD pid, const wchar_t* className, int timeoutMs = 15000) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  do {
    Search search{pid, className, nullptr};
    EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(50);
  } while (GetTickCount64() < deadline);
  return nullptr;
}

std::wstring textOf(HWND window) {
  wchar_t text[40000];
  // WM_GETTEXT is sent instead of calling GetWindowTextW, which does not read the text of a
  // control in another process. The length returned leaves out the terminator.
  const LRESULT length = SendMessageW(window, WM_GETTEXT, 40000, reinterpret_cast<LPARAM>(text));
  return std::wstring(text, static_cast<std::size_t>(length));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  do {
    if (condition()) return true;
    Sleep(30);
  } while (GetTickCount64() < deadline);
  // One last look, since the condition may have come true during the final sleep.
  return condition();
}

// Posts the message that a button sends to its parent. Sending it would block the test while the
// command shows a modal dialog. The button itself is not pressed, so a disabled one would not stop
// the command.
void click(HWND window, int id) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// Reads the screen and not the window's own surface, so a window lying on top would be measured
// instead.
COLORREF screenPixel(HWND window, int x, int y) {
  POINT point{x, y};
  ClientToScreen(window, &point);
  HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, point.x, point.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// The window as it is on the screen, as a 24-bit BMP file.
void writeScreenshot(HWND window, const std::string& name) {
  RECT frame;
  GetWindowRect(window, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  // GetDIBits needs a bitmap that is not selected into a device context.
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  // BMP rows are padded to a multiple of four bytes: a width of 850 gives 2550 bytes, rounded up
  // to 2552.
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::vector<char> pixels(rowBytes * static_cast<DWORD>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  // The pixels follow the two headers, 14 and 40 bytes, at offset 54; at 24 bits there is no
  // colour table between them.
  header.bfOffBits = sizeof header + sizeof info;
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  // The result is ignored because the folder may already exist. If it could not be created,
  // opening the file below fails.
  CreateDirectoryW(wide(VELL_SCREENSHOT_DIR).c_str(), nullptr);
  const HANDLE file = CreateFileW(wide(std::string(VELL_SCREENSHOT_DIR) + "/" + name + ".bmp").c_str(), GENERIC_WRITE,
                                  0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Leaves only this function; the calling test goes on, though it is marked as failed.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, &header, sizeof header, &written, nullptr);
  WriteFile(file, &info, sizeof info, &written, nullptr);
  WriteFile(file, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
  CloseHandle(file);
}

// A point inside the edit control, away from its text and scroll bar.
POINT editPoint(HWND window) {
  RECT edit;
  // The rectangle is in screen coordinates and is turned into those of the window, as
  // `screenPixel` expects.
  GetWindowRect(GetDlgItem(window, 104), &edit);
  POINT point{edit.right - 40, edit.bottom - 12};
  ScreenToClient(window, &point);
  return point;
}

void expectColours(HWND window, COLORREF background, COLORREF edit, const std::string& name) {
  // Keeps other windows from covering the pixels that are read.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // The program paints in its own time, so the colour is polled. The checks do not end the
  // function, so the screenshot is written after a mismatch too.
  EXPECT_TRUE(waitFor([&] { return screenPixel(window, 6, 6) == background; }))
      << name << " window " << std::hex << screenPixel(window, 6, 6);
  const POINT inside = editPoint(window);
  EXPECT_TRUE(waitFor([&] { return screenPixel(window, inside.x, inside.y) == edit; }))
      << name << " edit " << std::hex << screenPixel(window, inside.x, inside.y);
  writeScreenshot(window, name);
}

// Plays the browser for both tests and keeps no state: the list stays the same after an update or
// an import.
std::string sources(const std::string& method, const std::string& line) {
  if (method == "lua.scripts.list") return "[" + entry(kIdA, "First", true) + "," + entry(kIdB, "Second", false) + "]";
  if (method == "settings.read") return "{}";
  if (method == "lua.scripts.getSource") {
    const auto at = line.find(R"("params":{"id":")");
    // The searched text is 16 characters long, so the id starts 16 past the match. An id other
    // than the first two gets the imported source.
    const std::string id = at == std::string::npos ? "" : line.substr(at + 16, 64);
    const std::string source = id == kIdA ? "-- a\nline2\n" : id == kIdB ? "-- b\n" : "-- imported\n";
    return R"({"sourceBase64":")" + base64(source) + R"("})";
  }
  if (method == "lua.scripts.update") return entry(kIdA, "First", true);
  if (method == "lua.scripts.install") return entry(kIdC, "Imported", false);
  if (method == "lua.scripts.setEnabled") return "null";
  return "null";
}

// The steps form one session: each starts from the script, the text and the dialogs that the one
// before left behind.
TEST(LuaEditorWindow, OpensEditsAsksSavesImportsAndStaysOpenWhileTheWorkerRuns) {
  ManagerRun run;
  ASSERT_TRUE(run.start(false, sources));
  const HWND window = waitForWindow(run.processId(), L"VellLuaEditor");
  ASSERT_NE(window, nullptr);

  // Title, controls and the state it starts in.
  EXPECT_EQ(textOf(window), L"Lua 脚本编辑器");
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, 850);
  EXPECT_EQ(frame.bottom - frame.top, 630);
  // As used below, 101 is the script list, 102 opens, 103 imports, 104 is the source, 105 saves,
  // 106 switches the script on or off and 109 shows the status.
  for (int id = 101; id <= 109; ++id) ASSERT_NE(GetDlgItem(window, id), nullptr) << id;
  for (const int id : {101, 102, 103, 107}) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, id))) << id;
  // No script is open yet, so there is nothing to edit, save or switch.
  for (const int id : {104, 105, 106, 108}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id))) << id;
  EXPECT_EQ(textOf(GetDlgItem(window, 106)), L"启用脚本");
  EXPECT_EQ(textOf(GetDlgItem(window, 109)), L"选择一个已安装的 Lua 用户脚本。");
  EXPECT_EQ(SendMessageW(GetDlgItem(window, 101), CB_GETCOUNT, 0, 0), 2);

  // Open the first script: LF ends shown as CR LF.
  click(window, 102);
  const HWND edit = GetDlgItem(window, 104);
  EXPECT_TRUE(waitFor([&] { return textOf(edit) == L"-- a\r\nline2\r\n"; })) << textOf(edit).size();
  EXPECT_TRUE(waitFor([&] { return textOf(GetDlgItem(window, 109)) == L"编辑 Lua 源码，Ctrl+S 保存并重载。"; }));
  // The first script is listed as enabled, so the button now offers to disable it.
  EXPECT_EQ(textOf(GetDlgItem(window, 106)), L"停用脚本");
  expectColours(window, RGB(0xF2, 0xF4, 0xF9), RGB(0xFF, 0xFF, 0xFF), "lua-editor-light");

  // Type, then choose the other script and answer No: the selection returns.
  PostMessageW(edit, WM_CHAR, L'x', 1);
  EXPECT_TRUE(waitFor([&] { return textOf(edit).find(L'x') != std::wstring::npos; }));
  // Taken from the control, so the test need not assume where the caret stood.
  const std::wstring typed = textOf(edit);
  // CB_SETCURSEL does not notify the parent, so the notification that a user's choice would cause
  // is posted by hand.
  SendMessageW(GetDlgItem(window, 101), CB_SETCURSEL, 1, 0);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(101, CBN_SELENDOK), reinterpret_cast<LPARAM>(GetDlgItem(window, 101)));
  // "#32770" is the system's window class for dialogs. The open-file dialog has it too, so this
  // question must be gone before the import step searches again.
  const HWND question = waitForWindow(run.processId(), L"#32770");
  ASSERT_NE(question, nullptr);
  bool asked = false;
  // The message is the text of a child control. A lambda without captures can serve as the
  // callback, so the result travels through the pointer argument.
  EnumChildWindows(question, [](HWND child, LPARAM found) -> BOOL {
    if (textOf(child) == L"丢弃未保存的源码改动？") *reinterpret_cast<bool*>(found) = true;
    return TRUE;
  }, reinterpret_cast<LPARAM>(&asked));
  EXPECT_TRUE(asked);
  PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(question, IDNO)));
  EXPECT_TRUE(waitFor([&] { return !IsWindow(question); }));
  EXPECT_TRUE(waitFor([&] { return SendMessageW(GetDlgItem(window, 101), CB_GETCURSEL, 0, 0) == 0; }));
  EXPECT_EQ(textOf(edit), typed);

  // Save: the update carries the CR LF text.
  click(window, 105);
  const std::string update = run.waitForLine("lua.scripts.update");
  ASSERT_FALSE(update.empty());
  // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair takes four for its two
  // units.
  std::string typedUtf8(typed.size() * 3 + 1, '\0');
  const auto size = utf16ToUtf8({reinterpret_cast<const char16_t*>(typed.data()), typed.size()}, typedUtf8.data(),
                                typedUtf8.size());
  typedUtf8.resize(size.ok() ? *size : 0);
  EXPECT_EQ(unbase64(member(update, "sourceBase64")), typedUtf8);
  EXPECT_NE(typedUtf8.find("\r\n"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return textOf(GetDlgItem(window, 109)) == L"源码已保存。下次加载匹配页面时使用新源码。"; }));

  // Import through the open-file dialog.
  wchar_t folder[MAX_PATH];
  // The path ends with a backslash, so the file name can follow directly.
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"vell-import-test.lua";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The 12 bytes are the text with its line feed, without the terminating zero.
  WriteFile(file, "-- imported\n", 12, &written, nullptr);
  CloseHandle(file);
  click(window, 103);
  const HWND dialog = waitForWindow(run.processId(), L"#32770");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(textOf(dialog), L"导入 Lua 用户脚本");
  SetDlgItemTextW(dialog, 1148, path.c_str());  // the file name box
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  const std::string install = run.waitForLine("lua.scripts.install");
  // The import sends the bytes of the file with their LF, while saving above sent the CR LF text
  // of the control.
  EXPECT_EQ(unbase64(member(install, "sourceBase64")), "-- imported\n");
  EXPECT_TRUE(waitFor([&] { return textOf(GetDlgItem(window, 109)) == L"已导入。启用前需要确认网站范围。"; }));
  EXPECT_TRUE(waitFor([&] { return textOf(edit) == L"-- imported\r\n"; }));
  DeleteFileW(path.c_str());

  // While the worker waits for its reply, closing is ignored.
  run.hold("lua.scripts.setEnabled");
  click(window, 106);
  // Once the request has been seen, its reply is being held, so the close below arrives while the
  // worker waits.
  ASSERT_FALSE(run.waitForLine("lua.scripts.setEnabled").empty());
  PostMessageW(window, WM_CLOSE, 0, 0);
  // That nothing happens cannot be polled for, so the program gets half a second to handle the
  // message, far less than the 30 seconds after which `serve` would answer anyway.
  Sleep(500);
  EXPECT_TRUE(IsWindow(window));
  run.release();
  EXPECT_TRUE(waitFor([&] { return textOf(GetDlgItem(window, 109)) == L"脚本已启用。刷新匹配页面即可运行。"; }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.waitForExit(15000), 0);
  // The program has ended, but the browser thread may still be reading its last line, so a short
  // wait remains.
  EXPECT_FALSE(run.waitForLine(R"({"jsonrpc":"2.0","id":"h:2","result":{"message":null}})", 1000).empty());
}

TEST(LuaEditorWindow, DarkColours) {
  ManagerRun run;
  ASSERT_TRUE(run.start(true, sources));
  const HWND window = waitForWindow(run.processId(), L"VellLuaEditor");
  ASSERT_NE(window, nullptr);
  click(window, 102);
  // The colours are read with a script open, as in the light test, so the edit control is in the
  // same state in both.
  EXPECT_TRUE(waitFor([&] { return textOf(GetDlgItem(window, 104)) == L"-- a\r\nline2\r\n"; }));
  expectColours(window, RGB(0x19, 0x1C, 0x23), RGB(0x25, 0x27, 0x2F), "lua-editor-dark");
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.waitForExit(15000), 0);
}

}  // namespace
}  // namespace vell::testing

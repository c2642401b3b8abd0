// The platform helpers on Windows (under Wine), on real files in a temporary
// folder. Write failures are provoked the ways that work as root under Wine:
// a folder at the file's name, a missing folder, or a handle held open with
// share mode 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"

namespace vell {
namespace {

using testing::TemporaryFolder;
using testing::widen;

// Exercises the platform helpers against the real system: text conversion, clocks, child
// processes, files and downloads. File tests mostly work in a TemporaryFolder of their own and
// read results back through contents() and namesIn(), while the link tests use a fixture from the
// build tree. After a refused write the tests often check the old content and the folder listing
// too, because a failure must leave the target as it was. SuspendedChild supplies a process that
// stays alive for as long as a test needs it.
std::string contents(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(testing::readFile(path, bytes)) << testing::narrow(path);
  return bytes;
}

// Comparing this list with a single name also proves that no temporary file was left behind. A
// folder that cannot be searched gives an empty list.
std::vector<std::wstring> namesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled in the first entry, so the body runs before the first
  // FindNextFileW.
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

// ---- Text

TEST(PlatformText, ConversionTable) {
  struct Case {
    const char* name;
    const char* text;
    // Counted in wchar_t units with the terminator included: seven Chinese characters need 8, and
    // one character outside the BMP needs 3.
    std::size_t capacity;
    bool converts;
  };
  const Case cases[] = {
      {"ascii", "abc", 4, true},
      {"no room for the terminator", "abc", 3, false},
      {"Chinese", "搜索或输入网址", 8, true},
      {"outside the BMP needs two units", "\xF0\x9F\x98\x80", 2, false},
      {"outside the BMP", "\xF0\x9F\x98\x80", 3, true},
      {"overlong", "\xC0\xAF", 8, false},
      {"encoded surrogate", "\xED\xA0\x80", 8, false},
      {"truncated", "\xE4\xB8", 8, false},
      {"capacity 0", "a", 0, false},
      {"missing text", nullptr, 8, false},
  };
  for (const Case& c : cases) {
    // Starts out non-empty, so the check on wide[0] shows that a failed conversion itself empties
    // the buffer.
    wchar_t wide[16] = {L'x', L'x'};
    EXPECT_EQ(utf8ToWide(c.text, wide, c.capacity), c.converts) << c.name;
    // With capacity 0 there is no room even for a terminator, so nothing is expected of the
    // buffer.
    if (c.capacity > 0 && !c.converts) {
      EXPECT_EQ(wide[0], L'\0') << c.name;
    }
    if (c.converts) {
      // The longest case, seven Chinese characters, comes back as 21 bytes and a terminator, which
      // fits in 32.
      char back[32];
      EXPECT_TRUE(wideToUtf8(wide, back, sizeof back)) << c.name;
      EXPECT_STREQ(back, c.text) << c.name;
    }
  }
  // A high surrogate with no low one after it has no valid UTF-8 form, so the whole conversion
  // fails and the "xx" in the output is cleared.
  const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
  char out[16] = "xx";
  EXPECT_FALSE(wideToUtf8(loneSurrogate, out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(wideToUtf8(L"中", out, 3));  // three bytes and a terminator need 4
  EXPECT_TRUE(wideToUtf8(L"中", out, 4));
}

// ---- Clocks and processes

TEST(PlatformClock, ClocksAgreeWithTheSystem) {
  std::uint64_t now = unixTimeMs();
  std::uint64_t seconds = static_cast<std::uint64_t>(std::time(nullptr));
  // The two clocks are read one after the other and may fall on either side of a second boundary,
  // so a difference of one second is accepted both ways.
  EXPECT_LE(now / 1000, seconds + 1);
  EXPECT_GE(now / 1000 + 1, seconds);
  std::uint64_t first = monotonicMicros();
  std::uint64_t firstTick = tickMs();
  Sleep(20);
  // Only half of the 20 ms sleep is required, 10000 microseconds here and 10 ms below, which
  // leaves room for coarse timers.
  EXPECT_GE(monotonicMicros(), first + 10000);
  EXPECT_GE(tickMs(), firstTick + 10);
  EXPECT_EQ(currentProcessId(), GetCurrentProcessId());
}

// A child process of this test, suspended so that it stays in the process tree.
struct SuspendedChild {
  PROCESS_INFORMATION process = {};
  bool started = false;
  SuspendedChild() {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The program path is quoted because it may contain spaces. With this flag a resumed child
    // would list its tests and exit, not run the suite again.
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_list_tests";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // CreateProcessW may write to the command line it is given, so it gets the string's own
    // mutable buffer and not a literal.
    started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &process) != FALSE;
  }
  // A suspended child would never exit by itself, so it is ended here. Termination is
  // asynchronous, hence the wait before the handles are closed. If a test has already ended the
  // child, the wait returns at once.
  ~SuspendedChild() {
    if (!started) return;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
};

TEST(PlatformProcess, StartTimesAndExits) {
  EXPECT_NE(processStartTime(GetCurrentProcessId()), 0u);
  SuspendedChild child;
  ASSERT_TRUE(child.started);
  EXPECT_NE(processStartTime(child.process.dwProcessId), 0u);
  // This handle is separate from the one CreateProcessW returned, and it has to be closed through
  // closeProcessHandle.
  HANDLE waitable = openProcessForWait(child.process.dwProcessId);
  ASSERT_NE(waitable, nullptr);
  EXPECT_FALSE(hasProcessExited(waitable));
  TerminateProcess(child.process.hProcess, 0);
  // TerminateProcess can return before the process is gone; without this wait the next check could
  // still see it running.
  WaitForSingleObject(child.process.hProcess, 10000);
  EXPECT_TRUE(hasProcessExited(waitable));
  // The process object still exists (handles are open), but it has exited.
  EXPECT_EQ(processStartTime(child.process.dwProcessId), 0u);
  closeProcessHandle(waitable);
  // A null handle counts as not exited.
  EXPECT_FALSE(hasProcessExited(nullptr));
}

TEST(PlatformProcess, ProcessTreeStartsWithTheOwnProcessAndReadsMemory) {
  ProcessMemorySample samples[16];
  // With room for one sample only the calling process is reported, which shows that the walk
  // starts at the root.
  ASSERT_EQ(walkProcessTree(samples, 1), 1u);
  EXPECT_EQ(samples[0].pid, GetCurrentProcessId());
  EXPECT_EQ(samples[0].reserved, 0u);
  // Wine reports PrivateUsage as 0; the page-file figure stands in.
  EXPECT_GT(samples[0].privateBytes, 0u);
  EXPECT_EQ(walkProcessTree(samples, 0), 0u);

  SuspendedChild child;
  ASSERT_TRUE(child.started);
  std::size_t count = walkProcessTree(samples, 16);
  // At least two, not exactly two, because this process may have other children.
  ASSERT_GE(count, 2u);
  EXPECT_EQ(samples[0].pid, GetCurrentProcessId());
  bool childListed = false;
  // Slot 0 is this process, so the search for the child starts at 1.
  for (std::size_t i = 1; i < count; ++i) childListed = childListed || samples[i].pid == child.process.dwProcessId;
  EXPECT_TRUE(childListed);
}

TEST(PlatformProcess, NoLowMemoryWithoutANotification) {
  // This is shared shell state: the handle stays null for the tests that run after this one.
  shellState().lowMemoryNotification = nullptr;
  EXPECT_FALSE(isLowMemory());
}

// ---- Whole-file reads

TEST(PlatformFiles, ReadWholeFileNeedsOneByteToSpareAndNoZeroByte) {
  TemporaryFolder folder;
  ASSERT_TRUE(testing::writeFile(folder.join(L"f"), "abcd"));
  char buffer[8];
  EXPECT_FALSE(readWholeFile(folder.utf8(L"f").c_str(), buffer, 4));  // exactly as long as the capacity
  // Four bytes and the terminator need a capacity of 5.
  ASSERT_TRUE(readWholeFile(folder.utf8(L"f").c_str(), buffer, 5));
  EXPECT_STREQ(buffer, "abcd");
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "ab".
  ASSERT_TRUE(testing::writeFile(folder.join(L"zero"), std::string("ab\0d", 4)));
  EXPECT_FALSE(readWholeFile(folder.utf8(L"zero").c_str(), buffer, sizeof buffer));
  ASSERT_TRUE(testing::writeFile(folder.join(L"empty"), ""));
  ASSERT_TRUE(readWholeFile(folder.utf8(L"empty").c_str(), buffer, 2));
  EXPECT_STREQ(buffer, "");
  // An empty file is read with capacity 2 but refused with 1, even though its terminator alone
  // would fit.
  EXPECT_FALSE(readWholeFile(folder.utf8(L"empty").c_str(), buffer, 1));
  EXPECT_FALSE(readWholeFile(folder.utf8(L"missing").c_str(), buffer, sizeof buffer));
  EXPECT_FALSE(readWholeFile(folder.utf8().c_str(), buffer, sizeof buffer));  // a folder
  // The path is not valid UTF-8, so it cannot be turned into a wide path to open.
  EXPECT_FALSE(readWholeFile("\xC0\xAF", buffer, sizeof buffer));

  ASSERT_TRUE(readWholeFileNoLink(folder.utf8(L"f").c_str(), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_FALSE(readWholeFileNoLink("f", buffer, sizeof buffer));  // no folder part
  EXPECT_FALSE(readWholeFileNoLink(folder.utf8(L"zero").c_str(), buffer, sizeof buffer));
}

// The build tree holds "real" (a folder with page.html) and "linked", a link to it.
std::string linkFixture(const char* name) {
  // Wine maps drive Z: to the Unix root by default. An empty name gives the fixture folder itself
  // with no separator at the end.
  std::string path = std::string("Z:") + VELL_LINK_FIXTURE + (*name != '\0' ? "/" : "") + name;
  // Turns the separators into backslashes, so "real/page.html" ends up as "\real\page.html".
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

TEST(PlatformFiles, NoLinkReadRefusesAFileBehindALinkedFolder) {
  char buffer[64];
  ASSERT_TRUE(readWholeFileNoLink(linkFixture("real/page.html").c_str(), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "<p>page</p>");
  // The plain read follows the link and succeeds, so the refusal in the next check comes from the
  // link and not from a missing file.
  EXPECT_TRUE(readWholeFile(linkFixture("linked/page.html").c_str(), buffer, sizeof buffer));
  EXPECT_FALSE(readWholeFileNoLink(linkFixture("linked/page.html").c_str(), buffer, sizeof buffer));
  EXPECT_FALSE(readWholeFileNoLink(linkFixture("linked").c_str(), buffer, sizeof buffer));
}

TEST(PlatformFiles, ListSubfoldersSkipsLinkedFolders) {
  char cells[4][32];
  // The cells are passed as one flat block: 4 cells of 32 bytes, with each name starting 32 bytes
  // after the one before.
  std::size_t count = listSubfolders(linkFixture("").c_str(), &cells[0][0], 32, 4);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(cells[0], "real");
}

// ---- Appends and atomic replacement

TEST(PlatformFiles, AppendAddsToTheEnd) {
  TemporaryFolder folder;
  std::string path = folder.utf8(L"log.txt");
  // The first append creates the file, and the second must keep what is there.
  ASSERT_TRUE(appendToFile(path.c_str(), "one\n"));
  ASSERT_TRUE(appendToFile(path.c_str(), "two\n"));
  EXPECT_EQ(contents(folder.join(L"log.txt")), "one\ntwo\n");
  // CREATE_ALWAYS empties an existing file, so none of the appended lines remain.
  ASSERT_TRUE(writeTextFile(path.c_str(), "new", CREATE_ALWAYS));
  EXPECT_EQ(contents(folder.join(L"log.txt")), "new");
  // A missing parent folder is not created; the append fails.
  EXPECT_FALSE(appendToFile(folder.utf8(L"missing\\log.txt").c_str(), "x"));
}

TEST(PlatformFiles, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  TemporaryFolder folder;
  std::string path = folder.utf8(L"state.json");
  // There is no target yet at this point, so the replacement also has to work as a first write.
  ASSERT_TRUE(atomicWriteFile(path.c_str(), "old"));
  ASSERT_TRUE(atomicWriteFile(path.c_str(), "new content"));
  EXPECT_EQ(contents(folder.join(L"state.json")), "new content");
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::wstring>{L"state.json"});
  // Empty content is a valid write and leaves a file of length 0.
  ASSERT_TRUE(atomicWriteFile(path.c_str(), ""));
  EXPECT_EQ(contents(folder.join(L"state.json")), "");
}

TEST(PlatformFiles, AtomicWriteUsesTheTargetPidTemporaryName) {
  TemporaryFolder folder;
  std::string path = folder.utf8(L"state.json");
  ASSERT_TRUE(atomicWriteFile(path.c_str(), "old"));
  // A folder where "<target>.<pid>.tmp" would go makes the write fail: that is the name used.
  std::wstring temporary = folder.join(L"state.json." + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  ASSERT_TRUE(CreateDirectoryW(temporary.c_str(), nullptr));
  EXPECT_FALSE(atomicWriteFile(path.c_str(), "new"));
  EXPECT_EQ(contents(folder.join(L"state.json")), "old");
  // The failed write must not remove the folder that stood in its way.
  EXPECT_TRUE(testing::isFolder(temporary));
}

TEST(PlatformFiles, AtomicWriteKeepsTheOldFileWhenTheMoveFails) {
  TemporaryFolder folder;
  std::string path = folder.utf8(L"state.json");
  ASSERT_TRUE(atomicWriteFile(path.c_str(), "old"));
  // Share mode 0 keeps everyone else from opening or replacing the file while the handle is open.
  // The temporary file can still be written, so it is the final move that fails.
  HANDLE held = CreateFileW(folder.join(L"state.json").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(atomicWriteFile(path.c_str(), "new"));
  // The handle must be closed before contents() can open the file.
  CloseHandle(held);
  EXPECT_EQ(contents(folder.join(L"state.json")), "old");
  // The temporary file was written before the move failed, so this shows that it is removed
  // afterwards.
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::wstring>{L"state.json"});
  EXPECT_FALSE(atomicWriteFile(folder.utf8(L"missing\\state.json").c_str(), "x"));
  EXPECT_FALSE(atomicWriteFile(path.c_str(), nullptr));
}

// ---- Saved pages

TEST(PlatformFiles, SaveFileAtomicWritesTheByteOrderMarkOnce) {
  TemporaryFolder folder;
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // Two bytes of a mark do not count as one, so a full mark goes in front of them and the result
  // is five bytes long.
  const Case cases[] = {
      {"plain", "<html>", "\xEF\xBB\xBF<html>"},
      {"already marked", "\xEF\xBB\xBF<html>", "\xEF\xBB\xBF<html>"},
      {"two bytes", "\xEF\xBB", "\xEF\xBB\xBF\xEF\xBB"},
      {"one byte", "a", "\xEF\xBB\xBF" "a"},
  };
  // Each case writes to the same page.html, so from the second one on the call needs its last
  // argument, 1, to replace the file.
  for (const Case& c : cases) {
    std::string path = folder.utf8(L"page.html");
    ASSERT_TRUE(saveFileAtomic(path.c_str(), c.content.data(), c.content.size(), 1)) << c.name;
    EXPECT_EQ(contents(folder.join(L"page.html")), c.expected) << c.name;
  }
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::wstring>{L"page.html"});
}

TEST(PlatformFiles, SaveFileAtomicRespectsReplaceExisting) {
  TemporaryFolder folder;
  std::string path = folder.utf8(L"page.html");
  ASSERT_TRUE(testing::writeFile(folder.join(L"page.html"), "old"));
  // With 0 as the last argument an existing file makes the save fail; the fresh.html save further
  // down shows that 0 still allows a new name.
  EXPECT_FALSE(saveFileAtomic(path.c_str(), "new", 3, 0));
  EXPECT_EQ(contents(folder.join(L"page.html")), "old");
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::wstring>{L"page.html"});  // the temporary file is gone
  ASSERT_TRUE(saveFileAtomic(path.c_str(), "new", 3, 1));
  EXPECT_EQ(contents(folder.join(L"page.html")), "\xEF\xBB\xBFnew");
  ASSERT_TRUE(saveFileAtomic(folder.utf8(L"fresh.html").c_str(), "x", 1, 0));

  // Zero length is refused here, whereas atomicWriteFile accepts empty content.
  EXPECT_FALSE(saveFileAtomic(path.c_str(), "x", 0, 1));
  // A bare name has no folder part, so it is refused even though replacing is allowed.
  EXPECT_FALSE(saveFileAtomic("page.html", "x", 1, 1));
  EXPECT_FALSE(saveFileAtomic(folder.utf8(L"missing\\page.html").c_str(), "x", 1, 1));
}

// ---- Folder listing and the file-access interface

TEST(PlatformFiles, ListSubfoldersSkipsFilesAndDotNames) {
  TemporaryFolder folder;
  for (const wchar_t* name : {L"alpha", L".hidden", L"beta", L"插件"}) {
    ASSERT_TRUE(CreateDirectoryW(folder.join(name).c_str(), nullptr));
  }
  ASSERT_TRUE(testing::writeFile(folder.join(L"file.txt"), "x"));
  char cells[8][32];
  std::size_t count = listSubfolders(folder.utf8().c_str(), &cells[0][0], 32, 8);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(cells[i]);
  // The system does not promise an order for folder entries, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "插件"}));
  // Three folders qualify, but there is room for two, so the listing stops at the capacity.
  EXPECT_EQ(listSubfolders(folder.utf8().c_str(), &cells[0][0], 32, 2), 2u);
  // A cell too small for "alpha" and "beta" takes neither; the count grows only on success.
  EXPECT_EQ(listSubfolders(folder.utf8().c_str(), &cells[0][0], 4, 8), 0u);
  EXPECT_EQ(listSubfolders(folder.utf8(L"missing").c_str(), &cells[0][0], 32, 8), 0u);
}

TEST(PlatformFiles, FileAccessInterfaceOnWindows) {
  TemporaryFolder folder;
  FileAccess& files = windowsFileAccess();
  std::string path = folder.utf8(L"state.json");
  // The explicit length of 3 carries the zero byte through. This interface works with lengths, so
  // such content is stored and read back, while the plain readWholeFile above refuses it.
  ASSERT_TRUE(files.replaceFile(path.c_str(), std::string_view("a\0b", 3)).ok());
  char buffer[8];
  auto length = files.readWholeFile(path.c_str(), buffer, sizeof buffer);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(*length, 3u);
  // Three bytes do not fit in a capacity of 3: one spare byte is needed here as well.
  EXPECT_EQ(files.readWholeFile(path.c_str(), buffer, 3).error(), Error::TooLarge);
  EXPECT_EQ(files.readWholeFile(folder.utf8(L"missing").c_str(), buffer, sizeof buffer).error(), Error::NotFound);
  // A folder exists but cannot be read as a file, so it is reported as IOError and not as
  // NotFound.
  EXPECT_EQ(files.readWholeFile(folder.utf8().c_str(), buffer, sizeof buffer).error(), Error::IOError);

  ASSERT_TRUE(CreateDirectoryW(folder.join(L"blocked").c_str(), nullptr));
  // A folder already has the target's name, so the replacement cannot take its place.
  EXPECT_EQ(files.replaceFile(folder.utf8(L"blocked").c_str(), "x").error(), Error::WriteFailed);
  EXPECT_EQ(files.replaceFile(folder.utf8(L"no\\such\\f").c_str(), "x").error(), Error::WriteFailed);

  std::string aside = folder.utf8(L"state.json.unreadable");
  ASSERT_TRUE(files.moveReplacing(path.c_str(), aside.c_str()).ok());
  // The first move took the file away, so the same source is now missing.
  EXPECT_EQ(files.moveReplacing(path.c_str(), aside.c_str()).error(), Error::NotFound);

  char cells[4][32];
  // The folder also holds state.json.unreadable, but that is a file and is not listed.
  ASSERT_EQ(files.listSubfolders(folder.utf8().c_str(), &cells[0][0], 32, 4), 1u);
  EXPECT_STREQ(cells[0], "blocked");
  EXPECT_EQ(files.listSubfolders(folder.utf8(L"missing").c_str(), &cells[0][0], 32, 4), 0u);
  // Plug-in discovery lists through this interface: a linked folder is not listed.
  ASSERT_EQ(files.listSubfolders(linkFixture("").c_str(), &cells[0][0], 32, 4), 1u);
  EXPECT_STREQ(cells[0], "real");
}

TEST(PlatformFiles, StateFileGuardSetsAnUnreadableFileAside) {
  TemporaryFolder folder;
  std::string path = folder.utf8(L"pinned-tabs.json");
  ASSERT_TRUE(testing::writeFile(folder.join(L"pinned-tabs.json"), "{broken"));
  StateFileGuard guard;
  // The read outcome has to be noted before the write: it is what makes the guard move the old
  // file to the ".unreadable" name instead of replacing it.
  guard.noteRead(StateFileGuard::ReadOutcome::Unreadable);
  ASSERT_TRUE(guard.write(windowsFileAccess(), path.c_str(), "[]").ok());
  EXPECT_EQ(contents(folder.join(L"pinned-tabs.json")), "[]");
  EXPECT_EQ(contents(folder.join(L"pinned-tabs.json.unreadable")), "{broken");
}

// ---- Downloaded files

TEST(PlatformDownloads, VerdictsBeforeTheAttachmentService) {
  TemporaryFolder folder;
  ASSERT_TRUE(CreateDirectoryW(folder.join(L"sub").c_str(), nullptr));
  struct Case {
    const char* name;
    std::string path;
    DownloadFileVerdict verdict;
  };
  const Case cases[] = {
      {"UNC path", "\\\\server\\share\\file.zip", DownloadFileVerdict::Unusable},
      {"alternate stream", "C:\\a:b", DownloadFileVerdict::Unusable},
      {"right-to-left override", folder.utf8(L"invoice\u202Etxt.exe"), DownloadFileVerdict::Unusable},
      {"relative path", "file.zip", DownloadFileVerdict::Unusable},
      {"invalid UTF-8", "C:\\\xC0\xAF", DownloadFileVerdict::Unusable},
      {"missing file", folder.utf8(L"missing.zip"), DownloadFileVerdict::Missing},
      {"missing folder", folder.utf8(L"nowhere\\missing.zip"), DownloadFileVerdict::Missing},
      {"a folder", folder.utf8(L"sub"), DownloadFileVerdict::Missing},
  };
  for (const Case& c : cases) {
    // Checking and executing must give the same verdict. In each of these cases execution stops at
    // the path or file check, so nothing is started.
    EXPECT_EQ(checkDownloadedFile(c.path.c_str()), c.verdict) << c.name;
    EXPECT_EQ(executeDownloadedFile(c.path.c_str(), 0), c.verdict) << c.name;
  }
}

TEST(PlatformDownloads, RevealInFolderRefusesWhatItCannotShow) {
  TemporaryFolder folder;
  EXPECT_FALSE(revealInFolder("relative\\file.zip"));
  EXPECT_FALSE(revealInFolder(folder.utf8(L"missing.zip").c_str()));
  // The folder itself exists, but it is not a file that could be shown inside its folder, so it is
  // refused like a missing one.
  EXPECT_FALSE(revealInFolder(folder.utf8().c_str()));
  EXPECT_FALSE(revealInFolder(nullptr));
}

}  // namespace
}  // namespace vell

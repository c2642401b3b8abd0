// The file and folder dialogs under Wine, driven from a second thread while
// the dialog's modal loop runs on the test's thread.
#include "shell/file_dialogs.h"

#include <windows.h>
#include <dlgs.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>

#include "dialog_driver.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"

namespace vell {
namespace {

using testing::ScriptThread;

// The common dialog's file-name box (a combo box, or an edit in older templates).
HWND fileNameBox(HWND dialog) {
  HWND box = GetDlgItem(dialog, cmb13);
  return box != nullptr ? box : GetDlgItem(dialog, edt1);
}

// Types a name into the dialog's name box and presses OK.
void chooseName(HWND dialog, const std::wstring& name) {
  SendMessageW(fileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  testing::clickButton(dialog, IDOK);
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    shellState().privateWindow = 0;
  }
  void TearDown() override {
    shellState().privateWindow = 0;
    OleUninitialize();
  }
  testing::HostMainWindow host_;
  testing::TemporaryFolder folder_;
};

TEST_F(FileDialogTest, SavePageProposesANameFromTheTitleAndChecksTheExtension) {
  std::wstring proposed;
  const std::wstring chosen = folder_.join(L"out.HTM");
  char path[4096] = {};
  std::uint8_t exists = 9;
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"网页另存为 HTML");
      if (dialog == nullptr) return;
      proposed = testing::textOf(fileNameBox(dialog));
      chooseName(dialog, chosen);
    });
    EXPECT_EQ(pickSavePagePath("Vell fixture initial", path, sizeof path, exists), kPickChosen);
  }
  EXPECT_EQ(proposed, L"网页 - Vell fixture initial.html");
  EXPECT_EQ(testing::widen(path), chosen);
  EXPECT_EQ(exists, 0);

  ASSERT_TRUE(testing::writeFile(chosen, "<p>old</p>"));
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"网页另存为 HTML");
      if (dialog == nullptr) return;
      chooseName(dialog, chosen);
      // The overwrite prompt: yes.
      for (int i = 0; i < 100; ++i) {
        HWND prompt = GetLastActivePopup(dialog);
        HWND yes = prompt != dialog && prompt != nullptr ? GetDlgItem(prompt, IDYES) : nullptr;
        if (yes != nullptr) {
          testing::clickButton(prompt, IDYES);
          break;
        }
        Sleep(50);
      }
    });
    EXPECT_EQ(pickSavePagePath("Vell fixture initial", path, sizeof path, exists), kPickChosen);
  }
  EXPECT_EQ(exists, 1);

  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"网页另存为 HTML");
      if (dialog != nullptr) chooseName(dialog, folder_.join(L"out.txt"));
    });
    EXPECT_EQ(pickSavePagePath(nullptr, path, sizeof path, exists), kPickNotHtml);
  }
  EXPECT_FALSE(testing::exists(folder_.join(L"out.txt")));
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"网页另存为 HTML");
      if (dialog == nullptr) return;
      proposed = testing::textOf(fileNameBox(dialog));
      testing::clickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(pickSavePagePath(" . .", path, sizeof path, exists), kPickCancelled);
  }
  EXPECT_EQ(proposed, L"网页.html");
}

// A download's save dialog: its title, the proposed name in the given
// folder, the chosen path back; cancelling answers false.
TEST_F(FileDialogTest, DownloadSaveDialogProposesTheNameInThePreferenceFolder) {
  std::wstring proposed;
  const std::wstring chosen = folder_.join(L"chosen.bin");
  wchar_t path[4096] = L"vell-fixture.txt";
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"保存下载");
      if (dialog == nullptr) return;
      proposed = testing::textOf(fileNameBox(dialog));
      Sleep(800);  // painted before the picture is taken
      testing::writeScreenshot(dialog, L"download-save-dialog.png");
      chooseName(dialog, chosen);
    });
    EXPECT_TRUE(pickDownloadPath(folder_.path().c_str(), path));
  }
  EXPECT_EQ(proposed, L"vell-fixture.txt");
  EXPECT_EQ(std::wstring(path), chosen);
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"保存下载");
      if (dialog != nullptr) testing::clickButton(dialog, IDCANCEL);
    });
    EXPECT_FALSE(pickDownloadPath(nullptr, path));
  }
}

TEST_F(FileDialogTest, BookmarksExportAndImport) {
  std::wstring proposed;
  const std::wstring file = folder_.join(L"marks.html");
  char path[4096] = {};
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"导出 HTML 书签");
      if (dialog == nullptr) return;
      proposed = testing::textOf(fileNameBox(dialog));
      chooseName(dialog, file);
    });
    EXPECT_EQ(pickBookmarksHtmlFile(true, path, sizeof path), kPickChosen);
  }
  EXPECT_EQ(proposed, L"Vell-Bookmarks.html");
  EXPECT_EQ(testing::widen(path), file);

  ASSERT_TRUE(testing::writeFile(file, "<dl></dl>"));
  shellState().privateWindow = 1;  // works in a private window too
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"导入 HTML 书签");
      if (dialog != nullptr) chooseName(dialog, file);
    });
    EXPECT_EQ(pickBookmarksHtmlFile(false, path, sizeof path), kPickChosen);
  }
  EXPECT_EQ(testing::widen(path), file);
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"导入 HTML 书签");
      if (dialog != nullptr) testing::clickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(pickBookmarksHtmlFile(false, path, sizeof path), kPickCancelled);
  }
  // A path that does not fit the caller's buffer is an error.
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"导入 HTML 书签");
      if (dialog != nullptr) chooseName(dialog, file);
    });
    char small[4];
    EXPECT_EQ(pickBookmarksHtmlFile(false, small, sizeof small), kPickFailed);
  }
}

TEST_F(FileDialogTest, DownloadFolderPicker) {
  char path[4096] = {};
  int nested = 9;
  bool sawDialog = false;
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"选择下载文件夹");
      if (dialog == nullptr) return;
      sawDialog = true;
      // A second picker asked for while this one is open.
      host_.runOnWindowThread([&] { nested = pickDownloadFolder("", path, sizeof path); });
      testing::clickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(pickDownloadFolder(testing::narrow(folder_.path()).c_str(), path, sizeof path), kPickCancelled);
  }
  EXPECT_TRUE(sawDialog);
  EXPECT_EQ(nested, kPickFailed);
  EXPECT_EQ(shellState().downloadFolderPickerOpen, 0);

  // The user types a folder's path and confirms: that folder comes back.
  // Depending on how its windows are placed, Wine's dialog either takes the
  // typed folder at once or first opens it, leaving the name box empty for
  // a second confirmation; either way the program gets the typed folder.
  const std::wstring chosen = folder_.join(L"下载");
  ASSERT_TRUE(CreateDirectoryW(chosen.c_str(), nullptr));
  bool answered = false;
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"选择下载文件夹");
      if (dialog == nullptr) return;
      chooseName(dialog, chosen);
      bool opened = false;
      for (int i = 0; i < 100 && !answered && !opened; ++i) {
        answered = !IsWindow(dialog);
        opened = !answered && testing::textOf(fileNameBox(dialog)).empty();
        if (!answered && !opened) Sleep(50);
      }
      if (opened) {
        chooseName(dialog, L"");
        answered = true;
      } else if (!answered) {
        testing::clickButton(dialog, IDCANCEL);
      }
    });
    EXPECT_EQ(pickDownloadFolder(testing::narrow(folder_.path()).c_str(), path, sizeof path), kPickChosen);
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(testing::widen(path), chosen);
  EXPECT_EQ(shellState().downloadFolderPickerOpen, 0);

  shellState().privateWindow = 1;
  EXPECT_EQ(pickDownloadFolder("", path, sizeof path), kPickFailed);
  EXPECT_EQ(testing::findOwnWindow(L"#32770", L"选择下载文件夹"), nullptr);
}

TEST_F(FileDialogTest, KnownDownloadsFolder) {
  char path[4096] = {};
  ASSERT_TRUE(getKnownDownloadsFolder(path, sizeof path));
  EXPECT_NE(std::string(path).find("Downloads"), std::string::npos) << path;
  char small[3];
  EXPECT_FALSE(getKnownDownloadsFolder(small, sizeof small));
}

}  // namespace
}  // namespace vell

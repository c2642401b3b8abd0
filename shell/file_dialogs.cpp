/*
 * Runs the system's modal file and folder dialogs by two routes: the folder picker is a COM
 * IFileOpenDialog, the others fill an OPENFILENAMEW and call comdlg32.dll, loaded on first use.
 * The dialogs work with UTF-16 paths, which are converted to UTF-8 in the caller's buffer at the
 * very end, except in pickDownloadPath, whose caller gets the wide path. A conversion that fails
 * therefore turns a choice already made into kPickFailed. The shell state supplies the owner
 * window and the private-window flag, and holds the mark that keeps a second folder picker from
 * opening.
 */
#include "shell/file_dialogs.h"

#include <windows.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <memory>

#include "common/system_library_windows.h"
#include "shell/dialog_rules.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// Counted in UTF-16 units with the terminator. htmlFileDialog tells the dialog this size, so every
// buffer passed to it must be at least this long.
constexpr std::size_t kFileNameUnits = 2048;
constexpr std::size_t kTitleUnits = 512;
// The filter: its name, then its pattern, each terminated, and a final terminator.
constexpr wchar_t kHtmlFilter[] = L"HTML 文件 (*.html;*.htm)\0*.html;*.htm\0";

// A COM pointer released at the end of its scope.
template <typename T>
struct ComRelease {
  void operator()(T* object) const {
    if (object != nullptr) object->Release();
  }
};
template <typename T>
using ComPointer = std::unique_ptr<T, ComRelease<T>>;

// A capacity of 0 is refused before the conversion, as there is no room even for a terminator.
bool toCallerBuffer(const wchar_t* path, char* out, std::size_t capacity) {
  return capacity > 0 && wideToUtf8(path, out, capacity);
}

// The common dialogs, loaded when the first one opens: comdlg32.dll and the
// DLLs it brings (printing among them) would otherwise load before every start.
#define VELL_COMMON_DIALOG_FUNCTIONS(X)   \
  X(open, GetOpenFileNameW)               \
  X(save, GetSaveFileNameW)               \
  X(extendedError, CommDlgExtendedError)
VELL_SYSTEM_FUNCTIONS(CommonDialogFunctions, VELL_COMMON_DIALOG_FUNCTIONS)
#undef VELL_COMMON_DIALOG_FUNCTIONS

const LoadedFunctions<CommonDialogFunctions>& commonDialogs() {
  // Loaded once and kept for the life of the process. A failed load is kept as well, so later
  // calls fail at once instead of trying again.
  static const auto functions = loadSystemFunctions<CommonDialogFunctions>(L"comdlg32.dll");
  return functions;
}

// The common open or save dialog's settings shared by bookmarks and pages.
OPENFILENAMEW htmlFileDialog(const wchar_t* title, wchar_t* fileName, bool save) {
  // The result points at `title` and `fileName` without copying them; both must live until the
  // dialog has closed.
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = shellState().mainWindow;
  dialog.lpstrFilter = kHtmlFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = fileName;
  dialog.nMaxFile = kFileNameUnits;
  dialog.lpstrTitle = title;
  dialog.lpstrDefExt = L"html";
  // OFN_NOCHANGEDIR keeps the process's current directory where it was while the user browses.
  // Saving asks before replacing a file, opening demands one that exists.
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  // Keeps files picked in a private window out of the system's list of recent documents.
  if (shellState().privateWindow) dialog.Flags |= OFN_DONTADDTORECENT;
  return dialog;
}

// Shows the dialog: 1 chosen, 0 cancelled (no common-dialog error), -1 failed.
int showHtmlFileDialog(OPENFILENAMEW& dialog, bool save) {
  const auto& dialogs = commonDialogs();
  if (dialogs.error != SystemLibraryError::None) return kPickFailed;
  const BOOL chosen = save ? dialogs.save(&dialog) : dialogs.open(&dialog);
  if (chosen) return kPickChosen;
  // The dialog functions return FALSE both for a cancel and for an error, and the extended error
  // tells them apart. A path too long for the buffer, for example, gives a non-zero code and so
  // kPickFailed.
  return dialogs.extendedError() == 0 ? kPickCancelled : kPickFailed;
}

// Starts the folder dialog in a folder given as UTF-8; a folder that does not
// convert or parse leaves the shell's choice.
void startFolderDialogIn(IFileOpenDialog& dialog, const char* initialFolder) {
  if (initialFolder == nullptr || initialFolder[0] == '\0') return;
  auto folder = std::make_unique<wchar_t[]>(kWidePathUnits);
  if (!utf8ToWide(initialFolder, folder.get(), kWidePathUnits)) return;
  IShellItem* item = nullptr;
  if (FAILED(SHCreateItemFromParsingName(folder.get(), nullptr, IID_PPV_ARGS(&item)))) return;
  // Takes over the reference, so the item is released on return whether or not SetFolder succeeds.
  ComPointer<IShellItem> owned(item);
  dialog.SetFolder(item);
}

// Accepts the result only when it has a file-system path that is a directory at this moment.
// kPickFailed covers everything else, including a path that does not fit `out`.
int chosenFolder(IFileOpenDialog& dialog, char* out, std::size_t capacity) {
  IShellItem* item = nullptr;
  if (FAILED(dialog.GetResult(&item))) return kPickFailed;
  ComPointer<IShellItem> owned(item);
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return kPickFailed;
  const DWORD attributes = GetFileAttributesW(path);
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool converted = folder && toCallerBuffer(path, out, capacity);
  // The shell allocated the path, so it is freed here on both outcomes, after its last use.
  CoTaskMemFree(path);
  return converted ? kPickChosen : kPickFailed;
}

int runFolderDialog(IFileOpenDialog& dialog, const char* initialFolder, char* out, std::size_t capacity) {
  FILEOPENDIALOGOPTIONS options = 0;
  // The present options are read first and extended, so the dialog's defaults stay in force.
  if (FAILED(dialog.GetOptions(&options)) ||
      FAILED(dialog.SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                               FOS_DONTADDTORECENT)) ||
      FAILED(dialog.SetTitle(L"选择下载文件夹"))) {
    return kPickFailed;
  }
  startFolderDialogIn(dialog, initialFolder);
  ShellState& state = shellState();
  // Show runs its own message loop, so this thread can be asked for another folder picker before
  // it returns. The mark makes pickDownloadFolder refuse that, and it is cleared before any result
  // is examined, so no outcome leaves it set.
  state.downloadFolderPickerOpen = 1;
  const HRESULT shown = dialog.Show(state.mainWindow);
  state.downloadFolderPickerOpen = 0;
  // A cancel arrives as a failing HRESULT, so it has to be tested before FAILED, which would
  // report it as an error.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return kPickCancelled;
  if (FAILED(shown)) return kPickFailed;
  return chosenFolder(dialog, out, capacity);
}

}  // namespace

bool getKnownDownloadsFolder(char* out, std::size_t capacity) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DONT_VERIFY, nullptr, &path)) || path == nullptr) {
    // The path is the caller's to free even when the call fails.
    if (path != nullptr) CoTaskMemFree(path);
    return false;
  }
  const bool converted = toCallerBuffer(path, out, capacity);
  CoTaskMemFree(path);
  return converted;
}

int pickDownloadFolder(const char* initialFolder, char* out, std::size_t capacity) {
  const ShellState& state = shellState();
  if (state.privateWindow || state.downloadFolderPickerOpen) return kPickFailed;
  IFileOpenDialog* dialog = nullptr;
  // Needs COM to be initialised on this thread; otherwise the creation fails and the answer is
  // kPickFailed.
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    return kPickFailed;
  }
  ComPointer<IFileOpenDialog> owned(dialog);
  return runFolderDialog(*dialog, initialFolder, out, capacity);
}

int pickBookmarksHtmlFile(bool exportFile, char* out, std::size_t capacity) {
  // The buffer serves both ways: the dialog reads the proposed name from it and writes the full
  // path back. An import starts with an empty name.
  auto fileName = std::make_unique<wchar_t[]>(kFileNameUnits);
  fileName[0] = L'\0';
  if (exportFile) std::wcscpy(fileName.get(), L"Vell-Bookmarks.html");
  OPENFILENAMEW dialog = htmlFileDialog(exportFile ? L"导出 HTML 书签" : L"导入 HTML 书签", fileName.get(), exportFile);
  const int shown = showHtmlFileDialog(dialog, exportFile);
  // A cancel or a failure is passed on as it is, and `out` is not touched.
  if (shown != kPickChosen) return shown;
  return toCallerBuffer(fileName.get(), out, capacity) ? kPickChosen : kPickFailed;
}

int pickSavePagePath(const char* title, char* out, std::size_t capacity, std::uint8_t& exists) {
  // Cleared first, so each early return leaves 0.
  exists = 0;
  auto fileName = std::make_unique<wchar_t[]>(kFileNameUnits);
  wchar_t wideTitle[kTitleUnits];
  std::u16string_view titleUnits;
  // A title that does not convert or does not fit 512 units counts as no title, and the name is
  // then made from an empty one.
  if (title != nullptr && utf8ToWide(title, wideTitle, kTitleUnits)) {
    // wchar_t has 16 bits on Windows, so the same units can be read as char16_t without a
    // conversion.
    titleUnits = std::u16string_view(reinterpret_cast<const char16_t*>(wideTitle), std::wcslen(wideTitle));
  }
  char16_t name[kSavePageNameUnits];
  const std::u16string_view proposed = savePageDefaultName(titleUnits, name);
  // The proposed name is a view with a length, so it is copied by that length and terminated by
  // hand.
  std::wmemcpy(fileName.get(), reinterpret_cast<const wchar_t*>(proposed.data()), proposed.size());
  fileName[proposed.size()] = L'\0';
  OPENFILENAMEW dialog = htmlFileDialog(L"网页另存为 HTML", fileName.get(), true);
  const int shown = showHtmlFileDialog(dialog, true);
  if (shown != kPickChosen) return shown;
  const std::u16string_view chosen(reinterpret_cast<const char16_t*>(fileName.get()), std::wcslen(fileName.get()));
  // The filter does not bind the user, who can still enter another extension; a name ending in
  // .txt, for example, gives kPickNotHtml with `exists` still 0.
  if (!hasHtmlExtension(chosen)) return kPickNotHtml;
  // Set before the conversion, so it can be 1 although the result is kPickFailed.
  exists = GetFileAttributesW(fileName.get()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
  return toCallerBuffer(fileName.get(), out, capacity) ? kPickChosen : kPickFailed;
}

bool pickDownloadPath(const wchar_t* folder, wchar_t (&path)[4096]) {
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = shellState().mainWindow;
  dialog.lpstrFile = path;
  // Equals the length of the `path` array, which the parameter's type enforces. There is no filter
  // and no default extension here, so the name's extension is left to the user.
  dialog.nMaxFile = 4096;
  dialog.lpstrInitialDir = folder;
  dialog.lpstrTitle = L"保存下载";
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
  if (shellState().privateWindow) dialog.Flags |= OFN_DONTADDTORECENT;
  const auto& dialogs = commonDialogs();
  // `save` is called only when the library loaded. A cancel and an error both give false, so the
  // caller cannot tell them apart.
  return dialogs.error == SystemLibraryError::None && dialogs.save(&dialog) != FALSE;
}

}  // namespace vell

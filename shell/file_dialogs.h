// The system's file and folder dialogs: the user's Downloads folder, the
// download-folder picker, the bookmarks HTML open and save dialogs and the
// save-page dialog. All are modal to the main window and give UTF-8 paths.
//
// Result codes of the pickers: 1 chosen, 0 cancelled by the user, -1 error
// (a dialog that cannot show, a path that does not fit the buffer), and for
// the save-page dialog -2 when the chosen name is not an .html or .htm name.
// No picker shows a message of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vell {

inline constexpr int kPickChosen = 1;
inline constexpr int kPickCancelled = 0;
inline constexpr int kPickFailed = -1;
inline constexpr int kPickNotHtml = -2;

// The user's Downloads known folder, not checked for existence.
bool getKnownDownloadsFolder(char* out, std::size_t capacity);

// A private window never changes its download folder: -1 there, and while
// another download-folder picker is open.
int pickDownloadFolder(const char* initialFolder, char* out, std::size_t capacity);

// The save dialog (export) or the open dialog (import) of bookmarks HTML files.
int pickBookmarksHtmlFile(bool exportFile, char* out, std::size_t capacity);

// The save dialog for a page, proposing a name made from the title (none or
// empty: "网页.html"); `exists` tells whether the chosen file is already there.
int pickSavePagePath(const char* title, char* out, std::size_t capacity, std::uint8_t& exists);

// The save dialog "保存下载" of a download: `path` holds the proposed name on
// entry and the chosen path after; `folder` (may be null) is where it starts.
// True when the user chose a path.
bool pickDownloadPath(const wchar_t* folder, wchar_t (&path)[4096]);

}  // namespace vell

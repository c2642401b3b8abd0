// Bookmarks HTML files in the Netscape bookmark format: the import's tolerant
// tag scanner and text decoder, the export writer, and the file-dialog entry
// behind bookmarks.importHtml and bookmarks.exportHtml.
//
// Both directions fit the request's 16 MiB arena at their limits: the import
// decodes texts in place in its file buffer and copies each folder path once;
// the export writes into one buffer sized for the largest allowed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/file_access.h"
#include "common/function_ref.h"
#include "common/result.h"
#include "common/text.h"
#include "pluginhost/plugin_host.h"
#include "profile/bookmark_store.h"

namespace vell {

inline constexpr std::size_t kBookmarksHtmlTextLimit = 8388608;  // file read and export text, bytes
inline constexpr std::size_t kBookmarksHtmlAnchorLimit = 20000;
inline constexpr std::size_t kBookmarksHtmlDepthLimit = 16;
inline constexpr std::size_t kImportTitleLimit = 511;
inline constexpr std::size_t kFolderLevelLimit = 15;

enum class BookmarkTransferState : std::uint8_t {
  Done = 0,
  Cancelled = 1,
  InvalidFile = 2,
  LimitExceeded = 3,
  Unavailable = 4,
};
// "done", "cancelled", "invalidFile", "limitExceeded", "unavailable"; a code
// past the end reads as "unavailable".
std::string_view bookmarkTransferStateWord(BookmarkTransferState state);

struct BookmarkTransferCounts {
  std::uint64_t count = 0;    // imported, or exported
  std::uint64_t skipped = 0;  // import: already saved or unusable; export: rows that fail the field checks
};

struct BookmarkTransferResult {
  BookmarkTransferCounts counts;
  BookmarkTransferState state = BookmarkTransferState::Done;
};

enum class HtmlTextMode : std::uint8_t {
  SingleLine,  // controls become spaces, spaces trimmed, cut to the limit on a character boundary
  Address,     // spaces, tabs and line ends trimmed, no limit
};

// Replaces the character references of `length` bytes at `text` in place (a
// reference never grows) and applies the mode. The result has a length, not a
// terminator: "&#0;" decodes to a NUL byte, which a title turns into a space
// and which makes an address unacceptable.
std::string_view decodeHtmlTextInPlace(char* text, std::size_t length, std::size_t limit, HtmlTextMode mode);
// The same over a copy in the arena; OutOfMemory when it is full.
Result<std::string_view> decodeHtmlText(Arena& arena, std::string_view text, std::size_t limit, HtmlTextMode mode);

// '"' -> "&quot;", '&' -> "&amp;", '<' -> "&lt;", '>' -> "&gt;"; every other byte unchanged.
std::size_t escapedBookmarkHtmlLength(std::string_view text);
// Writes the escaped text to `out`, which has room for escapedBookmarkHtmlLength bytes.
std::size_t escapeBookmarkHtml(std::string_view text, char* out);

// The folder levels of a " / " path: 1 to 15 non-empty names, or the whole
// path as one name when a name is empty or there would be a 16th; the empty
// path has none. The names point into `path`.
struct FolderLevels {
  std::string_view names[kFolderLevelLimit];
  std::size_t count = 0;
};
FolderLevels splitFolderPath(std::string_view path);
// Joins the non-empty names with " / "; false when the path would pass 160 bytes.
bool joinFolderPath(std::span<const std::string_view> names, FixedText<kFolderPathLimit>& path);

// One bookmark found by the scanner; the texts point into the file buffer
// (title, url) or the arena (folder).
struct ImportItem {
  std::string_view title;
  std::string_view url;
  std::string_view folder;
};

struct ScannedBookmarks {
  ImportItem* items = nullptr;
  std::size_t count = 0;
  // Anchors closed inside a list whose address is unusable or whose folder
  // path is too long: they are reported, never dropped silently.
  std::uint64_t unusable = 0;
};

// Scans `length` bytes of file text (the buffer is changed: texts are decoded
// in place). InvalidFile without the doctype line or for text that is not
// UTF-8; LimitExceeded past 16 nested lists or 20,000 anchors; OutOfMemory.
Result<ScannedBookmarks> scanBookmarksHtml(Arena& arena, char* text, std::size_t length);

// Reads the file (no links, smaller than 8 MiB + 1 byte) and stores its new
// bookmarks in one transaction: all or none. skipped counts the addresses
// already saved and the unusable anchors.
Result<BookmarkTransferCounts> importBookmarksHtml(ProfileStores& stores, Arena& arena, FileAccess& files,
                                                   BookmarkBar& bar, const char* path);
// Writes the whole table as nested lists, replacing the file atomically.
Result<BookmarkTransferCounts> exportBookmarksHtml(ProfileStores& stores, Arena& arena, FileAccess& files,
                                                   const char* path);

// The system file dialog: 1 chosen (the UTF-8 path written with its NUL),
// 0 cancelled, -1 dialog or conversion error.
class BookmarksFilePicker {
 public:
  virtual ~BookmarksFilePicker() = default;
  virtual int pickBookmarksHtmlFile(bool exportFile, char* path, std::size_t capacity) = 0;
};

struct BookmarkTransferServices {
  const PluginHost* host = nullptr;
  ProfileStores* stores = nullptr;
  FileAccess* files = nullptr;
  BookmarkBar* bar = nullptr;
  BookmarksFilePicker* picker = nullptr;
};

// Whether the bookmarks file dialog is open.
struct BookmarksDialogState {
  bool open = false;
};

// Asks for a file and imports or exports it. One dialog at a time: a second
// call while one is open answers unavailable. Every failure is in the state.
BookmarkTransferResult runBookmarksFileDialog(BookmarksDialogState& dialog, Arena& arena,
                                              const BookmarkTransferServices& services,
                                              std::string_view pluginId, std::uint64_t tabId, bool exportFile,
                                              FunctionRef<bool()> isRequestLive);

}  // namespace vell

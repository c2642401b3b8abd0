// The profile's bookmarks: table `bookmarks` of bookmarks.sqlite3, a flat
// table where each bookmark carries its folder as a path text (names joined
// by " / ", the empty text is the root).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/plugin_run.h"
#include "common/result.h"
#include "common/shell_answers.h"
#include "pluginhost/plugin_table.h"
#include "profile/profile_store.h"

namespace vell {

inline constexpr std::size_t kBookmarkPageLimit = 24;
inline constexpr std::size_t kFolderPageLimit = 32;
inline constexpr std::size_t kFolderPathLimit = 160;

// Told after every change of the table that changed something.
class BookmarkBar {
 public:
  virtual ~BookmarkBar() = default;
  virtual void refreshBookmarkBar() = 0;
};

enum class BookmarkOrder : std::uint8_t { Newest = 0, Oldest = 1, TitleAsc = 2, TitleDesc = 3 };

struct BookmarkRecord {
  std::uint32_t id = 0;
  std::string_view title;  // texts in the request's arena
  std::string_view url;
  std::string_view folder;
};

struct BookmarkQuery {
  std::string_view query;  // at most 256 bytes; matches title, address or folder
  std::optional<std::uint32_t> before;
  std::optional<std::string_view> beforeTitle;  // title orders only
  std::optional<std::string_view> folder;       // exact folder; empty is the root
  BookmarkOrder order = BookmarkOrder::Newest;
};

struct BookmarkPage {
  std::size_t count = 0;
  std::uint32_t next = 0;       // with `more`: pass as before
  std::string_view nextTitle;   // with `more` in a title order: pass as beforeTitle
  bool more = false;
};

struct FolderPage {
  std::size_t count = 0;
  std::optional<std::string_view> next;  // the 32nd name when more follow
};

Result<BookmarkPage> listBookmarks(ProfileStores& stores, Arena& arena, const BookmarkQuery& query,
                                   std::span<BookmarkRecord, kBookmarkPageLimit> records);

// The distinct child folder names below `parent`, in byte order, after `after`.
Result<FolderPage> listBookmarkFolders(ProfileStores& stores, Arena& arena, std::string_view parent,
                                       std::optional<std::string_view> after,
                                       std::span<std::string_view, kFolderPageLimit> names);

// 1 to 100 ids, none 0. Bookmarks already in the folder are not counted.
Result<std::uint32_t> moveBookmarks(ProfileStores& stores, BookmarkBar& bar, std::span<const std::uint32_t> ids,
                                    std::string_view folder);
Result<std::uint32_t> removeBookmarks(ProfileStores& stores, BookmarkBar& bar, std::span<const std::uint32_t> ids);
Status removeBookmark(ProfileStores& stores, BookmarkBar& bar, std::uint32_t id);

// Title shorter than 512 bytes, UTF-8 without control characters; an
// acceptable address; folder of at most 160 bytes, UTF-8 without control
// characters. Then binds them as ?1, ?2, ?3.
Status checkBookmarkFields(Statement& statement, std::string_view title, std::string_view url,
                           std::string_view folder);

enum class InsertOutcome : std::uint8_t { Saved, AlreadySaved };
// An address already saved keeps its row as it is.
Result<InsertOutcome> insertBookmark(ProfileStores& stores, BookmarkBar& bar, std::string_view title,
                                     std::string_view url, std::string_view folder);
// NotFound for an unknown id, AlreadyExists when another bookmark has the address.
Status updateBookmark(ProfileStores& stores, BookmarkBar& bar, std::uint32_t id, std::string_view title,
                      std::string_view url, std::string_view folder);

enum class LinkActionResult : std::uint8_t {
  Opened = 0,
  Copied = 1,
  ClipboardBusy = 2,
  LimitReached = 3,
  Saved = 4,
  AlreadySaved = 5,
  Unavailable = 6,
};
std::string_view linkActionWord(LinkActionResult result);

// LinkMenuAction: the plug-in table's (None is never acted on).

// What a link action needs of the browser core, the native shell and the plug-in host.
class LinkActionHost : public BookmarkBar, public virtual ShellAnswers {
 public:
  // The context's tab is still the active, live, committed web page.
  virtual bool isMenuContextCurrent(const LinkMenuContext& context) = 0;
  virtual bool copyTextToClipboard(std::string_view text) = 0;
  // 0 opened, 3 when 128 tabs exist; any other value counts as unavailable.
  virtual std::uint8_t appendDormantTab(const LinkMenuContext& context) = 0;
};

// Acts once per link-menu payload: `used` is the payload's trailing flag.
LinkActionResult runLinkContextAction(ProfileStores& stores, LinkActionHost& host, const LinkMenuContext& context,
                                      LinkMenuAction action, std::uint32_t& used);

}  // namespace vell

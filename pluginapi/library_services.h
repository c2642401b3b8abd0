// What the plug-in API asks of the history, bookmark and download stores,
// the bookmark transfer and the download preferences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/result.h"
#include "pluginhost/chords.h"
#include "profile/bookmark_store.h"
#include "profile/download_store.h"
#include "profile/history_store.h"

namespace vell {

struct BookmarkTransferOutcome {
  std::uint8_t state = 4;  // done, cancelled, invalidFile, limitExceeded, unavailable
  std::uint32_t count = 0;
  std::uint32_t skipped = 0;
};

struct DownloadFolderFacts {
  std::optional<std::string_view> folder;  // none when it cannot be determined
  bool custom = false;
  bool askWhereToSave = true;
};

struct BookmarkFolderRow {
  std::uint32_t entry = 0;
  std::string_view childName;  // texts in the arena
  std::string_view address;
  std::string_view title;
};

struct LibraryServices {
  virtual ~LibraryServices() = default;
  virtual Result<VisitPage> listVisits(Arena& arena, const VisitQuery& query,
                                       std::span<VisitRecord, kVisitPageLimit> records) = 0;
  virtual Result<SitePage> listHistorySites(Arena& arena, const SiteQuery& query,
                                            std::span<SiteRecord, kSitePageLimit> records) = 0;
  virtual Status removeVisit(std::uint32_t id) = 0;
  virtual Result<std::uint32_t> removeVisits(std::span<const std::uint32_t> ids) = 0;
  virtual Status clearVisits() = 0;
  virtual Result<std::uint32_t> removeVisitsInRange(std::uint64_t from, std::uint64_t until) = 0;

  virtual Result<BookmarkPage> listBookmarks(Arena& arena, const BookmarkQuery& query,
                                             std::span<BookmarkRecord, kBookmarkPageLimit> records) = 0;
  virtual Result<FolderPage> listBookmarkFolders(Arena& arena, std::string_view parent,
                                                 std::optional<std::string_view> after,
                                                 std::span<std::string_view, kFolderPageLimit> names) = 0;
  virtual Result<std::uint32_t> moveBookmarks(std::span<const std::uint32_t> ids, std::string_view folder) = 0;
  virtual Result<InsertOutcome> insertBookmark(std::string_view title, std::string_view url,
                                               std::string_view folder) = 0;
  virtual Status updateBookmark(std::uint32_t id, std::string_view title, std::string_view url,
                                std::string_view folder) = 0;
  virtual Status removeBookmark(std::uint32_t id) = 0;
  virtual Result<std::uint32_t> removeBookmarks(std::span<const std::uint32_t> ids) = 0;
  // Address and title of one bookmark into the buffers: NotFound, InvalidParams or Unavailable.
  virtual Status loadBookmarkById(std::uint32_t id, char (&address)[4097], char (&title)[513]) = 0;
  // One level of folder `path`: bookmarks directly in it (entry = id) and
  // child folders (entry 0, childName), ordered by their smallest bookmark id,
  // from `offset`; fills at most rows.size().
  virtual Result<std::size_t> readBookmarkFolderRows(Arena& arena, std::string_view path, std::uint64_t offset,
                                                     std::span<BookmarkFolderRow> rows) = 0;
  virtual LinkActionResult runLinkContextAction(const LinkMenuContext& context, LinkMenuAction action,
                                                std::uint32_t& used) = 0;
  virtual BookmarkTransferOutcome runBookmarksFileDialog(std::string_view pluginId, std::uint64_t tabId,
                                                         bool exportFile, Liveness liveness) = 0;

  virtual Result<DownloadPage> listDownloads(Arena& arena, const DownloadQuery& query,
                                             std::span<DownloadRecord, kDownloadPageLimit> records) = 0;
  virtual Status cancelDownload(std::uint32_t id) = 0;
  virtual Status removeDownloadRecord(std::uint32_t id) = 0;
  virtual Result<std::uint32_t> clearFinishedDownloads() = 0;
  virtual Status revealDownload(Arena& arena, std::uint32_t id) = 0;
  virtual DownloadFolderFacts getDownloadFolder(Arena& arena) = 0;
  virtual Status setAskWhereToSave(Arena& arena, bool askWhereToSave) = 0;
  virtual Status saveDownloadFolder(Arena& arena, std::string_view folder) = 0;
  // The modal picker titled "选择下载文件夹": 1 chosen, 0 cancelled, -1 error.
  virtual int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) = 0;
};

}  // namespace vell

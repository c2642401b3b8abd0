// The library services over the profile's real stores: history, bookmarks
// and downloads in SQLite, the bookmarks HTML transfer and the download
// preferences file. The browser program and the store tests use it.
#pragma once

#include <optional>
#include <string_view>

#include "common/file_access.h"
#include "pluginapi/services.h"
#include "profile/bookmarks_html.h"
#include "profile/download_preferences.h"

namespace vell {

// What the stores need of the native shell beside files.
class LibraryShell {
 public:
  virtual ~LibraryShell() = default;
  // The user's downloads folder into `folder`; none when it cannot be determined.
  virtual std::optional<std::string_view> userDownloadsFolder(char (&folder)[4097]) = 0;
  // The modal folder picker titled "选择下载文件夹": 1 chosen, 0 cancelled, -1 error.
  virtual int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) = 0;
};

struct LibraryHosts {
  ProfileStores* stores = nullptr;
  BookmarkBar* bar = nullptr;
  LinkActionHost* links = nullptr;
  DownloadHost* downloads = nullptr;
  FileAccess* files = nullptr;
  LibraryShell* shell = nullptr;
  BookmarkTransferServices transfer = {};
  // The profile tables' parts these services work on (the core's in the program).
  DownloadPreferencesState* downloadPreferences = nullptr;
  BookmarksDialogState* bookmarksDialog = nullptr;
};

class StoreLibrary final : public LibraryServices {
 public:
  explicit StoreLibrary(const LibraryHosts& hosts) : hosts_(hosts) {}

  Result<VisitPage> listVisits(Arena& arena, const VisitQuery& query,
                               std::span<VisitRecord, kVisitPageLimit> records) override;
  Result<SitePage> listHistorySites(Arena& arena, const SiteQuery& query,
                                    std::span<SiteRecord, kSitePageLimit> records) override;
  Status removeVisit(std::uint32_t id) override;
  Result<std::uint32_t> removeVisits(std::span<const std::uint32_t> ids) override;
  Status clearVisits() override;
  Result<std::uint32_t> removeVisitsInRange(std::uint64_t from, std::uint64_t until) override;

  Result<BookmarkPage> listBookmarks(Arena& arena, const BookmarkQuery& query,
                                     std::span<BookmarkRecord, kBookmarkPageLimit> records) override;
  Result<FolderPage> listBookmarkFolders(Arena& arena, std::string_view parent, std::optional<std::string_view> after,
                                         std::span<std::string_view, kFolderPageLimit> names) override;
  Result<std::uint32_t> moveBookmarks(std::span<const std::uint32_t> ids, std::string_view folder) override;
  Result<InsertOutcome> insertBookmark(std::string_view title, std::string_view url, std::string_view folder) override;
  Status updateBookmark(std::uint32_t id, std::string_view title, std::string_view url,
                        std::string_view folder) override;
  Status removeBookmark(std::uint32_t id) override;
  Result<std::uint32_t> removeBookmarks(std::span<const std::uint32_t> ids) override;
  Status loadBookmarkById(std::uint32_t id, char (&address)[4097], char (&title)[513]) override;
  Result<std::size_t> readBookmarkFolderRows(Arena& arena, std::string_view path, std::uint64_t offset,
                                             std::span<BookmarkFolderRow> rows) override;
  LinkActionResult runLinkContextAction(const LinkMenuContext& context, LinkMenuAction action,
                                        std::uint32_t& used) override;
  BookmarkTransferOutcome runBookmarksFileDialog(std::string_view pluginId, std::uint64_t tabId, bool exportFile,
                                                 Liveness liveness) override;

  Result<DownloadPage> listDownloads(Arena& arena, const DownloadQuery& query,
                                     std::span<DownloadRecord, kDownloadPageLimit> records) override;
  Status cancelDownload(std::uint32_t id) override;
  Status removeDownloadRecord(std::uint32_t id) override;
  Result<std::uint32_t> clearFinishedDownloads() override;
  Status revealDownload(Arena& arena, std::uint32_t id) override;
  DownloadFolderFacts getDownloadFolder(Arena& arena) override;
  Status setAskWhereToSave(Arena& arena, bool askWhereToSave) override;
  Status saveDownloadFolder(Arena& arena, std::string_view folder) override;
  int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) override;

 private:
  LibraryHosts hosts_;
};

}  // namespace vell

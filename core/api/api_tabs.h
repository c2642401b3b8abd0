// The plug-in API's tab operations over the browser core: its media control,
// tab actions, selection, moves, groups, closed tabs, session and start-up
// preferences, dormant tabs and download gates; the link actions' host and
// the bookmark bar; the download list's live slots; the download folder's
// and the bookmarks file's pickers.
#pragma once

#include "pluginapi/library_stores.h"
#include "pluginapi/tab_services.h"
#include "profile/bookmarks_html.h"
#include "core/core_shell_answers.h"

namespace vell {

// A forward declaration is enough here, because this header only names the core by reference; code
// that reaches into its fields needs the full definition.
struct BrowserCore;

// One object answers for several interfaces, so the tab services, the link and download hosts and
// the pickers all act on the same core. CorePluginApi hands its single instance out in each of
// these roles, and a change to one override can therefore serve more than one caller.
class ApiTabs final : public TabServices, public CoreShellAnswers,
                      public LinkActionHost,
                      public DownloadHost,
                      public LibraryShell,
                      public BookmarksFilePicker {
 public:
  // The same core goes to the CoreShellAnswers base and to this class's own reference. Nothing is
  // copied, so the core must outlive this object.
  explicit ApiTabs(BrowserCore& core) : CoreShellAnswers(core), core_(core) {}

  // The span carries its own length, so the caller chooses how many rows it offers, while `offset`
  // lets it ask for a later part of the list.
  std::size_t listMediaTabs(std::uint32_t offset, std::span<MediaRow> rows) override;
  std::uint8_t controlTabMedia(std::uint64_t requestTabId, std::string_view pluginId, std::uint64_t tabId,
                               std::uint64_t navigation, std::uint8_t action) override;
  std::uint8_t runTabAction(std::uint64_t tabId, std::uint8_t mode) override;
  // The optional keeps an absent answer apart from a count of zero, so callers must test it before
  // reading the number.
  std::optional<std::uint32_t> muteTabSelection(std::uint64_t selection, bool muted) override;
  bool openTabSearch(std::uint64_t tabId) override;
  bool selectTabByNumber(std::uint32_t position) override;
  std::optional<CloseCount> collectOtherTabs(std::uint64_t tabId, bool belowOnly) override;
  std::optional<CloseCount> closeSelectedTabs(std::uint64_t selection) override;
  std::uint8_t reorderTab(const TabMove& move) override;
  bool openTabGroupsPage(std::string_view pluginId, std::uint64_t tabId) override;
  std::uint8_t createGroupForTab(std::uint64_t tabId) override;
  std::uint8_t removeTabFromGroup(std::uint64_t tabId) override;
  // The span has a fixed extent: the caller must bring storage for exactly kGroupRowLimit rows,
  // and a row array of another size does not compile.
  std::optional<GroupState> groupStateForTab(std::uint64_t tabId, std::string_view pluginId,
                                             std::span<GroupRow, kGroupRowLimit> rows) override;
  std::uint8_t assignTabToGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) override;
  SelectionGroupOutcome applySelectionToGroup(std::uint64_t selection, std::uint8_t action,
                                              std::uint32_t groupId) override;
  std::uint8_t updateTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId,
                              std::string_view name, std::uint8_t color, bool collapsed) override;
  std::uint8_t dissolveTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) override;
  std::size_t listClosedTabs(std::span<ClosedTabRow, kClosedTabRows> rows) override;
  // An empty `id` is a separate case from id 0, so the two must not be folded together.
  std::uint8_t reopenClosedTab(std::uint64_t tabId, std::optional<std::uint32_t> id) override;
  void clearClosedTabs() override;
  SessionStatusFacts getSessionStatus() override;
  bool hasSessionFile() override;
  bool setStartupPreferences(Arena& arena, std::uint8_t mode, std::span<const std::string_view> pages,
                             const json::Value& settings) override;
  std::uint8_t restoreSessionForTab(std::uint64_t tabId) override;
  bool writeEmptySession() override;
  std::uint8_t appendDormantTab(std::string_view address, std::string_view title) override;
  bool loadInTab(std::uint64_t tabId, std::string_view address) override;
  void refreshTabStrip() override;
  void refreshBookmarkBar() override;
  bool bookmarkBarOwnerActive() override;
  bool activePageMayOpenDownloads(std::string_view pluginId, std::uint64_t tabId) override;
  bool activePageMaySetDownloadPrefs(std::string_view pluginId, std::uint64_t tabId) override;
  std::uint8_t openDownloadedFile(std::string_view pluginId, std::uint64_t tabId, std::uint32_t rowId) override;
  std::uint8_t retryDownload(std::uint64_t tabId, std::uint32_t rowId) override;

  bool isMenuContextCurrent(const LinkMenuContext& context) override;
  bool copyTextToClipboard(std::string_view text) override;
  // This overload takes a link menu's context, while the one above takes an address and title.
  // Both share a name, so the argument types alone decide which is called.
  std::uint8_t appendDormantTab(const LinkMenuContext& context) override;

  // The span is a mutable view, so a caller's writes land in the slots themselves and not in a
  // copy.
  std::span<DownloadSlot> downloadSlots() override;
  void writeDownloadProgress(DownloadSlot& slot) override;
  bool cancelEngineDownload(std::uint32_t id) override;
  std::uint64_t processStartTime(std::uint32_t processId) override;
  std::uint32_t currentProcessId() override;
  bool revealInFolder(const char* path) override;

  // The reference to an array fixes the buffer at 4097 bytes at compile time, room for 4096 bytes
  // of path and the closing null.
  std::optional<std::string_view> userDownloadsFolder(char (&folder)[4097]) override;
  int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) override;

  // A bare pointer carries no size, so `capacity` has to state the real length of `path`.
  int pickBookmarksHtmlFile(bool exportFile, char* path, std::size_t capacity) override;

 private:
  // Borrowed, never owned: this class has no destructor that touches the core.
  BrowserCore& core_;
};

}  // namespace vell

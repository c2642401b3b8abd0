/*
 * Loads stored bookmarks, opens them in tabs, and lists and toggles the bookmark bar. Both ways of
 * opening go through loadBookmarkById, which checks the stored address and title before either
 * reaches a tab, and both check the tab count before adding dormant tabs. Listing copies rows from
 * the library into the caller's items and needs a usable owner as well as the setting switched on.
 * The toggle needs only the owner, since it must also work while the bar is hidden, and it stores
 * the new value in the profile before changing the one in memory.
 */
#include "pluginapi/bookmark_bar.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/text.h"
#include "pluginapi/page_tools.h"
#include "profile/address.h"

namespace vell {
namespace {

constexpr std::size_t kMaxTabCount = 128;
constexpr std::size_t kTitleLimit = 511;
constexpr std::string_view kFolderSeparator = " / ";

// The limit counts bytes, not characters: 200 three-byte characters make 600 bytes and fail a
// limit of 511.
bool acceptableText(std::string_view text, std::size_t limit) {
  return text.size() <= limit && isValidUtf8(text) && !hasControlCharacter(text);
}

// The owner is active and the window can show the bar.
bool barOwnerUsable(PluginApiServices& services) {
  return !services.core.isShuttingDown() && !services.shell.isPrivateWindow() &&
         services.tabOps->bookmarkBarOwnerActive();
}

// Cuts on a character boundary within N - 1 bytes, which leaves room for the closing NUL.
template <std::size_t N>
void copyField(char (&field)[N], std::string_view text) {
  const std::size_t size = utf8PrefixLength(text, N - 1);
  std::memcpy(field, text.data(), size);
  field[size] = '\0';
}

struct BookmarkEntry {
  char address[4097];
  char title[513];
};

}  // namespace

// A stored row that fails the checks gives InvalidParams and two empty buffers. openBookmarkTabs
// counts that as missing, just as it does NotFound.
Status loadBookmarkById(PluginApiServices& services, std::uint32_t id, char (&address)[4097], char (&title)[513]) {
  address[0] = '\0';
  title[0] = '\0';
  VELL_TRY(services.library->loadBookmarkById(id, address, title));
  const std::string_view storedTitle = fieldText(title, sizeof title - 1);
  if (!isAcceptableAddress(fieldText(address, sizeof address - 1)) || !acceptableText(storedTitle, kTitleLimit)) {
    address[0] = '\0';
    title[0] = '\0';
    return fail(Error::InvalidParams);
  }
  return {};
}

OpenBookmarksState openBookmarkTabs(PluginApiServices& services, std::uint64_t tabId,
                                    std::span<const std::uint32_t> ids, std::uint32_t& opened,
                                    std::uint32_t& missing) {
  opened = 0;
  missing = 0;
  const TabFacts* active = activeTab(services);
  if (services.core.isShuttingDown() || active == nullptr || active->id != tabId || !active->internalPage ||
      services.shell.isPrivateWindow()) {
    return OpenBookmarksState::Unavailable;
  }
  // Sized for the case where every id is distinct and loads. An entry takes 4,610 bytes, so the
  // array lives on the heap.
  std::unique_ptr<BookmarkEntry[]> entries(new (std::nothrow) BookmarkEntry[ids.size()]);
  if (entries == nullptr) return OpenBookmarksState::Unavailable;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    bool repeated = false;
    // A repeated id counts neither as opened nor as missing: 7, 7, 9 is handled as 7, 9.
    for (std::size_t j = 0; j < i && !repeated; ++j) repeated = ids[j] == ids[i];
    if (repeated) continue;
    // The entry goes into the next free slot. After a failed load `kept` stays put, so the
    // following id overwrites that slot and the kept entries have no gaps.
    const Status loaded = loadBookmarkById(services, ids[i], entries[kept].address, entries[kept].title);
    if (loaded.ok()) {
      ++kept;
    } else if (loaded.error() == Error::NotFound || loaded.error() == Error::InvalidParams) {
      ++missing;
    } else {
      return OpenBookmarksState::Unavailable;
    }
  }
  if (kept == 0) return OpenBookmarksState::Empty;
  const std::size_t tabCount = services.core.tabs().size();
  // The first test keeps the unsigned subtraction from wrapping. With 126 tabs open and 3 entries
  // kept, 2 places are fewer than 3 and no tab is added.
  if (tabCount >= kMaxTabCount || kMaxTabCount - tabCount < kept) return OpenBookmarksState::TabLimit;
  for (std::size_t i = 0; i < kept; ++i) {
    if (services.tabOps->appendDormantTab(entries[i].address, entries[i].title) != 0) break;
    ++opened;
  }
  services.tabOps->refreshTabStrip();
  return OpenBookmarksState::Opened;
}

bool openBookmarkInBackground(PluginApiServices& services, std::uint32_t id, bool background) {
  if (services.core.tabs().empty() || !barOwnerUsable(services) || !services.core.bookmarkBarSetting() || id == 0) {
    return false;
  }
  BookmarkEntry entry;
  if (!loadBookmarkById(services, id, entry.address, entry.title).ok()) return false;
  // Loading into the active tab adds no tab, so this path comes before the tab limit check.
  if (!background) {
    const TabFacts* active = activeTab(services);
    return active != nullptr && services.tabOps->loadInTab(active->id, entry.address);
  }
  if (services.core.tabs().size() >= kMaxTabCount) {
    services.shell.showToast(kBookmarkToastTitle, kBookmarkTabsFullText);
    return false;
  }
  if (services.tabOps->appendDormantTab(entry.address, entry.title) != 0) return false;
  services.tabOps->refreshTabStrip();
  return true;
}

bool isBookmarkBarShown(PluginApiServices& services) {
  return barOwnerUsable(services) && services.core.bookmarkBarSetting();
}

std::size_t listBookmarkFolder(PluginApiServices& services, const char* path, std::uint64_t offset,
                               BookmarkBarItem* items, std::size_t capacity, bool& more) {
  more = false;
  if (!isBookmarkBarShown(services) || capacity == 0 || path == nullptr || items == nullptr) return 0;
  // The scan stops one byte past the limit: enough for an overlong path to fail the next check
  // without reading on to its end.
  const std::string_view folder(path, strnlen(path, kFolderPathLimit + 1));
  if (!acceptableText(folder, kFolderPathLimit)) return 0;
  const std::size_t limit = capacity < kBarItemLimit ? capacity : kBarItemLimit;
  Arena arena(1u << 20);
  BookmarkFolderRow rows[kBarItemLimit + 1];
  // Rows that fail the checks are skipped, so read on until the page fills or the rows end.
  std::size_t filled = 0;
  std::uint64_t position = offset;
  for (;;) {
    // The accepted rows of the last round were copied into `items`, so their memory can be reused.
    arena.reset();
    const Result<std::size_t> read =
        services.library->readBookmarkFolderRows(arena, folder, position, std::span<BookmarkFolderRow>(rows, limit + 1));
    if (!read.ok()) return 0;
    for (std::size_t i = 0; i < *read; ++i) {
      const BookmarkFolderRow& row = rows[i];
      // A further row is enough to set `more`; it isn't checked itself. With a limit of 24 and 25
      // good rows, the 25th ends the listing here.
      if (filled == limit) {
        more = true;
        return filled;
      }
      BookmarkBarItem& item = items[filled];
      if (row.entry != 0) {
        if (!isAcceptableAddress(row.address) || !acceptableText(row.title, kTitleLimit)) continue;
        item = BookmarkBarItem{};
        item.bookmarkId = row.entry;
        copyField(item.title, row.title.empty() ? row.address : row.title);
      } else {
        // Measured before anything is copied: "Work" and "Tools" give 4 + 3 + 5 = 12 bytes. At the
        // top level there is no separator and the path is the child name alone.
        const std::size_t fullSize =
            folder.size() + (folder.empty() ? 0 : kFolderSeparator.size()) + row.childName.size();
        if (row.childName.empty() || !acceptableText(row.childName, kFolderPathLimit) || fullSize > kFolderPathLimit) {
          continue;
        }
        item = BookmarkBarItem{};
        copyField(item.title, row.childName);
        std::string_view parts[] = {folder, folder.empty() ? std::string_view{} : kFolderSeparator, row.childName};
        std::size_t at = 0;
        for (const std::string_view part : parts) {
          if (part.empty()) continue;
          std::memcpy(item.folderPath + at, part.data(), part.size());
          at += part.size();
        }
        item.folderPath[at] = '\0';
      }
      ++filled;
    }
    // A short read means the rows have ended. If 25 rows came and 3 were skipped, 22 items are
    // filled and reading goes on 25 rows further.
    if (*read < limit + 1) return filled;
    position += *read;
  }
}

BarToggleResult toggleBookmarkBar(PluginApiServices& services) {
  if (!barOwnerUsable(services)) return BarToggleResult::Unavailable;
  Arena arena(64u << 10);
  const Result<const json::Value*> settings = services.profile.readPluginSettings(arena, kBookmarksPluginId);
  if (!settings.ok() || !(*settings)->isObject()) return BarToggleResult::Unavailable;
  const bool show = !services.core.bookmarkBarSetting();
  // The object with "showBar" set, every other member kept in its place.
  char text[4097];
  json::Writer writer(text, sizeof text);
  writer.beginObject();
  bool written = false;
  for (const json::Member member : (*settings)->members()) {
    writer.key(member.name());
    // {"a":1,"showBar":false} becomes {"a":1,"showBar":true}. When the member is absent, it is
    // added at the end after the loop.
    if (member.name() == "showBar") {
      writer.boolean(show);
      written = true;
    } else {
      writer.value(member.value());
    }
  }
  if (!written) {
    writer.member("showBar", show);
  }
  writer.endObject();
  const Result<std::size_t> size = writer.finish();
  if (!size.ok()) return BarToggleResult::Unavailable;
  const Result<const json::Value*> updated = json::parse(std::string_view(text, *size), arena);
  if (!updated.ok() || !services.profile.writePluginSettings(arena, kBookmarksPluginId, **updated).ok()) {
    return BarToggleResult::Unavailable;
  }
  // Reached only after the profile write succeeded, so a failed write leaves the setting in memory
  // and the bar as they were. The refresh comes after the new value is set.
  services.core.setBookmarkBarSetting(show);
  services.tabOps->refreshBookmarkBar();
  return show ? BarToggleResult::Shown : BarToggleResult::Hidden;
}

}  // namespace vell

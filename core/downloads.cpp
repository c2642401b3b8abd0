/*
 * Tracks each download in a slot in memory and a row in the download store, joined by the row id.
 * The engine binding's calls claim a slot, mark the chosen path, add up bytes and set a final
 * state; writing the row then frees the slot, and the tick repeats that for finished slots still
 * held. Shut-down turns unfinished slots into interrupted ones before writing them. The downloads
 * page comes in through opening and retrying, which check the active tab first and report small
 * result codes. CoreDownloadHost passes the list's requests on to the same slots and services.
 */
#include "core/downloads.h"

#include <cstdint>
#include <cstring>

#include "common/permission.h"
#include "core/browser_core.h"
#include "core/download_source.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/plugin_pages.h"
#include "profile/address.h"
#include "profile/download_preferences.h"
#include "profile/profile_store.h"
#include "profile/sqlite_api.h"

namespace vell {
namespace {

// The order of the values matters: up to kTransferring a download is unfinished, from kComplete on
// it is final, and kFailed to kInterrupted, with 4 for cancelled between them, may be retried.
constexpr std::uint8_t kChoosing = 0;
constexpr std::uint8_t kTransferring = 1;
constexpr std::uint8_t kComplete = 2;
constexpr std::uint8_t kFailed = 3;
constexpr std::uint8_t kInterrupted = 5;

// SQLite integers are signed 64-bit, so a larger start time is stored as INT64_MAX instead of
// turning negative.
std::int64_t capSigned(std::uint64_t value) {
  return static_cast<std::int64_t>(value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : value);
}

bool activePermission(const BrowserCore& core, Permission permission) {
  return core.host != nullptr && hasActivePermission(core.host->table, permission);
}

bool downloadsPluginUsable(const BrowserCore& core) { return activePermission(core, Permission::DownloadsManage); }

DownloadServices* downloadServices(BrowserCore& core) { return core.services.downloads; }

std::string_view finalStateToast(std::uint8_t state) {
  switch (state) {
    case kComplete: return "下载已完成，可在下载页查看。";
    case kFailed: return "下载失败，可在下载页查看。";
    case 4: return "下载已取消。";
    default: return "下载已中断。";
  }
}

// An id of 0 marks a free slot. The slot is not reserved here; it stays free until the caller sets
// its id.
DownloadSlot* freeSlot(BrowserCore& core) {
  for (DownloadSlot& slot : core.downloads.slots) {
    if (slot.id == 0) return &slot;
  }
  return nullptr;
}

// The active tab is this tab and shows an internal page.
bool activeInternalTab(BrowserCore& core, std::uint64_t tabId) {
  if (isPrivateWindow(core) || core.tabs.shuttingDown || core.tabs.count == 0) return false;
  TabSlot* active = activeTab(core.tabs);
  return active != nullptr && active->tabId == tabId && active->internalPage != 0;
}

// The named plug-in must be enabled and hold every listed permission itself; one granted to
// another plug-in does not count.
bool enabledPluginHolds(const BrowserCore& core, std::string_view pluginId, std::initializer_list<Permission> needs) {
  if (core.host == nullptr) return false;
  auto index = findEnabledPlugin(core.host->table, pluginId);
  if (!index) return false;
  const PluginSlot& slot = pluginSlot(core.host->table, *index);
  for (Permission permission : needs) {
    if (!slotGrants(slot, permission)) return false;
  }
  return true;
}

// Keeps service answers within the documented results 0 to 4, so an unexpected 7 is reported as 4,
// failed.
std::uint32_t capResult(std::uint32_t value) { return value > 4 ? 4 : value; }

// The completed path of a row into `out`; 1 not found, 4 another error, 0 read.
std::uint32_t readCompletedPath(ProfileStores& stores, std::uint32_t rowId, char (&out)[4096]) {
  Arena arena;
  auto path = completedDownloadPath(stores, arena, rowId);
  if (!path) return path.error() == Error::NotFound ? 1 : 4;
  std::memcpy(out, path->data(), path->size());
  out[path->size()] = '\0';
  return 0;
}

// Whether a row that no slot holds may be retried: a final state decides; an
// unfinished row may be retried once the browser process that owned it is gone.
bool mayRetryStoredRow(BrowserCore& core, std::int64_t stored, std::int64_t ownerPid, std::int64_t ownerBirth) {
  // Of the final states only 2, complete, is refused; 3 and above pass. States 0 and 1 go on to
  // the owner test.
  if (stored > 5) return true;
  if (stored >= 2) return stored >= kFailed;
  // An owner that cannot be a real process id, or has no start time, cannot still be working on
  // the row.
  if (ownerPid < 0 || ownerPid > UINT32_MAX || ownerBirth <= 0) return true;
  auto pid = static_cast<std::uint32_t>(ownerPid);
  // This process holds no slot for the row, so it is not downloading it either.
  if (pid == core.process.profile.identity.processId) return true;
  // Process ids are reused, so the start time decides. With a stored owner 700 born at 1000, a
  // process 700 that started at 2000 is a different one and the row may be retried.
  return core.services.platform->processStartTime(pid) != static_cast<std::uint64_t>(ownerBirth);
}

// Checks and resets the row inside one transaction; false leaves it untouched.
bool resetRowForRetry(BrowserCore& core, sqlite3* connection, std::uint32_t rowId, char (&source)[4096]) {
  Statement lookup;
  if (!lookup.prepare(connection, "SELECT state,owner_pid,owner_birth,source FROM downloads WHERE id=?1")) return false;
  if (!lookup.bindInt64(1, rowId) || lookup.step() != kSqliteRow) return false;
  // A slot held by this process is newer than its row, whose last write may lag behind, so the
  // slot's state wins over the stored one.
  DownloadSlot* slot = findDownloadSlot(core, rowId);
  bool retryable = slot != nullptr ? slot->state >= kFailed && slot->state <= kInterrupted
                                   : mayRetryStoredRow(core, lookup.int64At(0), lookup.int64At(1), lookup.int64At(2));
  if (!retryable) return false;
  auto text = lookup.textAt(3);
  // The stored source is tested again before it is used, and must leave room for the terminator. A
  // row recorded with an empty source cannot be retried.
  if (!text || text->size() >= sizeof source || !isValidDownloadSource(*text)) return false;
  std::memcpy(source, text->data(), text->size());
  source[text->size()] = '\0';
  // The source has been copied out, so the read can end before the same row is updated.
  lookup.finalize();

  const ProcessIdentity& identity = core.process.profile.identity;
  Statement reset;
  if (!reset.prepare(connection,
                     "UPDATE downloads SET state=0,received=0,total=0,started=?1,owner_pid=?2,owner_birth=?3 WHERE "
                     "id=?4")) {
    return false;
  }
  std::int64_t started = core.services.platform->unixTimeMs();
  // The row now belongs to this process, so another browser process sees a living owner and leaves
  // it alone.
  if (!reset.bindInt64(1, started < 0 ? 0 : started) || !reset.bindInt64(2, identity.processId) ||
      !reset.bindInt64(3, capSigned(identity.startTime)) || !reset.bindInt64(4, rowId) || !reset.stepDone()) {
    return false;
  }
  // Exactly one row must have changed; otherwise the caller rolls back.
  return sqliteApi().changes(connection) == 1;
}

}  // namespace

DownloadSlot* findDownloadSlot(BrowserCore& core, std::uint32_t rowId) {
  // Free slots have id 0, so looking up row 0 would otherwise return one of them.
  if (rowId == 0) return nullptr;
  for (DownloadSlot& slot : core.downloads.slots) {
    if (slot.id == rowId) return &slot;
  }
  return nullptr;
}

std::uint32_t insertDownloadRecord(BrowserCore& core, std::string_view source) {
  // Looking for a slot first means that no row is inserted when all slots are taken.
  DownloadSlot* slot = freeSlot(core);
  if (slot == nullptr) return 0;
  std::size_t cut = source.find('#');
  // The fragment is dropped, so a source ending in "f.zip#p2" is stored up to "f.zip". A source
  // that fails the test still gets a row, with an empty source.
  std::string_view stored = isStorableDownloadSource(source) ? source.substr(0, cut) : std::string_view();
  std::int64_t now = core.services.platform->unixTimeMs();
  const ProcessIdentity& identity = core.process.profile.identity;
  auto id = insertDownloadRow(core.profileStores, now < 0 ? 0 : now, identity.processId,
                              static_cast<std::uint64_t>(capSigned(identity.startTime)), stored);
  // The slot is filled only once the row exists, so a failed insert leaves it free.
  if (!id) return 0;
  *slot = DownloadSlot{};
  slot->id = *id;
  slot->state = kChoosing;
  return *id;
}

void markDownloadSaved(BrowserCore& core, std::uint32_t rowId, std::string_view path) {
  DownloadSlot* slot = findDownloadSlot(core, rowId);
  if (slot == nullptr) return;
  slot->state = kTransferring;
  (void)setDownloadPath(core.profileStores, rowId, path);
}

std::uint32_t recordDownloadStart(BrowserCore& core, std::string_view source) {
  // insertDownloadRecord does not make these checks itself, so its direct callers have to decide
  // them on their own.
  if (core.tabs.shuttingDown || isPrivateWindow(core) || !downloadsPluginUsable(core)) return 0;
  return insertDownloadRecord(core, source);
}

void recordDownloadPath(BrowserCore& core, std::uint32_t rowId, std::string_view path) {
  if (core.tabs.shuttingDown) return;
  markDownloadSaved(core, rowId, path);
}

void addDownloadProgress(BrowserCore& core, std::uint32_t rowId, std::uint64_t bytes, std::uint64_t total) {
  if (core.tabs.shuttingDown) return;
  DownloadSlot* slot = findDownloadSlot(core, rowId);
  if (slot == nullptr) return;
  // `bytes` is the amount newly arrived, not the sum so far; the sum stops at UINT64_MAX instead
  // of wrapping round.
  slot->received = bytes > UINT64_MAX - slot->received ? UINT64_MAX : slot->received + bytes;
  if (total != 0) slot->total = total;
  // A total already exceeded is wrong and counts as unknown. With 900 received and a total of
  // 1000, another 200 bytes give 1100 and the total becomes 0.
  if (slot->total < slot->received) slot->total = 0;
}

void setDownloadFinalState(BrowserCore& core, std::uint32_t rowId, std::uint32_t outcome) {
  if (core.tabs.shuttingDown) return;
  // Outcomes 0, 1 and 2 become states 2, 3 and 4; anything larger becomes 5, interrupted.
  auto state = static_cast<std::uint8_t>(outcome <= 2 ? outcome + 2 : kInterrupted);
  if (DownloadSlot* slot = findDownloadSlot(core, rowId)) {
    slot->state = state;
    if (state == kComplete) {
      // A finished download shows equal numbers: 1100 received with an unknown total of 0 ends as
      // 1100 of 1100.
      std::uint64_t larger = slot->received > slot->total ? slot->received : slot->total;
      slot->received = larger;
      slot->total = larger;
    }
    writeDownloadProgress(core.profileStores, *slot);
  }
  // The toast does not depend on a slot having been found, only on the self-test being idle and
  // the plug-in usable.
  if (core.selfTestHooks->isRunning() || !downloadsPluginUsable(core)) return;
  core.services.window->showToast(kDownloadToastTitle, finalStateToast(state));
}

void writeDownloadProgress(ProfileStores& stores, DownloadSlot& slot) {
  // When the write reports false the slot keeps its data, so writeFinishedDownloadRows can try a
  // final state again on a later tick.
  if (writeDownloadRow(stores, slot.id, slot.state, slot.received, slot.total)) slot = DownloadSlot{};
}

void writeFinishedDownloadRows(BrowserCore& core) {
  for (DownloadSlot& slot : core.downloads.slots) {
    if (slot.id != 0 && slot.state >= kComplete) writeDownloadProgress(core.profileStores, slot);
  }
}

void interruptDownloadsAtShutdown(BrowserCore& core) {
  for (DownloadSlot& slot : core.downloads.slots) {
    if (slot.id == 0) continue;
    // Slots already in a final state keep it; only choosing and transferring ones change.
    if (slot.state <= kTransferring) slot.state = kInterrupted;
    writeDownloadProgress(core.profileStores, slot);
  }
}

// The returned folder is a view into either the preferences or `scratch`, so `scratch` must
// outlive the result. A folder set in the preferences wins over the platform's Downloads folder.
DownloadFolder getDownloadFolder(BrowserCore& core, char (&scratch)[4096]) {
  const DownloadPreferences& preferences = core.profileTables.downloadPreferences.current;
  DownloadFolder result;
  result.ask = preferences.askWhereToSave;
  if (preferences.folder[0] != '\0') {
    result.folder = std::string_view(preferences.folder, strnlen(preferences.folder, sizeof preferences.folder));
    result.custom = true;
    return result;
  }
  DownloadServices* services = downloadServices(core);
  scratch[0] = '\0';
  if (services != nullptr && services->knownDownloadsFolder(scratch, sizeof scratch)) {
    result.folder = std::string_view(scratch, strnlen(scratch, sizeof scratch));
  }
  return result;
}

bool readDownloadPreferences(BrowserCore& core, char* buffer, std::size_t capacity, bool& ask) {
  if (core.tabs.shuttingDown || isPrivateWindow(core)) return false;
  if (!activePermission(core, Permission::DownloadsPreferences)) return false;
  char scratch[4096];
  DownloadFolder folder = getDownloadFolder(core, scratch);
  // `ask` is set before the folder is checked, so it can change even when the call returns false.
  ask = folder.ask;
  if (folder.folder.empty() || folder.folder.size() >= capacity) return false;
  if (folder.folder.find('\0') != std::string_view::npos) return false;
  std::memcpy(buffer, folder.folder.data(), folder.folder.size());
  buffer[folder.folder.size()] = '\0';
  return true;
}

bool activePageMayOpenDownloads(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId) {
  if (!activeInternalTab(core, tabId)) return false;
  if (!enabledPluginHolds(core, pluginId, {Permission::DownloadsManage, Permission::DownloadsOpen})) return false;
  char buffer[kPluginPageUrlCapacity];
  auto page = pluginPageUrlById(core.host->table, pluginId, buffer);
  // The tab must show this plug-in's own page; another internal page is not enough.
  return page && slotUrl(*activeTab(core.tabs)) == *page;
}

bool activePageMaySetDownloadPrefs(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId) {
  return activeInternalTab(core, tabId) && enabledPluginHolds(core, pluginId, {Permission::DownloadsPreferences});
}

std::uint32_t openDownloadedFile(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId,
                                 std::uint32_t rowId) {
  DownloadServices* services = downloadServices(core);
  // The confirm dialog runs a nested message loop, in which a second open request could arrive;
  // the flag refuses it.
  if (services == nullptr || core.downloads.openInProgress != 0) return 4;
  if (!activePageMayOpenDownloads(core, pluginId, tabId)) return 4;
  char path[4096];
  if (std::uint32_t read = readCompletedPath(core.profileStores, rowId, path); read != 0) return read;
  std::uint32_t verdict = services->checkDownloadedFile(path);
  if (verdict != 0 && verdict != 5) return capResult(verdict);
  // Verdict 5 skips this dialog because the attachment service asks the user itself; asking here
  // too would mean two questions.
  if (verdict == 0) {
    core.downloads.openInProgress = 1;
    std::uint64_t navigation = activeTab(core.tabs)->navigationCounter;
    std::string text = std::string("用 Windows 默认应用打开此文件？\n\n") + path;
    bool confirmed = core.services.window->showConfirmDialog("打开下载文件？", text);
    core.downloads.openInProgress = 0;
    if (!confirmed) return 2;
    // The dialog's nested loop kept the browser running: the page, the tab
    // or the row may have changed meanwhile.
    if (!activePageMayOpenDownloads(core, pluginId, tabId)) return 4;
    // The counter also catches a page that was left and opened again at the same address while the
    // dialog was up.
    if (activeTab(core.tabs)->navigationCounter != navigation) return 4;
    char again[4096];
    if (std::uint32_t read = readCompletedPath(core.profileStores, rowId, again); read != 0) return read;
    // The user agreed to one particular path, so a row that now names another file is refused.
    if (std::strcmp(again, path) != 0) return 4;
  }
  return capResult(services->executeDownloadedFile(path, verdict == 5));
}

std::uint32_t retryDownload(BrowserCore& core, std::uint64_t tabId, std::uint32_t rowId) {
  DownloadServices* services = downloadServices(core);
  if (services == nullptr || !activeInternalTab(core, tabId)) return 1;
  if (isRequestFilterGateClosed(core.elementHiding)) return 1;
  if (!services->canStartLinkDownload()) return 2;
  // Writing finished rows first can free slots for this retry.
  writeFinishedDownloadRows(core);
  DownloadSlot* slot = freeSlot(core);
  if (slot == nullptr) return 2;
  auto connection = openDownloadStore(core.profileStores);
  if (!connection) return 1;
  // IMMEDIATE takes the write lock at once, so no other process can change the row between the
  // check and the reset.
  if (!execStatement(*connection, "BEGIN IMMEDIATE")) return 1;
  char source[4096];
  if (!resetRowForRetry(core, *connection, rowId, source) || !execStatement(*connection, "COMMIT")) {
    (void)execStatement(*connection, "ROLLBACK");
    return 1;
  }
  *slot = DownloadSlot{};
  // The slot is filled before the link download starts, so that calls about this row id find it.
  slot->id = rowId;
  slot->state = kChoosing;
  if (services->startLinkDownload(rowId, source)) return 0;
  // The reset is already committed, so the row is marked failed instead of staying in the choosing
  // state, and can be retried.
  slot->state = kFailed;
  writeDownloadProgress(core.profileStores, *slot);
  return 1;
}

std::span<DownloadSlot> CoreDownloadHost::downloadSlots() { return core_.downloads.slots; }

void CoreDownloadHost::writeDownloadProgress(DownloadSlot& slot) {
  // The member of the same name hides the free function, so the qualifier is needed to reach it.
  vell::writeDownloadProgress(core_.profileStores, slot);
}

bool CoreDownloadHost::cancelEngineDownload(std::uint32_t id) {
  DownloadServices* services = downloadServices(core_);
  return services != nullptr && services->cancelEngineDownload(id);
}

std::uint64_t CoreDownloadHost::processStartTime(std::uint32_t processId) {
  return core_.services.platform->processStartTime(processId);
}

std::uint32_t CoreDownloadHost::currentProcessId() { return core_.process.profile.identity.processId; }

bool CoreDownloadHost::revealInFolder(const char* path) {
  DownloadServices* services = downloadServices(core_);
  return services != nullptr && services->revealInFolder(path);
}

}  // namespace vell

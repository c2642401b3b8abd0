// The live progress of downloads (64 slots, one per row of downloads.sqlite3
// being written), the records the engine binding makes as a download starts,
// chooses its file, progresses and ends, and the downloads page's open,
// retry and preference reads. Downloads are recorded only while the
// downloads plug-in (the provider of downloads.manage) is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "profile/download_store.h"

namespace vell {

struct BrowserCore;

// What the download Parts ask of the engine binding and the platform.
class DownloadServices {
 public:
  virtual ~DownloadServices() = default;
  // The engine binding's link download (a hidden view that turns an address
  // into a download for a store row).
  virtual bool canStartLinkDownload() = 0;
  virtual bool startLinkDownload(std::uint32_t rowId, const char* address) = 0;
  // False when no engine download has that row id.
  virtual bool cancelEngineDownload(std::uint32_t rowId) = 0;
  // The attachment service's verdict without opening: 0 allowed, 1 missing,
  // 3 blocked, 4 error, 5 the service will ask the user itself.
  virtual std::uint32_t checkDownloadedFile(const char* path) = 0;
  // Opens the file with its default application: 0 opened, 2 cancelled,
  // 3 blocked or denied, 4 error. `promptExpected`: the check answered 5.
  virtual std::uint32_t executeDownloadedFile(const char* path, bool promptExpected) = 0;
  // The user's Downloads folder as UTF-8 into `out`; false when unknown.
  virtual bool knownDownloadsFolder(char* out, std::size_t capacity) = 0;
  virtual bool revealInFolder(const char* path) = 0;
};

struct DownloadSlots {
  DownloadSlot slots[kDownloadSlotCount];
  std::uint8_t openInProgress;
};

inline constexpr std::string_view kDownloadToastTitle = "下载";

// The folder the downloads go to and whether the user is asked each time.
struct DownloadFolder {
  std::string_view folder;  // empty: none known
  bool custom = false;
  bool ask = true;
};

// The engine binding's calls as a download goes on. Each does nothing while
// the core shuts down.
// A new row (state 0) for a download from `source`; 0 when not recorded.
std::uint32_t recordDownloadStart(BrowserCore& core, std::string_view source);
void recordDownloadPath(BrowserCore& core, std::uint32_t rowId, std::string_view path);
// A total of 0 gives none; a total below what arrived becomes 0.
void addDownloadProgress(BrowserCore& core, std::uint32_t rowId, std::uint64_t bytes, std::uint64_t total);
// Outcome 0 finished, 1 failed, 2 cancelled, anything else interrupted.
void setDownloadFinalState(BrowserCore& core, std::uint32_t rowId, std::uint32_t outcome);

// The download rows of a saved page and of the engine's downloads: claims a
// free slot and inserts the row; 0 when no slot or row is available.
std::uint32_t insertDownloadRecord(BrowserCore& core, std::string_view source);
// The chosen path; the slot and the row go to state 1.
void markDownloadSaved(BrowserCore& core, std::uint32_t rowId, std::string_view path);
DownloadSlot* findDownloadSlot(BrowserCore& core, std::uint32_t rowId);

// Writes the slot's row; frees the slot when the write completes.
void writeDownloadProgress(ProfileStores& stores, DownloadSlot& slot);
// The tick: every slot in a final state is written and freed.
void writeFinishedDownloadRows(BrowserCore& core);
// Shut-down: unfinished downloads become interrupted and every row is written.
void interruptDownloadsAtShutdown(BrowserCore& core);

// The preferences plug-in's folder and ask flag; false without a usable
// provider, in a private window, while shutting down or when there is no
// folder that fits `capacity`. `ask` is left alone when the provider is missing.
bool readDownloadPreferences(BrowserCore& core, char* buffer, std::size_t capacity, bool& ask);
DownloadFolder getDownloadFolder(BrowserCore& core, char (&scratch)[4096]);

bool activePageMayOpenDownloads(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId);
bool activePageMaySetDownloadPrefs(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId);

// 0 opened, 1 not found, 2 cancelled, 3 blocked, 4 refused or failed.
std::uint32_t openDownloadedFile(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId,
                                 std::uint32_t rowId);
// 0 restarted, 1 refused or failed, 2 busy.
std::uint32_t retryDownload(BrowserCore& core, std::uint64_t tabId, std::uint32_t rowId);

// The downloads list's view of the core.
class CoreDownloadHost final : public DownloadHost {
 public:
  explicit CoreDownloadHost(BrowserCore& core) : core_(core) {}
  std::span<DownloadSlot> downloadSlots() override;
  void writeDownloadProgress(DownloadSlot& slot) override;
  bool cancelEngineDownload(std::uint32_t id) override;
  std::uint64_t processStartTime(std::uint32_t processId) override;
  std::uint32_t currentProcessId() override;
  bool revealInFolder(const char* path) override;

 private:
  BrowserCore& core_;
};

}  // namespace vell

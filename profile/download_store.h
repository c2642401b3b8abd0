// The downloads table of downloads.sqlite3 (one row per download, the 500
// newest finished rows kept by the trigger `limit_finished_downloads`) and
// the operations of the downloads list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/browser_types.h"
#include "common/result.h"
#include "profile/profile_stores.h"

namespace vell {

inline constexpr std::size_t kDownloadPageLimit = 24;
inline constexpr std::size_t kDownloadSlotCount = 64;

// The browser core's record of one live download.
struct DownloadSlot {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::uint32_t id = 0;  // the row id; 0 = free slot
  std::uint8_t state = 0;  // DownloadState
  std::uint8_t cancelRequested = 0;
};

// What the downloads list needs of the browser core and the native shell.
class DownloadHost {
 public:
  virtual ~DownloadHost() = default;
  virtual std::span<DownloadSlot> downloadSlots() = 0;
  // Writes the slot's row (writeDownloadProgress); frees the slot on success.
  virtual void writeDownloadProgress(DownloadSlot& slot) = 0;
  // False when the engine has no live download with that id.
  virtual bool cancelEngineDownload(std::uint32_t id) = 0;
  // Creation time of a running process in FILETIME units, 0 when it is gone.
  virtual std::uint64_t processStartTime(std::uint32_t processId) = 0;
  virtual std::uint32_t currentProcessId() = 0;
  virtual bool revealInFolder(const char* path) = 0;
};

enum class DownloadFilter : std::uint8_t { All = 0, Active = 1, Complete = 2, Unsuccessful = 3 };

struct DownloadRecord {
  std::uint32_t id = 0;
  std::string_view name;  // the file name part of the path, in the arena
  DownloadState state = DownloadState::Choosing;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  std::int64_t startedAt = 0;
  bool cancellable = false;
  bool openable = false;  // set by the plug-in API, never here
  bool retryable = false;
};

struct DownloadPage {
  std::size_t count = 0;
  std::uint32_t next = 0;
  bool more = false;
};

struct DownloadQuery {
  std::string_view query;  // at most 256 bytes, matched against the whole path
  std::optional<std::uint32_t> before;
  DownloadFilter filter = DownloadFilter::All;
};

Result<DownloadPage> listDownloads(ProfileStores& stores, DownloadHost& host, Arena& arena, const DownloadQuery& query,
                                   std::span<DownloadRecord, kDownloadPageLimit> records);
// Removes the complete downloads only.
Result<std::uint32_t> clearFinishedDownloads(ProfileStores& stores, DownloadHost& host);
// InvalidParams for a download that is unfinished and still alive.
Status removeDownloadRecord(ProfileStores& stores, DownloadHost& host, std::uint32_t id);
Status cancelDownload(DownloadHost& host, std::uint32_t id);
// The NUL-terminated path of a complete download, in the arena.
Result<std::string_view> completedDownloadPath(ProfileStores& stores, Arena& arena, std::uint32_t id);
Status revealDownload(ProfileStores& stores, DownloadHost& host, Arena& arena, std::uint32_t id);

// The table's writes that the browser core makes as a download goes on.
// A new row in state 0 (choosing) owned by this process.
Result<std::uint32_t> insertDownloadRow(ProfileStores& stores, std::int64_t startedMs, std::uint32_t ownerPid,
                                        std::uint64_t ownerBirth, std::string_view source);
// The chosen path, with state 1 (transferring).
Status setDownloadPath(ProfileStores& stores, std::uint32_t id, std::string_view path);
// Progress and state ("UPDATE downloads SET state=?1,received=?2,total=?3 WHERE id=?4").
Status writeDownloadRow(ProfileStores& stores, std::uint32_t id, std::uint8_t state, std::uint64_t received,
                        std::uint64_t total);

}  // namespace vell

// Engine downloads: the context's download client, the 64-row table that
// ties each engine download to its tab and its downloads-store row, the
// destination decision (automatic in the preference folder, else the save
// dialog), the link download in a hidden view, cancellation and the
// self-test's forced destination. Records and progress go to the browser
// core through DownloadRecords; tab events 8 and 9 tell it about starts and ends.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engineapi/engine_clients.h"
#include "shell/engine/web_view.h"

namespace vell {

inline constexpr std::size_t kEngineDownloadRows = 64;

struct EngineDownload {
  WKDownloadRef download;  // not retained; null = free row
  std::uint64_t tabId;     // 0 when none
  std::uint32_t rowId;     // 0 when not recorded
  wchar_t* chosenPath;     // owned; null until chosen
};

inline constexpr std::size_t kForcedDownloadPathBytes = 4096;

// The download table, the link download (one at a time) and the self-test's
// forced destination: the engine binding's one download record.
struct EngineDownloads {
  EngineDownload rows[kEngineDownloadRows] = {};
  // The hidden view (tab id 0) that turns a link into a download, null when
  // none; the downloads-store row it serves and when it gives up.
  EngineView* linkDownloadView = nullptr;
  std::uint32_t linkDownloadRowId = 0;
  std::uint64_t linkDownloadDeadline = 0;
  // 0 loading, 1 download requested, 2 download started, 3 download ended, 4 failed.
  std::uint8_t linkDownloadState = 0;
  // Empty: no forcing. 0 pending, 1 finished, -1 failed or cancelled.
  char forcedDownloadPath[kForcedDownloadPathBytes] = {};
  std::int32_t forcedDownloadResult = 0;
};

// The record, held in the engine's process-wide state.
EngineDownloads& engineDownloads();

// What the download client asks of the browser core and the dialogs; the
// program answers all of it, tests give their own (engine_neighbours.h).
struct DownloadRecords {
  virtual ~DownloadRecords() = default;
  // The downloads-store row of a new download; 0 when none was recorded.
  virtual std::uint32_t recordDownloadStart(const char* source) = 0;
  virtual void recordDownloadPath(std::uint32_t rowId, const char* path) = 0;
  virtual void addDownloadProgress(std::uint32_t rowId, std::uint64_t bytes, std::uint64_t total) = 0;
  virtual void setDownloadFinalState(std::uint32_t rowId, std::uint32_t outcome) = 0;
  // The preferences plug-in's folder (UTF-8) and ask flag; false leaves `ask` alone.
  virtual bool readDownloadPreferences(char* folder, std::size_t capacity, bool& ask) = 0;
  // The save dialog "保存下载" (it runs a nested message loop): true with the
  // chosen path. `folder` may be null.
  virtual bool chooseDownloadPath(const wchar_t* proposedName, const wchar_t* folder, wchar_t (&path)[4096]) = 0;
};

// The context's download client; its client info is `neighbours`, which
// outlives the engine.
WKContextDownloadClientV0 engineDownloadClient(const EngineNeighbours& neighbours);

// Asks the engine to cancel the download of a store row; false when no
// download has that row id.
bool cancelEngineDownload(const EngineNeighbours& neighbours, std::uint32_t rowId);

bool canStartLinkDownload();
bool startLinkDownload(const EngineNeighbours& neighbours, std::uint32_t rowId, const char* address);
void pollLinkDownload(const EngineNeighbours& neighbours, std::uint64_t nowMs);

// The self-test's destination: with a path, every next download goes there
// until the result is read. Answers 0 pending, 1 finished, -1 failed or
// cancelled; a final result is answered once, then forcing ends.
std::int32_t forceDownloadTarget(const char* path);

// Frees the rows' path copies and forgets the link download.
void shutDownEngineDownloads();

// The table, for tests.
const EngineDownload* engineDownloadRows();

}  // namespace vell

/*
 * Tracks engine downloads in a fixed table of rows and turns the engine's client callbacks into
 * downloads-store records and tab events. A start claims a row, later callbacks find it by its
 * engine handle, and an end frees it. Code that reports an end looks the row up first and does
 * nothing when it is gone, so a second report of the same end is dropped. A link download loads an
 * address in a hidden view, and pollLinkDownload has to be called repeatedly to time it out and to
 * destroy that view.
 */
#include "shell/engine/engine_downloads.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string_view>

#include "common/defect.h"
#include "common/utf.h"
#include "core/download_source.h"
#include "shell/engine/download_names.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/view_rules.h"

namespace vell {
namespace {

constexpr std::size_t kAddressBuffer = 4096;
// A path of 4,095 units can need up to 12,285 bytes as UTF-8 (three per unit), so conversion into
// this size can fail. The automatic choice then falls back to the dialog, and the dialog's path
// counts as not chosen.
constexpr std::size_t kPathBytes = 8192;
// Counts from startLinkDownload and covers only the time until the download starts; in state 2 the
// deadline is no longer looked at.
constexpr std::uint64_t kLinkDownloadTimeoutMs = 30000;
constexpr std::uint32_t kNoLength = 0xFFFFFFFFu;

// Indexed by the outcome given to endDownload, so the order is fixed: 0 finished, 1 failed, 2
// cancelled, 3 engine process crashed.
constexpr const char* kNotices[] = {"下载完成", "下载失败", "已取消下载", "下载已中断"};

// The download client's callbacks get the neighbours record as client info.
DownloadRecords& records(const void* clientInfo) { return neighboursOf(clientInfo).downloadRecords(); }

// The text may be null: a start and a cancelled dialog send the event without a notice.
void sendDownloadEvent(const void* clientInfo, std::uint64_t tabId, TabEventKind kind, const char* text) {
  neighboursOf(clientInfo).events().onViewEvent(kind, tabId, text);
}

const EngineApi& api() { return engineApi(); }
EngineDownloads& downloads() { return engineDownloads(); }

// Null is refused before the search because free rows hold a null handle; without that check a
// null download would match the first free row.
EngineDownload* rowOf(WKDownloadRef download) {
  if (download == nullptr) return nullptr;
  for (EngineDownload& row : downloads().rows) {
    if (row.download == download) return &row;
  }
  return nullptr;
}

// Id 0 means "not recorded" and several rows may carry it at once, so it never identifies a row.
EngineDownload* rowWithId(std::uint32_t rowId) {
  if (rowId == 0) return nullptr;
  for (EngineDownload& row : downloads().rows) {
    if (row.download != nullptr && row.rowId == rowId) return &row;
  }
  return nullptr;
}

// Null when all 64 rows are taken; the caller then leaves the new download without a row.
EngineDownload* freeRow() {
  for (EngineDownload& row : downloads().rows) {
    if (row.download == nullptr) return &row;
  }
  return nullptr;
}

// Blanks a row for reuse. The row id is compared with the link download's before the reset wipes
// it; a match sets state 3, which tells the next pollLinkDownload that the view can go and the
// outcome is already dealt with.
void freeRowAt(EngineDownload& row) {
  EngineDownloads& d = downloads();
  if (d.linkDownloadView != nullptr && row.rowId != 0 && row.rowId == d.linkDownloadRowId) d.linkDownloadState = 3;
  std::free(row.chosenPath);
  row = EngineDownload{};
}

// An empty path means that no destination is forced, so the first byte serves as the switch.
bool forcing() { return downloads().forcedDownloadPath[0] != '\0'; }

EngineView* viewOfPage(WKPageRef page) {
  if (page == nullptr) return nullptr;
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) {
    if (view->page == page) return view;
  }
  return nullptr;
}

// An engine string as whole UTF-8 ("" when it does not fit). Releases it.
void takeWhole(WKStringRef text, char* buffer, std::size_t size) {
  buffer[0] = '\0';
  if (text == nullptr) return;
  takeWholeText([&](char* out, std::size_t capacity) { return api().WKStringGetUTF8CString(text, out, capacity); },
                [&](const char* copied) { return api().WKStringIsEqualToUTF8CString(text, copied); }, buffer, size);
  api().WKRelease(text);
}

// The source of a GET download when it is a valid source address; "" otherwise.
void readSource(WKDownloadRef download, char (&source)[kAddressBuffer]) {
  source[0] = '\0';
  WKURLRequestRef request = api().WKDownloadCopyRequest(download);
  if (request == nullptr) return;
  // A method of 16 or more bytes does not fit, comes back as "" and so is not taken for GET.
  char method[16];
  takeWhole(api().WKURLRequestCopyHTTPMethod(request), method, sizeof method);
  if (std::strcmp(method, "GET") == 0) {
    WKURLRef url = api().WKURLRequestCopyURL(request);
    if (url != nullptr) {
      WKStringRef text = api().WKURLCopyString(url);
      // The address text is a separate object, so the URL can be released before the text is read;
      // takeWhole releases the text itself.
      api().WKRelease(url);
      takeWhole(text, source, sizeof source);
    }
    if (!isValidDownloadSource(source)) source[0] = '\0';
  }
  api().WKRelease(request);
}

void onDownloadStart(WKContextRef, WKDownloadRef download, const void* clientInfo) {
  WKPageRef page = api().WKDownloadGetOriginatingPage(download);
  EngineDownloads& d = downloads();
  // The page alone tells a link download from an ordinary one: it must be the page of the hidden
  // view.
  const bool linkDownload = d.linkDownloadView != nullptr && page != nullptr && page == d.linkDownloadView->page;
  // Only state 1 may start. A further start from the hidden page in state 2 or later gets no row,
  // so one link request ties at most one download to its store row.
  if (linkDownload && d.linkDownloadState != 1) return;
  EngineDownload* row = freeRow();
  if (row == nullptr) {
    // State 4 makes the next poll record the failure and destroy the hidden view without waiting
    // for the deadline.
    if (linkDownload) d.linkDownloadState = 4;
    return;
  }
  // The store row already exists, since startLinkDownload was given its id, so nothing new is
  // recorded. The tab id stays 0 and the download sends no tab events.
  if (linkDownload) {
    *row = EngineDownload{download, 0, d.linkDownloadRowId, nullptr};
    d.linkDownloadState = 2;
    return;
  }
  char source[kAddressBuffer];
  readSource(download, source);
  *row = EngineDownload{download, 0, records(clientInfo).recordDownloadStart(source), nullptr};
  EngineView* view = viewOfPage(page);
  // A page that is null, unknown or in a view without a tab leaves the row's tab id at 0; its end
  // then sends no event either.
  if (view != nullptr && view->tabId != 0) {
    row->tabId = view->tabId;
    sendDownloadEvent(clientInfo, row->tabId, TabEventKind::DownloadStarted, nullptr);
  }
}

void onDownloadResponse(WKContextRef, WKDownloadRef download, WKURLResponseRef response, const void* clientInfo) {
  EngineDownload* row = rowOf(download);
  if (row == nullptr || row->rowId == 0 || response == nullptr) return;
  // The engine gives 32 bits: no announced length arrives as 0xFFFFFFFF.
  const std::uint32_t length = api().WKURLResponseGetExpectedContentLength(response);
  // Passes zero bytes and only the announced total; onDownloadData does the reverse, with the
  // received bytes and a total of 0.
  if (length != kNoLength) records(clientInfo).addDownloadProgress(row->rowId, 0, length);
}

void onDownloadData(WKContextRef, WKDownloadRef download, std::uint64_t length, const void* clientInfo) {
  EngineDownload* row = rowOf(download);
  if (row != nullptr && row->rowId != 0) records(clientInfo).addDownloadProgress(row->rowId, length, 0);
}

void endDownload(const void* clientInfo, WKDownloadRef download, std::uint32_t outcome) {
  EngineDownload* row = rowOf(download);
  if (row == nullptr) return;
  // Both ids are copied out first because freeRowAt blanks the row. Freeing it before the calls
  // below also means that they already see the download as gone.
  const std::uint64_t tabId = row->tabId;
  const std::uint32_t rowId = row->rowId;
  freeRowAt(*row);
  if (rowId != 0) records(clientInfo).setDownloadFinalState(rowId, outcome);
  // While a destination is forced, the end of any download that has a row sets the result: 1 for
  // outcome 0, -1 for outcomes 1 to 3.
  if (forcing()) downloads().forcedDownloadResult = outcome == 0 ? 1 : -1;
  if (tabId != 0) sendDownloadEvent(clientInfo, tabId, TabEventKind::DownloadEnded, kNotices[outcome]);
}

void onDownloadFinish(WKContextRef, WKDownloadRef download, const void* clientInfo) {
  endDownload(clientInfo, download, 0);
}
void onDownloadFail(WKContextRef, WKDownloadRef download, WKErrorRef, const void* clientInfo) {
  endDownload(clientInfo, download, 1);
}
void onDownloadCancel(WKContextRef, WKDownloadRef download, const void* clientInfo) {
  endDownload(clientInfo, download, 2);
}
void onDownloadProcessCrash(WKContextRef, WKDownloadRef download, const void* clientInfo) {
  endDownload(clientInfo, download, 3);
}

// The created string is not released here; its reference passes on as the destination callback's
// return value.
WKStringRef answerPath(const char* path) { return api().WKStringCreateWithUTF8CString(path); }

bool isExistingDirectory(const wchar_t* folder) {
  const DWORD attributes = GetFileAttributesW(folder);
  // The failure value has all bits set, the directory bit included, so testing that bit alone
  // would take a missing folder for an existing one.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileProbe probeFile(const char16_t* path) {
  if (GetFileAttributesW(reinterpret_cast<const wchar_t*>(path)) != INVALID_FILE_ATTRIBUTES) return FileProbe::Exists;
  // Only "file not found" proves the name free. Other errors, such as a missing folder or denied
  // access, give Failed, which ends the search instead of trying the next number.
  return GetLastError() == ERROR_FILE_NOT_FOUND ? FileProbe::Missing : FileProbe::Failed;
}

// A path chosen for another download may not exist on disk yet, so the file probe alone could hand
// out the same name twice. The row itself is skipped so that a path it already holds does not
// block its own choice.
bool chosenByAnotherRow(const EngineDownload* self, std::u16string_view path) {
  for (const EngineDownload& row : downloads().rows) {
    if (&row == self || row.chosenPath == nullptr) continue;
    if (samePathIgnoringCase(reinterpret_cast<const char16_t*>(row.chosenPath), path)) return true;
  }
  return false;
}

// Stores the row's copy of its chosen path and its UTF-8 form.
bool takeChosenPath(EngineDownload& row, const wchar_t* path, char (&utf8)[kPathBytes]) {
  const std::size_t units = std::wcslen(path);
  // Conversion and allocation come before the old path is freed, so a failure leaves the row as it
  // was.
  auto converted = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path), units), utf8, sizeof utf8);
  if (!converted) return false;
  auto* copy = static_cast<wchar_t*>(std::malloc((units + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return false;
  std::memcpy(copy, path, (units + 1) * sizeof(wchar_t));
  std::free(row.chosenPath);
  row.chosenPath = copy;
  return true;
}

// The automatic destination in the preference folder; null when the dialog must ask.
WKStringRef chooseAutomatically(const void* clientInfo, EngineDownload& row, const wchar_t* folder,
                                std::u16string_view name, bool* allowOverwrite) {
  // The folder comes from the preferences and may be relative or gone by now; either case answers
  // null, and the dialog takes over.
  if (!isAbsoluteFolderForm(reinterpret_cast<const char16_t*>(folder)) || !isExistingDirectory(folder)) return nullptr;
  char16_t candidate[kDestinationUnits];
  auto chosen = chooseFreeDestination(
      reinterpret_cast<const char16_t*>(folder), name, [](const char16_t* path) { return probeFile(path); },
      [&](std::u16string_view path) { return chosenByAnotherRow(&row, path); }, candidate);
  if (!chosen) return nullptr;
  char utf8[kPathBytes];
  if (!takeChosenPath(row, reinterpret_cast<const wchar_t*>(candidate), utf8)) return nullptr;
  *allowOverwrite = false;
  // The store gets the UTF-8 form, while the row keeps the wide form that later choices are
  // compared with.
  if (row.rowId != 0) records(clientInfo).recordDownloadPath(row.rowId, utf8);
  return answerPath(utf8);
}

// The user cancelled the dialog: the download ends as cancelled.
void endAfterCancelledDialog(const void* clientInfo, WKDownloadRef download) {
  EngineDownload* row = rowOf(download);
  if (row == nullptr) return;
  const std::uint64_t tabId = row->tabId;
  const std::uint32_t rowId = row->rowId;
  // With the row gone, a later end callback for this download finds nothing and reports nothing
  // more.
  freeRowAt(*row);
  if (rowId != 0) records(clientInfo).setDownloadFinalState(rowId, 2);
  if (forcing()) downloads().forcedDownloadResult = -1;
  if (tabId != 0) sendDownloadEvent(clientInfo, tabId, TabEventKind::DownloadEnded, nullptr);
}

WKStringRef askWithDialog(const void* clientInfo, WKDownloadRef download, const char16_t* name, const wchar_t* folder,
                          bool* allowOverwrite) {
  // Remembered before the dialog opens, to tell a download that lost its row meanwhile from one
  // that never had a row because the table was full.
  const bool hadRow = rowOf(download) != nullptr;
  wchar_t path[4096];
  std::memset(path, 0, sizeof path);
  const wchar_t* proposed = name[0] != u'\0' ? reinterpret_cast<const wchar_t*>(name) : L"download";
  // Copies at most 4,095 units into the zeroed buffer, so the last unit stays NUL even for a
  // longer name.
  std::wcsncpy(path, proposed, 4095);
  const bool chosen = records(clientInfo).chooseDownloadPath(proposed, folder, path);
  // The chooser may have filled the whole buffer, so the end is set again before wcslen reads it.
  path[4095] = L'\0';
  char utf8[kPathBytes];
  const std::size_t units = std::wcslen(path);
  // A refused dialog, an empty path and a path that does not convert into the UTF-8 buffer all end
  // the download as cancelled.
  if (!chosen || units == 0 ||
      !utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path), units), utf8, sizeof utf8)) {
    endAfterCancelledDialog(clientInfo, download);
    return nullptr;
  }
  // The dialog's nested loop kept the browser running: the download may
  // have ended and its row gone to another download meanwhile.
  EngineDownload* row = rowOf(download);
  // The download ended while the dialog was open, so the chosen path is dropped. One that had no
  // row from the start goes on and gets its path, but nothing is recorded for it.
  if (hadRow && row == nullptr) return nullptr;
  *allowOverwrite = true;  // the dialog asked about overwriting
  if (row != nullptr) {
    if (!takeChosenPath(*row, path, utf8)) return nullptr;
    if (row->rowId != 0) records(clientInfo).recordDownloadPath(row->rowId, utf8);
  }
  return answerPath(utf8);
}

// Decides in a fixed order: the forced path, then the automatic choice in the preference folder,
// then the dialog. The forced path comes first, so neither preferences nor dialog can hold it up.
WKStringRef decideDownloadDestination(WKContextRef, WKDownloadRef download, WKStringRef suggested,
                                      bool* allowOverwrite, const void* clientInfo) {
  EngineDownload* row = rowOf(download);
  if (forcing()) {
    const char* forcedPath = downloads().forcedDownloadPath;
    *allowOverwrite = false;
    if (row != nullptr && row->rowId != 0) records(clientInfo).recordDownloadPath(row->rowId, forcedPath);
    return answerPath(forcedPath);
  }
  char16_t name[256] = {};
  std::size_t nameUnits = 0;
  if (suggested != nullptr) {
    char copied[kSuggestedNameBuffer];
    const std::size_t written = api().WKStringGetUTF8CString(suggested, copied, sizeof copied);
    if (auto units = usableDownloadName(copied, written, name)) nameUnits = *units;
  }
  char folder8[4096];
  // Starts as true so that a failed read of the preferences leads to the dialog.
  bool ask = true;
  wchar_t folder[4096] = {};
  if (records(clientInfo).readDownloadPreferences(folder8, sizeof folder8, ask)) {
    // A folder that does not convert is cleared and counts as unknown; the dialog then opens
    // without a folder.
    if (!utf8ToUtf16(folder8, reinterpret_cast<char16_t*>(folder), 4096)) folder[0] = L'\0';
  }
  const bool folderKnown = folder[0] != L'\0';
  // The automatic choice needs a usable name, a known folder, an ask flag that is off, and a row
  // to keep the chosen path in. If it fails, the dialog still gets the same name and folder.
  if (nameUnits != 0 && folderKnown && !ask && row != nullptr) {
    WKStringRef automatic =
        chooseAutomatically(clientInfo, *row, folder, std::u16string_view(name, nameUnits), allowOverwrite);
    if (automatic != nullptr) return automatic;
  }
  return askWithDialog(clientInfo, download, name, folderKnown ? folder : nullptr, allowOverwrite);
}

// A cancellation's request: the neighbours and the row, owned by the
// request and freed by its completion.
struct CancelRequest {
  const EngineNeighbours* neighbours;
  std::uint32_t rowId;
};

void onCancelled(WKDataRef, const void* context) {
  // Takes ownership at once, so the request is freed on the early return as well.
  const std::unique_ptr<const CancelRequest> request(static_cast<const CancelRequest*>(context));
  const std::uint32_t rowId = request->rowId;
  // Looks the row up again by id instead of keeping a pointer: the download may have ended since
  // the request, and its slot may now serve another.
  EngineDownload* row = rowWithId(rowId);
  if (row == nullptr) return;
  const std::uint64_t tabId = row->tabId;
  freeRowAt(*row);
  request->neighbours->downloadRecords().setDownloadFinalState(rowId, 2);
  if (forcing()) downloads().forcedDownloadResult = -1;
  if (tabId != 0) request->neighbours->events().onViewEvent(TabEventKind::DownloadEnded, tabId, kNotices[2]);
}

void forgetLinkDownload() {
  EngineDownloads& d = downloads();
  EngineView* view = d.linkDownloadView;
  // The record is cleared before the view is destroyed, so code that runs during the destruction
  // finds no link download and no pointer to the dying view.
  d.linkDownloadView = nullptr;
  d.linkDownloadRowId = 0;
  d.linkDownloadState = 0;
  if (view != nullptr) destroyWebView(view);
}

}  // namespace

EngineDownloads& engineDownloads() { return engineState().downloads; }

WKContextDownloadClientV0 engineDownloadClient(const EngineNeighbours& neighbours) {
  WKContextDownloadClientV0 client{};
  client.base.version = kVellDownloadClientVersion;
  client.base.clientInfo = &neighbours;
  client.didStart = onDownloadStart;
  client.didReceiveResponse = onDownloadResponse;
  client.didReceiveData = onDownloadData;
  client.decideDestinationWithSuggestedFilename = decideDownloadDestination;
  client.didFinish = onDownloadFinish;
  client.didFail = onDownloadFail;
  client.didCancel = onDownloadCancel;
  client.processDidCrash = onDownloadProcessCrash;
  return client;
}

bool cancelEngineDownload(const EngineNeighbours& neighbours, std::uint32_t rowId) {
  EngineDownload* row = rowWithId(rowId);
  if (row == nullptr) return false;
  auto* request = new (std::nothrow) CancelRequest{&neighbours, rowId};
  if (request == nullptr) return false;
  // From here the request belongs to onCancelled. The row stays in place until that completion or
  // an end callback frees it, so true means "requested", not "cancelled".
  api().WKDownloadCancel(row->download, request, onCancelled);
  return true;
}

// Asks for a free row in advance, but does not reserve it: other downloads can still fill the
// table before this one starts, which ends in state 4.
bool canStartLinkDownload() { return downloads().linkDownloadView == nullptr && freeRow() != nullptr; }

bool startLinkDownload(const EngineNeighbours& neighbours, std::uint32_t rowId, const char* address) {
  if (!canStartLinkDownload() || address == nullptr || !isValidDownloadSource(address)) return false;
  EngineView* view = createWebPageView(neighbours, 0);
  if (view == nullptr) return false;
  EngineDownloads& d = downloads();
  // The record is filled in before loadUrl, so a callback raised by the load already finds its
  // view, row id and deadline.
  d.linkDownloadView = view;
  d.linkDownloadRowId = rowId;
  d.linkDownloadDeadline = neighbours.nowMs() + kLinkDownloadTimeoutMs;
  d.linkDownloadState = 0;
  if (!loadUrl(view, address)) {
    // No final state is recorded for the store row on this path; the false answer is the only
    // report.
    forgetLinkDownload();
    return false;
  }
  return true;
}

void pollLinkDownload(const EngineNeighbours& neighbours, std::uint64_t nowMs) {
  const EngineDownloads& d = downloads();
  if (d.linkDownloadView == nullptr || d.linkDownloadState == 2) return;
  // Started at 10,000 ms, the deadline is 40,000: a poll at 39,999 in state 0 or 1 leaves things
  // alone, one at 40,000 records a failure. States 3 and 4 skip the wait.
  if (d.linkDownloadState <= 1 && nowMs < d.linkDownloadDeadline) return;
  // In state 3 the code that freed the row records the outcome, so writing a failure here would
  // overwrite it.
  if (d.linkDownloadState != 3) neighbours.downloadRecords().setDownloadFinalState(d.linkDownloadRowId, 1);
  forgetLinkDownload();
}

// Null only reads the result. A path of up to 4,095 bytes replaces the target and resets the
// result to pending; a longer one is ignored and leaves the earlier target in force.
std::int32_t forceDownloadTarget(const char* path) {
  EngineDownloads& d = downloads();
  if (path != nullptr) {
    const std::size_t length = std::strlen(path);
    if (length < sizeof d.forcedDownloadPath) {
      std::memcpy(d.forcedDownloadPath, path, length + 1);
      d.forcedDownloadResult = 0;
    }
  }
  const std::int32_t result = d.forcedDownloadResult;
  if (result != 0) {
    // A final result is read once: forcing ends and the next call starts afresh.
    d.forcedDownloadPath[0] = '\0';
    d.forcedDownloadResult = 0;
  }
  return result;
}

void shutDownEngineDownloads() {
  // Rows are blanked without recording an outcome or sending an event, unlike the end of a single
  // download.
  for (EngineDownload& row : downloads().rows) {
    std::free(row.chosenPath);
    row = EngineDownload{};
  }
  forgetLinkDownload();
}

const EngineDownload* engineDownloadRows() { return downloads().rows; }

}  // namespace vell

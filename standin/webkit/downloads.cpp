/*
 * Downloads an address to a file while telling a client of each stage, split between a detached
 * reader thread and the browser thread. The reader fetches, gathers the body into chunks and posts
 * everything as tasks; the browser thread owns the run's state, asks the client for a destination
 * and writes one arrival per task. Client calls may cancel the download or pump messages, so the
 * code tests the stage again after those that it continues from. Endings go through endRun, which
 * closes the run before the client is told.
 */
#include "standin/webkit/downloads.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "standin/model/text_codec.h"
#include "standin/runtime/engine_log.h"
#include "standin/webkit/dispatcher.h"
#include "standin/webkit/fetch.h"
#include "standin/webkit/ui_objects.h"
#include "standin/webkit/values.h"

namespace vell::standin {
namespace {

constexpr std::size_t kMaxChunkBytes = 1u << 20;

// At most this much data in one chunk: 1 MiB, or the bytes that
// VELL_STANDIN_DOWNLOAD_CHUNK names (the benchmark's 64 KiB chunks).
std::size_t chunkLimit() {
  wchar_t text[32];
  const DWORD length = GetEnvironmentVariableW(L"VELL_STANDIN_DOWNLOAD_CHUNK", text, 32);
  // Zero means unset or empty; 32 or more means the value did not fit and the buffer holds nothing
  // usable.
  if (length == 0 || length >= 32) return kMaxChunkBytes;
  const unsigned long value = std::wcstoul(text, nullptr, 10);
  // "65536" is taken as it is, while "512", "2000000" and text that is no number (read as 0) fall
  // back to 1 MiB.
  return value >= 1024 && value <= kMaxChunkBytes ? value : kMaxChunkBytes;
}
// A pause this long in the data ends a chunk.
constexpr unsigned long kPauseMs = 80;

// A run moves through these in order, but may jump to Ended from each of the others. Ended is
// final, and tasks still queued for the run test for it.
enum class Stage { Fetching, Deciding, Writing, Ended };

struct Arrival {
  enum class Kind { Data, Finish, Fail } kind;
  std::string bytes;   // Data
  std::string reason;  // Fail
};

// Shared by gRuns, the queued tasks and the reader thread, so it outlives its removal from gRuns
// for as long as one of them needs it. The reader looks only at the atomic flag; the other fields
// belong to the browser thread once the reader has started.
struct DownloadRun {
  Ref<ContextObject> context;
  Ref<DownloadObject> download;
  WKContextDownloadClientV0 client{};
  std::uint64_t pageId = 0;
  Stage stage = Stage::Fetching;
  std::atomic<bool> stopped{false};  // the reader thread stops at its next read
  std::deque<Arrival> arrivals;      // browser thread only
  bool pumpPosted = false;
  std::size_t written = 0;
  HANDLE file = INVALID_HANDLE_VALUE;  // opened at the first data
  std::wstring path;
  bool allowOverwrite = false;
};

// Running downloads (browser thread only).
std::vector<std::shared_ptr<DownloadRun>> gRuns;
bool gCancelCallbackFirst = false;

WKContextRef contextRef(DownloadRun& run) { return toRef<WKContextRef>(run.context.get()); }
WKDownloadRef downloadRef(DownloadRun& run) { return toRef<WKDownloadRef>(run.download.get()); }
const void* info(DownloadRun& run) { return run.client.base.clientInfo; }

LogEntry callbackLog(DownloadRun& run, const char* name) {
  LogEntry entry("callback", name);
  entry.page(run.pageId);
  return entry;
}

// Removes only a file that this run itself opened. The handle is closed first because it was
// opened without sharing, which would make the deletion fail.
void closeFile(DownloadRun& run, bool remove) {
  const bool opened = run.file != INVALID_HANDLE_VALUE;
  if (opened) CloseHandle(run.file);
  run.file = INVALID_HANDLE_VALUE;
  if (remove && opened && !run.path.empty()) DeleteFileW(run.path.c_str());
}

// The file comes into being with the first data (or the finish), as the
// engine's does: a destination only decided is not yet on disk.
bool openFile(DownloadRun& run) {
  if (run.file != INVALID_HANDLE_VALUE) return true;
  // CREATE_NEW refuses a file that appeared after the destination was checked, so it is not
  // overwritten without the client's leave.
  run.file = CreateFileW(run.path.c_str(), GENERIC_WRITE, 0, nullptr, run.allowOverwrite ? CREATE_ALWAYS : CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (run.file != INVALID_HANDLE_VALUE) return true;
  run.path.clear();  // not ours: never removed
  return false;
}

// Ends the run before its client hears of it: nothing later reaches the client.
void endRun(const std::shared_ptr<DownloadRun>& run, bool removeFile) {
  run->stage = Stage::Ended;
  run->stopped = true;
  run->arrivals.clear();
  closeFile(*run, removeFile);
  // The argument must be the caller's own pointer, not an element of gRuns: erasing shifts the
  // elements and would change the value being compared. That own pointer also keeps the run alive
  // for the client call that follows.
  std::erase(gRuns, run);
}

void endCancelled(const std::shared_ptr<DownloadRun>& run) {
  endRun(run, true);
  callbackLog(*run, "downloadDidCancel").emit();
  if (run->client.didCancel != nullptr) run->client.didCancel(contextRef(*run), downloadRef(*run), info(*run));
}

void endFailed(const std::shared_ptr<DownloadRun>& run, const std::string& reason) {
  endRun(run, true);
  callbackLog(*run, "downloadDidFail").text("reason", reason).emit();
  if (run->client.didFail != nullptr) run->client.didFail(contextRef(*run), downloadRef(*run), nullptr, info(*run));
}

void endFinished(const std::shared_ptr<DownloadRun>& run) {
  // An empty body brings no data arrival, so this call is what creates the zero-byte file. For a
  // longer body the file is already open and nothing changes.
  if (!openFile(*run)) return endFailed(run, "destination");
  endRun(run, false);
  callbackLog(*run, "downloadDidFinish").unsignedNumber("bytes", run->written).emit();
  if (run->client.didFinish != nullptr) run->client.didFinish(contextRef(*run), downloadRef(*run), info(*run));
}

void writeChunk(const std::shared_ptr<DownloadRun>& run, const std::string& bytes) {
  if (!openFile(*run)) return endFailed(run, "destination");
  DWORD done = 0;
  // A short write counts as a failure too; endFailed then deletes the partial file.
  if (!WriteFile(run->file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done != bytes.size()) {
    return endFailed(run, "write");
  }
  run->written += bytes.size();
  callbackLog(*run, "downloadDidReceiveData").unsignedNumber("length", bytes.size()).emit();
  if (run->client.didReceiveData != nullptr) {
    run->client.didReceiveData(contextRef(*run), downloadRef(*run), bytes.size(), info(*run));
  }
}

void postPump(const std::shared_ptr<DownloadRun>& run);

// One arrival a task, and only once the destination is open: data that
// comes while the client decides (its dialog's loop runs tasks) waits.
void pumpOne(const std::shared_ptr<DownloadRun>& run) {
  if (run->stage != Stage::Writing || run->arrivals.empty()) return;
  // Taken off the queue before it is handled, so a client callback that pumps messages and
  // re-enters here cannot process it twice.
  Arrival arrival = std::move(run->arrivals.front());
  run->arrivals.pop_front();
  switch (arrival.kind) {
    case Arrival::Kind::Data: writeChunk(run, arrival.bytes); break;
    case Arrival::Kind::Finish: endFinished(run); break;
    case Arrival::Kind::Fail: endFailed(run, arrival.reason); break;
  }
  // Handling the arrival may have ended the run, through a write error or a cancel from the
  // client's callback, so the stage is read again.
  if (run->stage == Stage::Writing && !run->arrivals.empty()) postPump(run);
}

void postPump(const std::shared_ptr<DownloadRun>& run) {
  // At most one pump is pending per run. The flag is cleared before pumpOne runs, which lets
  // pumpOne post the next one.
  if (run->pumpPosted) return;
  run->pumpPosted = true;
  postTask([run] {
    run->pumpPosted = false;
    pumpOne(run);
  });
}

// From the reader thread.
void postArrival(const std::shared_ptr<DownloadRun>& run, Arrival arrival) {
  postTask([run, arrival = std::move(arrival)]() mutable {
    // A chunk posted before a cancel can arrive after it and is dropped here.
    if (run->stage == Stage::Ended) return;
    run->arrivals.push_back(std::move(arrival));
    postPump(run);
  });
}

std::string suggestedName(const FetchResult& headers) {
  if (!headers.suggestedFilename.empty()) return headers.suggestedFilename;
  const std::string& url = headers.finalUrl;
  const std::string path = url.substr(0, url.find_first_of("?#"));
  // "/a/b.zip?x=1" gives "b.zip", and a path ending in a slash gives an empty name. Without a
  // slash, rfind returns npos, npos + 1 wraps to 0 and the whole text is kept.
  return path.substr(path.rfind('/') + 1);
}

void receiveResponse(const std::shared_ptr<DownloadRun>& run, const FetchResult& headers) {
  if (run->stage != Stage::Fetching) return;
  Ref<UrlResponseObject> response = Ref<UrlResponseObject>::adopt(makeObject<UrlResponseObject>(run->pageId));
  response->url = headers.finalUrl;
  response->status = headers.status;
  response->mimeType = headers.mimeType;
  response->expectedLength = headers.expectedLength;
  response->attachment = headers.attachment;
  response->suggestedFilename = headers.suggestedFilename;
  callbackLog(*run, "downloadDidReceiveResponse").number("expectedLength", headers.expectedLength).emit();
  if (run->client.didReceiveResponse != nullptr) {
    run->client.didReceiveResponse(contextRef(*run), downloadRef(*run), toRef<WKURLResponseRef>(response.get()),
                                   info(*run));
  }
  // The client may have cancelled inside didReceiveResponse; it must not be asked for a
  // destination after that.
  if (run->stage != Stage::Fetching) return;
  const std::string name = suggestedName(headers);
  Ref<StringObject> suggested = Ref<StringObject>::adopt(makeString(name, run->pageId));
  bool allowOverwrite = false;
  WKStringRef answer = nullptr;
  // Set before the client is asked, since its dialog may pump messages: arrivals then pile up, and
  // pumpOne leaves them alone until the stage is Writing.
  run->stage = Stage::Deciding;
  if (run->client.decideDestinationWithSuggestedFilename != nullptr) {
    answer = run->client.decideDestinationWithSuggestedFilename(
        contextRef(*run), downloadRef(*run), toRef<WKStringRef>(suggested.get()), &allowOverwrite, info(*run));
  }
  // The answer is adopted.
  Ref<StringObject> destination = Ref<StringObject>::adopt(
      answer != nullptr ? expectObjectOrNull<StringObject>(answer, "decideDestinationWithSuggestedFilename") : nullptr);
  callbackLog(*run, "downloadDestinationDecided")
      .text("suggested", name)
      .text("path", destination ? destination->utf8() : std::string())
      .flag("allowOverwrite", allowOverwrite)
      .flag("ended", run->stage == Stage::Ended)
      .emit();
  // Cancelled or crashed while the client decided: it has heard the end already.
  if (run->stage == Stage::Ended) return;
  if (!destination) return endCancelled(run);
  const std::wstring path = wideFromUtf8(destination->utf8());
  // An existing file fails the download now, before data is written. The path is not yet stored in
  // the run, so the cleanup cannot touch that file.
  if (!allowOverwrite && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return endFailed(run, "destination");
  }
  run->path = path;
  run->allowOverwrite = allowOverwrite;
  run->stage = Stage::Writing;
  // Pumps that ran during the decision did nothing, so the waiting arrivals need a fresh one. With
  // none waiting it returns at once.
  postPump(run);
}

// The body's data gathered into chunks: a chunk ends at the limit or at a
// pause, and what came before a pause reaches the client during the pause,
// as the engine's data does, not only once more data follows.
class ChunkCollector {
 public:
  ChunkCollector(std::shared_ptr<DownloadRun> run, std::size_t limit)
      : run_(std::move(run)), limit_(limit), timer_([this] { flushAtPauses(); }) {}
  // The flag is set under the lock so the timer thread cannot miss it between its test and its
  // wait. Joining comes before the fields go away. Data still held is not posted here; the reader
  // has to call flush first.
  ~ChunkCollector() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    timer_.join();
  }
  ChunkCollector(const ChunkCollector&) = delete;
  ChunkCollector& operator=(const ChunkCollector&) = delete;

  void add(const char* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    chunk_.append(data, length);
    lastData_ = std::chrono::steady_clock::now();
    // Tested after the append, and a piece is never split: with a limit of 65536, 60000 bytes held
    // and 16384 added leave as one chunk of 76384.
    if (chunk_.size() >= limit_) flushLocked();
    // Wakes the timer thread from its open-ended wait on an empty chunk, so it starts timing the
    // pause.
    changed_.notify_one();
  }
  void flush() {
    std::lock_guard lock(mutex_);
    flushLocked();
  }

 private:
  // Expects mutex_ to be held. Posting under it keeps chunks in order when the reader and the
  // timer thread both flush.
  void flushLocked() {
    if (chunk_.empty()) return;
    postArrival(run_, Arrival{Arrival::Kind::Data, std::move(chunk_), {}});
    // A moved-from string has no specified content, so it is emptied explicitly before the next
    // append.
    chunk_.clear();
  }
  void flushAtPauses() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (chunk_.empty()) {
        changed_.wait(lock);
        continue;
      }
      // Worked out anew on each pass, because data may have come during the wait: pieces at 0 ms
      // and 50 ms make the chunk due at 130 ms, not 80.
      const auto due = lastData_ + std::chrono::milliseconds(kPauseMs);
      if (std::chrono::steady_clock::now() >= due) {
        flushLocked();
      } else {
        changed_.wait_until(lock, due);
      }
    }
  }

  std::shared_ptr<DownloadRun> run_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string chunk_;
  std::chrono::steady_clock::time_point lastData_;
  bool stopping_ = false;
  std::thread timer_;  // last: it starts once the fields it reads are made
};

// The reader thread: the response's fields, then its body chunk by chunk.
void readDownload(const std::shared_ptr<DownloadRun>& run, const std::string& url, const std::string& userAgent) {
  bool responded = false;
  ChunkCollector chunks(run, chunkLimit());
  BodySink sink;
  sink.headers = [&](const FetchResult& headers) {
    // Refusing here leaves responded false, so a 404 ends as a "fetch" failure and the client gets
    // no response callback.
    if (run->stopped || headers.status < 200 || headers.status > 299) return false;
    responded = true;
    // The headers are copied into the task, which runs after this callback has returned.
    postTask([run, headers] { receiveResponse(run, headers); });
    return true;
  };
  sink.data = [&](const char* data, std::size_t length, unsigned long waitedMs) {
    if (run->stopped) return false;
    // The data before the pause goes out as its own chunk even if the timer thread has not got to
    // it yet.
    if (waitedMs >= kPauseMs) chunks.flush();
    chunks.add(data, length);
    return true;
  };
  const FetchResult result = fetchUrlStreaming(url, userAgent, sink);
  if (run->stopped) return;
  // The rest of the body must be queued before Finish or Fail, since arrivals posted after the run
  // has ended are dropped.
  chunks.flush();
  if (!responded) {
    postTask([run] {
      // A cancel or crash may have ended the run while this task was queued, and the client has
      // then been told already.
      if (run->stage == Stage::Fetching) endFailed(run, "fetch");
    });
    return;
  }
  const bool lost = result.errorCode == kConnectionLostErrorCode;
  // The ending queues behind the data, so chunks received before a lost connection are still
  // written and reported before didFail, and an ending that comes during the destination decision
  // waits for it.
  postArrival(run, Arrival{result.ok ? Arrival::Kind::Finish : Arrival::Kind::Fail, {},
                           lost ? "connectionLost" : "fetch"});
}

// Finds a run by the identity of its download object. Ended runs have left gRuns, so they give
// null.
std::shared_ptr<DownloadRun> runOf(const DownloadObject& download) {
  for (const auto& run : gRuns) {
    if (run->download.get() == &download) return run;
  }
  return nullptr;
}

}  // namespace

void startDownload(PageObject& page, const std::string& url, const std::string& method) {
  if (!page.context) return;
  auto run = std::make_shared<DownloadRun>();
  run->context = page.context;
  // The client struct is copied, so replacing the context's client later does not affect this
  // download.
  run->client = page.context->downloadClient;
  run->pageId = page.id;
  run->download = Ref<DownloadObject>::adopt(makeObject<DownloadObject>(page.id));
  run->download->request = Ref<UrlRequestObject>::adopt(makeObject<UrlRequestObject>(url, method, page.id));
  // Registered before didStart, so a cancel from inside that callback finds the run. The thread
  // still starts then, but its header callback sees the stop flag and refuses the response.
  gRuns.push_back(run);
  callbackLog(*run, "downloadDidStart").text("url", url).emit();
  if (run->client.didStart != nullptr) run->client.didStart(contextRef(*run), downloadRef(*run), info(*run));
  // Read here on the browser thread; the reader gets its own copy and never touches the page.
  const std::string userAgent = page.userAgent();
  std::thread([run, url, userAgent] { readDownload(run, url, userAgent); }).detach();
}

void cancelDownload(DownloadObject& download, const void* context, WKDownloadCancelCallback callback) {
  download.cancelled = true;
  std::shared_ptr<DownloadRun> run = runOf(download);
  // Keeps the page id rather than the download, which may be gone by the time the task runs.
  auto callCallback = [callback, context, pageId = download.pageId] {
    if (callback == nullptr) return;
    LogEntry("callback", "downloadCancelCallback").page(pageId).emit();
    callback(nullptr, context);
  };
  // Already ended or cancelled before: only the cancel callback is answered, with no second
  // didCancel.
  if (run == nullptr) return postTask(callCallback);
  // The run ends and its file is deleted right away; only the client's callbacks wait for the
  // task.
  endRun(run, true);
  auto didCancel = [run] {
    callbackLog(*run, "downloadDidCancel").emit();
    if (run->client.didCancel != nullptr) run->client.didCancel(contextRef(*run), downloadRef(*run), info(*run));
  };
  // Read at the time of the cancel, so changing the setting afterwards does not reorder callbacks
  // already queued.
  const bool callbackFirst = gCancelCallbackFirst;
  postTask([callCallback, didCancel, callbackFirst] {
    if (callbackFirst) callCallback();
    didCancel();
    if (!callbackFirst) callCallback();
  });
}

void setCancelCallbackFirst(bool callbackFirst) { gCancelCallbackFirst = callbackFirst; }

std::size_t crashDownloads() {
  // A copy, because endRun erases from gRuns and the client's callback may start or cancel
  // downloads during the loop. Downloads started there are neither ended nor counted.
  const std::vector<std::shared_ptr<DownloadRun>> running = gRuns;
  for (const auto& run : running) {
    endRun(run, true);
    callbackLog(*run, "downloadProcessDidCrash").emit();
    if (run->client.processDidCrash != nullptr) {
      run->client.processDidCrash(contextRef(*run), downloadRef(*run), info(*run));
    }
  }
  return running.size();
}

}  // namespace vell::standin

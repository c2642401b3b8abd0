#include "standin/webkit/downloads.h"

#include <windows.h>

#include <memory>
#include <thread>

#include "standin/runtime/engine_log.h"
#include "standin/webkit/dispatcher.h"
#include "standin/webkit/fetch.h"
#include "standin/webkit/ui_objects.h"
#include "standin/webkit/values.h"

namespace vell::standin {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

struct DownloadRun {
  Ref<ContextObject> context;
  Ref<DownloadObject> download;
  WKContextDownloadClientV0 client{};
  std::uint64_t pageId = 0;
  std::string body;
  std::size_t written = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring path;
};

WKContextRef contextRef(DownloadRun& run) { return toRef<WKContextRef>(run.context.get()); }
WKDownloadRef downloadRef(DownloadRun& run) { return toRef<WKDownloadRef>(run.download.get()); }
const void* info(DownloadRun& run) { return run.client.base.clientInfo; }

LogEntry callbackLog(DownloadRun& run, const char* name) {
  LogEntry entry("callback", name);
  entry.page(run.pageId);
  return entry;
}

void closeFile(DownloadRun& run, bool remove) {
  if (run.file != INVALID_HANDLE_VALUE) CloseHandle(run.file);
  run.file = INVALID_HANDLE_VALUE;
  if (remove && !run.path.empty()) DeleteFileW(run.path.c_str());
}

void endCancelled(const std::shared_ptr<DownloadRun>& run) {
  closeFile(*run, true);
  callbackLog(*run, "downloadDidCancel").emit();
  if (run->client.didCancel != nullptr) run->client.didCancel(contextRef(*run), downloadRef(*run), info(*run));
}

void endFailed(const std::shared_ptr<DownloadRun>& run, const char* reason) {
  closeFile(*run, true);
  callbackLog(*run, "downloadDidFail").text("reason", reason).emit();
  if (run->client.didFail != nullptr) run->client.didFail(contextRef(*run), downloadRef(*run), nullptr, info(*run));
}

void sendNextChunk(std::shared_ptr<DownloadRun> run) {
  if (run->download->cancelled) return endCancelled(run);
  if (run->written >= run->body.size()) {
    closeFile(*run, false);
    callbackLog(*run, "downloadDidFinish").unsignedNumber("bytes", run->written).emit();
    if (run->client.didFinish != nullptr) run->client.didFinish(contextRef(*run), downloadRef(*run), info(*run));
    return;
  }
  const std::size_t length = std::min(kChunkBytes, run->body.size() - run->written);
  DWORD done = 0;
  if (!WriteFile(run->file, run->body.data() + run->written, static_cast<DWORD>(length), &done, nullptr) ||
      done != length) {
    return endFailed(run, "write");
  }
  run->written += length;
  callbackLog(*run, "downloadDidReceiveData").unsignedNumber("length", length).emit();
  if (run->client.didReceiveData != nullptr) {
    run->client.didReceiveData(contextRef(*run), downloadRef(*run), length, info(*run));
  }
  postTask([run] { sendNextChunk(run); });
}

std::wstring widePath(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), units);
  wide.resize(static_cast<std::size_t>(units - 1));
  return wide;
}

void receiveResponse(std::shared_ptr<DownloadRun> run, FetchResult result) {
  if (run->download->cancelled) return endCancelled(run);
  if (!result.ok || result.status < 200 || result.status > 299) return endFailed(run, "fetch");
  Ref<UrlResponseObject> response = Ref<UrlResponseObject>::adopt(makeObject<UrlResponseObject>(run->pageId));
  response->url = result.finalUrl;
  response->status = result.status;
  response->mimeType = result.mimeType;
  response->expectedLength = result.expectedLength;
  response->attachment = result.attachment;
  response->suggestedFilename = result.suggestedFilename;
  callbackLog(*run, "downloadDidReceiveResponse").number("expectedLength", result.expectedLength).emit();
  if (run->client.didReceiveResponse != nullptr) {
    run->client.didReceiveResponse(contextRef(*run), downloadRef(*run), toRef<WKURLResponseRef>(response.get()),
                                   info(*run));
  }
  // The suggested name: the attachment's file name, else the address's last segment.
  std::string name = result.suggestedFilename;
  if (name.empty()) {
    const std::string& url = result.finalUrl;
    const std::size_t query = url.find_first_of("?#");
    const std::string path = url.substr(0, query);
    name = path.substr(path.rfind('/') + 1);
  }
  Ref<StringObject> suggested = Ref<StringObject>::adopt(makeString(name, run->pageId));
  bool allowOverwrite = false;
  WKStringRef answer = nullptr;
  if (run->client.decideDestinationWithSuggestedFilename != nullptr) {
    answer = run->client.decideDestinationWithSuggestedFilename(
        contextRef(*run), downloadRef(*run), toRef<WKStringRef>(suggested.get()), &allowOverwrite, info(*run));
  }
  // The answer is adopted.
  Ref<StringObject> destination =
      Ref<StringObject>::adopt(answer != nullptr ? expectObjectOrNull<StringObject>(answer, "decideDestinationWithSuggestedFilename") : nullptr);
  callbackLog(*run, "downloadDestinationDecided")
      .text("suggested", name)
      .text("path", destination ? destination->utf8() : std::string())
      .flag("allowOverwrite", allowOverwrite)
      .emit();
  if (!destination) return endCancelled(run);
  run->path = widePath(destination->utf8());
  run->file = CreateFileW(run->path.c_str(), GENERIC_WRITE, 0, nullptr, allowOverwrite ? CREATE_ALWAYS : CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (run->file == INVALID_HANDLE_VALUE) {
    run->path.clear();
    return endFailed(run, "destination");
  }
  run->body = std::move(result.body);
  postTask([run] { sendNextChunk(run); });
}

}  // namespace

void startDownload(PageObject& page, const std::string& url, const std::string& method) {
  if (!page.context) return;
  auto run = std::make_shared<DownloadRun>();
  run->context = page.context;
  run->client = page.context->downloadClient;
  run->pageId = page.id;
  run->download = Ref<DownloadObject>::adopt(makeObject<DownloadObject>(page.id));
  run->download->request = Ref<UrlRequestObject>::adopt(makeObject<UrlRequestObject>(url, method, page.id));
  callbackLog(*run, "downloadDidStart").text("url", url).emit();
  if (run->client.didStart != nullptr) run->client.didStart(contextRef(*run), downloadRef(*run), info(*run));
  const std::string userAgent = page.userAgent();
  std::thread([run, url, userAgent] {
    FetchResult result = fetchUrl(url, userAgent, [](const std::string&, const std::string&, int) { return true; });
    postTask([run, result = std::move(result)]() mutable { receiveResponse(run, std::move(result)); });
  }).detach();
}

}  // namespace vell::standin

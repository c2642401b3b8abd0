// The content process: WebKitWebProcess.exe calls StandinWebProcessMain in
// this library (as the real one calls into WebKit2.dll), so the engine's
// libraries are loaded when a bundle runs. It fetches the main document and
// its sub-resources, makes the simple document, and reports each step to the
// browser side over its pipes.
#include <windows.h>
#include <shellapi.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "standin/model/document_json.h"
#include "standin/model/json_build.h"
#include "standin/model/text_codec.h"
#include "standin/model/url.h"
#include "standin/runtime/engine_log.h"
#include "standin/runtime/ipc_frame.h"
#include "standin/webkit/bundle_host.h"
#include "standin/webkit/content_process.h"
#include "standin/webkit/fetch.h"
#include "standin/webkit/script_doubles.h"

namespace vell::standin {
namespace {

constexpr std::size_t kMaxSubresources = 64;
constexpr std::size_t kMaxSource = (16u << 20) + 1;  // a saved page may be 16 MiB; one byte more is too large

// Set before ContentProcess::run starts, because run's first step is to send through it.
HANDLE gOutbound = INVALID_HANDLE_VALUE;
// Work put off until the current message is handled. There is no lock, so postContentTask has to
// be called on the thread that runs ContentProcess.
std::deque<std::function<void()>> gTasks;
CommittedDocument gCommitted;

bool isNetworkAddress(const std::string& url) {
  ParsedUrl parsed;
  return parseUrl(url, parsed) && (parsed.scheme == "http" || parsed.scheme == "https");
}

// A document that was reported but not yet shown. It waits in pending_ until the browser side
// sends commit or cancel with the same navigation number.
struct PendingDocument {
  std::uint64_t navigation = 0;
  std::string url;
  std::string mimeType;
  std::string body;
  std::string userAgent;
};

// Handles the browser side's messages one at a time on a single thread. A load goes through two
// stages: load or loadHtml fills pending_ and sends a response, then commit parses the body and
// sends committed, the resource messages and finished, in that order. While a fetch runs, no
// further message is read.
class ContentProcess {
 public:
  explicit ContentProcess(HANDLE inbound) : inbound_(inbound) {}

  int run() {
    send([](json::Writer& writer) {
      writer.key("type");
      writer.string("ready");
      writer.key("pid");
      writer.unsignedInteger(GetCurrentProcessId());
    });
    std::string frame;
    while (readFrame(inbound_, frame, false)) {
      // The parsed values live in this arena only until the next frame, so what has to outlast the
      // message must be copied out, as text() does.
      Arena arena(512u << 20);
      auto parsed = json::parse(frame, arena);
      // A frame that is not a JSON object is skipped without ending the loop.
      if (!parsed || !(*parsed)->isObject()) continue;
      handle(**parsed);
      runTasks();
    }
    return 0;
  }

 private:
  // A field that is absent or not a string reads as empty, so callers cannot tell the cases apart.
  static std::string text(const json::Value& message, std::string_view name) {
    const json::Value* value = message.find(name);
    return value != nullptr && value->isString() ? std::string(value->string()) : std::string();
  }

  // Reads any whole-number field; 0 stands for absent or not a valid number.
  static std::uint64_t navigationOf(const json::Value& message, std::string_view name = "navigation") {
    const json::Value* value = message.find(name);
    if (value == nullptr) return 0;
    auto read = json::readInteger<std::uint64_t>(*value);
    return read ? *read : 0;
  }

  static void send(FunctionRef<void(json::Writer&)> fields) { sendToBrowser(fields); }

  static void runTasks() {
    while (!gTasks.empty()) {
      // Taken off the queue before it runs, since a task may post another; that one runs in the
      // same pass.
      std::function<void()> task = std::move(gTasks.front());
      gTasks.pop_front();
      task();
    }
  }

  void handle(const json::Value& message) {
    const std::string type = text(message, "type");
    const std::uint64_t navigation = navigationOf(message);
    if (type == "init") {
      const json::Value* initialization = message.find("initializationData");
      LogEntry("event", "contentProcessInit")
          .text("bundlePath", text(message, "bundlePath"))
          .flag("initializationData", initialization != nullptr && initialization->isString())
          .emit();
      startInjectedBundle(navigationOf(message, "page"), text(message, "bundlePath"), initialization);
    } else if (type == "bundleMessage" || type == "pageMessage") {
      // Stored before delivery, so that the results are in place when the bundle acts on the
      // message.
      if (const json::Value* results = message.find("scriptResults")) setScriptResults(*results);
      if (const json::Value* once = message.find("onceResults")) addOnceScriptResults(*once);
      deliverBundleMessage(message, type == "pageMessage");
    } else if (type == "load") {
      load(navigation, text(message, "url"), text(message, "userAgent"));
    } else if (type == "loadHtml") {
      // No fetch is needed: the given HTML becomes the pending body, and the reported length is
      // its size in bytes. Status 0 is sent because there was no HTTP answer.
      pending_ = PendingDocument{navigation, text(message, "url"), "text/html", text(message, "html"),
                                 text(message, "userAgent")};
      sendResponse(navigation, pending_->url, 0, "text/html", static_cast<std::int64_t>(pending_->body.size()), false, "");
    } else if (type == "media") {
      const bool found = playDocumentMedia(text(message, "action") == "play");
      LogEntry("event", "mediaCommand").text("action", text(message, "action")).flag("elements", found).emit();
    } else if (type == "commit") {
      // The number guards against a late answer: if load 6 has replaced load 5, a commit for 5
      // does nothing.
      if (pending_ && pending_->navigation == navigation) commit();
    } else if (type == "cancel") {
      if (pending_ && pending_->navigation == navigation) {
        pending_.reset();
        clearProvisionalUrl();
      }
    }
  }

  void sendResponse(std::uint64_t navigation, const std::string& url, int status, const std::string& mimeType,
                    std::int64_t expectedLength, bool attachment, const std::string& filename) {
    send([&](json::Writer& writer) {
      writer.key("type");
      writer.string("response");
      writer.key("navigation");
      writer.unsignedInteger(navigation);
      writer.key("url");
      writer.string(wellFormedUtf8(url));
      writer.key("status");
      writer.integer(status);
      writer.key("mimeType");
      writer.string(wellFormedUtf8(mimeType));
      writer.key("expectedLength");
      writer.integer(expectedLength);
      writer.key("attachment");
      writer.boolean(attachment);
      writer.key("suggestedFilename");
      writer.string(wellFormedUtf8(filename));
    });
  }

  void load(std::uint64_t navigation, const std::string& url, const std::string& userAgent) {
    // Dropped first, so that a load that fails leaves no older document to commit.
    pending_.reset();
    if (url == "about:blank") {  // the empty document, as every engine has it
      pending_ = PendingDocument{navigation, url, "text/html", "", userAgent};
      sendResponse(navigation, url, 0, "text/html", 0, false, "");
      return;
    }
    // Set before the bundle is asked, so that the address being loaded is known by then; the
    // failure path clears it again.
    setProvisionalUrl(url);
    std::string address = url;
    FetchResult result;
    if (!bundleAllowsRequest(address, "", 0)) {
      result.errorCode = kCancelledErrorCode;
      result.description = kCancelledDescription;
    } else {
      // The callback is for redirects. The bundle decides first, so a refused hop neither becomes
      // the provisional address nor is reported.
      result = fetchUrl(address, userAgent, [&](const std::string& next, const std::string& from, int status) {
        std::string redirected = next;
        if (!bundleAllowsRequest(redirected, from, status)) return false;
        setProvisionalUrl(next);
        send([&](json::Writer& writer) {
          writer.key("type");
          writer.string("redirect");
          writer.key("navigation");
          writer.unsignedInteger(navigation);
          writer.key("url");
          writer.string(wellFormedUtf8(next));
        });
        return true;
      });
    }
    if (!result.ok) {
      send([&](json::Writer& writer) {
        writer.key("type");
        writer.string("failed");
        writer.key("navigation");
        writer.unsignedInteger(navigation);
        writer.key("code");
        writer.integer(result.errorCode);
        writer.key("description");
        writer.string(wellFormedUtf8(result.description));
      });
      clearProvisionalUrl();
      return;
    }
    // finalUrl becomes the committed address and the base for relative sub-resources. Only the
    // body is moved out, as sendResponse still reads the other fields.
    pending_ = PendingDocument{navigation, result.finalUrl, result.mimeType, std::move(result.body), userAgent};
    sendResponse(navigation, result.finalUrl, result.status, result.mimeType, result.expectedLength, result.attachment,
                 result.suggestedFilename);
  }

  // pending_ must hold a document; handle checks this.
  void commit() {
    PendingDocument document = std::move(*pending_);
    // A moved-from optional still counts as filled, so it is reset by hand.
    pending_.reset();
    const bool html = document.mimeType == "text/html" || document.mimeType == "application/xhtml+xml";
    const Document parsed = html ? scanHtml(document.body) : plainTextDocument(document.body);
    // A view into document.body, so the body must stay unchanged until the message is written. A
    // 20 MiB body is cut to 16777217 bytes, enough to show that it is over the limit.
    const std::string_view source = std::string_view(document.body).substr(0, kMaxSource);
    commitProvisionalUrl(document.url);
    // The old generation is read before the assignment replaces it, so each commit counts one up.
    gCommitted = CommittedDocument{document.url, document.mimeType, parsed, gCommitted.generation + 1};
    send([&](json::Writer& writer) {
      writer.key("type");
      writer.string("committed");
      writer.key("navigation");
      writer.unsignedInteger(document.navigation);
      writer.key("mimeType");
      writer.string(wellFormedUtf8(document.mimeType));
      writer.key("document");
      writeDocument(writer, parsed);
      writer.key("source");
      writer.string(wellFormedUtf8(source));
    });
    loadSubresources(document, parsed);
    send([&](json::Writer& writer) {
      writer.key("type");
      writer.string("finished");
      writer.key("navigation");
      writer.unsignedInteger(document.navigation);
    });
  }

  // The page's images, scripts and linked files, one after the other.
  void loadSubresources(const PendingDocument& document, const Document& parsed) {
    std::size_t count = 0;
    for (const DocumentResource& resource : parsed.resources) {
      // Sub-resources 1 to 64 are handled, whatever their outcome; the 65th ends the loop without
      // a message.
      if (++count > kMaxSubresources) break;
      const std::string url = resolveUrl(document.url, resource.url);
      std::string outcome = "loaded";
      int status = 0;
      std::string mimeType;
      ParsedUrl address;
      FetchTarget target;
      // The first case that fits names the outcome. Only http and https addresses are put to the
      // bundle, and a data address needs no fetch because it carries its own content.
      if (url.empty() || !parseUrl(url, address)) {
        outcome = "invalid";
      } else if (address.scheme == "data") {
        outcome = "inline";
      } else if (std::string sent = url; isNetworkAddress(url) && !bundleAllowsRequest(sent, "", 0)) {
        outcome = "cancelled";
      } else if (fetchTargetFor(address, target) != FetchRefusal::None) {
        outcome = "refused";
      } else {
        // Unlike in load, a redirect here is not reported and leaves the provisional address
        // alone.
        FetchResult result = fetchUrl(url, document.userAgent, [](const std::string& next, const std::string& from, int status) {
          std::string redirected = next;
          return bundleAllowsRequest(redirected, from, status);
        });
        outcome = result.ok ? "loaded" : "failed";
        status = result.status;
        mimeType = result.mimeType;
      }
      send([&](json::Writer& writer) {
        writer.key("type");
        writer.string("resource");
        writer.key("navigation");
        writer.unsignedInteger(document.navigation);
        writer.key("kind");
        writer.string(wellFormedUtf8(resource.kind));
        writer.key("url");
        // An address that did not resolve is reported as the document gave it.
        writer.string(wellFormedUtf8(url.empty() ? resource.url : url));
        writer.key("outcome");
        writer.string(outcome);
        writer.key("status");
        writer.integer(status);
        writer.key("mimeType");
        writer.string(wellFormedUtf8(mimeType));
      });
    }
  }

  HANDLE inbound_;
  std::optional<PendingDocument> pending_;
};

HANDLE openPipe(const std::wstring& name, DWORD access) {
  // A busy or not yet existing pipe is tried again, up to 100 times; any other error ends the
  // search at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE pipe = CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    if (GetLastError() != ERROR_PIPE_BUSY && GetLastError() != ERROR_FILE_NOT_FOUND) break;
    WaitNamedPipeW(name.c_str(), 100);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

void sendToBrowser(FunctionRef<void(json::Writer&)> fields) {
  // Adds the braces, so callers write only keys and values. A failed write ends the process here,
  // so they need no error check.
  const std::string json = buildJson([&](json::Writer& writer) {
    writer.beginObject();
    fields(writer);
    writer.endObject();
  });
  if (!writeFrame(gOutbound, json, false)) ExitProcess(0);  // the browser side is gone
}

void postContentTask(std::function<void()> task) { gTasks.push_back(std::move(task)); }

const CommittedDocument& committedDocument() { return gCommitted; }

}  // namespace vell::standin

extern "C" __declspec(dllexport) int StandinWebProcessMain(void) {
  using namespace vell::standin;
  setProcessRole(ProcessRole::Content);
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring inbound, outbound, page;
  // Arguments come in name and value pairs after the program name. A last name without a value is
  // ignored, and an unknown name is skipped with its value.
  for (int i = 1; arguments != nullptr && i + 1 < count; i += 2) {
    const std::wstring key = arguments[i];
    if (key == L"--inbound") inbound = arguments[i + 1];
    else if (key == L"--outbound") outbound = arguments[i + 1];
    else if (key == L"--page") page = arguments[i + 1];
  }
  if (arguments != nullptr) LocalFree(arguments);
  std::uint64_t pageId = 0;
  // Builds the number digit by digit, 42 as 4 and then 4 * 10 + 2. Other characters are skipped,
  // and an empty text gives 0.
  for (wchar_t c : page) pageId = c >= L'0' && c <= L'9' ? pageId * 10 + static_cast<std::uint64_t>(c - L'0') : pageId;
  LogEntry("event", "contentProcessStarted").page(pageId).emit();
  HANDLE in = openPipe(inbound, GENERIC_READ);
  HANDLE out = openPipe(outbound, GENERIC_WRITE);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
    LogEntry("event", "contentProcessPipesUnavailable").emit();
    return 1;
  }
  gOutbound = out;
  installScriptDoubles();
  return ContentProcess(in).run();
}

#include "standin/webkit/fetch.h"

#include <windows.h>
#include <winhttp.h>

#include "common/text.h"
#include "standin/model/text_codec.h"
#include "standin/model/url.h"

namespace vell::standin {
namespace {

constexpr std::size_t kMaxBody = 32u << 20;
constexpr int kMaxRedirects = 10;
constexpr int kNetworkErrorCode = -1004;

std::string narrow(const std::wstring& text) {
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

struct Handle {
  HINTERNET value = nullptr;
  ~Handle() {
    if (value != nullptr) WinHttpCloseHandle(value);
  }
};

// `name` is read for WINHTTP_QUERY_CUSTOM (Wine answers no header by index
// for some, Content-Disposition among them).
std::wstring header(HINTERNET request, DWORD which, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, name, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::string describeWinHttpError(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Could not connect to the server.";
    case ERROR_WINHTTP_TIMEOUT:
      return "The request timed out.";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "A server with the specified hostname could not be found.";
    default:
      return "A network error occurred (WinHTTP error " + std::to_string(error) + ").";
  }
}

void readContentHeaders(HINTERNET request, FetchResult& result) {
  std::string contentType = narrow(header(request, WINHTTP_QUERY_CONTENT_TYPE));
  const std::size_t semicolon = contentType.find(';');
  if (semicolon != std::string::npos) contentType.resize(semicolon);
  while (!contentType.empty() && contentType.back() == ' ') contentType.pop_back();
  for (char& c : contentType) c = asciiLower(c);
  result.mimeType = contentType.empty() ? "application/octet-stream" : contentType;
  const std::string length = narrow(header(request, WINHTTP_QUERY_CONTENT_LENGTH));
  if (!length.empty() && length.size() < 19 && length.find_first_not_of("0123456789") == std::string::npos) {
    result.expectedLength = std::stoll(length);
  }
  const std::string disposition = narrow(header(request, WINHTTP_QUERY_CUSTOM, L"Content-Disposition"));
  result.attachment = asciiStartsWithIgnoreCase(disposition, "attachment");
  const std::size_t name = disposition.find("filename=");
  if (name != std::string::npos) {
    std::string filename = disposition.substr(name + 9);
    if (!filename.empty() && filename.front() == '"') {
      filename = filename.substr(1, filename.find('"', 1) == std::string::npos ? std::string::npos : filename.find('"', 1) - 1);
    }
    result.suggestedFilename = filename;
  }
}

FetchResult lostConnection(FetchResult result) {
  result.ok = false;
  result.errorCode = kConnectionLostErrorCode;
  result.description = "The network connection was lost.";
  return result;
}

// Hands the body to `sink` read by read; see BodySink.
FetchResult streamBody(HINTERNET request, FetchResult result, const BodySink& sink) {
  if (!sink.headers(result)) {
    result.ok = false;
    result.errorCode = kCancelledErrorCode;
    result.description = kCancelledDescription;
    return result;
  }
  std::uint64_t received = 0;
  std::string buffer;
  for (;;) {
    const ULONGLONG before = GetTickCount64();
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return lostConnection(std::move(result));
    if (available == 0) break;
    const auto waited = static_cast<unsigned long>(GetTickCount64() - before);
    buffer.resize(available);
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), available, &read)) return lostConnection(std::move(result));
    if (read == 0) break;
    received += read;
    if (!sink.data(buffer.data(), read, waited)) {
      result.ok = false;
      result.errorCode = kCancelledErrorCode;
      result.description = kCancelledDescription;
      return result;
    }
  }
  if (result.expectedLength >= 0 && received < static_cast<std::uint64_t>(result.expectedLength)) {
    return lostConnection(std::move(result));
  }
  result.ok = true;
  return result;
}

// One request without following redirects; `location` is set for a redirect.
// With a sink, a final response's body goes to it.
FetchResult fetchOnce(const std::string& url, const std::string& userAgent, std::string& location,
                      const BodySink* sink = nullptr) {
  FetchResult result;
  result.finalUrl = url;
  ParsedUrl parsed;
  FetchTarget target;
  const FetchRefusal refusal = parseUrl(url, parsed) ? fetchTargetFor(parsed, target) : FetchRefusal::UnsupportedScheme;
  if (refusal != FetchRefusal::None) {
    result.errorCode = kNetworkErrorCode;
    result.description = refusalDescription(refusal);
    return result;
  }
  Handle session{WinHttpOpen(wideFromUtf8(userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.value == nullptr) {
    result.errorCode = kNetworkErrorCode;
    result.description = describeWinHttpError(GetLastError());
    return result;
  }
  // A download may pause for long between its data; a page may not.
  const int receiveMs = sink != nullptr ? 120000 : 10000;
  WinHttpSetTimeouts(session.value, 5000, 5000, 10000, receiveMs);
  std::string connectHost = target.connectHost;
  if (connectHost.size() > 2 && connectHost.front() == '[') connectHost = connectHost.substr(1, connectHost.size() - 2);
  Handle connection{WinHttpConnect(session.value, wideFromUtf8(connectHost).c_str(), target.port, 0)};
  Handle request{connection.value == nullptr
                     ? nullptr
                     : WinHttpOpenRequest(connection.value, L"GET", wideFromUtf8(target.pathAndQuery).c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          target.secure ? WINHTTP_FLAG_SECURE : 0)};
  if (request.value == nullptr) {
    result.errorCode = kNetworkErrorCode;
    result.description = describeWinHttpError(GetLastError());
    return result;
  }
  DWORD disable = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.value, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
  // A ".test" name goes to 127.0.0.1 with its own name as the Host.
  const std::wstring hostHeader = L"Host: " + wideFromUtf8(target.hostHeader);
  WinHttpAddRequestHeaders(request.value, hostHeader.c_str(), static_cast<DWORD>(-1),
                           WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  if (!WinHttpSendRequest(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.value, nullptr)) {
    result.errorCode = kNetworkErrorCode;
    result.description = describeWinHttpError(GetLastError());
    return result;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  result.status = static_cast<int>(status);
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    location = narrow(header(request.value, WINHTTP_QUERY_LOCATION));
  }
  readContentHeaders(request.value, result);
  if (sink != nullptr && location.empty()) return streamBody(request.value, std::move(result), *sink);
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.value, &available) || available == 0) break;
    if (result.body.size() + available > kMaxBody) break;
    const std::size_t offset = result.body.size();
    result.body.resize(offset + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.value, result.body.data() + offset, available, &read)) {
      result.body.resize(offset);
      break;
    }
    result.body.resize(offset + read);
    if (read == 0) break;
  }
  result.ok = true;
  return result;
}

FetchResult fetchFollowing(const std::string& url, const std::string& userAgent, const RedirectHandler& onRedirect,
                           const BodySink* sink) {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    std::string location;
    FetchResult result = fetchOnce(current, userAgent, location, sink);
    if (!result.ok || location.empty()) return result;
    if (hop == kMaxRedirects) {
      FetchResult tooMany;
      tooMany.finalUrl = current;
      tooMany.errorCode = -1007;
      tooMany.description = "Too many redirects.";
      return tooMany;
    }
    const std::string next = resolveUrl(current, location);
    if (next.empty()) return result;
    if (!onRedirect(next, current, result.status)) {
      FetchResult cancelled;
      cancelled.finalUrl = next;
      cancelled.errorCode = kCancelledErrorCode;
      cancelled.description = kCancelledDescription;
      return cancelled;
    }
    current = next;
  }
}

}  // namespace

FetchResult fetchUrl(const std::string& url, const std::string& userAgent, const RedirectHandler& onRedirect) {
  return fetchFollowing(url, userAgent, onRedirect, nullptr);
}

FetchResult fetchUrlStreaming(const std::string& url, const std::string& userAgent, const BodySink& sink) {
  return fetchFollowing(url, userAgent, [](const std::string&, const std::string&, int) { return true; }, &sink);
}

}  // namespace vell::standin

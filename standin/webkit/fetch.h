// Fetching in the content process: WinHTTP, loopback only (see url.h),
// redirects followed here so that every hop is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vell::standin {

struct FetchResult {
  bool ok = false;
  int errorCode = 0;          // when !ok
  std::string description;    // English, when !ok
  std::string finalUrl;
  int status = 0;
  std::string mimeType;       // lower case, without parameters
  std::int64_t expectedLength = -1;
  bool attachment = false;
  std::string suggestedFilename;
  std::string body;
};

// `onRedirect` is told each hop's new address, the address that redirected
// and its status, before the new address is fetched; false cancels the load
// (kCancelledErrorCode).
using RedirectHandler = std::function<bool(const std::string& url, const std::string& from, int status)>;
FetchResult fetchUrl(const std::string& url, const std::string& userAgent, const RedirectHandler& onRedirect);

// A body taken as it arrives (downloads): `headers` sees the final
// response's fields before any data (false stops the load); `data` gets
// each read with the milliseconds spent waiting for it (false stops). The
// result then holds no body; a body shorter than its announced length, or a
// read that fails, ends as a lost connection (kConnectionLostErrorCode).
struct BodySink {
  std::function<bool(const FetchResult& headers)> headers;
  std::function<bool(const char* data, std::size_t length, unsigned long waitedMs)> data;
};
FetchResult fetchUrlStreaming(const std::string& url, const std::string& userAgent, const BodySink& sink);

// The error of a load that the engine's client cancelled.
inline constexpr int kCancelledErrorCode = -999;
inline constexpr const char* kCancelledDescription = "The request was cancelled.";
inline constexpr int kConnectionLostErrorCode = -1005;

}  // namespace vell::standin

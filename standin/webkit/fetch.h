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

// `onRedirect` is told each hop's new address before it is fetched.
FetchResult fetchUrl(const std::string& url, const std::string& userAgent,
                     const std::function<void(const std::string& url)>& onRedirect);

}  // namespace vell::standin

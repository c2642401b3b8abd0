// The text bodies of page messages to the request filter bundle and back.
// Request: "%llu\n%s\n%s" (request number, page address, argument).
// Reply: the request number in decimal, a line feed and the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace vell {

struct BundleRequest {
  std::string_view requestText;  // 1 to 20 characters as received
  std::string_view address;      // non-empty
  std::string_view argument;     // non-empty
};

struct BundleReply {
  std::uint64_t requestNumber;
  std::string_view payload;
};

// Writes the request body and a NUL into `out`; NoSpaceLeft when it does not fit.
Result<std::size_t> formatBundleRequest(std::uint64_t requestNumber, std::string_view address,
                                        std::string_view argument, char* out, std::size_t capacity);

// Splits a request body. InvalidEnvelope when a part is missing or empty or
// the request text is not 1 to 20 characters.
Result<BundleRequest> parseBundleRequest(std::string_view body);

Result<std::size_t> formatBundleReply(std::string_view requestText, std::string_view payload, char* out,
                                      std::size_t capacity);

// Reads the decimal request number (no sign, at most 20 digits, within u64)
// and the payload after the first line feed. InvalidEnvelope otherwise.
Result<BundleReply> parseBundleReply(std::string_view body);

}  // namespace vell

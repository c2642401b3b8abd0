/*
 * Builds and splits the line-feed separated bodies of requests and replies. Both formatters share
 * joinLines, while the parsers return views into the body they are given, so that body must
 * outlive the results.
 */
#include "common/bundle_message.h"

#include <cstdio>
#include <cstring>

namespace vell {
namespace {

// The digits of the largest 64-bit number, 18446744073709551615.
constexpr std::size_t kMaxRequestText = 20;

Result<std::size_t> joinLines(std::string_view first, std::string_view second, std::string_view third,
                              bool withThird, char* out, std::size_t capacity) {
  std::size_t total = first.size() + 1 + second.size() + (withThird ? 1 + third.size() : 0);
  // An equal size is refused as well, because the terminator needs one more byte. Nothing has been
  // written to the buffer at this point.
  if (total >= capacity) return fail(Error::NoSpaceLeft);
  char* cursor = out;
  std::memcpy(cursor, first.data(), first.size()); cursor += first.size();
  *cursor++ = '\n';
  std::memcpy(cursor, second.data(), second.size()); cursor += second.size();
  if (withThird) {
    *cursor++ = '\n';
    std::memcpy(cursor, third.data(), third.size()); cursor += third.size();
  }
  *cursor = '\0';
  return total;
}

}  // namespace

Result<std::size_t> formatBundleRequest(std::uint64_t requestNumber, std::string_view address,
                                        std::string_view argument, char* out, std::size_t capacity) {
  char number[24];
  int length = std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(requestNumber));
  return joinLines({number, static_cast<std::size_t>(length)}, address, argument, true, out, capacity);
}

Result<BundleRequest> parseBundleRequest(std::string_view body) {
  std::size_t firstBreak = body.find('\n');
  if (firstBreak == std::string_view::npos) return fail(Error::InvalidEnvelope);
  std::size_t secondBreak = body.find('\n', firstBreak + 1);
  if (secondBreak == std::string_view::npos) return fail(Error::InvalidEnvelope);
  // Only the first two line feeds separate parts. The argument keeps later ones: "7\na\nb\nc"
  // gives "7", "a" and "b\nc". An address that contains a line feed would therefore be split in
  // the wrong place.
  BundleRequest request{body.substr(0, firstBreak), body.substr(firstBreak + 1, secondBreak - firstBreak - 1),
                        body.substr(secondBreak + 1)};
  // The request text is checked for length only, not for digits; parseBundleReply is where a
  // number is demanded.
  if (request.requestText.empty() || request.requestText.size() > kMaxRequestText || request.address.empty() ||
      request.argument.empty()) {
    return fail(Error::InvalidEnvelope);
  }
  return request;
}

Result<std::size_t> formatBundleReply(std::string_view requestText, std::string_view payload, char* out,
                                      std::size_t capacity) {
  return joinLines(requestText, payload, {}, false, out, capacity);
}

Result<BundleReply> parseBundleReply(std::string_view body) {
  std::size_t lineBreak = body.find('\n');
  if (lineBreak == std::string_view::npos || lineBreak == 0 || lineBreak > kMaxRequestText) {
    return fail(Error::InvalidEnvelope);
  }
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < lineBreak; ++i) {
    char c = body[i];
    if (c < '0' || c > '9') return fail(Error::InvalidEnvelope);
    // Twenty digits can still exceed 64 bits: for 18446744073709551616 the multiplication fits,
    // but adding the last 6 overflows and the reply is refused.
    if (__builtin_mul_overflow(number, 10u, &number) || __builtin_add_overflow(number, static_cast<unsigned>(c - '0'), &number)) {
      return fail(Error::InvalidEnvelope);
    }
  }
  // The payload may be empty and may hold further line feeds.
  return BundleReply{number, body.substr(lineBreak + 1)};
}

}  // namespace vell

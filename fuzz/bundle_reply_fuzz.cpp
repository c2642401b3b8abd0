// The browser's check of the bundle's replies over arbitrary bytes: the name
// (up to the first line feed of the input) picks the reply, the rest is the
// body as the engine copies it into that reply's buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "shell/engine/bundle_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  if (split == std::string_view::npos) return 0;
  const vell::BundleReplyName* name = vell::findBundleReplyName(input.substr(0, split));
  const std::size_t bufferSize = name != nullptr ? name->bufferSize : 1056;
  const std::string_view body = input.substr(split + 1);

  std::vector<char> buffer(bufferSize);
  const std::size_t copied = std::min(body.size(), bufferSize - 1);
  std::memcpy(buffer.data(), body.data(), copied);
  buffer[copied] = '\0';
  auto reply = vell::acceptBundleReply(buffer.data(), copied + 1, bufferSize);
  if (!reply) return 0;
  // An accepted reply is the whole body: digits, a line feed, the payload.
  if (body.size() + 1 >= bufferSize || std::memchr(body.data(), '\0', body.size()) != nullptr) std::abort();
  const std::size_t lineFeed = body.find('\n');
  if (lineFeed == 0 || lineFeed == std::string_view::npos || body.substr(lineFeed + 1) != reply->payload) std::abort();
  auto activity = vell::acceptMediaActivity(*reply, reply->requestNumber);
  if (activity && (*activity > 3 || reply->payload.size() != 13)) std::abort();
  return 0;
}

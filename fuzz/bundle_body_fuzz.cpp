// The bundle's page-message body checks and splitting, and its reply shape
// checks, over arbitrary bytes. The first byte picks the message kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "bundle/page_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<vell::PageMessageKind>(data[0] % vell::kPageMessageKindCount);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The engine converts the body into the kind's buffer, cutting at its end.
  const std::size_t bufferSize = vell::bodyBufferSize(kind, text.size() * 3 + 1);
  std::vector<char> buffer(bufferSize);
  const std::size_t copied = std::min(text.size(), bufferSize - 1);
  std::memcpy(buffer.data(), text.data(), copied);
  buffer[copied] = '\0';
  auto body = vell::acceptedBody(buffer.data(), bufferSize, copied + 1);
  if (body) {
    auto request = vell::splitBodyInPlace(buffer.data(), body->size());
    if (request) {
      if (request->requestText.empty() || request->requestText.size() > 20 || request->address.empty() ||
          request->argument.empty()) {
        std::abort();
      }
      // Each part is a terminated string of exactly its length.
      for (std::string_view part : {request->requestText, request->address, request->argument}) {
        if (part.data()[part.size()] != '\0' || std::strlen(part.data()) != part.size()) std::abort();
      }
      if (kind == vell::PageMessageKind::InspectDatabase) {
        auto split = vell::splitDatabasePayloadInPlace(const_cast<char*>(request->argument.data()), request->argument.size());
        if (split && (split->script.empty() || std::strlen(split->argument.data()) != split->argument.size())) std::abort();
      }
    }
  }

  // The same bytes as a script's result or reply text.
  const std::string_view payload = vell::directReplyPayload(buffer.data(), copied + 1);
  if (payload.empty() || (payload.back() != '}' && payload.back() != '"')) std::abort();
  (void)vell::acceptableScriptReply(buffer.data(), copied + 1);
  return 0;
}

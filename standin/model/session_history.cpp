/*
 * Keeps the list of visited entries with the current position, and turns it into JSON text and
 * back. The encoder writes a format name along with the position and entries, and the decoder
 * accepts only that format and checks the position against the entries before it hands anything
 * over.
 */
#include "standin/model/session_history.h"

#include "common/json.h"
#include "standin/model/json_build.h"
#include "standin/model/text_codec.h"

namespace vell::standin {
namespace {

constexpr std::string_view kFormat = "vell-standin-session-1";

}  // namespace

void SessionHistory::push(HistoryEntry entry) {
  // With entries a, b, c and current 0, pushing d first cuts the list to a, then gives a, d with
  // current 1. An empty list is skipped because resize(current + 1) would add a blank entry.
  if (!entries.empty()) entries.resize(current + 1);
  entries.push_back(std::move(entry));
  // The oldest entry goes first. A push adds one entry, so removing one is enough for a list that
  // was within the limit.
  if (entries.size() > kMaxHistoryEntries) entries.erase(entries.begin());
  current = entries.size() - 1;
}

std::string encodeSessionHistory(const SessionHistory& history) {
  return buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("format");
    writer.string(kFormat);
    writer.key("current");
    writer.unsignedInteger(history.current);
    writer.key("entries");
    writer.beginArray();
    for (const HistoryEntry& entry : history.entries) {
      writer.beginObject();
      writer.key("url");
      writer.string(wellFormedUtf8(entry.url));
      writer.key("title");
      writer.string(wellFormedUtf8(entry.title));
      writer.endObject();
    }
    writer.endArray();
    writer.endObject();
  });
}

bool decodeSessionHistory(std::string_view bytes, SessionHistory& history) {
  Arena arena(4u << 20);
  auto parsed = json::parse(bytes, arena);
  if (!parsed) return false;
  std::string_view format;
  std::uint64_t current = 0;
  const json::Value* entries = nullptr;
  if (!json::readObject(**parsed, {json::text("format", format), json::integer("current", current),
                                   json::anyValue("entries", entries)})) {
    return false;
  }
  if (format != kFormat || !entries->isArray() || entries->size() > kMaxHistoryEntries) return false;
  // Decoding fills a local history and moves it out at the end, so a failure leaves the caller's
  // history unchanged.
  SessionHistory decoded;
  for (const json::Value& element : entries->elements()) {
    std::string_view url;
    std::string_view title;
    if (!json::readObject(element, {json::text("url", url), json::text("title", title)})) return false;
    decoded.entries.push_back({std::string(url), std::string(title)});
  }
  // An empty list must carry position 0; otherwise the position must name an entry. The test is
  // made on the 64-bit value, before the cast to size_t could cut it.
  if (decoded.entries.empty() ? current != 0 : current >= decoded.entries.size()) return false;
  decoded.current = static_cast<std::size_t>(current);
  history = std::move(decoded);
  return true;
}

}  // namespace vell::standin

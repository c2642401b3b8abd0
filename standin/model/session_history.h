// The stand-in engine's back/forward list and its serialized session state.
// The real engine's encoding is its own business; the browser only keeps the
// bytes and hands them back, so the stand-in uses a small JSON text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vell::standin {

struct HistoryEntry {
  std::string url;
  std::string title;
};

struct SessionHistory {
  std::vector<HistoryEntry> entries;
  std::size_t current = 0;  // index into entries; meaningless when empty

  bool canGoBack() const { return !entries.empty() && current > 0; }
  bool canGoForward() const { return !entries.empty() && current + 1 < entries.size(); }
  // A committed new navigation: drops the forward entries and appends.
  void push(HistoryEntry entry);
};

inline constexpr std::size_t kMaxHistoryEntries = 100;

std::string encodeSessionHistory(const SessionHistory& history);

// False for anything the encoder did not produce (the restore then does nothing).
bool decodeSessionHistory(std::string_view bytes, SessionHistory& history);

}  // namespace vell::standin

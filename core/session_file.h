// The session file last-session.json: the open tabs and their groups,
// written at a normal shut-down and read back strictly as dormant tabs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/file_access.h"
#include "common/text.h"
#include "core/tab_groups.h"

namespace vell {

struct BrowserCore;

inline constexpr std::size_t kSessionFileCapacity = 1468416;
inline constexpr std::size_t kMaxSessionTabs = 128;

struct SessionTab {
  std::string_view url;
  std::string_view title;
  std::uint32_t groupId;
};

struct SessionGroup {
  std::string_view name;
  std::uint32_t id;
  GroupColor color;
  bool collapsed;
};

// What shut-down hands the writer.
struct SessionSnapshot {
  std::span<const SessionTab> tabs;
  std::uint64_t selected = 0;
  bool hasSelected = false;
  std::span<const SessionGroup> groups;
  std::uint32_t version = 1;
};

// The reader's result; its texts live in the arena given to the reader.
struct SavedSession {
  SessionTab tabs[kMaxSessionTabs];
  std::size_t tabCount;
  SessionGroup groups[kMaxTabGroups];
  std::size_t groupCount;
  std::uint64_t selected;
  bool hasSelected;
};

struct SessionFileState {
  FixedText<4095> path;  // empty: nothing is read or written
  StateFileGuard guard;
  std::uint8_t restored;  // the session status flag
  std::uint8_t examined;  // a reader looked at the file in this run
};

// Parses a session text by the strict rules; none when any rule fails.
// `saved` is filled on success.
bool parseSessionText(std::string_view text, Arena& arena, SavedSession& saved);
// The file as it would be read, ignoring the status flag: what the guard needs.
StateFileGuard::ReadOutcome examineSessionFile(BrowserCore& core, Arena& arena, SavedSession* saved);

// The JSON text of a snapshot; none when it cannot be built (titles cut at a character below 512 bytes).
std::optional<std::size_t> buildSessionText(const SessionSnapshot& snapshot, char* buffer, std::size_t capacity);
bool writeSessionFile(BrowserCore& core, const SessionSnapshot& snapshot);
bool readSessionFile(BrowserCore& core, Arena& arena, SavedSession& saved);

// Forgetting the session and clearing browsing data: the empty session is
// written, and the status flag cleared when that succeeds.
bool forgetLastSession(BrowserCore& core);

enum class RestoreSessionResult : std::uint32_t { Restored = 0, Empty = 1, TabLimit = 2, Unavailable = 3 };
RestoreSessionResult restoreLastSession(BrowserCore& core);

// What shut-down saves: the tabs and groups of the table that belong in the file.
// Texts point into the core's slots and `urls`; valid until the table changes.
struct SessionSnapshotBuffers {
  SessionTab tabs[kMaxSessionTabs];
  SessionGroup groups[kMaxTabGroups];
  char urls[kMaxSessionTabs][4097];
};
SessionSnapshot buildShutdownSnapshot(BrowserCore& core, SessionSnapshotBuffers& buffers);

enum class StartupMode : std::uint8_t;
inline constexpr std::size_t kMaxStartupPages = 8;
struct SessionStatus {
  std::uint64_t savedTabs;
  std::string_view pages[kMaxStartupPages];
  std::uint64_t pageCount;
  std::uint8_t restored;
  std::uint8_t startupMode;
};
SessionStatus getSessionStatus(BrowserCore& core);

}  // namespace vell

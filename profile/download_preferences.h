// The download preferences and their file download-preferences.json:
// {"folder":<text or null>,"askWhereToSave":<bool>}, compact.
#pragma once

#include <optional>
#include <string_view>

#include "common/arena.h"
#include "common/file_access.h"
#include "common/json.h"
#include "common/result.h"

namespace vell {

struct DownloadPreferences {
  char folder[4096] = {};  // empty: no folder chosen (the shell uses its default)
  bool askWhereToSave = true;
};

// The preferences in force (changed only after their file was written) and
// their file; a fresh value has no path, the defaults and no unreadable file noted.
struct DownloadPreferencesState {
  DownloadPreferences current;
  char path[4097] = {};
  StateFileGuard guard;
};

// Empty in a private window: then every save fails with IOError.
bool setDownloadPreferencesPath(DownloadPreferencesState& state, std::string_view path);

// Start-up: reads the file (smaller than 32 KiB) strictly. A missing or
// rejected file leaves the defaults; a file that exists but is rejected is
// set aside as "<name>.unreadable" before the first save over it.
void loadDownloadPreferences(DownloadPreferencesState& state, FileAccess& files, Arena& scratch);

// The strict reading of the file's text, applied only when the whole text
// is accepted: an object with the optional members "folder" (1 to 4,095
// bytes of UTF-8 without NUL, or null) and "askWhereToSave" (boolean).
Status applyDownloadPreferencesText(DownloadPreferencesState& state, std::string_view text, Arena& scratch);

// The params of downloads.preferences.setPrompt: exactly {"askWhereToSave": bool}.
Result<bool> parseAskWhereToSaveParams(const json::Value& params);

// Writes the file, then takes the new values. IOError without a path, for
// an invalid folder or a failed write; nothing changes on any error.
Status saveDownloadPreferences(DownloadPreferencesState& state, FileAccess& files, Arena& arena,
                               std::optional<std::string_view> folder, bool askWhereToSave);

// Writes nothing when the flag is already as asked.
Status setAskWhereToSave(DownloadPreferencesState& state, FileAccess& files, Arena& arena, bool askWhereToSave);

}  // namespace vell

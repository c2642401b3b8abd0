/*
 * Keeps the download folder and the ask flag in memory and mirrors them in a small JSON file.
 * Loading takes the bytes through the scratch arena and the strict parser, and only an accepted
 * text reaches the current preferences. Saving runs the other way, with the file written first and
 * memory changed last. The path has to be set before either, and the load has to come before the
 * first save, because its outcome is noted in the guard that performs the writes.
 */
#include "profile/download_preferences.h"

#include <cstring>

#include "common/text.h"

namespace vell {
namespace {

constexpr std::size_t kPreferencesFileLimit = 32768;

// 4,095 bytes leave room for the closing NUL in the 4,096-byte field: the callers copy into a
// zeroed record and write no terminator themselves.
bool isValidFolder(std::string_view folder) {
  return !folder.empty() && folder.size() <= 4095 && isValidUtf8(folder) &&
         folder.find('\0') == std::string_view::npos;
}

}  // namespace

bool setDownloadPreferencesPath(DownloadPreferencesState& state, std::string_view path) {
  return copyToField(state.path, sizeof state.path, path);
}

Status applyDownloadPreferencesText(DownloadPreferencesState& state, std::string_view text, Arena& scratch) {
  auto parsed = json::parse(text, scratch);
  if (!parsed) return fail(parsed.error());
  std::string_view folder;
  bool hasFolder = false;
  bool ask = true;
  VELL_TRY(json::readObject(**parsed, {
      json::text("folder", folder).optional().nullable().presence(hasFolder),
      json::boolean("askWhereToSave", ask).optional(),
  }));
  if (hasFolder && !isValidFolder(folder)) return fail(Error::InvalidFile);
  // Starts from the defaults, not from the current values, so a text without a folder clears an
  // earlier one.
  DownloadPreferences applied;
  if (hasFolder) std::memcpy(applied.folder, folder.data(), folder.size());
  applied.askWhereToSave = ask;
  state.current = applied;
  return {};
}

void loadDownloadPreferences(DownloadPreferencesState& state, FileAccess& files, Arena& scratch) {
  if (state.path[0] == '\0') return;
  char* buffer = static_cast<char*>(scratch.allocate(kPreferencesFileLimit, 1));
  if (buffer == nullptr) return;
  auto read = files.readWholeFile(state.path, buffer, kPreferencesFileLimit);
  if (!read) {
    if (read.error() != Error::NotFound) state.guard.noteRead(StateFileGuard::ReadOutcome::Unreadable);
    return;
  }
  bool accepted = applyDownloadPreferencesText(state, std::string_view(buffer, *read), scratch).ok();
  state.guard.noteRead(accepted ? StateFileGuard::ReadOutcome::Read : StateFileGuard::ReadOutcome::Unreadable);
}

Result<bool> parseAskWhereToSaveParams(const json::Value& params) {
  if (!params.isObject()) return fail(Error::InvalidParams);
  bool ask = false;
  VELL_TRY(json::readObject(params, {json::boolean("askWhereToSave", ask)}));
  return ask;
}

Status saveDownloadPreferences(DownloadPreferencesState& state, FileAccess& files, Arena& arena,
                               std::optional<std::string_view> folder, bool askWhereToSave) {
  if (state.path[0] == '\0') return fail(Error::IOError);
  if (folder && !isValidFolder(*folder)) return fail(Error::IOError);
  std::size_t capacity = (folder ? folder->size() * 6 : 0) + 64;
  char* buffer = static_cast<char*>(arena.allocate(capacity, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  json::Writer writer(buffer, capacity);
  writer.beginObject();
  writer.key("folder");
  if (folder) writer.string(*folder); else writer.null();
  writer.member("askWhereToSave", askWhereToSave);
  writer.endObject();
  auto length = writer.finish();
  if (!length) return fail(Error::OutOfMemory);
  if (!state.guard.write(files, state.path, std::string_view(buffer, *length))) {
    return fail(Error::IOError);
  }
  DownloadPreferences saved;
  if (folder) std::memcpy(saved.folder, folder->data(), folder->size());
  saved.askWhereToSave = askWhereToSave;
  state.current = saved;
  return {};
}

Status setAskWhereToSave(DownloadPreferencesState& state, FileAccess& files, Arena& arena, bool askWhereToSave) {
  const DownloadPreferences& current = state.current;
  if (current.askWhereToSave == askWhereToSave) return {};
  // This view points into state.current, which the save overwrites only after its last use of the
  // folder. An empty field is passed as no folder, because an empty text fails the folder check.
  std::string_view folder = fieldText(current.folder);
  std::optional<std::string_view> kept;
  if (!folder.empty()) kept = folder;
  return saveDownloadPreferences(state, files, arena, kept, askWhereToSave);
}

}  // namespace vell

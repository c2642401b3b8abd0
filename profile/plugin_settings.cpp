/*
 * Reads and writes one small JSON file per plug-in, named by a hash so that an id of any length or
 * spelling gives a file name of fixed length. Both directions derive the path from the profile
 * folder kept in the stores, so without a folder neither touches a file. A write first serializes
 * the object into the arena, then looks at what the file holds now and passes that finding to a
 * StateFileGuard, which does the writing.
 */
#include "profile/plugin_settings.h"

#include <cstring>

#include "common/crypto.h"
#include "common/text.h"
#include "profile/profile_paths.h"

namespace vell {
namespace {

constexpr std::size_t kReadCapacity = kPluginSettingsLimit + 1;

// What is in the file now: nothing, a usable object, or bytes that would be
// lost by a write.
StateFileGuard::ReadOutcome inspectExisting(Arena& arena, FileAccess& files, const char* path) {
  char* buffer = static_cast<char*>(arena.allocate(kReadCapacity, 1));
  if (buffer == nullptr) return StateFileGuard::ReadOutcome::Read;
  auto read = files.readWholeFile(path, buffer, kReadCapacity);
  if (!read) {
    return read.error() == Error::NotFound ? StateFileGuard::ReadOutcome::Missing
                                           : StateFileGuard::ReadOutcome::Unreadable;
  }
  std::string_view text(buffer, *read);
  // A NUL byte marks the file as damaged before the parser sees it, the same test that
  // readPluginSettings makes.
  if (text.find('\0') != std::string_view::npos) return StateFileGuard::ReadOutcome::Unreadable;
  auto parsed = json::parse(text, arena);
  if (!parsed || !(*parsed)->isObject()) return StateFileGuard::ReadOutcome::Unreadable;
  return StateFileGuard::ReadOutcome::Read;
}

}  // namespace

// The name adds 80 bytes to the folder: separator 1, "extension-" 10, hex 64, ".json" 5. A folder
// of 4,015 bytes therefore just fits the 4,095 bytes before the NUL, and on failure `path` stays
// an empty string.
Result<std::size_t> pluginSettingsPath(const ProfileStores& stores, std::string_view pluginId, char (&path)[4096]) {
  path[0] = '\0';
  std::string_view folder = profileFolder(stores);
  if (folder.empty()) return fail(Error::IOError);
  auto digest = sha256(pluginId);
  if (!digest) return fail(digest.error());
  char hex[65];
  hexLower(*digest, hex);
  FixedText<4095> text;
  char separator[1] = {kPathSeparator};
  if (!text.assign(folder) || !text.append(std::string_view(separator, 1)) || !text.append("extension-") ||
      !text.append(std::string_view(hex, 64)) || !text.append(".json")) {
    return fail(Error::NoSpaceLeft);
  }
  std::memcpy(path, text.c_str(), text.size() + 1);
  return text.size();
}

Result<const json::Value*> readPluginSettings(const ProfileStores& stores, Arena& arena, FileAccess& files,
                                              std::string_view pluginId) {
  char path[4096];
  auto pathLength = pluginSettingsPath(stores, pluginId, path);
  if (!pathLength) return fail(pathLength.error());
  char* buffer = static_cast<char*>(arena.allocate(kReadCapacity, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  auto read = files.readWholeFile(path, buffer, kReadCapacity);
  std::string_view text = read ? std::string_view(buffer, *read) : std::string_view();
  // A failed read is turned into "{}" and goes through the parser like real text, so callers get
  // an ordinary empty object. Text that was read but does not parse is an error instead, which
  // keeps it from passing for empty settings.
  if (!read || text.find('\0') != std::string_view::npos) text = "{}";
  auto parsed = json::parse(text, arena);
  if (!parsed) return fail(parsed.error());
  if (!(*parsed)->isObject()) return fail(Error::InvalidObject);
  return *parsed;
}

Status writePluginSettings(const ProfileStores& stores, Arena& arena, FileAccess& files, std::string_view pluginId,
                           const json::Value& value) {
  if (!value.isObject()) return fail(Error::InvalidObject);
  // One byte of room past the limit tells an exact fit from a text too long.
  char* buffer = static_cast<char*>(arena.allocate(kPluginSettingsLimit + 1, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  json::Writer writer(buffer, kPluginSettingsLimit + 1);
  writer.value(value);
  auto length = writer.finish();
  if (!length) return fail(length.error() == Error::NoSpaceLeft ? Error::TooLarge : Error::OutOfMemory);
  if (*length > kPluginSettingsLimit) return fail(Error::TooLarge);
  char path[4096];
  auto pathLength = pluginSettingsPath(stores, pluginId, path);
  if (!pathLength) return fail(pathLength.error());
  StateFileGuard guard;
  // The value and the path have passed their checks by now, so a refused object leaves the old
  // file as it was. The guard must hear what is in the file before it writes.
  guard.noteRead(inspectExisting(arena, files, path));
  if (!guard.write(files, path, std::string_view(buffer, *length))) return fail(Error::IOError);
  return {};
}

}  // namespace vell

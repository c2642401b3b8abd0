/*
 * Fills `ReleaseState` from the built-in JSON record and the word in the release-mode file. Each
 * step that fails returns early and leaves the later fields untouched, so a state that started
 * with its defaults stays Development with no check scheduled.
 */
#include "core/version_record.h"

#include "common/arena.h"
#include "common/json.h"
#include "common/text.h"
#include "core/folder_paths.h"

namespace vell {

const std::string_view kBuiltinVersionRecord =
    "{\n"
    "  \"name\": \"0.1.0-preview.103\",\n"
    "  \"code\": 203,\n"
    "  \"windows_version\": \"0.1.0.103\"\n"
    "}\n";

namespace {

constexpr std::size_t kVersionScratchBytes = 1024;
constexpr std::size_t kReleaseModeFileLimit = 32;
constexpr std::size_t kVersionNameLimit = 64;

bool isTrimmedByte(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

bool applyVersionRecord(std::string_view text, VersionRecord& record) {
  Arena scratch(kVersionScratchBytes);
  auto tree = json::parse(text, scratch);
  if (!tree) return false;
  std::string_view name;
  std::uint64_t code = 0;
  std::string_view windowsVersion;
  // `windows_version` is read along with the others but its value is dropped; only the name and
  // the code reach the record.
  Status read = json::readObject(**tree, {
      json::text("name", name),
      json::integer("code", code),
      json::text("windows_version", windowsVersion),
  });
  if (!read || name.size() > kVersionNameLimit || code == 0) return false;
  // `name` may point into `scratch`, which dies with this call, so the text is copied here; the
  // code is stored only after the copy succeeded.
  if (!copyToField(record.versionName, sizeof record.versionName, name)) return false;
  record.versionCode = code;
  return true;
}

ReleaseMode releaseModeFromText(std::string_view text) {
  while (!text.empty() && isTrimmedByte(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmedByte(text.back())) text.remove_suffix(1);
  if (text == "portable") return ReleaseMode::Portable;
  if (text == "installer") return ReleaseMode::Installer;
  return ReleaseMode::Development;
}

void applyBuildIdentity(ReleaseState& release, FileAccess& files, std::string_view programFolder,
                        std::uint64_t startTick) {
  if (!applyVersionRecord(kBuiltinVersionRecord, release.version)) return;
  FolderPath path = composeFolderPath(programFolder, "release-mode");
  if (path.empty()) return;
  char content[kReleaseModeFileLimit];
  auto length = files.readWholeFile(path.c_str(), content, sizeof content);
  if (!length) return;
  std::string_view text(content, *length);
  // A word saved as two-byte text contains NUL bytes and is refused here, which leaves the mode as
  // it was.
  if (holdsNul(text)) return;
  release.mode = releaseModeFromText(text);
  // A start at tick 5000 puts the first check at 17000; for Development the field is not touched.
  if (release.mode != ReleaseMode::Development) release.nextUpdateCheck = startTick + kFirstUpdateCheckDelayMs;
}

std::string_view browserVersionText(const ReleaseState& release) { return fieldText(release.version.versionName); }

}  // namespace vell

// The userscript registry: at most 16 Lua userscripts in install order, each
// with its header data, an id (the SHA-256 of its text), enabled and
// approved flags and the text of its last error; kept in step with the
// profile file `lua-userscripts.json`. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/file_access.h"
#include "common/function_ref.h"
#include "common/result.h"
#include "common/shell_answers.h"
#include "common/text.h"
#include "profile/userscripts/userscript_header.h"

namespace vell::json {
class Writer;
}

namespace vell {

inline constexpr std::size_t kMaxUserScripts = 16;
inline constexpr std::size_t kMaxUserScriptSourceBytes = 16384;
inline constexpr std::size_t kUserScriptIdLength = 64;
// The sandbox writes at most 159 bytes of a run's error.
inline constexpr std::size_t kUserScriptErrorCapacity = 160;

struct UserScriptSlot {
  std::unique_ptr<char[]> source;  // without a byte order mark, NUL-terminated
  std::uint32_t sourceLength = 0;
  UserScriptPattern patterns[kMaxUserScriptPatterns] = {};
  std::uint32_t patternCount = 0;
  char id[kUserScriptIdLength] = {};  // lower-case hex, no terminator
  char name[kMaxUserScriptNameBytes + 2] = {};
  bool enabled = false;   // the runner runs only enabled scripts; enabled implies approved
  bool approved = false;  // the user allowed the script's pages
  char lastError[kUserScriptErrorCapacity + 1] = {};

  std::string_view sourceText() const { return {source.get(), sourceLength}; }
  std::string_view idText() const { return {id, sizeof id}; }
  std::string_view nameText() const { return fieldText(name); }
  std::string_view prefixOf(const UserScriptPattern& pattern) const {
    return sourceText().substr(pattern.prefixOffset, pattern.prefixLength);
  }
  std::string_view pathOf(const UserScriptPattern& pattern) const {
    return sourceText().substr(pattern.pathOffset, pattern.pathLength);
  }
};

// Builds a slot from a script's text (approved false, last error empty).
// A leading byte order mark is dropped first. InvalidScript for more than
// 16,384 bytes, a NUL byte or invalid UTF-8; OutOfMemory when the copy
// cannot be made; InvalidMetadata or InvalidMatch for a bad header.
Status parseUserScript(std::string_view source, bool enabled, UserScriptSlot& slot);

// One script as the plug-in API lists it; the views are valid until the
// next change of the table.
struct UserScriptItem {
  std::string_view id;
  std::string_view name;
  bool enabled;
};

// Writes {"id":..,"name":..,"enabled":..}.
void writeUserScriptEntry(json::Writer& writer, const UserScriptItem& item);

// Whether the request that asked for a change is still alive after a dialog
// (the plug-in run, or the browser not shutting down).
using LivenessTest = FunctionRef<bool()>;

class UserScriptRegistry {
 public:
  UserScriptRegistry(FileAccess& files, ShellAnswers& dialogs) : files_(files), dialogs_(dialogs) {}
  UserScriptRegistry(const UserScriptRegistry&) = delete;
  UserScriptRegistry& operator=(const UserScriptRegistry&) = delete;

  // Start-up: the file's path (empty when it did not fit; then changes
  // cannot be saved), then the reading of the file into the empty table.
  void setFilePath(std::string_view path);
  void loadUserScripts();

  std::optional<std::size_t> findUserScript(std::string_view id) const;
  Result<UserScriptItem> installUserScript(std::string_view source);
  Result<UserScriptItem> updateUserScript(std::string_view id, std::string_view source);
  // With `confirmation`, the user is asked first and the test is made after
  // the dialog.
  Status removeUserScript(std::string_view id, const LivenessTest* confirmation);
  Status setUserScriptEnabled(std::string_view id, bool enabled, const LivenessTest* alive);
  std::size_t listUserScripts(UserScriptItem (&items)[kMaxUserScripts]) const;
  Result<std::string_view> getUserScriptSource(std::string_view id) const;
  Result<std::string_view> getUserScriptLastError(std::string_view id) const;

  // Writes the table (without slot `leaveOut`) to the file; false on any failure.
  bool writeUserScriptRegistry(std::optional<std::size_t> leaveOut = std::nullopt);

  std::size_t count() const { return count_; }
  const UserScriptSlot& slot(std::size_t index) const { return slots_[checkIndex(index, count_)]; }
  // The runner records each run's error here.
  UserScriptSlot& slot(std::size_t index) { return slots_[checkIndex(index, count_)]; }

 private:
  UserScriptItem itemOf(std::size_t index) const;
  void appendLoadedEntries(std::string_view text);

  FileAccess& files_;
  ShellAnswers& dialogs_;
  FixedText<4095> path_;
  StateFileGuard guard_;
  UserScriptSlot slots_[kMaxUserScripts];
  std::size_t count_ = 0;
};

}  // namespace vell

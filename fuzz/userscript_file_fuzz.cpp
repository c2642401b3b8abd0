// Arbitrary bytes as `lua-userscripts.json` at start-up. The registry loads
// at most 16 scripts with unique ids and never crashes; what it writes back
// is accepted by its own reader, loads the same scripts, and writes the same
// bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/file_access.h"
#include "profile/userscripts/userscript_registry.h"
#include "tests/common/shell_answers_fake.h"

namespace {

// A file system of one file held in memory. Paths are ignored, so whatever one registry writes is
// what the next one reads.
class OneFile final : public vell::FileAccess {
 public:
  std::string content;
  bool exists = true;

  vell::Result<std::size_t> readWholeFile(const char*, char* buffer, std::size_t capacity) override {
    if (!exists) return vell::fail(vell::Error::NotFound);
    // The terminator needs a byte of its own, so content as long as the capacity is already too
    // large.
    if (content.size() >= capacity) return vell::fail(vell::Error::TooLarge);
    std::memcpy(buffer, content.data(), content.size());
    buffer[content.size()] = '\0';
    return content.size();
  }
  vell::Status replaceFile(const char*, std::string_view bytes) override {
    content.assign(bytes);
    exists = true;
    return {};
  }
  vell::Status moveReplacing(const char*, const char*) override { return {}; }
  std::size_t listSubfolders(const char*, char*, std::size_t, std::size_t) override { return 0; }
};

// Each confirmation is declined, so no script can gain approval through a dialog here.
class NoDialogs final : public vell::RecordingShellAnswers {
 public:
  bool showConfirmDialog(std::string_view, std::string_view) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static OneFile files;
  static NoDialogs dialogs;
  // The static objects survive from one input to the next, so both fields are set again to keep
  // runs independent.
  files.content.assign(reinterpret_cast<const char*>(data), size);
  files.exists = true;

  vell::UserScriptRegistry first(files, dialogs);
  first.setFilePath("lua-userscripts.json");
  first.loadUserScripts();
  if (first.count() > vell::kMaxUserScripts) std::abort();
  for (std::size_t i = 0; i < first.count(); ++i) {
    // A lookup gives one index per id, so if slots 0 and 3 shared an id, at least one of them
    // would fail this test.
    if (first.findUserScript(first.slot(i).idText()) != i) std::abort();
    if (first.slot(i).enabled && !first.slot(i).approved) std::abort();
  }
  if (!first.writeUserScriptRegistry()) std::abort();
  // A copy is needed because the second registry's write replaces the file content.
  const std::string written = files.content;

  vell::UserScriptRegistry second(files, dialogs);
  second.setFilePath("lua-userscripts.json");
  second.loadUserScripts();
  // Equal counts are settled first, so the index in the loop below is valid for both registries.
  if (second.count() != first.count()) std::abort();
  for (std::size_t i = 0; i < first.count(); ++i) {
    if (second.slot(i).sourceText() != first.slot(i).sourceText() ||
        second.slot(i).enabled != first.slot(i).enabled || second.slot(i).approved != first.slot(i).approved) {
      std::abort();
    }
  }
  // The second write is compared with the first and not with the fuzzer's input, which may be
  // damaged or laid out differently.
  if (!second.writeUserScriptRegistry() || files.content != written) std::abort();
  return 0;
}

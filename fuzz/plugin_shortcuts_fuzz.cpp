// plugin-shortcuts.json on arbitrary bytes: the strict reader rejects the
// whole file or yields entries that apply only valid, unreserved chords to
// commands that may take them, and what is applied is written back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/arena.h"
#include "pluginhost/chords.h"
#include "pluginhost/discovery.h"
#include "tests/common/shell_answers_fake.h"

namespace {

// Each input is parsed as a shortcuts file and applied to one plug-in slot registered from a fixed
// manifest; the result is checked, written out and parsed again. The table is built on first use
// and shared by later runs, so custom chord flags must be cleared before entries are applied. The
// arena serves both parses, one after the other.
class NoShell final : public vell::HostShell, public vell::RecordingShellAnswers {
 public:
  bool isPrivateWindow() const override { return false; }
  void bringMainWindowToFront() override {}
  bool showConfirmDialog(std::string_view, std::string_view) override { return false; }
};

// Commands a and b are plain while c has a linkMenu, so entries can name commands of different
// kinds.
constexpr std::string_view kManifest =
    R"({"id":"acme.keys","name":"Keys","version":"1.0.0","apiVersion":2,"entry":"k.exe","runtime":"native",)"
    R"("permissions":["ui.commands"],"contributes":{"commands":[{"id":"a","label":"A"},{"id":"b","label":"B"},)"
    R"({"id":"c","label":"C","linkMenu":"copy"}]}})";

// Built once, because the manifest never changes; if it fails to parse or register, the run aborts
// at once, since no later check would mean anything. The shell is static because the host keeps
// its address.
vell::PluginTable& table() {
  static NoShell shell;
  static auto host = [] {
    auto made = std::make_unique<vell::PluginHost>();
    made->services.shell = &shell;
    vell::Arena arena;
    auto manifest = vell::parseManifest(kManifest, arena);
    if (!manifest || !vell::registerPlugin(*made, "p", "f", *manifest, false).ok()) std::abort();
    return made;
  }();
  return host->table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= vell::kShortcutsFileBufferSize) return 0;
  static vell::Arena arena;
  arena.reset();
  auto entries = vell::parsePluginShortcutsFile(std::string_view(reinterpret_cast<const char*>(data), size), arena);
  if (!entries) return 0;
  vell::PluginTable& plugins = table();
  // Without this, a chord set by an earlier input would be taken for one that this input applied.
  for (auto& command : plugins.slots[0].commands) command.hasCustomChord = 0;
  vell::applyPluginShortcuts(plugins, *entries);
  for (std::size_t c = 0; c < plugins.slots[0].commandCount; ++c) {
    const vell::PluginCommand& command = plugins.slots[0].commands[c];
    if (command.hasCustomChord != 1) continue;
    if (!vell::isChordableCommand(command) || vell::isReservedChord(command.customChord)) std::abort();
    // The stored text must parse back to the stored key, so the two forms of a chord cannot drift
    // apart.
    auto again = vell::parseChord(c, command.customChord.text, false);
    if (!again || again->key != command.customChord.key) std::abort();
  }
  static char text[vell::kShortcutsFileBufferSize];
  auto written = vell::writePluginShortcutsText(plugins, text, sizeof text);
  if (!written) std::abort();
  // The entries are no longer needed here, and the written text lies in its own static buffer, so
  // the reset does not disturb what is parsed next.
  arena.reset();
  auto reread = vell::parsePluginShortcutsFile(std::string_view(text, *written), arena);
  if (!reread) std::abort();
  return 0;
}

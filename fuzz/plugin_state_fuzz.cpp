// plugin-state.json on arbitrary bytes: the strict reader either rejects the
// whole file or yields entries that the start-up rules apply without ever
// granting an unrequested permission or pinning more than 12 commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/arena.h"
#include "pluginhost/discovery.h"
#include "pluginhost/plugin_state.h"
#include "tests/common/shell_answers_fake.h"

namespace {

// Each input is parsed as a state file and applied to two plug-ins registered from fixed
// manifests, after which grants, hotkeys and pins are checked over the whole table. The host is
// built on first use and kept between runs, so a run first returns the slots to a neutral state
// and only then applies its entries. That order keeps a failure dependent on the current input
// alone.
class NoShell final : public vell::HostShell, public vell::RecordingShellAnswers {
 public:
  bool isPrivateWindow() const override { return false; }
  void bringMainWindowToFront() override {}
  bool showConfirmDialog(std::string_view, std::string_view) override { return false; }
};

constexpr std::string_view kManifests[] = {
    R"({"id":"acme.keys","name":"Keys","version":"1.0.0","apiVersion":2,"entry":"k.exe","runtime":"native",)"
    R"("permissions":["ui.commands","tabs.read","media.control"],"contributes":{"commands":[)"
    R"({"id":"a","label":"A","menu":"page"},{"id":"b","label":"B","menuPinned":true},)"
    R"({"id":"c","label":"C","linkMenu":"copy"}]}})",
    R"({"id":"vell.network","name":"Net","version":"1.0.0","apiVersion":2,"entry":"n.exe","runtime":"native",)"
    R"("permissions":["network.capture","ui.commands"],"contributes":{"commands":[{"id":"a","label":"A"}]}})",
};

vell::PluginHost& table() {
  static NoShell shell;
  static auto host = [] {
    auto made = std::make_unique<vell::PluginHost>();
    made->services.shell = &shell;
    vell::Arena arena;
    for (std::string_view text : kManifests) {
      auto manifest = vell::parseManifest(text, arena);
      if (!manifest || !vell::registerPlugin(*made, "p", "f", *manifest, true).ok()) std::abort();
    }
    return made;
  }();
  return *host;
}

// Clears just the fields checked after a state is applied. The requested mask and the command
// count stay, because they come from the manifests and the checks measure against them.
void resetState(vell::PluginTable& table) {
  for (std::size_t s = 0; s < table.count; ++s) {
    vell::PluginSlot& slot = table.slots[s];
    slot.enabled = 0;
    slot.grantedMask = 0;
    slot.hasHotkey = 0;
    for (auto& command : slot.commands) command.pinState = vell::MenuPinState::Default;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= vell::kPluginStateFileLimit) return 0;
  static vell::Arena arena;
  arena.reset();
  auto entries = vell::parsePluginStateFile(std::string_view(reinterpret_cast<const char*>(data), size), arena);
  if (!entries) return 0;
  vell::PluginTable& plugins = table().table;
  resetState(plugins);
  vell::applyPluginState(plugins, *entries);
  int pinned = 0;
  for (std::size_t s = 0; s < plugins.count; ++s) {
    const vell::PluginSlot& slot = plugins.slots[s];
    if ((slot.grantedMask & ~slot.requestedMask) != 0) std::abort();
    // A value other than 1 counts as not enabled, and such a slot may hold neither grants nor a
    // hotkey.
    if (slot.enabled != 1 && (slot.grantedMask != 0 || slot.hasHotkey != 0)) std::abort();
    // The hotkey names its command by index: with three commands, 0 to 2 pass and 3 aborts.
    if (slot.hasHotkey == 1 && (slot.hotkey.command >= slot.commandCount || vell::isReservedChord(slot.hotkey))) {
      std::abort();
    }
    // Pins are summed over all slots, as the limit is for the whole table. A command still at
    // Default adds 0, even b, whose manifest sets menuPinned.
    for (std::size_t c = 0; c < slot.commandCount; ++c) pinned += slot.commands[c].pinState == vell::MenuPinState::Pinned;
  }
  if (pinned > 12) std::abort();
  return 0;
}

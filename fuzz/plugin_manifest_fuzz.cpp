// plugin.json on arbitrary bytes: the parse of both forms never crashes,
// and what parses registers or is refused without touching other slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/arena.h"
#include "pluginhost/discovery.h"
#include "pluginhost/manifest.h"
#include "tests/common/shell_answers_fake.h"

namespace {

// Parses the bytes, registers the manifest in a host table emptied beforehand, then inspects the
// slot it landed in. Arena, shell and host are static and outlive a run, so each run resets the
// arena before parsing and rewinds the table before registering. The stub shell declines each
// confirmation and reports no private window.
class NoShell final : public vell::HostShell, public vell::RecordingShellAnswers {
 public:
  bool isPrivateWindow() const override { return false; }
  void bringMainWindowToFront() override {}
  bool showConfirmDialog(std::string_view, std::string_view) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= vell::kManifestBufferSize) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static vell::Arena arena;
  arena.reset();
  auto manifest = vell::parseManifest(text, arena);
  if (!manifest) return 0;
  // The legacy form has exactly its one command "run".
  if (!manifest->currentForm && (manifest->commands.size() != 1 || manifest->commands[0].id != "run")) std::abort();
  static NoShell shell;
  static auto host = std::make_unique<vell::PluginHost>();
  host->services.shell = &shell;
  host->table.count = 0;
  // The lowest bit of the size picks the last argument: 10 bytes pass false, 11 bytes pass true.
  auto registered = vell::registerPlugin(*host, "plugins", "folder", *manifest, (size & 1) != 0);
  // With the count rewound to 0, success must make it exactly 1 and a refusal must leave it at 0.
  if (registered.ok() != (host->table.count == 1)) std::abort();
  if (registered.ok()) {
    const vell::PluginSlot& slot = host->table.slots[0];
    if (slot.commandCount < 1 || slot.commandCount > vell::kMaxPluginCommands) std::abort();
    // The AND keeps bits that were never requested: requested 0b011 with granted 0b101 leaves
    // 0b100 and aborts.
    if ((slot.grantedMask & ~slot.requestedMask) != 0 || (slot.defaultMask & ~slot.requestedMask) != 0) std::abort();
    if (std::memchr(slot.id, '\0', sizeof slot.id) == nullptr) std::abort();
  }
  return 0;
}

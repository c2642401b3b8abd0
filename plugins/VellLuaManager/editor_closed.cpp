// The native build has no window: its editor is closed as soon as it opens,
// so the program's channel side runs the same transcripts as the product.
#include "plugins/VellLuaManager/editor_window.h"

namespace vell::plugin {
namespace {

class ClosedEditor final : public ScriptEditor {
 public:
  bool runEditor(LuaManager&, std::uint64_t, bool) override { return true; }
  void statusChanged() override {}
};

}  // namespace

std::unique_ptr<ScriptEditor> makeScriptEditor() { return std::make_unique<ClosedEditor>(); }

}  // namespace vell::plugin

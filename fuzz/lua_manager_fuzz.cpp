// Arbitrary browser input to a whole Lua script manager run, with an editor
// that tries every action once. The manager may end with an error name of
// its own list or succeed; it must never crash or write past a line limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/VellLuaManager/lua_manager.h"

namespace {

using namespace vell::plugin;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

class BytesInput final : public ChannelInput {
 public:
  BytesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int readByte() override { return at_ == size_ ? -1 : data_[at_++]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class CheckedOutput final : public ChannelOutput {
 public:
  bool writeLine(std::string_view text) override {
    require(text.size() <= kMaxLineBytes && text.find('\n') == std::string_view::npos);
    return true;
  }
};

class TryingEditor final : public ScriptEditor {
 public:
  bool runEditor(LuaManager& manager, std::uint64_t, bool) override {
    char source[kMaxSourceBytes];
    if (manager.getScriptCount() > 0 && manager.readSourceBase64(0, source)) manager.setOpenScript(0);
    manager.updateScriptSource("-- edited\r\n");
    manager.showLastRunError();
    manager.setScriptEnabled();
    manager.installScript("-- new\n");
    char label[kScriptLabelBytes];
    for (std::size_t i = 0; i < manager.getScriptCount(); ++i) manager.formatScriptLabel(i, label);
    if (manager.getScriptCount() > 0) manager.removeScript(manager.getScriptCount() - 1);
    require(manager.statusText().size() < kStatusUnits);
    return true;
  }
  void statusChanged() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesInput input(data, size);
  CountingInput counted(input);
  CheckedOutput output;
  PluginChannel channel(counted, output);
  TryingEditor editor;
  LuaManager manager(channel, counted, editor);
  const vell::Status status = manager.luaManagerMain();
  if (!status.ok()) luaManagerErrorName(status.error());
  return 0;
}

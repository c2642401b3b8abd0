// The plug-in runtime's side of the channel on arbitrary browser output: the
// byte-wise line reader, the envelope check, the handshake, the command and
// a run of requests whose replies are checked. Whatever it reads, every line
// the runtime writes must be one JSON object that fits a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "plugins/runtime/plugin_runtime.h"

namespace {

using namespace vell;
using namespace vell::plugin;

class BytesInput final : public ChannelInput {
 public:
  BytesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int readByte() override { return at_ < size_ ? data_[at_++] : -1; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class CheckedOutput final : public ChannelOutput {
 public:
  bool writeLine(std::string_view text) override {
    if (text.size() > kMaxLineBytes || text.find('\n') != std::string_view::npos) std::abort();
    Arena arena;
    auto parsed = json::parse(text, arena);
    if (!parsed || !(*parsed)->isObject()) std::abort();
    return true;
  }
};

void readEveryLine(const std::uint8_t* data, std::size_t size) {
  BytesInput input(data, size);
  for (;;) {
    auto message = readMessage(input);
    if (!message) {
      if (message.error() == Error::EndOfStream || message.error() == Error::OutOfMemory) return;
      continue;  // the reader resumes after the faulty line or byte
    }
    const json::Value* jsonrpc = message->find("jsonrpc");
    if (jsonrpc == nullptr || !jsonrpc->isString() || jsonrpc->string() != "2.0") std::abort();
    resultIsTrue(*message);
    resultWord(*message);
    resultInteger(*message);
  }
}

void runSession(const std::uint8_t* data, std::size_t size) {
  BytesInput input(data, size);
  CheckedOutput output;
  PluginChannel channel(input, output);
  auto handshake = acceptHandshake(channel);
  if (!handshake) return;
  if (handshake->requestLimit) channel.requestLimit = *handshake->requestLimit;
  auto command = readCommand(channel, CommandForm::CommandOrTabsChanged);
  if (!command || command->tabsChanged) return;
  for (;;) {
    auto reply = callBrowser(channel, RpcMethod::TabsGetActive);
    if (!reply) break;
    if (channel.requestCount > kRequestCeiling) std::abort();
  }
  (void)sendCommandResult(channel, command->requestId, CommandResult(command->commandId, true));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readEveryLine(data, size);
  runSession(data, size);
  return 0;
}

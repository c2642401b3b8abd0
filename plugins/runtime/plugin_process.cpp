#include "plugins/runtime/plugin_process.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vell::plugin {

namespace {

class StandardInput final : public ChannelInput {
 public:
  int readByte() override {
    const int byte = std::getc(stdin);
    return byte == EOF ? -1 : byte;
  }
};

class StandardOutput final : public ChannelOutput {
 public:
  bool writeLine(std::string_view text) override {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                         std::putc('\n', stdout) != EOF;
    // Every output stream is flushed, so the browser sees the line at once.
    const bool flushed = std::fflush(nullptr) == 0;
    return written && flushed;
  }
};

class StandardError final : public ErrorOutput {
 public:
  void writeErrorLine(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

void useBinaryStreams() {
#ifdef _WIN32
  // In text mode the C runtime would write CR LF and end the input at a 0x1A byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace

int runPluginProcess(Status (*body)(PluginChannel&)) {
  useBinaryStreams();
  StandardInput input;
  StandardOutput output;
  StandardError errors;
  return runPlugin(input, output, errors, [body](PluginChannel& channel) { return body(channel); });
}

int runPluginProcessOn(FunctionRef<int(ChannelInput&, ChannelOutput&, ErrorOutput&)> run) {
  useBinaryStreams();
  StandardInput input;
  StandardOutput output;
  StandardError errors;
  return run(input, output, errors);
}

}  // namespace vell::plugin

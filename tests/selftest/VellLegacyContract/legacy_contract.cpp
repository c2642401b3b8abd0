// A test plug-in in the legacy manifest form (never shipped): it answers the
// one-shot requests so that the self-test's legacy cases can tell a denied
// tab read, a granted one, the tab event, a run that never answers and a
// program that exits without answering.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <chrono>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/arena.h"
#include "common/json.h"

namespace {

constexpr std::size_t kLineBytes = 16384;

bool readLine(std::string& line) {
  static char buffer[kLineBytes];
  if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
  line.assign(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

void writeLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void answer(std::string_view text) {
  char buffer[kLineBytes];
  vell::json::Writer writer(buffer, sizeof buffer);
  writer.beginObject();
  writer.key("jsonrpc");
  writer.string("2.0");
  writer.key("id");
  writer.integer(1);
  writer.key("result");
  writer.string(text);
  writer.endObject();
  auto length = writer.finish();
  if (length.ok()) writeLine(std::string_view(buffer, *length));
}

// The active tab's title through "tabs.getActive", or none when it is denied.
bool activeTabTitle(std::string& title) {
  writeLine(R"({"jsonrpc":"2.0","id":2,"method":"tabs.getActive"})");
  std::string line;
  if (!readLine(line)) return false;
  vell::Arena arena;
  auto reply = vell::json::parse(line, arena);
  if (!reply || !(*reply)->isObject()) return false;
  const vell::json::Value* result = (*reply)->find("result");
  if (result == nullptr || !result->isObject()) return false;
  const vell::json::Value* text = result->find("title");
  if (text == nullptr || !text->isString()) return false;
  title.assign(text->string());
  return true;
}

int serve() {
  std::string line;
  if (!readLine(line)) return 1;
  vell::Arena arena;
  auto request = vell::json::parse(line, arena);
  if (!request || !(*request)->isObject()) return 1;
  const vell::json::Value* method = (*request)->find("method");
  if (method == nullptr || !method->isString()) return 1;
  const std::string_view name = method->string();
  if (name == "plugin.command") {
    std::string title;
    answer(activeTabTitle(title) ? std::string_view(title) : std::string_view("No access to active tab details"));
  } else if (name == "tabs.changed") {
    answer("Tab change received");
  } else if (name == "test.timeout") {
    // Never answers: the browser ends the run at its deadline.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  } else if (name == "test.crash") {
    std::_Exit(3);
  }
  return 0;
}

}  // namespace

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  return serve();
}

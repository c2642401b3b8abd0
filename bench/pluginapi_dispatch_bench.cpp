// Requests per second through the dispatcher, for an answered request
// (host.getInfo) and a refused one (permission missing), beside the floor:
// parsing the same text with the JSON reader alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "pluginapi/dispatcher.h"
#include "tests/pluginapi/fake_services.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double perSecond(int count, F&& once) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) once();
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return count / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vell;
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  testing::FakeServices fakes;
  testing::TestContext test;

  const struct {
    const char* label;
    std::string_view text;
  } requests[] = {
      {"host.getInfo", R"({"jsonrpc":"2.0","id":"p:1","method":"host.getInfo","params":{}})"},
      {"refused (permission)", R"({"jsonrpc":"2.0","id":"p:2","method":"history.list","params":{"limit":50}})"},
  };
  std::size_t sink = 0;
  for (const auto& request : requests) {
    const double dispatched = perSecond(count, [&] {
      const RpcReply reply = dispatchPluginRequest(fakes.services, request.text, test.context);
      sink += reply.ok() ? reply.text().size() : 0;
    });
    const double parsed = perSecond(count, [&] {
      Arena arena(kRequestArenaLimit);
      sink += json::parse(request.text, arena).ok();
    });
    std::printf("%-22s dispatcher %10.0f req/s   reader alone %10.0f req/s   ratio %.2f\n", request.label,
                dispatched, parsed, dispatched / parsed);
  }
  return sink == 0;
}

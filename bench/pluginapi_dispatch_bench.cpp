// Time per request through the dispatcher, for an answered request
// (host.getInfo) and a refused one (permission missing), beside the floor:
// parsing the same text with the JSON reader alone. Batches of the two
// alternate; the speed column is then the dispatcher's rate as a share of
// the reader's.
//   pluginapi_dispatch_bench [requests per batch]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_table.h"
#include "common/arena.h"
#include "common/json.h"
#include "pluginapi/dispatcher.h"
#include "pluginapi/host_methods.h"
#include "tests/pluginapi/fake_services.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double nanosecondsEach(int count, F&& once) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) once();
  const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
  return elapsed.count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vell;
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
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
    std::vector<double> dispatched, parsed;
    for (int batch = 0; batch < 31; ++batch) {
      dispatched.push_back(nanosecondsEach(count, [&] {
        const RpcReply reply = dispatchPluginRequest(fakes.services, request.text, test.context);
        sink += reply.ok() ? reply.text().size() : 0;
      }));
      parsed.push_back(nanosecondsEach(count, [&] {
        Arena arena(kRequestArenaLimit);
        sink += json::parse(request.text, arena).ok();
      }));
    }
    const std::string caseName = std::string("dispatcher ") + request.label + " (baseline: JSON reader alone)";
    bench::printRow(caseName.c_str(), bench::median(dispatched), "ns/request", bench::median(parsed));
  }

  // Where the rest goes: the reply writers alone, as host.getInfo and a
  // refusal use them.
  std::vector<double> resultWriter, errorWriter;
  for (int batch = 0; batch < 31; ++batch) {
    resultWriter.push_back(nanosecondsEach(count, [&] {
      const RpcReply reply = writeResult("p:1", [&](json::Writer& writer) {
        writer.beginObject();
        writer.key("apiVersion");
        writer.integer(kPluginApiVersion);
        writer.key("browserVersion");
        writer.string(fakes.core.browserVersionText());
        writer.key("luaVersion");
        writer.string(fakes.shell.luaVersionString());
        writer.endObject();
      });
      sink += reply.ok() ? reply.text().size() : 0;
    }));
    errorWriter.push_back(nanosecondsEach(count, [&] {
      const RpcReply reply = writeRpcError("p:2", RpcErrorCode::PermissionDenied);
      sink += reply.ok() ? reply.text().size() : 0;
    }));
  }
  bench::printRow("reply writer alone: host.getInfo result", bench::median(resultWriter), "ns/request");
  bench::printRow("reply writer alone: PERMISSION_DENIED error", bench::median(errorWriter), "ns/request");
  return sink == 0;
}

// The page tools' hot paths, each beside a baseline measured in the same run:
// reading.read of a full chunk and network.capture.list searching a full ring
// against host.getInfo (requests per second), and recording one captured
// request against copying the same address. Medians of seven runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pluginapi/dispatcher.h"
#include "pluginapi/page_tools.h"
#include "tests/pluginapi/fake_services.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times seven runs of `count` calls each and returns the middle rate. The index `i` goes to the
// callback so that it can step through varying input; 20,000 calls in half a second count as
// 40,000 per second.
template <typename F>
double medianPerSecond(int count, F&& once) {
  std::vector<double> rates;
  for (int run = 0; run < 7; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) once(i);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    rates.push_back(count / elapsed.count());
  }
  std::sort(rates.begin(), rates.end());
  // Index 3 is the middle of seven sorted rates, so it has to change along with the run count in
  // the loop above.
  return rates[3];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vell;
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  testing::FakeServices fakes;
  testing::TestContext test;
  test.context.grantedMask = kAllPermissionsMask;
  test.asPageBridge(9);

  // A reader session holding a 30,000-byte article, and a capture with a full ring.
  fakes.core.addWebTab(2, "http://127.0.0.1/page");
  fakes.core.activate(2);
  fakes.core.builtinPageTab = 9;
  fakes.shell.committedUrls[20] = "http://127.0.0.1/page";
  fakes.host.enabled["example.plugin"] = kAllPermissionsMask;
  openReader(fakes.services, "example.plugin", 2, 1);
  // Two braces around 29,998 letters make exactly 30,000 bytes.
  const std::string article = "{" + std::string(29998, 'a') + "}";
  onArticleSnapshot(fakes.services, 2, 1, article.c_str(), article.size());
  fakes.core.activate(2);
  openNetworkCapture(fakes.services, "example.plugin", 2, 1);
  std::vector<std::string> addresses;
  for (int i = 0; i < 160; ++i) {
    addresses.push_back("https://127.0.0.1:8443/asset/" + std::to_string(i) + "/file-with-a-longer-name.js?v=" +
                        std::to_string(i));
  }
  // 20 is the key given a committed address above and 2 is the tab the capture was opened for; the
  // timed loop below passes the same pair.
  for (const auto& address : addresses) onCapturedRequest(fakes.services, 20, 2, address.c_str(), 200, 0);

  const struct {
    const char* label;
    std::string text;
  } requests[] = {
      {"host.getInfo", R"({"jsonrpc":"2.0","id":"b","method":"host.getInfo"})"},
      {"reading.read (full chunk)", R"({"jsonrpc":"2.0","id":"b","method":"reading.read","params":{"generation":1,"offset":0}})"},
      {"capture.list (search)", R"({"jsonrpc":"2.0","id":"b","method":"network.capture.list","params":{"search":"NO-SUCH-PART"}})"},
  };
  // Collects reply sizes and copied bytes so the timed work has a visible result and cannot be
  // optimised away.
  std::size_t sink = 0;
  double baseline = 0;
  for (const auto& request : requests) {
    const double rate = medianPerSecond(count, [&](int) {
      const RpcReply reply = dispatchPluginRequest(fakes.services, request.text, test.context);
      sink += reply.ok() ? reply.text().size() : 0;
    });
    // Zero marks "not measured yet", so the first row becomes the baseline and prints a ratio of
    // 1.00. host.getInfo must therefore stay first in the table.
    if (baseline == 0) baseline = rate;
    std::printf("%-28s %10.0f req/s   ratio to host.getInfo %.2f\n", request.label, rate, rate / baseline);
  }

  // With the default count this is 400,000 events per run, or 2,500 passes over the 160 addresses.
  const int events = count * 20;
  const double recorded = medianPerSecond(events, [&](int i) {
    onCapturedRequest(fakes.services, 20, 2, addresses[i % 160].c_str(), 200, 0);
  });
  char copy[kCaptureUrlBytes];
  const double copied = medianPerSecond(events, [&](int i) {
    const std::string& address = addresses[i % 160];
    // The smaller of the two sizes keeps the copy inside the buffer when an address is longer than
    // kCaptureUrlBytes.
    std::memcpy(copy, address.data(), std::min(address.size(), sizeof copy));
    sink += static_cast<unsigned char>(copy[i % 16]);
  });
  std::printf("%-28s %10.0f events/s   copying the address %10.0f/s   ratio %.2f\n", "onCapturedRequest", recorded,
              copied, recorded / copied);
  // Exit code 1 means that nothing was added to the sum.
  return sink == 0;
}

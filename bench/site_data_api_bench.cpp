// Requests per second of the site-data methods over the real inspector
// session: siteData.status and a 32-entry siteData.list, each beside a
// refused request (the same status from a command run) measured in
// alternating batches; the speed column is the refused request's time over
// the method's.
//   site_data_api_bench [requests per batch]
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "pluginapi/dispatcher.h"
#include "pluginapi/site_data_services.h"
#include "tests/pluginapi/fake_services.h"
#include "tests/profile/sitedata/fake_site_host.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double nanosecondsEach(int count, F&& once) {
  // The clock is read once before and once after the whole loop, so its own cost is spread over
  // all the calls. The count divides the total and must be above 0.
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) once();
  const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
  return elapsed.count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vell;
  using namespace vell::testing;
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  FakeServices fakes;
  FakeSiteHost host;
  ManualClock clock;
  SiteInspector inspector(host, clock);
  InspectorSiteData site(inspector);
  PluginApiServices services{fakes.shell, fakes.core, fakes.profile, fakes.host, fakes.tools, fakes.clock, site};
  host.addTab(kInspectedTab, std::string(kOrigin) + "/page");
  host.active = kInspectedTab;
  // The same tab id is given to the page caller below, so the two must stay equal. It is set
  // before the site data is opened.
  host.pageTabAfterOpen = kPageTab;
  host.plugins[std::string(kOwner)] = kAllSiteData;
  if (!inspector.openSiteDataForTab(kOwner, kInspectedTab, std::string(kOrigin) + "/page")) return 1;
  std::string entries;
  for (int i = 0; i < 32; ++i) {
    // The first entry has no comma before it and reads name "key0", value "value 0".
    entries += std::string(i ? "," : "") + R"({"name":"key)" + std::to_string(i) + R"(","value":"value )" +
               std::to_string(i) + R"(","shortened":false})";
  }
  // Delivered after the opening above. All 32 entries go into the local group because the list
  // request asks for that group; the other two are empty.
  inspector.onSiteSnapshot(kInspectedTab, 1,
                           R"({"cookies":{"entries":[],"more":false},"local":{"entries":[)" + entries +
                               R"(],"more":false},"session":{"entries":[],"more":false}})",
                           false);
  // Both callers have the same plugin id and permissions. Only this one is made a page bridge, so
  // that alone separates an answered request from a refused one.
  TestContext page;
  page.context.pluginId = kOwner;
  page.context.grantedMask = kAllSiteData;
  page.asPageBridge(kPageTab);
  TestContext run;
  run.context.pluginId = kOwner;
  run.context.grantedMask = kAllSiteData;

  // The same text as the first request below; the refusal comes from the context it is sent with.
  const std::string refused = R"({"jsonrpc":"2.0","id":"p:1","method":"siteData.status"})";
  const struct {
    const char* label;
    std::string text;
  } requests[] = {
      {"siteData.status", R"({"jsonrpc":"2.0","id":"p:1","method":"siteData.status"})"},
      {"siteData.list, 32 entries", R"({"jsonrpc":"2.0","id":"p:1","method":"siteData.list","params":{"group":"local"}})"},
  };
  // Adding up reply sizes uses each result, so the compiler cannot drop the work.
  std::size_t sink = 0;
  for (const auto& request : requests) {
    std::vector<double> answered, refusedTimes;
    for (int batch = 0; batch < 31; ++batch) {
      answered.push_back(nanosecondsEach(count, [&] {
        // The reply is also destroyed inside the timed call, so freeing it counts towards the
        // time.
        const RpcReply reply = dispatchPluginRequest(services, request.text, page.context);
        sink += reply.ok() ? reply.text().size() : 0;
      }));
      refusedTimes.push_back(nanosecondsEach(count, [&] {
        const RpcReply reply = dispatchPluginRequest(services, refused, run.context);
        sink += reply.ok() ? reply.text().size() : 0;
      }));
    }
    const std::string caseName = std::string(request.label) + " (baseline: refused from a command run)";
    // The refused time goes last, as the baseline: 3,000 ns answered against 600 ns refused is a
    // speed of 0.2.
    bench::printRow(caseName.c_str(), bench::median(answered), "ns/request", bench::median(refusedTimes));
  }
  // Fails when no request produced any text, so a run in which everything was refused does not
  // pass as a measurement.
  return sink == 0 ? 1 : 0;
}

// The browser side of the manager and market pages for the page tests.
// Without arguments: the real handlePluginManagerRequest on a fixture table
// of 20 plug-ins, one request line in on standard input, one reply line out
// ({"ok":false} for a refusal, as the native shell answers it);
// confirmations are accepted. With "market": the catalog on standard input,
// the market page document for docs.test on standard output.
#include <iostream>
#include <iterator>
#include <string>

#include "pluginhost/discovery.h"
#include "pluginhost/market_page.h"
#include "pluginhost/plugin_manager.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace {

constexpr std::uint64_t kManagerTab = 5;

void addFixturePlugins(vell::test::TestHost& t) {
  using vell::test::addManifest;
  using vell::test::manifestWith;
  using vell::test::replaced;
  addManifest(t.files, "app", "tab-tools",
              replaced(manifestWith("vell.tab-tools", R"(["tabs.organize","tabs.manage"])",
                                    R"([{"id":"t","label":"Tidy tabs","menu":"page"}])"),
                       R"("name":"Test")", R"("name":"Tab Tools")"));
  addManifest(t.files, "profile", "a-hello",
              replaced(vell::test::kHelloManifest, R"("runtime")", R"("settingsPage":"settings.html","runtime")"));
  addManifest(t.files, "profile", "b-markup",
              replaced(manifestWith("acme.markup", R"(["tabs.read"])", R"([{"id":"m","label":"<b>M</b>"}])"),
                       R"("name":"Test")", R"("name":"<img src=x onerror=alert(1)>")"));
  for (int i = 0; i < 17; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    addManifest(t.files, "profile", "p" + number,
                manifestWith("acme.p" + number, R"(["tabs.read"])", R"([{"id":"a","label":"A"}])"));
  }
  vell::discoverPlugins(t.host, "app", true);
  vell::discoverPlugins(t.host, "profile", false);
}

}  // namespace

int printMarketPage() {
  const std::string catalog{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto document = vell::buildMarketPage(vell::MarketDownloadState::Downloaded, catalog, "docs.test");
  if (!document) return 1;
  std::cout << document->view();
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "market") return printMarketPage();
  vell::test::TestHost t;
  t.useProfile("profile");
  addFixturePlugins(t);
  t.host.table.slots[0].enabled = 1;
  t.host.table.slots[0].grantedMask = t.host.table.slots[0].defaultMask;
  t.core.tabId = kManagerTab;
  t.core.internalPages[kManagerTab] = "vell://plugins/";
  std::cout << R"({"plugins":)" << t.host.table.count << "}" << std::endl;
  std::string line;
  static char reply[vell::kManagerReplyCapacity];
  while (std::getline(std::cin, line)) {
    const bool answered = vell::handlePluginManagerRequest(t.host, kManagerTab, line, reply, sizeof reply);
    std::cout << (answered ? reply : R"({"ok":false})") << std::endl;
  }
  return 0;
}

// Page filtering end to end under Wine: the filter plug-in's rules reach the
// stand-in engine's content process through the engine binding, the bundle
// keeps the blocked image off the fixture server, and pausing the page's
// site lets it through after a reload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/page_filtering.h"
#include "profile/profile_paths.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/web_view.h"
#include "shell/platform.h"
#include "tests/profile/plugin_slots_support.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::LogLine;
using standin::test::readLog;

// The engine binding behind the page-filtering seam, as the browser wires it.
class EngineRequestPolicy final : public RequestPolicyTarget {
 public:
  bool setRequestPolicy(const char* requestRules, const char* script) override {
    // The qualified name reaches the free function; without vell:: the method would call itself.
    return vell::setRequestPolicy(requestRules, script);
  }
};

// Never reset, so waits compare with a running total: 1 after the first load, 2 after the reload.
std::size_t gFinished = 0;
void recordEvent(TabEventKind kind, std::uint64_t, const char*) {
  if (kind == TabEventKind::NavigationFinished) ++gFinished;
}

// Allows four bytes for each of kWideUnits units, and gives an empty string when the conversion
// fails.
std::string narrow(const std::wstring& text) {
  char buffer[4 * kWideUnits];
  return wideToUtf8(text.c_str(), buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Returns void because ASSERT_NE needs that. A failure ends only this helper, and the calling test
// carries on.
void writeText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Builds the layout the test loads from: three engine files in program\engine and the filter
// bundle one level up, beside that folder. The results of creating folders are not checked, since
// a missing folder makes the copy into it fail, which returns false.
bool copyEngine(const std::wstring& program) {
  CreateDirectoryW(program.c_str(), nullptr);
  const std::wstring engine = program + L"\\engine";
  CreateDirectoryW(engine.c_str(), nullptr);
  for (const wchar_t* name : {L"WebKit2.dll", L"JavaScriptCore.dll", L"WebKitWebProcess.exe"}) {
    const std::wstring from = standin::test::packagedEngineFolder() + L"\\" + name;
    if (!CopyFileW(from.c_str(), (engine + L"\\" + name).c_str(), FALSE)) return false;
  }
  const std::wstring bundle = standin::test::packagedEngineFolder() + L"\\..\\VellRequestFilter.dll";
  return CopyFileW(bundle.c_str(), (program + L"\\VellRequestFilter.dll").c_str(), FALSE) != FALSE;
}

// Compares the end of host plus path, so a caller can pass just "/x.png" or "ads.test:8080/x.png"
// with the host and port. The size check comes first because the subtraction would wrap for a
// shorter request.
bool fixtureSaw(const std::string& suffix) {
  for (const auto& request : standin::test::fixtureRequests()) {
    std::string seen = request.host + request.path;
    if (seen.size() >= suffix.size() && seen.compare(seen.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

TEST(PageFilteringWine, TheBoundRulesKeepAnImageOffTheNetworkUntilTheSiteIsPaused) {
  standin::test::TestFiles files = standin::test::prepareTestFiles();
  const std::wstring base = files.prefix;
  CreateDirectoryW(base.c_str(), nullptr);
  const std::wstring program = base + L"\\program";
  const std::wstring profile = base + L"\\profile";
  const std::wstring plugin = base + L"\\acme";
  CreateDirectoryW(profile.c_str(), nullptr);
  CreateDirectoryW(plugin.c_str(), nullptr);
  ASSERT_TRUE(copyEngine(program));
  // The minus line blocks a host, and the plus line hides a selector on a site, with a tab between
  // the two.
  writeText(plugin + L"\\list.rules", "# acme\r\n-ads.test\r\n+news.test\t.banner\r\n");
  ProfileStores stores;
  setProfileFolder(stores, narrow(profile));
  HWND host = standin::test::createHostWindow();
  // Static: a failed assertion leaves the engine's clients holding them.
  static test::NoPageServices services;
  static test::NoDownloadRecords records;
  static test::ViewEventFunction events(recordEvent);
  static test::TestHostFacts facts;
  // The paths and the window must be filled in before loadWebEngine receives the facts through
  // neighbours.
  facts.program = narrow(program);
  facts.profile = narrow(profile);
  facts.content = host;
  static const EngineNeighbours neighbours{&services, &records, &events, &systemClock(), nullptr, &facts};
  // Null means the engine loaded.
  ASSERT_EQ(loadWebEngine(neighbours), nullptr);

  PluginTable plugins{};
  testing::addPluginSlot(plugins, "acme.filter", {Permission::NetworkFilter}, "list.rules",
                         narrow(plugin + L"\\acme.exe"));
  ElementHidingBinding binding;
  EngineRequestPolicy engine;
  PageFilterContext context{&binding, &plugins, &testing::platformFileAccess(), &engine, &stores};
  // Applied before any page view exists, so the first load is already filtered.
  applyRequestFilterPlugin(context, findRequestFilterPlugin(plugins));
  ASSERT_EQ(binding.active, 1);

  const std::vector<LogLine> log = readLog(files.logPath);
  const LogLine* created = nullptr;
  // Keeps the last matching call, so the checks below see the newest script. The pointer refers
  // into log, which stays unchanged for that reason.
  for (const LogLine& line : log) {
    if (line.kind == "call" && line.name == "WKUserScriptCreateWithSource") created = &line;
  }
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->member("injectionTime"), "0") << "document start";
  EXPECT_EQ(created->member("forMainFrameOnly"), "true");
  // Only the end is compared, where the rules are passed in; the script text before it may change
  // freely. The outermost parentheses belong to the raw string, not to the expected text.
  EXPECT_TRUE(created->member("source").ends_with(R"(([{"host":"news.test","selector":".banner"}],[]);)"));

  const std::string port = std::to_string(standin::test::fixturePort());
  EngineView* view = createWebPageView(neighbours, 3);
  ASSERT_NE(view, nullptr);
  // A Create function hands its reference to the caller, so it is released once the load has been
  // started.
  WKURLRef address = engineApi().WKURLCreateWithUTF8CString(("http://news.test:" + port + "/page/ads").c_str());
  engineApi().WKPageLoadURL(view->page, address);
  engineApi().WKRelease(address);
  ASSERT_TRUE(standin::test::pumpUntil([] { return gFinished >= 1; }));
  EXPECT_TRUE(fixtureSaw("/page/ads"));
  // Has to be checked before the pause, because fixtureSaw also finds older requests. It proves
  // something only after the load has finished and the page itself was seen.
  EXPECT_FALSE(fixtureSaw("/x.png"));

  Arena arena;
  // Names the site of the page, news.test, not the blocked host ads.test; false turns the filter
  // off there.
  ASSERT_TRUE(setFilterSitePaused(arena, context, "acme.filter", FilterSiteParams{"news.test", false}));
  engineApi().WKPageReload(view->page);
  ASSERT_TRUE(standin::test::pumpUntil([] { return gFinished >= 2; }));
  // Port included, so the request is known to have gone to the host that was blocked before.
  EXPECT_TRUE(fixtureSaw("ads.test:" + port + "/x.png"));

  // Taken down in reverse: the view before the engine that made it, then the window that hosted
  // it, and the files last because the engine was loaded from the copy among them.
  destroyWebView(view);
  shutdownWebEngine();
  DestroyWindow(host);
  standin::test::removeTestFiles(files);
}

}  // namespace
}  // namespace vell

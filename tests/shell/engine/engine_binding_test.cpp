// The engine loader and web views in the test process, driving the stand-in
// engine: its JSON log shows what the browser passed, its control port steers
// pages, and the fixture server on 127.0.0.1 serves the pages. Each test runs
// in a process of its own (the engine stays loaded for a process's life).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/web_view.h"
#include "shell/main_window_state.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/shell/engine/engine_test_base.h"
#include "tests/shell/shell_test_support.h"
#include "tests/shell/test_wiring.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::findLine;
using standin::test::LogLine;
using standin::test::readLog;
using test::TabEvent;

// A program folder of its own with a copy of the packaged engine.
bool makeProgramFolder(const std::wstring& folder) {
  // The results of both directory calls are ignored, so an existing folder is fine; a folder that
  // could not be made shows up as a failed copy below. The parent of `folder` must already exist,
  // because CreateDirectoryW makes one level only.
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring engine = folder + L"\\engine";
  CreateDirectoryW(engine.c_str(), nullptr);
  for (const wchar_t* name : {L"WebKit2.dll", L"JavaScriptCore.dll", L"WebKitWebProcess.exe"}) {
    const std::wstring from = standin::test::packagedEngineFolder() + L"\\" + name;
    if (!CopyFileW(from.c_str(), (engine + L"\\" + name).c_str(), FALSE)) return false;
  }
  return true;
}

// Fixture for tests that load the engine themselves. SetUp only computes paths, so each test
// decides what the program folder contains and which profile is used before it calls
// loadWebEngine. Tests that open views destroy them before shutting the engine down.
class EngineBindingTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    base_ = files_.prefix;
    programFolder_ = base_ + L"\\program";
  }

  // Takes the folder that contains `engine`, not the engine folder itself. It must be set before
  // loadWebEngine, which gets it through the host facts in `neighbours_`.
  void useProgramFolder(const std::wstring& folder) {
    host_.program = testing::narrow(folder);
  }
  void useProfile() { host_.profile = testing::narrow(profileFolder_); }

  // The engine's functions are reached through engineApi(), so this works only after a successful
  // load. The URL comes from a Create function and is therefore ours to release once the page has
  // been given it.
  void loadUrl(EngineView* view, const std::string& url) {
    WKURLRef address = engineApi().WKURLCreateWithUTF8CString(url.c_str());
    engineApi().WKPageLoadURL(view->page, address);
    engineApi().WKRelease(address);
  }

  // A Copy function hands over a reference, so the title is released here. A page without a title
  // yields null, which becomes an empty string. The text is already in the local buffer when the
  // reference is dropped.
  static std::string titleOf(EngineView* view) {
    WKStringRef title = engineApi().WKPageCopyTitle(view->page);
    if (title == nullptr) return {};
    char buffer[512];
    engineApi().WKStringGetUTF8CString(title, buffer, sizeof buffer);
    engineApi().WKRelease(title);
    return buffer;
  }

  std::wstring base_;
  std::wstring programFolder_;
  test::NoPageServices services_;
  test::NoDownloadRecords records_;
  // Declared after `services_` and `records_`, whose addresses it holds. A view keeps a pointer to
  // this very object, so it must outlive every view made with it.
  EngineNeighbours neighbours_{&services_, &records_, &recordedEvents_, &systemClock(), nullptr, &host_};
};

// ---- Loader --------------------------------------------------------------------------

TEST_F(EngineBindingTest, LoadsWithProcessSettingsCacheModelAndProfileLocations) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);

  // Each setter must have been called exactly once with false; a missing call fails as well, so
  // the test does not depend on the engine's defaults.
  for (const char* setter : {"WKContextConfigurationSetPrewarmsProcessesAutomatically",
                             "WKContextConfigurationSetUsesWebProcessCache",
                             "WKContextConfigurationSetAlwaysKeepAndReuseSwappedProcesses"}) {
    const auto found = calls(setter);
    ASSERT_EQ(found.size(), 1u) << setter;
    EXPECT_EQ(found[0].member("value"), "false") << setter;
  }
  const auto cacheModel = calls("WKContextSetCacheModel");
  ASSERT_EQ(cacheModel.size(), 1u);
  EXPECT_EQ(cacheModel[0].member("cacheModel"), "1");

  const std::string profile = testing::narrow(profileFolder_);
  // Pairs each setter with the name expected directly under the profile folder. All but Cookies.db
  // are named as directories. The loop below also demands one call for each, so a location left at
  // the engine's default would fail.
  const std::pair<const char*, const char*> locations[] = {
      {"WKWebsiteDataStoreConfigurationSetGeneralStorageDirectory", "WebsiteData"},
      {"WKWebsiteDataStoreConfigurationSetNetworkCacheDirectory", "NetworkCache"},
      {"WKWebsiteDataStoreConfigurationSetCookieStorageFile", "Cookies.db"},
      {"WKWebsiteDataStoreConfigurationSetLocalStorageDirectory", "LocalStorage"},
      {"WKWebsiteDataStoreConfigurationSetIndexedDBDatabaseDirectory", "IndexedDB"},
      {"WKWebsiteDataStoreConfigurationSetCacheStorageDirectory", "CacheStorage"},
      {"WKWebsiteDataStoreConfigurationSetServiceWorkerRegistrationDirectory", "ServiceWorkers"},
  };
  for (const auto& [setter, name] : locations) {
    const auto found = calls(setter);
    ASSERT_EQ(found.size(), 1u) << setter;
    EXPECT_EQ(found[0].member("path"), profile + "\\" + name);
  }
  // This program folder has no VellRequestFilter.dll, so neither a bundle path nor a bundle client
  // is given to the engine. That is also why setRequestPolicy refuses the rules further down.
  EXPECT_TRUE(calls("WKContextConfigurationSetInjectedBundlePath").empty());
  EXPECT_TRUE(calls("WKContextSetInjectedBundleClient").empty());
  EXPECT_EQ(calls("WKNotificationManagerSetProvider").size(), 1u);
  const auto downloads = calls("WKContextSetDownloadClient");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].member("version"), "0");
  EXPECT_EQ(calls("WKWebsiteDataStoreCreateNonPersistentDataStore").size(), 0u);
  EXPECT_FALSE(hasRequestFilterBundle());
  EXPECT_FALSE(setRequestPolicy("rules", nullptr));
  // Every optional entry point of the packaged engine was found.
  EXPECT_TRUE(hasResourceLoadClient());
  EXPECT_NE(engineState().notificationManager, nullptr);
  shutdownWebEngine();
  // Shutdown must clear the context, which is what the failure tests also use to tell that no
  // engine is running.
  EXPECT_EQ(engineState().context, nullptr);
}

TEST_F(EngineBindingTest, BundleFileBesideTheProgramBecomesTheInjectedBundle) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  const std::wstring bundle = programFolder_ + L"\\VellRequestFilter.dll";
  // An empty file is enough here. The test looks at the path handed to the engine and opens no
  // view that would need working bundle code.
  HANDLE file = CreateFileW(bundle.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);

  const auto path = calls("WKContextConfigurationSetInjectedBundlePath");
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].member("path"), testing::narrow(bundle));
  const auto client = calls("WKContextSetInjectedBundleClient");
  ASSERT_EQ(client.size(), 1u);
  EXPECT_EQ(client[0].member("version"), "1");
  EXPECT_TRUE(hasRequestFilterBundle());

  // The newest policy is posted and becomes the initialisation data.
  EXPECT_EQ(getBundleInitData(nullptr, nullptr), nullptr);
  // An empty script posts the rules but adds no user script. Two policies therefore give two
  // messages but a single script, the one from the second call.
  EXPECT_TRUE(setRequestPolicy("first rules", ""));
  EXPECT_TRUE(setRequestPolicy("second rules", "void 0;"));
  EXPECT_EQ(calls("WKContextPostMessageToInjectedBundle").size(), 2u);
  const auto scripts = calls("WKUserContentControllerAddUserScript");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].member("source"), "void 0;");
  WKTypeRef data = getBundleInitData(nullptr, nullptr);
  ASSERT_NE(data, nullptr);
  char text[64];
  engineApi().WKStringGetUTF8CString(static_cast<WKStringRef>(data), text, sizeof text);
  EXPECT_STREQ(text, "second rules");
  // The data was returned with a reference for the caller, so the test releases it.
  engineApi().WKRelease(data);
  shutdownWebEngine();
}

// Runs the real request path: the page asks for an image on ads.test, and the fixture server's
// record of requests shows whether it left the browser. The first load is made with a blocking
// policy and the reload with an empty one.
TEST_F(EngineBindingTest, RequestPolicyKeepsBlockedRequestsOffTheNetwork) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  const std::wstring packagedBundle = standin::test::packagedEngineFolder() + L"\\..\\VellRequestFilter.dll";
  ASSERT_TRUE(CopyFileW(packagedBundle.c_str(), (programFolder_ + L"\\VellRequestFilter.dll").c_str(), FALSE));
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  // Set before the view exists, so the page's content process has to receive the rules when it
  // starts rather than by a later message.
  ASSERT_TRUE(setRequestPolicy("-ads.test", nullptr));
  EngineView* view = createWebPageView(neighbours_, 3);
  ASSERT_NE(view, nullptr);

  const auto pathsSeen = [] {
    std::vector<std::string> paths;
    // Host and path are joined, so one suffix can match a path on any host or, with the host in
    // front, on one host only.
    for (const auto& request : standin::test::fixtureRequests()) paths.push_back(request.host + request.path);
    return paths;
  };
  const auto saw = [](const std::vector<std::string>& paths, const std::string& suffix) {
    for (const std::string& path : paths) {
      // The size test comes first because the subtraction is unsigned: a path shorter than the
      // suffix would wrap round to a huge offset.
      if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
    }
    return false;
  };
  loadUrl(view, standin::test::fixtureUrl("/page/ads"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 1));
  EXPECT_EQ(titleOf(view), "Vell fixture ads");
  std::vector<std::string> paths = pathsSeen();
  EXPECT_TRUE(saw(paths, "/page/ads"));
  EXPECT_TRUE(saw(paths, "/asset/app.js"));
  EXPECT_TRUE(saw(paths, "/asset/pixel.png"));
  // The script and the pixel did arrive, so the absence of this image comes from the policy and
  // not from a page that failed to load.
  EXPECT_FALSE(saw(paths, "/x.png"));
  const std::vector<LogLine> log = readLog(files_.logPath);
  const LogLine* cancelled = findLine(log, "event", "requestCancelled");
  ASSERT_NE(cancelled, nullptr);
  // The cancellation is logged by the content process, which is the place where the request was
  // stopped.
  EXPECT_EQ(cancelled->process, "content");
  EXPECT_EQ(cancelled->member("url"), "http://ads.test:" + std::to_string(standin::test::fixturePort()) + "/x.png");

  // A new policy reaches the page's running content process.
  ASSERT_TRUE(setRequestPolicy("", nullptr));
  engineApi().WKPageReload(view->page);
  // Events accumulate, so the reload is the second finished navigation; waiting for 1 would return
  // at once.
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 2));
  paths = pathsSeen();
  EXPECT_TRUE(saw(paths, "ads.test:" + std::to_string(standin::test::fixturePort()) + "/x.png"));
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(EngineBindingTest, DirectoryNamedLikeTheBundleIsIgnored) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  // A directory has the expected name and exists, so a check for mere existence would wrongly
  // treat it as the bundle.
  ASSERT_TRUE(CreateDirectoryW((programFolder_ + L"\\VellRequestFilter.dll").c_str(), nullptr));
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  EXPECT_TRUE(calls("WKContextConfigurationSetInjectedBundlePath").empty());
  EXPECT_FALSE(hasRequestFilterBundle());
  EXPECT_FALSE(setRequestPolicy("rules", nullptr));
}

// A required entry point is absent from this engine variant. The load must fail, name the missing
// function in its message and leave no context behind.
TEST_F(EngineBindingTest, EngineWithoutCustomUserAgentSetterFailsTheLoad) {
  const std::wstring variant = standin::test::variantEngineFolder(L"without-custom-user-agent");
  // Removes the 7 units of "\\engine", since the loader is given the program folder.
  useProgramFolder(variant.substr(0, variant.size() - 7));  // the folder that holds `engine`
  useProfile();
  const char* message = loadWebEngine(neighbours_);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "Packaged engine is missing WKPageSetCustomUserAgent.");
  EXPECT_EQ(engineState().context, nullptr);
}

// The notification functions are optional as a group. The body function is found, yet the missing
// title function alone is enough to leave out the provider and the manager, while the load itself
// succeeds.
TEST_F(EngineBindingTest, EngineWithoutNotificationTitleLoadsWithoutNotifications) {
  const std::wstring variant = standin::test::variantEngineFolder(L"without-notification-title");
  useProgramFolder(variant.substr(0, variant.size() - 7));
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  EXPECT_EQ(engineApi().WKNotificationCopyTitle, nullptr);
  EXPECT_NE(engineApi().WKNotificationCopyBody, nullptr);
  EXPECT_TRUE(calls("WKNotificationManagerSetProvider").empty());
  EXPECT_EQ(engineState().notificationManager, nullptr);
}

// Two failures follow each other in one process. The second call gets further than the first, to
// the library itself, so a failed load must leave the loader able to try again.
TEST_F(EngineBindingTest, MissingEngineFolderOrLibraryFailsCleanly) {
  CreateDirectoryW(programFolder_.c_str(), nullptr);
  useProgramFolder(programFolder_);
  useProfile();
  const char* message = loadWebEngine(neighbours_);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "Could not register the packaged engine directory.");

  // An engine folder without the library: the loader's error names Windows' code.
  ASSERT_TRUE(CreateDirectoryW((programFolder_ + L"\\engine").c_str(), nullptr));
  message = loadWebEngine(neighbours_);
  ASSERT_NE(message, nullptr);
  // 126 is the Windows code for a module that could not be found.
  EXPECT_STREQ(message, "Could not load packaged WebKit2.dll (Windows error 126).");
  EXPECT_EQ(engineState().context, nullptr);
}

// A program folder whose engine folder has exactly `units` UTF-16 units.
std::wstring programFolderWithEngineFolderOf(const std::wstring& base, std::size_t units) {
  const std::wstring start = base + L"\\";
  const std::size_t programUnits = units - 7;  // "\engine"
  // With a base of 60 units and `units` of 234, start has 61, the program folder needs 227, and
  // 166 letters are added: 61 + 166 + 7 = 234. The base must be short enough, or the unsigned
  // subtraction wraps.
  return start + std::wstring(programUnits - start.size(), L'p');
}

// The folder is never created. Getting the message about the path's length, and not one about a
// missing directory, shows that the length is checked first.
TEST_F(EngineBindingTest, EngineFolderOf234UnitsFailsBeforeLoading) {
  const std::wstring folder = programFolderWithEngineFolderOf(base_, 234);
  useProgramFolder(folder);
  useProfile();
  const char* message = loadWebEngine(neighbours_);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "Move the Vell Browser folder to a shorter Windows path.");
  EXPECT_EQ(engineState().library, nullptr);
}

// One unit below the refused length, with real engine files in place, so 233 is the longest engine
// folder that loads.
TEST_F(EngineBindingTest, EngineFolderOf233UnitsLoads) {
  const std::wstring folder = programFolderWithEngineFolderOf(base_, 233);
  // Checks the helper's arithmetic, so that a mistake there cannot move the boundary unnoticed.
  ASSERT_EQ(folder.size() + 7, 233u);
  ASSERT_TRUE(makeProgramFolder(folder));
  useProgramFolder(folder);
  useProfile();
  EXPECT_EQ(loadWebEngine(neighbours_), nullptr);
}

TEST_F(EngineBindingTest, PrivateWindowKeepsWebsiteDataOutOfTheProfile) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  useProgramFolder(programFolder_);
  const std::wstring ignoredProfile = base_ + L"\\ignored-profile";
  // Names a profile that a private window must not use. The setting lasts for the process, which
  // does no harm because each test has a process of its own.
  SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", ignoredProfile.c_str());
  host_.privateWindow = true;
  host_.profile.clear();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  // The website data store is the non-persistent one and no store configuration is created, so
  // none of the profile locations reach the engine. Notifications get no provider either.
  EXPECT_EQ(calls("WKWebsiteDataStoreCreateNonPersistentDataStore").size(), 1u);
  EXPECT_TRUE(calls("WKWebsiteDataStoreConfigurationCreate").empty());
  EXPECT_TRUE(calls("WKNotificationManagerSetProvider").empty());

  EngineView* view = createWebPageView(neighbours_, 3);
  ASSERT_NE(view, nullptr);
  loadUrl(view, standin::test::fixtureUrl("/page/initial"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 1));
  destroyWebView(view);
  shutdownWebEngine();
  // Checked after a page load and the shutdown, so a folder created late would be noticed too.
  EXPECT_EQ(GetFileAttributesW(ignoredProfile.c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- Views ---------------------------------------------------------------------------

// Nothing process-wide stands between a view and its neighbours: each view
// tells the record it was made with.
TEST_F(EngineBindingTest, EachViewReportsToTheNeighboursItWasMadeWith) {
  // Keeps the tab ids of finished navigations and ignores other events.
  struct Finishes final : ViewEventSink {
    std::vector<std::uint64_t> tabs;
    void onViewEvent(TabEventKind kind, std::uint64_t tabId, const char*) override {
      if (kind == TabEventKind::NavigationFinished) tabs.push_back(tabId);
    }
  };
  Finishes other;
  // Differs from `neighbours_` in the event sink alone, so an event that went to the wrong record
  // can be seen.
  const EngineNeighbours otherNeighbours{&services_, &records_, &other, &systemClock(), nullptr, &host_};
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  EngineView* first = createWebPageView(neighbours_, 5);
  EngineView* second = createWebPageView(otherNeighbours, 6);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Compares addresses: a view refers to the structure it was given and does not keep a copy of
  // it.
  EXPECT_EQ(first->neighbours, &neighbours_);
  EXPECT_EQ(second->neighbours, &otherNeighbours);

  loadUrl(second, standin::test::fixtureUrl("/page/initial"));
  // The second view finishes before the first one loads. Its events would otherwise be hard to
  // tell from those of the first if both went to the same sink.
  ASSERT_TRUE(standin::test::pumpUntil([&] { return !other.tabs.empty(); }));
  loadUrl(first, standin::test::fixtureUrl("/page/initial"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 1));
  EXPECT_EQ(other.tabs, std::vector<std::uint64_t>{6});
  for (const TabEvent& event : events_) EXPECT_EQ(event.tabId, 5u);
  destroyWebView(second);
  destroyWebView(first);
  shutdownWebEngine();
}

// Follows one view through its whole life: creation, two loads, a step back, the crash of its
// process and its destruction. The finished count rises across the steps, so each wait names the
// total so far.
TEST_F(EngineBindingTest, WebPageViewLoadsGoesBackAndReportsItsProcessEnd) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  EngineView* view = createWebPageView(neighbours_, 7);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(engineState().viewListHead, view);
  showWebView(view, true);
  // Tests the window's own style bit, because IsWindowVisible also requires visible parents.
  EXPECT_NE(GetWindowLongW(view->hostWindow, GWL_STYLE) & WS_VISIBLE, 0);  // its parent stays hidden
  // The control port addresses a page by this id. It is read right after creation, before another
  // page could become the newest.
  const unsigned long long pageId = newestPageId();
  ASSERT_NE(pageId, 0u);

  loadUrl(view, standin::test::fixtureUrl("/page/initial"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 1));
  EXPECT_EQ(titleOf(view), "Vell fixture initial");
  // Started, committed, first paint and finished, in the engine's order.
  std::vector<TabEventKind> order;
  for (const TabEvent& event : events_) {
    EXPECT_EQ(event.tabId, 7u);
    // Title changes are left out of the order, since their number and position are not fixed; one
    // or more is enough below.
    if (event.kind != TabEventKind::TitleChanged) order.push_back(event.kind);
  }
  const std::vector<TabEventKind> expected = {TabEventKind::NavigationStarted, TabEventKind::NavigationCommitted,
                                              TabEventKind::FirstPaint, TabEventKind::NavigationFinished};
  EXPECT_EQ(order, expected);
  EXPECT_GE(countEvents(TabEventKind::TitleChanged), 1u);
  EXPECT_EQ(view->navigationCounter, 1u);

  // Guards the loop: without it, the user agent check would pass when no matching request had been
  // recorded.
  bool sawPage = false;
  for (const auto& request : standin::test::fixtureRequests()) {
    if (request.path != "/page/initial") continue;
    sawPage = true;
    EXPECT_EQ(request.userAgent, kWebPageUserAgent);
  }
  EXPECT_TRUE(sawPage);

  loadUrl(view, standin::test::fixtureUrl("/page/second"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 2));
  EXPECT_EQ(titleOf(view), "Vell fixture second");
  engineApi().WKPageGoBack(view->page);
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 3));
  EXPECT_EQ(titleOf(view), "Vell fixture initial");

  const std::string reply = control().command("crash " + std::to_string(pageId));
  EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  ASSERT_TRUE(waitForEvents(TabEventKind::WebProcessTerminated, 1));
  EXPECT_EQ(events_.back().text, "crash");

  destroyWebView(view);
  EXPECT_EQ(engineState().viewListHead, nullptr);
  standin::test::pumpFor(200);
  const std::string live = control().command("live page=" + std::to_string(pageId));
  EXPECT_EQ(standin::test::jsonMember(live, "forPage"), "0") << live;
  shutdownWebEngine();
}

TEST_F(EngineBindingTest, BuiltinPageGetsTheExactDocumentAndNoUserAgent) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  // Set before the page is created and loaded, because the theme is written into the document's
  // opening tag.
  host_.dark = true;
  EngineView* view = createBuiltinPageView(neighbours_, 9, nullptr, "vell://market/");
  ASSERT_NE(view, nullptr);
  const unsigned long long pageId = newestPageId();
  EXPECT_TRUE(calls("WKPageSetCustomUserAgent").empty());
  EXPECT_EQ(view->handlerId, 0);
  ASSERT_TRUE(loadBuiltinPage(view, "<p>x</p>"));

  // The whole document is compared, so a change to the policy or the order of attributes fails
  // here. The policy blocks outside sources and allows inline script, inline style and data:
  // images. The body that was passed in follows unchanged.
  const std::string expected =
      "<!doctype html><html data-vell-theme=dark data-vell-focus-mode=false>"
      "<meta charset=utf-8><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; connect-src 'none'; "
      "frame-src 'none'; base-uri 'none'; form-action 'none'; object-src 'none'\"><p>x</p>";
  const std::string reply = control().command("document " + std::to_string(pageId));
  EXPECT_EQ(standin::test::jsonMember(reply, "lastHtmlString"), expected) << reply;

  // A web page is not a built-in page.
  EngineView* web = createWebPageView(neighbours_, 10);
  ASSERT_NE(web, nullptr);
  // The refusal depends on the kind of view, as the same body was accepted by the built-in page
  // above.
  EXPECT_FALSE(loadBuiltinPage(web, "<p>x</p>"));
  destroyWebView(web);
  destroyWebView(view);
  shutdownWebEngine();
}

// A theme change of the shell reaches the open built-in pages without a
// reload, through the program's host facts; web pages are left alone.
TEST_F(EngineBindingTest, BuiltinPagesFollowATheThemeChange) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  useProgramFolder(programFolder_);
  useProfile();
  // The profile folder is needed because a theme change also writes the file chrome-theme, which
  // is read back below.
  ASSERT_TRUE(shellState().profileDir.assign(host_.profile));
  shellState().contentWindow = content_;
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  shellState().palette = &kLightPalette;
  shellState().focusMode = 0;
  // These facts come from the shell's state instead of the fixture's `host_`, so a change made
  // through setChromeTheme is visible to the view.
  const ShellHostFacts shellFacts;
  EngineNeighbours programNeighbours = neighbours_;
  programNeighbours.host = &shellFacts;
  EngineView* view = createBuiltinPageView(programNeighbours, 9, nullptr, "vell://market/");
  ASSERT_NE(view, nullptr);
  const std::string pageId = std::to_string(newestPageId());
  ASSERT_TRUE(loadBuiltinPage(view, "<p>x</p>"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 1));
  // Pumps messages until the page's record contains both pairs, for example
  // ["data-vell-theme","dark"]. It waits because the change reaches the page asynchronously.
  const auto shows = [&](const std::string& theme, const std::string& focus) {
    return standin::test::pumpUntil([&] {
      const std::string document = control().command("document " + pageId);
      return document.find(R"(["data-vell-theme",")" + theme + R"("])") != std::string::npos &&
             document.find(R"(["data-vell-focus-mode",")" + focus + R"("])") != std::string::npos;
    });
  };
  EXPECT_TRUE(shows("light", "false"));

  testing::TestWiring wiring;  // the theme's relayout reaches no core here
  ASSERT_TRUE(setChromeTheme(wiring, true, false));
  EXPECT_TRUE(shows("dark", "false"));
  // Room for 7 bytes and a NUL. The comparison uses the length that was read, so a trailing line
  // break in the file would fail.
  char written[8] = {};
  DWORD length = 0;
  HANDLE file = CreateFileW((profileFolder_ + L"\\chrome-theme").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ReadFile(file, written, sizeof written - 1, &length, nullptr);
  CloseHandle(file);
  EXPECT_EQ(std::string(written, length), "dark");
  ASSERT_TRUE(setChromeTheme(wiring, true, true));
  EXPECT_TRUE(shows("dark", "true"));
  ASSERT_TRUE(setChromeTheme(wiring, false, false));
  EXPECT_TRUE(shows("light", "false"));
  // Still the single finish of the first load, so three theme changes reached the page without a
  // reload.
  EXPECT_EQ(countEvents(TabEventKind::NavigationFinished), 1u);

  destroyWebView(view);
  // The shell state is shared by the process and now refers to this fixture's window and profile,
  // so it is put back before they go away.
  shellState().palette = &kLightPalette;
  shellState().focusMode = 0;
  shellState().profileDir.clear();
  shellState().contentWindow = nullptr;
  shutdownWebEngine();
}

TEST_F(EngineBindingTest, PluginPagesGetTheirHandlersAndOverlongIdsFail) {
  ASSERT_TRUE(makeProgramFolder(programFolder_));
  useProgramFolder(programFolder_);
  useProfile();
  ASSERT_EQ(loadWebEngine(neighbours_), nullptr);
  // 95 characters is the longest id accepted; the same call with 96 returns null further down.
  const std::string id95(95, 'a');
  EngineView* plugin = createBuiltinPageView(neighbours_, 1, id95.c_str(), "vell://plugin/a/");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->handlerId, 1);
  EngineView* manager = createBuiltinPageView(neighbours_, 2, nullptr, "vell://plugins/");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->handlerId, 2);
  const auto handlers = calls("WKUserContentControllerAddScriptMessageHandler");
  // The two views make three registrations between them, and the log keeps them in the order of
  // the calls.
  ASSERT_EQ(handlers.size(), 3u);
  EXPECT_EQ(handlers[0].member("handler"), "vellSettings");
  EXPECT_EQ(handlers[1].member("handler"), "vellHost");
  EXPECT_EQ(handlers[2].member("handler"), "vellPlugins");

  const std::string id96(96, 'a');
  EXPECT_EQ(createBuiltinPageView(neighbours_, 3, id96.c_str(), "vell://plugin/b/"), nullptr);
  // The failed creation left nothing in the list. New views go to the front, so the manager comes
  // before the plugin page, and destroying the plugin first removes an entry that is not the head.
  EXPECT_EQ(engineState().viewListHead, manager);
  EXPECT_EQ(manager->next, plugin);
  destroyWebView(plugin);
  destroyWebView(manager);
  shutdownWebEngine();
}

}  // namespace
}  // namespace vell

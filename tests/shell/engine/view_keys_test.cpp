// The main key handler over real windows: views of the stand-in engine in a
// content window, one with its inspector docked, one with the
// responsive-viewport toolbar, and a window of the content window outside
// every view. The handler finds by itself whether the focus is in a view; a
// plug-in host with the manager's chord recording and a plug-in's own chord
// shows where a chord went.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/clock.h"
#include "pluginhost/chords.h"
#include "pluginhost/discovery.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/web_view.h"
#include "shell/shell_keys.h"
#include "shell/shell_state.h"
#include "shell/viewport_toolbar.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/shell/engine/engine_test_base.h"
#include "tests/shell/test_wiring.h"

namespace vell {
namespace {

// The inspector docks; the viewport toolbar is the program's own (its
// fields and status line stay as created: no key here reads them).
struct ToolbarServices final : test::NoPageServices {
  bool canPluginInspect(const char*) override { return true; }
  bool showResponsiveViewportDialog(EngineView* view, HWND host, HWND engine) override {
    return vell::showResponsiveViewportDialog(view, host, engine);
  }
  void destroyResponsiveViewportDialog(EngineView* view) override { vell::destroyResponsiveViewportDialog(view); }
  int layoutResponsiveViewportDialog(EngineView* view, int width) override {
    return vell::layoutResponsiveViewportDialog(view, width);
  }
};

class ViewKeysTest : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    shellState().contentWindow = content_;
    wiring_.pluginHost = &plugins_.host;
    // One plug-in whose command runs on Ctrl+Shift+7, a chord of its own.
    test::addManifest(plugins_.files, "app", "a",
                      test::manifestWith("acme.keys", R"(["ui.commands"])", R"([{"id":"go","label":"Go"}])"));
    discoverPlugins(plugins_.host, "app", true);
    ASSERT_EQ(plugins_.host.table.count, 1u);
    PluginSlot& slot = plugins_.host.table.slots[0];
    slot.enabled = 1;
    slot.grantedMask = slot.requestedMask;
    slot.commands[0].customChord = *parseChord(0, "Ctrl+Shift+7", false);
    slot.commands[0].hasCustomChord = 1;
  }
  void TearDown() override {
    shellState().contentWindow = nullptr;
    test::EngineTest::TearDown();
  }

  EngineView* shownView(std::uint64_t tabId) {
    EngineView* view = createWebPageView(neighbours_, tabId);
    if (view == nullptr) return nullptr;
    showWebView(view, true);
    MoveWindow(view->hostWindow, 0, 0, 800, 600, FALSE);
    return view;
  }

  // Ctrl+Shift+7 pressed in `window`, taken from the queue as the message
  // loop takes it and handed to the main key handler: whether it consumed it.
  bool pressChord(HWND window) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    PostMessageW(window, WM_KEYDOWN, '7', 1);
    MSG message{};
    const bool taken = PeekMessageW(&message, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) != FALSE;
    const bool consumed = taken && translateShellKey(wiring_, message);
    keys[VK_CONTROL] = keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(taken);
    return consumed;
  }

  ToolbarServices services_;
  test::NoDownloadRecords records_;
  ManualClock clock_{100000};
  EngineNeighbours neighbours_{&services_, &records_, &recordedEvents_, &clock_, nullptr, &host_};
  test::TestHost plugins_;
  testing::TestWiring wiring_;
};

// The child of the view's host window other than its engine window.
HWND dockedInspector(EngineView* view) {
  for (HWND child = GetWindow(view->hostWindow, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child != view->engineWindow) return child;
  }
  return nullptr;
}

TEST_F(ViewKeysTest, ChordsInAViewsHostWindowAreThePagesOthersInTheContentWindowAreNot) {
  loadPackagedEngine(neighbours_);
  EngineView* inspected = shownView(1);
  ASSERT_NE(inspected, nullptr);
  ASSERT_TRUE(showInspector(inspected, 0, 0));
  ASSERT_EQ(inspected->inspectorAttached, 1);
  HWND inspector = dockedInspector(inspected);
  ASSERT_NE(inspector, nullptr);
  ASSERT_EQ(GetParent(inspector), inspected->hostWindow);

  EngineView* previewed = shownView(2);
  ASSERT_NE(previewed, nullptr);
  ASSERT_EQ(applyResponsiveViewport(previewed, "vell.devtools", 0, 0, 1), 0u);
  ASSERT_NE(previewed->responsiveViewport.dialog, nullptr);
  HWND widthBox = GetDlgItem(previewed->responsiveViewport.dialog, kViewportWidthId);
  ASSERT_NE(widthBox, nullptr);

  HWND outside = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, content_, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(outside, nullptr);

  struct Case {
    const char* name;
    HWND focus;
    bool inView;
  };
  const Case cases[] = {
      {"the page", inspected->engineWindow, true},
      {"the docked inspector", inspector, true},
      {"the viewport toolbar's width box", widthBox, true},
      {"a child of the content window outside every view", outside, false},
      {"the content window", content_, false},
  };
  // The input-seen step still asks for the page alone.
  EXPECT_TRUE(isWebViewWindow(inspected->engineWindow));
  EXPECT_FALSE(isWebViewWindow(inspector));
  EXPECT_FALSE(isWebViewWindow(widthBox));

  const std::vector<std::string> heard = {"dispatchEvent(new CustomEvent('vell-shortcut',{detail:'Ctrl+Shift+7'}))"};
  for (const Case& c : cases) {
    EXPECT_EQ(isInWebViewHost(c.focus), c.inView) << c.name;
    // While the manager page records, a chord in a view is the recording's.
    plugins_.host.shortcutCapture = {plugins_.core.tabId, plugins_.core.now + 60000, 1};
    plugins_.core.scripts.clear();
    EXPECT_EQ(pressChord(c.focus), c.inView) << c.name;
    EXPECT_EQ(plugins_.core.scripts, c.inView ? heard : std::vector<std::string>{}) << c.name;
    EXPECT_TRUE(plugins_.runs.starts.empty()) << c.name;

    // Without a recording the plug-in's chord runs its command, in a view
    // only: elsewhere in the content window the key is the window's.
    plugins_.host.shortcutCapture = {};
    EXPECT_EQ(pressChord(c.focus), c.inView) << c.name;
    EXPECT_EQ(plugins_.runs.starts.size(), c.inView ? 1u : 0u) << c.name;
    plugins_.runs.starts.clear();
    plugins_.runs.finish(0);
  }

  DestroyWindow(outside);
  destroyWebView(previewed);
  destroyWebView(inspected);
  shutdownWebEngine();
}

}  // namespace
}  // namespace vell

// The tab core over the real engine binding and the stand-in engine: a tab
// loads fixture pages, sleeps, restores from its snapshot, crashes and comes
// back, with visits stored in a real history store. At the end no engine
// object is alive.
#include <gtest/gtest.h>

#include <string>

#include "common/arena.h"
#include "common/file_access.h"
#include "core/browser_core.h"
#include "core/profile_bridge.h"
#include "core/reopen_tabs.h"
#include "core/tab_actions.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "core/media_tabs.h"
#include "core/task_manager.h"
#include "pluginhost/plugin_host.h"
#include "profile/history_store.h"
#include "profile/profile_store.h"
#include "shell/tab_core_services.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/engine_tab_views.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_view.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/shell/test_wiring.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::ControlClient;
using standin::test::jsonMember;
using standin::test::pumpUntil;

// Converts for the shell state and the store path, which take UTF-8. Four bytes for each wide unit
// leave room for any text of up to kWideUnits units; a failed conversion gives an empty string.
std::string narrow(const std::wstring& text) {
  char buffer[4 * kWideUnits];
  return wideToUtf8(text.c_str(), buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Lays out a program folder with the engine's files in an engine subfolder and, on request, the
// request filter bundle beside it. The results of CreateDirectoryW are not checked: a folder that
// already exists is fine, and one that could not be made shows up as a failed copy.
bool makeProgramFolder(const std::wstring& folder, bool withBundle) {
  CreateDirectoryW(folder.c_str(), nullptr);
  if (withBundle) {
    std::wstring built = standin::test::packagedEngineFolder();
    // Seven characters are the backslash and the word engine, so a path ending in \app\engine
    // becomes one ending in \app. This relies on the packaged path having no trailing backslash.
    built = built.substr(0, built.size() - 7);  // the folder that holds `engine` and the bundle
    if (!CopyFileW((built + L"\\VellRequestFilter.dll").c_str(), (folder + L"\\VellRequestFilter.dll").c_str(), FALSE)) {
      return false;
    }
  }
  const std::wstring engine = folder + L"\\engine";
  CreateDirectoryW(engine.c_str(), nullptr);
  // FALSE as the last argument of CopyFileW lets the copy replace a file that is already there.
  for (const wchar_t* name : {L"WebKit2.dll", L"JavaScriptCore.dll", L"WebKitWebProcess.exe"}) {
    const std::wstring from = standin::test::packagedEngineFolder() + L"\\" + name;
    if (!CopyFileW(from.c_str(), (engine + L"\\" + name).c_str(), FALSE)) return false;
  }
  return true;
}

// Stands in for the tick's clock so the test steps through the deadlines itself.
class TestClock final : public Clock {
 public:
  // The vell:: qualifier picks the free function; the bare name would find this member and call it
  // again without end.
  std::uint64_t tickMs() const override { return vell::tickMs(); }
};

// Counts the visits on one page of a default query, so the result cannot tell apart numbers beyond
// kVisitPageLimit. A failed listing also counts as 0.
std::size_t storedVisits(ProfileStores& stores) {
  Arena arena;
  VisitRecord records[kVisitPageLimit];
  auto page = listVisits(stores, arena, VisitQuery{}, records);
  return page ? page->count : 0;
}

class TabCoreWineTest : public ::testing::Test {
 protected:
  // The order matters: folders first, then the shell state that names them, then the window and
  // the engine, and last the core with the services that lean on all of these.
  void SetUp() override {
    files_ = standin::test::prepareTestFiles();
    const std::wstring base = files_.prefix;
    CreateDirectoryW(base.c_str(), nullptr);
    const std::wstring program = base + L"\\program";
    const std::wstring profileFolder = base + L"\\profile";
    CreateDirectoryW(profileFolder.c_str(), nullptr);
    ASSERT_TRUE(makeProgramFolder(program, withBundle_));
    ASSERT_TRUE(shellState().exeDir.assign(narrow(program)));
    ASSERT_TRUE(shellState().profileDir.assign(narrow(profileFolder)));
    content_ = standin::test::createHostWindow();
    shellState().contentWindow = content_;
    // A null result means that the engine loaded; anything else stops the set-up here.
    ASSERT_EQ(loadWebEngine(neighbours_), nullptr);

    host_ = std::make_unique<PluginHost>();
    // The post-increment takes the next free slot and counts it in one step. The default and the
    // granted mask get the same single permission.
    PluginSlot& history = host_->table.slots[host_->table.count++];
    copyBoundedText(history.id, "vell.history");
    history.enabled = 1;
    history.defaultMask = history.grantedMask = permissionBit(Permission::HistoryManage);

    BrowserCoreServices services;
    services.clock = &clock_;
    services.window = &shell_;
    services.engine = &views_;
    services.platform = &platform_;
    // The core comes before the profile bridge because the bridge is built over the core's own
    // stores. Its pointer is therefore put into the core's services afterwards.
    core_ = createBrowserCore(host_.get(), services);
    profile_ = std::make_unique<ProfileBridge>(windowsFileAccess(), core_->profileStores, nullptr, nullptr, nullptr);
    core_->services.profile = profile_.get();
    ASSERT_TRUE(setStorePath(core_->profileStores, StoreId::History, narrow(profileFolder) + "\\history.db"));
    // From here on the views' events reach the core; before this line there was no complete core
    // to receive them.
    viewEvents_.core = core_;
  }

  // Runs even when an assertion stopped SetUp half way, hence the null checks. Events are cut off
  // first, so that a late one cannot reach a destroyed core, and the files go last, once the store
  // is closed and the control client is gone.
  void TearDown() override {
    viewEvents_.core = nullptr;
    if (core_ != nullptr) destroyBrowserCore(core_);  // closes the history store
    shellState().contentWindow = nullptr;
    if (content_ != nullptr) DestroyWindow(content_);
    control_.reset();
    standin::test::removeTestFiles(files_);
  }

  // Connects on first use and keeps the one client for the rest of the test.
  ControlClient& control() {
    if (!control_) control_ = std::make_unique<ControlClient>(files_.logPath);
    return *control_;
  }

  // Takes the last page in the reply as the newest. The searched text is 8 characters long, so the
  // number starts right behind it, and stoull stops at the first character that is not a digit.
  // With pages 3 and 12 listed in that order the result is 12; with no page it is 0.
  unsigned long long newestPageId() {
    const std::string reply = control().command("pages");
    const std::size_t last = reply.rfind("{\"page\":");
    return last == std::string::npos ? 0 : std::stoull(reply.substr(last + 8));
  }

  // Looks the slot up afresh on each call, so after tabs are opened or closed it gives whatever
  // tab now has that index.
  TabSlot& tab(std::uint64_t index) { return tabAt(core_->tabs, index); }

  // Suits a tab that is being created or restored. After loadInTab on a settled tab it could
  // succeed at once on the old page, so the tests wait for the new title there.
  bool waitUntilSettled(std::uint64_t index) {
    return pumpUntil([&] { return tab(index).state == TabState::Live && tab(index).finished && !tab(index).loading; });
  }

  // Tears every view down and checks that no engine object stays.
  void shutDownAndCheck() {
    // Set before the first view goes, so the core already knows of the shutdown while its tabs are
    // being torn down.
    core_->tabs.shuttingDown = 1;
    for (std::uint64_t i = 0; i < core_->tabs.count; ++i) {
      destroyTabView(*core_, tab(i));
      releaseTabSnapshot(*core_, tab(i));
    }
    // Closed tabs can hold session snapshots too, so they must be cleared before the engine's
    // objects are counted.
    clearClosedTabs(core_->closedTabs, views_);
    clearWebProcessWatchList(*core_);
    // Gives releases that travel through the message loop time to arrive before the count is
    // taken.
    standin::test::pumpFor(200);
    const std::string live = control().command("live");
    // An empty string means that the reply has no entry for the type, so no object of it is alive.
    // The engine is shut down after these checks because it has to answer the command.
    EXPECT_EQ(jsonMember(live, "byType.WKSessionState"), "") << live;
    EXPECT_EQ(jsonMember(live, "byType.WKView"), "") << live;
    EXPECT_EQ(jsonMember(live, "byType.WKPage"), "") << live;
    shutdownWebEngine();
  }

  // SetUp reads this flag, so a derived fixture has to change it in its constructor.
  bool withBundle_ = false;
  standin::test::TestFiles files_;
  HWND content_ = nullptr;
  test::NoPageServices noServices_;
  test::NoDownloadRecords noRecords_;
  CoreViewEvents viewEvents_;
  ShellHostFacts hostFacts_;  // the program's own, over the shell state the test sets
  // Points at the members above it. The media test exchanges the pages entry after views_ has been
  // built from this object.
  EngineNeighbours neighbours_{&noServices_, &noRecords_, &viewEvents_, &systemClock(), nullptr, &hostFacts_};
  std::unique_ptr<ControlClient> control_;
  TestClock clock_;
  testing::TestWiring wiring_;  // the shell's windows reach no core here
  // The initialiser calls into wiring_, and members are built in the order of their declaration,
  // so wiring_ has to stay above this line.
  EngineTabViews views_{wiring_.startupTrace(), neighbours_};
  WindowsTabShell shell_{wiring_};
  WindowsPlatform platform_;
  std::unique_ptr<PluginHost> host_;
  BrowserCore* core_ = nullptr;
  std::unique_ptr<ProfileBridge> profile_;  // over the core's stores
};

TEST_F(TabCoreWineTest, LoadsSleepsRestoresCrashesAndRecovers) {
  openTab(*core_, standin::test::fixtureUrl("/page/initial"), false);
  ASSERT_TRUE(waitUntilSettled(0));
  EXPECT_EQ(tab(0).state, TabState::Live);
  EXPECT_EQ(slotTitle(tab(0)), "Vell fixture initial");
  EXPECT_EQ(storedVisits(core_->profileStores), 1u);

  loadInTab(*core_, tab(0), standin::test::fixtureUrl("/page/second"));
  // Tab 0 is already live and finished with the first page, so the title is what proves that the
  // second one has arrived.
  ASSERT_TRUE(pumpUntil([&] { return slotTitle(tab(0)) == "Vell fixture second" && tab(0).finished; }));
  EXPECT_EQ(storedVisits(core_->profileStores), 2u);

  // The empty tab becomes the active one, which leaves tab 0 in the background for the sleep that
  // follows.
  openTab(*core_, {}, false);
  ASSERT_EQ(core_->tabs.count, 2u);
  EXPECT_EQ(core_->tabs.activeIndex, 1u);

  // Read before sleeping, because the view that gives the process ID is gone afterwards.
  const std::uint32_t pid = webProcessId(tab(0).view);
  ASSERT_NE(pid, 0u);
  sleepTab(*core_, tab(0), pid, clock_.tickMs());
  EXPECT_EQ(tab(0).state, TabState::Dormant);
  EXPECT_EQ(tab(0).view, nullptr);
  ASSERT_NE(tab(0).sessionSnapshot, nullptr);
  ASSERT_EQ(core_->watchList.count, 1u);
  EXPECT_EQ(core_->watchList.entries[0].pid, pid);
  // The web process ends in its own time. Each round drops the processes that have exited until
  // the list is empty.
  ASSERT_TRUE(pumpUntil([&] {
    removeExitedWebProcesses(*core_);
    return core_->watchList.count == 0;
  }));

  activateTab(*core_, 0, false, false);
  EXPECT_EQ(tab(0).state, TabState::Restoring);
  ASSERT_TRUE(waitUntilSettled(0));
  EXPECT_EQ(slotTitle(tab(0)), "Vell fixture second");
  EXPECT_EQ(storedVisits(core_->profileStores), 2u);  // a restored page records no second visit
  ASSERT_NE(tab(0).view, nullptr);
  // Bit 1 says that the page can go back. The snapshot thus brought back the list of visited pages
  // and not just the last address; goBack then uses it.
  EXPECT_EQ(navigationAbility(tab(0).view) & 1u, 1u);
  goBack(tab(0).view);
  ASSERT_TRUE(pumpUntil([&] { return slotTitle(tab(0)) == "Vell fixture initial" && tab(0).finished; }));

  // Sleeping destroyed the first view, so the page is looked up again after the restore, which
  // created the newest one.
  const unsigned long long pageId = newestPageId();
  ASSERT_NE(pageId, 0u);
  const std::string reply = control().command("crash " + std::to_string(pageId));
  ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  ASSERT_TRUE(pumpUntil([&] { return tab(0).state == TabState::Crashed; }));

  restoreTab(*core_, tab(0));  // what reload does for a crashed tab
  ASSERT_TRUE(waitUntilSettled(0));
  EXPECT_EQ(slotTitle(tab(0)), "Vell fixture initial");

  // An in-page link: a same-document navigation records the new address.
  const std::size_t visitsBefore = storedVisits(core_->profileStores);
  // Both numbers are taken before the click. A jump within the page loads nothing and keeps the
  // title, so the counter is what shows that it has happened.
  const std::uint64_t counter = tab(0).navigationCounter;
  const std::string anchored = control().command("anchor " + std::to_string(newestPageId()) + " part");
  ASSERT_NE(anchored.find("\"ok\":true"), std::string::npos) << anchored;
  ASSERT_TRUE(pumpUntil([&] { return tab(0).navigationCounter > counter; }));
  EXPECT_EQ(slotUrl(tab(0)), standin::test::fixtureUrl("/page/initial") + "#part");
  EXPECT_EQ(storedVisits(core_->profileStores), visitsBefore + 1);

  // Shut-down's part: every view goes and every snapshot is released.
  shutDownAndCheck();
}

// The task manager's rows over the real process tree, discarding a tab,
// and reopening a closed tab with its back-forward list.
TEST_F(TabCoreWineTest, TaskManagerRowsDiscardAndReopen) {
  PluginSlot& closed = host_->table.slots[host_->table.count++];
  copyBoundedText(closed.id, "vell.closedtabs");
  closed.enabled = 1;
  closed.defaultMask = closed.grantedMask = permissionBit(Permission::TabsClosedManage);

  openTab(*core_, standin::test::fixtureUrl("/page/initial"), false);
  ASSERT_TRUE(waitUntilSettled(0));
  openTab(*core_, standin::test::fixtureUrl("/page/initial"), false);
  ASSERT_TRUE(waitUntilSettled(1));
  // The second load gives tab 1 an earlier page to return to, which the reopened tab is checked
  // for below.
  loadInTab(*core_, tab(1), standin::test::fixtureUrl("/page/second"));
  ASSERT_TRUE(pumpUntil([&] { return slotTitle(tab(1)) == "Vell fixture second" && tab(1).finished; }));
  const std::uint32_t backgroundPid = webProcessId(tab(0).view);
  const std::uint32_t activePid = webProcessId(tab(1).view);
  ASSERT_NE(backgroundPid, 0u);
  // The two tabs must run in separate processes; otherwise the rows below could not hold one tab
  // each, and discarding tab 0 would end no process.
  ASSERT_NE(activePid, backgroundPid);

  sampleProcessMemory(*core_, core_->process.processes);
  ProcessRow rows[24];
  const std::size_t count = listTaskProcesses(*core_, 0, 0, rows, 24);
  // The browser and two web processes make three; the engine may add further ones, so the count is
  // a lower bound.
  ASSERT_GE(count, 3u);
  EXPECT_EQ(rows[0].browser, 1);
  EXPECT_EQ(rows[0].pid, currentProcessId());
  for (std::uint32_t pid : {backgroundPid, activePid}) {
    // Rows after the first are searched by process ID, so the test does not depend on their order.
    // A null row stops the test before it is read.
    const ProcessRow* row = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      if (rows[i].pid == pid) row = &rows[i];
    }
    ASSERT_NE(row, nullptr) << pid;
    EXPECT_EQ(row->tabs, 1u);
    EXPECT_GT(row->privateBytes, 0u);
    EXPECT_EQ(row->browser, 0);
  }

  // Tab 1 is the caller and tab 0 the target; the last argument asks for discarding instead of
  // focusing.
  ASSERT_EQ(focusOrDiscardTab(*core_, tab(1).tabId, tab(0).tabId, true), TaskActionResult::Done);
  EXPECT_EQ(tab(0).state, TabState::Dormant);
  ASSERT_TRUE(pumpUntil([&] {
    removeExitedWebProcesses(*core_);
    return core_->watchList.count == 0;
  }));
  // Sampled again only after the watch list is empty, since a process that is still exiting could
  // otherwise appear in the rows.
  sampleProcessMemory(*core_, core_->process.processes);
  const std::size_t after = listTaskProcesses(*core_, 0, 0, rows, 24);
  for (std::size_t i = 0; i < after; ++i) EXPECT_NE(rows[i].pid, backgroundPid);

  // Closed on /page/second, reopened: restored from its snapshot, it can go back.
  closeTab(*core_, 1);
  ASSERT_EQ(core_->closedTabs.count, 1u);
  // Closing tab 1 leaves the discarded tab 0, which is restored first and then acts as the caller
  // for the reopening.
  activateTab(*core_, 0, false, false);
  ASSERT_TRUE(waitUntilSettled(0));
  ASSERT_EQ(reopenClosedTab(*core_, tab(0).tabId, false, 0), ReopenResult::Reopened);
  ASSERT_EQ(core_->tabs.count, 2u);
  ASSERT_TRUE(waitUntilSettled(1));
  EXPECT_EQ(slotTitle(tab(1)), "Vell fixture second");
  ASSERT_NE(tab(1).view, nullptr);
  EXPECT_EQ(navigationAbility(tab(1).view) & 1u, 1u);
  goBack(tab(1).view);
  ASSERT_TRUE(pumpUntil([&] { return slotTitle(tab(1)) == "Vell fixture initial" && tab(1).finished; }));

  // The copy and the duplicate take the committed address and the page's state.
  EXPECT_EQ(runTabAction(*core_, tab(1).tabId, 3), TabActionResult::Copied);
  ASSERT_EQ(runTabAction(*core_, tab(1).tabId, 2), TabActionResult::Duplicated);
  ASSERT_EQ(core_->tabs.count, 3u);
  ASSERT_TRUE(waitUntilSettled(2));
  EXPECT_EQ(slotTitle(tab(2)), "Vell fixture initial");
  EXPECT_EQ(navigationAbility(tab(2).view) & 2u, 2u);  // the copy can go forward to /page/second

  shutDownAndCheck();
}

// The media control over the request filter bundle: the bundle's answers
// reach the core as the program's page services hand them on.
class TabCoreMediaWineTest : public TabCoreWineTest {
 protected:
  // Runs before SetUp, which is in time for the bundle to be copied into the program folder.
  TabCoreMediaWineTest() { withBundle_ = true; }

  struct MediaAnswers final : test::NoPageServices {
    BrowserCore* core = nullptr;
    // The qualifier is needed because this method hides the free function of the same name. core
    // must be set before an answer arrives, as it is dereferenced here.
    void applyMediaResult(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) override {
      vell::applyMediaResult(*core, tabId, requestNumber, payload);
    }
  };
  MediaAnswers answers_;
};

TEST_F(TabCoreMediaWineTest, TheAudioPagePausesAndResumesThroughTheMediaControl) {
  PluginSlot& media = host_->table.slots[host_->table.count++];
  copyBoundedText(media.id, "vell.media");
  media.enabled = 1;
  media.defaultMask = media.grantedMask = permissionBit(Permission::MediaControl);
  // The core pointer is set before the neighbours refer to answers_, and both before a tab is
  // opened.
  answers_.core = core_;
  neighbours_.pages = &answers_;
  ASSERT_TRUE(hasRequestFilterBundle());

  openTab(*core_, standin::test::fixtureUrl("/page/audio"), false);
  ASSERT_TRUE(waitUntilSettled(0));
  // Taken before the second tab is opened, while the audio page is still the newest.
  const unsigned long long audioPage = newestPageId();
  openTab(*core_, {}, false);
  ASSERT_EQ(core_->tabs.activeIndex, 1u);
  tab(1).internalPage = 1;  // the media plug-in's page, as far as the caller check goes
  const std::uint64_t caller = tab(1).tabId;
  const std::uint64_t target = tab(0).tabId;
  // Succeeds when exactly one tab is listed and it is the target. With any other number of rows
  // the caller's row keeps its old content.
  auto listed = [&](MediaTabRow& row) {
    MediaTabRow rows[4];
    if (listMediaTabs(*core_, 0, rows, 4) != 1) return false;
    row = rows[0];
    return row.tabId == target;
  };
  // Reads the navigation counter at the time of the call, so the request names the page that is
  // shown then. The lambda hides the fixture's control(), which is why the next command goes
  // through this.
  auto control = [&](MediaAction action) {
    return controlTabMedia(*core_, caller, "vell.media", target, tab(0).navigationCounter,
                           static_cast<std::uint32_t>(action));
  };

  const std::string started = this->control().command("media-play " + std::to_string(audioPage));
  ASSERT_EQ(jsonMember(started, "ok"), "true") << started;
  MediaTabRow row{};
  ASSERT_TRUE(pumpUntil([&] { return views_.mediaStateBits(tab(0).view) == 1u; }));
  ASSERT_TRUE(listed(row));
  EXPECT_EQ(row.mediaBits, 1u);
  EXPECT_EQ(row.canControlPlayback, 1u);

  // Pending means that the request is on its way; the bundle's answer comes through the message
  // loop and clears the pending number. lastResult is read after that.
  ASSERT_EQ(control(MediaAction::Pause), MediaControlResult::Pending);
  ASSERT_TRUE(pumpUntil([&] { return tab(0).mediaControl.pending == 0; }, 10000));
  EXPECT_EQ(tab(0).mediaControl.lastResult, static_cast<std::uint32_t>(MediaPlaybackResult::Paused));
  // The engine reports its playing state separately from the bundle's answer, so it gets a wait of
  // its own.
  ASSERT_TRUE(pumpUntil([&] { return views_.mediaStateBits(tab(0).view) == 0u; }));
  ASSERT_TRUE(listed(row));  // no longer playing, still listed: paused
  EXPECT_EQ(row.paused, 1u);
  EXPECT_EQ(row.mediaBits, 1u);

  ASSERT_EQ(control(MediaAction::Resume), MediaControlResult::Pending);
  ASSERT_TRUE(pumpUntil([&] { return tab(0).mediaControl.pending == 0; }, 10000));
  EXPECT_EQ(tab(0).mediaControl.lastResult, static_cast<std::uint32_t>(MediaPlaybackResult::Resumed));
  EXPECT_EQ(tab(0).mediaControl.paused, 0u);
  ASSERT_TRUE(pumpUntil([&] { return views_.mediaStateBits(tab(0).view) == 1u; }));

  shutDownAndCheck();
}

}  // namespace
}  // namespace vell

// The browser core's one value: every record the core owns, and the
// services it reaches the rest of the browser through. Start-up creates it
// and the message loop passes it by reference; tests build their own.
#pragma once

#include <cstdint>
#include <memory>

#include "common/text.h"
#include "core/closed_tabs.h"
#include "core/downloads.h"
#include "core/core_services.h"
#include "core/page_tool_events.h"
#include "core/pinned_tabs.h"
#include "core/process_state.h"
#include "core/self_test_hooks.h"
#include "core/self_test_state.h"
#include "core/session_file.h"
#include "core/startup_preferences.h"
#include "core/tab_groups.h"
#include "core/tab_selection.h"
#include "core/tab_sleep.h"
#include "core/tab_table.h"
#include "core/tab_teardown.h"
#include "pluginapi/find_session.h"
#include "profile/page_filtering.h"
#include "profile/profile_stores.h"
#include "profile/profile_tables.h"
#include "profile/site_data_session.h"

namespace vell {

struct PluginHost;

inline constexpr std::size_t kStatusLineCapacity = 512;

struct BrowserCore {
  TabTable tabs;
  TabGroupTable groups;
  ClosedTabList closedTabs;
  WebProcessWatchList watchList;
  SleepRecord sleeping;
  SessionFileState sessionFile;
  PinnedFileState pinnedFile;
  StoredStartupPreferences startup;
  TabSelection selection;
  GroupsPageContext groupsPage;
  FindSession findBar;  // the plug-in API reads and sets it through CoreServices::findBar
  SelfTestState selfTest;
  std::unique_ptr<SelfTestHooks> selfTestHooks;  // every behaviour file's one way to the self-test
  SiteInspectorLink siteData;
  PageToolEvents* pageToolEvents;  // the plug-in API's page-tool sessions; none where a core runs without the API
  ElementHidingBinding elementHiding;
  std::uint64_t lastMediaRequestId;  // media page actions are numbered from 1
  DownloadSlots downloads;
  char statusLine[kStatusLineCapacity];
  char parkedNewTabAddress[4097];
  std::uint8_t pluginRequestGuard;  // set while the tick is inside the plug-in API dispatcher
  PluginHost* host;
  BrowserCoreServices services;
  CoreProcessState process;  // start-up's records and the tick's sample
  ProfileTables profileTables;  // the site rules, search, download preferences and the profile's prompts
  ProfileStores profileStores;  // the profile folder and its SQLite stores, opened on first use
};

// A core at its start-up values (ids and counters from 1), on the heap.
BrowserCore* createBrowserCore(PluginHost* host, const BrowserCoreServices& services);
void destroyBrowserCore(BrowserCore* core);

inline std::uint64_t coreNowMs(const BrowserCore& core) { return core.services.clock->tickMs(); }
inline bool isPrivateWindow(const BrowserCore& core) { return core.services.window->isPrivateWindow(); }

// The tab table as the shell's windows read it.
inline bool coreShuttingDown(const BrowserCore& core) { return core.tabs.shuttingDown != 0; }
inline std::uint64_t coreTabCount(const BrowserCore& core) { return core.tabs.count; }
inline std::uint64_t coreActiveIndex(const BrowserCore& core) { return core.tabs.activeIndex; }
// 0 for an index past the table.
inline std::uint64_t coreTabIdAt(const BrowserCore& core, std::uint64_t index) { return tabIdAt(core.tabs, index); }
inline bool coreHasMultiSelection(const BrowserCore& core) { return core.selection.selectedCount > 0; }

}  // namespace vell

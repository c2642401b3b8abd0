// What the site prompts, the site tools and the privacy clear read and ask of
// the browser core and the native shell: a view of the tab table, the parked
// new-tab address, dialogs and toasts, and the engine's per-view switches.
// Real in the browser; recording fakes in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/browser_types.h"
#include "common/file_access.h"
#include "common/plugin_run.h"
#include "common/shell_answers.h"
#include "pluginhost/plugin_table.h"

namespace vell {

struct EngineView;
struct ProfileTables;

// One tab as these operations read it; borrowed for the call only.
struct SiteTab {
  std::uint64_t id = 0;
  std::uint64_t navigationCounter = 0;
  EngineView* view = nullptr;
  std::string_view address;  // the tab's stored address
  bool live = false;         // TabState live
  bool internalPage = false; // a built-in or plug-in page
  bool committed = false;
  bool loading = false;
  bool loadFinished = false;
};

class SiteTabs {
 public:
  virtual ~SiteTabs() = default;
  virtual bool isShuttingDown() const = 0;
  virtual std::size_t tabCount() const = 0;
  virtual std::size_t activeIndex() const = 0;
  virtual SiteTab tabAt(std::size_t index) const = 0;
  // The command context of a tab: id, navigation counter and page data.
  virtual CommandTabContext commandContext(std::size_t index) const = 0;
  // The address the next tick opens in a new tab; empty when none.
  virtual std::string_view parkedNewTabAddress() const = 0;
  virtual void parkNewTabAddress(std::string_view address) = 0;
  // Focuses the internal page with exactly this address or opens it in a
  // new active tab; false when 128 tabs are open.
  virtual bool openBuiltinPage(std::string_view address) = 0;
  virtual void activateTab(std::size_t index) = 0;
  virtual void refreshTabStrip() = 0;
};

class SiteShell : public virtual ShellAnswers {
 public:
  virtual ~SiteShell() = default;
  virtual bool hasNotificationManager() const = 0;
  // The view's committed address with its NUL; empty when it has none or it
  // does not fit.
  virtual void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) = 0;
  // The view's muted-sites flag; the tab's own mute is the user's and
  // nothing here touches it. The page is muted while either is on.
  virtual void setTabMuted(EngineView* view, bool muted) = 0;
  // 0 forget, 1 allow, 2 deny.
  virtual void setNotificationPermission(std::string_view origin, std::uint32_t decision) = 0;
};

struct SiteContext {
  const PluginTable* plugins = nullptr;
  SiteTabs* tabs = nullptr;
  SiteShell* shell = nullptr;
  FileAccess* files = nullptr;
  ProfileTables* tables = nullptr;  // the site rules and the prompts' state
};

// The active tab, when one exists.
inline bool activeSiteTab(const SiteContext& context, SiteTab& tab) {
  if (context.tabs->tabCount() == 0) return false;
  tab = context.tabs->tabAt(context.tabs->activeIndex());
  return true;
}

}  // namespace vell

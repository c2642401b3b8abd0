// Clearing browsing data for a plug-in that holds privacy.clear: history with
// the recently closed tabs and the last session at once, cookies and site
// data and the page cache through the web engine, after asking the user. One
// clear at a time; its progress is readable by the plug-in that started it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "common/function_ref.h"
#include "common/shell_answers.h"
#include "pluginhost/plugin_host.h"
#include "profile/profile_stores.h"

namespace vell {

inline constexpr std::uint8_t kClearSiteData = 1;  // cookies and persistent site data
inline constexpr std::uint8_t kClearCache = 2;
inline constexpr std::uint64_t kEngineClearPatienceMs = 30000;

inline constexpr std::string_view kClearDataTitle = "清除浏览数据？";

// The clear in progress or finished last; a fresh value has none.
struct PrivacyClearState {
  std::uint8_t confirming = 0;
  char owner[97] = {};
  std::uint64_t startedAt = 0;
  std::uint8_t pending = 0;  // kClearSiteData | kClearCache still running
  std::uint8_t historyFailed = 0;
  std::uint8_t siteDataFailed = 0;
  std::uint8_t cacheFailed = 0;
};

enum class PrivacyClearResult : std::uint8_t { Started = 0, Cancelled = 1, Busy = 2, Unavailable = 3 };
std::string_view privacyClearResultWord(PrivacyClearResult result);  // "started", ...

enum class PrivacyClearPhase : std::uint8_t { Idle = 0, Running = 1, WaitingForEngine = 2, Complete = 3, Incomplete = 4 };
std::string_view privacyClearPhaseWord(PrivacyClearPhase phase);  // "idle", "running", ...

struct PrivacyClearStatus {
  PrivacyClearPhase state = PrivacyClearPhase::Idle;
  bool historyFailed = false;
  bool siteDataFailed = false;
  bool cacheFailed = false;
};

struct PrivacyScopes {
  bool history = false;
  bool siteData = false;
  bool cache = false;
};

// What the clear asks of the browser core, the native shell and the
// site-data inspector.
class PrivacyClearHost : public virtual ShellAnswers {
 public:
  virtual ~PrivacyClearHost() = default;
  virtual void clearClosedTabs() = 0;
  virtual bool hasProfileFolder() = 0;
  // Writes an empty last session; true on success. The core then forgets
  // that the last session was restored, so a later restore reads the empty file.
  virtual bool writeEmptySessionFile() = 0;
  // Starts the engine's removals of the kinds; gives the kinds started.
  virtual std::uint8_t clearWebsiteData(std::uint8_t kinds) = 0;
  // Drops the site-data inspector's cached results; its session goes idle.
  virtual void resetSiteDataSession() = 0;
};

struct PrivacyClearServices {
  const PluginHost* plugins = nullptr;
  PrivacyClearHost* host = nullptr;
  const Clock* clock = nullptr;
  ProfileStores* stores = nullptr;
};

PrivacyClearResult clearBrowsingData(PrivacyClearState& state, const PrivacyClearServices& services,
                                     PrivacyScopes scopes, std::uint64_t tabId, std::string_view pluginId,
                                     FunctionRef<bool()> isRequestLive);

// All removals of one kind finished (the engine's completion, through the
// site-data inspector's handler).
void onWebsiteDataCleared(PrivacyClearState& state, const PrivacyClearServices& services, std::uint8_t kind);

PrivacyClearStatus getPrivacyStatus(const PrivacyClearState& state, const PrivacyClearServices& services,
                                    std::string_view pluginId);

}  // namespace vell

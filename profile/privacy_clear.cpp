/*
 * Runs one clear of browsing data at a time: it asks the user, wipes the history at once and
 * leaves site data and cache to the engine, which finishes later. All progress sits in one
 * PrivacyClearState, where `confirming` covers the open dialog and `pending` the engine's kinds
 * still running; either one turns a new request away. onWebsiteDataCleared takes finished kinds
 * out of `pending`, and getPrivacyStatus derives the phase from what is left and from the failure
 * flags.
 */
#include "profile/privacy_clear.h"

#include <cstring>

#include "common/text.h"
#include "profile/history_store.h"

namespace vell {
namespace {

constexpr std::size_t kClearTextCapacity = 640;
// An id of 95 bytes leaves two zero bytes in the 97-byte owner field, so the stored text always
// ends in a NUL.
constexpr std::size_t kOwnerLimit = 95;

// False when the text does not fit; the caller then refuses the clear rather than ask with a list
// that is cut short.
bool buildConfirmation(PrivacyScopes scopes, FixedText<kClearTextCapacity - 1>& text) {
  bool fits = text.assign("永久清除当前浏览器配置文件中所选项目的全部时间记录？\n");
  if (scopes.history) fits = fits && text.append("\n· 浏览历史、最近关闭的标签和上次会话");
  if (scopes.siteData) fits = fits && text.append("\n· Cookie 和持久站点数据。网站可能会退出登录。");
  if (scopes.cache) fits = fits && text.append("\n· 网页缓存文件");
  return fits;
}

// When the visits cannot be deleted, the closed tabs and the last session are left alone too.
// Without a profile folder the session file is skipped, which does not count as a failure.
void clearHistory(PrivacyClearState& state, ProfileStores& stores, PrivacyClearHost& host) {
  if (!clearVisits(stores)) {
    state.historyFailed = 1;
    return;
  }
  host.clearClosedTabs();
  if (host.hasProfileFolder() && !host.writeEmptySessionFile()) state.historyFailed = 1;
}

}  // namespace

std::string_view privacyClearResultWord(PrivacyClearResult result) {
  static constexpr std::string_view kWords[] = {"started", "cancelled", "busy", "unavailable"};
  return kWords[checkIndex(static_cast<std::size_t>(result), std::size(kWords))];
}

std::string_view privacyClearPhaseWord(PrivacyClearPhase phase) {
  static constexpr std::string_view kWords[] = {"idle", "running", "waitingForEngine", "complete", "incomplete"};
  return kWords[checkIndex(static_cast<std::size_t>(phase), std::size(kWords))];
}

PrivacyClearResult clearBrowsingData(PrivacyClearState& state, const PrivacyClearServices& services,
                                     PrivacyScopes scopes, std::uint64_t tabId, std::string_view pluginId,
                                     FunctionRef<bool()> isRequestLive) {
  if (state.confirming || state.pending != 0) return PrivacyClearResult::Busy;
  if (pluginId.size() > kOwnerLimit) return PrivacyClearResult::Unavailable;
  if (!mayClearPrivacy(*services.plugins, tabId, pluginId)) return PrivacyClearResult::Unavailable;
  FixedText<kClearTextCapacity - 1> text;
  if (!buildConfirmation(scopes, text)) return PrivacyClearResult::Unavailable;
  // Set before the dialog opens, so a second request that arrives while it is showing gets Busy.
  // Every way out below has to set it back to 0.
  state.confirming = 1;
  bool accepted = services.host->showConfirmDialog(kClearDataTitle, text.view());
  if (!accepted) {
    state.confirming = 0;
    return PrivacyClearResult::Cancelled;
  }
  // The request may have ended or the permission gone while the dialog was open, so both are
  // checked again before anything is deleted.
  if (!isRequestLive() || !mayClearPrivacy(*services.plugins, tabId, pluginId)) {
    state.confirming = 0;
    return PrivacyClearResult::Unavailable;
  }
  // Zeroing the whole field first keeps the tail of a longer earlier id from staying behind a
  // shorter one.
  std::memset(state.owner, 0, sizeof state.owner);
  std::memcpy(state.owner, pluginId.data(), pluginId.size());
  state.historyFailed = 0;
  state.siteDataFailed = 0;
  state.cacheFailed = 0;
  state.startedAt = services.clock->tickMs();
  if (scopes.history) clearHistory(state, *services.stores, *services.host);
  if (scopes.siteData) services.host->resetSiteDataSession();
  std::uint8_t chosen = (scopes.siteData ? kClearSiteData : 0) | (scopes.cache ? kClearCache : 0);
  state.pending = chosen;
  // Only kinds that were both chosen and started stay pending. With chosen 3 and only kind 1
  // started, `pending` is 1 and cacheFailed becomes 1, as there is no cache removal to wait for.
  if (chosen != 0) state.pending = services.host->clearWebsiteData(chosen) & chosen;
  state.siteDataFailed = (chosen & kClearSiteData) && !(state.pending & kClearSiteData);
  state.cacheFailed = (chosen & kClearCache) && !(state.pending & kClearCache);
  state.confirming = 0;
  return PrivacyClearResult::Started;
}

void onWebsiteDataCleared(PrivacyClearState& state, const PrivacyClearServices& services, std::uint8_t kind) {
  if (kind != kClearSiteData && kind != kClearCache) return;
  state.pending &= static_cast<std::uint8_t>(~kind);
  if (kind == kClearSiteData) services.host->resetSiteDataSession();
}

PrivacyClearStatus getPrivacyStatus(const PrivacyClearState& state, const PrivacyClearServices& services,
                                    std::string_view pluginId) {
  PrivacyClearStatus status;
  if (state.owner[0] == '\0' || fieldText(state.owner) != pluginId) return status;
  if (state.pending != 0) {
    // After 30,000 ms only the reported phase changes; `pending` stays set and still blocks a new
    // clear.
    bool patient = services.clock->tickMs() - state.startedAt < kEngineClearPatienceMs;
    status.state = patient ? PrivacyClearPhase::Running : PrivacyClearPhase::WaitingForEngine;
  } else if (state.historyFailed || state.siteDataFailed || state.cacheFailed) {
    status.state = PrivacyClearPhase::Incomplete;
  } else {
    status.state = PrivacyClearPhase::Complete;
  }
  status.historyFailed = state.historyFailed != 0;
  status.siteDataFailed = state.siteDataFailed != 0;
  status.cacheFailed = state.cacheFailed != 0;
  return status;
}

}  // namespace vell

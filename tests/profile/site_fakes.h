// One recording fake of the browser core's tab table and the native shell as
// the site prompts, site tools and privacy clear reach them.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "profile/site_services.h"

namespace vell::testing {

// The defaults describe an ordinary web tab that has finished loading. address is what the tab
// table holds and committed what the view reports, so a test can let the two differ.
struct FakeTab {
  std::uint64_t id = 0;
  std::uint64_t navigationCounter = 1;
  std::string address;
  std::string committed;  // what the view reports
  bool hasView = true;
  bool live = true;
  bool internalPage = false;
  bool committedFlag = true;
  bool loading = false;
  bool loadFinished = true;
};

// Tests set the fields, run the code and read the recorded lists. Overrides look at the fields
// when called, so tabs changed in whileConfirming are seen by the code waiting for the dialog.
// Views are made-up pointer values derived from a tab's position, good only for comparing and
// looking up.
class FakeSite final : public SiteTabs, public SiteShell {
 public:
  // Tabs.
  std::vector<FakeTab> tabs;
  // activeTab() uses this index without a check, so at least one tab must have been added.
  std::size_t active = 0;
  bool shuttingDown = false;
  std::string parked;
  int stripRefreshes = 0;
  std::vector<std::uint64_t> activations;
  // Ids for pages opened by openBuiltinPage count up from here; a test's own tabs need other ids
  // to stay distinct.
  std::uint64_t nextTabId = 100;

  // Shell.
  bool privateWindow = false;
  bool notificationManager = true;
  std::deque<bool> answers;  // next confirmation answers; empty answers false
  std::vector<std::string> confirmations;  // title, a line feed, the text
  std::vector<std::string> toasts;
  std::function<void()> whileConfirming;
  std::map<std::uintptr_t, bool> siteRuleMuted;  // the muted-sites flag by view
  std::vector<std::string> notificationDecisions;  // "origin decision"

  // The reference points into the vector, and adding another tab may move the elements, so it
  // should not be kept across a second call.
  FakeTab& addTab(std::uint64_t id, std::string address, bool makeActive = true) {
    FakeTab tab;
    tab.id = id;
    tab.address = address;
    tab.committed = address;
    tabs.push_back(tab);
    if (makeActive) active = tabs.size() - 1;
    return tabs.back();
  }
  FakeTab& activeTab() { return tabs[active]; }
  // Adding 1 keeps the first tab's view from being null: index 0 gives 64 and index 2 gives 192,
  // which indexOf turns back into 192 / 64 - 1 = 2. The value points to no object and must not be
  // dereferenced.
  static EngineView* viewOf(std::size_t index) { return reinterpret_cast<EngineView*>((index + 1) * 64); }
  static std::size_t indexOf(EngineView* view) { return reinterpret_cast<std::uintptr_t>(view) / 64 - 1; }

  bool isShuttingDown() const override { return shuttingDown; }
  std::size_t tabCount() const override { return tabs.size(); }
  std::size_t activeIndex() const override { return active; }
  SiteTab tabAt(std::size_t index) const override {
    const FakeTab& tab = tabs.at(index);
    SiteTab out;
    out.id = tab.id;
    out.navigationCounter = tab.navigationCounter;
    out.view = tab.hasView ? viewOf(index) : nullptr;
    out.address = tab.address;
    out.live = tab.live;
    out.internalPage = tab.internalPage;
    out.committed = tab.committedFlag;
    out.loading = tab.loading;
    out.loadFinished = tab.loadFinished;
    return out;
  }
  CommandTabContext commandContext(std::size_t index) const override {
    CommandTabContext context{};
    context.tabId = tabs.at(index).id;
    context.navigationCounter = tabs.at(index).navigationCounter;
    // The context starts zeroed and the last byte is never written, so a long address is cut but
    // still terminated.
    std::strncpy(context.address, tabs.at(index).address.c_str(), sizeof context.address - 1);
    context.ready = 1;
    context.valid = 1;
    return context;
  }
  std::string_view parkedNewTabAddress() const override { return parked; }
  void parkNewTabAddress(std::string_view address) override { parked = std::string(address); }
  // An internal page already showing this address is made active and no second one is added.
  // Otherwise a tab is added unless kMaxTabs is reached. Neither path is noted in activations,
  // which lists activateTab calls only.
  bool openBuiltinPage(std::string_view address) override {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      if (tabs[i].internalPage && tabs[i].address == address) {
        active = i;
        return true;
      }
    }
    if (tabs.size() >= kMaxTabs) return false;
    FakeTab& page = addTab(nextTabId++, std::string(address));
    page.internalPage = true;
    return true;
  }
  void activateTab(std::size_t index) override {
    active = index;
    activations.push_back(tabs.at(index).id);
  }
  void refreshTabStrip() override { ++stripRefreshes; }

  bool isPrivateWindow() const override { return privateWindow; }
  // The text is recorded first, then the callback runs, and only then is an answer taken from the
  // queue, so the callback can still add one. With no answer queued the dialog counts as declined.
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    confirmations.push_back(std::string(title) + "\n" + std::string(text));
    if (whileConfirming) whileConfirming();
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void showToast(std::string_view title, std::string_view text) override {
    toasts.push_back(std::string(title) + "\n" + std::string(text));
  }
  bool hasNotificationManager() const override { return notificationManager; }
  void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) override {
    const std::string& committed = tabs.at(indexOf(view)).committed;
    out[0] = '\0';
    // An address that does not fit with its terminator gives an empty string, not a cut one: a
    // capacity of 4 takes three characters at most. The buffer needs at least one byte.
    if (committed.size() < capacity) std::memcpy(out, committed.c_str(), committed.size() + 1);
  }
  void setTabMuted(EngineView* view, bool muted) override { siteRuleMuted[reinterpret_cast<std::uintptr_t>(view)] = muted; }
  void setNotificationPermission(std::string_view origin, std::uint32_t decision) override {
    notificationDecisions.push_back(std::string(origin) + " " + std::to_string(decision));
  }
  // Looking up a view that was never set adds it as false, so an untouched tab reads as not muted;
  // this is also why the method is not const.
  bool mutedAt(std::size_t index) { return siteRuleMuted[reinterpret_cast<std::uintptr_t>(viewOf(index))]; }
};

}  // namespace vell::testing

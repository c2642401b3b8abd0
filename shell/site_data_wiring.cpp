/*
 * Connects the site inspector to the running browser. Questions and requests go out through
 * ProgramSiteDataHost, which looks tabs up by id in the core, reads plug-in grants from the host's
 * table and posts messages to a tab's engine view. Replies come back through the route methods,
 * which pass them to the inspector with their request numbers. Until wire() has run the host's
 * pointers are null, and it reports shutting down, no tabs and no grants. The core, plug-in host
 * and engine are borrowed, so they must outlive their use here.
 */
#include "shell/site_data_wiring.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/clock.h"
#include "core/browser_core.h"
#include "core/tab_life_cycle.h"
#include "core/tab_table.h"
#include "pluginapi/site_data_services.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/plugin_pages.h"
#include "pluginhost/plugin_table.h"
#include "profile/sitedata/site_inspector.h"
#include "shell/engine/bundle_messages.h"
#include "shell/engine/web_view.h"
#include "shell/shell_answers.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// The engine's texts are NUL-terminated: a text with a NUL inside is never
// passed on, so it cannot stand for a shorter one.
class CText {
 public:
  // False for a text with a NUL inside or when memory runs out. For example "a", NUL, "b" would
  // reach the engine as just "a". An empty text is accepted and becomes a lone terminator.
  bool assign(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    // The nothrow form turns a failed allocation into a false return instead of an exception. The
    // extra byte is for the terminator, which a string_view need not have.
    buffer_.reset(new (std::nothrow) char[text.size() + 1]);
    if (buffer_ == nullptr) return false;
    std::memcpy(buffer_.get(), text.data(), text.size());
    buffer_[text.size()] = '\0';
    return true;
  }
  // Null until an assign has succeeded, and valid only while this object lives and is not assigned
  // again.
  const char* c_str() const { return buffer_.get(); }

 private:
  std::unique_ptr<char[]> buffer_;
};

// Methods that use one of the three pointers test it first, so calls before wire() get a refusal
// instead of a crash. Tabs are looked up by id on every call; no slot pointer is kept between
// calls.
class ProgramSiteDataHost final : public SiteDataHost, public WindowsShellAnswers {
 public:
  BrowserCore* core = nullptr;
  PluginHost* host = nullptr;
  const EngineNeighbours* engine = nullptr;

  // A missing core counts as shutting down, so a caller that stops on shutdown also stops before
  // wire().
  bool shuttingDown() override { return core == nullptr || core->tabs.shuttingDown != 0; }
  bool hasTabs() override { return core != nullptr && core->tabs.count > 0; }
  // 0 means no active tab, and findTab refuses it too. The hasTabs test keeps activeIndex from
  // being used on an empty table.
  std::uint64_t activeTabId() override {
    return hasTabs() ? tabAt(core->tabs, core->tabs.activeIndex).tabId : 0;
  }

  SiteTabFacts tabFacts(std::uint64_t tabId) override {
    SiteTabFacts facts;
    const TabSlot* tab = findTab(tabId);
    if (tab == nullptr) return facts;
    facts.exists = true;
    facts.hasView = tab->view != nullptr;
    facts.internalPage = tab->internalPage != 0;
    facts.loading = tab->loading != 0;
    facts.loadFinished = tab->finished != 0;
    facts.committed = tab->committed != 0;
    facts.live = tab->state == TabState::Live;
    return facts;
  }

  // The returned view points into the caller's buffer and lasts only as long as that buffer is
  // unchanged.
  std::string_view committedAddress(std::uint64_t tabId, char* buffer, std::size_t capacity) override {
    if (capacity == 0) return {};
    buffer[0] = '\0';
    const TabSlot* tab = findTab(tabId);
    if (tab == nullptr || tab->view == nullptr) return {};
    copyCommittedUrl(tab->view, buffer, capacity);
    const std::size_t length = strnlen(buffer, capacity);
    // A text that fills the buffer may have been cut, so it is dropped rather than returned as a
    // different address. With a capacity of 8, a length of 6 passes and 7 gives an empty view.
    return length + 1 < capacity ? std::string_view(buffer, length) : std::string_view{};
  }

  // nullopt means that no enabled plug-in has this id, which differs from an enabled plug-in whose
  // mask grants nothing.
  std::optional<PermissionMask> enabledPluginGrants(std::string_view pluginId) override {
    if (host == nullptr) return std::nullopt;
    const std::optional<std::size_t> index = findEnabledPlugin(host->table, pluginId);
    if (!index) return std::nullopt;
    return host->table.slots[*index].grantedMask;
  }
  bool hasActivePermission(Permission permission) override {
    // The vell:: prefix is needed: inside the class the bare name finds this method and hides the
    // free function. The same holds for the other forwarding methods here.
    return host != nullptr && vell::hasActivePermission(host->table, permission);
  }
  bool openPluginPage(std::string_view pluginId) override {
    return host != nullptr && vell::openPluginPage(*host, pluginId);
  }

  void activateTab(std::uint64_t tabId) override {
    if (core == nullptr) return;
    if (const std::optional<std::uint64_t> index = findTabIndex(core->tabs, tabId)) {
      vell::activateTab(*core, *index, true, true);
    }
  }
  // Negative numbers must be refused before the casts, since -1 would become 4,294,967,295.
  bool showInspector(std::uint64_t tabId, int panel, int placement) override {
    const TabSlot* tab = findTab(tabId);
    if (tab == nullptr || tab->view == nullptr || panel < 0 || placement < 0) return false;
    return vell::showInspector(tab->view, static_cast<std::uint32_t>(panel), static_cast<std::uint32_t>(placement));
  }

  bool postPageMessage(std::uint64_t tabId, SitePageMessage message, std::uint64_t requestNumber,
                       std::string_view argument) override {
    const TabSlot* tab = findTab(tabId);
    CText text;
    // The argument is copied before the message is chosen, so one with a NUL inside fails even for
    // InspectCatalog, which sends no argument.
    if (tab == nullptr || tab->view == nullptr || !text.assign(argument)) return false;
    switch (message) {
      case SitePageMessage::InspectSite:
        // The exact text "null" selects the call without an argument; any other text, even an
        // empty one, is sent along.
        return argument == "null" ? inspectSite(tab->view, requestNumber)
                                  : inspectSiteWith(tab->view, requestNumber, text.c_str());
      case SitePageMessage::InspectCatalog:
        return inspectStorageCatalog(tab->view, requestNumber);
      case SitePageMessage::InspectStoragePage:
        return inspectStoragePage(tab->view, requestNumber, text.c_str());
      case SitePageMessage::InspectDatabase:
        return inspectDatabase(tab->view, requestNumber, text.c_str());
      case SitePageMessage::RemoveSiteCache:
        return removeSiteCache(tab->view, requestNumber, text.c_str());
    }
    return false;
  }

  bool canDeleteSiteCookies() override { return engine != nullptr && vell::canDeleteSiteCookies(*engine); }
  bool deleteSiteCookies(std::string_view address, std::uint64_t requestId) override {
    CText text;
    // The order matters: the address is copied only when there is an engine, and the engine is
    // called only with a complete copy. The copy is freed on return.
    return engine != nullptr && text.assign(address) && vell::deleteSiteCookies(*engine, text.c_str(), requestId);
  }

  std::string_view profileFolder() override { return shellState().profileDir.view(); }
  std::uint64_t unixTimeMs() override { return vell::unixTimeMs(); }

 private:
  // The pointer leads into the core's tab table, so use it within the current call and do not
  // store it.
  const TabSlot* findTab(std::uint64_t tabId) const {
    if (core == nullptr || tabId == 0) return nullptr;
    const std::optional<std::uint64_t> index = findTabIndex(core->tabs, tabId);
    return index ? &tabAt(core->tabs, *index) : nullptr;
  }
};

}  // namespace

// The member order is required: the inspector is built with a reference to the host, and the
// services with one to the inspector. Destruction runs in reverse, so no member outlives what it
// refers to.
struct SiteDataWiring::Parts {
  ProgramSiteDataHost host;
  SiteInspector inspector{host, systemClock()};
  InspectorSiteData services{inspector};
};

SiteDataWiring::SiteDataWiring() : parts_(std::make_unique<Parts>()) {}
// Defined here because unique_ptr needs the complete Parts type to delete it, and the header only
// declares that type.
SiteDataWiring::~SiteDataWiring() = default;

// The inspector already exists and sees these pointers through its host, so they are set before
// the core receives the inspector.
void SiteDataWiring::wire(BrowserCore& core, PluginHost& host, const EngineNeighbours& engine) {
  parts_->host.core = &core;
  parts_->host.host = &host;
  parts_->host.engine = &engine;
  core.siteData.inspector = &parts_->inspector;
}

SiteDataServices& SiteDataWiring::services() { return parts_->services; }

// Takes both kinds of snapshot reply; `catalog` tells the inspector which one this is.
void SiteDataWiring::routeSiteSnapshot(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload,
                                       bool catalog) {
  parts_->inspector.onSiteSnapshot(tabId, requestNumber, payload, catalog);
}
void SiteDataWiring::routeStoragePage(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) {
  parts_->inspector.onStoragePage(tabId, requestNumber, payload);
}
void SiteDataWiring::routeDatabaseReply(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) {
  parts_->inspector.onDatabaseReply(tabId, requestNumber, payload);
}
void SiteDataWiring::routeCacheRemoval(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) {
  parts_->inspector.onCacheRemovalMessage(tabId, requestNumber, payload);
}
void SiteDataWiring::routeSiteCookiesDeleted(std::uint64_t requestNumber) {
  parts_->inspector.resumeSiteSnapshotAfterLoad(requestNumber);
}
void SiteDataWiring::routeWebsiteDataRemoved(std::uint32_t tag) {
  // Tags above 2 are ignored, while 0 is passed on like 1 and 2.
  if (tag <= 2) parts_->inspector.resetSiteSessionOnSignal(static_cast<int>(tag));
}

}  // namespace vell

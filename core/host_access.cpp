/*
 * Answers questions about the active tab, the internal pages and the built-in commands from the
 * core's state, and passes actions on to the window and the engine. Calls about the active tab go
 * through activeTab(), which gives null while shutting down or without tabs, so they then fall
 * back to 0, false or empty facts.
 */
#include "core/host_access.h"

#include <cstring>

#include "common/text.h"
#include "core/command_entries.h"
#include "core/commands.h"
#include "profile/address.h"
#include "profile/origin.h"

namespace vell {
namespace {

constexpr std::size_t kScriptLimit = 1023;

std::uint8_t listOf(bool shortList) {
  return static_cast<std::uint8_t>(shortList ? CommandList::QuickActions : CommandList::Palette);
}

}  // namespace

const TabSlot* CoreHostAccess::activeTab() const {
  if (core_.tabs.shuttingDown || core_.tabs.count == 0) return nullptr;
  return &tabAt(core_.tabs, core_.tabs.activeIndex);
}

std::uint64_t CoreHostAccess::activeTabId() const {
  const TabSlot* tab = activeTab();
  return tab != nullptr ? tab->tabId : 0;
}

// Looks the tab up by id, so it need not be the active one; a closed tab gives false.
bool CoreHostAccess::tabShowsInternalPage(std::uint64_t tabId, std::string_view address) const {
  const std::optional<std::uint64_t> index = findTabIndex(core_.tabs, tabId);
  if (!index) return false;
  const TabSlot& tab = tabAt(core_.tabs, *index);
  return tab.internalPage != 0 && slotUrl(tab) == address;
}

bool CoreHostAccess::openBuiltinPage(std::string_view address) {
  return core_.tabs.shuttingDown == 0 && vell::openBuiltinPage(core_, address);
}

void CoreHostAccess::refreshTabStrip() { core_.services.window->refreshTabStrip(); }

std::uint64_t CoreHostAccess::tickMs() const { return coreNowMs(core_); }

bool CoreHostAccess::activeTabHasView() const {
  const TabSlot* tab = activeTab();
  return tab != nullptr && tab->view != nullptr;
}

void CoreHostAccess::runScriptInActiveView(std::string_view script) {
  const TabSlot* tab = activeTab();
  FixedText<kScriptLimit> text;
  // A script over 1,023 bytes does not fit and is not run at all, since a cut script could do
  // something else.
  if (tab == nullptr || tab->view == nullptr || !text.assign(script)) return;
  core_.services.engine->runScriptInView(tab->view, text.c_str());
}

ActiveTabFacts CoreHostAccess::activeTabFacts() const {
  ActiveTabFacts facts{};
  const TabSlot* tab = activeTab();
  if (tab == nullptr) return facts;
  facts.tabId = tab->tabId;
  facts.navigationCounter = tab->navigationCounter;
  facts.internalPage = tab->internalPage != 0 ? 1 : 0;
  facts.muted = tab->muted != 0 ? 1 : 0;
  // An http address alone is not enough: the page must be committed in a live tab that has a view,
  // and not be internal.
  const bool webPage = tab->committed != 0 && tab->state == TabState::Live && tab->internalPage == 0 &&
                       tab->view != nullptr && isHttpAddress(slotUrl(*tab));
  facts.committedWebPage = webPage ? 1 : 0;
  return facts;
}

bool CoreHostAccess::activeCommittedOrigin(char (&origin)[kMenuOriginField]) const {
  const TabSlot* tab = activeTab();
  if (tab == nullptr || tab->view == nullptr) return false;
  char address[4097];
  // The address comes from the engine's committed page, not from the slot's own address.
  if (!core_.services.engine->copyCommittedUrl(tab->view, address)) return false;
  const OriginBuffer normal = normalizeOrigin(std::string_view(address, strnlen(address, sizeof address - 1)));
  const std::string_view text = normal.view();
  // The text must be shorter than the field, so that the zero fill below leaves a terminator. On
  // false `origin` is untouched.
  if (normal.valid == 0 || text.size() >= kMenuOriginField) return false;
  std::memset(origin, 0, sizeof origin);
  std::memcpy(origin, text.data(), text.size());
  return true;
}

bool CoreHostAccess::isActiveSiteMuted() const {
  const TabSlot* tab = activeTab();
  // Asks the engine, while activeTabFacts reports the slot's own mute flag.
  return tab != nullptr && tab->view != nullptr && core_.services.engine->isTabMuted(tab->view);
}

bool CoreHostAccess::isAcceptableAddress(std::string_view address) const { return vell::isAcceptableAddress(address); }

std::uint64_t CoreHostAccess::builtinCommandRows(bool shortList) const {
  std::uint64_t rows = 0;
  while (rows < kBuiltinCommandCount) {
    const CommandEntry entry = resolveCommandEntry(core_.host->table, isPrivateWindow(core_), rows, listOf(shortList));
    // Counts the unbroken run of built-in rows at the top of the list: if rows 0 to 4 are built-in
    // and row 5 is not, the result is 5.
    if (entry.found == 0 || entry.kind != CommandEntryKind::Builtin) break;
    ++rows;
  }
  return rows;
}

std::string_view CoreHostAccess::builtinCommandLabel(std::uint64_t row, bool shortList) const {
  // Rows past the built-in ones get an empty label, even if the list has an entry there.
  if (row >= builtinCommandRows(shortList)) return {};
  return resolveCommandEntry(core_.host->table, isPrivateWindow(core_), row, listOf(shortList)).label;
}

}  // namespace vell

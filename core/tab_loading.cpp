/*
 * Turns typed text into an address and brings an address into a tab. readTypedText sorts text into
 * address, search or nothing without touching browser state; the two public readers differ in
 * whether a search becomes a provider address. loadInTab copies the address and picks the path for
 * the plug-in manager, the market page, a plug-in settings page or the web. Internal pages get a
 * fresh built-in view, and a web load from such a page drops that view first, so one view does not
 * serve both kinds. A failed load leaves the tab in the Failed state with `loading` off.
 */
#include "core/tab_loading.h"

#include <cstring>
#include <memory>

#include "common/text.h"
#include "core/browser_core.h"
#include "core/content_status.h"
#include "core/market_page_loading.h"
#include "core/pinned_tabs.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/plugin_manager.h"
#include "profile/address.h"

namespace vell {
namespace {

constexpr std::string_view kPluginsPage = "vell://plugins/";
constexpr std::string_view kMarketPage = "vell://market/";
constexpr std::string_view kExtensionScheme = "extension://";
constexpr std::size_t kPluginPageCapacity = 131073;

constexpr std::string_view kPluginPageTitle = "插件配置";
constexpr std::string_view kPluginPageText = "此配置页不可用。请检查插件是否已启用及地址是否正确。";
constexpr std::string_view kFilterBrokenTitle = "请求过滤不可用";
constexpr std::string_view kFilterBrokenText = "浏览器未发送这次导航。请修复规则文件，或在插件菜单暂停请求过滤。";

bool isTrimmedByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimTyped(std::string_view text) {
  while (!text.empty() && isTrimmedByte(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmedByte(text.back())) text.remove_suffix(1);
  return text;
}

// The length includes "://", so it is also the offset of the host; 0 means neither web scheme is
// there.
std::size_t schemeLength(std::string_view text) {
  if (asciiStartsWithIgnoreCase(text, "http://")) return 7;
  if (asciiStartsWithIgnoreCase(text, "https://")) return 8;
  return 0;
}

// The text up to the first '/', '?' or '#'.
std::string_view hostPartOf(std::string_view text) {
  return text.substr(0, std::min(text.find_first_of("/?#"), text.size()));
}

// A port is plain decimal digits, 1 to 65,535; an empty port is absent.
bool isValidPort(std::string_view text) {
  if (text.empty()) return true;
  // Five digits keep the value below 100,000, so it cannot overflow. "70000" passes the loop and
  // fails the range test.
  if (text.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

std::optional<std::string_view> formatSchemeAddress(char (&out)[kTypedAddressCapacity], std::string_view scheme,
                                                    std::string_view text) {
  // "https" with "a.com" takes 5 + 3 + 5 = 13 characters. A length equal to the capacity is
  // refused, because the terminator needs the last byte.
  std::size_t length = scheme.size() + 3 + text.size();
  if (length >= kTypedAddressCapacity) return std::nullopt;
  std::memcpy(out, scheme.data(), scheme.size());
  std::memcpy(out + scheme.size(), "://", 3);
  std::memcpy(out + scheme.size() + 3, text.data(), text.size());
  out[length] = '\0';
  return std::string_view(out, length);
}

// The result points into `out` and not into `text`, so it lasts as long as the caller's buffer.
std::optional<std::string_view> takeAsItIs(char (&out)[kTypedAddressCapacity], std::string_view text) {
  if (text.size() >= kTypedAddressCapacity) return std::nullopt;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return std::string_view(out, text.size());
}

enum class TypedKind { None, Address, Search };

struct TypedReading {
  TypedKind kind = TypedKind::None;
  std::string_view text;
};

// Everything of typed-text reading except running the search.
TypedReading readTypedText(std::string_view typed, char (&out)[kTypedAddressCapacity]) {
  std::string_view text = trimTyped(typed);
  // Tested after trimming, so a line end pasted behind an address does no harm, while a control
  // character inside refuses the text.
  if (text.empty() || hasControlCharacter(text)) return {};
  if ((text.size() >= 12 && text.starts_with(kExtensionScheme)) || text == kMarketPage || text == kPluginsPage) {
    auto taken = takeAsItIs(out, text);
    return taken ? TypedReading{TypedKind::Address, *taken} : TypedReading{};
  }
  if (std::size_t scheme = schemeLength(text)) {
    std::string_view host = hostPartOf(text.substr(scheme));
    if (text.size() == scheme || host.empty() || host.find_first_of(" @\\") != std::string_view::npos) return {};
    auto taken = takeAsItIs(out, text);
    return taken ? TypedReading{TypedKind::Address, *taken} : TypedReading{};
  }
  // Tested before the host is read, so "what is a.com" is a search despite its dot. The search
  // text still points into `typed`, not into `out`.
  if (text.find(' ') != std::string_view::npos) return {TypedKind::Search, text};
  std::string_view host = hostPartOf(text);
  // "localhost:8080" tests 8080 as the port and leaves "localhost" as the host. A bad port, as in
  // "a.com:99999", refuses the text and does not turn it into a search.
  if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!isValidPort(host.substr(colon + 1))) return {};
    host = host.substr(0, colon);
  }
  if (host.find('.') != std::string_view::npos || asciiEqualsIgnoreCase(host, "localhost") || host == "[::1]") {
    bool plain = asciiEqualsIgnoreCase(host, "localhost") || host == "[::1]" || host.starts_with("127.");
    auto formatted = formatSchemeAddress(out, plain ? "http" : "https", text);
    return formatted ? TypedReading{TypedKind::Address, *formatted} : TypedReading{};
  }
  // "cats:5" has a valid port but no dot in its host, so it ends here with nothing; plain "cats"
  // is searched.
  if (text.find(':') != std::string_view::npos) return {};
  return {TypedKind::Search, text};
}

void endInternalPageTools(BrowserCore& core, const TabSlot& tab) {
  endSiteSessionForTab(core.siteData, tab.tabId);
  endPageSessionsOfTab(core, tab.tabId);
}

bool isActiveTab(const BrowserCore& core, const TabSlot& tab) {
  // Compares slot addresses, so `tab` must be a reference into the tab table; a copy would never
  // count as active.
  return core.tabs.count > 0 && &core.tabs.slots[core.tabs.activeIndex] == &tab;
}

void setStatusLine(BrowserCore& core, std::string_view text) {
  copyValidText(core.statusLine, kStatusLineCapacity, text);
}

// The enabled plug-in whose settings page is `page` and whose id is `id` in any letter case.
const PluginSlot* findSettingsPagePlugin(const BrowserCore& core, std::string_view id, std::string_view page) {
  if (core.host == nullptr) return nullptr;
  const PluginTable& table = core.host->table;
  for (std::size_t i = 0; i < table.count && i < kMaxPlugins; ++i) {
    const PluginSlot& slot = table.slots[i];
    if (!isPluginEnabled(slot)) continue;
    std::string_view settingsPage = boundedFieldText(slot.settingsPage);
    // Without this, an address with nothing after the slash would match a plug-in that has no
    // settings page.
    if (settingsPage.empty()) continue;
    if (asciiEqualsIgnoreCase(boundedFieldText(slot.id), id) && settingsPage == page) return &slot;
  }
  return nullptr;
}

void loadPluginPage(BrowserCore& core, TabSlot& tab, std::string_view address) {
  std::unique_ptr<char[]> page(new (std::nothrow) char[kPluginPageCapacity]);
  if (!page) return;
  // Stays false through each failing step, so one dialog covers a malformed address, an unknown
  // plug-in, an overlong path and an unreadable file.
  bool served = false;
  std::string_view rest = address.substr(kExtensionScheme.size());
  std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    const PluginSlot* plugin = findSettingsPagePlugin(core, rest.substr(0, slash), rest.substr(slash + 1));
    if (plugin != nullptr) {
      std::string_view entry = boundedFieldText(plugin->entryPath);
      // The page is read from the folder of the entry file: entry "p\main.js" and page "set.html"
      // give "p\set.html".
      std::size_t folderEnd = entry.rfind('\\');
      FixedText<4095> path;
      std::string_view name = rest.substr(slash + 1);
      if (folderEnd != std::string_view::npos && path.assign(entry.substr(0, folderEnd)) && path.append("\\") &&
          path.append(name)) {
        auto read = core.services.files->readWholeFile(path.c_str(), page.get(), kPluginPageCapacity);
        if (read) {
          serveInternalPage(core, tab, address, plugin->id, page.get());
          served = true;
        }
      }
    }
  }
  if (!served) core.services.window->showInfoDialog(kPluginPageTitle, kPluginPageText);
  std::memset(page.get(), 0, kPluginPageCapacity);
}

void loadWebAddress(BrowserCore& core, TabSlot& tab, std::string_view address) {
  // Checked before the tab is touched, so a refused navigation leaves its page as it was.
  if (isRequestFilterGateClosed(core.elementHiding)) {
    core.services.window->showInfoDialog(kFilterBrokenTitle, kFilterBrokenText);
    return;
  }
  // The built-in view has to go before ensureTabView runs, which would otherwise keep it for the
  // web page.
  if (tab.internalPage) {
    endInternalPageTools(core, tab);
    destroyTabView(core, tab);
    tab.internalPage = 0;
    tab.nonGet = 0;
  }
  // Compared before `url` is overwritten below. Asking again for the address the tab already waits
  // for then skips the refresh.
  bool alreadyShown = tab.waitReason == WaitReason::Load && slotUrl(tab) == address;
  // A tab that must wait records its new address and gets no view or load here.
  if (mustWaitForProcess(core, tab, 1)) {
    copyValidText(tab.url, kUrlCapacity, address);
    tab.title[0] = '\0';
    if (!alreadyShown) refreshContentStatus(core, true);
    return;
  }
  tab.waitReason = WaitReason::None;
  // `url` is written only once a view exists, so on this failure the tab keeps its former address.
  if (!ensureTabView(core, tab)) {
    tab.state = TabState::Failed;
    setStatusLine(core, kNoViewText);
    refreshContentStatus(core, false);
    return;
  }
  copyValidText(tab.url, kUrlCapacity, address);
  tab.title[0] = '\0';
  tab.state = TabState::Live;
  tab.finished = 0;
  tab.loading = 1;
  tab.restoreDeadlineMs = 0;
  core.statusLine[0] = '\0';
  CoreEngine& views = *core.services.engine;
  // A tab in the background loads without being shown, so it does not cover the active one.
  if (isActiveTab(core, tab)) {
    refreshContentStatus(core, true);
    views.showWebView(tab.view, true);
  }
  if (!views.loadUrl(tab.view, tab.url)) {
    tab.state = TabState::Failed;
    tab.loading = 0;
    refreshContentStatus(core, false);
  }
}

}  // namespace

std::optional<std::string_view> checkReopenAddress(std::string_view address) {
  if (!isAcceptableAddress(address)) return std::nullopt;
  std::size_t scheme = schemeLength(address);
  return address.substr(0, scheme + hostPartOf(address.substr(scheme)).size());
}

std::optional<std::string_view> addressFromTypedTextNoSearch(std::string_view text,
                                                             char (&out)[kTypedAddressCapacity]) {
  TypedReading reading = readTypedText(text, out);
  if (reading.kind != TypedKind::Address) return std::nullopt;
  return reading.text;
}

std::optional<std::string_view> addressFromTypedText(BrowserCore& core, std::string_view text,
                                                     char (&out)[kTypedAddressCapacity]) {
  TypedReading reading = readTypedText(text, out);
  if (reading.kind == TypedKind::Address) return reading.text;
  if (reading.kind == TypedKind::None) return std::nullopt;
  bool providerUsable = core.host != nullptr && hasActivePermission(core.host->table, Permission::SearchManage);
  // The query still lies in the caller's text, so writing the address into `out` does not
  // overwrite it. The plug-in permission only decides whether the provider may be used.
  auto length = core.services.profile->buildSearchUrl(core.profileTables.search, reading.text, out, providerUsable);
  if (!length) return std::nullopt;
  return std::string_view(out, *length);
}

bool ensureTabView(BrowserCore& core, TabSlot& tab) {
  // A crashed tab's view is replaced; any other existing view is reused as it is.
  if (tab.state == TabState::Crashed && tab.view != nullptr) destroyTabView(core, tab);
  if (tab.view != nullptr) return true;
  EngineView* view = core.services.engine->createWebPageView(tab.tabId);
  if (view == nullptr) return false;
  tab.view = view;
  // The mute belongs to the tab and outlives its views, so a new view has to be told.
  if (tab.muted) core.services.engine->setSiteMuted(view, true);
  tab.hasContent = 0;
  return true;
}

void serveInternalPage(BrowserCore& core, TabSlot& tab, std::string_view address, const char* pluginId,
                       const char* document) {
  // Serving the same address again keeps the page's sessions; another address ends them. This must
  // come before `url` changes.
  if (tab.internalPage && slotUrl(tab) != address) endInternalPageTools(core, tab);
  destroyTabView(core, tab);
  releaseTabSnapshot(core, tab);
  tab.internalPage = 1;
  if (tab.pinned) schedulePinnedSave(core);
  tab.nonGet = 0;
  tab.waitReason = WaitReason::None;
  copyValidText(tab.url, kUrlCapacity, address);
  tab.title[0] = '\0';
  tab.state = TabState::Live;
  tab.loading = 1;
  tab.restoreDeadlineMs = 0;
  core.statusLine[0] = '\0';
  // No document, no view and a refused load all end in the failure below. A view that refused the
  // page is destroyed first, so the failed tab holds none.
  if (document != nullptr) {
    CoreEngine& views = *core.services.engine;
    EngineView* view = views.createBuiltinPageView(tab.tabId, pluginId, tab.url);
    if (view != nullptr) {
      tab.view = view;
      if (isActiveTab(core, tab)) views.showWebView(view, true);
      if (views.loadBuiltinPage(view, document)) {
        refreshContentStatus(core, true);
        return;
      }
      destroyTabView(core, tab);
    }
  }
  tab.state = TabState::Failed;
  tab.loading = 0;
  setStatusLine(core, kInternalPageFailedText);
  refreshContentStatus(core, true);
}

void loadInTab(BrowserCore& core, TabSlot& tab, std::string_view address) {
  // An overlong address or one with a NUL inside is dropped, and the tab stays unchanged.
  if (address.size() >= kUrlCapacity - 1 || holdsNul(address)) return;
  // A caller can pass a view of `tab.url`, which the loading paths overwrite, so they work from
  // this copy.
  char local[kUrlCapacity];
  std::memcpy(local, address.data(), address.size());
  local[address.size()] = '\0';
  std::string_view copy(local, address.size());
  if (copy == kPluginsPage) {
    // In a private window the address is used up without effect; it does not go on to the web
    // path.
    if (!isPrivateWindow(core)) serveInternalPage(core, tab, copy, nullptr, pluginManagerDocument().data());
    return;
  }
  if (copy == kMarketPage) {
    loadMarketPage(core, tab, copy);
    return;
  }
  if (copy.size() >= 12 && copy.starts_with(kExtensionScheme)) {
    loadPluginPage(core, tab, copy);
    return;
  }
  loadWebAddress(core, tab, copy);
}

}  // namespace vell

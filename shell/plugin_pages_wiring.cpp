/*
 * Forwards the engine binding's virtual calls to free functions of the plug-in host, the page
 * tools and the browser core, adding the references that each object holds. The base class serves
 * menus and script messages from the host; the derived class adds page results and the questions
 * put to the core. Little is decided here beyond null checks, range checks and type conversions.
 * The objects own none of what they refer to, so host, runs, services and core must outlive them.
 */
#include "shell/plugin_pages_wiring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "core/api/core_tools.h"
#include "core/page_bridges.h"
#include "pluginapi/page_tools.h"
#include "pluginhost/menu_context.h"
#include "pluginhost/menu_pins.h"

namespace vell {
namespace {

// Table texts are NUL-terminated in their fields.
const char* fieldOrNull(std::optional<std::string_view> text) { return text ? text->data() : nullptr; }

}  // namespace

std::uint32_t HostPageServices::pluginCount() { return static_cast<std::uint32_t>(host_.table.count); }

std::uint32_t HostPageServices::pluginCommandCount(std::uint32_t slot) {
  // The namespace qualifier is needed: inside the class the plain name finds this member, which
  // hides the free function. The same holds for the other forwards that share a name.
  return static_cast<std::uint32_t>(vell::pluginCommandCount(host_.table, slot));
}

std::uint8_t HostPageServices::contextCommandKind(std::uint32_t slot, std::uint32_t command) {
  return static_cast<std::uint8_t>(vell::contextCommandKind(host_.table, slot, command));
}

const char* HostPageServices::commandLabel(std::uint32_t slot, std::uint32_t command) {
  // The slot is tested first, so that the command count is never looked up outside the used slots.
  // Out-of-range numbers give null rather than an empty label.
  if (slot >= host_.table.count || command >= host_.table.slots[slot].commandCount) return nullptr;
  return vell::commandLabel(host_.table, slot, command).data();
}

// Null means that no command was found. Otherwise the length is dropped and the caller relies on
// the terminator in the table.
const char* HostPageServices::findInspectMenuCommand(std::uint64_t tabId) {
  return fieldOrNull(vell::findInspectMenuCommand(host_, tabId));
}

const char* HostPageServices::findLinkMenuCommand(std::uint64_t tabId) {
  return fieldOrNull(vell::findLinkMenuCommand(host_, tabId));
}

// Fills the caller's context, which can later be handed to runContextMenuCommand so that the
// command works on what was captured.
bool HostPageServices::captureLinkMenuContext(LinkMenuContext& context, std::uint64_t tabId) {
  return vell::captureLinkMenuContext(host_, context, tabId);
}

void HostPageServices::runContextMenuCommand(const LinkMenuContext& context, std::uint32_t slot,
                                             std::uint32_t command) {
  // This is the one forward that needs the run list as well as the host.
  vell::runContextMenuCommand(host_, runs_, context, slot, command);
}

bool HostPageServices::handlePluginSettingsValue(const char* pluginId, std::string_view body, char* reply,
                                                 std::size_t capacity) {
  return vell::handlePluginSettingsValue(host_, api_, pluginId, body, reply, capacity);
}

// Unlike the settings call, this one also passes the tab, so the callee knows which page is
// asking.
bool HostPageServices::bridgePluginPageCall(std::uint64_t tabId, const char* pluginId, std::string_view body,
                                            char* reply, std::size_t capacity) {
  return vell::bridgePluginPageCall(host_, api_, tabId, pluginId, body, reply, capacity);
}

bool HostPageServices::handlePluginManagerRequest(std::uint64_t tabId, std::string_view body, char* reply,
                                                  std::size_t capacity) {
  return vell::handlePluginManagerRequest(host_, tabId, body, reply, capacity);
}

void PageToolPageServices::onPageSource(std::uint64_t requestNumber, const char* text, std::size_t length) {
  vell::onPageSource(api_, requestNumber, text, length);
}

void PageToolPageServices::onMainDocumentForSave(std::uint64_t requestNumber, const char* text, std::size_t length,
                                                 bool tooLarge) {
  vell::onMainDocumentForSave(api_, requestNumber, text, length, tooLarge);
}

void PageToolPageServices::relayFindResult(std::uint64_t tabId, const char* text, std::uint32_t matches) {
  vell::relayFindResult(api_, tabId, cStringView(text), matches);
}

void PageToolPageServices::onCapturedRequest(EngineView* view, std::uint64_t tabId, const char* address,
                                             std::uint32_t status, std::uint32_t kind) {
  // A request without an address is dropped here and never reaches the page tools.
  if (address == nullptr) return;
  // The view travels on as an integer handle. The status is capped at 65,535 before narrowing; a
  // bare cast would turn 65,736 into 200.
  vell::onCapturedRequest(api_, static_cast<ViewHandle>(reinterpret_cast<std::uintptr_t>(view)), tabId, address,
                          static_cast<std::uint16_t>(std::min<std::uint32_t>(status, UINT16_MAX)), kind);
}

void PageToolPageServices::onArticleSnapshot(std::uint64_t tabId, std::uint64_t requestNumber,
                                             std::string_view payload) {
  vell::onArticleSnapshot(api_, tabId, requestNumber, payload.data(), payload.size());
}

// The tag is passed to the core unchanged, without a check of its value.
void PageToolPageServices::resetSiteSessionOnSignal(std::uint32_t tag) { onCoreWebsiteDataCleared(core_, tag); }

// The core is asked at each call and nothing is cached here, so a changed setting shows at the
// next question.
bool PageToolPageServices::readDevtoolsPlacement() { return coreDevtoolsInWindow(core_); }

// A missing plug-in id is refused before the core is asked.
bool PageToolPageServices::canPluginInspect(const char* pluginId) {
  return pluginId != nullptr && corePluginMayInspect(core_, pluginId);
}

}  // namespace vell

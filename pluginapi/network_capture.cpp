/*
 * Records the http and https requests of one tab at a time in a ring and serves them to the
 * plug-in page opened beside it. Opening binds the captured view, both tabs and the owning plug-in
 * in one shared session, and listing and control answer only the owner calling from its page tab.
 * Load events enter through onCapturedRequest, which strips the query, fragment and user info
 * before storing an address. Ending a capture or starting another detaches the old view first and
 * clears the binding second, because the detach needs the view handle.
 */
#include <cstring>

#include "common/defect.h"
#include "common/text.h"
#include "pluginapi/method_table.h"
#include "pluginapi/page_tools.h"

namespace vell {
namespace {

// These word tables are indexed by enum value, both when reading parameters and when writing
// replies, so their order must follow the enums.
constexpr std::string_view kCaptureStateWords[] = {"idle", "recording", "paused"};
constexpr std::string_view kCaptureKindWords[] = {"complete", "redirect", "failed"};
constexpr std::string_view kCaptureActionWords[] = {"pause", "resume", "clear", "reload", "focus", "copyAddress"};
constexpr std::string_view kCaptureControlWords[] = {"ok", "unavailable", "edited", "resubmission", "clipboardBusy"};
constexpr std::size_t kMaxCaptureSearchBytes = 120;
// Counts the terminating NUL, so the longest address that can be copied has 1,023 bytes.
constexpr std::size_t kClipboardTextBytes = 1024;

// A cleared session has tab 0 and an empty owner. Both are refused outright, so a caller with no
// tab or no id cannot match a capture that does not exist.
bool ownsCapture(const CaptureSession& session, std::uint64_t tabId, std::string_view pluginId) {
  return tabId != 0 && tabId == session.pageTab && !session.owner.empty() && pluginId == session.owner.view();
}

// Detaches a view that records; the flag goes with the view whatever the detach gives.
void stopRecording(PluginApiServices& services) {
  CaptureSession& session = services.tools.capture;
  if (session.recording) services.shell.setViewResourceClient(session.view, false);
  session.recording = false;
}

// Does not touch `recording` or detach the view, so stopRecording has to run first. The id counter
// is kept as well, so ids go on rising from one capture to the next.
void clearCaptureBinding(CaptureSession& session) {
  session.view = 0;
  session.capturedTab = 0;
  session.pageTab = 0;
  session.owner.clear();
  session.ring.clearCounts();
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (asciiEqualsIgnoreCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

bool matches(const CapturedRequest& entry, const CaptureFilters& filters) {
  // The bound is exclusive: `before` 41 lets through ids up to 40.
  if (filters.before.has_value() && entry.id >= *filters.before) return false;
  if (!filters.search.empty() && !containsIgnoringAsciiCase(entry.urlText(), filters.search)) return false;
  if (filters.kind.has_value() && entry.kind != static_cast<std::uint32_t>(*filters.kind)) return false;
  // Keeps failed loads and responses with status 400 or higher. An entry whose status is unknown
  // is stored with 0 and passes only when its kind is Failed.
  if (filters.failures && entry.kind != static_cast<std::uint32_t>(CaptureEventKind::Failed) && entry.status < 400) {
    return false;
  }
  return true;
}

// The retained entries from the newest to the oldest.
template <typename Visit>
void walkNewestFirst(const CaptureRing& ring, Visit visit) {
  for (std::uint32_t n = 0; n < ring.retained; ++n) {
    // `writeIndex` is the next slot to fill, so the newest entry lies one behind it. Adding the
    // ring size before subtracting keeps the unsigned sum from going below zero: with `writeIndex`
    // 0 and n 0 the result is the last slot.
    const std::uint32_t slot = (ring.writeIndex + kCaptureRingEntries - 1 - n) % kCaptureRingEntries;
    if (!visit(ring.entries[slot])) return;
  }
}

CaptureControlResult reloadCapturedPage(PluginApiServices& services, const TabFacts& tab) {
  // Only a settled, live web page is reloaded; a tab that is still loading is turned away.
  if (!tab.committed || tab.state != TabState::Live || tab.internalPage || tab.view == 0 ||
      !(tab.address.starts_with("http://") || tab.address.starts_with("https://")) || tab.loading ||
      !tab.finishedLoading) {
    return CaptureControlResult::Unavailable;
  }
  // Tested before the edit check, so a page that is both edited and the result of a non-GET
  // navigation answers "resubmission".
  if (tab.nonGetNavigation) return CaptureControlResult::Resubmission;
  if (tab.edited) return CaptureControlResult::Edited;
  // Recording is switched on before the reload so that the page's first requests are caught. This
  // also resumes a paused capture, and when it fails the page is not reloaded.
  if (!setResourceCapture(services, true)) return CaptureControlResult::Unavailable;
  services.shell.reloadFromOrigin(tab.view);
  return CaptureControlResult::Ok;
}

}  // namespace

bool openNetworkCapture(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                        std::uint64_t navigation) {
  if (services.shell.isPrivateWindow() || !services.shell.hasResourceLoadClient()) return false;
  // The view is resolved before the plug-in page opens, because opening it makes a different tab
  // the active one.
  const std::optional<ViewHandle> view = commandTabView(services, tabId, navigation);
  if (!view || !coreHoldsTabs(services)) return false;
  char address[256];
  const std::optional<std::string_view> page = services.host.pluginPageUrlById(pluginId, address);
  if (!page || !services.core.openBuiltinPage(*page)) return false;
  // The tab active after the open is taken as the plug-in's page. It must be internal and must not
  // be the tab to be captured.
  const TabFacts* pageTab = activeTab(services);
  if (pageTab == nullptr || !pageTab->internalPage || pageTab->id == tabId) return false;
  const std::uint64_t pageTabId = pageTab->id;
  const TabFacts* captured = findTab(services, tabId);
  // Opening a page may have changed the tabs, so the captured tab is looked up again and must
  // still show the same view and navigation. On a mismatch no capture starts, though the page
  // stays open.
  if (captured == nullptr || captured->view != *view || captured->navigationCounter != navigation) return false;
  return startCapture(services, pluginId, tabId, pageTabId, *view);
}

bool startCapture(PluginApiServices& services, std::string_view pluginId, std::uint64_t capturedTab,
                  std::uint64_t pageTab, ViewHandle view) {
  CaptureSession& session = services.tools.capture;
  // Replaces any earlier capture, in this order: clearing first would lose the handle of the view
  // to detach.
  stopRecording(services);
  clearCaptureBinding(session);
  // An owner id that does not fit leaves the session unbound, since the tabs and the view are
  // still zero here.
  if (!session.owner.assign(pluginId)) return false;
  session.capturedTab = capturedTab;
  session.pageTab = pageTab;
  session.view = view;
  session.startTime = services.clock.tickMs();
  if (!services.shell.setViewResourceClient(view, true)) {
    // A capture that never recorded must not linger as "paused".
    clearCaptureBinding(session);
    return false;
  }
  session.recording = true;
  return true;
}

// Serves pause and resume. Asking for the present state succeeds without a call to the shell, and
// the flag changes only after the shell has agreed, unlike stopRecording, which drops it
// regardless.
bool setResourceCapture(PluginApiServices& services, bool on) {
  CaptureSession& session = services.tools.capture;
  if (session.recording == on) return true;
  if (session.view == 0 || !services.shell.setViewResourceClient(session.view, on)) return false;
  session.recording = on;
  return true;
}

CaptureList listCapturedRequests(const PageTools& tools, std::uint64_t tabId, std::string_view pluginId,
                                 const CaptureFilters& filters) {
  const CaptureSession& session = tools.capture;
  CaptureList list;
  // A caller that does not own the capture gets the list in its default state, not an error.
  if (!ownsCapture(session, tabId, pluginId)) return list;
  list.state = session.recording ? CaptureState::Recording : CaptureState::Paused;
  list.retained = session.ring.retained;
  list.dropped = session.ring.dropped;
  walkNewestFirst(session.ring, [&](const CapturedRequest& entry) {
    if (!matches(entry, filters)) return true;
    // Reached only by a match beyond a full page, so `next` is set just when more entries exist.
    // It holds the last listed id: if that is 41, a call with `before` 41 continues at 40 or
    // lower.
    if (list.count == kCapturePageSize) {
      list.next = list.events[kCapturePageSize - 1]->id;
      return false;
    }
    // The list borrows entries of the ring, so it has to be used before later requests overwrite
    // their slots.
    list.events[list.count++] = &entry;
    return true;
  });
  return list;
}

std::optional<std::string_view> capturedRequestUrl(const PageTools& tools, std::uint64_t id) {
  std::optional<std::string_view> url;
  walkNewestFirst(tools.capture.ring, [&](const CapturedRequest& entry) {
    // A shortened address would lead somewhere else, so a truncated entry counts as having none.
    if (entry.id != id || entry.truncated != 0) return true;
    url = entry.urlText();
    return false;
  });
  return url;
}

CaptureControlResult controlCapture(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                                    CaptureAction action, std::uint64_t id) {
  CaptureSession& session = services.tools.capture;
  // Control needs the plug-in's page tab to be the active one, a condition that listing does not
  // have.
  if (!coreHoldsTabs(services) || !services.core.isPluginPageTabActive(tabId) ||
      !ownsCapture(session, tabId, pluginId)) {
    return CaptureControlResult::Unavailable;
  }
  // Checked for every action, so even clearing is unavailable once the captured tab is gone.
  const TabFacts* captured = findTab(services, session.capturedTab);
  if (captured == nullptr) return CaptureControlResult::Unavailable;
  switch (action) {
    case CaptureAction::Pause:
    case CaptureAction::Resume:
      return setResourceCapture(services, action == CaptureAction::Resume) ? CaptureControlResult::Ok
                                                                           : CaptureControlResult::Unavailable;
    case CaptureAction::Clear:
      // Recording or pause goes on as before, and later entries continue the id sequence.
      session.ring.clearCounts();
      return CaptureControlResult::Ok;
    case CaptureAction::Reload:
      return reloadCapturedPage(services, *captured);
    case CaptureAction::Focus:
      services.core.activateTab(captured->id);
      return CaptureControlResult::Ok;
    case CaptureAction::CopyAddress: {
      const std::optional<std::string_view> url = capturedRequestUrl(services.tools, id);
      // The size test leaves room for the NUL written below.
      if (!url || url->size() >= kClipboardTextBytes || !isValidUtf8(*url)) return CaptureControlResult::Unavailable;
      char text[kClipboardTextBytes];
      std::memcpy(text, url->data(), url->size());
      text[url->size()] = '\0';
      return services.shell.copyTextToClipboard(std::string_view(text, url->size()))
                 ? CaptureControlResult::Ok
                 : CaptureControlResult::ClipboardBusy;
    }
  }
  return CaptureControlResult::Unavailable;
}

void onCapturedRequest(PluginApiServices& services, ViewHandle view, std::uint64_t tabId, const char* address,
                       std::uint16_t status, std::uint32_t kind) {
  CaptureSession& session = services.tools.capture;
  // Drops events that arrive while paused or from a view or tab other than the bound one. The
  // listing uses `kind` as an index into three words, so values above 2 must not reach the ring.
  if (address == nullptr || services.core.isShuttingDown() || kind > 2 || !session.recording || view != session.view ||
      tabId != session.capturedTab) {
    return;
  }
  std::string_view url(address);
  std::size_t schemeLength = 0;
  if (url.starts_with("https://")) {
    schemeLength = 8;
  } else if (url.starts_with("http://")) {
    schemeLength = 7;
  } else {
    return;
  }
  // Query and fragment go first, so a '/' or '@' inside them cannot mislead the search for the
  // authority's end.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view rest = url.substr(schemeLength);
  const std::size_t authorityEnd = std::min(rest.find('/'), rest.size());
  // The last '@' before the first '/' ends the user info; one further on belongs to the path and
  // stays. "u:p@host/x@y" becomes "host/x@y".
  const std::size_t at = rest.substr(0, authorityEnd).rfind('@');
  if (at != std::string_view::npos) {
    if (at + 1 == authorityEnd) return;  // nothing left of the authority
    rest = rest.substr(at + 1);
  } else if (authorityEnd == 0) {
    return;
  }
  // Checked before shortening, because the cut below relies on well-formed characters.
  if (!isValidUtf8(rest)) return;

  const std::size_t room = kCaptureUrlBytes - schemeLength;
  bool truncated = false;
  if (rest.size() > room) {
    // Steps back over continuation bytes so that no character is split. When only two bytes of a
    // three-byte character would fit, the cut moves back by two and the whole character is left
    // out.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
    rest = rest.substr(0, cut);
    truncated = true;
  }
  CaptureRing& ring = session.ring;
  // Once the ring is full this slot holds the oldest entry, which is overwritten and counted as
  // dropped.
  CapturedRequest& entry = ring.entries[ring.writeIndex];
  // Newer entries carry higher ids, which paging with `before` depends on.
  entry.id = ++session.idCounter;
  // Scheme and remainder are copied separately because user info may have been removed between
  // them. No NUL is written; `urlLength` marks the end.
  std::memcpy(entry.url, url.data(), schemeLength);
  std::memcpy(entry.url + schemeLength, rest.data(), rest.size());
  entry.urlLength = schemeLength + rest.size();
  const std::uint64_t now = services.clock.tickMs();
  // Guards the unsigned subtraction: a clock reading at or before the start gives 0.
  entry.elapsedMs = now > session.startTime ? now - session.startTime : 0;
  entry.kind = kind;
  // A status outside 100 to 599 is stored as 0, which the listing writes as null.
  entry.status = status >= 100 && status <= 599 ? status : 0;
  entry.truncated = truncated ? 1 : 0;
  ring.writeIndex = (ring.writeIndex + 1) % kCaptureRingEntries;
  if (ring.retained < kCaptureRingEntries) ++ring.retained; else ++ring.dropped;
}

void endCaptureForTab(PluginApiServices& services, std::uint64_t tabId) {
  const CaptureSession& session = services.tools.capture;
  // Losing either tab ends the capture. Tab 0 is excluded because an unbound session holds 0 in
  // both fields.
  if (tabId == 0 || (tabId != session.capturedTab && tabId != session.pageTab)) return;
  endCapture(services);
}

void endCapture(PluginApiServices& services) {
  stopRecording(services);
  clearCaptureBinding(services.tools.capture);
}

RpcReply networkCaptureOpen(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  // The id is used again after the plug-in page has been opened, so it is copied to the arena
  // rather than read from the context's storage.
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, openNetworkCapture(call.services, pluginId, call.context.commandTabId,
                                                     call.context.commandNavigation));
}

RpcReply networkCaptureList(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  CaptureFilters filters;
  std::uint64_t before = 0;
  bool hasBefore = false;
  CaptureEventKind kind = CaptureEventKind::Complete;
  bool hasKind = false;
  if (!readParams(call.params,
                  {integerParam("before", before).optional().nullable().presence(hasBefore),
                   json::text("search", filters.search).optional().maxBytes(kMaxCaptureSearchBytes),
                   enumParam("kind", kind, kCaptureKindWords).optional().nullable().presence(hasKind),
                   json::boolean("failures", filters.failures).optional()})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // The presence flag decides, not the value: a given `before` of 0 is a real filter and matches
  // no entry.
  if (hasBefore) filters.before = before;
  if (hasKind) filters.kind = kind;
  const CaptureList list =
      listCapturedRequests(call.services.tools, call.context.commandTabId, call.context.pluginId, filters);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("state", kCaptureStateWords[static_cast<std::size_t>(list.state)]);
    writer.key("events");
    writer.beginArray();
    for (std::size_t i = 0; i < list.count; ++i) {
      const CapturedRequest& entry = *list.events[i];
      writer.beginObject();
      writer.member("id", entry.id);
      writer.member("url", entry.urlText());
      writer.key("status");
      if (entry.status != 0) writer.unsignedInteger(entry.status); else writer.null();
      writer.member("kind", kCaptureKindWords[checkIndex(entry.kind, std::size(kCaptureKindWords))]);
      writer.member("elapsedMs", entry.elapsedMs);
      writer.member("truncated", entry.truncated != 0);
      writer.endObject();
    }
    writer.endArray();
    writer.member("retained", list.retained);
    writer.member("dropped", list.dropped);
    writer.key("next");
    if (list.next.has_value()) writer.unsignedInteger(*list.next); else writer.null();
    writer.endObject();
  });
}

RpcReply networkCaptureControl(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  CaptureAction action = CaptureAction::Pause;
  std::uint64_t id = 0;
  if (!readParams(call.params, {enumParam("action", action, kCaptureActionWords),
                                integerParam("id", id).optional().nullable()})
           .ok() ||
      (action == CaptureAction::CopyAddress && id == 0)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const CaptureControlResult result =
      controlCapture(call.services, call.context.pluginId, call.context.commandTabId, action, id);
  const auto index = static_cast<std::size_t>(result);
  const std::string_view word = index < std::size(kCaptureControlWords) ? kCaptureControlWords[index] : "unavailable";
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

}  // namespace vell

/*
 * Forwards the browser core's calls to the free functions of the engine binding and keeps no
 * engine state of its own. Functions that work without a view get the held neighbours record where
 * they need it; calls on an existing view pass no record, because the view already keeps a pointer
 * to it. A few methods do more than forward: they convert the core's opaque session-state type,
 * end a start-up step, terminate a text or combine two answers.
 */
#include "shell/engine/engine_tab_views.h"

#include <string>

#include "shell/engine/bundle_messages.h"
#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_notifications.h"
#include "shell/engine/web_view.h"

namespace vell {
namespace {

// The core keeps the engine's session-state object under its own opaque type.
WKTypeRef engineObject(EngineSessionState* state) { return reinterpret_cast<WKTypeRef>(state); }
// The const_cast is needed because WKTypeRef points to const. The cast only changes the pointer's
// type and touches no reference count, so ownership passes through exactly as the wrapped call
// left it.
EngineSessionState* coreObject(WKTypeRef object) {
  return reinterpret_cast<EngineSessionState*>(const_cast<void*>(object));
}

}  // namespace

// The vell:: prefix is required here and in the forwarding methods below: inside the class the
// plain name finds the member, which hides the free function of the same name.
const char* EngineTabViews::loadWebEngine() { return vell::loadWebEngine(neighbours_); }
void EngineTabViews::shutdownWebEngine() { vell::shutdownWebEngine(); }
void EngineTabViews::setDeveloperExtras(bool on) { vell::setDeveloperExtras(on); }
bool EngineTabViews::setRequestPolicy(const char* requestRules, const char* script) {
  return vell::setRequestPolicy(requestRules, script);
}
void EngineTabViews::clearMemoryCaches() { vell::clearMemoryCaches(); }
void EngineTabViews::tickInspectors() { vell::tickInspectors(neighbours_); }
void EngineTabViews::pollLinkDownload(std::uint64_t nowMs) { vell::pollLinkDownload(neighbours_, nowMs); }
bool EngineTabViews::hasResourceLoadClient() { return vell::hasResourceLoadClient(); }
bool EngineTabViews::canDeleteSiteCookies() { return vell::canDeleteSiteCookies(neighbours_); }
std::uint32_t EngineTabViews::clearWebsiteData(std::uint32_t flags) { return vell::clearWebsiteData(neighbours_, flags); }
bool EngineTabViews::hasNotificationManager() { return vell::hasNotificationManager(); }
void EngineTabViews::setNotificationPermission(const char* origin, std::uint32_t decision) {
  vell::setNotificationPermission(neighbours_, origin, decision);
}

// The trace keeps the first tab view that was created.
EngineView* EngineTabViews::traced(EngineView* view) {
  // A failed creation leaves the start-up step open, so a later view that does get made can still
  // end it. The null goes on to the caller unchanged.
  if (view != nullptr) trace_.stepEnded(StartupStep::FirstEngineView);
  return view;
}

// Both create methods go through traced, so the start-up step ends with whichever kind of page
// comes first.
EngineView* EngineTabViews::createWebPageView(std::uint64_t tabId) { return traced(vell::createWebPageView(neighbours_, tabId)); }

EngineView* EngineTabViews::createBuiltinPageView(std::uint64_t tabId, const char* pluginId, const char* address) {
  return traced(vell::createBuiltinPageView(neighbours_, tabId, pluginId, address));
}

void EngineTabViews::destroyWebView(EngineView* view) { vell::destroyWebView(view); }
void EngineTabViews::showWebView(EngineView* view, bool show) { vell::showWebView(view, show); }
bool EngineTabViews::loadBuiltinPage(EngineView* view, const char* document) {
  return vell::loadBuiltinPage(view, document);
}
bool EngineTabViews::loadUrl(EngineView* view, const char* address) { return vell::loadUrl(view, address); }

EngineSessionState* EngineTabViews::copySessionState(EngineView* view) {
  // The result is the engine's own object under the core's type, not a copy in another format. It
  // may go back only through the session-state methods of this class, which undo the cast.
  return coreObject(vell::copySessionState(view));
}

bool EngineTabViews::restoreSessionState(EngineView* view, EngineSessionState* state) {
  return vell::restoreSessionState(view, engineObject(state));
}

// Unqualified, because this class has no member called releaseEngineObject that could hide the
// free function.
void EngineTabViews::releaseSessionState(EngineSessionState* state) { releaseEngineObject(engineObject(state)); }

void EngineTabViews::copyTitleAndUrl(EngineView* view, ViewTitleAndUrl& out) {
  // The sizes come from the arrays inside ViewTitleAndUrl, so a change of their length there needs
  // no change here.
  vell::copyTitleAndUrl(view, out.title, sizeof out.title, out.url, sizeof out.url);
}

bool EngineTabViews::copyCommittedUrl(EngineView* view, char (&out)[4097]) {
  vell::copyCommittedUrl(view, out, sizeof out);
  // The text itself is the answer: an empty buffer after the call means that there is no committed
  // address to report, and the caller gets false.
  return out[0] != '\0';
}

std::uint32_t EngineTabViews::navigationAbility(EngineView* view) { return vell::navigationAbility(view); }
void EngineTabViews::setSiteMuted(EngineView* view, bool muted) { vell::setSiteMuted(view, muted); }
void EngineTabViews::setTabMuted(EngineView* view, bool muted) { vell::setTabMuted(view, muted); }
bool EngineTabViews::isTabMuted(EngineView* view) { return vell::isTabMuted(view); }
bool EngineTabViews::isMediaActive(EngineView* view) { return vell::isMediaActive(view); }
std::uint32_t EngineTabViews::webProcessId(EngineView* view) { return vell::webProcessId(view); }
bool EngineTabViews::requestPageSource(EngineView* view, std::uint64_t requestNumber) {
  return vell::requestPageSource(view, requestNumber);
}
bool EngineTabViews::isMainResourceHtml(EngineView* view) { return vell::isMainResourceHtml(view); }
bool EngineTabViews::requestMainResource(EngineView* view, std::uint64_t requestNumber) {
  return vell::requestMainResource(view, requestNumber);
}
bool EngineTabViews::readArticle(EngineView* view, std::uint64_t requestNumber, const char* script) {
  return vell::readArticle(view, requestNumber, script);
}
void EngineTabViews::findInPage(EngineView* view, const char* text, bool backwards) {
  vell::findInPage(view, text, backwards);
}
void EngineTabViews::hideFindResults(EngineView* view) { vell::hideFindResults(view); }
std::uint32_t EngineTabViews::getZoomPercent(EngineView* view) { return vell::getZoomPercent(view); }
void EngineTabViews::setZoomPercent(EngineView* view, std::uint32_t percent) { vell::setZoomPercent(view, percent); }
bool EngineTabViews::setViewResourceClient(EngineView* view, bool on) { return vell::setViewResourceClient(view, on); }
bool EngineTabViews::hasDeveloperToolsOpen(EngineView* view) {
  // isInspectorVisible is the free function, while isResponsiveViewportOn is this class's own
  // member, which forwards in turn. The second is asked only when the inspector is not visible.
  return isInspectorVisible(view) || isResponsiveViewportOn(view);
}

EngineSessionState* EngineTabViews::retainSessionState(EngineSessionState* state) {
  // Retaining returns the same object, so the core ends up with one pointer that carries two
  // references and has to release it twice.
  return coreObject(retainEngineObject(engineObject(state)));
}

std::uint32_t EngineTabViews::mediaStateBits(EngineView* view) { return vell::mediaStateBits(view); }
bool EngineTabViews::hasRequestFilterBundle() { return vell::hasRequestFilterBundle(); }
bool EngineTabViews::controlMedia(EngineView* view, std::uint64_t requestId, std::string_view action) {
  // A string_view need not end in a null byte, but the engine binding takes a C string. The copy
  // is a named local so that its text stays valid for the whole call.
  const std::string word(action);
  return vell::controlMedia(view, requestId, word.c_str());
}
bool EngineTabViews::stopElementPicker(EngineView* view) { return vell::stopElementPicker(view); }
bool EngineTabViews::closeInspector(EngineView* view) { return vell::closeInspector(view); }
bool EngineTabViews::showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) {
  return vell::showInspector(view, panel, placement);
}
void EngineTabViews::goBack(EngineView* view) { vell::goBack(view); }
void EngineTabViews::goForward(EngineView* view) { vell::goForward(view); }
void EngineTabViews::reloadPage(EngineView* view) { vell::reloadPage(view); }
void EngineTabViews::reloadFromOrigin(EngineView* view) { vell::reloadFromOrigin(view); }
bool EngineTabViews::isResponsiveViewportOn(EngineView* view) { return vell::isResponsiveViewportOn(view); }
std::uint32_t EngineTabViews::applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                                      std::uint32_t height, std::int32_t fit) {
  return vell::applyResponsiveViewport(view, ownerId, width, height, fit);
}
// The record is passed because this works without a view, unlike applyResponsiveViewport, which
// reaches its neighbours through the view it is given.
void EngineTabViews::resetResponsiveViewports() { vell::resetResponsiveViewports(neighbours_); }

bool EngineTabViews::runScriptInView(EngineView* view, const char* script) {
  return vell::runScriptInView(view, script);
}

}  // namespace vell

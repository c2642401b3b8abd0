/*
 * Shows web page notifications as one recorded toast at a time and keeps the engine informed of
 * what was shown, closed or permitted. The record in engineState holds the id, origin and earliest
 * time for the next toast, and an id of 0 means none is shown. A request that fails a test is
 * reported closed at once; an accepted one is recorded and reported shown. Code that closes the
 * toast itself must clear the id first, because the toast's destruction calls
 * onSiteNotificationToastClosed, which reports any id still recorded.
 */
#include "shell/engine/web_notifications.h"

#include <cstring>

#include "shell/engine/engine_loader.h"
#include "shell/engine/notification_text.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_view.h"

namespace vell {
namespace {

constexpr std::uint64_t kToastIntervalMs = 4500;
constexpr std::size_t kMaxPermissions = 64;

const EngineApi& api() { return engineApi(); }
WKNotificationManagerRef manager() { return engineState().notificationManager; }
ShownNotification& shown() { return engineState().shownNotification; }

// Also used for notifications that were refused and never appeared. The array holds its own
// reference to the number, so ours is released as soon as the array exists.
void reportClosed(std::uint64_t id) {
  if (manager() == nullptr) return;
  WKTypeRef value = api().WKUInt64Create(id);
  if (value == nullptr) return;
  WKArrayRef ids = api().WKArrayCreate(&value, 1);
  api().WKRelease(value);
  if (ids == nullptr) return;
  api().WKNotificationManagerProviderDidCloseNotifications(manager(), ids);
  api().WKRelease(ids);
}

EngineView* viewOfPage(WKPageRef page) {
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) {
    if (view->page == page) return view;
  }
  return nullptr;
}

// The origin as 1 to 318 bytes without a NUL; false otherwise.
bool readOrigin(WKNotificationRef notification, char (&origin)[kNotificationOriginBuffer]) {
  origin[0] = '\0';
  WKSecurityOriginRef securityOrigin = api().WKNotificationGetSecurityOrigin(notification);
  if (securityOrigin == nullptr) return false;
  WKStringRef text = api().WKSecurityOriginCopyToString(securityOrigin);
  if (text == nullptr) return false;
  const std::size_t written = api().WKStringGetUTF8CString(text, origin, sizeof origin);
  api().WKRelease(text);
  // `written` counts the NUL, so below 2 means an empty origin, and a completely filled buffer is
  // refused as possibly cut. The search for an inner NUL matters because the origin is later
  // compared as a C string.
  if (written < 2 || written > kNotificationOriginBuffer - 1 || std::memchr(origin, '\0', written - 1) != nullptr) {
    origin[0] = '\0';
    return false;
  }
  return true;
}

// Accepts a null view and answers false, so viewOfPage's result can be passed straight in. A
// missing main window doesn't count as minimized.
bool frontWebPage(const EngineView* view) {
  if (view == nullptr || view->builtinUrl != nullptr || view->hostWindow == nullptr) return false;
  if (!IsWindowVisible(view->hostWindow)) return false;
  HWND main = hostFacts(view).mainWindow();
  return main == nullptr || !IsIconic(main);
}

void composeText(WKNotificationRef notification, char (&text)[kNotificationTextBuffer]) {
  WKStringRef title = api().WKNotificationCopyTitle(notification);
  WKStringRef body = api().WKNotificationCopyBody(notification);
  auto copyTitle = [&](char* out, std::size_t size) { return api().WKStringGetUTF8CString(title, out, size); };
  auto copyBody = [&](char* out, std::size_t size) { return api().WKStringGetUTF8CString(body, out, size); };
  EngineTextCopy titleCopy(copyTitle);
  EngineTextCopy bodyCopy(copyBody);
  // A missing title or body is passed as null, so its lambda never runs on a null string. Both
  // strings are released only after the text is composed.
  composeNotificationText(title != nullptr ? &titleCopy : nullptr, body != nullptr ? &bodyCopy : nullptr, text);
  if (title != nullptr) api().WKRelease(title);
  if (body != nullptr) api().WKRelease(body);
}

}  // namespace

bool hasNotificationManager() { return manager() != nullptr; }

void onShowNotification(WKPageRef page, WKNotificationRef notification, const void* clientInfo) {
  if (manager() == nullptr || notification == nullptr) return;
  PageServices& services = neighboursOf(clientInfo).pageServices();
  const std::uint64_t id = api().WKNotificationGetID(notification);
  EngineView* view = viewOfPage(page);
  const std::uint64_t now = neighboursOf(clientInfo).nowMs();
  char origin[kNotificationOriginBuffer];
  // The order matters: frontWebPage rules out a null view before `view->tabId` is read, and
  // readOrigin fills `origin` before the permission lookup uses it.
  const bool eligible = now >= shown().nextToastTime && !api().WKNotificationGetIsPersistent(notification) &&
                        frontWebPage(view) && readOrigin(notification, origin) &&
                        services.notificationAllowedForPage(view->tabId, origin);
  if (!eligible) return reportClosed(id);
  char text[kNotificationTextBuffer];
  composeText(notification, text);
  if (!services.showSiteNotification(origin, text)) return reportClosed(id);
  // Recorded only once the toast is up. Should showSiteNotification destroy an earlier toast,
  // onSiteNotificationToastClosed still finds and reports the earlier id.
  shown().id = id;
  std::memcpy(shown().origin, origin, sizeof shown().origin);
  // A toast at 10000 ms makes requests up to 14499 close at once; 14500 is the first time
  // accepted. Closing the toast early doesn't shorten this wait.
  shown().nextToastTime = now + kToastIntervalMs;
  api().WKNotificationManagerProviderDidShowNotification(manager(), id);
}

void onCancelNotification(WKNotificationRef notification, const void* clientInfo) {
  if (notification == nullptr || shown().id == 0) return;
  if (api().WKNotificationGetID(notification) != shown().id) return;
  // Cleared before the toast is closed, so its destruction doesn't report a notification the
  // engine itself cancelled.
  shown().id = 0;
  shown().origin[0] = '\0';
  neighboursOf(clientInfo).pageServices().closeSiteNotification();
}

void onSiteNotificationToastClosed() {
  // The toast calls this at every destruction: only a notification still
  // recorded as shown is reported.
  if (shown().id == 0) return;
  // Kept in a local because the record is cleared before the report is made.
  const std::uint64_t id = shown().id;
  shown().id = 0;
  shown().origin[0] = '\0';
  reportClosed(id);
}

WKDictionaryRef onNotificationPermissions(const void* clientInfo) {
  PageServices& services = neighboursOf(clientInfo).pageServices();
  WKStringRef keys[kMaxPermissions];
  WKTypeRef values[kMaxPermissions];
  std::size_t count = 0;
  // `index` walks the stored permissions while `count` tracks the pairs built, so an entry that
  // can't be created is skipped without leaving a gap in the arrays. The walk ends at 64 pairs or
  // when no further entry is supplied.
  for (std::uint32_t index = 0; count < kMaxPermissions; ++index) {
    char origin[kNotificationOriginBuffer];
    bool allowed = false;
    if (!services.collectNotificationPermission(index, origin, allowed)) break;
    origin[kNotificationOriginBuffer - 1] = '\0';
    WKStringRef key = api().WKStringCreateWithUTF8CString(origin);
    WKBooleanRef value = api().WKBooleanCreate(allowed);
    if (key == nullptr || value == nullptr) {
      if (key != nullptr) api().WKRelease(key);
      if (value != nullptr) api().WKRelease(value);
      continue;
    }
    keys[count] = key;
    values[count] = value;
    ++count;
  }
  // The engine adopts the dictionary.
  WKDictionaryRef dictionary = api().WKDictionaryCreate(keys, values, count);
  // The dictionary retains its keys and values, so the references created above are given back
  // here.
  for (std::size_t i = 0; i < count; ++i) {
    api().WKRelease(keys[i]);
    api().WKRelease(values[i]);
  }
  return dictionary;
}

void setNotificationPermission(const EngineNeighbours& neighbours, const char* origin, std::uint32_t decision) {
  if (manager() == nullptr || origin == nullptr) return;
  // Any decision other than 1 takes down a toast from this origin. The id is cleared first, so the
  // engine gets no close report for it.
  if (decision != 1 && shown().id != 0 && std::strcmp(shown().origin, origin) == 0) {
    shown().id = 0;
    shown().origin[0] = '\0';
    neighbours.pageServices().closeSiteNotification();
  }
  WKStringRef text = api().WKStringCreateWithUTF8CString(origin);
  if (text == nullptr) return;
  WKSecurityOriginRef securityOrigin = api().WKSecurityOriginCreateFromString(text);
  api().WKRelease(text);
  if (securityOrigin == nullptr) return;
  // 1 allows and 2 denies, while 0 removes the stored policy. Other values send the engine
  // nothing, though the toast above is still closed.
  if (decision == 1 || decision == 2) {
    api().WKNotificationManagerProviderDidUpdateNotificationPolicy(manager(), securityOrigin, decision == 1);
  } else if (decision == 0) {
    WKTypeRef item = securityOrigin;
    WKArrayRef origins = api().WKArrayCreate(&item, 1);
    if (origins != nullptr) {
      api().WKNotificationManagerProviderDidRemoveNotificationPolicies(manager(), origins);
      api().WKRelease(origins);
    }
  }
  api().WKRelease(securityOrigin);
}

// Resets only the record: no toast is closed and nothing is reported. With the time at 0 the next
// notification doesn't have to wait.
void forgetNotificationToast() {
  shown().id = 0;
  shown().origin[0] = '\0';
  shown().nextToastTime = 0;
}

std::uint64_t shownNotificationId() { return shown().id; }

}  // namespace vell

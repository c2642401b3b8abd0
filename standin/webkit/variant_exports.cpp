// Entry points kept in a file of their own: the test engines built without
// some of them (VELL_STANDIN_WITHOUT_SET_CUSTOM_USER_AGENT,
// VELL_STANDIN_WITHOUT_NOTIFICATION_COPY_TITLE,
// VELL_STANDIN_WITHOUT_CAPTURE_AND_SITE_COOKIES) let the binding's tests see
// a missing required and missing optional entry points.
#include "standin/model/url.h"
#include "standin/webkit/api_support.h"
#include "standin/webkit/control_server.h"
#include "standin/webkit/page.h"

using namespace vell;
using namespace vell::standin;

extern "C" {

#ifndef VELL_STANDIN_WITHOUT_SET_CUSTOM_USER_AGENT
void WKPageSetCustomUserAgent(WKPageRef page, WKStringRef userAgent) {
  auto* object = expectObject<PageObject>(page, "WKPageSetCustomUserAgent");
  const std::string text = stringArgument(userAgent, "WKPageSetCustomUserAgent");
  apiCall("WKPageSetCustomUserAgent").page(object->id).text("userAgent", text).emit();
  object->customUserAgent = text;
}
#endif

#ifndef VELL_STANDIN_WITHOUT_NOTIFICATION_COPY_TITLE
WKStringRef WKNotificationCopyTitle(WKNotificationRef notification) {
  apiCall("WKNotificationCopyTitle").emit();
  auto* object = expectObject<NotificationObject>(notification, "WKNotificationCopyTitle");
  return toRef<WKStringRef>(makeString(object->title, object->pageTag()));
}
#endif

#ifndef VELL_STANDIN_WITHOUT_CAPTURE_AND_SITE_COOKIES
void WKPageSetResourceLoadClient(WKPageRef page, WKPageResourceLoadClientBase* client) {
  auto* object = expectObject<PageObject>(page, "WKPageSetResourceLoadClient");
  apiCall("WKPageSetResourceLoadClient").page(object->id).number("version", client ? client->version : -1).emit();
  if (object->closed) return;
  copyClientRecord(client, kVellPageResourceLoadClientVersion, kVellPageResourceLoadClientLatestVersion,
                   object->resourceLoadClient, "WKPageSetResourceLoadClient", object->id);
}

// The text is read as an absolute address and reduced to its registrable
// domain, whose cookies go with those of its subdomains; a bare host names
// no domain and deletes nothing, yet the deletion completes.
void WKWebsiteDataStoreStatisticsDeleteCookiesForTesting(
    WKWebsiteDataStoreRef dataStore, WKStringRef host, bool includeHttpOnlyCookies, void* context,
    WKWebsiteDataStoreStatisticsDeleteCookiesForTestingFunction callback) {
  const std::string text = stringArgument(host, "WKWebsiteDataStoreStatisticsDeleteCookiesForTesting");
  apiCall("WKWebsiteDataStoreStatisticsDeleteCookiesForTesting")
      .text("host", text)
      .text("registrableDomain", registrableDomain(text))
      .flag("includeHttpOnlyCookies", includeHttpOnlyCookies)
      .flag("callback", callback != nullptr)
      .emit();
  expectObject<WebsiteDataStoreObject>(dataStore, "WKWebsiteDataStoreStatisticsDeleteCookiesForTesting");
  if (callback == nullptr) {
    engineFault("WKWebsiteDataStoreStatisticsDeleteCookiesForTesting",
                "null completion function: the engine calls it unconditionally");
  }
  completeDataRemoval([callback, context] {
    LogEntry("callback", "WKWebsiteDataStoreStatisticsDeleteCookiesForTesting completion").emit();
    callback(context);
  });
}
#endif

}  // extern "C"

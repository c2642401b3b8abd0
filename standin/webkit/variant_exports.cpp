// Two entry points kept in a file of their own: the test engines built
// without one of them (VELL_STANDIN_WITHOUT_SET_CUSTOM_USER_AGENT,
// VELL_STANDIN_WITHOUT_NOTIFICATION_COPY_TITLE) let the loader's tests see a
// missing required and a missing optional entry point.
#include "standin/webkit/api_support.h"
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

}  // extern "C"

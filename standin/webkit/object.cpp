#include "standin/webkit/object.h"

#include <array>
#include <mutex>
#include <unordered_map>

namespace vell::standin {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<const void*, Object*> live;
  std::uint64_t nextSerial = 0;
  // Storage of released objects is kept a while before it is freed, so that a
  // stale reference does not meet a new object at the same address.
  std::array<void*, 1024> quarantine{};
  std::size_t quarantineNext = 0;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: objects may outlive static destruction
  return *instance;
}

}  // namespace

std::string_view objectTypeName(ObjectType type) {
  switch (type) {
    case ObjectType::String: return "WKString";
    case ObjectType::URL: return "WKURL";
    case ObjectType::URLRequest: return "WKURLRequest";
    case ObjectType::URLResponse: return "WKURLResponse";
    case ObjectType::Data: return "WKData";
    case ObjectType::Error: return "WKError";
    case ObjectType::Array: return "WKArray";
    case ObjectType::Dictionary: return "WKDictionary";
    case ObjectType::Boolean: return "WKBoolean";
    case ObjectType::UInt64: return "WKUInt64";
    case ObjectType::SecurityOrigin: return "WKSecurityOrigin";
    case ObjectType::ContextConfiguration: return "WKContextConfiguration";
    case ObjectType::Context: return "WKContext";
    case ObjectType::WebsiteDataStoreConfiguration: return "WKWebsiteDataStoreConfiguration";
    case ObjectType::WebsiteDataStore: return "WKWebsiteDataStore";
    case ObjectType::HTTPCookieStore: return "WKHTTPCookieStore";
    case ObjectType::PageConfiguration: return "WKPageConfiguration";
    case ObjectType::Preferences: return "WKPreferences";
    case ObjectType::View: return "WKView";
    case ObjectType::Page: return "WKPage";
    case ObjectType::Frame: return "WKFrame";
    case ObjectType::FrameInfo: return "WKFrameInfo";
    case ObjectType::FramePolicyListener: return "WKFramePolicyListener";
    case ObjectType::Navigation: return "WKNavigation";
    case ObjectType::NavigationAction: return "WKNavigationAction";
    case ObjectType::NavigationResponse: return "WKNavigationResponse";
    case ObjectType::WebsitePolicies: return "WKWebsitePolicies";
    case ObjectType::WindowFeatures: return "WKWindowFeatures";
    case ObjectType::HitTestResult: return "WKHitTestResult";
    case ObjectType::ContextMenuItem: return "WKContextMenuItem";
    case ObjectType::Inspector: return "WKInspector";
    case ObjectType::SessionState: return "WKSessionState";
    case ObjectType::UserContentController: return "WKUserContentController";
    case ObjectType::UserScript: return "WKUserScript";
    case ObjectType::ScriptMessage: return "WKScriptMessage";
    case ObjectType::CompletionListener: return "WKCompletionListener";
    case ObjectType::Download: return "WKDownload";
    case ObjectType::Notification: return "WKNotification";
    case ObjectType::NotificationManager: return "WKNotificationManager";
    case ObjectType::NotificationPermissionRequest: return "WKNotificationPermissionRequest";
    case ObjectType::Bundle: return "WKBundle";
    case ObjectType::BundlePage: return "WKBundlePage";
    case ObjectType::BundlePageGroup: return "WKBundlePageGroup";
    case ObjectType::BundleFrame: return "WKBundleFrame";
    case ObjectType::BundleScriptWorld: return "WKBundleScriptWorld";
  }
  return "unknown";
}

void registerObject(Object* object) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  object->serial_ = ++r.nextSerial;
  r.live[object] = object;
}

void retainObject(const Object* object) { object->references_.fetch_add(1, std::memory_order_acq_rel); }

bool releaseObject(const Object* object) {
  if (object->references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  Registry& r = registry();
  Object* mutableObject = nullptr;
  {
    std::lock_guard lock(r.mutex);
    auto found = r.live.find(object);
    if (found == r.live.end()) return true;
    mutableObject = found->second;
    r.live.erase(found);
  }
  // The destructor may release further objects; it runs outside the lock.
  mutableObject->~Object();
  void* freeNow = nullptr;
  {
    std::lock_guard lock(r.mutex);
    freeNow = std::exchange(r.quarantine[r.quarantineNext], static_cast<void*>(mutableObject));
    r.quarantineNext = (r.quarantineNext + 1) % r.quarantine.size();
  }
  ::operator delete(freeNow);
  return true;
}

Object* findLiveObject(const void* reference) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.live.find(reference);
  return found == r.live.end() ? nullptr : found->second;
}

Object* expectAnyObject(const void* reference, std::string_view function) {
  if (reference == nullptr) engineFault(function, "null object");
  Object* object = findLiveObject(reference);
  if (object == nullptr) engineFault(function, "not a live engine object (released already, or never made)");
  return object;
}

LiveCounts liveCounts() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  LiveCounts counts;
  for (const auto& [address, object] : r.live) {
    ++counts.total;
    ++counts.byType[std::string(objectTypeName(object->type()))];
    if (object->pageTag() != 0) ++counts.byPage[object->pageTag()];
  }
  return counts;
}

}  // namespace vell::standin

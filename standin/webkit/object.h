// Engine objects of the stand-in: reference counted, each with a type id, and
// registered while alive so that every entry point can check what it was
// given. A null, released or wrong-typed reference is what crashes the real
// engine; here it ends the process with a fault line naming the call.
//
// Each object also records the page it was made for (0 for none), so that a
// test can ask how many objects the browser still holds for a page.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engineapi/engine_types.h"
#include "standin/runtime/engine_log.h"

namespace vell::standin {

enum class ObjectType : WKTypeID {
  String = 1, URL, URLRequest, URLResponse, Data, Error, Array, Dictionary, Boolean, UInt64, SecurityOrigin,
  ContextConfiguration, Context, WebsiteDataStoreConfiguration, WebsiteDataStore, HTTPCookieStore,
  PageConfiguration, Preferences, View, Page, Frame, FrameInfo, FramePolicyListener, Navigation,
  NavigationAction, NavigationResponse, WebsitePolicies, WindowFeatures, HitTestResult, ContextMenuItem,
  Inspector, SessionState, UserContentController, UserScript, ScriptMessage, CompletionListener, Download,
  Notification, NotificationManager, NotificationPermissionRequest, Bundle, BundlePage, BundlePageGroup,
  BundleFrame, BundleScriptWorld,
};

std::string_view objectTypeName(ObjectType type);

class Object {
 public:
  Object(ObjectType type, std::uint64_t pageTag) : type_(type), pageTag_(pageTag) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectType type() const { return type_; }
  std::uint64_t pageTag() const { return pageTag_; }
  std::uint64_t serial() const { return serial_; }
  std::int32_t references() const { return references_.load(std::memory_order_acquire); }

 private:
  friend void registerObject(Object* object);
  friend void retainObject(const Object* object);
  friend bool releaseObject(const Object* object);

  const ObjectType type_;
  const std::uint64_t pageTag_;
  std::uint64_t serial_ = 0;
  mutable std::atomic<std::int32_t> references_{1};
};

// Makes the object known at one reference (the caller's).
void registerObject(Object* object);
void retainObject(const Object* object);
// True when this was the last reference (the object is then gone).
bool releaseObject(const Object* object);

// The live object behind `reference`, or nullptr.
Object* findLiveObject(const void* reference);

// The live object of type T behind `reference`; anything else is a fault
// named after `function`.
template <typename T>
T* expectObject(const void* reference, std::string_view function) {
  if (reference == nullptr) engineFault(function, std::string("null ") + std::string(objectTypeName(T::kType)));
  Object* object = findLiveObject(reference);
  if (object == nullptr) {
    engineFault(function, std::string("not a live engine object (released already, or never made): expected ") +
                              std::string(objectTypeName(T::kType)));
  }
  if (object->type() != T::kType) {
    engineFault(function, std::string("wrong object type: expected ") + std::string(objectTypeName(T::kType)) +
                              ", got " + std::string(objectTypeName(object->type())));
  }
  return static_cast<T*>(object);
}

// As expectObject, but null is allowed (and gives nullptr).
template <typename T>
T* expectObjectOrNull(const void* reference, std::string_view function) {
  return reference == nullptr ? nullptr : expectObject<T>(reference, function);
}

// Any live object; null or a dead reference is a fault.
Object* expectAnyObject(const void* reference, std::string_view function);

template <typename T, typename... Args>
T* makeObject(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  registerObject(object);
  return object;
}

// One counted reference held by the engine itself.
template <typename T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  static Ref retain(T* object) {
    if (object != nullptr) retainObject(object);
    return adopt(object);
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) retainObject(object_);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) releaseObject(object);
  }
  // Hands the reference to the caller (+1).
  T* leak() { return std::exchange(object_, nullptr); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct LiveCounts {
  std::size_t total = 0;
  std::map<std::string, std::size_t> byType;
  std::map<std::uint64_t, std::size_t> byPage;  // page tag -> count (tag 0 left out)
};
LiveCounts liveCounts();

}  // namespace vell::standin

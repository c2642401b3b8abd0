// The engine functions the bundle binds by name from the engine libraries
// that are already loaded in the content process, in two stages: the request
// filter's at initialisation, the page bridge's at the first page message.
#pragma once

#include "engineapi/engine_entry_points.h"

namespace vell {

enum class EngineLibrary { WebKit, JavaScriptCore };

// A function of an engine library that is already loaded, by its exported
// name; null when the library is not loaded or lacks the name. Never loads a
// library. The Windows build looks in "WebKit2.dll" and "JavaScriptCore.dll";
// tests hand in fakes.
using EngineFunction = void (*)();
using EngineLookup = EngineFunction (*)(EngineLibrary library, const char* name);

#define VELL_BUNDLE_FUNCTION_FIELD(name) name##Fn name = nullptr;

struct FirstStageFunctions {
  VELL_BUNDLE_FIRST_STAGE_NAMES(VELL_BUNDLE_FUNCTION_FIELD)
};

struct SecondStageFunctions {
  VELL_BUNDLE_SECOND_STAGE_WEBKIT_NAMES(VELL_BUNDLE_FUNCTION_FIELD)
  VELL_BUNDLE_SECOND_STAGE_JAVASCRIPTCORE_NAMES(VELL_BUNDLE_FUNCTION_FIELD)
};

#undef VELL_BUNDLE_FUNCTION_FIELD

// Resolves every function in the stage's order; the first missing name ends
// the binding, which then reports false and leaves `functions` unusable.
bool bindFirstStage(EngineLookup lookup, FirstStageFunctions& functions);
bool bindSecondStage(EngineLookup lookup, SecondStageFunctions& functions);

// Releases one engine object when it goes out of scope (null is skipped: the
// engine's release of null crashes).
class EngineObject {
 public:
  EngineObject(WKReleaseFn release, WKTypeRef object) : release_(release), object_(object) {}
  ~EngineObject() {
    if (object_ != nullptr) release_(object_);
  }
  EngineObject(const EngineObject&) = delete;
  EngineObject& operator=(const EngineObject&) = delete;

  template <typename T>
  T as() const { return static_cast<T>(object_); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  WKReleaseFn release_;
  WKTypeRef object_;
};

// The same for a script-engine string.
class ScriptString {
 public:
  ScriptString(JSStringReleaseFn release, JSStringRef string) : release_(release), string_(string) {}
  ~ScriptString() {
    if (string_ != nullptr) release_(string_);
  }
  ScriptString(const ScriptString&) = delete;
  ScriptString& operator=(const ScriptString&) = delete;

  JSStringRef get() const { return string_; }
  explicit operator bool() const { return string_ != nullptr; }
  // Hands the string on to a caller that releases it.
  JSStringRef release() {
    JSStringRef string = string_;
    string_ = nullptr;
    return string;
  }

 private:
  JSStringReleaseFn release_;
  JSStringRef string_;
};

}  // namespace vell

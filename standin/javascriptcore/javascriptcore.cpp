// The stand-in JavaScriptCore.dll. JavaScript does not run in the stand-in:
// in this stage every script function logs its call and answers "nothing"
// (null values, zero sizes); the bundle stage answers page scripts with
// native doubles chosen by the script's text.
#include <windows.h>

#include <map>
#include <mutex>
#include <utility>

#define VELL_ENGINE_DECLARE_FUNCTIONS
#include "engineapi/engine_entry_points.h"
#include "standin/javascriptcore/script_engine.h"
#include "standin/runtime/engine_log.h"

using vell::standin::LogEntry;

namespace {

struct ScriptContext {
  const void* frame;
  const void* world;
};

std::mutex gMutex;
std::map<std::pair<const void*, const void*>, ScriptContext*> gContexts;

void logCall(std::string_view function) {
  static const bool named = [] {
    vell::standin::setLogLibrary("JavaScriptCore");
    return true;
  }();
  (void)named;
  LogEntry("call", function).flag("notModelled", true).emit();
}

}  // namespace

extern "C" {

JSGlobalContextRef VellStandinScriptContextForFrame(const void* frame, const void* world) {
  std::lock_guard lock(gMutex);
  ScriptContext*& context = gContexts[{frame, world}];
  if (context == nullptr) context = new ScriptContext{frame, world};
  return reinterpret_cast<JSGlobalContextRef>(context);
}

JSStringRef JSStringCreateWithUTF8CString(const char* utf8) {
  logCall("JSStringCreateWithUTF8CString");
  (void)utf8;
  return nullptr;
}

JSValueRef JSEvaluateScript(JSContextRef context, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL,
                            int startingLineNumber, JSValueRef* exception) {
  logCall("JSEvaluateScript");
  (void)context, (void)script, (void)thisObject, (void)sourceURL, (void)startingLineNumber;
  if (exception != nullptr) *exception = nullptr;
  return nullptr;
}

JSObjectRef JSValueToObject(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  logCall("JSValueToObject");
  (void)context, (void)value;
  if (exception != nullptr) *exception = nullptr;
  return nullptr;
}

JSValueRef JSValueMakeString(JSContextRef context, JSStringRef string) {
  logCall("JSValueMakeString");
  (void)context, (void)string;
  return nullptr;
}

JSValueRef JSValueMakeUndefined(JSContextRef context) {
  logCall("JSValueMakeUndefined");
  (void)context;
  return nullptr;
}

JSObjectRef JSObjectMakeFunctionWithCallback(JSContextRef context, JSStringRef name,
                                             JSObjectCallAsFunctionCallback callback) {
  logCall("JSObjectMakeFunctionWithCallback");
  (void)context, (void)name, (void)callback;
  return nullptr;
}

JSValueRef JSObjectCallAsFunction(JSContextRef context, JSObjectRef function, JSObjectRef thisObject,
                                  size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception) {
  logCall("JSObjectCallAsFunction");
  (void)context, (void)function, (void)thisObject, (void)argumentCount, (void)arguments;
  if (exception != nullptr) *exception = nullptr;
  return nullptr;
}

JSStringRef JSValueToStringCopy(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  logCall("JSValueToStringCopy");
  (void)context, (void)value;
  if (exception != nullptr) *exception = nullptr;
  return nullptr;
}

size_t JSStringGetMaximumUTF8CStringSize(JSStringRef string) {
  logCall("JSStringGetMaximumUTF8CStringSize");
  (void)string;
  return 0;
}

size_t JSStringGetUTF8CString(JSStringRef string, char* buffer, size_t bufferSize) {
  logCall("JSStringGetUTF8CString");
  (void)string, (void)buffer, (void)bufferSize;
  return 0;
}

void JSStringRelease(JSStringRef string) {
  logCall("JSStringRelease");
  (void)string;
}

}  // extern "C"

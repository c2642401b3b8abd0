// The stand-in JavaScriptCore.dll: the script functions that the request
// filter bundle resolves from it, each passed on to the content process's
// native doubles (see script_engine.h).
#include <windows.h>

#include <atomic>
#include <cstddef>

#define VELL_ENGINE_DECLARE_FUNCTIONS
#include "engineapi/engine_entry_points.h"
#include "standin/javascriptcore/script_engine.h"
#include "standin/runtime/engine_log.h"

using vell::standin::LogEntry;

namespace {

// Null until the content process installs its table. The table itself is not copied, so each
// exported call reads it through this pointer.
std::atomic<const VellStandinScriptHost*> gHost{nullptr};

// The doubles, or null after logging a call that nothing answers.
const VellStandinScriptHost* hostFor(std::string_view function) {
  // The acquire load pairs with the release store in VellStandinSetScriptHost: a thread that sees
  // the pointer also sees the slots filled in before it was stored.
  const VellStandinScriptHost* host = gHost.load(std::memory_order_acquire);
  if (host == nullptr) {
    // A function-local static runs its initialiser once, even when several threads arrive
    // together, so the log's library name is set before the first unanswered call is logged. While
    // a table is installed this path is never taken.
    static const bool named = [] {
      vell::standin::setLogLibrary("JavaScriptCore");
      return true;
    }();
    (void)named;
    LogEntry("call", function).flag("notModelled", true).emit();
  }
  return host;
}

// Nothing answered: no value and no exception.
std::nullptr_t clearException(JSValueRef* exception) {
  // Callers may pass null when they don't want the exception. Otherwise it is reset, so a caller
  // that tests it after a null result doesn't read an old value. The nullptr_t result converts to
  // whichever pointer type the export returns.
  if (exception != nullptr) *exception = nullptr;
  return nullptr;
}

}  // namespace

extern "C" {

// Storing null brings back the unanswered behaviour. A call that has already loaded the earlier
// pointer goes on using that table.
void VellStandinSetScriptHost(const VellStandinScriptHost* host) { gHost.store(host, std::memory_order_release); }

JSStringRef JSStringCreateWithUTF8CString(const char* utf8) {
  const VellStandinScriptHost* host = hostFor("JSStringCreateWithUTF8CString");
  // A null string is the unanswered result, and it can come back into the other exports, which
  // pass their arguments on unchecked.
  return host != nullptr ? host->JSStringCreateWithUTF8CString(utf8) : nullptr;
}

JSValueRef JSEvaluateScript(JSContextRef context, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL,
                            int startingLineNumber, JSValueRef* exception) {
  const VellStandinScriptHost* host = hostFor("JSEvaluateScript");
  // With no table the script is dropped, and the caller sees null with no exception, so failure
  // can't be told from the exception alone.
  if (host == nullptr) return clearException(exception);
  return host->JSEvaluateScript(context, script, thisObject, sourceURL, startingLineNumber, exception);
}

JSObjectRef JSValueToObject(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  const VellStandinScriptHost* host = hostFor("JSValueToObject");
  if (host == nullptr) return clearException(exception);
  return host->JSValueToObject(context, value, exception);
}

JSValueRef JSValueMakeString(JSContextRef context, JSStringRef string) {
  const VellStandinScriptHost* host = hostFor("JSValueMakeString");
  return host != nullptr ? host->JSValueMakeString(context, string) : nullptr;
}

JSValueRef JSValueMakeUndefined(JSContextRef context) {
  const VellStandinScriptHost* host = hostFor("JSValueMakeUndefined");
  return host != nullptr ? host->JSValueMakeUndefined(context) : nullptr;
}

JSObjectRef JSObjectMakeFunctionWithCallback(JSContextRef context, JSStringRef name,
                                             JSObjectCallAsFunctionCallback callback) {
  const VellStandinScriptHost* host = hostFor("JSObjectMakeFunctionWithCallback");
  return host != nullptr ? host->JSObjectMakeFunctionWithCallback(context, name, callback) : nullptr;
}

JSValueRef JSObjectCallAsFunction(JSContextRef context, JSObjectRef function, JSObjectRef thisObject,
                                  size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception) {
  const VellStandinScriptHost* host = hostFor("JSObjectCallAsFunction");
  if (host == nullptr) return clearException(exception);
  return host->JSObjectCallAsFunction(context, function, thisObject, argumentCount, arguments, exception);
}

JSStringRef JSValueToStringCopy(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  const VellStandinScriptHost* host = hostFor("JSValueToStringCopy");
  if (host == nullptr) return clearException(exception);
  return host->JSValueToStringCopy(context, value, exception);
}

size_t JSStringGetMaximumUTF8CStringSize(JSStringRef string) {
  const VellStandinScriptHost* host = hostFor("JSStringGetMaximumUTF8CStringSize");
  // Zero when unanswered, so a caller that sizes a buffer from this gets an empty one.
  return host != nullptr ? host->JSStringGetMaximumUTF8CStringSize(string) : 0;
}

size_t JSStringGetUTF8CString(JSStringRef string, char* buffer, size_t bufferSize) {
  const VellStandinScriptHost* host = hostFor("JSStringGetUTF8CString");
  // When unanswered, the buffer is left untouched, without even a terminator; the zero count is
  // the sign not to read it.
  return host != nullptr ? host->JSStringGetUTF8CString(string, buffer, bufferSize) : 0;
}

void JSStringRelease(JSStringRef string) {
  const VellStandinScriptHost* host = hostFor("JSStringRelease");
  // With no table there is nothing to free here, and the call is just logged.
  if (host != nullptr) host->JSStringRelease(string);
}

}  // extern "C"

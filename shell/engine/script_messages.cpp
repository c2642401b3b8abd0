/*
 * Answers script messages that built-in pages send to the browser. Each handler is registered on
 * the view's own content controller with the view's numeric handler id as its context, so a
 * callback looks the view up in the engine's list instead of trusting a stored pointer. The
 * message then passes a frame and type check, goes to the page service that matches its handler
 * kind and the view's page, and is answered through the completion listener. Whatever fails on the
 * way ends in the same fixed refusal.
 */
#include "shell/engine/script_messages.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "shell/engine/bundle_replies.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_services.h"

namespace vell {
namespace {

constexpr std::size_t kMessageBuffer = 8192;
constexpr std::size_t kReplyBuffer = 32768;
constexpr char kRefused[] = "{\"ok\":false}";
constexpr char kPluginManagerUrl[] = "vell://plugins/";

const EngineApi& api() { return engineApi(); }

// Null when no listed view carries the id, for instance once the view has left the list; the
// caller then refuses the message.
EngineView* findViewByHandler(std::int64_t handlerId) {
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) {
    if (view->handlerId == handlerId) return view;
  }
  return nullptr;
}

// The context is the id itself cast to a pointer, the reverse of the cast in addScriptHandler, so
// it must not be dereferenced.
std::int64_t handlerIdOf(const void* context) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(context));
}

void onSettingsMessage(WKScriptMessageRef message, WKCompletionListenerRef listener, const void* context) {
  onBuiltinPageMessage(message, listener, handlerIdOf(context), ScriptHandlerKind::Settings);
}
void onHostMessage(WKScriptMessageRef message, WKCompletionListenerRef listener, const void* context) {
  onBuiltinPageMessage(message, listener, handlerIdOf(context), ScriptHandlerKind::Host);
}
void onPluginsMessage(WKScriptMessageRef message, WKCompletionListenerRef listener, const void* context) {
  onBuiltinPageMessage(message, listener, handlerIdOf(context), ScriptHandlerKind::Plugins);
}

// The body when it is a string of 0 to 8,190 bytes from the main frame.
bool readMessageBody(WKScriptMessageRef message, char (&buffer)[kMessageBuffer], std::string_view& body) {
  // Both are borrowed from the message.
  WKTypeRef value = api().WKScriptMessageGetBody(message);
  WKFrameInfoRef frame = api().WKScriptMessageGetFrameInfo(message);
  if (frame == nullptr || !api().WKFrameInfoGetIsMainFrame(frame)) return false;
  if (value == nullptr || api().WKGetTypeID(value) != api().WKStringGetTypeID()) return false;
  // The count includes the terminating NUL: a body of 8,190 bytes gives 8,191, still below the
  // buffer's 8,192.
  const std::size_t written = api().WKStringGetUTF8CString(static_cast<WKStringRef>(value), buffer, sizeof buffer);
  auto text = acceptWholeCopy(buffer, written, sizeof buffer);
  if (!text) return false;
  body = *text;
  return true;
}

// `reply` must have room for kReplyBuffer bytes, since that is the capacity passed on to the
// services.
bool serveMessage(EngineView* view, ScriptHandlerKind kind, std::string_view body, char* reply) {
  PageServices& services = pageServices(view);
  const bool pluginPage = view->pluginPageId[0] != '\0';
  switch (kind) {
    case ScriptHandlerKind::Settings:
      return pluginPage && services.handlePluginSettingsValue(view->pluginPageId, body, reply, kReplyBuffer);
    case ScriptHandlerKind::Host:
      return pluginPage && services.bridgePluginPageCall(view->tabId, view->pluginPageId, body, reply, kReplyBuffer);
    case ScriptHandlerKind::Plugins:
      return !pluginPage && view->builtinUrl != nullptr && std::strcmp(view->builtinUrl, kPluginManagerUrl) == 0 &&
             services.handlePluginManagerRequest(view->tabId, body, reply, kReplyBuffer);
  }
  return false;
}

}  // namespace

// The view's handlerId must be set before this call, because its value is fixed into the
// registration.
bool addScriptHandler(EngineView* view, const char* name, WKScriptMessageHandlerCallback callback) {
  WKStringRef handlerName = api().WKStringCreateWithUTF8CString(name);
  if (handlerName == nullptr) return false;
  api().WKUserContentControllerAddScriptMessageHandler(
      view->ownContentController, handlerName, callback,
      reinterpret_cast<const void*>(static_cast<std::intptr_t>(view->handlerId)));
  api().WKRelease(handlerName);
  return true;
}

bool addBuiltinPageHandlers(EngineView* view) {
  if (view->pluginPageId[0] != '\0') {
    return addScriptHandler(view, "vellSettings", onSettingsMessage) &&
           addScriptHandler(view, "vellHost", onHostMessage);
  }
  return addScriptHandler(view, "vellPlugins", onPluginsMessage);
}

// Past the null check, every path completes the listener once, so the page's call gets an answer
// even on failure.
void onBuiltinPageMessage(WKScriptMessageRef message, WKCompletionListenerRef listener, std::int64_t handlerId,
                          ScriptHandlerKind kind) {
  if (listener == nullptr) return;
  std::unique_ptr<char[]> reply(new (std::nothrow) char[kReplyBuffer]);
  const char* answer = kRefused;
  EngineView* view = findViewByHandler(handlerId);
  char buffer[kMessageBuffer];
  std::string_view body;
  if (reply != nullptr && view != nullptr && message != nullptr && readMessageBody(message, buffer, body)) {
    reply[0] = '\0';
    if (serveMessage(view, kind, body, reply.get())) {
      // Bounds the string read below, even if a service filled the whole buffer.
      reply[kReplyBuffer - 1] = '\0';
      answer = reply.get();
    }
  }
  WKStringRef text = api().WKStringCreateWithUTF8CString(answer);
  api().WKCompletionListenerComplete(listener, text);
  if (text != nullptr) api().WKRelease(text);
}

}  // namespace vell

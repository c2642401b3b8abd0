// The content-process side of the engine's API, used by the request filter
// bundle. The stand-in does not host the bundle yet: these functions check
// their arguments like the engine, log the call and answer "nothing".
#include "standin/javascriptcore/script_engine.h"
#include "standin/webkit/api_support.h"

using namespace vell;
using namespace vell::standin;

namespace {

void notModelled(std::string_view function) {
  LogEntry("call", function).flag("notModelled", true).emit();
}

}  // namespace

extern "C" {

void WKBundleSetClient(WKBundleRef bundle, WKBundleClientBase* client) {
  notModelled("WKBundleSetClient");
  expectAnyObject(bundle, "WKBundleSetClient");
  (void)client;
}

void WKBundlePageSetResourceLoadClient(WKBundlePageRef page, WKBundlePageResourceLoadClientBase* client) {
  notModelled("WKBundlePageSetResourceLoadClient");
  expectAnyObject(page, "WKBundlePageSetResourceLoadClient");
  (void)client;
}

WKBundleFrameRef WKBundlePageGetMainFrame(WKBundlePageRef page) {
  notModelled("WKBundlePageGetMainFrame");
  expectAnyObject(page, "WKBundlePageGetMainFrame");
  return nullptr;
}

WKURLRef WKBundleFrameCopyURL(WKBundleFrameRef frame) {
  notModelled("WKBundleFrameCopyURL");
  expectAnyObject(frame, "WKBundleFrameCopyURL");
  return nullptr;
}

WKURLRef WKBundleFrameCopyProvisionalURL(WKBundleFrameRef frame) {
  notModelled("WKBundleFrameCopyProvisionalURL");
  expectAnyObject(frame, "WKBundleFrameCopyProvisionalURL");
  return nullptr;
}

WKBundleFrameRef WKBundleFrameForJavaScriptContext(JSContextRef context) {
  notModelled("WKBundleFrameForJavaScriptContext");
  (void)context;
  return nullptr;
}

WKBundlePageRef WKBundleFrameGetPage(WKBundleFrameRef frame) {
  notModelled("WKBundleFrameGetPage");
  expectAnyObject(frame, "WKBundleFrameGetPage");
  return nullptr;
}

WKBundleScriptWorldRef WKBundleScriptWorldCreateWorld(void) {
  notModelled("WKBundleScriptWorldCreateWorld");
  return nullptr;
}

JSGlobalContextRef WKBundleFrameGetJavaScriptContextForWorld(WKBundleFrameRef frame, WKBundleScriptWorldRef world) {
  notModelled("WKBundleFrameGetJavaScriptContextForWorld");
  expectAnyObject(frame, "WKBundleFrameGetJavaScriptContextForWorld");
  (void)world;
  // The script engine of the content process (JavaScriptCore.dll) keeps the
  // contexts; the stand-in asks it for one so that the library split is real.
  return VellStandinScriptContextForFrame(frame, world);
}

void WKBundlePagePostMessage(WKBundlePageRef page, WKStringRef messageName, WKTypeRef messageBody) {
  notModelled("WKBundlePagePostMessage");
  expectAnyObject(page, "WKBundlePagePostMessage");
  expectObject<StringObject>(messageName, "WKBundlePagePostMessage");
  (void)messageBody;
}

}  // extern "C"

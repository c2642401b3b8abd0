// The content-process side of the engine's API, used by the injected bundle:
// its client records, its page and main frame, script worlds and contexts,
// and messages from the page to the browser side.
#include "standin/model/text_codec.h"
#include "standin/webkit/api_support.h"
#include "standin/webkit/bundle_host.h"
#include "standin/webkit/content_process.h"
#include "standin/webkit/message_body.h"
#include "standin/webkit/script_doubles.h"

using namespace vell;
using namespace vell::standin;

namespace {

// A URL object (+1) for a frame address, or null when there is none.
WKURLRef copyAddress(const std::string& url) { return url.empty() ? nullptr : toRef<WKURLRef>(makeUrl(url, 0)); }

}  // namespace

extern "C" {

// A null client is accepted and logged as version -1. The bundle reference is only checked; the
// client pointer goes on to setBundleClient.
void WKBundleSetClient(WKBundleRef bundle, WKBundleClientBase* client) {
  apiCall("WKBundleSetClient").number("version", client != nullptr ? client->version : -1).emit();
  expectObject<BundleObject>(bundle, "WKBundleSetClient");
  setBundleClient(client);
}

// The client is handed over without the page, which serves only as a checked argument here.
void WKBundlePageSetResourceLoadClient(WKBundlePageRef page, WKBundlePageResourceLoadClientBase* client) {
  apiCall("WKBundlePageSetResourceLoadClient").flag("attached", client != nullptr).emit();
  expectObject<BundlePageObject>(page, "WKBundlePageSetResourceLoadClient");
  setBundlePageResourceLoadClient(client);
}

WKBundleFrameRef WKBundlePageGetMainFrame(WKBundlePageRef page) {
  apiCall("WKBundlePageGetMainFrame").emit();
  expectObject<BundlePageObject>(page, "WKBundlePageGetMainFrame");
  return toRef<WKBundleFrameRef>(bundleMainFrame());
}

// The frame is checked before the log line, because the line quotes its address. The caller owns
// the returned URL; an empty address gives null.
WKURLRef WKBundleFrameCopyURL(WKBundleFrameRef frame) {
  auto* object = expectObject<BundleFrameObject>(frame, "WKBundleFrameCopyURL");
  apiCall("WKBundleFrameCopyURL").text("url", object->url).emit();
  return copyAddress(object->url);
}

// Works like WKBundleFrameCopyURL but reads the provisional address, so it gives null when that
// one is empty, even if the frame has a committed address.
WKURLRef WKBundleFrameCopyProvisionalURL(WKBundleFrameRef frame) {
  auto* object = expectObject<BundleFrameObject>(frame, "WKBundleFrameCopyProvisionalURL");
  apiCall("WKBundleFrameCopyProvisionalURL").text("url", object->provisionalUrl).emit();
  return copyAddress(object->provisionalUrl);
}

WKBundleFrameRef WKBundleFrameForJavaScriptContext(JSContextRef context) {
  apiCall("WKBundleFrameForJavaScriptContext").emit();
  return toRef<WKBundleFrameRef>(frameOfScriptContext(context));
}

// The frame is checked but not used for the lookup: the result is whatever bundlePage() gives, the
// same for each frame passed in.
WKBundlePageRef WKBundleFrameGetPage(WKBundleFrameRef frame) {
  apiCall("WKBundleFrameGetPage").emit();
  expectObject<BundleFrameObject>(frame, "WKBundleFrameGetPage");
  return toRef<WKBundlePageRef>(bundlePage());
}

// Each call makes a new world, and the reference it was created with passes to the caller.
WKBundleScriptWorldRef WKBundleScriptWorldCreateWorld(void) {
  apiCall("WKBundleScriptWorldCreateWorld").emit();
  return toRef<WKBundleScriptWorldRef>(makeObject<BundleScriptWorldObject>());
}

JSGlobalContextRef WKBundleFrameGetJavaScriptContextForWorld(WKBundleFrameRef frame, WKBundleScriptWorldRef world) {
  apiCall("WKBundleFrameGetJavaScriptContextForWorld").emit();
  // Both arguments are checked before the early return below, so a wrong world is noticed even for
  // a frame that has no document.
  auto* frameObject = expectObject<BundleFrameObject>(frame, "WKBundleFrameGetJavaScriptContextForWorld");
  expectObject<BundleScriptWorldObject>(world, "WKBundleFrameGetJavaScriptContextForWorld");
  // A frame without a committed document has no script context.
  if (frameObject->url.empty()) return nullptr;
  return scriptContextFor(*frameObject, world);
}

// Name, body and page are all checked before the log line, since the line quotes the name, the
// page id and a description of the body. The message then goes to the browser side as a JSON
// object.
void WKBundlePagePostMessage(WKBundlePageRef page, WKStringRef messageName, WKTypeRef messageBody) {
  const std::string name = stringArgument(messageName, "WKBundlePagePostMessage");
  // A null body is allowed and skips the check; describeReference and writeMessageBody are then
  // given the null.
  if (messageBody != nullptr) expectAnyObject(messageBody, "WKBundlePagePostMessage");
  auto* pageObject = expectObject<BundlePageObject>(page, "WKBundlePagePostMessage");
  apiCall("WKBundlePagePostMessage").page(pageObject->pageId).text("messageName", name)
      .text("body", describeReference(messageBody)).emit();
  sendToBrowser([&](json::Writer& writer) {
    writer.key("type");
    writer.string("bundlePageMessage");
    writer.key("name");
    // The name comes from the caller and may hold ill-formed text, so it is repaired before it
    // goes into the JSON.
    writer.string(wellFormedUtf8(name));
    writeMessageBody(writer, messageBody);
  });
}

}  // extern "C"

// The page message bridge: checks a page message, runs the script of its
// kind in the bundle's isolated script world of the page's main frame, and
// posts the answer back to the browser under the kind's reply name.
#pragma once

#include <string_view>

#include "bundle/engine_binding.h"
#include "bundle/page_message.h"

namespace vell {

class PageBridge {
 public:
  explicit PageBridge(EngineLookup lookup) : lookup_(lookup) {}
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The bundle client's message-for-a-page callback. Messages are dropped
  // silently until the second-stage functions are all found.
  void receive(WKBundlePageRef page, WKStringRef name, WKTypeRef body);

  bool ready() const { return ready_; }

  // Called by the reply functions that the scripts hold.
  JSValueRef replyFromScript(PageMessageKind kind, JSContextRef context, std::size_t argumentCount,
                             const JSValueRef arguments[]);

 private:
  struct RunOutcome;
  struct ScriptCall;

  bool bind();
  RunOutcome runPageScript(WKBundlePageRef page, const BundleRequest& request, char* payload, PageMessageKind kind);
  RunOutcome evaluateProgram(JSContextRef context, const char* text);
  RunOutcome callScript(JSContextRef context, const ScriptCall& call, PageMessageKind kind);
  void postDirectReply(WKBundlePageRef page, PageMessageKind kind, std::string_view requestText,
                       const RunOutcome& outcome);
  void postToPage(WKBundlePageRef page, const char* name, const char* text);

  EngineLookup lookup_;
  bool ready_ = false;
  SecondStageFunctions fn_;
  WKBundleScriptWorldRef world_ = nullptr;  // made at the first run, kept for the process
};

}  // namespace vell

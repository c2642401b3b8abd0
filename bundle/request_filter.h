// The request filter bundle of one content process: its initialisation, the
// bundle client, the list of live pages, the request rules and the filter
// client that cancels blocked requests.
#pragma once

#include "bundle/engine_binding.h"
#include "bundle/page_bridge.h"
#include "bundle/request_rules.h"

namespace vell {

class RequestFilterBundle {
 public:
  explicit RequestFilterBundle(EngineLookup lookup);
  // The content process never destroys its bundle; tests do.
  ~RequestFilterBundle();
  RequestFilterBundle(const RequestFilterBundle&) = delete;
  RequestFilterBundle& operator=(const RequestFilterBundle&) = delete;

  // The library's entry point: binds the first-stage functions (the bundle
  // stays inert when one is missing), takes the initialisation data as the
  // rules text and installs the bundle client. Only the first call acts.
  void initialize(WKBundleRef bundle, WKTypeRef initializationData);

  bool active() const { return active_; }
  const RequestRules& rules() const { return rules_; }

 private:
  struct PageNode {
    WKBundlePageRef page;
    PageNode* next;
  };

  static void didCreatePage(WKBundleRef, WKBundlePageRef page, const void* clientInfo);
  static void willDestroyPage(WKBundleRef, WKBundlePageRef page, const void* clientInfo);
  static void didReceiveMessage(WKBundleRef, WKStringRef name, WKTypeRef body, const void* clientInfo);
  static void didReceiveMessageToPage(WKBundleRef, WKBundlePageRef page, WKStringRef name, WKTypeRef body,
                                      const void* clientInfo);
  static WKURLRequestRef willSendRequestForFrame(WKBundlePageRef page, WKBundleFrameRef, uint64_t,
                                                 WKURLRequestRef request, WKURLResponseRef, const void* clientInfo);

  void replaceRules(WKTypeRef body);
  void setFilterClient(WKBundlePageRef page);
  WKURLRequestRef filterRequest(WKBundlePageRef page, WKURLRequestRef request);
  std::optional<std::string_view> copyHost(WKURLRef url, char (&buffer)[kRequestHostBuffer]);
  std::optional<std::string_view> copySiteHost(WKBundlePageRef page, char (&buffer)[kRequestHostBuffer]);

  EngineLookup lookup_;
  bool active_ = false;
  FirstStageFunctions wk_;
  RequestRules rules_;
  PageNode* pages_ = nullptr;  // newest first
  WKBundlePageResourceLoadClientV0 filterClient_{};
  PageBridge bridge_;
};

}  // namespace vell

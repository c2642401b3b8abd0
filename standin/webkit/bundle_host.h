// The injected bundle in the content process: loads the library named by
// the context, calls its WKBundleInitialize, hands it the page, the bundle
// and page messages from the browser side, and asks its resource-load client
// about every request of the page (main-frame navigations and their
// redirects included) before the request is sent.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "engineapi/engine_clients.h"
#include "standin/webkit/bundle_objects.h"

namespace vell::standin {

// Loads the bundle at `path` (UTF-8; "" for none) with the initialisation
// data of the "init" message, then announces the page `pageId`.
void startInjectedBundle(std::uint64_t pageId, const std::string& path, const json::Value* initialization);

// A message posted to the bundle ({"name", "bodyType", "body"}), with
// `toPage` for messages addressed to the page.
void deliverBundleMessage(const json::Value& message, bool toPage);

// Asks the bundle about one request of the main frame: true to send it, with
// `url` changed when the bundle returned another request. `redirectFrom` is
// the address that answered with a redirect to `url` ("" for none).
bool bundleAllowsRequest(std::string& url, const std::string& redirectFrom, int redirectStatus);

// The main frame's addresses as a navigation moves on.
void setProvisionalUrl(const std::string& url);
void commitProvisionalUrl(const std::string& url);
void clearProvisionalUrl();

// The objects the bundle API hands out (null before the bundle started).
BundleObject* bundleObject();
BundlePageObject* bundlePage();
BundleFrameObject* bundleMainFrame();

// The records the bundle installs.
void setBundleClient(const WKBundleClientBase* client);
void setBundlePageResourceLoadClient(const WKBundlePageResourceLoadClientBase* client);

}  // namespace vell::standin

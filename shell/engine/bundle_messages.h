// Page messages to the request filter bundle and its replies: the common
// sender, the nine request operations, and the page injected-bundle
// client's callback that checks each reply and routes it to its receiver
// (the view's page services) or keeps the media observer's activity in the view.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "shell/engine/web_view.h"

namespace vell {

// Posts "%llu\n%s\n%s" (request number, committed address, argument) under
// `messageName`. False for a null or built-in view, without the bundle, or
// when the page has no committed address shorter than 4,095 bytes.
bool postToBundle(EngineView* view, std::uint64_t requestNumber, const char* argument, const char* messageName);

bool inspectSite(EngineView* view, std::uint64_t requestNumber);
bool inspectSiteWith(EngineView* view, std::uint64_t requestNumber, const char* change);
bool inspectStoragePage(EngineView* view, std::uint64_t requestNumber, const char* query);
bool inspectStorageCatalog(EngineView* view, std::uint64_t requestNumber);
bool readArticle(EngineView* view, std::uint64_t requestNumber, const char* script);
bool removeSiteCache(EngineView* view, std::uint64_t requestNumber, const char* argument);
bool inspectDatabase(EngineView* view, std::uint64_t requestNumber, const char* argument);
bool applyLuaDom(EngineView* view, const char* operations);
bool controlMedia(EngineView* view, std::uint64_t requestNumber, const char* action);
// The navigation client's observer request on every commit of a tab's view.
bool observeMedia(EngineView* view);

// The page injected-bundle client's did-receive-message callback; the client
// info is the view.
void onBundleMessage(WKPageRef page, WKStringRef messageName, WKTypeRef messageBody, const void* clientInfo);

}  // namespace vell

// The site-data method cases: the inspector session, storage, cookies,
// IndexedDB and Cache Storage. Each runs after the dispatcher's common checks.
#pragma once

#include "pluginapi/method_call.h"
#include "pluginapi/site_data_services.h"

namespace vell {

// Declares one free function per site-data method, all with the same shape: the call arrives as a
// const reference and the answer leaves as an RpcReply by value. No service, session or buffer
// appears in the signatures, so whatever a handler needs must be reached through the MethodCall.
// Calling one without going through the dispatcher skips the common checks it relies on.
RpcReply siteDataOpen(const MethodCall& call);
RpcReply siteDataStatus(const MethodCall& call);
RpcReply siteDataList(const MethodCall& call);
RpcReply siteDataRefresh(const MethodCall& call);
RpcReply siteDataOpenInspector(const MethodCall& call);

RpcReply siteDataStoragePage(const MethodCall& call);
RpcReply siteDataValue(const MethodCall& call);
RpcReply siteDataUpdate(const MethodCall& call);
RpcReply siteDataCreate(const MethodCall& call);
RpcReply siteDataClear(const MethodCall& call);

RpcReply siteDataCookieDetails(const MethodCall& call);
RpcReply siteDataCookieValue(const MethodCall& call);
RpcReply siteDataCookiePage(const MethodCall& call);
RpcReply siteDataClearCookies(const MethodCall& call);
RpcReply siteDataRemoveCookie(const MethodCall& call);

RpcReply siteDataCatalog(const MethodCall& call);
RpcReply siteDataDatabase(const MethodCall& call);
RpcReply siteDataDatabaseRecords(const MethodCall& call);
RpcReply siteDataClearObjectStore(const MethodCall& call);
RpcReply siteDataRemoveRecord(const MethodCall& call);
RpcReply siteDataCacheRemove(const MethodCall& call);

}  // namespace vell

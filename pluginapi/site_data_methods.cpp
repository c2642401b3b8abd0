/*
 * Answers the site-data methods by turning JSON params into calls on the inspector behind
 * SiteDataServices and its answers into JSON. A method checks the caller's rights, reads its
 * params, copies the caller's id into the arena and then calls the inspector, which keeps the
 * session between requests. Reads of slow data take two steps, a request and then a fetch of
 * whatever result exists, so a reply may carry only a state and no rows. Changes answer with a
 * boolean or with one of three words. Generation and revision numbers are passed to the inspector,
 * whose refusal becomes NOT_FOUND or a word.
 */
#include "pluginapi/method_table.h"
#include "pluginapi/site_data_services.h"

#include <array>

#include "common/defect.h"
#include "profile/sitedata/site_replies.h"

namespace vell {
namespace {

// These limits count UTF-8 bytes, not characters. A key or value over its limit answers
// LIMIT_EXCEEDED, while a search text over its limit answers INVALID_PARAMS.
constexpr std::size_t kStorageKeyLimit = 512;
constexpr std::size_t kStorageValueLimit = 1024;
constexpr std::size_t kSearchTextLimit = 512;
constexpr std::size_t kPageAddressCapacity = 4097;

// The position of a word is the number handed to the inspector, so these lists can't be reordered
// on their own. An omitted order or sort keeps the default of the variable it is read into.
constexpr std::string_view kStorageOrderWords[] = {"native", "nameAsc", "nameDesc"};
constexpr std::string_view kCookieSortWords[] = {"name", "domain", "path", "expires", "size"};
constexpr std::string_view kCatalogGroupWords[] = {"indexedDB", "cacheStorage"};
// Must keep the order of kCatalogGroupWords, because the word's position is stored as the enum
// value.
enum class CatalogGroup : std::uint8_t { IndexedDb, CacheStorage };

SiteDataServices& siteData(const MethodCall& call) { return call.services.siteData; }
std::uint64_t callerTab(const MethodCall& call) { return call.context.commandTabId; }

// Tests the mask that came with this request; the host is not asked again.
bool grants(const MethodCall& call, Permission permission) { return maskHolds(call.context.grantedMask, permission); }

// A page-bridge request whose granted mask also holds every named permission.
bool bridgeHolding(const MethodCall& call, std::initializer_list<Permission> permissions) {
  // Permissions alone are not enough: a request that did not come over the page bridge is refused
  // even if its mask holds them all.
  if (!isPageBridge(call.context)) return false;
  for (const Permission permission : permissions) {
    if (!grants(call, permission)) return false;
  }
  return true;
}

// The operations take the caller's id as a C string.
std::optional<std::string_view> copyCallerId(const MethodCall& call) {
  const std::string_view id = call.arena.copyText(call.context.pluginId);
  // Null data means that the arena could not allocate. Callers turn the missing id into an
  // OutOfMemory failure, which carries no reply text.
  if (id.data() == nullptr) return std::nullopt;
  return id;
}

// The "group" parameter through the inspector's own reader.
struct GroupReader {
  // The reader is handed to readParams as a custom parser, and the method reads this field
  // afterwards. The field means something only once readParams has succeeded.
  StorageGroup group = StorageGroup::Local;
  Status operator()(const json::Value& value) {
    const Result<StorageGroup> read = parseStorageGroup(value);
    // A failure here fails the whole readParams call, so an unknown group ends as INVALID_PARAMS.
    if (!read.ok()) return fail(read.error());
    group = *read;
    return {};
  }
};

// Codes 0, 1 and every code from 2 on.
void writeChangeWord(json::Writer& writer, ChangeOutcome outcome) {
  const auto code = static_cast<std::uint8_t>(outcome);
  writer.string(code == 0 ? "started" : code == 1 ? "cancelled" : "unavailable");
}
// Every outcome is a successful result, "cancelled" and "unavailable" too. "started" tells that
// the change was begun, not that it is finished.
RpcReply changeReply(const MethodCall& call, ChangeOutcome outcome) {
  return writeResult(call.id, [&](json::Writer& writer) { writeChangeWord(writer, outcome); });
}

// Page texts may escape to six bytes a byte: a list ends before the element
// that would make the reply pass the limit, and says that more follow.
template <typename WriteWith>
RpcReply writeFittingList(std::string_view id, std::size_t count, WriteWith writeWith) {
  // Tries the full count first and drops one element from the end after each FrameTooLarge. With 3
  // elements of which only 2 fit, it builds the reply twice and returns the second. Other errors
  // return at once, since a shorter list would not cure them. The test for 0 comes before the
  // decrement, so the unsigned count can't wrap. As writeWith may run many times, it must write
  // the same data each time and change nothing.
  for (std::size_t shown = count;; --shown) {
    RpcReply reply = writeResult(id, [&](json::Writer& writer) { writeWith(writer, shown); });
    if (reply.ok() || reply.error() != Error::FrameTooLarge || shown == 0) return reply;
  }
}

// The word is worked out by the caller even when `present` is false, so the functions that supply
// it are also called with the value of an absent field.
void writeOptionalWord(json::Writer& writer, bool present, std::string_view word) {
  if (present) writer.string(word); else writer.null();
}

void writeIndexes(json::Writer& writer, const IndexInfo* indexes, std::size_t count) {
  writer.beginArray();
  for (std::size_t i = 0; i < count; ++i) {
    const IndexInfo& index = indexes[i];
    writer.beginObject();
    writer.member("name", index.name);
    writer.member("shortened", index.shortened);
    writer.key("keyPath");
    // The keyPath field is read only if hasKeyPath is set; otherwise a null pointer stands for a
    // store or index without one.
    writeKeyPath(writer, index.hasKeyPath ? &index.keyPath : nullptr);
    writer.member("unique", index.unique);
    writer.member("multiEntry", index.multiEntry);
    writer.endObject();
  }
  writer.endArray();
}

// Each store carries its own index list and its own "more" flag, apart from the "more" that
// siteDataDatabase writes for the list of stores.
void writeStores(json::Writer& writer, const StoreInfo* stores, std::size_t count) {
  writer.beginArray();
  for (std::size_t i = 0; i < count; ++i) {
    const StoreInfo& store = stores[i];
    writer.beginObject();
    writer.member("name", store.name);
    writer.member("shortened", store.shortened);
    writer.key("keyPath");
    writeKeyPath(writer, store.hasKeyPath ? &store.keyPath : nullptr);
    writer.member("autoIncrement", store.autoIncrement);
    writer.key("indexes");
    writeIndexes(writer, store.indexes, store.indexCount);
    writer.member("more", store.more);
    writer.endObject();
  }
  writer.endArray();
}

// Key and value are display texts that may have been cut, each with its own flag. The callers pass
// a count of 0 when no page has been received, and then the records pointer is not read.
void writeRecords(json::Writer& writer, const RecordEntry* records, std::size_t count) {
  writer.beginArray();
  for (std::size_t i = 0; i < count; ++i) {
    writer.beginObject();
    writer.key("key");
    writeClippedText(writer, records[i].key.text, records[i].key.shortened);
    writer.key("value");
    writeClippedText(writer, records[i].value.text, records[i].value.shortened);
    writer.endObject();
  }
  writer.endArray();
}

// The catalog section of one group: {"entries":[...],"more":bool}, at most `shown` entries.
template <typename Entry, typename WriteEntry>
void writeCatalogPart(json::Writer& writer, const CatalogPart<Entry>& part, std::size_t shown, WriteEntry writeEntry) {
  writer.beginObject();
  writer.key("entries");
  writer.beginArray();
  for (std::size_t i = 0; i < shown; ++i) writeEntry(part.entries[i]);
  writer.endArray();
  // True if the inspector itself left entries out or if the reply was cut to fit: with 40 entries
  // held and 37 shown it is true even when part.more is false.
  writer.member("more", part.more || shown < part.count);
  writer.endObject();
}

// The cookie readers' shared gate: the inspected page's address, or none.
std::optional<std::string_view> inspectedAddress(const MethodCall& call, std::string_view caller) {
  // The buffer comes from the arena, not the stack, because the returned address is a view into it
  // that the caller passes on after this function has returned.
  char* buffer = call.arena.allocateArray<char>(kPageAddressCapacity);
  if (buffer == nullptr) return std::nullopt;
  const std::string_view address =
      siteData(call).inspectedPageAddress(callerTab(call), caller, buffer, kPageAddressCapacity);
  if (address.empty()) return std::nullopt;
  return address;
}

// Both refresh methods differ only in the mode. The boolean is the inspector's answer to the
// request; the data itself is read through the other methods.
RpcReply refreshInspector(const MethodCall& call, SiteRefreshMode mode) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, siteData(call).refreshSiteData(callerTab(call), *caller, mode));
}

}  // namespace

// --- The session.

RpcReply siteDataOpen(const MethodCall& call) {
  // Opening needs a direct user action, whereas the methods that work on an open session need the
  // page bridge.
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const CommandTabContext* tab = call.context.commandTab;
  // A command without a tab is an ordinary "not opened" answer, not an RPC error.
  if (tab == nullptr) return writeBoolResult(call.id, false);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // The session is opened for the tab and address the command was given on, both taken from the
  // command's context, so the request can't name another page.
  return writeBoolResult(call.id,
                         siteData(call).openSiteDataForTab(*caller, tab->tabId, requireBoundedUrl(tab->address)));
}

RpcReply siteDataStatus(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  const bool privateWindow = call.services.shell.isPrivateWindow();
  // The inspector is told which rights the caller holds and returns flags that take them into
  // account. Cookie details are withheld in a private window before the call.
  const SiteDataStatus status = siteData(call).getSiteDataStatus(
      callerTab(call), *caller, grants(call, Permission::SiteDataWrite),
      grants(call, Permission::SiteDataCookieDetails) && !privateWindow, grants(call, Permission::SiteDataCacheWrite),
      grants(call, Permission::SiteDataRecords));
  const bool ready = status.state == SiteDataState::Ready;
  const bool cookieClear = grants(call, Permission::SiteDataCookieClear);
  // The private window is tested again on the returned flag, so cookieDetails, and with it
  // cookieRemove, is false there whatever the inspector answers.
  const bool cookieDetails = status.cookieDetails && !privateWindow;
  // Removing one cookie needs the right to see the details as well as the right to clear, because
  // the row to remove is picked from the details page.
  const bool cookieRemove = ready && cookieDetails && cookieClear;
  // Clearing does not depend on cookieDetails: a caller with only the clear permission can get
  // cookieClear true and cookieRemove false. The shell is asked last, once the cheaper conditions
  // hold.
  const bool clearsCookies = ready && cookieClear && !privateWindow && call.services.shell.canDeleteSiteCookies();
  // Unlike the cookie flags, this one does not wait for Ready; any state but Idle will do.
  const bool databaseWritable =
      status.state != SiteDataState::Idle && grants(call, Permission::SiteDataDatabaseWrite);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("state", siteDataStateWord(status.state));
    writer.member("origin", status.origin);
    writer.member("generation", status.generation);
    writer.key("failure");
    writeOptionalWord(writer, status.failure.present, siteDataFailureWord(status.failure.value));
    writer.key("mutation");
    writeOptionalWord(writer, status.mutation.present, mutationResultWord(status.mutation.value));
    writer.member("writable", status.writable);
    writer.member("cookieDetails", cookieDetails);
    writer.member("cookieRemove", cookieRemove);
    writer.member("cookieClear", clearsCookies);
    writer.member("cacheWritable", status.cacheWritable);
    writer.member("recordPreview", status.recordPreview);
    writer.member("databaseWritable", databaseWritable);
    writer.endObject();
  });
}

RpcReply siteDataList(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  GroupReader group;
  if (!readParams(call.params, {json::custom("group", group)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // The inspector fills this local array, and the writer below reads it before the method returns.
  EntrySummary summaries[kGroupEntryLimit];
  const SiteEntryList list = siteData(call).listSiteDataEntries(callerTab(call), *caller, group.group, summaries);
  // Two kinds of absence are kept apart: no list at all is NOT_FOUND, while a group that can't be
  // read answers with "available" false and no entries.
  if (!list.present) return call.error(RpcErrorCode::NotFound);
  const std::size_t count = list.available ? list.count : 0;
  // Guards the summaries array; a larger count would make the writer read past its end.
  check(count <= kGroupEntryLimit, "entry list over its limit");
  return writeFittingList(call.id, count, [&](json::Writer& writer, std::size_t shown) {
    writer.beginObject();
    writer.member("available", list.available);
    writer.key("entries");
    writeNamedLengthEntries(writer, summaries, shown);
    // True if the inspector had more entries than it returned or if the reply had to be shortened
    // to fit.
    writer.member("more", list.more || shown < count);
    writer.member("generation", list.generation);
    writer.endObject();
  });
}

RpcReply siteDataRefresh(const MethodCall& call) { return refreshInspector(call, SiteRefreshMode::Snapshot); }
RpcReply siteDataOpenInspector(const MethodCall& call) { return refreshInspector(call, SiteRefreshMode::Inspector); }

// --- Web storage.

RpcReply siteDataStoragePage(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  GroupReader group;
  std::uint64_t generation = 0;
  std::string_view query;
  std::uint32_t order = 0;
  std::uint32_t offset = 0;
  bool refresh = false;
  const Status read = readParams(call.params, {json::custom("group", group), integerParam("generation", generation),
                                               json::text("query", query).optional().allowNul(),
                                               enumParam("order", order, kStorageOrderWords).optional(),
                                               integerParam("offset", offset).optional(),
                                               json::boolean("refresh", refresh).optional()});
  // Cookies have methods of their own, so only the local and session groups are accepted here. The
  // query may hold NUL characters, but its length is bounded in bytes: 512 pass and 513 fail.
  if (!read.ok() || query.size() > kSearchTextLimit || group.group == StorageGroup::Cookies) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // With cookies ruled out above, one boolean is enough to name the storage area: true for
  // session, false for local.
  const bool session = group.group == StorageGroup::Session;
  // This step only asks for the page. False means that the inspector refused the request, and then
  // no result is fetched.
  if (!siteData(call).requestStoragePage(callerTab(call), *caller, session, generation, query, offset, order,
                                         refresh)) {
    return call.error(RpcErrorCode::NotFound);
  }
  EntrySummary summaries[kGroupEntryLimit];
  // Fetches whatever exists for this generation and offset at once, without waiting. While the
  // state is not Ready, the caller gets that state with an empty list and can ask again.
  const StoragePageView page = siteData(call).getStoragePageResult(generation, offset, summaries);
  const bool ready = page.state == QueryState::Ready;
  const std::size_t count = ready ? page.count : 0;
  check(count <= kGroupEntryLimit, "storage page over its limit");
  return writeFittingList(call.id, count, [&](json::Writer& writer, std::size_t shown) {
    writer.beginObject();
    writer.key("state");
    writeQueryStateWord(writer, page.state);
    // Generation and offset are the caller's own values sent back, so it can match the reply to
    // its question.
    writer.member("generation", generation);
    writer.member("pageRevision", page.pageRevision);
    writer.member("offset", offset);
    writer.key("entries");
    writeNamedLengthEntries(writer, summaries, shown);
    // The counts are reported as 0 until the page is ready, so figures from an unfinished answer
    // don't reach the caller.
    writer.member("total", ready ? page.total : 0u);
    writer.member("storageCount", ready ? page.storageCount : 0u);
    writer.endObject();
  });
}

RpcReply siteDataValue(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  StorageValueReference reference;
  GroupReader group;
  // The presence flag of pageRevision goes straight into the reference: it tells the inspector
  // whether the id counts within a storage page or stands for an entry without one.
  const Status read = readParams(
      call.params, {integerParam("id", reference.index), json::custom("group", group),
                    integerParam("generation", reference.generation),
                    integerParam("pageRevision", reference.pageRevision).optional().nullable().presence(reference.fromPage)});
  if (!read.ok()) return call.error(RpcErrorCode::InvalidParams);
  // The group is parsed by its own reader, so it has to be copied into the reference before the
  // lookup.
  reference.group = group.group;
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  const std::optional<std::string_view> value = siteData(call).getStorageValue(callerTab(call), *caller, reference);
  if (!value) return call.error(RpcErrorCode::NotFound);
  // A value is written whole, since there is no field to report a cut. One whose escaped text
  // passes the reply limit ends as FrameTooLarge.
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(*value); });
}

RpcReply siteDataUpdate(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  std::uint32_t id = 0;
  GroupReader group;
  std::uint64_t generation = 0;
  std::string_view value;
  bool hasValue = false;
  std::string_view newKey;
  bool hasNewKey = false;
  std::uint64_t pageRevision = 0;
  bool hasPageRevision = false;
  // "value" must be sent but may be null, while "newKey" and "pageRevision" may also be left out.
  // The presence flags keep null apart from an empty text: a value of "" is a new empty value,
  // null is no value.
  const Status read = readParams(
      call.params, {integerParam("id", id), json::custom("group", group), integerParam("generation", generation),
                    json::text("value", value).nullable().allowNul().presence(hasValue),
                    json::text("newKey", newKey).optional().nullable().allowNul().presence(hasNewKey),
                    integerParam("pageRevision", pageRevision).optional().nullable().presence(hasPageRevision)});
  // A page revision of 0 is refused when sent, yet leaving it out is fine, so the flag has to be
  // tested together with the number.
  if (!read.ok() || group.group == StorageGroup::Cookies || (hasPageRevision && pageRevision == 0)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // Sizes are checked only after the params have been read, so a malformed request is
  // INVALID_PARAMS even if its value is too long. A value of 1,024 bytes passes and one of 1,025
  // does not.
  if (value.size() > kStorageValueLimit || newKey.size() > kStorageKeyLimit) {
    return call.error(RpcErrorCode::LimitExceeded);
  }
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // Absent fields travel as empty optionals, so the inspector can tell "no new key" from an empty
  // key.
  const bool posted = siteData(call).updateStorageEntry(
      callerTab(call), *caller, group.group == StorageGroup::Session, id, generation,
      hasPageRevision ? std::optional<std::uint64_t>(pageRevision) : std::nullopt,
      hasValue ? std::optional<std::string_view>(value) : std::nullopt,
      hasNewKey ? std::optional<std::string_view>(newKey) : std::nullopt);
  if (!posted) return call.error(RpcErrorCode::NotFound);
  // True means that the inspector accepted the change; a refusal has already left as NOT_FOUND.
  return writeBoolResult(call.id, true);
}

RpcReply siteDataCreate(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  GroupReader group;
  std::uint64_t generation = 0;
  std::string_view key;
  std::string_view value;
  // Both texts are required, and both may hold NUL characters, which are legal in web storage.
  const Status read =
      readParams(call.params, {json::custom("group", group), integerParam("generation", generation),
                               json::text("key", key).allowNul(), json::text("value", value).allowNul()});
  if (!read.ok() || group.group == StorageGroup::Cookies) return call.error(RpcErrorCode::InvalidParams);
  // The key is measured against its own, smaller limit; either text being too long stops the
  // request before the inspector is called.
  if (key.size() > kStorageKeyLimit || value.size() > kStorageValueLimit) return call.error(RpcErrorCode::LimitExceeded);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  if (!siteData(call).createStorageEntry(callerTab(call), *caller, group.group == StorageGroup::Session, generation,
                                         key, value)) {
    return call.error(RpcErrorCode::NotFound);
  }
  return writeBoolResult(call.id, true);
}

RpcReply siteDataClear(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  GroupReader group;
  std::uint64_t generation = 0;
  const Status read = readParams(call.params, {json::custom("group", group), integerParam("generation", generation)});
  if (!read.ok() || group.group == StorageGroup::Cookies) return call.error(RpcErrorCode::InvalidParams);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // The inspector asks the user itself. This method only reports the outcome, and "cancelled" is
  // the word for outcome code 1.
  return changeReply(call, siteData(call).clearStorageWithConfirmation(
                               callerTab(call), *caller, group.group == StorageGroup::Session, generation));
}

// --- Cookies.

RpcReply siteDataCookieDetails(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // The address is looked up before the params are read, so a call without an inspected page is
  // NOT_FOUND even if its params are malformed.
  const auto address = inspectedAddress(call, *caller);
  if (!address) return call.error(RpcErrorCode::NotFound);
  std::uint64_t generation = 0;
  if (!readParams(call.params, {integerParam("generation", generation)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // Calls getCookiePage, whereas siteDataCookiePage calls getCookieDetails; the inspector's names
  // do not follow the method names here.
  const CookieRowList list = siteData(call).getCookiePage(callerTab(call), *caller, generation, *address);
  if (!list.present) return call.error(RpcErrorCode::NotFound);
  const std::size_t count = list.available ? list.count : 0;
  // The rows are read through the pointer in `list` on each attempt to fit the reply, so nothing
  // in between may ask the inspector for another page.
  return writeFittingList(call.id, count, [&](json::Writer& writer, std::size_t shown) {
    writer.beginObject();
    writer.member("available", list.available);
    writer.key("entries");
    writeCookieRows(writer, list.rows, shown);
    writer.member("more", list.more || shown < count);
    writer.member("generation", list.generation);
    writer.endObject();
  });
}

RpcReply siteDataCookieValue(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  const auto address = inspectedAddress(call, *caller);
  if (!address) return call.error(RpcErrorCode::NotFound);
  CookieValueReference reference;
  // The reference is filled in place. pageRevision may be missing or null, and fromDetailsPage
  // records whether it was given, which decides how the inspector reads the row number.
  const Status read = readParams(
      call.params,
      {integerParam("id", reference.row), integerParam("generation", reference.generation),
       integerParam("pageRevision", reference.pageRevision).optional().nullable().presence(reference.fromDetailsPage)});
  if (!read.ok()) return call.error(RpcErrorCode::InvalidParams);
  // The arena goes along so that the value can be built in memory that lasts until the reply is
  // written.
  const std::optional<std::string_view> value =
      siteData(call).getCookieValue(callerTab(call), *caller, reference, *address, call.arena);
  if (!value) return call.error(RpcErrorCode::NotFound);
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(*value); });
}

RpcReply siteDataCookiePage(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  const auto address = inspectedAddress(call, *caller);
  if (!address) return call.error(RpcErrorCode::NotFound);
  std::uint64_t generation = 0;
  // The sort key, filter, offset and direction are optional, so those left out keep the defaults
  // of CookieQuery.
  CookieQuery query;
  const Status read = readParams(call.params, {integerParam("generation", generation),
                                               enumParam("sort", query.sortKey, kCookieSortWords).optional(),
                                               json::text("query", query.filter).optional().allowNul(),
                                               integerParam("offset", query.offset).optional(),
                                               json::boolean("descending", query.descending).optional()});
  // The filter has the same 512-byte bound as the storage search, tested after parsing because the
  // reader does not know it.
  if (!read.ok() || query.filter.size() > kSearchTextLimit) return call.error(RpcErrorCode::InvalidParams);
  const CookiePageView page = siteData(call).getCookieDetails(callerTab(call), *caller, generation, query, *address);
  if (!page.present) return call.error(RpcErrorCode::NotFound);
  const std::size_t count = page.available ? page.count : 0;
  // This page is not shortened to fit: "next" is the inspector's offset for the page as a whole,
  // and rows dropped here would be skipped by a caller that follows it. A reply that is too long
  // therefore fails with FrameTooLarge.
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("available", page.available);
    writer.member("generation", page.generation);
    // The offset sent back is the one asked for, or the default of the query when the caller sent
    // none.
    writer.member("offset", query.offset);
    writer.member("pageRevision", page.available ? page.pageRevision : 0u);
    writer.key("entries");
    writeCookieRows(writer, page.rows, count);
    writer.key("next");
    // Null marks the last page; it is also the answer when the cookies are unavailable.
    if (page.available && page.hasNext) writer.integer(page.next); else writer.null();
    writer.endObject();
  });
}

RpcReply siteDataClearCookies(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  if (!readParams(call.params, {integerParam("generation", generation)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // Only the generation is passed. The site is the one the inspector holds for this tab and
  // caller, so the request can't choose another.
  return changeReply(call, siteData(call).clearSiteCookies(callerTab(call), *caller, generation));
}

RpcReply siteDataRemoveCookie(const MethodCall& call) {
  // The row number comes from a details page, so the right to see that page is required besides
  // the right to read.
  if (!bridgeHolding(call, {Permission::SiteDataRead, Permission::SiteDataCookieDetails})) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  std::uint32_t id = 0;
  std::uint64_t generation = 0;
  std::uint64_t pageRevision = 0;
  // pageRevision is required here, though siteDataCookieValue lets it be left out: a removal has
  // to name the exact page its row was counted on.
  const Status read = readParams(call.params, {integerParam("id", id), integerParam("generation", generation),
                                               integerParam("pageRevision", pageRevision)});
  if (!read.ok()) return call.error(RpcErrorCode::InvalidParams);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  return changeReply(call, siteData(call).deleteCookie(callerTab(call), *caller, id, generation, pageRevision));
}

// --- IndexedDB and Cache Storage.

RpcReply siteDataCatalog(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  CatalogGroup group = CatalogGroup::IndexedDb;
  if (!readParams(call.params, {enumParam("group", group, kCatalogGroupWords)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // Only the catalog's result step answers; the request's own answer is not used.
  siteData(call).refreshSiteData(callerTab(call), *caller, SiteRefreshMode::Catalog);
  // Only the section that was asked for is filled; the other is written as null even if the
  // inspector holds it.
  const bool caches = group == CatalogGroup::CacheStorage;
  const SiteCatalogView view = siteData(call).getSiteCatalog(callerTab(call), *caller, caches);
  if (!view.present) return call.error(RpcErrorCode::NotFound);
  // State 1 is "ready" in the `states` table below; the two must be kept in step.
  const bool ready = view.state == 1;
  // The section needs its own `present` flag as well as a ready catalog. A ready reply can
  // therefore still hold null for the group asked for.
  const bool showDatabases = ready && !caches && view.indexedDb.present;
  const bool showCaches = ready && caches && view.cacheStorage.present;
  // At most one section is shown, so a single count can drive the shortening. With neither shown
  // it is 0, and the reply is built once.
  const std::size_t count =
      showDatabases ? view.indexedDb.count : showCaches ? view.cacheStorage.count : 0;
  check(count <= kGroupEntryLimit, "catalog over its limit");
  constexpr std::array<std::string_view, 3> states = {"pending", "ready", "unavailable"};
  return writeFittingList(call.id, count, [&](json::Writer& writer, std::size_t shown) {
    writer.beginObject();
    // checkIndex holds the state to the three words, so a new state needs a word here before the
    // inspector may report it.
    writer.member("state", states[checkIndex(view.state, states.size())]);
    writer.member("generation", view.generation);
    writer.key("indexedDB");
    if (showDatabases) {
      // The callback writes to the same writer that writeCatalogPart uses, so each entry lands
      // inside the array that function has just opened.
      writeCatalogPart(writer, view.indexedDb, shown, [&](const DatabaseEntry& entry) {
        writer.beginObject();
        writer.member("name", entry.name);
        writer.key("version");
        // A database without a known version gets null, which keeps it apart from a version of 0.
        if (entry.hasVersion) writer.integer(entry.version); else writer.null();
        writer.member("shortened", entry.shortened);
        writer.endObject();
      });
    } else {
      writer.null();
    }
    writer.key("cacheStorage");
    if (showCaches) {
      writeCatalogPart(writer, view.cacheStorage, shown, [&](const CacheEntry& entry) {
        writer.beginObject();
        writer.member("name", entry.name);
        writer.member("shortened", entry.shortened);
        writer.endObject();
      });
    } else {
      writer.null();
    }
    writer.endObject();
  });
}

RpcReply siteDataDatabase(const MethodCall& call) {
  if (!isPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  std::uint32_t index = 0;
  bool refresh = false;
  const Status read = readParams(call.params, {integerParam("generation", generation), integerParam("index", index),
                                               json::boolean("refresh", refresh).optional()});
  if (!read.ok()) return call.error(RpcErrorCode::InvalidParams);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // Asks for the structure of one database, named by its index. `refresh` is handed on to the
  // inspector, and a refusal ends the call before any result is read.
  if (!siteData(call).requestDatabase(callerTab(call), *caller, index, generation, refresh)) {
    return call.error(RpcErrorCode::NotFound);
  }
  // The result is fetched in the same call without waiting, so a first request may well answer
  // with a state other than ready and no stores.
  const DatabaseView view = siteData(call).getDatabaseResult(callerTab(call), *caller, generation, index);
  if (!view.present) return call.error(RpcErrorCode::NotFound);
  const bool ready = view.state == QueryState::Ready;
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("state");
    writeQueryStateWord(writer, view.state);
    writer.member("generation", view.generation);
    writer.member("index", view.index);
    writer.member("revision", view.revision);
    writer.key("stores");
    // The store count is used only when the state is Ready; otherwise the list is empty and
    // `view.stores` is not read. The list is written whole, so a structure too large for one reply
    // is FrameTooLarge.
    writeStores(writer, view.stores, ready ? view.storeCount : 0);
    writer.member("more", ready && view.more);
    writer.endObject();
  });
}

RpcReply siteDataDatabaseRecords(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  std::uint32_t index = 0;
  std::uint32_t store = 0;
  std::uint16_t offset = 0;
  bool refresh = false;
  const Status read = readParams(call.params, {integerParam("generation", generation), integerParam("revision", revision),
                                               integerParam("index", index), integerParam("store", store),
                                               integerParam("offset", offset).optional(),
                                               json::boolean("refresh", refresh).optional()});
  // An offset must be the start of a page and lie below kRecordLimit: 0 and kRecordPageSize are
  // page starts, while kRecordPageSize + 1 is refused. This keeps a caller from asking for pages
  // that overlap.
  if (!read.ok() || offset >= kRecordLimit || offset % kRecordPageSize != 0) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // The revision goes along with the generation because the store number is a position in one
  // particular structure of the database.
  if (!siteData(call).requestRecordPage(callerTab(call), *caller, index, generation, revision, store, offset,
                                        refresh)) {
    return call.error(RpcErrorCode::NotFound);
  }
  // The result is looked up by store and offset alone; the database was settled by the request
  // just before, so the two calls must stay together and in this order.
  const RecordPageView page = siteData(call).getRecordPageResult(store, offset);
  // Any state but Pending and Unavailable counts as received, which is wider than the Ready test
  // of the other methods. A new QueryState would count as received unless it is added here.
  const bool received = page.state != QueryState::Pending && page.state != QueryState::Unavailable;
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("state");
    writeQueryStateWord(writer, page.state);
    writer.member("offset", offset);
    writer.key("records");
    writeRecords(writer, page.records, received ? page.count : 0);
    writer.key("next");
    // The next offset is written only for a received page that has one, so null covers both the
    // last page and a page that is still pending.
    if (received && page.hasNext) writer.integer(page.next); else writer.null();
    writer.member("capped", received && page.capped);
    writer.member("pageRevision", received ? page.pageRevision : 0u);
    writer.endObject();
  });
}

RpcReply siteDataClearObjectStore(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  std::uint32_t index = 0;
  std::uint32_t store = 0;
  // All four numbers are required: the store is found by database index and store position, and
  // both revisions of the view they were read from go along for the inspector to judge.
  const Status read = readParams(call.params, {integerParam("generation", generation), integerParam("revision", revision),
                                               integerParam("index", index), integerParam("store", store)});
  if (!read.ok()) return call.error(RpcErrorCode::InvalidParams);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  return changeReply(call,
                     siteData(call).clearObjectStore(callerTab(call), *caller, index, generation, revision, store));
}

RpcReply siteDataRemoveRecord(const MethodCall& call) {
  // A record is picked from a page of records, so the right to read records is needed besides the
  // general right to read.
  if (!bridgeHolding(call, {Permission::SiteDataRead, Permission::SiteDataRecords})) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  std::uint64_t pageRevision = 0;
  std::uint32_t index = 0;
  std::uint32_t store = 0;
  std::uint32_t row = 0;
  // Two revisions are sent: `revision` belongs to the database structure that `store` counts in,
  // and `pageRevision` to the page of records that `row` counts in.
  const Status read = readParams(call.params, {integerParam("generation", generation), integerParam("revision", revision),
                                               integerParam("pageRevision", pageRevision), integerParam("index", index),
                                               integerParam("store", store), integerParam("row", row)});
  if (!read.ok()) return call.error(RpcErrorCode::InvalidParams);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  return changeReply(call, siteData(call).removeIndexedDbRecord(callerTab(call), *caller, index, generation, revision,
                                                                store, pageRevision, row));
}

RpcReply siteDataCacheRemove(const MethodCall& call) {
  if (!bridgeHolding(call, {Permission::SiteDataRead})) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t generation = 0;
  std::uint32_t index = 0;
  const Status read = readParams(call.params, {integerParam("generation", generation), integerParam("index", index)});
  if (!read.ok()) return call.error(RpcErrorCode::InvalidParams);
  const auto caller = copyCallerId(call);
  if (!caller) return RpcReply::failure(Error::OutOfMemory);
  // The index is a position in the cache list of the catalog and is sent with its generation. As
  // with clearing storage, the inspector asks for confirmation, and the answer is one of the three
  // change words.
  return changeReply(call, siteData(call).removeCacheWithConfirmation(callerTab(call), *caller, index, generation));
}

}  // namespace vell

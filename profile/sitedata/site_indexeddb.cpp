// IndexedDB: database structures and record pages read by the page script,
// and the two confirmed changes (one record, one object store).
#include <cstring>

#include "common/display_text.h"
#include "profile/sitedata/request_text.h"
#include "profile/sitedata/site_inspector.h"
#include "profile/sitedata/site_replies.h"

namespace vell {
namespace {

// Reads and changes take one route: check the caller, the session generation and the cached
// indexes, take a number from a shared counter, then post a query line with the page script. The
// reply comes back through onDatabaseReply, which matches it by that number. The steps build on
// each other: a structure request needs the cached catalog, a record page needs the current
// structure's revision, and removing a record also needs the current page's revision. Both changes
// ask the user first and repeat their checks after the dialog, because the cached data may have
// been replaced meanwhile.
constexpr std::size_t kDatabaseQueryRoom = 512;

// The names are borrowed and must outlive the build; the pointer is used without a null test.
// Which other fields reach the query depends on job: offset goes only with Records, pageRevision
// and row only with Remove, and expires with Remove and Clear.
struct DatabaseQueryParts {
  const DatabaseStoreName* names = nullptr;
  std::uint64_t revision = 0;
  enum class Job : std::uint8_t { Structure, Records, Remove, Clear } job = Job::Structure;
  std::uint16_t offset = 0;
  std::uint64_t pageRevision = 0;
  std::uint32_t row = 0;
  std::uint64_t expires = 0;
};

// The query line, a line feed and the page script.
bool buildDatabasePayload(const DatabaseQueryParts& parts, RequestText& payload) {
  const std::string_view script = indexedDbPageScript();
  // Names are measured with jsonTextRoom because JSON escapes can make them longer than their raw
  // size. The fixed 512 bytes are for the keys, numbers and punctuation.
  const std::size_t capacity = kDatabaseQueryRoom + jsonTextRoom(parts.names->databaseName.size()) +
                               jsonTextRoom(parts.names->storeName.size()) + 1 + script.size() + 1;
  RequestText query;
  const bool built = query.buildJson(capacity, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("name");
    writeJsonText(writer, parts.names->databaseName);
    writer.member("version", parts.names->version);
    writer.member("revision", parts.revision);
    using Job = DatabaseQueryParts::Job;
    // Structure matches none of these branches, so its query holds just name, version and
    // revision; the absence of a job object is what marks it.
    if (parts.job == Job::Records) {
      writer.key("records");
      writer.beginObject();
      writer.key("store");
      writeJsonText(writer, parts.names->storeName);
      writer.member("offset", parts.offset);
      // The page size and the overall limit travel with the query, so the script works with the
      // same constants as the checks here.
      writer.member("size", kRecordPageSize);
      writer.member("limit", kRecordLimit);
      writer.endObject();
    } else if (parts.job == Job::Remove) {
      writer.key("remove");
      writer.beginObject();
      writer.key("store");
      writeJsonText(writer, parts.names->storeName);
      writer.member("pageRevision", parts.pageRevision);
      writer.member("row", parts.row);
      writer.member("expires", parts.expires);
      writer.endObject();
    } else if (parts.job == Job::Clear) {
      writer.key("clear");
      writer.beginObject();
      writer.key("store");
      writeJsonText(writer, parts.names->storeName);
      writer.member("expires", parts.expires);
      writer.endObject();
    }
    writer.endObject();
  });
  if (!built) return false;
  // Sized from the finished query: 80 bytes of query and 1000 of script need 80 + 1 + 1000 + 1 =
  // 1082. The length ends at 1081, because the closing NUL is not counted.
  const std::size_t needed = query.text().size() + 1 + script.size() + 1;
  if (!payload.reserve(needed)) return false;
  // A reference to the payload's own length, so each step below also moves the end of what text()
  // returns.
  std::size_t& length = payload.length();
  std::memcpy(payload.data(), query.text().data(), query.text().size());
  length = query.text().size();
  payload.data()[length++] = '\n';
  std::memcpy(payload.data() + length, script.data(), script.size());
  length += script.size();
  payload.data()[length] = '\0';
  return true;
}

// The database and store names as a JSON array, for the confirmations.
bool writeDatabaseStoreNames(const DatabaseStoreName& names, RequestText& text) {
  // The 8 extra bytes cover the brackets and the comma. The array form keeps the border between
  // the names visible: "a, b" and "c" become ["a, b","c"].
  return text.buildJson(jsonTextRoom(names.databaseName.size()) + jsonTextRoom(names.storeName.size()) + 8,
                        [&](json::Writer& writer) {
                          writer.beginArray();
                          writeJsonText(writer, names.databaseName);
                          writeJsonText(writer, names.storeName);
                          writer.endArray();
                        });
}

// A confirmation text grown to the size of its parts.
class ConfirmationText {
 public:
  // The result of reserve is not looked at here; plain and shown test the buffer, and ok() reports
  // the failure.
  explicit ConfirmationText(std::size_t capacity) { text_.reserve(capacity); }
  // A failure sticks: once one part does not fit, the later ones are skipped and ok() stays false,
  // so callers must test ok() before they show the text.
  ConfirmationText& plain(std::string_view part) {
    ok_ = ok_ && text_.data() != nullptr && appendPlainText(text_.data(), text_.capacity(), text_.length(), part);
    return *this;
  }
  // For text that comes from the site, such as the origin, names and key previews; fixed wording
  // goes through plain.
  ConfirmationText& shown(std::string_view part) {
    ok_ = ok_ && text_.data() != nullptr && appendDisplayText(text_.data(), text_.capacity(), text_.length(), part);
    return *this;
  }
  bool ok() const { return ok_; }
  std::string_view text() const { return text_.text(); }

 private:
  RequestText text_;
  bool ok_ = true;
};

}  // namespace

// Returns a pointer into the cached catalog, valid only until that catalog is replaced. A
// shortened name cannot identify a database, and real IndexedDB versions start at 1, so both cases
// give null.
const DatabaseEntry* SiteInspector::inspectableDatabase(std::uint32_t index) const {
  if (!catalog_.cached || !catalog_.indexedDb.present || index >= catalog_.indexedDb.count) return nullptr;
  const DatabaseEntry& entry = catalog_.indexedDb.entries[index];
  if (entry.shortened || !entry.hasVersion || entry.version == 0) return nullptr;
  return &entry;
}

// True means that the request was accepted or is already covered, not that a message went out: a
// failed build or post also returns true and leaves the structure active with no result.
bool SiteInspector::requestDatabase(std::uint64_t callerTab, std::string_view callerId, std::uint32_t databaseIndex,
                                    std::uint64_t generation, bool refresh) {
  const auto view = findInspectorTarget(callerTab, callerId, Permission::SiteDataRead);
  if (!view) return false;
  // The index counts within the catalog of one generation; with an older generation it could point
  // to a different database.
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation) {
    return false;
  }
  const DatabaseEntry* database = inspectableDatabase(databaseIndex);
  if (database == nullptr) return false;
  if (structure_.active) {
    // A running request is left to finish even when another database or a refresh is asked for.
    // Asking for index 2 while index 0 is pending returns true and the structure stays on 0.
    if (structure_.pending) return true;
    // This holds even when the last attempt gave no result, so trying the same database again
    // takes refresh.
    if (structure_.databaseIndex == databaseIndex && !refresh) return true;
  }
  // Comes before the new fields are set, so that the new request is not among what is freed.
  freeIndexedDbCaches();
  // Structures, record pages and changes share this counter. A number therefore belongs to one
  // request, and a late reply to a replaced one matches nothing.
  databaseRequestCounter_ = checkedAdd<std::uint64_t>(databaseRequestCounter_, 1);
  structure_.active = true;
  structure_.databaseIndex = databaseIndex;
  structure_.revision = databaseRequestCounter_;
  const DatabaseStoreName names{database->name, database->version, {}};
  DatabaseQueryParts parts;
  parts.names = &names;
  // The query carries the session generation; the request's own number goes separately, as the
  // message's request number.
  parts.revision = session_.generation;
  RequestText payload;
  if (!buildDatabasePayload(parts, payload)) return true;
  // The wait starts only after a successful post, so a message that never left does not have to
  // time out.
  if (host_.postPageMessage(*view, SitePageMessage::InspectDatabase, structure_.revision, payload.text())) {
    structure_.deadline = clock_.tickMs() + kSiteRequestTimeoutMs;
    structure_.pending = true;
  }
  return true;
}

// Turns the caller's indexes back into names, and only while everything they were based on is
// still current. Called before and again after each dialog, since any of it can change in between.
std::optional<DatabaseStoreName> SiteInspector::lookupDatabaseStore(std::uint64_t callerTab, std::string_view callerId,
                                                                    std::uint64_t generation,
                                                                    std::uint64_t structureRevision,
                                                                    std::uint32_t databaseIndex,
                                                                    std::uint32_t storeIndex) {
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation) {
    return std::nullopt;
  }
  const DatabaseEntry* database = inspectableDatabase(databaseIndex);
  if (database == nullptr) return std::nullopt;
  // The store index has a meaning only in the list the caller saw. After a refresh the revision
  // differs, and index 2 might be another store. A structure answered as Changed or Unavailable is
  // refused too.
  if (!structure_.active || structure_.databaseIndex != databaseIndex || structure_.revision != structureRevision ||
      !structure_.resultPresent || structure_.state != QueryState::Ready || storeIndex >= structure_.storeCount) {
    return std::nullopt;
  }
  const StoreInfo& store = structure_.stores[storeIndex];
  if (store.shortened) return std::nullopt;
  return DatabaseStoreName{database->name, database->version, store.name};
}

bool SiteInspector::requestRecordPage(std::uint64_t callerTab, std::string_view callerId,
                                      std::uint32_t databaseIndex, std::uint64_t generation,
                                      std::uint64_t structureRevision, std::uint32_t storeIndex,
                                      std::uint16_t offset, bool refresh) {
  const auto view = findInspectorTarget(callerTab, callerId, Permission::SiteDataRecords);
  if (!view) return false;
  // Only page starts from 0 to 190 pass: 195 fails the division test and 200 fails the bound.
  if (offset > 199 || offset % kRecordPageSize != 0) return false;
  const auto names = lookupDatabaseStore(callerTab, callerId, generation, structureRevision, databaseIndex, storeIndex);
  if (!names) return false;
  // Works as for structures: a pending page is left alone whatever offset is asked for, and a
  // settled one is reused unless refresh is set.
  if (recordPage_.valid) {
    if (recordPage_.pending) return true;
    if (recordPage_.storeIndex == storeIndex && recordPage_.offset == offset && !refresh) return true;
  }
  // The arena and the record are reset together, because the old records pointer leads into the
  // arena.
  recordPageArena_.reset();
  recordPage_ = RecordPage{};
  databaseRequestCounter_ = checkedAdd<std::uint64_t>(databaseRequestCounter_, 1);
  recordPage_.valid = true;
  recordPage_.storeIndex = storeIndex;
  recordPage_.offset = offset;
  recordPage_.revision = databaseRequestCounter_;
  DatabaseQueryParts parts;
  parts.names = &*names;
  parts.revision = session_.generation;
  parts.job = DatabaseQueryParts::Job::Records;
  parts.offset = offset;
  RequestText payload;
  if (!buildDatabasePayload(parts, payload)) return true;
  if (host_.postPageMessage(*view, SitePageMessage::InspectDatabase, recordPage_.revision, payload.text())) {
    recordPage_.deadline = clock_.tickMs() + kSiteRequestTimeoutMs;
    recordPage_.pending = true;
  }
  return true;
}

void SiteInspector::onDatabaseReply(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) {
  if (host_.shuttingDown()) return;
  const PendingMutation& pending = session_.pendingMutation;
  // A change's reply is taken out first, before the size and Ready tests below, so neither of them
  // can keep it from onMutationReply.
  if (pending.pending && pending.kind == MutationKind::DatabaseMutation && tabId != 0 &&
      tabId == session_.inspectedTabId && requestNumber == pending.requestId) {
    onMutationReply(payload);
    return;
  }
  // A read reply dropped here leaves its request pending, with the deadline still set.
  if (payload.size() > kDatabaseReplyLimit || tabId == 0 || tabId != session_.inspectedTabId ||
      session_.state != SiteDataState::Ready) {
    return;
  }
  // The wait ends before parsing, so a malformed reply leaves the page settled without a result,
  // and a second reply with the same number is ignored.
  if (recordPage_.valid && recordPage_.revision == requestNumber && recordPage_.pending) {
    recordPage_.deadline = 0;
    recordPage_.pending = false;
    recordPageArena_.reset();
    RecordPageReply reply;
    if (!parseRecordPageReply(payload, recordPage_.offset, recordPageArena_, reply)) {
      // Parsing may have filled part of the arena before it failed; nothing points there yet, so
      // it can be emptied.
      recordPageArena_.reset();
      return;
    }
    recordPage_.records = reply.records;
    recordPage_.count = reply.count;
    recordPage_.hasNext = reply.hasNext;
    recordPage_.next = reply.next;
    recordPage_.state = reply.state;
    recordPage_.capped = reply.capped;
    recordPage_.resultPresent = true;
    return;
  }
  // Cannot be the same request as the record page above, since both take their numbers from one
  // counter.
  if (structure_.active && structure_.revision == requestNumber && structure_.pending) {
    structure_.deadline = 0;
    structure_.pending = false;
    structureArena_.reset();
    StructureReply reply;
    if (!parseStructureReply(payload, structureArena_, reply)) {
      structureArena_.reset();
      return;
    }
    structure_.stores = reply.stores;
    structure_.storeCount = reply.storeCount;
    structure_.state = reply.state;
    structure_.more = reply.more;
    structure_.resultPresent = true;
  }
}

// The row is compared with count before it is used as an index. A shortened key is refused because
// the confirmation shows this text, and a cut key might not tell the user which record will go.
bool SiteInspector::recordPageChecks(std::uint32_t storeIndex, std::uint64_t pageRevision, std::uint32_t row) const {
  return recordPage_.valid && recordPage_.storeIndex == storeIndex && recordPage_.revision == pageRevision &&
         recordPage_.resultPresent && recordPage_.state == QueryState::Ready && row < recordPage_.count &&
         !recordPage_.records[row].key.shortened;
}

bool SiteInspector::postDatabaseChange(const DatabaseStoreName& names, std::uint64_t pageRevision, std::uint32_t row,
                                       bool clear) {
  DatabaseQueryParts parts;
  parts.names = &names;
  parts.revision = session_.generation;
  parts.job = clear ? DatabaseQueryParts::Job::Clear : DatabaseQueryParts::Job::Remove;
  parts.pageRevision = pageRevision;
  parts.row = row;
  // The limit is sent to the page, so it is in Unix time; the read deadlines stay in this process
  // and use clock_ ticks.
  parts.expires = host_.unixTimeMs() + kDatabaseChangeWindowMs;
  RequestText payload;
  // Built before beginPageMutation, so a payload that cannot be built leaves the session as it
  // was.
  if (!buildDatabasePayload(parts, payload)) return false;
  databaseRequestCounter_ = checkedAdd<std::uint64_t>(databaseRequestCounter_, 1);
  const std::uint64_t requestNumber = databaseRequestCounter_;
  beginPageMutation();
  if (!postPageMutation(SitePageMessage::InspectDatabase, requestNumber, payload.text())) return false;
  // Recorded only once the message is posted; onDatabaseReply needs this number and kind to
  // recognise the answer.
  session_.pendingMutation = PendingMutation{requestNumber, MutationKind::DatabaseMutation, true};
  return true;
}

ChangeOutcome SiteInspector::removeIndexedDbRecord(std::uint64_t callerTab, std::string_view callerId,
                                                   std::uint32_t databaseIndex, std::uint64_t generation,
                                                   std::uint64_t structureRevision, std::uint32_t storeIndex,
                                                   std::uint64_t pageRevision, std::uint32_t row) {
  // The flag is set for as long as a dialog is open, so a second change asked for meanwhile is
  // refused instead of opening another dialog.
  if (session_.confirmationOpen) return ChangeOutcome::Unavailable;
  // Removing a record needs both the right to read records and the right to write databases. It is
  // a lambda so that the same test runs again after the dialog, when a grant may have been
  // withdrawn.
  auto permitted = [&] {
    return pluginHolds(callerId, Permission::SiteDataRecords) &&
           findInspectorTarget(callerTab, callerId, Permission::SiteDataDatabaseWrite).has_value();
  };
  if (!permitted()) return ChangeOutcome::Unavailable;
  const auto names = lookupDatabaseStore(callerTab, callerId, generation, structureRevision, databaseIndex, storeIndex);
  if (!names || !recordPageChecks(storeIndex, pageRevision, row)) return ChangeOutcome::Unavailable;
  RequestText nameArray;
  if (!writeDatabaseStoreNames(*names, nameArray)) return ChangeOutcome::Unavailable;
  // Points into the cached page, so it is used only to build the text and not after the dialog,
  // when the page may be gone.
  const std::string_view keyPreview = recordPage_.records[row].key.text;
  // 256 bytes are meant for the fixed wording. If the parts do not fit, ok() turns false and no
  // dialog appears, so the user never confirms a cut text.
  ConfirmationText text(256 + session_.originLength + nameArray.text().size() + keyPreview.size());
  text.plain("删除 ").shown(session_.originText()).plain(" 的一条 IndexedDB 记录？\n数据库和对象仓库：")
      .shown(nameArray.text()).plain("\n主键：").shown(keyPreview);
  if (!text.ok()) return ChangeOutcome::Unavailable;
  session_.confirmationOpen = true;
  const bool confirmed = host_.showConfirmDialog("删除 IndexedDB 记录？", text.text());
  session_.confirmationOpen = false;
  if (!confirmed) return ChangeOutcome::Cancelled;
  if (!permitted()) return ChangeOutcome::Unavailable;
  // If the page was refreshed while the dialog was open, its revision no longer matches and the
  // confirmed removal ends as Unavailable; otherwise the row could name a different record.
  const auto current = lookupDatabaseStore(callerTab, callerId, generation, structureRevision, databaseIndex,
                                           storeIndex);
  if (!current || !recordPageChecks(storeIndex, pageRevision, row)) return ChangeOutcome::Unavailable;
  // Started says only that the message was posted; the outcome arrives later through
  // onDatabaseReply.
  return postDatabaseChange(*current, pageRevision, row, false) ? ChangeOutcome::Started : ChangeOutcome::Unavailable;
}

// Needs no record page and no right to read records, because it names a whole store instead of a
// row. Otherwise it follows the same course as removeIndexedDbRecord: check, ask, check again,
// post.
ChangeOutcome SiteInspector::clearObjectStore(std::uint64_t callerTab, std::string_view callerId,
                                              std::uint32_t databaseIndex, std::uint64_t generation,
                                              std::uint64_t structureRevision, std::uint32_t storeIndex) {
  if (session_.confirmationOpen || !findInspectorTarget(callerTab, callerId, Permission::SiteDataDatabaseWrite)) {
    return ChangeOutcome::Unavailable;
  }
  const auto names = lookupDatabaseStore(callerTab, callerId, generation, structureRevision, databaseIndex, storeIndex);
  if (!names) return ChangeOutcome::Unavailable;
  RequestText nameArray;
  if (!writeDatabaseStoreNames(*names, nameArray)) return ChangeOutcome::Unavailable;
  ConfirmationText text(256 + session_.originLength + nameArray.text().size());
  text.plain("清空 ").shown(session_.originText()).plain(" 中的 IndexedDB 记录？\n数据库和对象仓库：")
      .shown(nameArray.text()).plain("\n此仓库的所有记录都会删除，索引和其他仓库会保留。");
  if (!text.ok()) return ChangeOutcome::Unavailable;
  session_.confirmationOpen = true;
  const bool confirmed = host_.showConfirmDialog("清空对象仓库？", text.text());
  session_.confirmationOpen = false;
  if (!confirmed) return ChangeOutcome::Cancelled;
  if (!findInspectorTarget(callerTab, callerId, Permission::SiteDataDatabaseWrite)) return ChangeOutcome::Unavailable;
  const auto current = lookupDatabaseStore(callerTab, callerId, generation, structureRevision, databaseIndex,
                                           storeIndex);
  if (!current) return ChangeOutcome::Unavailable;
  // The two zeros fill the page revision and row, which a Clear query does not write.
  return postDatabaseChange(*current, 0, 0, true) ? ChangeOutcome::Started : ChangeOutcome::Unavailable;
}

}  // namespace vell

/*
 * Turns the JSON replies of the inspected page into typed structs and enum values, and some of
 * those values back into words. The parsers that fill a reply struct reset it first, parse the
 * payload into the caller's arena and then walk the tree with field lists whose custom readers
 * write into the struct. Lists go through arrayOf, which places them in the same arena, so a
 * parsed reply must not outlive that arena. Size and paging rules are checked after the tree has
 * been read, so a failed parse can leave the struct partly filled; use it only after success.
 */
#include "profile/sitedata/site_replies.h"

#include <array>

namespace vell {
namespace {

// The position of a word in these tables is the numeric value of its enumerator, because the code
// casts between index and enum in both directions. Reordering a table or its enum alone would
// silently change meanings.
constexpr std::array<std::string_view, 5> kMutationWords = {"saved", "removed", "cleared", "conflict", "failed"};
constexpr std::array<std::string_view, 9> kFailureWords = {
    "engineUnavailable", "frameUnavailable", "sourceChanged",   "worldUnavailable", "contextUnavailable",
    "evaluationFailed",  "conversionFailed", "invalidResult",   "timedOut"};
constexpr std::array<std::string_view, 4> kQueryStateWords = {"pending", "ready", "changed", "unavailable"};
constexpr std::array<std::string_view, 3> kStorageGroupWords = {"cookies", "local", "session"};

// Page texts keep NUL bytes; their lengths are what counts.
json::Field pageText(std::string_view name, std::string_view& out) { return json::text(name, out).allowNul(); }

// Callers name T explicitly, since it cannot be deduced from a lambda passed as readItem. The
// callback is used only during the call, so a local lambda is enough. Limits on the element count
// are left to the callers.
template <typename T>
Status arrayOf(const json::Value& value, Arena& arena, const T*& items, std::size_t& count,
               FunctionRef<Status(const json::Value&, T&)> readItem) {
  if (!value.isArray()) return fail(Error::UnexpectedToken);
  const auto elements = value.elements();
  // An empty list allocates nothing and succeeds with a null pointer and count 0, so the null test
  // below can only mean that the arena ran out.
  T* out = elements.empty() ? nullptr : arena.allocateArray<T>(elements.size());
  if (!elements.empty() && out == nullptr) return fail(Error::OutOfMemory);
  for (std::size_t i = 0; i < elements.size(); ++i) VELL_TRY(readItem(elements[i], out[i]));
  // The outputs are set only after the last element was read; if one element fails, the caller's
  // pointer and count keep their earlier values.
  items = out;
  count = elements.size();
  return {};
}

Status readStorageEntry(const json::Value& value, StorageEntry& entry) {
  return json::readObject(value, {pageText("name", entry.name), pageText("value", entry.value),
                                  json::boolean("shortened", entry.shortened)});
}

// Lengths are counted in bytes, and a value exactly at its limit still passes. An absent group
// passes without a look at its entries, so present has to be set before this check means anything.
bool groupWithinLimits(const EntryGroup& group) {
  if (!group.present) return true;
  if (group.count > kGroupEntryLimit) return false;
  for (std::size_t i = 0; i < group.count; ++i) {
    if (group.entries[i].name.size() > kEntryNameLimit || group.entries[i].value.size() > kEntryValueLimit) return false;
  }
  return true;
}

Result<const json::Value*> parsePayload(std::string_view payload, Arena& arena) { return json::parse(payload, arena); }

}  // namespace

std::string_view siteDataStateWord(SiteDataState state) {
  constexpr std::array<std::string_view, 6> words = {"idle", "pending", "ready", "stale", "unavailable", "expired"};
  return words[checkIndex(static_cast<std::size_t>(state), words.size())];
}

std::string_view siteDataFailureWord(SiteDataFailure failure) {
  return kFailureWords[checkIndex(static_cast<std::size_t>(failure), kFailureWords.size())];
}

std::string_view mutationResultWord(MutationResult result) {
  return kMutationWords[checkIndex(static_cast<std::size_t>(result), kMutationWords.size())];
}

// Besides the word, the options admit its index, so both "removed" and 1 give the enumerator with
// value 1.
Result<MutationResult> parseMutationWord(const json::Value& value) {
  auto index = json::readEnum(value, kMutationWords, {.indices = true});
  if (!index) return fail(index.error());
  return static_cast<MutationResult>(*index);
}

// The mutation field is not marked optional here, unlike in a snapshot reply. The initial Failed
// is only a placeholder: an error is returned as an error and not as that result.
Result<MutationResult> parseMutationReply(std::string_view payload, Arena& arena) {
  auto root = parsePayload(payload, arena);
  if (!root) return fail(root.error());
  MutationResult result = MutationResult::Failed;
  auto readWord = [&](const json::Value& value) -> Status {
    auto word = parseMutationWord(value);
    if (!word) return fail(word.error());
    result = *word;
    return {};
  };
  VELL_TRY(json::readObject(**root, {json::custom("mutation", readWord)}));
  return result;
}

// Separates a bare error word from an ordinary reply without using the JSON parser. Anything that
// is not a quoted, non-empty string gives nullopt, so the caller can go on to parse it as an
// object. For example "timedOut" in quotes is 10 bytes, the 8 inside match index 8, and that index
// becomes the failure.
std::optional<SiteDataFailure> parseSnapshotErrorWord(std::string_view payload) {
  if (payload.size() < 3 || payload.front() != '"' || payload.back() != '"') return std::nullopt;
  const std::string_view word = payload.substr(1, payload.size() - 2);
  for (std::size_t i = 0; i < kFailureWords.size(); ++i) {
    if (kFailureWords[i] == word) return static_cast<SiteDataFailure>(i);
  }
  // A quoted word that is not in the table still counts as a failure, so it never falls through to
  // the object parser.
  return SiteDataFailure::InvalidResult;
}

Status parseEntryList(const json::Value& value, Arena& arena, const StorageEntry*& entries, std::size_t& count) {
  auto read = [](const json::Value& item, StorageEntry& entry) { return readStorageEntry(item, entry); };
  return arrayOf<StorageEntry>(value, arena, entries, count, read);
}

// Null is a valid answer and leaves the group absent, which differs from an empty list: that one
// is present with count 0. The present flag is set last, so a group that failed half-way is not
// marked as usable.
Status parseEntryGroup(const json::Value& value, Arena& arena, EntryGroup& group) {
  group = EntryGroup{};
  if (value.isNull()) return {};
  auto readEntries = [&](const json::Value& list) { return parseEntryList(list, arena, group.entries, group.count); };
  VELL_TRY(json::readObject(value, {json::custom("entries", readEntries), json::boolean("more", group.more)}));
  group.present = true;
  return {};
}

Status parseSnapshotReply(std::string_view payload, Arena& arena, SnapshotReply& reply) {
  reply = SnapshotReply{};
  auto root = parsePayload(payload, arena);
  if (!root) return fail(root.error());
  // The slots follow the order of kStorageGroupWords: cookies 0, local 1, session 2.
  auto cookies = [&](const json::Value& v) { return parseEntryGroup(v, arena, reply.groups[0]); };
  auto local = [&](const json::Value& v) { return parseEntryGroup(v, arena, reply.groups[1]); };
  auto session = [&](const json::Value& v) { return parseEntryGroup(v, arena, reply.groups[2]); };
  auto mutation = [&](const json::Value& v) -> Status {
    // A null mutation and a missing one end the same way, with hasMutation false.
    if (v.isNull()) return {};
    auto word = parseMutationWord(v);
    if (!word) return fail(word.error());
    reply.hasMutation = true;
    reply.mutation = *word;
    return {};
  };
  VELL_TRY(json::readObject(**root, {json::custom("cookies", cookies), json::custom("local", local),
                                     json::custom("session", session), json::custom("mutation", mutation).optional()}));
  for (const EntryGroup& group : reply.groups) {
    if (!groupWithinLimits(group)) return fail(Error::LimitExceeded);
  }
  return {};
}

// Each of the two parts may be null on its own, so one can be absent while the other is filled. A
// part becomes present only after its whole object was read.
Status parseCatalogReply(std::string_view payload, Arena& arena, CatalogReply& reply) {
  reply = CatalogReply{};
  auto root = parsePayload(payload, arena);
  if (!root) return fail(root.error());
  auto readDatabase = [](const json::Value& value, DatabaseEntry& entry) -> Status {
    auto version = [&](const json::Value& v) -> Status {
      // Null leaves both version fields of the new element untouched; hasVersion is what tells a
      // missing version from a real number.
      if (v.isNull()) return {};
      auto number = json::readInteger<std::int64_t>(v);
      if (!number) return fail(number.error());
      entry.version = *number;
      entry.hasVersion = true;
      return {};
    };
    return json::readObject(value, {pageText("name", entry.name), json::custom("version", version),
                                    json::boolean("shortened", entry.shortened)});
  };
  auto readCache = [](const json::Value& value, CacheEntry& entry) -> Status {
    return json::readObject(value, {pageText("name", entry.name), json::boolean("shortened", entry.shortened)});
  };
  auto databases = [&](const json::Value& v) -> Status {
    if (v.isNull()) return {};
    auto entries = [&](const json::Value& list) {
      return arrayOf<DatabaseEntry>(list, arena, reply.indexedDb.entries, reply.indexedDb.count, readDatabase);
    };
    VELL_TRY(json::readObject(v, {json::custom("entries", entries), json::boolean("more", reply.indexedDb.more)}));
    reply.indexedDb.present = true;
    return {};
  };
  auto caches = [&](const json::Value& v) -> Status {
    if (v.isNull()) return {};
    auto entries = [&](const json::Value& list) {
      return arrayOf<CacheEntry>(list, arena, reply.cacheStorage.entries, reply.cacheStorage.count, readCache);
    };
    VELL_TRY(json::readObject(v, {json::custom("entries", entries), json::boolean("more", reply.cacheStorage.more)}));
    reply.cacheStorage.present = true;
    return {};
  };
  VELL_TRY(json::readObject(**root, {json::custom("indexedDB", databases), json::custom("cacheStorage", caches)}));
  // A generic lambda, because the two parts hold different entry types that share only the name
  // check. Catalog entries carry no value, so the value limit plays no role here.
  auto namesFit = [](const auto& part) {
    if (!part.present) return true;
    if (part.count > kGroupEntryLimit) return false;
    for (std::size_t i = 0; i < part.count; ++i) {
      if (part.entries[i].name.size() > kEntryNameLimit) return false;
    }
    return true;
  };
  if (!namesFit(reply.indexedDb) || !namesFit(reply.cacheStorage)) return fail(Error::LimitExceeded);
  return {};
}

// The offset must be the one that was requested, because the entry count is checked against it. A
// page with too few entries is refused just like one with too many.
Status parseStoragePageReply(std::string_view payload, std::uint32_t offset, Arena& arena, StoragePageReply& reply) {
  reply = StoragePageReply{};
  auto root = parsePayload(payload, arena);
  if (!root) return fail(root.error());
  auto entries = [&](const json::Value& v) { return parseEntryList(v, arena, reply.entries, reply.count); };
  VELL_TRY(json::readObject(**root, {json::custom("entries", entries),
                                     json::integer("total", reply.total).integral().digitStrings(),
                                     json::integer("storageCount", reply.storageCount).integral().digitStrings()}));
  if (reply.total > reply.storageCount) return fail(Error::LimitExceeded);
  // The comparison comes before the subtraction because the numbers are unsigned. With total 10
  // and offset 4 there are 6 left; with offset 12 the plain difference would wrap to 4294967294
  // and an honest empty page would be refused.
  const std::uint32_t remaining = offset >= reply.total ? 0 : reply.total - offset;
  const std::size_t expected = remaining < kGroupEntryLimit ? remaining : kGroupEntryLimit;
  if (reply.count != expected) return fail(Error::LimitExceeded);
  // Wraps the flat list as a group to reuse the name and value checks. The last member sets
  // present to true; with false the check would pass at once.
  EntryGroup group{reply.entries, reply.count, false, true};
  if (!groupWithinLimits(group)) return fail(Error::LimitExceeded);
  return {};
}

// Accepts one form more than the mutation words do: the index may also arrive as digits in a
// string. "changed", 2 and "2" all give the enumerator with value 2.
Result<QueryState> parseQueryState(const json::Value& value) {
  auto index = json::readEnum(value, kQueryStateWords, {.indices = true, .digitStrings = true});
  if (!index) return fail(index.error());
  return static_cast<QueryState>(*index);
}

Result<ValuePreview> parsePreview(const json::Value& value) {
  ValuePreview preview;
  VELL_TRY(json::readObject(value, {pageText("text", preview.text), json::boolean("shortened", preview.shortened)}));
  return preview;
}

// Both outputs are reset before anything is read, so a null key path reliably ends as present
// false with no parts, whatever the caller passed in. The compound flag is read separately and not
// derived from the number of parts.
Status parseKeyPath(const json::Value& value, Arena& arena, bool& present, KeyPathInfo& keyPath) {
  present = false;
  keyPath = KeyPathInfo{};
  if (value.isNull()) return {};
  auto readPart = [](const json::Value& v, std::string_view& part) -> Status {
    auto text = json::readText(v, {.allowNul = true});
    if (!text) return fail(text.error());
    part = *text;
    return {};
  };
  auto parts = [&](const json::Value& v) {
    return arrayOf<std::string_view>(v, arena, keyPath.parts, keyPath.count, readPart);
  };
  VELL_TRY(json::readObject(value, {json::custom("parts", parts), json::boolean("compound", keyPath.compound),
                                    json::boolean("shortened", keyPath.shortened)}));
  present = true;
  return {};
}

// Called once for each store while the outer store list is still being read; both levels allocate
// from the same arena.
Status parseIndexList(const json::Value& value, Arena& arena, const IndexInfo*& indexes, std::size_t& count) {
  auto readIndex = [&](const json::Value& v, IndexInfo& index) -> Status {
    auto keyPath = [&](const json::Value& k) { return parseKeyPath(k, arena, index.hasKeyPath, index.keyPath); };
    return json::readObject(v, {pageText("name", index.name), json::custom("keyPath", keyPath),
                                json::boolean("unique", index.unique), json::boolean("multiEntry", index.multiEntry),
                                json::boolean("shortened", index.shortened)});
  };
  return arrayOf<IndexInfo>(value, arena, indexes, count, readIndex);
}

// Only the state is required. A reply such as {"state":"pending"} therefore succeeds with no
// stores, and the caller has to look at the state before it treats an empty list as a database
// without stores.
Status parseStructureReply(std::string_view payload, Arena& arena, StructureReply& reply) {
  reply = StructureReply{};
  auto root = parsePayload(payload, arena);
  if (!root) return fail(root.error());
  auto readState = [&](const json::Value& v) -> Status {
    auto state = parseQueryState(v);
    if (!state) return fail(state.error());
    reply.state = *state;
    return {};
  };
  auto readStore = [&](const json::Value& v, StoreInfo& store) -> Status {
    auto keyPath = [&](const json::Value& k) { return parseKeyPath(k, arena, store.hasKeyPath, store.keyPath); };
    auto indexes = [&](const json::Value& list) { return parseIndexList(list, arena, store.indexes, store.indexCount); };
    return json::readObject(v, {pageText("name", store.name), json::boolean("shortened", store.shortened),
                                json::custom("keyPath", keyPath), json::boolean("autoIncrement", store.autoIncrement),
                                json::custom("indexes", indexes), json::boolean("more", store.more)});
  };
  auto stores = [&](const json::Value& v) {
    return arrayOf<StoreInfo>(v, arena, reply.stores, reply.storeCount, readStore);
  };
  return json::readObject(**root, {json::custom("state", readState), json::boolean("more", reply.more).optional(),
                                   json::custom("stores", stores).optional()});
}

// As with storage pages, the offset must be the requested one, since the next offset is checked
// against it. Records may be left out, which gives count 0.
Status parseRecordPageReply(std::string_view payload, std::uint16_t offset, Arena& arena, RecordPageReply& reply) {
  reply = RecordPageReply{};
  auto root = parsePayload(payload, arena);
  if (!root) return fail(root.error());
  auto readState = [&](const json::Value& v) -> Status {
    auto state = parseQueryState(v);
    if (!state) return fail(state.error());
    reply.state = *state;
    return {};
  };
  auto readRecord = [](const json::Value& v, RecordEntry& record) -> Status {
    auto key = [&](const json::Value& p) -> Status {
      auto preview = parsePreview(p);
      if (!preview) return fail(preview.error());
      record.key = *preview;
      return {};
    };
    auto value = [&](const json::Value& p) -> Status {
      auto preview = parsePreview(p);
      if (!preview) return fail(preview.error());
      record.value = *preview;
      return {};
    };
    return json::readObject(v, {json::custom("key", key), json::custom("value", value)});
  };
  auto records = [&](const json::Value& v) {
    return arrayOf<RecordEntry>(v, arena, reply.records, reply.count, readRecord);
  };
  VELL_TRY(json::readObject(**root, {json::custom("state", readState),
                                     json::integer("next", reply.next).integral().digitStrings().optional().nullable()
                                         .presence(reply.hasNext),
                                     json::boolean("capped", reply.capped).optional(),
                                     json::custom("records", records).optional()}));
  if (reply.count > kRecordPageSize) return fail(Error::LimitExceeded);
  // A next page must start exactly one page size further on and below the record limit. After
  // offset 0 only kRecordPageSize itself is accepted, so a reply cannot make the paging repeat,
  // skip or run on without end. The sum is computed at least as int, so a 16-bit offset does not
  // wrap in it.
  if (reply.hasNext && (reply.next != offset + kRecordPageSize || reply.next >= kRecordLimit)) {
    return fail(Error::LimitExceeded);
  }
  return {};
}

// "local" or 1 gives the group with value 1, the same numbering as the group slots of a snapshot
// reply.
Result<StorageGroup> parseStorageGroup(const json::Value& value) {
  auto index = json::readEnum(value, kStorageGroupWords, {.indices = true});
  if (!index) return fail(index.error());
  return static_cast<StorageGroup>(*index);
}

}  // namespace vell

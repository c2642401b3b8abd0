// Strict readers of the replies that the inspected page sends back: the site
// snapshot and catalog, storage pages, database structures and record pages,
// and the mutation words. Every parsed text lives in the caller's arena and
// keeps its length (page texts may hold NUL bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/result.h"
#include "profile/sitedata/site_data_types.h"

namespace vell {

// "saved" .. "failed", or a plain JSON integer 0 to 4.
Result<MutationResult> parseMutationWord(const json::Value& value);
// Exactly {"mutation": word}.
Result<MutationResult> parseMutationReply(std::string_view payload, Arena& arena);

// A snapshot payload that is a quoted error word: its code when it names one
// exactly, InvalidResult for any other quoted text; none when the payload is
// not a quoted text.
std::optional<SiteDataFailure> parseSnapshotErrorWord(std::string_view payload);

struct SnapshotReply {
  EntryGroup groups[3];
  bool hasMutation = false;
  MutationResult mutation = MutationResult::Saved;
};
// The snapshot object with its limits (32 entries, 512-byte names,
// 2,048-byte values).
Status parseSnapshotReply(std::string_view payload, Arena& arena, SnapshotReply& reply);

struct CatalogReply {
  CatalogPart<DatabaseEntry> indexedDb;
  CatalogPart<CacheEntry> cacheStorage;
};
Status parseCatalogReply(std::string_view payload, Arena& arena, CatalogReply& reply);

// An entry group: {"entries": [...], "more": bool}.
Status parseEntryGroup(const json::Value& value, Arena& arena, EntryGroup& group);
// An array of {"name","value","shortened"} entries.
Status parseEntryList(const json::Value& value, Arena& arena, const StorageEntry*& entries, std::size_t& count);

struct StoragePageReply {
  const StorageEntry* entries = nullptr;
  std::size_t count = 0;
  std::uint32_t total = 0;
  std::uint32_t storageCount = 0;
};
// The storage page with its count rules for the page's offset.
Status parseStoragePageReply(std::string_view payload, std::uint32_t offset, Arena& arena, StoragePageReply& reply);

struct StructureReply {
  QueryState state = QueryState::Pending;
  bool more = false;
  const StoreInfo* stores = nullptr;
  std::size_t storeCount = 0;
};
Status parseStructureReply(std::string_view payload, Arena& arena, StructureReply& reply);

struct RecordPageReply {
  QueryState state = QueryState::Pending;
  bool hasNext = false;
  std::uint16_t next = 0;
  bool capped = false;
  const RecordEntry* records = nullptr;
  std::size_t count = 0;
};
// The record page with its checks for the page's offset (10 records at
// most, "next" the offset plus 10 and below 200).
Status parseRecordPageReply(std::string_view payload, std::uint16_t offset, Arena& arena, RecordPageReply& reply);

Result<QueryState> parseQueryState(const json::Value& value);
Result<ValuePreview> parsePreview(const json::Value& value);
// Null gives present false.
Status parseKeyPath(const json::Value& value, Arena& arena, bool& present, KeyPathInfo& keyPath);
Status parseIndexList(const json::Value& value, Arena& arena, const IndexInfo*& indexes, std::size_t& count);

// "cookies", "local", "session" or a plain JSON integer 0 to 2.
Result<StorageGroup> parseStorageGroup(const json::Value& value);

}  // namespace vell

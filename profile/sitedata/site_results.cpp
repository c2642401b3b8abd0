// Cache Storage removal, and the results that the plug-in API reads from the
// session's caches with their JSON writers.
#include <array>

#include "common/display_text.h"
#include "profile/sitedata/request_text.h"
#include "profile/sitedata/site_inspector.h"

namespace vell {

// --- Cache Storage removal.

ChangeOutcome SiteInspector::removeCacheWithConfirmation(std::uint64_t callerTab, std::string_view callerId,
                                                         std::uint32_t entryIndex, std::uint64_t generation) {
  // Every refusal before the dialog gives Unavailable; Cancelled is kept for a user who says no.
  // An open confirmation blocks a second one, so two dialogs cannot compete for the same session.
  if (session_.confirmationOpen || !findInspectorTarget(callerTab, callerId, Permission::SiteDataCacheWrite)) {
    return ChangeOutcome::Unavailable;
  }
  // The index means something only in the catalog of this generation. Any refresh or change raises
  // the generation, so an index taken from an older list is refused instead of naming a different
  // cache.
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation || !catalog_.cached || !catalog_.cacheStorage.present ||
      entryIndex >= catalog_.cacheStorage.count) {
    return ChangeOutcome::Unavailable;
  }
  const CacheEntry& entry = catalog_.cacheStorage.entries[entryIndex];
  // A shortened name is not the full name of the cache, so a removal by that name could miss it or
  // hit another one.
  if (entry.shortened || entry.name.empty()) return ChangeOutcome::Unavailable;
  RequestText rendered;
  if (!rendered.buildJson(jsonTextRoom(entry.name.size()) + 8, [&](json::Writer& w) { writeJsonText(w, entry.name); })) {
    return ChangeOutcome::Unavailable;
  }
  // The question is built in a local buffer, so it does not depend on the catalog's arena while
  // the dialog is open. If any piece does not fit, no dialog appears, because a cut question could
  // hide which cache is meant.
  char text[8192];
  std::size_t length = 0;
  const bool fits = appendPlainText(text, sizeof text, length, "删除来源 ") &&
                    appendDisplayText(text, sizeof text, length, session_.originText()) &&
                    appendPlainText(text, sizeof text, length, " 的缓存 ") &&
                    appendDisplayText(text, sizeof text, length, rendered.text()) &&
                    appendPlainText(text, sizeof text, length, "？\n此缓存中的全部响应都会移除。");
  if (!fits) return ChangeOutcome::Unavailable;
  session_.confirmationOpen = true;
  const bool confirmed = host_.showConfirmDialog("删除站点缓存？", {text, length});
  // Cleared before any return, since a flag left set after a cancel would refuse all later
  // removals.
  session_.confirmationOpen = false;
  if (!confirmed) return ChangeOutcome::Cancelled;
  // The tab, the grants or the page may have changed while the dialog was open, so the gate runs
  // again. The generation, the catalog and the index are checked again in postCacheRemoval.
  if (!findInspectorTarget(callerTab, callerId, Permission::SiteDataCacheWrite)) return ChangeOutcome::Unavailable;
  return postCacheRemoval(callerTab, callerId, generation, entryIndex) ? ChangeOutcome::Started
                                                                       : ChangeOutcome::Unavailable;
}

// Sends the removal and leaves the session Pending until onCacheRemovalMessage gets the reply.
// False can also come after the caches were emptied, when the post itself fails; postPageMutation
// has then already set the state to Failed.
bool SiteInspector::postCacheRemoval(std::uint64_t callerTab, std::string_view callerId, std::uint64_t generation,
                                     std::uint32_t entryIndex) {
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation || !catalog_.cached || !catalog_.cacheStorage.present ||
      entryIndex >= catalog_.cacheStorage.count) {
    return false;
  }
  const CacheEntry& entry = catalog_.cacheStorage.entries[entryIndex];
  if (entry.shortened || entry.name.empty()) return false;
  // The largest 64-bit number has 20 digits, which leaves one byte to spare.
  char number[21];
  // Read before beginPageMutation raises the generation. For a catalog of generation 7 the
  // argument carries "7" as previous, while the message itself goes out with request number 8.
  const std::size_t numberLength = formatRequestNumber(session_.generation, number);
  RequestText argument;
  const bool built = argument.buildJson(jsonTextRoom(entry.name.size()) + 64, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("name");
    writeJsonText(writer, entry.name);
    writer.key("previous");
    writeJsonText(writer, {number, numberLength});
    writer.endObject();
  });
  if (!built) return false;
  // Must come after the argument is built: it resets the catalog's arena, and from here on the
  // entry and its name are no longer usable.
  beginPageMutation();
  if (!postPageMutation(SitePageMessage::RemoveSiteCache, session_.generation, argument.text())) return false;
  // Set after beginPageMutation, which clears this record through resetSiteDataCaches. Without it
  // onCacheRemovalMessage would ignore the reply and the session would run into its deadline.
  session_.pendingMutation = PendingMutation{0, MutationKind::CacheRemoval, true};
  return true;
}

void SiteInspector::onCacheRemovalMessage(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) {
  if (host_.shuttingDown()) return;
  const PendingMutation& pending = session_.pendingMutation;
  // A timeout or a reset clears the pending record, so a reply that comes after either of them is
  // dropped here, as is a reply to another kind of change.
  if (!pending.pending || pending.kind != MutationKind::CacheRemoval) return;
  // Zero is refused explicitly because a session without an inspected tab also stores 0 and would
  // otherwise match.
  if (tabId == 0 || tabId != session_.inspectedTabId || requestNumber != session_.generation) return;
  onMutationReply(payload);
}

// --- Results for the plug-in API.

SiteDataStatus SiteInspector::getSiteDataStatus(std::uint64_t callerTab, std::string_view callerId, bool writable,
                                                bool cookieDetails, bool cacheWritable, bool recordPreview) {
  SiteDataStatus status;
  // A caller that does not own the session gets the untouched default status, so it learns neither
  // the origin nor the state. The four permission flags are passed through from the arguments and
  // are not checked here.
  if (!callerMatches(callerTab, callerId)) return status;
  status.origin = session_.originText();
  status.generation = session_.generation;
  status.state = session_.state;
  status.failure = session_.failure;
  status.mutation = session_.mutation;
  status.writable = writable;
  status.cookieDetails = cookieDetails;
  status.cacheWritable = cacheWritable;
  status.recordPreview = recordPreview;
  return status;
}

SiteEntryList SiteInspector::listSiteDataEntries(std::uint64_t callerTab, std::string_view callerId,
                                                 StorageGroup group, EntrySummary (&summaries)[kGroupEntryLimit]) {
  SiteEntryList list;
  // The answer has three levels: not present when the caller or state is wrong, present but not
  // available when the group was not delivered, and available with entries, possibly none.
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready) return list;
  list.present = true;
  list.generation = session_.generation;
  if (!groupPresent(group)) return list;
  const EntryGroup& cached = snapshot_.groups[checkIndex(static_cast<std::size_t>(group), 3)];
  check(cached.count <= kGroupEntryLimit, "entry group over its limit");
  list.available = true;
  list.more = cached.more;
  for (std::size_t i = 0; i < cached.count; ++i) {
    // Only the size of the value is handed out. The position becomes the id, which getStorageValue
    // later takes as its index together with the generation.
    summaries[i] = EntrySummary{cached.entries[i].name, cached.entries[i].value.size(), static_cast<std::uint32_t>(i),
                                cached.entries[i].shortened};
  }
  list.count = cached.count;
  return list;
}

SiteCatalogView SiteInspector::getSiteCatalog(std::uint64_t callerTab, std::string_view callerId,
                                              bool cacheStorageWanted) {
  SiteCatalogView view;
  // The catalogRequested flag stays set after a failed request, so a failure is reported as state
  // 2 and not as an absent view.
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready || !session_.catalogRequested) {
    return view;
  }
  view.present = true;
  view.generation = session_.generation;
  if (catalog_.cached) {
    // State 1 means a catalog is held, 0 that the reply is still awaited, and 2 that the request
    // ended without one, through a failed post, a timeout or an unreadable reply.
    view.state = 1;
    if (cacheStorageWanted) {
      view.cacheStorage = catalog_.cacheStorage;
    } else {
      view.indexedDb = catalog_.indexedDb;
    }
  } else {
    view.state = session_.catalogPending ? 0 : 2;
  }
  return view;
}

// Finds one value by reference, in the snapshot or in the current storage page. The returned view
// points to text in an arena, so it must be used before the next reset of that cache.
std::optional<std::string_view> SiteInspector::getStorageValue(std::uint64_t callerTab, std::string_view callerId,
                                                               const StorageValueReference& reference) {
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      reference.generation != session_.generation) {
    return std::nullopt;
  }
  if (!reference.fromPage) {
    if (!groupPresent(reference.group)) return std::nullopt;
    const EntryGroup& cached = snapshot_.groups[checkIndex(static_cast<std::size_t>(reference.group), 3)];
    if (reference.index >= cached.count) return std::nullopt;
    return cached.entries[reference.index].value;
  }
  // One generation can see several storage pages, so the revision and the group must match as
  // well. Otherwise index 3 of an earlier page would give the value of a different entry on the
  // current one.
  if (!storagePage_.valid || storagePage_.revision != reference.pageRevision ||
      storagePage_.group != reference.group || !storagePage_.resultPresent || reference.index >= storagePage_.count) {
    return std::nullopt;
  }
  return storagePage_.entries[reference.index].value;
}

// Takes no caller and does not compare the generation or offset with the stored page; it only
// echoes them. The caller must therefore pass those of the page it asked for.
StoragePageView SiteInspector::getStoragePageResult(std::uint64_t generation, std::uint32_t offset,
                                                    EntrySummary (&summaries)[kGroupEntryLimit]) {
  StoragePageView view;
  view.generation = generation;
  view.pageRevision = storagePage_.revision;
  view.offset = offset;
  if (storagePage_.resultPresent) {
    check(storagePage_.count <= kGroupEntryLimit, "storage page over its limit");
    view.state = QueryState::Ready;
    view.total = storagePage_.total;
    view.storageCount = storagePage_.storageCount;
    for (std::size_t i = 0; i < storagePage_.count; ++i) {
      const StorageEntry& entry = storagePage_.entries[i];
      summaries[i] = EntrySummary{entry.name, entry.value.size(), static_cast<std::uint32_t>(i), entry.shortened};
    }
    view.count = storagePage_.count;
  } else {
    // A page whose deadline has passed is no longer pending and has no result, so it reads as
    // Unavailable.
    view.state = storagePage_.pending ? QueryState::Pending : QueryState::Unavailable;
  }
  return view;
}

DatabaseView SiteInspector::getDatabaseResult(std::uint64_t callerTab, std::string_view callerId,
                                              std::uint64_t generation, std::uint32_t index) {
  DatabaseView view;
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation || inspectableDatabase(index) == nullptr || !structure_.active) {
    return view;
  }
  view.present = true;
  view.generation = session_.generation;
  view.index = index;
  // A structure held for another database counts as Pending for this index, so its stores are
  // never shown under the wrong database.
  if (structure_.databaseIndex != index || structure_.pending) {
    view.state = QueryState::Pending;
    return view;
  }
  view.revision = structure_.revision;
  if (structure_.resultPresent) {
    view.state = structure_.state;
    view.more = structure_.more;
    view.stores = structure_.stores;
    view.storeCount = structure_.storeCount;
  } else {
    view.state = QueryState::Unavailable;
  }
  return view;
}

RecordPageView SiteInspector::getRecordPageResult(std::uint32_t storeIndex, std::uint16_t offset) {
  RecordPageView view;
  view.offset = offset;
  if (!recordPage_.valid) return view;
  // A page for another store or offset is reported as Pending, and its records are not handed out.
  // The view still carries the offset that was asked for.
  if (recordPage_.storeIndex != storeIndex || recordPage_.offset != offset || recordPage_.pending) {
    view.state = QueryState::Pending;
    return view;
  }
  if (!recordPage_.resultPresent) return view;
  view.state = recordPage_.state;
  view.pageRevision = recordPage_.revision;
  view.hasNext = recordPage_.hasNext;
  view.next = recordPage_.next;
  view.capped = recordPage_.capped;
  view.records = recordPage_.records;
  view.count = recordPage_.count;
  return view;
}

void writeQueryStateWord(json::Writer& writer, QueryState state) {
  // The state's number is the index, so the order must follow the values of QueryState: 1 gives
  // "ready".
  constexpr std::array<std::string_view, 4> words = {"pending", "ready", "changed", "unavailable"};
  writer.string(words[checkIndex(static_cast<std::size_t>(state), words.size())]);
}

void writeClippedText(json::Writer& writer, std::string_view text, bool shortened) {
  writer.beginObject();
  writer.member("text", text);
  writer.member("shortened", shortened);
  writer.endObject();
}

// A null pointer is written as JSON null. Otherwise parts is an array even for a single part, so
// readers need only one form.
void writeKeyPath(json::Writer& writer, const KeyPathInfo* keyPath) {
  if (keyPath == nullptr) {
    writer.null();
    return;
  }
  writer.beginObject();
  writer.key("parts");
  writer.beginArray();
  for (std::size_t i = 0; i < keyPath->count; ++i) writer.string(keyPath->parts[i]);
  writer.endArray();
  writer.member("compound", keyPath->compound);
  writer.member("shortened", keyPath->shortened);
  writer.endObject();
}

// The value itself is not written. An entry "theme" with the value "dark" in first place becomes
// id 0, length 4.
void writeNamedLengthEntries(json::Writer& writer, const EntrySummary* entries, std::size_t count) {
  writer.beginArray();
  for (std::size_t i = 0; i < count; ++i) {
    writer.beginObject();
    writer.member("id", entries[i].id);
    writer.member("name", entries[i].name);
    writer.member("length", entries[i].length);
    writer.member("shortened", entries[i].shortened);
    writer.endObject();
  }
  writer.endArray();
}

void writeCookieRows(json::Writer& writer, const CookieRow* rows, std::size_t count) {
  writer.beginArray();
  for (std::size_t i = 0; i < count; ++i) {
    const CookieRow& row = rows[i];
    writer.beginObject();
    writer.member("id", row.id);
    writer.member("name", row.name);
    writer.member("domain", row.domain);
    writer.member("path", row.path);
    writer.key("expiresAt");
    // A cookie without an expiry gets null, which keeps it apart from one whose expiry is the
    // number 0.
    if (row.hasExpires) writer.integer(row.expires); else writer.null();
    writer.member("httpOnly", row.httpOnly);
    writer.member("secure", row.secure);
    writer.member("length", row.length);
    writer.member("shortened", row.shortened);
    writer.member("metadataShortened", row.metadataShortened);
    writer.member("removable", row.removable);
    writer.endObject();
  }
  writer.endArray();
}

}  // namespace vell

// The inspection session: opening, refreshing, the gate of every change,
// deadlines and the resets that other subsystems trigger.
#include <cstring>

#include "common/defect.h"
#include "common/text.h"
#include "profile/address.h"
#include "profile/sitedata/site_inspector.h"
#include "profile/sitedata/site_replies.h"

namespace vell {

SiteInspector::SiteInspector(SiteDataHost& host, const Clock& clock) : host_(host), clock_(clock) {}
SiteInspector::~SiteInspector() = default;

// Cuts the address before the first slash, question mark or hash after the scheme, so a port stays
// in. It expects an http or https address and does not check that. With an 8-character prefix and
// a 9-character host, the search starts at 8, stops at 17 and returns the first 17 characters. The
// result is a view into the argument.
std::string_view cutSiteOrigin(std::string_view address) {
  std::size_t start = 0;
  if (address.size() > 4 && address[4] == ':') {
    start = 7;  // "http://"
  } else {
    start = 8;  // "https://"
  }
  if (start > address.size()) return address;
  const std::size_t end = address.find_first_of("/?#", start);
  return address.substr(0, end == std::string_view::npos ? address.size() : end);
}

bool SiteInspector::callerMatches(std::uint64_t callerTab, std::string_view callerId) const {
  // A cleared session holds tab 0 and an empty owner, so without the zero test a caller with tab 0
  // and an empty id would match it.
  return callerTab != 0 && callerTab == session_.boundPageTabId && callerId == session_.ownerId();
}

bool SiteInspector::tabIsInspectable(std::uint64_t tabId) {
  const SiteTabFacts facts = host_.tabFacts(tabId);
  return facts.exists && facts.hasView && !facts.internalPage && !facts.loading && facts.loadFinished;
}

// Leaves the generation alone, so the numbers keep rising across sessions and a reply meant for an
// earlier session cannot match a later one. The confirmationOpen flag also stays, as a dialog may
// still be on screen.
void SiteInspector::clearSession() {
  session_.inspectedTabId = 0;
  session_.boundPageTabId = 0;
  session_.ownerLength = 0;
  std::memset(session_.owner, 0, sizeof session_.owner);
  session_.originLength = 0;
  session_.origin[0] = '\0';
  session_.state = SiteDataState::Idle;
  session_.failure.clear();
  session_.mutation.clear();
}

void SiteInspector::fullReset() {
  resetSiteDataCaches();
  clearSession();
}

bool SiteInspector::openSiteDataForTab(std::string_view ownerId, std::uint64_t tabId, std::string_view tabAddress) {
  if (host_.shuttingDown() || !host_.hasTabs()) return false;
  if (host_.activeTabId() != tabId || !tabIsInspectable(tabId)) return false;
  char address[kOriginCapacity + 1];
  const std::string_view committed = host_.committedAddress(tabId, address, sizeof address);
  // The address the user acted on must still be the committed one; a navigation in between makes
  // them differ and the session is not opened.
  if (committed.size() > kOriginCapacity || committed != tabAddress || !isAcceptableAddress(committed)) return false;
  check(ownerId.size() < kOwnerIdCapacity, "plug-in id longer than its field");
  // The snapshot is requested before the plug-in page opens. A failed request does not stop the
  // opening; it shows up as the Failed state.
  startSiteDataSession(ownerId, tabId, cutSiteOrigin(committed));
  if (!host_.openPluginPage(ownerId)) {
    fullReset();
    return false;
  }
  // Read only after the page was opened, since the active tab was the inspected one until then.
  // While this field is 0, callerMatches refuses everyone.
  session_.boundPageTabId = host_.activeTabId();
  return true;
}

void SiteInspector::startSiteDataSession(std::string_view ownerId, std::uint64_t inspectedTabId,
                                         std::string_view origin) {
  check(ownerId.size() < kOwnerIdCapacity, "plug-in id longer than its field");
  // One byte of the field is kept for the terminating zero.
  check(origin.size() <= kOriginCapacity - 1, "origin longer than its field");
  fullReset();
  std::memcpy(session_.owner, ownerId.data(), ownerId.size());
  session_.ownerLength = ownerId.size();
  std::memcpy(session_.origin, origin.data(), origin.size());
  session_.origin[origin.size()] = '\0';
  session_.originLength = origin.size();
  session_.inspectedTabId = inspectedTabId;
  requestSiteSnapshot();
}

// Starts a new generation with empty caches. It refuses while a change is outstanding, because the
// reset would drop the record that the change's reply is matched against.
bool SiteInspector::requestSiteSnapshot() {
  if (session_.pendingMutation.pending || pendingCookieDeletion_.present) return false;
  resetSiteDataCaches();
  // Replies are matched by this number, so raising it makes every reply to an earlier request
  // stale.
  session_.generation = checkedAdd<std::uint64_t>(session_.generation, 1);
  session_.deadline = clock_.tickMs() + kSiteRequestTimeoutMs;
  // Set before the post, since onSiteSnapshot accepts a snapshot only in the Pending state.
  session_.state = SiteDataState::Pending;
  session_.failure.clear();
  session_.mutation.clear();
  if (!host_.postPageMessage(session_.inspectedTabId, SitePageMessage::InspectSite, session_.generation, "null")) {
    session_.state = SiteDataState::Failed;
    session_.failure.set(SiteDataFailure::EngineUnavailable);
    return false;
  }
  return session_.state == SiteDataState::Pending;
}

void SiteInspector::requestSiteCatalog() {
  // One catalog request is made per generation. The flag survives a failure or timeout, so another
  // attempt needs a new snapshot first.
  if (session_.state != SiteDataState::Ready || session_.catalogRequested) return;
  session_.catalogRequested = true;
  session_.catalogDeadline = clock_.tickMs() + kSiteRequestTimeoutMs;
  session_.catalogPending = true;
  if (!host_.postPageMessage(session_.inspectedTabId, SitePageMessage::InspectCatalog, session_.generation, "null")) {
    session_.catalogDeadline = 0;
    session_.catalogPending = false;
  }
}

bool SiteInspector::refreshSiteData(std::uint64_t callerTab, std::string_view callerId, SiteRefreshMode mode) {
  if (host_.shuttingDown() || !host_.hasTabs() || host_.activeTabId() != callerTab) return false;
  if (!callerMatches(callerTab, callerId)) return false;
  if (session_.inspectedTabId == 0 || !tabIsInspectable(session_.inspectedTabId)) return false;
  switch (mode) {
    case SiteRefreshMode::Catalog:
      requestSiteCatalog();
      // True says only that the mode was handled. Whether a catalog was requested or arrived is
      // seen through getSiteCatalog.
      return true;
    case SiteRefreshMode::Snapshot:
      return requestSiteSnapshot();
    case SiteRefreshMode::Inspector:
      if (!host_.hasActivePermission(Permission::PageInspect)) return false;
      host_.activateTab(session_.inspectedTabId);
      return host_.showInspector(session_.inspectedTabId, 2, 2);
  }
  return false;
}

bool SiteInspector::pluginHolds(std::string_view pluginId, Permission permission) {
  const auto grants = host_.enabledPluginGrants(pluginId);
  return grants.has_value() && maskHolds(*grants, permission);
}

// Looks at the tab and its address but not at loading; findInspectorTarget adds that test for
// changes.
bool SiteInspector::canInspectTab(std::uint64_t tabId) {
  const SiteTabFacts facts = host_.tabFacts(tabId);
  if (!facts.exists || !facts.committed || !facts.live || facts.internalPage || !facts.hasView) return false;
  char address[kOriginCapacity + 1];
  const std::string_view committed = host_.committedAddress(tabId, address, sizeof address);
  return committed.size() <= kOriginCapacity && isHttpAddress(committed);
}

std::optional<std::uint64_t> SiteInspector::findInspectorTarget(std::uint64_t callerTab, std::string_view callerId,
                                                                Permission permission) {
  if (host_.shuttingDown() || !host_.hasTabs() || host_.activeTabId() != callerTab) return std::nullopt;
  const auto grants = host_.enabledPluginGrants(callerId);
  // Permission to change data is not enough by itself: the caller must also hold SiteDataRead.
  if (!grants || !maskHolds(*grants, Permission::SiteDataRead) || !maskHolds(*grants, permission)) return std::nullopt;
  if (!callerMatches(callerTab, callerId) || session_.inspectedTabId == 0) return std::nullopt;
  const std::uint64_t inspected = session_.inspectedTabId;
  if (!canInspectTab(inspected)) return std::nullopt;
  const SiteTabFacts facts = host_.tabFacts(inspected);
  if (facts.loading || !facts.loadFinished) return std::nullopt;
  return inspected;
}

// Empties the caches and moves to a new generation without sending anything. Whatever a change
// needs from the caches must be copied out first, and its pending record must be set afterwards,
// because the reset clears both.
void SiteInspector::beginPageMutation() {
  resetSiteDataCaches();
  session_.generation = checkedAdd<std::uint64_t>(session_.generation, 1);
  session_.deadline = clock_.tickMs() + kSiteRequestTimeoutMs;
  session_.state = SiteDataState::Pending;
  session_.failure.clear();
  session_.mutation.clear();
}

bool SiteInspector::postPageMutation(SitePageMessage message, std::uint64_t requestNumber,
                                     std::string_view argument) {
  if (!host_.postPageMessage(session_.inspectedTabId, message, requestNumber, argument)) {
    // Fails the session at once; otherwise it would stay Pending until the deadline although no
    // reply can come.
    session_.state = SiteDataState::Failed;
    session_.failure.set(SiteDataFailure::EngineUnavailable);
    return false;
  }
  return true;
}

// Unlike requestSiteSnapshot, this keeps the generation and the mutation result, so the result of
// the change is still there when the new snapshot arrives. The state is left as Pending with a
// fresh deadline.
void SiteInspector::rereadSnapshot() {
  session_.deadline = clock_.tickMs() + kSiteRequestTimeoutMs;
  if (!host_.postPageMessage(session_.inspectedTabId, SitePageMessage::InspectSite, session_.generation, "null")) {
    session_.state = SiteDataState::Failed;
    session_.failure.set(SiteDataFailure::EngineUnavailable);
  }
}

void SiteInspector::onMutationReply(std::string_view payload) {
  // Cleared first, so a repeated reply to the same change finds nothing pending and is ignored.
  session_.pendingMutation = PendingMutation{};
  // A temporary arena of 16,384 bytes is enough to outlast the parse, as the result is a plain
  // enum value that keeps no text in it.
  Arena arena(1u << 14);
  auto word = parseMutationReply(payload, arena);
  if (!word) {
    session_.state = SiteDataState::Failed;
    session_.failure.set(SiteDataFailure::EngineUnavailable);
    return;
  }
  // A word that reports failure is stored too, and the snapshot is read again either way, because
  // the caches were emptied when the change began.
  session_.mutation.set(*word);
  rereadSnapshot();
}

void SiteInspector::onTick() {
  const std::uint64_t now = clock_.tickMs();
  // The smaller requests time out without touching the session state: only their pending flag
  // ends, and their readers then report an unavailable result.
  if (session_.catalogPending && now >= session_.catalogDeadline) {
    session_.catalogPending = false;
    session_.catalogDeadline = 0;
  }
  if (storagePage_.pending && now >= storagePage_.deadline) {
    storagePage_.pending = false;
    storagePage_.deadline = 0;
  }
  if (structure_.pending && now >= structure_.deadline) {
    structure_.pending = false;
    structure_.deadline = 0;
  }
  if (recordPage_.pending && now >= recordPage_.deadline) {
    recordPage_.pending = false;
    recordPage_.deadline = 0;
  }
  if (session_.state == SiteDataState::Pending && now >= session_.deadline) {
    // Covers snapshots and changes alike. Dropping both pending records lets requestSiteSnapshot
    // run again, which it would otherwise refuse.
    session_.pendingMutation = PendingMutation{};
    dropPendingCookieDeletion();
    session_.state = SiteDataState::Failed;
    session_.failure.set(SiteDataFailure::TimedOut);
  } else if (session_.state == SiteDataState::Ready && now >= session_.deadline) {
    // While Ready, the same deadline field holds the lifetime of the snapshot. The owner and tab
    // stay bound after expiry, so a refresh can bring the data back.
    resetSiteDataCaches();
    session_.state = SiteDataState::Expired;
  }
}

// Empties everything read from the page but leaves state, generation, deadline and the last
// results to the caller, which must set them. Views handed out earlier become invalid.
void SiteInspector::resetSiteDataCaches() {
  session_.pendingMutation = PendingMutation{};
  snapshot_.arena.reset();
  // The groups point into the arena just reset, so they must be emptied with it.
  for (EntryGroup& group : snapshot_.groups) group = EntryGroup{};
  snapshot_.present = false;
  freeDatabaseResultCaches();
  dropPendingCookieDeletion();
  storagePageArena_.reset();
  storagePage_ = StoragePage{};
  catalog_.arena.reset();
  catalog_.indexedDb = {};
  catalog_.cacheStorage = {};
  catalog_.cached = false;
  session_.catalogRequested = false;
  session_.catalogPending = false;
  session_.catalogDeadline = 0;
  freeIndexedDbCaches();
}

void SiteInspector::freeIndexedDbCaches() {
  structureArena_.reset();
  structure_ = DatabaseStructure{};
  recordPageArena_.reset();
  recordPage_ = RecordPage{};
}

// Releases the two cookie results; the IndexedDB structure and records belong to
// freeIndexedDbCaches.
void SiteInspector::freeDatabaseResultCaches() {
  overviewCookies_.reset();
  detailsCookies_.reset();
}

void SiteInspector::dropPendingCookieDeletion() {
  pendingCookieDeletion_.page.reset();
  pendingCookieDeletion_.row = 0;
  pendingCookieDeletion_.present = false;
}

void SiteInspector::endInspectionOfTab(std::uint64_t tabId) {
  if (tabId == 0 || tabId != session_.inspectedTabId) return;
  resetSiteDataCaches();
  // The owner and its page tab stay, so the page can still read the Ended state, while the zero
  // makes any refresh fail.
  session_.inspectedTabId = 0;
  session_.state = SiteDataState::Ended;
  session_.failure.clear();
  session_.mutation.clear();
}

void SiteInspector::endSiteSessionForTab(std::uint64_t tabId) {
  if (tabId == 0) return;
  // Losing the plug-in's own page ends the whole session, while losing the inspected tab only ends
  // the inspection.
  if (tabId == session_.boundPageTabId) {
    fullReset();
  } else {
    endInspectionOfTab(tabId);
  }
}

void SiteInspector::resetSiteSessionOnSignal(int bit) {
  if (bit == 1) fullReset();
}

// Drops the cookie results and the storage page; the snapshot, catalog and IndexedDB results are
// kept.
void SiteInspector::onOwnerPageActivated() {
  freeDatabaseResultCaches();
  storagePageArena_.reset();
  storagePage_ = StoragePage{};
}

void SiteInspector::onOwnerAccessChanged(bool ownerStillUsable, bool holdsCookieDetails, bool holdsRecords) {
  if (!ownerStillUsable) {
    fullReset();
    return;
  }
  if (!holdsCookieDetails) freeDatabaseResultCaches();
  // Only the record page depends on this permission; the database structure remains.
  if (!holdsRecords) {
    recordPageArena_.reset();
    recordPage_ = RecordPage{};
  }
}

// --- Snapshot and catalog replies.

void SiteInspector::onSiteSnapshot(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload,
                                   bool isCatalog) {
  if (host_.shuttingDown() || tabId == 0 || tabId != session_.inspectedTabId) return;
  if (requestNumber != session_.generation) return;
  if (isCatalog) {
    // A catalog is taken once, and only while its snapshot is valid. After a timeout the pending
    // flag is off, so a late reply is dropped.
    if (session_.state != SiteDataState::Ready || !session_.catalogPending) return;
    session_.catalogPending = false;
    session_.catalogDeadline = 0;
    acceptCatalog(payload);
    return;
  }
  if (session_.state != SiteDataState::Pending) return;
  acceptSnapshot(payload);
}

void SiteInspector::acceptSnapshot(std::string_view payload) {
  // Failure is assumed first, so each early return below leaves a correct state.
  session_.state = SiteDataState::Failed;
  session_.failure.set(SiteDataFailure::InvalidResult);
  if (const auto word = parseSnapshotErrorWord(payload)) {
    session_.failure.set(*word);
    dropPendingCookieDeletion();
    return;
  }
  snapshot_.arena.reset();
  SnapshotReply reply;
  if (!parseSnapshotReply(payload, snapshot_.arena, reply)) {
    // A failed parse may have left texts in the arena. The groups are copied only after success,
    // so none of them points there.
    snapshot_.arena.reset();
    dropPendingCookieDeletion();
    return;
  }
  for (std::size_t i = 0; i < 3; ++i) snapshot_.groups[i] = reply.groups[i];
  snapshot_.present = true;
  session_.state = SiteDataState::Ready;
  session_.failure.clear();
  if (reply.hasMutation) session_.mutation.set(reply.mutation);
  // The page's claim that a cookie was removed is tested with isCookieGone once the new snapshot
  // is in place, and becomes Failed if the test does not hold. This must run before the pending
  // deletion is dropped.
  if (session_.mutation.present && session_.mutation.value == MutationResult::Removed &&
      pendingCookieDeletion_.present && !isCookieGone()) {
    session_.mutation.set(MutationResult::Failed);
  }
  session_.deadline = clock_.tickMs() + kSnapshotLifetimeMs;
  dropPendingCookieDeletion();
}

// On a bad reply cached stays false and the session stays Ready, so only the catalog is reported
// as unavailable.
void SiteInspector::acceptCatalog(std::string_view payload) {
  catalog_.arena.reset();
  CatalogReply reply;
  if (!parseCatalogReply(payload, catalog_.arena, reply)) {
    catalog_.arena.reset();
    return;
  }
  catalog_.indexedDb = reply.indexedDb;
  catalog_.cacheStorage = reply.cacheStorage;
  catalog_.cached = true;
}

}  // namespace vell

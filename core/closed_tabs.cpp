/*
 * Keeps closed tabs packed from index 0; eviction and clearing release the session reference an
 * entry owns, and listing hands out text views without copying, so its rows hold only while the
 * list is unchanged.
 */
#include "core/closed_tabs.h"

#include <cstring>

#include "common/text.h"
#include "core/tab_loading.h"

namespace vell {
namespace {

// Valid UTF-8 cut at a character boundary to 192 bytes; empty otherwise.
std::string_view listingText(std::string_view text) {
  if (!isValidUtf8(text)) return {};
  return text.substr(0, utf8PrefixLength(text, kClosedTabListTextLimit));
}

}  // namespace

void pushClosedTab(ClosedTabList& list, CoreEngine& views, const ClosedTab& record) {
  if (list.count == kMaxClosedTabs) {
    // Released before the shift, which overwrites this pointer.
    if (list.entries[0].sessionSnapshot != nullptr) views.releaseSessionState(list.entries[0].sessionSnapshot);
    // Entries 1 to 11 slide down to 0 to 10, overlapping ranges that memcpy may not handle; the
    // new record then lands at index 11.
    std::memmove(static_cast<void*>(&list.entries[0]), &list.entries[1], sizeof(ClosedTab) * (kMaxClosedTabs - 1));
    list.count -= 1;
  }
  ClosedTab& entry = list.entries[list.count];
  std::memcpy(static_cast<void*>(&entry), &record, sizeof entry);
  entry.closedId = list.nextClosedId++;
  list.count += 1;
}

std::size_t listClosedTabs(const ClosedTabList& list, std::span<ClosedTabItem, kMaxClosedTabs> out) {
  std::size_t written = 0;
  // Stopping at 0 keeps the unsigned counter from wrapping; three entries are visited as 2, 1, 0.
  for (std::uint64_t i = list.count; i > 0; --i) {
    const ClosedTab& entry = list.entries[i - 1];
    ClosedTabItem& item = out[written++];
    item.title = listingText(fieldText(entry.title));
    auto site = checkReopenAddress(fieldText(entry.url));
    item.site = site ? listingText(*site) : std::string_view();
    item.closedId = entry.closedId;
  }
  return written;
}

void clearClosedTabs(ClosedTabList& list, CoreEngine& views) {
  for (std::uint64_t i = 0; i < list.count; ++i) {
    if (list.entries[i].sessionSnapshot != nullptr) views.releaseSessionState(list.entries[i].sessionSnapshot);
    list.entries[i].sessionSnapshot = nullptr;
  }
  // nextClosedId is kept, so later entries don't start again at earlier ids.
  list.count = 0;
}

}  // namespace vell

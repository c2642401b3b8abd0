/*
 * Turns the leading pinned tabs into a JSON array and such an array back into tab slots. Saving
 * walks the slots from the left and hands the text to the file guard; restoring parses the file
 * and appends one slot per usable entry. Both go through core.pinnedFile, whose examined flag
 * makes sure the guard has heard the outcome of a read before its first write. schedulePinnedSave
 * sets the pending flag and deadline in core.tabs, and a successful write clears them.
 */
#include "core/pinned_tabs.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/json.h"
#include "core/browser_core.h"
#include "profile/address.h"

namespace vell {
namespace {

// Every byte of an address or title may take six when escaped.
constexpr std::size_t kPinnedTextCapacity = kMaxPinnedTabs * (6 * (kUrlCapacity + kTitleCapacity) + 32) + 8;
constexpr std::size_t kPinnedArenaLimit = 16u << 20;

Status readPinnedEntry(const json::Value& value, PinnedEntry& entry) {
  return json::readObject(value, {
      json::text("url", entry.url).allowNul(),
      json::text("title", entry.title).allowNul(),
  });
}

enum class PinnedRead { Missing, Usable, Unusable };

// Only a file that is too large, holds a NUL byte or fails to parse counts as Unusable. A failed
// allocation and every other read error count as Missing.
PinnedRead readPinnedFile(BrowserCore& core, Arena& arena, PinnedEntries& entries) {
  const char* path = core.pinnedFile.path.c_str();
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPinnedFileCapacity]);
  if (!buffer) return PinnedRead::Missing;
  auto read = core.services.files->readWholeFile(path, buffer.get(), kPinnedFileCapacity);
  if (!read) return read.error() == Error::TooLarge ? PinnedRead::Unusable : PinnedRead::Missing;
  std::string_view text(buffer.get(), *read);
  if (holdsNul(text)) return PinnedRead::Unusable;
  return parsePinnedText(text, arena, entries) ? PinnedRead::Usable : PinnedRead::Unusable;
}

StateFileGuard::ReadOutcome outcomeOf(PinnedRead read) {
  switch (read) {
    case PinnedRead::Missing: return StateFileGuard::ReadOutcome::Missing;
    case PinnedRead::Usable: return StateFileGuard::ReadOutcome::Read;
    case PinnedRead::Unusable: return StateFileGuard::ReadOutcome::Unreadable;
  }
  return StateFileGuard::ReadOutcome::Missing;
}

// A writer that no reader has gone before looks at the file first, so that
// an unreadable one is set aside rather than overwritten.
void examineBeforeFirstWrite(BrowserCore& core) {
  if (core.pinnedFile.examined) return;
  Arena arena(kPinnedArenaLimit);
  auto entries = std::make_unique<PinnedEntries>();
  core.pinnedFile.guard.noteRead(outcomeOf(readPinnedFile(core, arena, *entries)));
  core.pinnedFile.examined = 1;
}

}  // namespace

// One bad element rejects the whole array, even past the limit: 30 good entries give a count of
// 24, but a bad 30th gives false with the count still 0.
bool parsePinnedText(std::string_view text, Arena& arena, PinnedEntries& out) {
  out.count = 0;
  auto root = json::parse(text, arena);
  if (!root || !(*root)->isArray()) return false;
  std::size_t taken = 0;
  for (const json::Value& element : (*root)->elements()) {
    PinnedEntry entry{};
    if (!readPinnedEntry(element, entry)) return false;
    if (taken < kMaxPinnedTabs) out.entries[taken++] = entry;
  }
  out.count = taken;
  return true;
}

// The result points into `out` for a tab with a view and into the slot otherwise, so it lasts only
// until that storage changes. With a view, the engine's committed address is used instead of the
// slot's own.
std::optional<std::string_view> pinnedAddressOf(BrowserCore& core, const TabSlot& tab, char (&out)[4097]) {
  if (tab.nonGet || tab.internalPage || !tab.hasContent) return std::nullopt;
  std::string_view address;
  if (tab.view != nullptr) {
    if (!core.services.engine->copyCommittedUrl(tab.view, out)) return std::nullopt;
    address = fieldText(out);
  } else {
    address = slotUrl(tab);
  }
  if (!isAcceptableAddress(address)) return std::nullopt;
  return address;
}

bool writePinnedTabs(BrowserCore& core) {
  PinnedFileState& file = core.pinnedFile;
  if (file.path.empty()) return false;
  std::unique_ptr<char[]> text(new (std::nothrow) char[kPinnedTextCapacity]);
  if (!text) return false;
  json::Writer writer(text.get(), kPinnedTextCapacity);
  writer.beginArray();
  std::size_t written = 0;
  char committed[4097];
  for (std::uint64_t i = 0; i < core.tabs.count && written < kMaxPinnedTabs; ++i) {
    const TabSlot& tab = core.tabs.slots[i];
    // Pinned tabs are taken as one run from the left, so the first unpinned slot ends the list.
    if (!tab.pinned) break;
    auto address = pinnedAddressOf(core, tab, committed);
    // A tab without a storable address is left out and does not count towards the 24.
    if (!address) continue;
    writer.beginObject();
    writer.member("url", *address);
    writer.member("title", storableTitle(slotTitle(tab)));
    writer.endObject();
    written += 1;
  }
  writer.endArray();
  auto length = writer.finish();
  if (!length) return false;
  examineBeforeFirstWrite(core);
  if (!file.guard.write(*core.services.files, file.path.c_str(), std::string_view(text.get(), *length))) return false;
  // Cleared only here, after the write succeeded; each earlier return of false leaves a pending
  // save pending.
  core.tabs.pinnedSavePending = 0;
  core.tabs.pinnedSaveDeadline = 0;
  return true;
}

void restorePinnedTabs(BrowserCore& core) {
  PinnedFileState& file = core.pinnedFile;
  if (file.path.empty()) return;
  Arena arena(kPinnedArenaLimit);
  auto entries = std::make_unique<PinnedEntries>();
  PinnedRead read = readPinnedFile(core, arena, *entries);
  // Noted before the early return, so that the guard also learns of a missing or unusable file.
  file.guard.noteRead(outcomeOf(read));
  file.examined = 1;
  if (read != PinnedRead::Usable) return;
  std::uint64_t now = coreNowMs(core);
  for (std::size_t i = 0; i < entries->count; ++i) {
    const PinnedEntry& entry = entries->entries[i];
    if (!isAcceptableAddress(entry.url)) continue;
    TabSlot* tab = appendNewSlot(core.tabs, now);
    // No slot could be added; the tabs restored so far stay.
    if (tab == nullptr) return;
    tab->state = TabState::Dormant;
    tab->pinned = 1;
    tab->hasContent = 1;
    tab->finished = 1;
    copyValidText(tab->url, kUrlCapacity, entry.url);
    // A title too long for the slot is not copied at all rather than cut short; the tab is
    // restored all the same.
    if (entry.title.size() < kTitleCapacity - 1) copyValidText(tab->title, kTitleCapacity, entry.title);
  }
}

void schedulePinnedSave(BrowserCore& core) {
  // A pending save keeps its first deadline: changes at 1000 ms and 1500 ms are both due at 1750
  // ms, so steady changes cannot put the save off.
  if (core.tabs.pinnedSavePending) return;
  core.tabs.pinnedSavePending = 1;
  core.tabs.pinnedSaveDeadline = coreNowMs(core) + kPinnedSaveDelayMs;
}

}  // namespace vell

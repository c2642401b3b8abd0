/*
 * Saves, checks and restores the open tabs and their groups. Reading goes from the file's bytes
 * through the JSON parser into a SavedSession and then through the group and tab checks, and one
 * broken rule rejects the whole session. Writing turns a snapshot into JSON and passes it to the
 * guard, which is told the outcome of a read first. Restoring appends the saved tabs as dormant
 * slots and activates one of them. The restored flag blocks further reads until the session is
 * forgotten.
 */
#include "core/session_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/json.h"
#include "core/browser_core.h"
#include "core/content_status.h"
#include "core/startup_preferences.h"
#include "core/tab_life_cycle.h"
#include "core/tab_sleep.h"
#include "pluginhost/plugin_host.h"
#include "profile/address.h"

namespace vell {
namespace {

constexpr std::size_t kSessionArenaLimit = 64u << 20;
// Counted in UTF-8 bytes, not characters: 48 two-byte letters reach the limit.
constexpr std::size_t kGroupNameLimit = 96;

struct RawTab {
  std::string_view url;
  std::string_view title;
  std::uint32_t group = 0;
};

struct RawGroup {
  std::uint32_t id = 0;
  std::string_view name;
  GroupColor color = GroupColor::Indigo;
  bool collapsed = false;
};

// A missing group keeps the default 0, which means no group. NULs pass this step, and the title
// check in checkTabs refuses them later; readSessionFileText turns away raw NUL bytes, so from the
// file one can arrive only as an escape.
Status readTab(const json::Value& value, RawTab& tab) {
  return json::readObject(value, {
      json::text("url", tab.url).allowNul(),
      json::text("title", tab.title).allowNul(),
      json::integer("group", tab.group).optional(),
  });
}

Status readGroup(const json::Value& value, RawGroup& group) {
  return json::readObject(value, {
      json::integer("id", group.id),
      json::text("name", group.name).allowNul(),
      json::custom("color", [&](const json::Value& color) -> Status {
        // A colour that cannot be read fails the group, and through it the whole session.
        auto read = readGroupColorValue(color);
        if (!read) return fail(read.error());
        group.color = *read;
        return {};
      }),
      json::boolean("collapsed", group.collapsed).optional(),
  });
}

bool isGroupNameValid(std::string_view name) {
  if (name.empty() || name.size() > kGroupNameLimit || !isValidUtf8(name)) return false;
  // The explicit length 4 is needed because the literal starts with a NUL; without it the set
  // would be empty and nothing would be refused.
  if (name.find_first_of(std::string_view("\0\t\n\r", 4)) != std::string_view::npos) return false;
  return name.find_first_not_of(" \t") != std::string_view::npos;
}

bool isSessionTitleValid(std::string_view title) {
  // The longest accepted title is kTitleCapacity - 2 bytes, so it fits the slot field that
  // restoreLastSession copies it into.
  return title.size() < kTitleCapacity - 1 && isValidUtf8(title) && !holdsNul(title);
}

// Id 0 is refused because tabs use it for "no group". Each id is compared with those before it, so
// ids 3, 5, 3 fail at the third group.
bool checkGroups(const SavedSession& saved) {
  for (std::size_t i = 0; i < saved.groupCount; ++i) {
    const SessionGroup& group = saved.groups[i];
    if (group.id == 0 || !isGroupNameValid(group.name)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (saved.groups[j].id == group.id) return false;
    }
  }
  return true;
}

bool isListedGroup(const SavedSession& saved, std::uint32_t id) {
  for (std::size_t i = 0; i < saved.groupCount; ++i) {
    if (saved.groups[i].id == id) return true;
  }
  return false;
}

// Tabs of one group stand together: a group id starts one run only.
bool checkTabs(const SavedSession& saved) {
  // One entry per tab is enough, since a tab starts at most one run and parseSessionText has
  // already limited the tab count.
  std::uint32_t usedRuns[kMaxSessionTabs];
  std::size_t usedCount = 0;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < saved.tabCount; ++i) {
    const SessionTab& tab = saved.tabs[i];
    if (!isAcceptableAddress(tab.url) || !isSessionTitleValid(tab.title)) return false;
    // Only the start of a run is checked. Group ids 1, 1, 0, 2 pass; 1, 2, 1 fail, and so do 1, 0,
    // 1, because the ungrouped tab resets previous and the second 1 counts as a new run.
    if (tab.groupId != 0 && tab.groupId != previous) {
      if (!isListedGroup(saved, tab.groupId)) return false;
      for (std::size_t j = 0; j < usedCount; ++j) {
        if (usedRuns[j] == tab.groupId) return false;
      }
      usedRuns[usedCount++] = tab.groupId;
    }
    previous = tab.groupId;
  }
  return true;
}

enum class SessionRead { Missing, Usable, Unusable };

// Lack of memory and read errors other than TooLarge count as Missing. A file that is too large,
// holds a NUL or breaks a rule is Unusable, and the guard hears the difference through outcomeOf.
SessionRead readSessionFileText(BrowserCore& core, Arena& arena, SavedSession& saved) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kSessionFileCapacity]);
  if (!buffer) return SessionRead::Missing;
  auto read = core.services.files->readWholeFile(core.sessionFile.path.c_str(), buffer.get(), kSessionFileCapacity);
  if (!read) return read.error() == Error::TooLarge ? SessionRead::Unusable : SessionRead::Missing;
  // This text dies with the buffer on return, so the views left in saved must rest on the arena.
  std::string_view text(buffer.get(), *read);
  if (holdsNul(text)) return SessionRead::Unusable;
  return parseSessionText(text, arena, saved) ? SessionRead::Usable : SessionRead::Unusable;
}

StateFileGuard::ReadOutcome outcomeOf(SessionRead read) {
  switch (read) {
    case SessionRead::Missing: return StateFileGuard::ReadOutcome::Missing;
    case SessionRead::Usable: return StateFileGuard::ReadOutcome::Read;
    case SessionRead::Unusable: return StateFileGuard::ReadOutcome::Unreadable;
  }
  return StateFileGuard::ReadOutcome::Missing;
}

bool sessionProviderUsable(const BrowserCore& core) {
  return core.host != nullptr && hasActivePermission(core.host->table, Permission::TabsSessionManage);
}

// The blank tab that a restore may take over.
bool mayReuseActiveBlankTab(const BrowserCore& core) {
  const TabTable& tabs = core.tabs;
  // The blank tab must be the last slot, because the restore removes it by lowering the count by
  // one: with 3 tabs, activeIndex must be 2. A tab with a view is refused since that removal
  // releases nothing.
  if (tabs.count == 0 || tabs.activeIndex != tabs.count - 1) return false;
  const TabSlot& tab = tabs.slots[tabs.activeIndex];
  return !tab.pinned && tab.groupId == 0 && tab.state == TabState::Blank && tab.waitReason == WaitReason::None &&
         tab.view == nullptr;
}

bool isReferenced(const SavedSession& saved, std::uint32_t groupId) {
  for (std::size_t i = 0; i < saved.tabCount; ++i) {
    if (saved.tabs[i].groupId == groupId) return true;
  }
  return false;
}

// Restored groups get new ids from createTabGroup, so the ids in the file have to be translated
// for their tabs.
struct GroupMapping {
  std::uint32_t fileId;
  std::uint32_t newId;
};

// Answers 0 for ungrouped tabs and for a group that could not be created, so those tabs come back
// without a group.
std::uint32_t mappedGroup(const GroupMapping* mappings, std::size_t count, std::uint32_t fileId) {
  for (std::size_t i = 0; i < count; ++i) {
    if (mappings[i].fileId == fileId) return mappings[i].newId;
  }
  return 0;
}

}  // namespace

bool parseSessionText(std::string_view text, Arena& arena, SavedSession& saved) {
  // The counts serve as fill positions and must start at zero. After a failure saved may hold part
  // of a session, so callers use it only when the answer is true.
  saved.tabCount = 0;
  saved.groupCount = 0;
  saved.hasSelected = false;
  saved.selected = 0;
  auto root = json::parse(text, arena);
  if (!root) return false;
  // A pointer that stays null marks an absent optional member.
  const json::Value* tabs = nullptr;
  const json::Value* groups = nullptr;
  const json::Value* selected = nullptr;
  const json::Value* version = nullptr;
  Status shape = json::readObject(**root, {
      json::anyValue("version", version).optional(),
      json::anyValue("tabs", tabs),
      json::anyValue("selected", selected).optional(),
      json::anyValue("groups", groups).optional(),
  });
  // The shape is tested first: tabs is required, so only a good shape ensures that its pointer can
  // be followed.
  if (!shape || !tabs->isArray()) return false;
  if (groups != nullptr && !groups->isArray()) return false;
  // Checked before any tab is stored, as the array in SavedSession is fixed: 128 tabs fit, 129 are
  // refused.
  if (tabs->size() > kMaxSessionTabs) return false;
  // A file without a version is accepted; one with a version must say 1.
  if (version != nullptr) {
    auto number = json::readInteger<std::uint32_t>(*version);
    if (!number || *number != 1) return false;
  }
  if (groups != nullptr) {
    if (groups->size() > kMaxTabGroups) return false;
    for (const json::Value& element : groups->elements()) {
      RawGroup group;
      if (!readGroup(element, group)) return false;
      saved.groups[saved.groupCount++] = SessionGroup{group.name, group.id, group.color, group.collapsed};
    }
  }
  if (!checkGroups(saved)) return false;
  if (selected != nullptr && !selected->isNull()) {
    auto index = json::readInteger<std::uint64_t>(*selected);
    // With 3 tabs the index may be 0 to 2. With no tabs every index fails, so an empty session
    // must have selected null or absent, which is what buildSessionText writes for it.
    if (!index || *index >= tabs->size()) return false;
    saved.selected = *index;
    saved.hasSelected = true;
  }
  for (const json::Value& element : tabs->elements()) {
    RawTab tab;
    if (!readTab(element, tab)) return false;
    saved.tabs[saved.tabCount++] = SessionTab{tab.url, tab.title, tab.group};
  }
  return checkTabs(saved);
}

std::optional<std::size_t> buildSessionText(const SessionSnapshot& snapshot, char* buffer, std::size_t capacity) {
  // No single write is checked; finish answers for the whole text at the end.
  json::Writer writer(buffer, capacity);
  writer.beginObject();
  writer.member("version", snapshot.version);
  writer.key("tabs");
  writer.beginArray();
  for (const SessionTab& tab : snapshot.tabs) {
    writer.beginObject();
    writer.member("url", tab.url);
    writer.member("title", storableTitle(tab.title));
    writer.member("group", tab.groupId);
    writer.endObject();
  }
  writer.endArray();
  writer.key("selected");
  if (snapshot.hasSelected) writer.unsignedInteger(snapshot.selected); else writer.null();
  writer.key("groups");
  writer.beginArray();
  for (const SessionGroup& group : snapshot.groups) {
    writer.beginObject();
    writer.member("id", group.id);
    writer.member("name", group.name);
    writer.key("color");
    writeGroupColor(writer, group.color);
    writer.member("collapsed", group.collapsed);
    writer.endObject();
  }
  writer.endArray();
  writer.endObject();
  auto length = writer.finish();
  if (!length) return std::nullopt;
  return *length;
}

StateFileGuard::ReadOutcome examineSessionFile(BrowserCore& core, Arena& arena, SavedSession* saved) {
  std::unique_ptr<SavedSession> scratch;
  if (saved == nullptr) {
    // On the heap, because a SavedSession holds room for 128 tabs and the groups.
    scratch.reset(new (std::nothrow) SavedSession);
    // Leaves the guard and the examined flag untouched, so a later call can still look at the
    // file.
    if (!scratch) return StateFileGuard::ReadOutcome::Missing;
    saved = scratch.get();
  }
  auto outcome = outcomeOf(readSessionFileText(core, arena, *saved));
  core.sessionFile.guard.noteRead(outcome);
  core.sessionFile.examined = 1;
  return outcome;
}

bool writeSessionFile(BrowserCore& core, const SessionSnapshot& snapshot) {
  SessionFileState& file = core.sessionFile;
  if (file.path.empty()) return false;
  // A text the reader would refuse for its size is not written either.
  std::unique_ptr<char[]> text(new (std::nothrow) char[kSessionFileCapacity]);
  if (!text) return false;
  // One byte below the reader's buffer size, so the longest text written is 1468415 bytes.
  auto length = buildSessionText(snapshot, text.get(), kSessionFileCapacity - 1);
  if (!length) return false;
  // A run that has not looked at the file yet does so before its first write, so that the guard
  // knows what stands there. The text is built earlier, so a snapshot that cannot be written costs
  // no read.
  if (!file.examined) {
    Arena arena(kSessionArenaLimit);
    examineSessionFile(core, arena, nullptr);
  }
  Status written = file.guard.write(*core.services.files, file.path.c_str(), std::string_view(text.get(), *length));
  std::memset(text.get(), 0, *length);
  return written.ok();
}

bool forgetLastSession(BrowserCore& core) {
  // The flag may fall only after the empty session is written; cleared earlier, a failed write
  // would let the next restore bring the old tabs back.
  if (!writeSessionFile(core, SessionSnapshot{})) return false;
  core.sessionFile.restored = 0;
  return true;
}

bool readSessionFile(BrowserCore& core, Arena& arena, SavedSession& saved) {
  // Once a session was restored this refuses, so a second restoreLastSession answers Empty.
  if (core.sessionFile.path.empty() || core.sessionFile.restored) return false;
  return examineSessionFile(core, arena, &saved) == StateFileGuard::ReadOutcome::Read;
}

RestoreSessionResult restoreLastSession(BrowserCore& core) {
  TabTable& tabs = core.tabs;
  if (tabs.count == 0) return RestoreSessionResult::Unavailable;
  if (!sessionProviderUsable(core) || isRequestFilterGateClosed(core.elementHiding)) {
    return RestoreSessionResult::Unavailable;
  }
  Arena arena(kSessionArenaLimit);
  std::unique_ptr<SavedSession> saved(new (std::nothrow) SavedSession);
  if (!saved) return RestoreSessionResult::Unavailable;
  if (!readSessionFile(core, arena, *saved) || saved->tabCount == 0) return RestoreSessionResult::Empty;
  const bool reuse = mayReuseActiveBlankTab(core);
  // A reused blank tab gives its own place back: with kMaxTabs - 2 tabs open and reuse, room is 3.
  // Too many saved tabs restore none at all, and this is settled before groups are created, so
  // nothing has to be undone.
  const std::uint64_t room = kMaxTabs - tabs.count + (reuse ? 1 : 0);
  if (saved->tabCount > room) return RestoreSessionResult::TabLimit;

  GroupMapping mappings[kMaxTabGroups];
  std::size_t mappingCount = 0;
  for (std::size_t i = 0; i < saved->groupCount; ++i) {
    const SessionGroup& group = saved->groups[i];
    // A group without tabs in the file is not created.
    if (!isReferenced(*saved, group.id)) continue;
    TabGroupRequest request;
    request.name = group.name;
    request.hasName = true;
    request.color = group.color;
    request.collapsed = group.collapsed;
    if (TabGroup* created = createTabGroup(core.groups, request)) {
      mappings[mappingCount++] = GroupMapping{group.id, created->id};
    }
  }

  const std::uint64_t now = coreNowMs(core);
  // Taken before the count is lowered. With 3 tabs and reuse, first is 2 and the count drops to 2,
  // so the first saved tab lands in the blank tab's place; without reuse, first is 3.
  const std::uint64_t first = reuse ? tabs.count - 1 : tabs.count;
  if (reuse) tabs.count -= 1;
  for (std::size_t i = 0; i < saved->tabCount; ++i) {
    const SessionTab& entry = saved->tabs[i];
    // The pointer is used untested, relying on the room check above.
    TabSlot* tab = appendNewSlot(tabs, now);
    tab->state = TabState::Dormant;
    // buildShutdownSnapshot passes over tabs without content, so a restored tab that is never
    // woken would otherwise be missing from the next save.
    tab->hasContent = 1;
    tab->finished = 1;
    tab->groupId = mappedGroup(mappings, mappingCount, entry.groupId);
    copyValidText(tab->url, kUrlCapacity, entry.url);
    copyValidText(tab->title, kTitleCapacity, entry.title);
  }
  core.sessionFile.restored = 1;

  // The selected index counts saved tabs, not table slots: first 2 and selected 1 give slot 3.
  // Without a selection the first restored tab is taken.
  const std::uint64_t target = first + (saved->hasSelected ? saved->selected : 0);
  // This happens when the blank tab was reused and the first saved tab is the target. The active
  // index does not change, only the slot's content, so the tab is restored in place and the change
  // announced here.
  if (target == tabs.activeIndex) {
    refreshContentStatus(core, true);
    restoreTab(core, tabAt(tabs, target));
    refreshContentStatus(core, false);
    broadcastTabChange(core, buildActiveTabContext(core));
  } else {
    activateTab(core, target, true, false);
  }
  return RestoreSessionResult::Restored;
}

SessionSnapshot buildShutdownSnapshot(BrowserCore& core, SessionSnapshotBuffers& buffers) {
  SessionSnapshot snapshot;
  std::size_t tabCount = 0;
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    const TabSlot& tab = core.tabs.slots[i];
    if (tab.state != TabState::Live && tab.state != TabState::Dormant) continue;
    if (tab.pinned || tab.internalPage || tab.nonGet || tab.waitReason != WaitReason::None || !tab.hasContent) continue;
    // A first load that has not committed has no page to save yet.
    if (tab.loading && !tab.committed) continue;
    std::string_view address = slotUrl(tab);
    if (tab.view != nullptr) {
      // With a view, the engine's committed address replaces the slot's; if it cannot be copied
      // the tab is left out. The row is indexed by tabCount, so a tab skipped here or below leaves
      // it free for the next one.
      if (!core.services.engine->copyCommittedUrl(tab.view, buffers.urls[tabCount])) continue;
      address = fieldText(buffers.urls[tabCount]);
    }
    if (!isAcceptableAddress(address)) continue;
    if (i == core.tabs.activeIndex) {
      // The position among the saved tabs: with slot 0 pinned and slot 2 active, slots 1 and 2 are
      // saved and selected is 1. If the active tab is left out, no selection is recorded.
      snapshot.selected = tabCount;
      snapshot.hasSelected = true;
    }
    buffers.tabs[tabCount++] = SessionTab{address, storableTitle(slotTitle(tab)), tab.groupId};
  }
  std::size_t groupCount = 0;
  for (const TabGroup& group : core.groups.groups) {
    if (group.id == 0) continue;
    bool used = false;
    // Groups whose tabs were all left out are dropped; the loop stops at the first match.
    for (std::size_t i = 0; i < tabCount && !used; ++i) used = buffers.tabs[i].groupId == group.id;
    if (!used) continue;
    buffers.groups[groupCount++] = SessionGroup{fieldText(group.name), group.id, group.color, group.collapsed != 0};
  }
  snapshot.tabs = std::span<const SessionTab>(buffers.tabs, tabCount);
  snapshot.groups = std::span<const SessionGroup>(buffers.groups, groupCount);
  return snapshot;
}

SessionStatus getSessionStatus(BrowserCore& core) {
  SessionStatus status{};
  std::string_view pages[kStartupPageCount];
  status.pageCount = getStartupPages(core, pages);
  for (std::size_t i = 0; i < status.pageCount; ++i) status.pages[i] = pages[i];
  Arena arena(kSessionArenaLimit);
  std::unique_ptr<SavedSession> saved(new (std::nothrow) SavedSession);
  // After a restore the read is refused, so savedTabs stays 0. Before it, each call reads and
  // parses the file again.
  if (saved && readSessionFile(core, arena, *saved)) status.savedTabs = saved->tabCount;
  status.restored = core.sessionFile.restored;
  status.startupMode = static_cast<std::uint8_t>(core.startup.mode);
  return status;
}

}  // namespace vell

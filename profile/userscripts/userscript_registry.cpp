/*
 * Keeps the script table in memory and its profile file in step. Each change parses or looks up a
 * slot, writes the whole table and is undone, or not yet made, when the write fails, so callers
 * never see a change that was not saved. setFilePath comes before loadUserScripts, which fills the
 * empty table and tells the guard how the read went, before any later write. Dialogs may let the
 * table change, so an index found before one is looked up again by id afterwards.
 */
#include "profile/userscripts/userscript_registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/crypto.h"
#include "common/json.h"
#include "luasandbox/lua_sandbox.h"
#include "profile/userscripts/userscript_dialogs.h"
#include "profile/userscripts/userscript_file.h"

namespace vell {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kInvalidErrorText = "Lua reported an error with invalid UTF-8.";

// Compares the pattern texts, each through its own slot, and not the offsets, which shift when
// something earlier in the script, such as the name, changes length. The order counts: the same
// patterns rearranged are not the same.
bool samePatterns(const UserScriptSlot& a, const UserScriptSlot& b) {
  if (a.patternCount != b.patternCount) return false;
  for (std::uint32_t i = 0; i < a.patternCount; ++i) {
    const UserScriptPattern& left = a.patterns[i];
    const UserScriptPattern& right = b.patterns[i];
    if (left.wildcard != right.wildcard || left.exclude != right.exclude ||
        a.prefixOf(left) != b.prefixOf(right) || a.pathOf(left) != b.pathOf(right)) {
      return false;
    }
  }
  return true;
}

// What install and update report for a script that does not parse.
Error installError(Error parseError) {
  return parseError == Error::OutOfMemory || parseError == Error::InternalError ? Error::InternalError
                                                                                 : Error::InvalidScript;
}

bool compiles(const UserScriptSlot& slot) {
  char message[kUserScriptErrorCapacity];  // the syntax message is not kept
  return checkUserscript(slot.source.get(), message, sizeof message);
}

}  // namespace

// The result is put together in `parsed` and moved out at the end, so `slot` is untouched on
// failure.
Status parseUserScript(std::string_view source, bool enabled, UserScriptSlot& slot) {
  if (source.size() >= kByteOrderMark.size() && source.starts_with(kByteOrderMark)) {
    // Dropped before the size test and the hash, so a script with the mark and one without it get
    // the same id.
    source.remove_prefix(kByteOrderMark.size());
  }
  if (source.size() > kMaxUserScriptSourceBytes || source.find('\0') != std::string_view::npos ||
      !isValidUtf8(source)) {
    return fail(Error::InvalidScript);
  }
  std::unique_ptr<char[]> copy(new (std::nothrow) char[source.size() + 1]);
  if (copy == nullptr) return fail(Error::OutOfMemory);
  std::memcpy(copy.get(), source.data(), source.size());
  // The Lua calls take the source as a C string. This is also why a NUL inside the text is
  // refused: the script would end there.
  copy[source.size()] = '\0';
  auto digest = sha256(source);
  if (!digest) return fail(Error::InternalError);

  UserScriptHeader header;
  // The offsets count from `source` without its mark. The copy holds the same bytes, so they are
  // valid in the slot too.
  VELL_TRY(parseUserScriptHeader(source, header));

  UserScriptSlot parsed;
  parsed.source = std::move(copy);
  parsed.sourceLength = static_cast<std::uint32_t>(source.size());
  std::copy(std::begin(header.patterns), std::end(header.patterns), std::begin(parsed.patterns));
  parsed.patternCount = header.patternCount;
  char hex[65];
  hexLower(*digest, hex);
  // `hex` has 64 digits and a NUL; the id field has room for the digits only.
  std::memcpy(parsed.id, hex, kUserScriptIdLength);
  check(copyToField(parsed.name, sizeof parsed.name, source.substr(header.nameOffset, header.nameLength)),
        "userscript name longer than its field");
  parsed.enabled = enabled;
  slot = std::move(parsed);
  return {};
}

void writeUserScriptEntry(json::Writer& writer, const UserScriptItem& item) {
  writer.beginObject();
  writer.member("id", item.id);
  writer.member("name", item.name);
  writer.member("enabled", item.enabled);
  writer.endObject();
}

void UserScriptRegistry::setFilePath(std::string_view path) {
  // A path that does not fit becomes empty rather than cut short, so no other file is read or
  // written in its place.
  if (!path_.assign(path)) path_.clear();
}

void UserScriptRegistry::loadUserScripts() {
  check(count_ == 0, "userscripts are loaded once, into the empty table");
  if (path_.empty()) return;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kUserScriptFileLimit]);
  if (buffer == nullptr) {
    // The file was not looked at: keep whatever is there before a write.
    guard_.noteRead(StateFileGuard::ReadOutcome::Unreadable);
    return;
  }
  auto length = files_.readWholeFile(path_.c_str(), buffer.get(), kUserScriptFileLimit);
  if (!length) {
    // A missing file is told apart from one that exists but could not be read, since only the
    // latter has contents to lose at the next write.
    guard_.noteRead(length.error() == Error::NotFound ? StateFileGuard::ReadOutcome::Missing
                                                      : StateFileGuard::ReadOutcome::Unreadable);
    return;
  }
  appendLoadedEntries(std::string_view(buffer.get(), *length));
}

void UserScriptRegistry::appendLoadedEntries(std::string_view text) {
  // Entry sources live in this arena only until the function returns; parseUserScript makes the
  // copy that the slot keeps.
  Arena arena(64u << 20);
  // Entries that are not kept (a script that does not parse, or entries
  // after the sixteenth script) would vanish with the next write: then the
  // file as it was is kept aside before that write.
  bool dropped = false;
  auto keep = [&](const UserScriptFileEntry& entry) {
    // Tested before parsing, so a seventeenth entry counts as dropped even when it repeats an
    // earlier script.
    if (count_ == kMaxUserScripts) {
      dropped = true;
      return false;
    }
    UserScriptSlot slot;
    // A file that says enabled but not approved loads the script as disabled, which keeps the rule
    // that enabled implies approved.
    if (!parseUserScript(entry.source, entry.enabled && entry.approved, slot)) {
      dropped = true;
      return true;
    }
    // The first entry's flags win. No script text is lost, so this does not count as dropped.
    if (findUserScript(slot.idText())) return true;  // the same text twice: ids stay unique
    slot.approved = entry.approved;
    slots_[count_++] = std::move(slot);
    return true;
  };
  const bool readable =
      text.find('\0') == std::string_view::npos && readUserScriptFile(text, arena, keep).ok();
  // `dropped` has its final value only after the reading above has called `keep` for the entries.
  guard_.noteRead(!readable || dropped ? StateFileGuard::ReadOutcome::Unreadable : StateFileGuard::ReadOutcome::Read);
}

std::optional<std::size_t> UserScriptRegistry::findUserScript(std::string_view id) const {
  // Only a full id can match; a shortened one finds nothing.
  if (id.size() != kUserScriptIdLength) return std::nullopt;
  for (std::size_t i = 0; i < count_; ++i) {
    if (slots_[i].idText() == id) return i;
  }
  return std::nullopt;
}

UserScriptItem UserScriptRegistry::itemOf(std::size_t index) const {
  const UserScriptSlot& slot = this->slot(index);
  // The views point into the slot's own arrays, so they show other contents once a removal shifts
  // the slots.
  return {slot.idText(), slot.nameText(), slot.enabled};
}

bool UserScriptRegistry::writeUserScriptRegistry(std::optional<std::size_t> leaveOut) {
  if (path_.empty()) return false;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kUserScriptFileLimit]);
  if (buffer == nullptr) return false;
  // One byte of the buffer is held back for the NUL, which also keeps the file within the length
  // that loading accepts.
  auto length = writeUserScriptFile(slots_, count_, leaveOut, buffer.get(), kUserScriptFileLimit - 1);
  if (!length) return false;
  buffer[*length] = '\0';
  return guard_.write(files_, path_.c_str(), std::string_view(buffer.get(), *length)).ok();
}

Result<UserScriptItem> UserScriptRegistry::installUserScript(std::string_view source) {
  if (count_ == kMaxUserScripts) return fail(Error::LimitExceeded);
  UserScriptSlot slot;
  // A new script starts disabled and unapproved; it can run only after setUserScriptEnabled has
  // asked the user.
  if (auto parsed = parseUserScript(source, false, slot); !parsed) return fail(installError(parsed.error()));
  if (findUserScript(slot.idText())) return fail(Error::AlreadyExists);
  if (!compiles(slot)) return fail(Error::InvalidScript);

  slots_[count_++] = std::move(slot);
  if (!writeUserScriptRegistry()) {
    // The slot was appended first because the writer works from the table. Assigning an empty slot
    // frees the source again.
    slots_[--count_] = UserScriptSlot{};
    return fail(Error::InternalError);
  }
  return itemOf(count_ - 1);
}

Result<UserScriptItem> UserScriptRegistry::updateUserScript(std::string_view id, std::string_view source) {
  const auto index = findUserScript(id);
  if (!index) return fail(Error::NotFound);
  UserScriptSlot slot;
  if (auto parsed = parseUserScript(source, false, slot); !parsed) return fail(installError(parsed.error()));
  // Compared by id, so a text that differs only by a byte order mark also returns here, without a
  // write.
  if (slot.idText() == id) return itemOf(*index);  // the same text: nothing changes
  if (findUserScript(slot.idText())) return fail(Error::AlreadyExists);
  if (!compiles(slot)) return fail(Error::InvalidScript);

  UserScriptSlot& current = slots_[*index];
  // Approval belongs to the set of pages. With the same patterns the flags carry over; with any
  // other the new text is disabled and unapproved, and enabling it asks again. The last error is
  // not carried over in either case.
  if (samePatterns(slot, current)) {
    slot.enabled = current.enabled;
    slot.approved = current.approved;
  }
  std::swap(current, slot);
  if (!writeUserScriptRegistry()) {
    // The old slot waited in `slot` during the write, so swapping back restores it whole.
    std::swap(current, slot);
    return fail(Error::InternalError);
  }
  return itemOf(*index);  // the old text goes with `slot`
}

Status UserScriptRegistry::removeUserScript(std::string_view id, const LivenessTest* confirmation) {
  if (confirmation != nullptr) {
    const auto index = findUserScript(id);
    if (!index) return fail(Error::NotFound);
    RemoveDialogText text;
    // A text that does not fit counts as a refusal: the user is not asked about a script that
    // cannot be shown in full.
    if (!buildRemoveDialogText(slots_[*index], text)) return fail(Error::Cancelled);
    // The liveness test runs only after the user has agreed, and its answer then describes the
    // time after the dialog.
    if (!dialogs_.showConfirmDialog(kRemoveUserScriptTitle, text.c_str()) || !(*confirmation)()) {
      return fail(Error::Cancelled);
    }
  }
  // The table may have changed while the dialog was open.
  const auto index = findUserScript(id);
  if (!index) return fail(Error::NotFound);
  // The file is written without the slot while the table is still whole, so a failed write needs
  // no undoing.
  if (!writeUserScriptRegistry(*index)) return fail(Error::InternalError);
  // Closes the gap and keeps the install order: with four scripts and index 1, slot 2 moves to 1
  // and slot 3 to 2, and slot 3 is then cleared.
  for (std::size_t i = *index; i + 1 < count_; ++i) slots_[i] = std::move(slots_[i + 1]);
  slots_[--count_] = UserScriptSlot{};
  return {};
}

Status UserScriptRegistry::setUserScriptEnabled(std::string_view id, bool enabled, const LivenessTest* alive) {
  auto index = findUserScript(id);
  if (!index) return fail(Error::NotFound);
  if (slots_[*index].enabled == enabled) return {};
  // Disabling leaves `approved` set, so the question comes only the first time and not when the
  // script is enabled again.
  if (enabled && !slots_[*index].approved) {
    EnableDialogText text;
    if (!buildEnableDialogText(slots_[*index], text)) return fail(Error::Cancelled);
    if (!dialogs_.showConfirmDialog(kEnableUserScriptTitle, text.c_str())) return fail(Error::Cancelled);
    if (alive != nullptr && !(*alive)()) return fail(Error::Cancelled);
    index = findUserScript(id);
    if (!index) return fail(Error::NotFound);
  }
  UserScriptSlot& slot = slots_[*index];
  // Read after the dialog, so a failed write returns to the state the table has now and not to the
  // one before the question.
  const bool wasEnabled = slot.enabled;
  const bool wasApproved = slot.approved;
  slot.enabled = enabled;
  slot.approved = wasApproved || enabled;
  if (!writeUserScriptRegistry()) {
    slot.enabled = wasEnabled;
    slot.approved = wasApproved;
    return fail(Error::InternalError);
  }
  // Cleared only after the change is saved, and on disabling as well as on enabling.
  slot.lastError[0] = '\0';
  return {};
}

std::size_t UserScriptRegistry::listUserScripts(UserScriptItem (&items)[kMaxUserScripts]) const {
  for (std::size_t i = 0; i < count_; ++i) items[i] = itemOf(i);
  return count_;
}

Result<std::string_view> UserScriptRegistry::getUserScriptSource(std::string_view id) const {
  const auto index = findUserScript(id);
  if (!index) return fail(Error::NotFound);
  // The view points into the slot's source and ends when that script is updated or removed.
  return slots_[*index].sourceText();
}

Result<std::string_view> UserScriptRegistry::getUserScriptLastError(std::string_view id) const {
  const auto index = findUserScript(id);
  if (!index) return fail(Error::NotFound);
  const std::string_view text = fieldText(slots_[*index].lastError);
  // An error message can carry arbitrary bytes from the script, so invalid UTF-8 is replaced by a
  // fixed sentence.
  return isValidUtf8(text) ? text : kInvalidErrorText;
}

}  // namespace vell

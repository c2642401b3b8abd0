/*
 * Keeps per-site rules for pop-ups, autoplay, notifications and muted sound in fixed-size tables
 * of one shared state, with a JSON file behind each table. Paths have to be set first; loading
 * then parses each file into a local table and replaces the live one only if the whole text was
 * accepted. Setters go the other way: they change a copy, write it to the file and then make it
 * live, so a failed write leaves the old rules in force. Mode 0 is not stored, because a missing
 * rule already means the default. Lookups compare origins byte for byte, so they expect normalised
 * ones.
 */
#include "profile/site_rules.h"

#include <cstring>

#include "common/text.h"
#include "profile/origin.h"

namespace vell {
namespace {

// Uses the table id as the array index, so the order of `rules.files` follows the numbering of
// RuleTableId.
RuleFile& ruleFile(SiteRuleState& rules, RuleTableId table) {
  return rules.files[checkIndex(static_cast<std::size_t>(table), std::size(rules.files))];
}

// A word's position is the number of its mode: reading turns the word into its index, writing
// turns the mode back into the word. Reordering or inserting words changes what stored numbers
// mean. Index 0 is the default of each table.
constexpr std::string_view kPopupWords[] = {"automatic", "allow", "block"};
constexpr std::string_view kAutoplayWords[] = {"automatic", "allow", "muted", "block"};
constexpr std::string_view kNotificationWords[] = {"ask", "allow", "block"};

// Word by exact match, else the mode's number in decimal.
Result<std::size_t> parseModeText(std::string_view text, std::span<const std::string_view> words,
                                  std::uint64_t widthMax) {
  // Gives the index of the word or number. With the autoplay words, "muted" and "2" both give 2.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == text) return i;
  }
  // An empty text has to be refused here: the digit loop would not run for it and the result would
  // be 0, a valid mode.
  if (text.empty() || text == "-0" || text.find_first_of(".eE") != std::string_view::npos) {
    return fail(Error::InvalidEnumTag);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail(Error::InvalidEnumTag);
    // No overflow is possible: `value` is at most `widthMax` before the step, and callers pass no
    // more than the 32-bit maximum, so ten times that plus 9 fits in 64 bits. With a maximum of
    // 255, "300" goes 3, 30, 300 and stops there.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > widthMax) return fail(Error::InvalidEnumTag);
  }
  // The word count is the real upper limit: 3 is "block" for autoplay but is refused for pop-ups
  // and notifications, which have three words.
  if (value >= words.size()) return fail(Error::InvalidEnumTag);
  return static_cast<std::size_t>(value);
}

// Text that normalising would alter is refused, not corrected, so the caller has to pass the form
// in which origins are stored.
bool isNormalisedOrigin(std::string_view origin) {
  OriginBuffer normal = normalizeOrigin(origin);
  return normal.valid && normal.view() == origin;
}

// Callers pass origins that came out of normalizeOrigin or equal its result; one that still does
// not fit the 321 bytes is a broken assumption, not an input error.
void copyOrigin(char (&field)[321], std::string_view origin) {
  check(copyToField(field, sizeof field, origin), "origin longer than its field");
}

// Writes the table's file through its guard; Unavailable when it fails.
Status writeRuleFile(RuleFile& file, FileAccess& files, std::string_view text) {
  if (!file.guard.write(files, file.path, text)) return fail(Error::Unavailable);
  return {};
}

// The exact minified text of a table, in the arena.
template <typename WriteItems>
Result<std::string_view> buildRuleText(Arena& arena, std::size_t count, std::size_t originBytes, WriteItems write) {
  std::size_t capacity = 2 + count * 48 + originBytes * 6;
  char* buffer = static_cast<char*>(arena.allocate(capacity, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  json::Writer writer(buffer, capacity);
  write(writer);
  auto length = writer.finish();
  if (!length) return fail(Error::OutOfMemory);
  // The view points into the arena, so it has to be used before that memory is released or reused.
  return std::string_view(buffer, *length);
}

// `table` is the changed copy, not the live table. The listed origins point into it, so it has to
// stay unchanged until the text is built.
Status savePopupTable(Arena& arena, FileAccess& files, RuleFile& file, const PopupRuleTable& table) {
  PopupRuleItem items[kRuleTableCapacity];
  std::size_t count = listPopupRules(table, items);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += items[i].origin.size();
  auto text = buildRuleText(arena, count, bytes, [&](json::Writer& writer) {
    writePopupRules(writer, std::span<const PopupRuleItem>(items, count));
  });
  if (!text) return fail(text.error());
  return writeRuleFile(file, files, *text);
}

Status saveOriginModeTable(Arena& arena, FileAccess& files, RuleTableId id, RuleFile& file,
                           const OriginModeRuleTable& table) {
  OriginModeItem items[kRuleTableCapacity];
  std::size_t count = listOriginModeRules(table, items);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += items[i].origin.size();
  std::span<const OriginModeItem> listed(items, count);
  auto text = buildRuleText(arena, count, bytes, [&](json::Writer& writer) {
    // The table type is shared, but the numbers are not: mode 2 is "muted" for autoplay and
    // "block" for notifications. The id therefore picks the words; every id other than Autoplay
    // gets the notification words.
    if (id == RuleTableId::Autoplay) {
      writeAutoplayRules(writer, listed);
      return;
    }
    writer.beginArray();
    for (const OriginModeItem& item : listed) writeNotificationRule(writer, item);
    writer.endArray();
  });
  if (!text) return fail(text.error());
  return writeRuleFile(file, files, *text);
}

// Muted sites have no mode: being in the list is the rule, so the file holds origins alone.
Status saveMutedList(Arena& arena, FileAccess& files, RuleFile& file, const MutedSiteList& list) {
  std::string_view items[kRuleTableCapacity];
  std::size_t count = listMutedOrigins(list, items);
  auto text = writeOriginList(arena, std::span<const std::string_view>(items, count));
  if (!text) return fail(text.error());
  return writeRuleFile(file, files, *text);
}

// Common setter steps on a working copy of an origin-and-mode table.
// Returns true in `write` when the file must be written.
template <typename Table, typename Entry>
Status changeEntry(Table& copy, Entry* entries, TableIndex found, std::uint32_t mode, bool rewriteSame,
                   std::string_view origin, bool& write, void (*store)(Entry&, std::string_view, std::uint32_t),
                   std::uint32_t (*modeOf)(const Entry&)) {
  // Stays false on the paths that change nothing, which lets the caller report success without
  // touching the file.
  write = false;
  if (found.found && mode != 0) {
    // With `rewriteSame` an unchanged mode still goes on to the write; without it the call ends
    // here.
    if (!rewriteSame && modeOf(entries[found.index]) == mode) return {};
    store(entries[found.index], origin, mode);
  } else if (found.found) {
    // Fills the gap with the last entry instead of shifting the rest: removing A from A, B, C
    // leaves C, B. Rule order, and with it the order in the file, is thus not kept.
    copy.count -= 1;
    entries[found.index] = entries[copy.count];
    // Clears the freed slot so that no old origin stays behind the end of the table.
    std::memset(&entries[copy.count], 0, sizeof(Entry));
  } else if (mode == 0) {
    // Setting the default for an origin without a rule is a success with nothing to do.
    return {};
  } else {
    // Only a new origin can hit the limit; in a full table existing rules can still be changed or
    // removed.
    if (copy.count >= kRuleTableCapacity) return fail(Error::LimitExceeded);
    store(entries[copy.count], origin, mode);
    copy.count += 1;
  }
  write = true;
  return {};
}

void storePopup(PopupRuleEntry& entry, std::string_view origin, std::uint32_t mode) {
  copyOrigin(entry.origin, origin);
  entry.mode = static_cast<PopupMode>(mode);
}
std::uint32_t popupModeOf(const PopupRuleEntry& entry) { return static_cast<std::uint32_t>(entry.mode); }
// The mode stays a plain number because autoplay and notification rules share this entry type.
void storeOriginMode(OriginModeEntry& entry, std::string_view origin, std::uint32_t mode) {
  copyOrigin(entry.origin, origin);
  entry.mode = mode;
}
std::uint32_t originModeOf(const OriginModeEntry& entry) { return entry.mode; }

// Common path of the autoplay and notification setters. `live` and `file` have to belong to the
// table named by `id`, since the id decides only the words written.
Status setOriginModeRule(Arena& arena, FileAccess& files, RuleTableId id, RuleFile& file, OriginModeRuleTable& live,
                         std::string_view origin, std::uint32_t mode, bool rewriteSame) {
  // Without a path the rule could not be stored, so the change is refused instead of being kept in
  // memory alone.
  if (file.path[0] == '\0') return fail(Error::Unavailable);
  if (!isNormalisedOrigin(origin)) return fail(Error::InvalidParams);
  OriginModeRuleTable copy = live;
  bool write = false;
  VELL_TRY(changeEntry(copy, copy.entries, findOriginModeRule(copy, origin), mode, rewriteSame, origin, write,
                       &storeOriginMode, &originModeOf));
  if (!write) return {};
  VELL_TRY(saveOriginModeTable(arena, files, id, file, copy));
  // Reached only after the file was written; moving this up would leave rules in memory that a
  // failed write never stored.
  live = copy;
  return {};
}

// Reads one rule object {"origin": string, "mode": word or number}.
template <typename Mode>
Status readRuleObject(const json::Value& value, std::string_view& origin, Mode& mode,
                      Result<Mode> (*parse)(std::string_view)) {
  // The origin is taken here as plain text. Whether it is usable is decided later by
  // normalizeOrigin, where a bad one costs just its own entry, while a bad mode fails the whole
  // file.
  return json::readObject(value, {
      json::text("origin", origin).allowNul(),
      json::custom("mode",
                   [&](const json::Value& modeValue) -> Status {
                     // Numbers are accepted beside words, so {"mode": 1} and {"mode": "allow"}
                     // read the same; true, null, arrays and objects are refused.
                     if (!modeValue.isString() && !modeValue.isNumber()) return fail(Error::UnexpectedToken);
                     auto parsed = parse(modeValue.text());
                     if (!parsed) return fail(parsed.error());
                     mode = *parsed;
                     return {};
                   }),
  });
}

// Collects into a local table, so an error in a late element leaves `table` as it was.
Status applyPopupText(const json::Value& root, PopupRuleTable& table) {
  auto reader = json::Reader::elementsOf(root);
  if (!reader) return fail(reader.error());
  PopupRuleTable read;
  while (!reader->atEnd()) {
    auto element = reader->next();
    std::string_view address;
    PopupMode mode = PopupMode::Automatic;
    // Runs before the full-table test on purpose: a malformed element beyond the capacity still
    // makes the file unacceptable.
    VELL_TRY(readRuleObject<PopupMode>(**element, address, mode, &parsePopupMode));
    // Once the table is full the rest is only checked for its shape.
    if (read.count >= kRuleTableCapacity) continue;
    OriginBuffer origin = normalizeOrigin(address);
    // Skips entries that would break the table's rules: unusable origins, the default mode and
    // repeats. The first entry for an origin wins, so "allow" followed by "block" stays "allow".
    // Repeats are looked up after normalising, which also catches different spellings of one
    // origin.
    if (!origin.valid || mode == PopupMode::Automatic || findPopupRule(read, origin.view()).found) continue;
    storePopup(read.entries[read.count++], origin.view(), static_cast<std::uint32_t>(mode));
  }
  table = read;
  return {};
}

// Same reading rules as for pop-ups, shared by two mode types; `parse` supplies the words, and 0
// has to be the default in each `Mode`.
template <typename Mode>
Status applyOriginModeText(const json::Value& root, OriginModeRuleTable& table, Result<Mode> (*parse)(std::string_view)) {
  auto reader = json::Reader::elementsOf(root);
  if (!reader) return fail(reader.error());
  OriginModeRuleTable read;
  while (!reader->atEnd()) {
    auto element = reader->next();
    std::string_view address;
    Mode mode{};
    VELL_TRY(readRuleObject<Mode>(**element, address, mode, parse));
    if (read.count >= kRuleTableCapacity) continue;
    OriginBuffer origin = normalizeOrigin(address);
    if (!origin.valid || static_cast<std::uint32_t>(mode) == 0 || findOriginModeRule(read, origin.view()).found) {
      continue;
    }
    storeOriginMode(read.entries[read.count++], origin.view(), static_cast<std::uint32_t>(mode));
  }
  table = read;
  return {};
}

// Elements are plain strings here. One that is not a string fails the file, while an unusable or
// repeated origin is passed over.
Status applyMutedText(const json::Value& root, MutedSiteList& list) {
  auto reader = json::Reader::elementsOf(root);
  if (!reader) return fail(reader.error());
  MutedSiteList read;
  while (!reader->atEnd()) {
    auto element = reader->next();
    // SIZE_MAX leaves the length open; normalizeOrigin judges the text afterwards.
    auto address = json::readText(**element, json::TextLimits{SIZE_MAX, true});
    if (!address) return fail(address.error());
    if (read.count >= kRuleTableCapacity) continue;
    OriginBuffer origin = normalizeOrigin(*address);
    if (!origin.valid || findMutedOrigin(read, origin.view()).found) continue;
    copyOrigin(read.origins[read.count++], origin.view());
  }
  list = read;
  return {};
}

}  // namespace

std::string_view ruleFileName(RuleTableId table) {
  // Listed in the order of RuleTableId, as the id is the index.
  static constexpr std::string_view kNames[] = {"popup-rules.json", "autoplay-rules.json", "notification-rules.json",
                                                "muted-sites.json"};
  return kNames[checkIndex(static_cast<std::size_t>(table), std::size(kNames))];
}

// False means the path does not fit the field. An empty path switches the table's file off:
// loading skips it and its setters answer Unavailable.
bool setRuleFilePath(SiteRuleState& rules, RuleTableId table, std::string_view path) {
  RuleFile& file = ruleFile(rules, table);
  return copyToField(file.path, sizeof file.path, path);
}

TableIndex findPopupRule(const PopupRuleTable& table, std::string_view origin) {
  // The second bound keeps the search inside the array even if `count` were larger than the
  // capacity.
  for (std::size_t i = 0; i < table.count && i < kRuleTableCapacity; ++i) {
    if (originSlice(table.entries[i].origin) == origin) return {i, true};
  }
  return {};
}

TableIndex findOriginModeRule(const OriginModeRuleTable& table, std::string_view origin) {
  for (std::size_t i = 0; i < table.count && i < kRuleTableCapacity; ++i) {
    if (originSlice(table.entries[i].origin) == origin) return {i, true};
  }
  return {};
}

TableIndex findMutedOrigin(const MutedSiteList& list, std::string_view origin) {
  for (std::size_t i = 0; i < list.count && i < kRuleTableCapacity; ++i) {
    if (originSlice(list.origins[i]) == origin) return {i, true};
  }
  return {};
}

// The caller has to pass a normalised origin; any other spelling finds no rule and gets Automatic.
PopupMode popupModeForOrigin(const SiteRuleState& rules, std::string_view origin) {
  TableIndex found = findPopupRule(rules.popups, origin);
  return found.found ? rules.popups.entries[found.index].mode : PopupMode::Automatic;
}

AutoplayMode autoplayModeForOrigin(const SiteRuleState& rules, std::string_view origin) {
  TableIndex found = findOriginModeRule(rules.autoplay, origin);
  return found.found ? static_cast<AutoplayMode>(rules.autoplay.entries[found.index].mode) : AutoplayMode::Automatic;
}

// Without a rule the answer is Ask, the mode numbered 0 in this table.
NotificationMode notificationModeForOrigin(const SiteRuleState& rules, std::string_view origin) {
  TableIndex found = findOriginModeRule(rules.notifications, origin);
  return found.found ? static_cast<NotificationMode>(rules.notifications.entries[found.index].mode)
                     : NotificationMode::Ask;
}

// The items hold views into `table`, not copies, so they are usable only while the table lives and
// stays unchanged. Items past the returned count are left untouched.
std::size_t listPopupRules(const PopupRuleTable& table, std::span<PopupRuleItem, kRuleTableCapacity> items) {
  std::size_t count = table.count < kRuleTableCapacity ? table.count : kRuleTableCapacity;
  for (std::size_t i = 0; i < count; ++i) items[i] = {originSlice(table.entries[i].origin), table.entries[i].mode};
  return count;
}

std::size_t listOriginModeRules(const OriginModeRuleTable& table, std::span<OriginModeItem, kRuleTableCapacity> items) {
  std::size_t count = table.count < kRuleTableCapacity ? table.count : kRuleTableCapacity;
  for (std::size_t i = 0; i < count; ++i) items[i] = {originSlice(table.entries[i].origin), table.entries[i].mode};
  return count;
}

std::size_t listMutedOrigins(const MutedSiteList& list, std::span<std::string_view, kRuleTableCapacity> items) {
  std::size_t count = list.count < kRuleTableCapacity ? list.count : kRuleTableCapacity;
  for (std::size_t i = 0; i < count; ++i) items[i] = originSlice(list.origins[i]);
  return count;
}

// Takes an address and normalises it itself, unlike the other setters, which refuse an origin that
// is not already normalised.
Status setPopupRule(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view address, PopupMode mode) {
  RuleFile& file = ruleFile(rules, RuleTableId::Popup);
  if (file.path[0] == '\0') return fail(Error::Unavailable);
  OriginBuffer origin = normalizeOrigin(address);
  if (!origin.valid) return fail(Error::InvalidParams);
  PopupRuleTable copy = rules.popups;
  bool write = false;
  // Passing true writes the file again even when the mode is the one already stored.
  VELL_TRY(changeEntry(copy, copy.entries, findPopupRule(copy, origin.view()), static_cast<std::uint32_t>(mode), true,
                       origin.view(), write, &storePopup, &popupModeOf));
  if (!write) return {};
  VELL_TRY(savePopupTable(arena, files, file, copy));
  rules.popups = copy;
  return {};
}

// Setting the mode an origin already has succeeds without a write, though a missing path or an
// origin that is not normalised is still refused first.
Status setAutoplayRule(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view origin,
                       AutoplayMode mode) {
  return setOriginModeRule(arena, files, RuleTableId::Autoplay, ruleFile(rules, RuleTableId::Autoplay), rules.autoplay,
                           origin, static_cast<std::uint32_t>(mode), false);
}

// Differs from the autoplay setter in that repeating the stored mode writes the file again.
Status setNotificationRule(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view origin,
                           NotificationMode mode) {
  return setOriginModeRule(arena, files, RuleTableId::Notification, ruleFile(rules, RuleTableId::Notification),
                           rules.notifications, origin, static_cast<std::uint32_t>(mode), true);
}

Status setOriginMuted(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view origin, bool muted) {
  RuleFile& file = ruleFile(rules, RuleTableId::Muted);
  if (file.path[0] == '\0') return fail(Error::Unavailable);
  if (!isNormalisedOrigin(origin)) return fail(Error::InvalidParams);
  MutedSiteList copy = rules.muted;
  TableIndex found = findMutedOrigin(copy, origin);
  if (found.found == muted) return {};  // already as asked
  if (muted) {
    // Tested after the early return above, so muting an already muted origin succeeds even when
    // the list is full.
    if (copy.count >= kRuleTableCapacity) return fail(Error::LimitExceeded);
    copyOrigin(copy.origins[copy.count++], origin);
  } else {
    copy.count -= 1;
    std::memcpy(copy.origins[found.index], copy.origins[copy.count], sizeof copy.origins[0]);
    std::memset(copy.origins[copy.count], 0, sizeof copy.origins[0]);
  }
  VELL_TRY(saveMutedList(arena, files, file, copy));
  // The live list changes last, so when saving fails the site keeps its earlier sound state.
  rules.muted = copy;
  return {};
}

std::string_view popupModeWord(PopupMode mode) {
  return kPopupWords[checkIndex(static_cast<std::size_t>(mode), std::size(kPopupWords))];
}
std::string_view autoplayModeWord(AutoplayMode mode) {
  return kAutoplayWords[checkIndex(static_cast<std::size_t>(mode), std::size(kAutoplayWords))];
}
std::string_view notificationModeWord(NotificationMode mode) {
  return kNotificationWords[checkIndex(static_cast<std::size_t>(mode), std::size(kNotificationWords))];
}
void writePopupModeWord(json::Writer& writer, PopupMode mode) { writer.string(popupModeWord(mode)); }
void writeAutoplayModeWord(json::Writer& writer, AutoplayMode mode) { writer.string(autoplayModeWord(mode)); }
void writeNotificationModeWord(json::Writer& writer, NotificationMode mode) {
  writer.string(notificationModeWord(mode));
}

void writePopupRules(json::Writer& writer, std::span<const PopupRuleItem> items) {
  writer.beginArray();
  for (const PopupRuleItem& item : items) {
    writer.beginObject();
    writer.member("origin", item.origin);
    writer.key("mode");
    writePopupModeWord(writer, item.mode);
    writer.endObject();
  }
  writer.endArray();
}

void writeAutoplayRules(json::Writer& writer, std::span<const OriginModeItem> items) {
  writer.beginArray();
  for (const OriginModeItem& item : items) {
    writer.beginObject();
    writer.member("origin", item.origin);
    writer.key("mode");
    writeAutoplayModeWord(writer, static_cast<AutoplayMode>(item.mode));
    writer.endObject();
  }
  writer.endArray();
}

// Writes a single object without the array around it; a caller that wants a list opens and closes
// the array itself.
void writeNotificationRule(json::Writer& writer, const OriginModeItem& item) {
  writer.beginObject();
  writer.member("origin", item.origin);
  writer.key("mode");
  writeNotificationModeWord(writer, static_cast<NotificationMode>(item.mode));
  writer.endObject();
}

// The maximum passed here only ends a long run of digits early; with three words, anything from 3
// up is refused anyway.
Result<PopupMode> parsePopupMode(std::string_view text) {
  auto index = parseModeText(text, kPopupWords, UINT8_MAX);
  if (!index) return fail(index.error());
  return static_cast<PopupMode>(*index);
}

Result<AutoplayMode> parseAutoplayMode(std::string_view text) {
  auto index = parseModeText(text, kAutoplayWords, UINT32_MAX);
  if (!index) return fail(index.error());
  return static_cast<AutoplayMode>(*index);
}

Result<NotificationMode> parseNotificationMode(std::string_view text) {
  auto index = parseModeText(text, kNotificationWords, UINT32_MAX);
  if (!index) return fail(index.error());
  return static_cast<NotificationMode>(*index);
}

// On failure the table named by `table` keeps its contents, and the other tables are not touched
// in either case.
Status applyRuleFileText(SiteRuleState& rules, RuleTableId table, std::string_view text, Arena& scratch) {
  auto root = json::parse(text, scratch);
  if (!root) return fail(root.error());
  switch (table) {
    case RuleTableId::Popup: return applyPopupText(**root, rules.popups);
    case RuleTableId::Autoplay: return applyOriginModeText<AutoplayMode>(**root, rules.autoplay, &parseAutoplayMode);
    case RuleTableId::Notification:
      return applyOriginModeText<NotificationMode>(**root, rules.notifications, &parseNotificationMode);
    case RuleTableId::Muted: return applyMutedText(**root, rules.muted);
  }
  // Reached only by a number cast to RuleTableId that names none of the cases.
  defect("rule table outside the four tables");
}

void loadSiteRuleFiles(SiteRuleState& rules, FileAccess& files, Arena& scratch) {
  // One buffer serves all the files in turn. That works because the tables copy each origin into
  // their own fields, so nothing in them points at text that the next read overwrites.
  char* buffer = static_cast<char*>(scratch.allocate(kRuleFileLimit, 1));
  // Without the buffer no file is read, the tables stay as they are and the guards are told
  // nothing.
  if (buffer == nullptr) return;
  for (RuleTableId table : kRuleTables) {
    RuleFile& file = ruleFile(rules, table);
    if (file.path[0] == '\0') continue;
    auto read = files.readWholeFile(file.path, buffer, kRuleFileLimit);
    if (!read) {
      // A missing file is no read error and is not reported to the guard. Any other failure is
      // noted as unreadable, and loading goes on with the next table.
      if (read.error() != Error::NotFound) file.guard.noteRead(StateFileGuard::ReadOutcome::Unreadable);
      continue;
    }
    bool accepted = applyRuleFileText(rules, table, std::string_view(buffer, *read), scratch).ok();
    // Read means the text had the right shape; entries skipped for their origin, default mode or
    // repetition do not make the file unreadable.
    file.guard.noteRead(accepted ? StateFileGuard::ReadOutcome::Read : StateFileGuard::ReadOutcome::Unreadable);
  }
}

void clearBlockedPopupOfTab(SiteRuleState& rules, std::uint64_t tabId) {
  // Resets the whole record, count and id included, but only for the tab it belongs to, so another
  // tab's blocked pop-up survives.
  if (rules.blocked.present != 0 && rules.blocked.tabId == tabId) rules.blocked = BlockedPopupRecord{};
}
// Raises first and returns the new number, so the result equals the stored revision.
std::uint64_t nextSiteToolRevision(SiteRuleState& rules) { return ++rules.revision; }

// Gives the site's origin only to the plug-in and tool tab the context was made for; any mismatch,
// or an empty origin, gives nullopt. The view points into `rules.context` and is valid only until
// that changes.
std::optional<std::string_view> siteToolContextFor(const SiteRuleState& rules, std::uint64_t tabId,
                                                   std::string_view pluginId) {
  const SiteToolContext& context = rules.context;
  if (!context.valid || context.toolTabId != tabId || fieldText(context.pluginId) != pluginId) return std::nullopt;
  std::string_view origin = originSlice(context.origin);
  if (origin.empty()) return std::nullopt;
  return origin;
}

PopupStatus getPopupStatus(const SiteRuleState& rules, std::uint64_t tabId, std::string_view pluginId,
                           std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]) {
  PopupStatus status;
  // Filled before the context is checked, so a caller that does not match still gets the full rule
  // list, but no current origin and no blocked pop-up.
  status.ruleCount = listPopupRules(rules.popups, items);
  const SiteToolContext& context = rules.context;
  if (!context.valid || context.toolTabId != tabId || fieldText(context.pluginId) != pluginId) return status;
  std::string_view origin = originSlice(context.origin);
  if (!origin.empty()) status.currentOrigin = origin;
  const BlockedPopupRecord& blocked = rules.blocked;
  // The context knows two tabs: the tool page's own and the one with the site. A pop-up counts
  // only if it was blocked in the site's tab.
  if (blocked.present && blocked.tabId == context.siteTabId) {
    OriginBuffer normal = normalizeOrigin(fieldText(blocked.url));
    // `normal` ends with this block, so its text is copied to the caller's buffer, and
    // `blockedTarget` points there. The caller has to keep `target` as long as it uses the status.
    std::memcpy(target, normal.text, sizeof target);
    // Only the origin of the blocked address is handed out, not its path. If the address has no
    // valid origin, the blocked fields keep their defaults although a record exists.
    if (normal.valid) {
      status.blocked = true;
      status.blockedId = blocked.id;
      status.blockedCount = blocked.count;
      status.blockedTarget = originSlice(target);
    }
  }
  return status;
}

}  // namespace vell

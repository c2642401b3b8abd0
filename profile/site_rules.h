// The four per-site tables (pop-ups, autoplay, notifications, muted sites),
// each of at most 64 origins with a non-default mode, mirrored in a JSON
// file of the profile folder; and the two records that the site prompts and
// the site-tool page share (the last site-tool page, the last blocked pop-up).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/file_access.h"
#include "common/json.h"
#include "common/result.h"

namespace vell {

inline constexpr std::size_t kRuleTableCapacity = 64;
inline constexpr std::size_t kRuleFileLimit = 32768;

// Mode 0 is the default and is never stored.
enum class PopupMode : std::uint8_t { Automatic = 0, Allow = 1, Block = 2 };
enum class AutoplayMode : std::uint32_t { Automatic = 0, Allow = 1, Muted = 2, Block = 3 };
enum class NotificationMode : std::uint32_t { Ask = 0, Allow = 1, Block = 2 };

struct PopupRuleEntry {
  char origin[321];
  PopupMode mode;
};
struct PopupRuleTable {
  std::uint64_t count = 0;
  PopupRuleEntry entries[kRuleTableCapacity] = {};
};

// The autoplay and notification tables: a mode (AutoplayMode or
// NotificationMode) per origin.
struct OriginModeEntry {
  std::uint32_t mode;
  char origin[321];
};
struct OriginModeRuleTable {
  std::uint64_t count = 0;
  OriginModeEntry entries[kRuleTableCapacity] = {};
};
using AutoplayRuleTable = OriginModeRuleTable;
using NotificationRuleTable = OriginModeRuleTable;

struct MutedSiteList {
  std::uint64_t count = 0;
  char origins[kRuleTableCapacity][321] = {};
};

// The page of the site-tool plug-in that popups.open opened last.
struct SiteToolContext {
  std::uint64_t toolTabId = 0;
  std::uint64_t siteTabId = 0;
  std::uint64_t siteNavigation = 0;
  std::uint64_t revision = 0;
  char pluginId[97] = {};
  char origin[321] = {};
  std::uint8_t valid = 0;
};

// The last pop-up that was blocked.
struct BlockedPopupRecord {
  std::uint64_t tabId = 0;
  std::uint64_t id = 0;
  std::uint32_t count = 0;
  char url[4097] = {};
  std::uint8_t present = 0;
};

struct RuleFile {
  char path[4097] = {};
  StateFileGuard guard;
};

// The four tables in force, their files and the two shared records; a fresh
// value is the start state: empty tables, no paths, no records.
struct SiteRuleState {
  PopupRuleTable popups;
  AutoplayRuleTable autoplay;
  NotificationRuleTable notifications;
  MutedSiteList muted;
  RuleFile files[4];
  SiteToolContext context;
  BlockedPopupRecord blocked;
  std::uint64_t revision = 0;
};

enum class RuleTableId : std::uint8_t { Popup = 0, Autoplay = 1, Notification = 2, Muted = 3 };
inline constexpr std::array<RuleTableId, 4> kRuleTables = {RuleTableId::Popup, RuleTableId::Autoplay,
                                                           RuleTableId::Notification, RuleTableId::Muted};
// "popup-rules.json", "autoplay-rules.json", "notification-rules.json", "muted-sites.json".
std::string_view ruleFileName(RuleTableId table);
// Empty (a private window): the table stays empty and its setter fails.
bool setRuleFilePath(SiteRuleState& rules, RuleTableId table, std::string_view path);

// Exact byte comparison with the stored origins: pass normalizeOrigin output.
struct TableIndex {
  std::size_t index = 0;
  bool found = false;
};
TableIndex findPopupRule(const PopupRuleTable& table, std::string_view origin);
TableIndex findOriginModeRule(const OriginModeRuleTable& table, std::string_view origin);
TableIndex findMutedOrigin(const MutedSiteList& list, std::string_view origin);

PopupMode popupModeForOrigin(const SiteRuleState& rules, std::string_view origin);
AutoplayMode autoplayModeForOrigin(const SiteRuleState& rules, std::string_view origin);
NotificationMode notificationModeForOrigin(const SiteRuleState& rules, std::string_view origin);

struct PopupRuleItem {
  std::string_view origin;
  PopupMode mode;
};
struct OriginModeItem {
  std::string_view origin;
  std::uint32_t mode;
};
// Fill the first entries of `items` in table order; return their count.
std::size_t listPopupRules(const PopupRuleTable& table, std::span<PopupRuleItem, kRuleTableCapacity> items);
std::size_t listOriginModeRules(const OriginModeRuleTable& table, std::span<OriginModeItem, kRuleTableCapacity> items);
std::size_t listMutedOrigins(const MutedSiteList& list, std::span<std::string_view, kRuleTableCapacity> items);

// Setters: the file is written first and the table changes only after the
// write succeeded. Unavailable without a path or when the file could not be
// written; LimitExceeded for a 65th origin; OutOfMemory when the text could
// not be built. setPopupRule takes a page address (InvalidParams when it
// does not normalise); the others take a normalised origin (InvalidParams
// for any other text, so no table ever holds a key that is not an origin).
Status setPopupRule(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view address, PopupMode mode);
Status setAutoplayRule(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view origin,
                       AutoplayMode mode);
Status setNotificationRule(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view origin,
                           NotificationMode mode);
Status setOriginMuted(SiteRuleState& rules, Arena& arena, FileAccess& files, std::string_view origin, bool muted);

// JSON pieces the setters and the plug-in API write.
std::string_view popupModeWord(PopupMode mode);
std::string_view autoplayModeWord(AutoplayMode mode);
std::string_view notificationModeWord(NotificationMode mode);
void writePopupModeWord(json::Writer& writer, PopupMode mode);
void writeAutoplayModeWord(json::Writer& writer, AutoplayMode mode);
void writeNotificationModeWord(json::Writer& writer, NotificationMode mode);
void writePopupRules(json::Writer& writer, std::span<const PopupRuleItem> items);
void writeAutoplayRules(json::Writer& writer, std::span<const OriginModeItem> items);
void writeNotificationRule(json::Writer& writer, const OriginModeItem& item);

// A mode word (exact case), or the mode's number as decimal text ("2");
// "-0" and texts with '.', 'e' or 'E' are refused. InvalidEnumTag otherwise.
Result<PopupMode> parsePopupMode(std::string_view text);
Result<AutoplayMode> parseAutoplayMode(std::string_view text);
Result<NotificationMode> parseNotificationMode(std::string_view text);

// Start-up: reads the four files (each smaller than 32 KiB) strictly and
// fills the tables. A missing or rejected file leaves its table empty; a
// file that exists but was rejected is set aside as "<name>.unreadable"
// before the first write over it.
void loadSiteRuleFiles(SiteRuleState& rules, FileAccess& files, Arena& scratch);

// The strict reading of one file's text, which replaces its table only when
// accepted: the whole text is rejected on any deviation from its shape, and
// single entries are skipped when their origin does not normalise, their
// mode is the default or their origin is already held; at most 64 are taken.
Status applyRuleFileText(SiteRuleState& rules, RuleTableId table, std::string_view text, Arena& scratch);

// Forgets the blocked pop-up when it came from `tabId`.
void clearBlockedPopupOfTab(SiteRuleState& rules, std::uint64_t tabId);
// A fresh value for a new context's revision or a new record's id.
std::uint64_t nextSiteToolRevision(SiteRuleState& rules);

// The context's origin for the tool page in `tabId` of `pluginId`, or none.
std::optional<std::string_view> siteToolContextFor(const SiteRuleState& rules, std::uint64_t tabId,
                                                   std::string_view pluginId);

struct PopupStatus {
  std::optional<std::string_view> currentOrigin;
  std::size_t ruleCount = 0;  // rules filled into the caller's items
  bool blocked = false;
  std::uint64_t blockedId = 0;
  std::uint32_t blockedCount = 0;
  std::string_view blockedTarget;  // in the caller's target buffer
};
PopupStatus getPopupStatus(const SiteRuleState& rules, std::uint64_t tabId, std::string_view pluginId,
                           std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]);

}  // namespace vell

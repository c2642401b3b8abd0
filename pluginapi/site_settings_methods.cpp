// Pop-ups and the site tool, autoplay, notifications, sound, zoom and the
// network filter: gates, parameters and result shapes over the profile
// data's per-site operations.
#include "common/defect.h"
#include "common/function_ref.h"
#include "profile/origin.h"
#include "profile/site_tools.h"
#include "pluginapi/browsing_methods.h"
#include "pluginapi/method_table.h"

namespace vell {
namespace {

// Answers plug-in requests about per-site settings: a typical method gates the caller, reads JSON
// parameters, calls SiteRuleServices and writes the result as JSON. The services and the request's
// arena, context and parameters all arrive in MethodCall, and the code here keeps no state between
// requests. Setting pop-ups, autoplay or notifications runs through setModeRule into setSiteRule,
// and setting sound enters setSiteRule directly; both pass the steps that differ as callbacks.
// Setting zoom takes its own path, because it saves through the profile service and then updates
// open tabs. A revision reported by siteSettingsCurrent is what the site tool and filtering
// methods expect back.
constexpr std::string_view kPopupModeWords[] = {"automatic", "allow", "block"};
constexpr std::string_view kAutoplayModeWords[] = {"automatic", "allow", "muted", "block"};
constexpr std::string_view kNotificationModeWords[] = {"ask", "allow", "block"};
// The position of each word is the code toggleSiteSound returns, so code 2 reads "unmuted".
// Reordering the words would change replies without any compile error.
constexpr std::string_view kSoundToggleWords[] = {"unavailable", "muted", "unmuted", "limitReached"};
constexpr std::size_t kZoomQueryLimit = 320;

bool denied(const MethodCall& call) { return !isPageBridge(call.context); }
bool privateOrBackground(const MethodCall& call) {
  // One true answer is enough to refuse: a private window is refused even when its tab is active,
  // and a normal window is refused when the tab is not.
  return call.services.shell.isPrivateWindow() || !isBridgeTabActive(call);
}
bool holds(const MethodCall& call, Permission permission) { return maskHolds(call.context.grantedMask, permission); }

// The context's origin for this page and plug-in; an empty origin counts as none.
std::optional<std::string_view> currentOrigin(const MethodCall& call) {
  const auto origin = call.services.siteRules->siteToolContextFor(call.context.commandTabId, call.context.pluginId);
  if (!origin.has_value() || origin->empty()) return std::nullopt;
  return origin;
}

void writeOriginList(json::Writer& writer, std::span<const std::string_view> origins) {
  writer.beginArray();
  for (const std::string_view origin : origins) writer.string(origin);
  writer.endArray();
}

// The steps in which the methods that set a site rule differ. Consent lets
// the change through, or gives the code that refuses it.
using ConsentStep = FunctionRef<std::optional<RpcErrorCode>(SiteRuleServices& rules, std::string_view pluginId,
                                                            std::string_view origin)>;
using StoreStep = FunctionRef<Status(SiteRuleServices& rules, std::string_view origin)>;
using ReplyStep = FunctionRef<RpcReply(SiteRuleServices& rules, std::string_view origin)>;

// What every method that sets a site rule does after its gate, in this
// order: reads {"origin": <normalisable address>, <value key>: <value>} (the
// value through `valueField`), copies the plug-in id, asks `consent`, stores
// the rule and replies. A full table is LIMIT_EXCEEDED, a value the store
// refuses `refusedValue`, any other store failure INTERNAL_ERROR.
RpcReply setSiteRule(const MethodCall& call, json::Field valueField, ConsentStep consent, StoreStep store,
                     RpcErrorCode refusedValue, ReplyStep reply) {
  std::string_view text;
  // valueField writes into a variable that belongs to the calling method. The callbacks captured
  // that variable by reference, so this read must come before any of them runs.
  if (!readParams(call.params, {json::text("origin", text), valueField}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // The callbacks receive views of this local, so they may use the origin only until setSiteRule
  // returns; a callback that keeps it must copy it.
  const OriginBuffer origin = normalizeOrigin(text);
  if (origin.valid == 0) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = copyPluginId(call);
  // Failure to copy shows as a null data pointer, not as an empty view, so the test is on data()
  // and not on the size.
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  SiteRuleServices& rules = *call.services.siteRules;
  // Consent comes before the store, so a refusal leaves the saved rule as it was. An empty
  // optional means go on; a value is the error code to send.
  if (const std::optional<RpcErrorCode> refusal = consent(rules, pluginId, origin.view())) return call.error(*refusal);
  const Status stored = store(rules, origin.view());
  if (!stored.ok()) {
    // The table-full case is tested first because it has the same code for every rule kind. Only
    // Error::InvalidParams is answered differently per kind, through refusedValue.
    if (stored.error() == Error::LimitExceeded) return call.error(RpcErrorCode::LimitExceeded);
    return call.error(stored.error() == Error::InvalidParams ? refusedValue : RpcErrorCode::InternalError);
  }
  // Reached only after a successful store, so side effects placed in the reply step, such as
  // applying mutes to tabs, act on a rule that is already saved.
  return reply(rules, origin.view());
}

// A rule whose "mode" has a word that allows the site (pop-ups, autoplay,
// notifications): allowing a site that is not allowed yet asks the user
// first, and a declined question cancels the request.
template <typename Mode>
struct ModeRule {
  // Words accepted for "mode", handed to enumParam together with the Mode variable. Their order
  // has to agree with the enumerators of Mode.
  std::span<const std::string_view> words;
  // Gives the mode now in force for an origin; setModeRule compares it with the requested mode to
  // decide whether a question is due.
  Mode (SiteRuleServices::*modeFor)(std::string_view origin);
  // Called for every change, even when `ask` is false. A false return stops the change, whatever
  // the reason for it.
  bool (SiteRuleServices::*confirm)(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                    bool ask);
  Status (SiteRuleServices::*store)(Arena& arena, std::string_view origin, Mode mode);
  // Sent when the store itself rejects the mode. Pop-ups report this as INVALID_PARAMS, while
  // autoplay and notifications report INTERNAL_ERROR.
  RpcErrorCode refusedValue;
};

constexpr ModeRule<PopupMode> kPopupRule{kPopupModeWords, &SiteRuleServices::popupModeForOrigin,
                                         &SiteRuleServices::allowPopupsForOrigin, &SiteRuleServices::setPopupRule,
                                         RpcErrorCode::InvalidParams};
constexpr ModeRule<AutoplayMode> kAutoplayRule{kAutoplayModeWords, &SiteRuleServices::autoplayModeForOrigin,
                                               &SiteRuleServices::confirmSoundAutoplay,
                                               &SiteRuleServices::setAutoplayRule, RpcErrorCode::InternalError};
constexpr ModeRule<NotificationMode> kNotificationRule{
    kNotificationModeWords, &SiteRuleServices::notificationModeForOrigin,
    &SiteRuleServices::setNotificationModeWithConfirmation, &SiteRuleServices::setNotificationRule,
    RpcErrorCode::InternalError};

// `mode` is a reference to the caller's variable because the caller's reply step may need the
// parsed value, as the notification reply does.
template <typename Mode>
RpcReply setModeRule(const MethodCall& call, const ModeRule<Mode>& rule, Mode& mode, ReplyStep reply) {
  return setSiteRule(
      call, enumParam("mode", mode, rule.words),
      [&](SiteRuleServices& rules, std::string_view pluginId, std::string_view origin) -> std::optional<RpcErrorCode> {
        // Only a step up to Allow asks. Going from "block" to "allow" gives true; "allow" to
        // "allow" gives false, as does any request for another word. The current mode is looked up
        // only when Allow is requested, since && stops early.
        const bool ask = mode == Mode::Allow && (rules.*rule.modeFor)(origin) != Mode::Allow;
        // The call is made even without a question, because confirm can refuse for other reasons
        // than the user's answer. Those refusals reach the plug-in as Cancelled too.
        if (!(rules.*rule.confirm)(pluginId, call.context.commandTabId, origin, ask)) return RpcErrorCode::Cancelled;
        return std::nullopt;
      },
      [&](SiteRuleServices& rules, std::string_view origin) { return (rules.*rule.store)(call.arena, origin, mode); },
      rule.refusedValue, reply);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pop-ups and the site tool.

RpcReply popupsOpen(const MethodCall& call) {
  // This gate wants a user-initiated call, where the other pop-up methods want the page bridge.
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, call.services.siteRules->openPopupsPage(pluginId, call.context.commandTabId));
}

RpcReply popupsStatus(const MethodCall& call) {
  if (denied(call)) return call.error(RpcErrorCode::PermissionDenied);
  // Storage for the rules lives on this stack frame. getPopupStatus fills it and reports how many
  // entries count in ruleCount; entries past that number must not be written out.
  PopupRuleItem items[kRuleTableCapacity];
  char target[321] = {};
  const PopupStatus status =
      call.services.siteRules->getPopupStatus(call.context.commandTabId, call.context.pluginId, items, target);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("currentOrigin");
    writeOptionalText(writer, status.currentOrigin);
    writer.key("rules");
    writePopupRules(writer, std::span<const PopupRuleItem>(items, status.ruleCount));
    writer.key("blocked");
    // The id, count and target describe a blocked pop-up only when this flag is set; otherwise the
    // key stays in the reply with null, so the object keeps its shape.
    if (status.blocked) {
      writer.beginObject();
      writer.member("id", status.blockedId);
      writer.member("count", status.blockedCount);
      writer.member("targetOrigin", status.blockedTarget);
      writer.endObject();
    } else {
      writer.null();
    }
    writer.endObject();
  });
}

RpcReply popupsSetRule(const MethodCall& call) {
  if (denied(call)) return call.error(RpcErrorCode::PermissionDenied);
  PopupMode mode = PopupMode::Automatic;
  return setModeRule(call, kPopupRule, mode,
                     [&](SiteRuleServices&, std::string_view) { return writeBoolResult(call.id, true); });
}

RpcReply popupsOpenBlocked(const MethodCall& call) {
  if (denied(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t id = 0;
  if (!readParams(call.params, {integerParam("id", id)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  // The id is meant to be the one popupsStatus gave under "blocked". A pop-up that could not be
  // opened is a normal reply of false, not an error.
  return writeBoolResult(call.id,
                         call.services.siteRules->openBlockedPopupOnce(pluginId, call.context.commandTabId, id));
}

RpcReply siteSettingsCurrent(const MethodCall& call) {
  if (denied(call) || privateOrBackground(call)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  SiteRuleServices& rules = *call.services.siteRules;
  const std::optional<std::string_view> origin = currentOrigin(call);
  // Without an origin there is nothing to look up, so a fixed reply is sent. It has the same keys
  // as the full reply, with revision 0 and no tools, and a reader needs no second format. A key
  // added to one branch belongs in the other as well.
  if (!origin.has_value()) {
    return writeResult(call.id, [](json::Writer& writer) {
      writer.beginObject();
      writer.member("origin", nullptr);
      writer.member("revision", 0u);
      writer.key("tools");
      writer.beginArray();
      writer.endArray();
      writer.member("popups", "automatic");
      for (const std::string_view key : {"autoplay", "muted", "zoom", "notifications", "filtering"}) {
        writer.member(key, nullptr);
      }
      writer.endObject();
    });
  }
  const PopupMode popups = rules.popupModeForOrigin(*origin);
  // Each optional separates "not permitted to know" from a real value. For sound, a plug-in
  // lacking the permission gets null, while one holding it gets false for a site that is not
  // muted.
  std::optional<AutoplayMode> autoplay;
  if (holds(call, Permission::SiteSettingsAutoplay)) autoplay = rules.autoplayModeForOrigin(*origin);
  std::optional<bool> muted;
  if (holds(call, Permission::SiteSettingsSound)) muted = rules.isOriginMuted(*origin);
  std::optional<std::uint16_t> zoom;
  if (holds(call, Permission::SiteSettingsZoom)) zoom = rules.zoomPercentForOrigin(*origin);
  std::optional<NotificationMode> notifications;
  // Holding the permission is not enough: without a manager, or with prompts switched off, the
  // mode is reported as null and the rest of the reply is unaffected.
  if (holds(call, Permission::SiteSettingsNotifications) && rules.hasNotificationManager() &&
      rules.notificationPromptsEnabled()) {
    notifications = rules.notificationModeForOrigin(*origin);
  }
  // Stays 0 when the service's subject check fails. That one value then suppresses both the tool
  // list and the filtering lookup below.
  std::uint64_t revision = 0;
  const std::uint32_t tools = rules.getSiteSettingsCurrent(call.context.commandTabId, call.context.pluginId, revision);
  std::optional<FilterSiteStatus> filtering;
  if (revision != 0) {
    const Result<FilterSiteStatus> status = rules.activeFilterHost(call.arena, *origin);
    // A failed lookup and a host that was not found both end as null under "filtering"; neither
    // makes the whole request fail.
    if (status.ok() && status->found) filtering = *status;
  }
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("origin", *origin);
    writer.member("revision", revision);
    writer.key("tools");
    writer.beginArray();
    for (std::size_t tool = 0; tool < std::size(kSiteToolWords); ++tool) {
      // Bit n stands for the word at index n. With tools = 5, binary 101, the words at 0 and 2 are
      // written and the one at 1 is skipped.
      if (revision != 0 && (tools & (1u << tool)) != 0) writer.string(kSiteToolWords[tool]);
    }
    writer.endArray();
    writer.key("popups");
    writePopupModeWord(writer, popups);
    writer.key("autoplay");
    if (autoplay) writeAutoplayModeWord(writer, *autoplay); else writer.null();
    writer.key("muted");
    if (muted) writer.boolean(*muted); else writer.null();
    writer.key("zoom");
    if (zoom) writer.unsignedInteger(*zoom); else writer.null();
    writer.key("notifications");
    if (notifications) writeNotificationModeWord(writer, *notifications); else writer.null();
    writer.key("filtering");
    if (filtering) {
      writer.beginObject();
      writer.member("host", filtering->host);
      writer.member("state", filterSiteStateWord(filtering->state));
      writer.key("pausedBy");
      // pausedBy is passed on only in the Inherited state; in other states the key is written as
      // null even if the status carries a value.
      writeOptionalText(writer, filtering->state == FilterSiteState::Inherited ? filtering->pausedBy : std::nullopt);
      writer.endObject();
    } else {
      writer.null();
    }
    writer.endObject();
  });
}

RpcReply siteSettingsOpenTool(const MethodCall& call) {
  if (denied(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint64_t revision = 0;
  std::uint32_t tool = 0;
  if (!readParams(call.params, {integerParam("revision", revision), enumParam("tool", tool, kSiteToolWords)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  // The revision goes to the service unchecked by this method, and the service's refusal comes
  // back as a false result instead of an error code.
  return writeBoolResult(call.id,
                         call.services.siteRules->openSiteTool(call.context.commandTabId, pluginId, revision, tool));
}

RpcReply siteSettingsSetFiltering(const MethodCall& call) {
  if (denied(call)) return call.error(RpcErrorCode::PermissionDenied);
  bool enabled = false;
  std::uint64_t revision = 0;
  if (!readParams(call.params, {json::boolean("enabled", enabled), integerParam("revision", revision)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  // `enabled` is handed over as received, not inverted, although the service method is named for
  // pausing.
  const std::uint8_t result =
      call.services.siteRules->pauseFilteringForSite(call.context.commandTabId, pluginId, revision, enabled);
  // Outcomes such as cancelled or limitReached are words in a successful reply. The cast needs
  // FilterPauseResult to keep the numbering of the service's codes 0 to 5.
  return wordResult(call, filterPauseResultWord(static_cast<FilterPauseResult>(result)));
}

// ---------------------------------------------------------------------------
// Autoplay, notifications, sound and zoom.

RpcReply siteSettingsAutoplayGet(const MethodCall& call) {
  // Reading the rules is refused in a private window, but unlike siteSettingsCurrent it does not
  // need the tab to be active.
  if (denied(call) || call.services.shell.isPrivateWindow()) return call.error(RpcErrorCode::PermissionDenied);
  OriginModeItem items[kRuleTableCapacity];
  const std::size_t count = call.services.siteRules->listAutoplayRules(items);
  const std::optional<std::string_view> origin = currentOrigin(call);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("currentOrigin");
    writeOptionalText(writer, origin);
    writer.key("rules");
    writeAutoplayRules(writer, std::span<const OriginModeItem>(items, count));
    writer.endObject();
  });
}

RpcReply siteSettingsAutoplaySet(const MethodCall& call) {
  if (denied(call)) return call.error(RpcErrorCode::PermissionDenied);
  AutoplayMode mode = AutoplayMode::Automatic;
  return setModeRule(call, kAutoplayRule, mode,
                     [&](SiteRuleServices&, std::string_view) { return writeBoolResult(call.id, true); });
}

namespace {

// The gates both notification methods share: a refusal code, or none.
std::optional<RpcErrorCode> notificationGate(const MethodCall& call) {
  // The caller's right to ask is settled before support is examined, so a refused caller gets
  // PermissionDenied whether or not a manager exists.
  if (denied(call) || !isBridgeTabActive(call) || !call.services.siteRules->notificationPromptsEnabled()) {
    return RpcErrorCode::PermissionDenied;
  }
  if (!call.services.siteRules->hasNotificationManager()) return RpcErrorCode::NotSupported;
  return std::nullopt;
}

}  // namespace

RpcReply siteSettingsNotificationsGet(const MethodCall& call) {
  if (const auto refusal = notificationGate(call)) return call.error(*refusal);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  OriginModeItem items[kRuleTableCapacity];
  const std::size_t count = call.services.siteRules->listNotificationRules(items);
  const std::optional<std::string_view> origin = currentOrigin(call);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("currentOrigin");
    writeOptionalText(writer, origin);
    writer.key("rules");
    writer.beginArray();
    for (std::size_t i = 0; i < count; ++i) writeNotificationRule(writer, items[i]);
    writer.endArray();
    writer.endObject();
  });
}

RpcReply siteSettingsNotificationsSet(const MethodCall& call) {
  if (const auto refusal = notificationGate(call)) return call.error(*refusal);
  NotificationMode mode = NotificationMode::Ask;
  return setModeRule(call, kNotificationRule, mode, [&](SiteRuleServices& rules, std::string_view origin) {
    // Runs after the rule is stored and brings the permission in line with it. The cast relies on
    // the numbering of NotificationMode: ask must be 0 (forget), allow 1 and block 2 (deny).
    rules.setNotificationPermission(origin, static_cast<std::uint32_t>(mode));
    return writeResult(call.id, [&](json::Writer& writer) {
      writer.beginObject();
      writer.member("origin", origin);
      writer.key("mode");
      writeNotificationModeWord(writer, mode);
      writer.endObject();
    });
  });
}

RpcReply siteSettingsSoundGet(const MethodCall& call) {
  if (denied(call) || call.services.shell.isPrivateWindow()) return call.error(RpcErrorCode::PermissionDenied);
  std::string_view origins[kRuleTableCapacity];
  const std::size_t count = call.services.siteRules->listMutedOrigins(origins);
  const std::optional<std::string_view> origin = currentOrigin(call);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("currentOrigin");
    writeOptionalText(writer, origin);
    writer.key("muted");
    writeOriginList(writer, std::span<const std::string_view>(origins, count));
    writer.endObject();
  });
}

RpcReply siteSettingsSoundSet(const MethodCall& call) {
  if (denied(call)) return call.error(RpcErrorCode::PermissionDenied);
  bool muted = false;
  // No question here: the request must come from the tool page of a plug-in that still holds the permission.
  return setSiteRule(
      call, json::boolean("muted", muted),
      [&](SiteRuleServices& rules, std::string_view pluginId, std::string_view) -> std::optional<RpcErrorCode> {
        // Despite its name this call acts as the check: it receives neither the origin nor the
        // wanted state. The change itself is made by setOriginMuted in the next step.
        if (!rules.setSiteSoundMuted(pluginId, call.context.commandTabId)) return RpcErrorCode::PermissionDenied;
        return std::nullopt;
      },
      [&](SiteRuleServices& rules, std::string_view origin) { return rules.setOriginMuted(call.arena, origin, muted); },
      RpcErrorCode::InternalError,
      [&](SiteRuleServices& rules, std::string_view) {
        // The stored list alone does not reach open tabs, so it is applied here, once the new
        // entry is in it.
        rules.applyMutedSitesToTabs();
        return writeBoolResult(call.id, true);
      });
}

RpcReply siteSettingsSoundToggle(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  const std::uint8_t result = call.services.siteRules->toggleSiteSound(pluginId, call.context.commandTabId,
                                                                       call.context.commandNavigation);
  // A full table appears here as the word "limitReached" in a normal reply, while
  // siteSettingsSoundSet answers the same condition with the LimitExceeded error.
  return wordResult(call, wordOf(kSoundToggleWords, result, 0));
}

RpcReply siteSettingsZoomGet(const MethodCall& call) {
  if (denied(call) || privateOrBackground(call)) return call.error(RpcErrorCode::PermissionDenied);
  ZoomRuleQuery query;
  // Parameters may be left out entirely, and each field is optional on its own. Whatever is
  // missing keeps the default from ZoomRuleQuery.
  if (call.params != nullptr && !readParams(call.params, {json::text("query", query.filter).optional().maxBytes(kZoomQueryLimit),
                                                          integerParam("offset", query.offset).optional()})
                                     .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::optional<std::string_view> origin = currentOrigin(call);
  ZoomRuleRecord records[kZoomPageLimit];
  // The current origin goes along so that the page can carry its zoom in currentPercent; the rows
  // are written to `records`, of which the first page->count are valid.
  const Result<ZoomRulePage> page = call.services.siteRules->listZoomRules(call.arena, query, origin, records);
  if (!page.ok()) {
    return call.error(page.error() == Error::InvalidParams ? RpcErrorCode::InvalidParams : RpcErrorCode::InternalError);
  }
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("currentOrigin");
    writeOptionalText(writer, origin);
    // With no current origin the page's percentage has no site to refer to, so 100 is reported.
    writer.member("currentPercent", origin.has_value() ? page->currentPercent : 100);
    writer.key("levels");
    writer.beginArray();
    for (const std::uint16_t level : kZoomSteps) writer.unsignedInteger(level);
    writer.endArray();
    writer.key("rules");
    writer.beginArray();
    for (std::size_t i = 0; i < page->count; ++i) writeZoomRule(writer, records[i]);
    writer.endArray();
    writer.key("previous");
    writeOptionalUnsigned(writer, page->previous);
    writer.key("next");
    // page->next is meaningful only while more rows follow; on the last page null tells the caller
    // to stop.
    writeOptionalUnsigned(writer, page->more ? std::optional<std::uint64_t>(page->next) : std::nullopt);
    writer.endObject();
  });
}

namespace {

// The committed address shows the origin itself: the origin followed by "/", "?", "#" or nothing.
bool addressShowsOrigin(std::string_view address, std::string_view origin) {
  if (!address.starts_with(origin)) return false;
  // An exact match has to return here, because the next line reads the character just past the
  // origin, which would lie outside the view.
  if (address.size() == origin.size()) return true;
  const char next = address[origin.size()];
  // A prefix match alone is too weak: a longer host name can begin with the same text, and a port
  // adds ':'. Those continue with some other character and are rejected, so their tabs keep their
  // own zoom.
  return next == '/' || next == '?' || next == '#';
}

void applyZoomToTabs(const MethodCall& call, std::string_view origin, std::uint16_t percent) {
  for (const TabFacts& tab : call.services.core.tabs()) {
    // Internal pages and tabs without a live view are passed over; a view of 0 means there is
    // nothing to set the zoom on.
    if (tab.state != TabState::Live || tab.internalPage || tab.view == 0) continue;
    char address[4097];
    const std::string_view committed = call.services.shell.copyCommittedUrl(tab.view, address, sizeof address);
    // The comparison is plain text, so `origin` must already be normalised, as siteSettingsZoomSet
    // ensures.
    if (addressShowsOrigin(committed, origin)) call.services.shell.setZoomPercent(tab.view, percent);
  }
}

}  // namespace

RpcReply siteSettingsZoomSet(const MethodCall& call) {
  if (denied(call) || privateOrBackground(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::string_view text;
  std::uint16_t percent = 0;
  // The percentage is tested only after parsing succeeded, since || stops at the first failure;
  // the initial 0 is never judged as if the caller had sent it.
  if (!readParams(call.params, {json::text("origin", text), integerParam("percent", percent)}).ok() ||
      !isAllowedZoom(percent)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const OriginBuffer origin = normalizeOrigin(text);
  if (origin.valid == 0) return call.error(RpcErrorCode::InvalidParams);
  // Saving comes first: if it fails, no open tab has changed its zoom, and tabs and stored value
  // still agree.
  if (!call.services.profile.setZoomForOrigin(origin.view(), percent)) return call.error(RpcErrorCode::InternalError);
  applyZoomToTabs(call, origin.view(), percent);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("origin", origin.view());
    writer.member("percent", percent);
    writer.endObject();
  });
}

// ---------------------------------------------------------------------------
// The network filter.

RpcReply networkFilterStatus(const MethodCall& call) {
  const Result<FilterStatus> status = call.services.siteRules->getFilterStatus(call.arena, call.context.pluginId);
  // Whatever the reason for the failure, the caller sees only INTERNAL_ERROR; networkFilterSetSite
  // below tells the reasons apart.
  if (!status.ok()) return call.error(RpcErrorCode::InternalError);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("preferred", status->preferred);
    writer.member("active", status->active);
    writer.key("exceptions");
    writeOriginList(writer, status->exceptions.view());
    writer.endObject();
  });
}

RpcReply networkFilterSetSite(const MethodCall& call) {
  const Result<FilterSiteParams> params = parseParams(call.params, parseFilterSiteParams);
  if (!params.ok()) return call.error(RpcErrorCode::InvalidParams);
  const Status status = call.services.siteRules->setFilterSitePaused(call.arena, call.context.pluginId, *params);
  // Success is answered with a null result, unlike the site rule setters above, which return true
  // or an object.
  if (status.ok()) return writeNullResult(call.id);
  switch (status.error()) {
    // The service decides from the caller id whether this plug-in may change the filter, and
    // NotSelected is its refusal, hence a permission error.
    case Error::NotSelected: return call.error(RpcErrorCode::PermissionDenied);
    case Error::InvalidHost:
    case Error::InvalidParams: return call.error(RpcErrorCode::InvalidParams);
    // A 33rd host, or a settings object that the host would take past its size limit.
    case Error::LimitExceeded:
    case Error::TooLarge: return call.error(RpcErrorCode::LimitExceeded);
    default: return call.error(RpcErrorCode::InternalError);
  }
}

}  // namespace vell

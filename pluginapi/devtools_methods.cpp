/*
 * Answers the developer tools requests by checking them, passing them to the browser core and
 * writing the core's outcome as a boolean or a word. Each method first demands a user-initiated
 * call and then valid parameters, so a refused request never reaches the core. The tab and
 * navigation given to the core come from the request's context, not from its parameters, so a
 * caller cannot name another tab.
 */
#include "pluginapi/method_table.h"

namespace vell {
namespace {

// The words here and in the tables below stand in the order of their enum's values, such as
// "resources" at index 2 for Resources = 2. Reordering either side alone changes what a word
// means.
constexpr std::string_view kPanelWords[] = {"inspector", "console", "resources", "elements"};
constexpr std::string_view kPlacementWords[] = {"docked", "window", "preferred"};
// The responsive viewport's sizes; Custom is the dialog's own size and has no name.
enum class ViewportPreset : std::uint8_t { Custom = 0, CompactPhone = 1, WidePhone = 2, Tablet = 3, Desktop = 4 };
// The first entry only holds Custom's place, which keeps "compactPhone" at index 1.
constexpr std::string_view kPresetWords[] = {"", "compactPhone", "widePhone", "tablet", "desktop"};
constexpr std::string_view kHardReloadWords[] = {"started", "unavailable", "edited", "resubmission"};
constexpr std::string_view kViewportWords[] = {"enabled", "disabled", "unavailable"};
// Both limits are inclusive and are applied to a size the caller gives. The presets are not tested
// against them, so a new preset has to be chosen within them.
constexpr std::uint32_t kMinViewportSide = 120;
constexpr std::uint32_t kMaxViewportSide = 2400;

struct ViewportSize {
  std::uint32_t width;
  std::uint32_t height;
};
// Indexed by ViewportPreset: Tablet = 3 gives 768 by 1024. The leading zero pair keeps the places
// aligned with Custom.
constexpr ViewportSize kPresetSizes[] = {{0, 0}, {360, 800}, {430, 932}, {768, 1024}, {1280, 800}};

// Here the fallback is a word and not an index. A value of 4 looked up in the four hard reload
// words gives the fallback.
std::string_view wordOf(std::span<const std::string_view> words, std::size_t index, std::string_view otherwise) {
  return index < words.size() ? words[index] : otherwise;
}

bool isSide(std::uint32_t side) { return side >= kMinViewportSide && side <= kMaxViewportSide; }

}  // namespace

RpcReply devtoolsOpen(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  DevToolsPanel panel = DevToolsPanel::Inspector;
  // Placement may be left out and then stays Docked, while panel is not marked optional.
  DevToolsPlacement placement = DevToolsPlacement::Docked;
  if (!readParams(call.params, {enumParam("panel", panel, kPanelWords),
                                enumParam("placement", placement, kPlacementWords).optional()})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  return writeBoolResult(call.id, call.services.core.openInspector(panel, placement, call.context.commandTabId,
                                                                   call.context.commandNavigation));
}

RpcReply devtoolsToggle(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  // The optional is passed on whole, so that a failure to open stays distinct from false, which
  // means closed.
  return writeOptionalBoolResult(
      call.id, call.services.core.ensureInspectorOpen(call.context.commandTabId, call.context.commandNavigation));
}

RpcReply devtoolsHardReload(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  const HardReloadState state =
      call.services.core.hardReloadActivePage(call.context.commandTabId, call.context.commandNavigation);
  const std::string_view word = wordOf(kHardReloadWords, static_cast<std::size_t>(state), "unavailable");
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

// Takes a preset or a size but not both; with neither, the core receives 0 by 0. For example,
// preset "tablet" with fit true reaches the core as 768, 1024 and 1.
RpcReply devtoolsViewport(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  ViewportPreset preset = ViewportPreset::Custom;
  const json::Value* size = nullptr;
  bool fit = false;
  bool hasPreset = false;
  bool hasFit = false;
  if (!readParams(call.params, {enumParam("preset", preset, kPresetWords).optional().nullable().presence(hasPreset),
                                json::anyValue("size", size).optional().nullable(),
                                json::boolean("fit", fit).optional().nullable().presence(hasFit)})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // An explicit null counts as no size, so it may stand beside a preset.
  if (size != nullptr && size->isNull()) size = nullptr;
  // Custom has no size of its own, so a preset that is present must have moved off the initial
  // value.
  if (hasPreset && preset == ViewportPreset::Custom) return call.error(RpcErrorCode::InvalidParams);
  ViewportSize wanted{0, 0};
  if (size != nullptr) {
    if (hasPreset) return call.error(RpcErrorCode::InvalidParams);
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Sides of 120 and 2400 pass, 119 and 2401 do not.
    if (!readParams(size, {integerParam("width", width), integerParam("height", height)}).ok() || !isSide(width) ||
        !isSide(height)) {
      return call.error(RpcErrorCode::InvalidParams);
    }
    wanted = {width, height};
  } else if (hasPreset) {
    wanted = kPresetSizes[static_cast<std::size_t>(preset)];
  }
  // The presence flag keeps a missing fit, sent as -1, apart from false, sent as 0.
  const int fitValue = hasFit ? (fit ? 1 : 0) : -1;
  const ViewportResult result = call.services.core.setResponsiveViewport(
      call.context.pluginId, call.context.commandTabId, call.context.commandNavigation, wanted.width, wanted.height,
      fitValue);
  const std::string_view word = wordOf(kViewportWords, static_cast<std::size_t>(result), "unavailable");
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

}  // namespace vell

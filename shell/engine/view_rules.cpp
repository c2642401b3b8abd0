/*
 * Answers from the arguments alone, reaching the engine only through the callbacks `copy`,
 * `isWhole` and `emit`. The picker's state and deadline are passed in and come back in a
 * PickerStep, so a caller has to store them between tickPicker and endPicker. The page menu is the
 * one part that changes lasting state: startMenuGeneration moves the tag range and clears the
 * marks, and takeMenuChoice later accepts a tag only from that range, with its mark set and a
 * pending context for the same tab. Navigation and response decisions start from an ordinary
 * zeroed or literal result and return at the first rule that settles them.
 */
#include "shell/engine/view_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/display_text.h"

namespace vell {

// ---- Texts from the engine ------------------------------------------------------------

namespace {

// The length of `text` without a last character that lacks its end.
std::size_t completeCharactersLength(std::string_view text) {
  // Steps back over UTF-8 continuation bytes to the last lead byte, then compares the bytes
  // present with the number that lead byte calls for. For 'a' E2 82 the lead byte is at index 1
  // and needs 3 bytes, but 2 are there, so the answer is 1.
  std::size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  // Empty text, or nothing but continuation bytes: there is no lead byte to keep.
  if (lead == 0) return 0;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  std::size_t needed = 1;
  if (first >= 0xF0) {
    needed = 4;
  } else if (first >= 0xE0) {
    needed = 3;
  } else if (first >= 0xC0) {
    needed = 2;
  }
  return text.size() - (lead - 1) < needed ? lead - 1 : text.size();
}

}  // namespace

void takeCutText(EngineTextCopy copy, char* buffer, std::size_t size) {
  // Terminated first, so that a copy that writes nothing leaves "" and not old bytes.
  buffer[0] = '\0';
  copy(buffer, size);
  // Bounds the string before its length is taken below, even if the copy filled the last byte.
  buffer[size - 1] = '\0';
  buffer[completeCharactersLength(buffer)] = '\0';
}

void takeWholeText(EngineTextCopy copy, FunctionRef<bool(const char*)> isWhole, char* buffer, std::size_t size) {
  buffer[0] = '\0';
  const std::size_t written = copy(buffer, size);
  buffer[size - 1] = '\0';
  // `isWhole` is asked only after something was copied, and it sees a terminated buffer.
  if (written == 0 || !isWhole(buffer)) buffer[0] = '\0';
}

void takeFindText(EngineTextCopy copy, FunctionRef<bool(const char*)> isWhole, char (&buffer)[kFindTextBuffer]) {
  takeWholeText(copy, isWhole, buffer, kFindTextBuffer);
  // takeWholeText can leave up to 1,023 bytes of text here; exactly that length is turned into "".
  if (std::strlen(buffer) > kFindTextBuffer - 2) buffer[0] = '\0';
}

std::uint32_t zoomFactorPercent(double factor) {
  // Written as a negated range so that NaN, which fails both comparisons, also gives 100.
  if (!(factor >= 0.1 && factor <= 10.0)) return 100;
  return static_cast<std::uint32_t>(std::lround(factor * 100.0));
}

const char* terminationReasonWord(std::uint32_t reason) {
  switch (reason) {
    case 0: return "memory_limit";
    case 1: return "cpu_limit";
    case 2: return "client_request";
    case 3: return "crash";
    default: return "unknown";
  }
}

// ---- Responsive viewport ------------------------------------------------------------------

int scaledPixels(int dip, std::uint32_t dpi) {
  const std::uint32_t effective = dpi < 2 ? 96 : dpi;
  // The product is taken in 64 bits so it can't overflow an int, and the division drops the
  // fraction: 334 at 120 dpi is 417.5 and gives 417.
  return static_cast<int>((static_cast<std::int64_t>(dip) * effective) / 96);
}

// Sizes the viewport inside the host minus the toolbar and margins, then centres it. With a 1000
// by 800 host, 96 dpi, a bar of 40, a 1200 by 600 page, 100 percent and `fit`, 976 by 736 is
// available, so zoom is about 0.813, the size 976 by 488, left 12, top 176, shown size 1200 by 600
// and fitPercent 81.
ViewportLayout layoutViewport(const ViewportLayoutInput& input) {
  ViewportLayout layout{};
  const double scale = input.dpi < 2 ? 1.0 : input.dpi / 96.0;
  const int margin = scaledPixels(12, input.dpi);
  const int bar = input.barHeight;
  // At least 1, so a host smaller than its margins still gives valid bounds for the clamps below.
  const int availableWidth = std::max(1, input.hostWidth - 2 * margin);
  const int availableHeight = std::max(1, input.hostHeight - bar - 2 * margin);
  // An emulated size of 0 counts as 1, which keeps the fit divisions below defined.
  const double emulatedWidth = std::max<std::uint32_t>(1, input.emulatedWidth);
  const double emulatedHeight = std::max<std::uint32_t>(1, input.emulatedHeight);
  double zoom = input.zoomPercent / 100.0;
  if (input.fit) {
    // The requested zoom is one of the candidates, so fitting shrinks the page but doesn't enlarge
    // it to fill the host. The floor of 0.1 comes afterwards and can leave the page larger than
    // the space.
    zoom = std::min({zoom, availableWidth / (scale * emulatedWidth), availableHeight / (scale * emulatedHeight)});
    zoom = std::max(zoom, 0.1);
  }
  layout.zoom = zoom;
  const long width = std::lround(emulatedWidth * scale * zoom);
  const long height = std::lround(emulatedHeight * scale * zoom);
  // Without `fit`, or at the 0.1 floor, the page can exceed the space and is cut here. A width of
  // 2000 at 100 percent and 96 dpi in 976 available pixels becomes 976, and shownWidth below then
  // reports 976, not 2000.
  layout.width = static_cast<int>(std::clamp<long>(width, 1, std::max(1, availableWidth)));
  layout.height = static_cast<int>(std::clamp<long>(height, 1, std::max(1, availableHeight)));
  layout.left = (input.hostWidth - layout.width) / 2;
  // When the host is too short the centring offset turns negative; the maximum keeps the viewport
  // from moving up over the toolbar.
  layout.top = std::max(bar, bar + (input.hostHeight - bar - layout.height) / 2);
  layout.shownWidth = static_cast<std::uint32_t>(std::lround(layout.width / (scale * zoom)));
  layout.shownHeight = static_cast<std::uint32_t>(std::lround(layout.height / (scale * zoom)));
  const double wanted = input.zoomPercent / 100.0;
  layout.fitPercent = wanted > 0 ? static_cast<std::uint32_t>(std::lround(zoom / wanted * 100.0)) : 0;
  return layout;
}

// ---- Inspector ------------------------------------------------------------------------------

bool mustDetachInspector(bool viewportOn, bool hostReadable, int hostWidth, int hostHeight, std::uint32_t dpi) {
  return viewportOn || !hostReadable || hostWidth < scaledPixels(500, dpi) || hostHeight < scaledPixels(334, dpi);
}

bool wantsSeparateInspector(std::int32_t request, bool preferSeparate, bool viewportOn, bool hostReadable,
                            int hostWidth, std::uint32_t dpi) {
  // An explicit request for an attached window (1) overrides only the preference, not the viewport
  // or the width limit. Height isn't tested here, so a wide but low host can answer false while
  // mustDetachInspector answers true.
  return request == 2 || (request == 0 && preferSeparate) || viewportOn || !hostReadable ||
         hostWidth < scaledPixels(500, dpi);
}

PickerStep tickPicker(std::uint32_t state, std::uint64_t deadline, std::uint64_t now, bool visible,
                      bool selectionActive) {
  PickerStep step{state, deadline, false, false};
  if (state == 0) return step;
  // The deadline is tested before the state, so an expired step goes idle without toggling, even
  // if the selection has just reached the awaited value.
  if (now >= deadline) {
    step.state = 0;
    return step;
  }
  const bool active = visible && selectionActive;
  switch (state) {
    case 1:
      // Toggling flips the selection, so it is requested only while the selection is off; if it is
      // already on, the picker goes idle with nothing to do.
      if (visible && !selectionActive) {
        step.toggleSelection = true;
        step.state = 2;
        step.deadline = now + kPickerToggleMs;
      } else if (active) {
        step.state = 0;
      }
      break;
    case 2:
      if (active) step.state = 0;
      break;
    case 3:
      // The stop came while the selection was turning on. Once it is on, the state goes idle with
      // `stopAfter`, and endPicker called from idle with an active selection then requests the
      // toggle that turns it off.
      if (active) {
        step.state = 0;
        step.stopAfter = true;
      }
      break;
    case 4:
      // `active` is also false while the inspector is hidden, so hiding it completes the turn-off
      // too.
      if (!active) step.state = 0;
      break;
    default: step.state = 0; break;
  }
  return step;
}

PickerStep endPicker(std::uint32_t state, std::uint64_t deadline, std::uint64_t now, bool selectionActive,
                     bool* changed) {
  PickerStep step{state, deadline, false, false};
  bool inProgress = true;
  // The toggle is already under way, so the stop is only noted and the old deadline stays. State 1
  // below hasn't toggled yet and can simply be dropped.
  if (state == 2) {
    step.state = 3;
  } else if (state == 1) {
    step.state = 0;
  } else if (state == 3 || state == 4) {
    // Already on its way off.
  } else if (selectionActive) {
    step.toggleSelection = true;
    step.state = 4;
    step.deadline = now + kPickerToggleMs;
  } else {
    inProgress = false;
  }
  if (changed != nullptr) *changed = inProgress;
  return step;
}

std::uint32_t pickerPropertyValue(std::uint32_t state, bool selectionActive) {
  // A state in progress wins over the selection, so the value is 1 even while a running selection
  // is being turned off.
  if (state != 0) return 1;
  return selectionActive ? 2 : 0;
}

// ---- Policies -------------------------------------------------------------------------------

bool isAllowedWebScheme(std::string_view scheme) {
  // The comparison is exact and case-sensitive, and the empty scheme of an address without ':' is
  // refused.
  return scheme == "https" || scheme == "http" || scheme == "about" || scheme == "blob" || scheme == "data";
}

std::string_view addressScheme(std::string_view address) {
  const std::size_t colon = address.find(':');
  return colon == std::string_view::npos ? std::string_view() : address.substr(0, colon);
}

bool isDocumentationLink(std::string_view target, std::string_view docsHost) {
  if (docsHost.empty()) return false;
  constexpr std::string_view kScheme = "https://";
  // The strict size test keeps the index of the '/' in range. Requiring that '/' directly after
  // the host refuses longer host names that merely begin with `docsHost`, as well as a host
  // followed by a port.
  return target.size() > kScheme.size() + docsHost.size() && target.substr(0, kScheme.size()) == kScheme &&
         target.substr(kScheme.size(), docsHost.size()) == docsHost && target[kScheme.size() + docsHost.size()] == '/';
}

namespace {

bool isGet(std::string_view method) { return method == "GET"; }

NavigationDecision decideLinkDownload(const NavigationFacts& facts) {
  NavigationDecision decision{};
  if (facts.hasRequest && isGet(facts.method) && facts.targetValidSource) {
    decision.answer = PolicyAnswer::Use;
  } else {
    decision.answer = PolicyAnswer::Ignore;
    decision.linkDownloadFailed = true;
  }
  return decision;
}

NavigationDecision decideBuiltin(const NavigationFacts& facts) {
  NavigationDecision decision{};
  const std::string_view target = facts.hasRequest ? facts.target : std::string_view();
  // The empty test keeps a missing target from matching an empty `builtinUrl`.
  if (target == "about:blank" || (!target.empty() && target == facts.builtinUrl)) {
    decision.answer = PolicyAnswer::Use;
    return decision;
  }
  decision.answer = PolicyAnswer::Ignore;
  const std::string_view scheme = addressScheme(target);
  bool opens = false;
  if (facts.builtinUrl == kMarketPageUrl) {
    opens = isDocumentationLink(target, facts.docsHost) || target == kPluginManagerPageUrl;
  } else if (facts.pluginPage) {
    // Content no site owns never opens as if a page had sent it.
    opens = isAllowedWebScheme(scheme) && scheme != "data" && facts.userGesture;
  }
  // Whatever the page allowed, only a clicked link with a GET request opens a tab; the built-in
  // view itself still ignores the navigation.
  decision.openInNewTab = opens && facts.navigationType == 0 && facts.hasRequest && isGet(facts.method);
  return decision;
}

NavigationDecision decideWebPage(const NavigationFacts& facts) {
  NavigationDecision decision{};
  if (!facts.hasRequest) {
    decision.nonGetEvent = true;
    decision.answer = PolicyAnswer::Ignore;
    return decision;
  }
  // Set before the exits below, so a non-GET request is still reported when its scheme is refused
  // or it becomes a download.
  if (!isGet(facts.method)) decision.nonGetEvent = true;
  const std::string_view scheme = addressScheme(facts.target);
  if (!isAllowedWebScheme(scheme)) {
    decision.answer = PolicyAnswer::Ignore;
    return decision;
  }
  // Comes after the scheme test and before the "data" rule: a refused scheme is never downloaded,
  // but a "data" download in the main frame is.
  if (facts.wantsDownload) {
    decision.answer = PolicyAnswer::Download;
    return decision;
  }
  // A page may not show content no site owns as the top document.
  if (scheme == "data" && facts.mainFrame) {
    decision.answer = PolicyAnswer::Ignore;
    decision.nonGetEvent = false;
    return decision;
  }
  decision.answer = PolicyAnswer::Use;
  if ((facts.autoplayControl || facts.soundControl) && facts.mainFrame) {
    // Muting is independent of the answer and isn't requested again for a tab already muted.
    if (facts.soundControl && facts.originMuted && !facts.tabMuted) decision.muteTab = true;
    if (facts.autoplayControl && facts.autoplayPolicy >= 1 && facts.autoplayPolicy <= 3) {
      decision.answer = PolicyAnswer::UseWithPolicies;
      decision.autoplayPolicy = facts.autoplayPolicy;
    }
  }
  return decision;
}

}  // namespace

NavigationDecision decideNavigation(const NavigationFacts& facts) {
  switch (facts.kind) {
    case ViewKind::LinkDownload: return decideLinkDownload(facts);
    case ViewKind::BuiltinPage: return decideBuiltin(facts);
    case ViewKind::WebPage: break;
  }
  return decideWebPage(facts);
}

ResponseDecision decideResponse(const ResponseFacts& facts) {
  const bool wanted = facts.hasResponse && (facts.attachment || !facts.canShowType);
  if (facts.kind != ViewKind::LinkDownload) {
    if (facts.hasResponse && facts.attachment) return {PolicyAnswer::Download, 0};
    return {facts.canShowType ? PolicyAnswer::Use : PolicyAnswer::Download, 0};
  }
  // A link download needs a 2xx response that is an attachment or can't be shown. A 200 response
  // with a displayable type and no attachment is ignored and gives state 4.
  if (wanted && facts.status >= 200 && facts.status <= 299 && facts.addressValidSource) {
    return {PolicyAnswer::Download, 1};
  }
  return {PolicyAnswer::Ignore, 4};
}

// ---- Page context menu ------------------------------------------------------------------

void startMenuGeneration(MenuGenerations& menus) {
  // Each generation owns 896 tags, so a tag from the previous menu falls outside the new range.
  // Generation 1 starts at 10896; generation 59 ends at 62864 + 895 = 63759, and the next one
  // wraps to 10000.
  menus.generation = (menus.generation + 1) % kMenuGenerations;
  menus.tagBase = menus.generation * kMenuEntryCount + kMenuTagStart;
  std::memset(menus.marks, 0, sizeof menus.marks);
}

bool takeMenuChoice(MenuGenerations& menus, std::uint64_t tabId, std::uint32_t tag, LinkMenuContext& context,
                    std::uint32_t& slot, std::uint32_t& command) {
  if (menus.pending.tabId == 0 || menus.pending.tabId != tabId) return false;
  // The lower bound is tested first because the unsigned subtraction would wrap.
  if (tag < menus.tagBase || tag - menus.tagBase >= kMenuEntryCount) return false;
  const std::uint32_t entry = tag - menus.tagBase;
  if (menus.marks[entry] == 0) return false;
  context = menus.pending;
  // Forgotten only after every test has passed, so a refused tag leaves the context pending. With
  // tagBase 10896, tag 10926 is entry 30, which gives slot 2 and command 2.
  menus.pending.tabId = 0;
  slot = entry / kMenuCommandsPerPlugin;
  command = entry % kMenuCommandsPerPlugin;
  return true;
}

// Separators are held back until an item follows, which removes leading, doubled and trailing
// ones. Without plug-in entries, the tags 0, 9, 0, 0, 12, 0 give item 9, one separator and item
// 12, and the answer is true.
bool walkProposedMenu(const ProposedWalk& walk, const std::uint32_t* tags, std::size_t count,
                      FunctionRef<bool(MenuEmit, std::size_t)> emit) {
  bool changed = false;
  bool emitted = walk.pluginEntries;
  bool separatorPending = walk.pluginEntries;
  bool separatorFromProposed = false;
  bool linkReplaced = false;
  bool inspectReplaced = false;
  auto flushSeparator = [&] {
    if (separatorPending) emit(MenuEmit::Separator, 0);
    separatorPending = false;
    separatorFromProposed = false;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t tag = tags[i];
    if ((tag == kMenuTagOpenLinkInNewWindow && walk.kind1Added) || (tag == kMenuTagDownloadLink && walk.kind2Added)) {
      changed = true;
      continue;
    }
    if (tag == kMenuTagLinkMenu || tag == kMenuTagInspectElement) {
      const bool link = tag == kMenuTagLinkMenu;
      bool& replaced = link ? linkReplaced : inspectReplaced;
      changed = true;
      // Only the first item of each kind is replaced; later ones, and those without a label, are
      // dropped. `replaced` stays false when `emit` fails, so a later item of that kind can still
      // try.
      if (replaced || !(link ? walk.hasLinkLabel : walk.hasInspectLabel)) continue;
      flushSeparator();
      if (emit(link ? MenuEmit::LinkReplacement : MenuEmit::InspectReplacement, i)) {
        replaced = true;
        emitted = true;
      }
      continue;
    }
    if (tag == kMenuTagSeparator) {
      if (!emitted || separatorPending) changed = true;
      if (emitted) {
        separatorPending = true;
        separatorFromProposed = true;
      }
      continue;
    }
    flushSeparator();
    emit(MenuEmit::Proposed, i);
    emitted = true;
  }
  // A trailing separator is dropped.
  return changed || (separatorPending && separatorFromProposed);
}

bool menuLabel(std::string_view label, char* out, std::size_t capacity) {
  char shown[1024];
  std::size_t shownLength = 0;
  if (!appendDisplayText(shown, sizeof shown, shownLength, label)) return false;
  std::size_t length = 0;
  for (std::size_t i = 0; i < shownLength; ++i) {
    const std::size_t needed = shown[i] == '&' ? 2 : 1;
    // Leaves room for the NUL: with a capacity of 4, "a&" takes 3 bytes and fits, while "ab&"
    // would take 4 and fails. After a failure `out` may hold an unterminated part of the label.
    if (length + needed >= capacity) return false;
    out[length++] = shown[i];
    if (shown[i] == '&') out[length++] = '&';
  }
  out[length] = '\0';
  return true;
}

}  // namespace vell

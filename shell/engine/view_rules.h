// The engine binding's decisions that need no engine: the responsive
// viewport's geometry, the inspector placement and the element picker's
// state machine, the navigation and response policies, the page context
// menu's entries and the texts copied out of the engine. The binding feeds
// them what it read from the engine and carries out what they answer, so
// they are tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/function_ref.h"
#include "common/plugin_run.h"

namespace vell {

// ---- Texts from the engine ------------------------------------------------------------

// An engine copy: writes at most `size` bytes including a NUL into `buffer`
// and answers the bytes written with the NUL (0 when nothing was copied).
using EngineTextCopy = FunctionRef<std::size_t(char* buffer, std::size_t size)>;

// A text cut to fit: the copy, terminated, and cut back to a character
// boundary should a copy ever split one. `size` is at least 1.
void takeCutText(EngineTextCopy copy, char* buffer, std::size_t size);

// A text that must arrive whole: "" unless `isWhole` confirms that the
// engine's text equals the copy (a longer text was cut by the copy).
void takeWholeText(EngineTextCopy copy, FunctionRef<bool(const char* copied)> isWhole, char* buffer,
                   std::size_t size);

// The find client's search text: whole, and reported only when the copy
// with its NUL takes at most 1,023 of the 1,024 bytes (a text of at most
// 1,022 bytes); "" otherwise, and then nothing is reported.
inline constexpr std::size_t kFindTextBuffer = 1024;
void takeFindText(EngineTextCopy copy, FunctionRef<bool(const char* copied)> isWhole,
                  char (&buffer)[kFindTextBuffer]);

// The page zoom factor as a percent; 100 outside 0.1 to 10.
std::uint32_t zoomFactorPercent(double factor);

// The word of a web content process termination reason.
const char* terminationReasonWord(std::uint32_t reason);

// ---- Responsive viewport ------------------------------------------------------------------

struct ViewportLayoutInput {
  int hostWidth;
  int hostHeight;
  std::uint32_t dpi;
  int barHeight;  // the toolbar's height in pixels for the host width
  std::uint32_t emulatedWidth;
  std::uint32_t emulatedHeight;
  std::uint32_t zoomPercent;
  bool fit;
};

struct ViewportLayout {
  double zoom;
  int left;
  int top;
  int width;
  int height;
  std::uint32_t shownWidth;   // CSS pixels
  std::uint32_t shownHeight;  // CSS pixels
  std::uint32_t fitPercent;
};

ViewportLayout layoutViewport(const ViewportLayoutInput& input);

// ---- Inspector ------------------------------------------------------------------------------

// Device-independent pixels at `dpi` (below 2 counts as 96).
int scaledPixels(int dip, std::uint32_t dpi);

// Whether an attached inspector must leave the view at once: the responsive
// viewport is on, or the host is unreadable, narrower than 500 or lower than
// 334 device-independent pixels.
bool mustDetachInspector(bool viewportOn, bool hostReadable, int hostWidth, int hostHeight, std::uint32_t dpi);

// The placement of an inspector that has just become visible: true for a
// separate window. `request` is 0 none, 1 attached, 2 separate.
bool wantsSeparateInspector(std::int32_t request, bool preferSeparate, bool viewportOn, bool hostReadable,
                            int hostWidth, std::uint32_t dpi);

// The element picker: 0 idle, 1 requested, 2 turning on, 3 stop requested, 4 turning off.
struct PickerStep {
  std::uint32_t state;
  std::uint64_t deadline;
  bool toggleSelection;  // toggle the engine's element selection now
  bool stopAfter;        // end the picker after this step (state 3 reached active)
};

inline constexpr std::uint64_t kPickerRequestMs = 5000;
inline constexpr std::uint64_t kPickerToggleMs = 2000;
inline constexpr std::uint64_t kInspectorOpenMs = 5000;

// One tick of the picker with the inspector's visibility and selection.
PickerStep tickPicker(std::uint32_t state, std::uint64_t deadline, std::uint64_t now, bool visible,
                      bool selectionActive);
// Ending the picker; `changed` is false when nothing was in progress and the
// selection is off.
PickerStep endPicker(std::uint32_t state, std::uint64_t deadline, std::uint64_t now, bool selectionActive,
                     bool* changed = nullptr);
// The window property's value: 1 while a state is set, 2 while selecting, 0 none.
std::uint32_t pickerPropertyValue(std::uint32_t state, bool selectionActive);

// ---- Policies -------------------------------------------------------------------------------

enum class PolicyAnswer : std::uint8_t { Use, Ignore, Download, UseWithPolicies };

enum class ViewKind : std::uint8_t { WebPage, BuiltinPage, LinkDownload };

// One of "https", "http", "about", "blob", "data".
bool isAllowedWebScheme(std::string_view scheme);
// The scheme of an address: the text before the first ':', "" without one.
std::string_view addressScheme(std::string_view address);
// "https://<host>/" begins the address; an empty host matches nothing.
bool isDocumentationLink(std::string_view target, std::string_view docsHost);

inline constexpr char kMarketPageUrl[] = "vell://market/";
inline constexpr char kPluginManagerPageUrl[] = "vell://plugins/";

struct NavigationFacts {
  ViewKind kind;
  std::string_view builtinUrl;  // built-in pages
  bool pluginPage;
  bool hasRequest;
  std::string_view method;  // "" when absent
  std::string_view target;  // the request's address, "" when absent
  bool targetValidSource;   // copied whole and a valid download source
  std::uint32_t navigationType;  // 0 link clicked
  bool userGesture;
  bool wantsDownload;
  bool mainFrame;  // the target frame is the main frame (or none)
  bool autoplayControl;
  bool soundControl;
  bool originMuted;
  bool tabMuted;
  std::uint32_t autoplayPolicy;
  std::string_view docsHost;
};

struct NavigationDecision {
  PolicyAnswer answer;
  bool nonGetEvent;    // tab event 7
  bool openInNewTab;   // tab event 10 with the target
  bool muteTab;        // set tabMuted and mute the page
  std::uint32_t autoplayPolicy;  // with UseWithPolicies
  bool linkDownloadFailed;       // the link-download state becomes 4
};

NavigationDecision decideNavigation(const NavigationFacts& facts);

struct ResponseFacts {
  ViewKind kind;
  bool hasResponse;
  bool attachment;
  bool canShowType;
  std::int32_t status;
  bool addressValidSource;
};

struct ResponseDecision {
  PolicyAnswer answer;
  std::uint8_t linkDownloadState;  // 0 unchanged, else the new state (1 or 4)
};

ResponseDecision decideResponse(const ResponseFacts& facts);

// ---- Page context menu ------------------------------------------------------------------

inline constexpr std::uint32_t kMenuPluginSlots = 64;
inline constexpr std::uint32_t kMenuCommandsPerPlugin = 14;
inline constexpr std::uint32_t kMenuEntryCount = kMenuPluginSlots * kMenuCommandsPerPlugin;  // 896
inline constexpr std::uint32_t kMenuGenerations = 60;
inline constexpr std::uint32_t kMenuTagStart = 10000;
inline constexpr std::size_t kMenuProposedLimit = 256;
inline constexpr std::size_t kMenuItemLimit = kMenuEntryCount + kMenuProposedLimit + 1;  // 1,153
inline constexpr std::uint32_t kMenuTagSeparator = 0;
inline constexpr std::uint32_t kMenuTagOpenLinkInNewWindow = 1;
inline constexpr std::uint32_t kMenuTagDownloadLink = 3;
inline constexpr std::uint32_t kMenuTagInspectElement = 57;
inline constexpr std::uint32_t kMenuTagLinkMenu = 101;

// The link a page context menu was opened on (LinkMenuContext, the record a
// link-menu command's run takes) is kept for the plug-in command chosen from
// it. A tab id of 0 is no context.

// The pending context and the tags of the current menu generation.
struct MenuGenerations {
  LinkMenuContext pending;
  std::uint32_t generation;
  std::uint32_t tagBase;
  std::uint8_t marks[kMenuEntryCount];
};

// Starts a new generation: next number, its tag base, no marks.
void startMenuGeneration(MenuGenerations& menus);
// The chosen tag's plug-in and command when it belongs to the pending
// context of `tabId`; the context is copied out and forgotten (used once).
bool takeMenuChoice(MenuGenerations& menus, std::uint64_t tabId, std::uint32_t tag, LinkMenuContext& context,
                    std::uint32_t& slot, std::uint32_t& command);

// What a menu entry becomes in the new menu.
enum class MenuEmit : std::uint8_t { Proposed, Separator, LinkReplacement, InspectReplacement };

struct ProposedItem {
  std::uint32_t tag;
};

// Walks the proposed items after the plug-in entries. `emit` is called for
// every item of the new menu in order with the proposed index (or the
// separator) and answers false when the item could not be made (then it is
// dropped). Answers whether anything was replaced or dropped.
struct ProposedWalk {
  bool pluginEntries;  // plug-in entries were emitted before
  bool kind1Added;
  bool kind2Added;
  bool hasLinkLabel;
  bool hasInspectLabel;
};
bool walkProposedMenu(const ProposedWalk& walk, const std::uint32_t* tags, std::size_t count,
                      FunctionRef<bool(MenuEmit what, std::size_t index)> emit);

// A plug-in command's label as a menu shows it: the display-text rule and
// '&' doubled. False when it does not fit `capacity` with its NUL.
bool menuLabel(std::string_view label, char* out, std::size_t capacity);

}  // namespace vell

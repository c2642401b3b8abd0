// The page tools the browser offers to plug-ins, each bound to one owner
// plug-in and a pair of tabs: page source, network capture, the waiting page
// save, the reader-mode article and the plug-in that entered full screen.
// One process-wide value of PageTools holds them all; the browser core owns
// it and hands it to the dispatcher in the services. The find bar's binding
// is the core's own record (pluginapi/find_session.h). Everything runs on
// the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "pluginapi/reader_script.h"
#include "pluginapi/services.h"

namespace vell {

// The chunk of reading.read and pageSource.read: 16,384 base64 characters.
inline constexpr std::size_t kArticleChunkSize = 12288;
inline constexpr std::uint64_t kPageRequestTimeoutMs = 5000;
inline constexpr std::uint64_t kPageSaveTimeoutMs = 15000;
inline constexpr std::size_t kPageSourceLimit = 524288;
inline constexpr std::size_t kMaxArticleBytes = 196607;
inline constexpr std::size_t kCaptureRingEntries = 160;
inline constexpr std::size_t kCaptureUrlBytes = 280;
inline constexpr std::size_t kCapturePageSize = 16;
inline constexpr std::size_t kMaxDocumentForSave = 16777216;

// An owner plug-in id of a session: at most 96 bytes.
using SessionOwner = FixedText<96>;

struct TextChunk;

// A text held by a session: one allocation, none while not held.
struct HeldText {
  std::unique_ptr<char[]> bytes;
  std::size_t length = 0;

  bool held() const { return bytes != nullptr; }
  std::string_view view() const { return {bytes.get(), length}; }
  void release() { bytes.reset(); length = 0; }
  // False (and nothing held) when the copy cannot be made.
  bool assign(std::string_view text);
  // The chunk read from `offset`; none when nothing is held or the offset is past the end.
  std::optional<TextChunk> chunkAt(std::uint64_t offset) const;
};

// A byte range of a held text and where the next chunk starts.
struct TextChunk {
  std::string_view bytes;
  std::optional<std::uint64_t> next;
};

// A page's text read for a plug-in page: the page source or the reader-mode
// article, one session of each. Its owner plug-in, the tab whose page is read,
// the plug-in page's tab that shows the text (the source viewer or the
// reader), the record that page asks for, the text held and the request's
// deadline.
template <typename Record>
struct PageReadSession {
  SessionOwner owner;
  std::uint64_t sourceTab = 0;
  std::uint64_t pageTab = 0;
  Record record;
  HeldText text;
  std::uint64_t deadline = 0;
  std::uint64_t requestCounter = 0;  // never reset
};

// ---------------------------------------------------------------------------
// Page source.

enum class PageSourceState : std::uint8_t { Idle = 0, Pending = 1, Ready = 2, Stale = 3, Unavailable = 4 };

struct PageSourceRecord {
  std::uint64_t generation = 0;
  FixedText<4096> url;
  std::uint64_t bytes = 0;
  PageSourceState state = PageSourceState::Idle;
  bool truncated = false;
};

using PageSourceSession = PageReadSession<PageSourceRecord>;

// ---------------------------------------------------------------------------
// Network capture.

enum class CaptureEventKind : std::uint32_t { Complete = 0, Redirect = 1, Failed = 2 };

struct CapturedRequest {
  std::uint64_t id;
  std::uint64_t urlLength;
  std::uint64_t elapsedMs;
  std::uint32_t kind;
  std::uint16_t status;
  char url[kCaptureUrlBytes];  // not terminated
  std::uint8_t truncated;

  std::string_view urlText() const { return {url, static_cast<std::size_t>(urlLength)}; }
};
static_assert(sizeof(CapturedRequest) == 312);

struct CaptureRing {
  CapturedRequest entries[kCaptureRingEntries];
  std::uint32_t writeIndex = 0;
  std::uint32_t retained = 0;
  std::uint64_t dropped = 0;

  void clearCounts() { writeIndex = 0; retained = 0; dropped = 0; }
};

struct CaptureSession {
  SessionOwner owner;
  std::uint64_t capturedTab = 0;
  std::uint64_t pageTab = 0;
  ViewHandle view = 0;
  bool recording = false;
  std::uint64_t startTime = 0;
  std::uint64_t idCounter = 0;  // never reset
  CaptureRing ring;
};

enum class CaptureState : std::uint8_t { Idle = 0, Recording = 1, Paused = 2 };
enum class CaptureAction : std::uint8_t { Pause = 0, Resume = 1, Clear = 2, Reload = 3, Focus = 4, CopyAddress = 5 };
enum class CaptureControlResult : std::uint8_t { Ok = 0, Unavailable = 1, Edited = 2, Resubmission = 3, ClipboardBusy = 4 };

struct CaptureFilters {
  std::optional<std::uint64_t> before;
  std::string_view search;
  std::optional<CaptureEventKind> kind;
  bool failures = false;
};

struct CaptureList {
  CaptureState state = CaptureState::Idle;
  const CapturedRequest* events[kCapturePageSize] = {};
  std::size_t count = 0;
  std::uint32_t retained = 0;
  std::uint64_t dropped = 0;
  std::optional<std::uint64_t> next;
};

// ---------------------------------------------------------------------------
// Save page.

enum class SaveHtmlState : std::uint8_t {
  Started = 0, Cancelled = 1, Unavailable = 2, Unsupported = 3, InvalidFilename = 4, Busy = 5, Failed = 6
};

struct PendingSave {
  bool busy = false;
  std::uint64_t saveId = 0;
  std::uint64_t tabId = 0;
  std::uint64_t navigation = 0;
  std::uint64_t deadline = 0;
  FixedText<95> owner;
  FixedText<4096> path;
  bool replace = false;
  std::uint64_t saveCounter = 0;  // never reset
};

// ---------------------------------------------------------------------------
// Reader mode.

enum class ArticleState : std::uint8_t {
  Idle = 0, Pending = 1, Ready = 2, Stale = 3, Unavailable = 4, NoArticle = 5, TooLarge = 6
};

struct ArticleRecord {
  std::uint64_t generation = 0;
  FixedText<4096> url;
  ArticleState state = ArticleState::Idle;
};

using ArticleSession = PageReadSession<ArticleRecord>;

// ---------------------------------------------------------------------------
// Zoom.

enum class ZoomAction : std::uint8_t { Increase = 0, Decrease = 1, Reset = 2 };

struct PageTools {
  PageSourceSession pageSource;
  CaptureSession capture;
  PendingSave save;
  ArticleSession article;
  FixedText<95> fullScreenOwner;
  // The script posted with each article request.
  std::string_view readerScript = readerScriptText();
};

// ---------------------------------------------------------------------------
// Shared tab conditions.

const TabFacts* findTab(PluginApiServices& services, std::uint64_t tabId);
const TabFacts* activeTab(PluginApiServices& services);
// Not shutting down and at least one tab.
bool coreHoldsTabs(PluginApiServices& services);
// The view of the tab when it still shows that navigation: committed, live,
// a web page, http or https, finished loading and not loading.
std::optional<ViewHandle> readyPageView(PluginApiServices& services, std::uint64_t tabId, std::uint64_t navigation);
// The view of the active tab when it is the command tab at the same
// navigation: committed, live, a web page with an http or https address.
std::optional<ViewHandle> commandTabView(PluginApiServices& services, std::uint64_t tabId, std::uint64_t navigation);
// The active tab is the tab, live, finished loading, not loading, with a view.
std::optional<ViewHandle> readingTabView(PluginApiServices& services, std::uint64_t tabId);

// ---------------------------------------------------------------------------
// Page source operations and entry points.

bool openPageSource(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                    std::string_view recordedAddress);
void onPageSource(PluginApiServices& services, std::uint64_t requestId, const char* text, std::size_t length);
void endPageSourceSession(PageTools& tools, std::uint64_t tabId);
void releasePageSourceBuffer(PageTools& tools, std::uint64_t tabId);
void resetPageSourceSession(PageTools& tools);

// ---------------------------------------------------------------------------
// Network capture operations and entry points.

bool openNetworkCapture(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                        std::uint64_t navigation);
bool startCapture(PluginApiServices& services, std::string_view pluginId, std::uint64_t capturedTab,
                  std::uint64_t pageTab, ViewHandle view);
// Recording switched on or off: true at once when it already is; false
// without a captured view or when the view refuses the switch.
bool setResourceCapture(PluginApiServices& services, bool on);
CaptureList listCapturedRequests(const PageTools& tools, std::uint64_t tabId, std::string_view pluginId,
                                 const CaptureFilters& filters);
CaptureControlResult controlCapture(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                                    CaptureAction action, std::uint64_t id);
std::optional<std::string_view> capturedRequestUrl(const PageTools& tools, std::uint64_t id);
// Allocation-free; the address is NUL-terminated UTF-8.
void onCapturedRequest(PluginApiServices& services, ViewHandle view, std::uint64_t tabId, const char* address,
                       std::uint16_t status, std::uint32_t kind);
void endCaptureForTab(PluginApiServices& services, std::uint64_t tabId);
// The owner lost the capture (disabled, permission revoked, a view destroyed).
void endCapture(PluginApiServices& services);

// ---------------------------------------------------------------------------
// Save page.

SaveHtmlState savePageAsHtml(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                             std::uint64_t navigation, Liveness liveness);
void onMainDocumentForSave(PluginApiServices& services, std::uint64_t saveId, const char* document,
                           std::size_t length, bool tooLarge);
void expirePendingSave(PluginApiServices& services);

// ---------------------------------------------------------------------------
// Reader mode.

bool openReader(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                std::uint64_t navigation);
bool returnToSourcePage(PluginApiServices& services, std::uint64_t tabId, std::string_view pluginId);
void onArticleSnapshot(PluginApiServices& services, std::uint64_t tabId, std::uint64_t requestNumber,
                       const char* payload, std::size_t length);
void endArticleSession(PageTools& tools, std::uint64_t tabId);
void releaseArticleBuffer(PageTools& tools, std::uint64_t tabId);
void resetArticleSession(PageTools& tools);

// The three time-outs of the tick.
void expirePageToolRequests(PluginApiServices& services);

// What the browser core and the plug-in host tell all page tools at once.
// A tab was closed or lost its web content process: the page-source and
// article sessions bound to it end (its network capture ends by its own event).
void endPageSessionsForTab(PageTools& tools, std::uint64_t tabId);
// A tab started, committed or changed a navigation within its document.
void releasePageToolBuffers(PageTools& tools, std::uint64_t tabId);
// A plug-in was disabled (no mask) or its permissions changed: every tool it
// owns without the permission that tool needs ends.
void endPageToolsForPlugin(PluginApiServices& services, std::string_view pluginId,
                           std::optional<PermissionMask> grantedMask);

// ---------------------------------------------------------------------------
// Window: full screen for plug-ins.

// 1 entered, 0 left, -1 refused.
int toggleFullscreenForPlugin(PluginApiServices& services, std::uint64_t tabId, std::uint64_t navigation,
                              std::string_view pluginId);
// Full screen was left by Esc or the exit button: nobody owns it any more.
void onFullScreenLeft(PageTools& tools);
// The owner may no longer hold full screen: leave it.
void endFullScreenOwner(PluginApiServices& services, std::string_view pluginId);

// ---------------------------------------------------------------------------
// Find and zoom.

bool openFindForTab(PluginApiServices& services, std::uint64_t tabId, std::string_view pluginId);
std::uint16_t stepTabZoom(PluginApiServices& services, std::uint64_t tabId, ZoomAction action);
void relayFindResult(PluginApiServices& services, std::uint64_t tabId, std::string_view text, std::uint32_t count);
void relayFindText(PluginApiServices& services, std::string_view text, bool backwards);
// The site key of an address: scheme and authority as written; none for an unacceptable address.
std::optional<std::string_view> siteKeyOf(std::string_view address);
std::optional<std::string_view> readTabViewHost(PluginApiServices& services, const TabFacts& tab,
                                                char (&buffer)[4097]);

}  // namespace vell

/*
 * Stands in for the engine, platform, window, profile and plug-in runs around the browser core,
 * and builds a core wired to them. Calls from the core are written into public lists and counters,
 * and public flags make chosen calls fail. The fake engine keeps sets of live views and session
 * states, so a wrong release shows up at the call or in the check at the end. Pages do not load by
 * themselves: a test puts the page into the view and then sends the navigation events. The
 * fixture's destructor empties the core before it checks for leftovers.
 */
#include "tests/core/core_fakes.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "pluginhost/runs.h"

namespace vell::test {

// Frees what a failed test left behind. Nothing is reported here; expectNothingAlive does that
// earlier.
FakeEngine::~FakeEngine() {
  for (EngineView* view : views_) delete view;
  for (EngineSessionState* state : states_) delete state;
}

// The empty braces zero every field, so only the non-zero ones are set here. Two views get process
// ids 100 and 101, or both get 100 when newViewsShareProcess is on, because nextPid then stays
// put.
EngineView* FakeEngine::createWebPageView(std::uint64_t tabId) {
  if (failCreate) return nullptr;
  auto* view = new EngineView{};
  view->tabId = tabId;
  view->pid = newViewsShareProcess ? nextPid : nextPid++;
  view->zoomPercent = 100;
  views_.insert(view);
  created += 1;
  return view;
}

// Goes through createWebPageView, so built-in pages also count in created, take a process id and
// obey failCreate.
EngineView* FakeEngine::createBuiltinPageView(std::uint64_t tabId, const char*, const char* address) {
  EngineView* view = createWebPageView(tabId);
  if (view != nullptr) {
    view->builtin = true;
    view->loadedUrl = address;
  }
  return view;
}

void FakeEngine::destroyWebView(EngineView* view) {
  // The pointer is looked up before it is touched. One that is not in the set is reported and left
  // alone, so a second destroy cannot delete twice.
  auto found = views_.find(view);
  if (found == views_.end()) {
    ADD_FAILURE() << "destroying a view that is not alive";
    return;
  }
  views_.erase(found);
  delete view;
  destroyed += 1;
}

void FakeEngine::showWebView(EngineView* view, bool show) {
  EXPECT_TRUE(views_.count(view)) << "showing a dead view";
  view->shown = show;
}

bool FakeEngine::loadBuiltinPage(EngineView* view, const char* document) {
  if (failBuiltinDocument) return false;
  view->document = document;
  return true;
}

bool FakeEngine::loadUrl(EngineView* view, const char* address) {
  EXPECT_TRUE(views_.count(view)) << "loading into a dead view";
  // Recorded before the refusal, so a test can see the attempt; loadedUrl keeps its old value when
  // the load is refused.
  loads.push_back(address);
  if (refuseLoad) return false;
  view->loadedUrl = address;
  return true;
}

// A view that has committed nothing has no state to copy and gives null. Otherwise the caller owns
// the one reference the new state starts with.
EngineSessionState* FakeEngine::copySessionState(EngineView* view) {
  if (failCopySession || view->committedUrl.empty()) return nullptr;
  auto* state = new EngineSessionState{1, view->committedUrl};
  states_.insert(state);
  return state;
}

// Takes no reference: the caller still has to release the state after a successful or failed
// restore.
bool FakeEngine::restoreSessionState(EngineView* view, EngineSessionState* state) {
  EXPECT_TRUE(isLive(state)) << "restoring a released session state";
  if (failRestore) return false;
  view->loadedUrl = state->page;
  view->navigationAbility = 1;
  return true;
}

void FakeEngine::releaseSessionState(EngineSessionState* state) {
  auto found = states_.find(state);
  if (found == states_.end()) {
    doubleReleases += 1;
    ADD_FAILURE() << "releasing a session state that is not alive";
    return;
  }
  // A state copied once and retained once has two references: the first release leaves one, and
  // the second removes it from the set and frees it.
  if (--state->references == 0) {
    states_.erase(found);
    delete state;
  }
}

void FakeEngine::copyTitleAndUrl(EngineView* view, ViewTitleAndUrl& out) {
  std::string_view title = view->title;
  // Take 511 ASCII bytes followed by a two-byte character, 513 in all: the cut at a character
  // keeps 511 bytes, while the plain cut keeps 512 and leaves half a character at the end.
  if (cutTitlesAtCharacter) title = title.substr(0, utf8PrefixLength(title, 512));
  else title = title.substr(0, 512);
  std::memcpy(out.title, title.data(), title.size());
  out.title[title.size()] = '\0';
  std::string_view url = view->activeUrl;
  // An address that does not fit with its closing zero is given as empty, not cut, since a cut
  // address would name another page.
  if (url.size() >= sizeof out.url) url = {};
  std::memcpy(out.url, url.data(), url.size());
  out.url[url.size()] = '\0';
}

bool FakeEngine::copyCommittedUrl(EngineView* view, char (&out)[4097]) {
  // 4096 bytes plus the closing zero fill the buffer exactly. On false the buffer is left
  // untouched.
  if (view->committedUrl.empty() || view->committedUrl.size() > 4096) return false;
  std::memcpy(out, view->committedUrl.data(), view->committedUrl.size());
  out[view->committedUrl.size()] = '\0';
  return true;
}

std::uint32_t FakeEngine::navigationAbility(EngineView* view) { return view->navigationAbility; }
void FakeEngine::setSiteMuted(EngineView* view, bool muted) { view->muted = muted; }
bool FakeEngine::isTabMuted(EngineView* view) { return view->ruleMuted; }
bool FakeEngine::isMediaActive(EngineView* view) { return view->mediaActive; }
std::uint32_t FakeEngine::webProcessId(EngineView* view) { return view->pid; }
void FakeEngine::hideFindResults(EngineView*) {}
void FakeEngine::setZoomPercent(EngineView* view, std::uint32_t percent) { view->zoomPercent = percent; }

bool FakeEngine::setViewResourceClient(EngineView* view, bool on) {
  resourceClientCalls += 1;
  view->resourceClientOn = on;
  return true;
}

// Changes only what the view reports. The core learns of it through events, which commitAndFinish
// sends afterwards.
void FakeEngine::commitPage(EngineView* view, const std::string& url, const std::string& title) {
  view->activeUrl = url;
  view->committedUrl = url;
  view->title = title;
}

std::size_t FakeEngine::liveStates() const { return states_.size(); }
// Compares addresses and never reads the state, so it may be asked about one that is already
// freed. The cast is needed because the set holds non-const pointers.
bool FakeEngine::isLive(const EngineSessionState* state) const {
  return states_.count(const_cast<EngineSessionState*>(state)) != 0;
}

void FakeEngine::expectNothingAlive() const {
  EXPECT_EQ(views_.size(), 0u) << "views left alive";
  EXPECT_EQ(states_.size(), 0u) << "session states left alive";
  EXPECT_EQ(doubleReleases, 0);
}

std::uint64_t FakePlatform::openProcessForWait(std::uint32_t pid) {
  // Zero is the failure answer. Handles come from a counter, so opening one process twice gives
  // two handles that must each be closed.
  if (unopenable.count(pid)) return 0;
  std::uint64_t handle = nextHandle_++;
  handlePids[handle] = pid;
  return handle;
}

void FakePlatform::closeProcessHandle(std::uint64_t handle) {
  // Erasing returns how many entries went: 1 for an open handle, 0 for one already closed or never
  // given out, which fails the test.
  EXPECT_EQ(handlePids.erase(handle), 1u) << "closing a handle twice";
  closed += 1;
}

std::size_t FakePlatform::walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) {
  std::size_t count = std::min(capacity, tree.size());
  std::copy_n(tree.begin(), count, samples);
  return count;
}

namespace {

// Answers 0 for an empty path and for one that leaves no room for the closing zero, so a 4097-byte
// buffer takes at most 4096 characters. The copy of size() + 1 bytes includes that zero.
int pick(const std::string& picked, char* out, std::size_t capacity) {
  if (picked.empty() || picked.size() >= capacity) return 0;
  std::memcpy(out, picked.c_str(), picked.size() + 1);
  return 1;
}

}  // namespace

int FakeWindow::pickSavePagePath(std::string_view, char (&path)[4097], bool& replace) {
  replace = false;
  return pick(pickedPath, path, sizeof path);
}

int FakeWindow::pickDownloadFolder(std::string_view, char (&folder)[4097]) {
  return pick(pickedPath, folder, sizeof folder);
}

int FakeWindow::pickBookmarksHtmlFile(bool, char* path, std::size_t capacity) {
  return pick(pickedPath, path, capacity);
}

std::optional<std::uint32_t> FakeProfile::recordVisit(std::string_view address, std::string_view title,
                                                      std::int64_t visitedAtMs) {
  // The engine may hand over a title of 512 bytes or one cut inside a character, so the core has
  // to shorten and clean it before it records a visit.
  EXPECT_LT(title.size(), 512u);
  EXPECT_TRUE(isValidUtf8(title));
  visits.push_back({std::string(address), std::string(title), visitedAtMs});
  // Ids count from 1: the first visit gets 1 and sits at visits[0].
  return static_cast<std::uint32_t>(visits.size());
}

void FakeProfile::renameVisit(std::uint32_t id, std::string_view address, std::string_view title) {
  EXPECT_LT(title.size(), 512u);
  renames.push_back(std::to_string(id) + " " + std::string(address) + " " + std::string(title));
}

std::optional<std::size_t> FakeProfile::buildSearchUrl(const SearchConfig&, std::string_view text,
                                                       char (&out)[kSearchAddressCapacity], bool useConfiguration) {
  // The flag is kept as a suffix: the text "cats" is recorded as "cats +" with the configuration
  // and "cats -" without. This happens even when the address then turns out too long.
  searches.push_back(std::string(text) + (useConfiguration ? " +" : " -"));
  std::string url = "https://search.test/?q=" + std::string(text);
  if (url.size() >= kSearchAddressCapacity) return std::nullopt;
  std::memcpy(out, url.data(), url.size());
  out[url.size()] = '\0';
  return url.size();
}

std::uint32_t FakeProfile::zoomPercentForOrigin(std::string_view origin) {
  auto found = zoom.find(std::string(origin));
  return found == zoom.end() ? 0 : found->second;
}

Result<const json::Value*> FakeProfile::readPluginSettings(Arena& arena, std::string_view pluginId) {
  auto found = objects.find(std::string(pluginId));
  // A plug-in that has stored nothing reads as an empty object, not as an error.
  std::string_view text = found == objects.end() ? std::string_view("{}") : std::string_view(found->second);
  return json::parse(text, arena);
}

Status FakeProfile::writePluginSettings(Arena&, std::string_view pluginId, const json::Value& value) {
  if (failWrites) return fail(Error::WriteFailed);
  char text[8192];
  json::Writer writer(text, sizeof text);
  writer.value(value);
  // Only text that was written out completely replaces the stored object, so a value too large for
  // the buffer returns an error and leaves the old settings readable.
  auto length = writer.finish();
  if (!length) return fail(length.error());
  objects[std::string(pluginId)] = std::string(text, *length);
  return {};
}

bool FakeRuns::startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) {
  if (refuse) return false;
  starts.push_back({slot, command, kind, tab.tabId});
  return true;
}

bool FakeRuns::startTabMoveRun(std::size_t slot, std::size_t command, const CommandTabContext& tab,
                               const TabMove& move) {
  // The move is recorded only if the run started, so a refused drop leaves neither list changed.
  if (!startPluginRun(slot, command, RunKind::Command, tab)) return false;
  tabMoves.push_back(move);
  return true;
}

bool FakeRuns::runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                                      const CommandTabContext& tab, const RunOptions&) {
  if (refuse) return false;
  namedCommands.push_back(std::string(pluginId) + " " + std::string(commandId) + " " + std::to_string(tab.tabId));
  return true;
}

bool FakeRuns::startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) {
  userCommands.push_back({slot, command, RunKind::Command, tab.tabId});
  return true;
}

std::optional<ReadyRequest> FakeRuns::takeReadyRequest(std::size_t) { return std::nullopt; }

// The services hold pointers to the fixture's own fakes, so a test can steer them after the core
// exists. The two file paths are set by hand here.
CoreTest::CoreTest() : host(std::make_unique<PluginHost>()) {
  BrowserCoreServices services;
  services.clock = &clock;
  services.files = &files;
  services.window = &window;
  services.engine = &engine;
  services.platform = &platform;
  services.profile = &profile;
  services.runs = &runs;
  core = createBrowserCore(host.get(), services);
  files.addFolder("P:\\profile");
  core->sessionFile.path.assign("P:\\profile\\last-session.json");
  core->pinnedFile.path.assign("P:\\profile\\pinned-tabs.json");
}

// The order matters: views, tab snapshots, closed tabs and the process watch list are let go
// first, then the engine is checked, and the core is destroyed last because the earlier steps
// still use it.
CoreTest::~CoreTest() {
  // Shut-down's part: every view goes, every snapshot is released.
  core->tabs.shuttingDown = 1;
  for (std::uint64_t i = 0; i < core->tabs.count; ++i) {
    destroyTabView(*core, core->tabs.slots[i]);
    releaseTabSnapshot(*core, core->tabs.slots[i]);
  }
  // Closed tabs can hold session states of their own, which would otherwise count as left alive in
  // the check below.
  clearClosedTabs(core->closedTabs, engine);
  clearWebProcessWatchList(*core);
  engine.expectNothingAlive();
  destroyBrowserCore(core);
}

// Each retain has to be paired with its own release, on top of the one the copy needs.
EngineSessionState* FakeEngine::retainSessionState(EngineSessionState* state) {
  state->references += 1;
  retained += 1;
  return state;
}

bool FakePlatform::copyTextToClipboard(std::string_view text) {
  if (clipboardFails) return false;
  clipboard = std::string(text);
  return true;
}

bool FakeEngine::controlMedia(EngineView* view, std::uint64_t requestId, std::string_view action) {
  if (refuseMediaMessages) return false;
  mediaMessages.push_back(std::to_string(view->tabId) + " " + std::to_string(requestId) + " " + std::string(action));
  return true;
}

// Tells whether a picker was running, so a second call in a row answers false.
bool FakeEngine::stopElementPicker(EngineView* view) {
  bool was = view->pickerActive;
  view->pickerActive = false;
  return was;
}

bool FakeEngine::closeInspector(EngineView* view) {
  bool was = view->inspectorOpen;
  view->inspectorOpen = false;
  // The tools still count as open while the responsive viewport is on, so closing the inspector
  // then leaves developerTools true.
  view->developerTools = view->viewportOn;
  return was;
}

bool FakeEngine::showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) {
  calls.push_back("showInspector " + std::to_string(panel) + " " + std::to_string(placement));
  if (refuseInspector) return false;
  view->inspectorOpen = true;
  view->developerTools = true;
  return true;
}

std::uint32_t FakeEngine::applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                                    std::uint32_t height, std::int32_t fit) {
  calls.push_back("viewport " + std::string(ownerId) + " " + std::to_string(width) + "x" + std::to_string(height));
  // Only width 0 together with a negative fit switches the viewport off and returns 1. Width 390
  // with fit -1, or width 0 with fit 0, switches it on and returns 0.
  if (width == 0 && fit < 0) {
    view->viewportOn = false;
    return 1;
  }
  view->viewportOn = true;
  return 0;
}

std::size_t CoreTest::addPlugin(const std::string& id, std::initializer_list<Permission> permissions,
                                bool subscribesTabsChanged) {
  // The slot is taken as it stands and the masks are added to it, so a slot used before keeps its
  // old bits. The table must have room, as no limit is checked here.
  std::size_t index = host->table.count++;
  PluginSlot& slot = host->table.slots[index];
  copyBoundedText(slot.id, id);
  slot.enabled = 1;
  slot.fromProgramFolder = 1;
  slot.currentForm = 1;
  slot.subscribesTabsChanged = subscribesTabsChanged ? 1 : 0;
  for (Permission permission : permissions) {
    slot.defaultMask |= permissionBit(permission);
    slot.grantedMask |= permissionBit(permission);
    slot.requestedMask |= permissionBit(permission);
  }
  return index;
}

void CoreTest::addStandardPlugins() {
  addPlugin("vell.closedtabs", {Permission::TabsClosedManage});
  addPlugin("vell.session", {Permission::TabsSessionManage});
  addPlugin("vell.history", {Permission::HistoryManage});
  addPlugin("vell.listener", {Permission::TabsRead}, true);
}

// The page is put into the view before the first event, because the core asks the view for title
// and address while it handles them. The tab must already have a view, and the id is copied first
// so that the events do not depend on the slot reference.
void CoreTest::commitAndFinish(std::uint64_t index, const std::string& url, const std::string& title) {
  TabSlot& slot = tab(index);
  engine.commitPage(slot.view, url, title);
  std::uint64_t id = slot.tabId;
  event(TabEventKind::NavigationStarted, id);
  event(TabEventKind::NavigationCommitted, id);
  event(TabEventKind::NavigationFinished, id);
}

std::uint64_t CoreTest::openLoadedTab(const std::string& url, const std::string& title) {
  openTab(*core, url, false);
  // Relies on a new tab being added at the end of the table.
  std::uint64_t index = core->tabs.count - 1;
  commitAndFinish(index, url, title);
  return index;
}

}  // namespace vell::test

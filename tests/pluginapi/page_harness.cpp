// The browser side of the plug-in pages in their Chromium tests: the real
// dispatcher on the fakes, set up for one scenario. It prints one line of
// JSON with the scenario's facts, then answers each request line from the
// page's vellHost bridge with one reply line ({"ok":false} when the
// dispatcher writes no reply), as the native shell would.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

#include "common/json.h"
#include "common/text.h"
#include "pluginapi/dispatcher.h"
#include "pluginapi/library_stores.h"
#include "pluginapi/page_tools.h"
#include "pluginapi/site_data_services.h"
#include "profile/bookmark_store.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "tests/pluginapi/fake_services.h"
#include "tests/profile/sitedata/fake_site_host.h"

namespace {

using namespace vell;
using namespace vell::testing;

// Ten times this number, 20, stands for the tab's view in the fakes: openSession stores the
// committed address under it, and the capture scenario reports its requests from it.
constexpr std::uint64_t kWebPageTab = 2;
// Session scenarios get this tab when the plug-in page opens, the others add it as an internal
// tab. Either way it has to equal the tab given to asPageBridge, since the requests are made in
// its name.
constexpr std::uint64_t kPluginPageTab = 9;

// 20,000 bytes of source with markup and two-byte characters, so that a chunk
// boundary falls inside a character.
std::string sourceText() {
  std::string text = "<!doctype html><title>&lt;Fixture&gt;</title><script>window.injected = 1;</script>"
                     "<b onclick=\"alert(1)\">bold</b><img src=\"http://127.0.0.1:9/pixel.png\">\n";
  while (text.size() < 19990) text += "<p>é文字 line</p>\n";
  // Each paragraph adds 21 bytes (é takes two, 文字 six), so the loop can end up to 20 bytes past
  // 19,990. The cut goes back to a character boundary, and one-byte spaces then bring the total to
  // exactly 20,000.
  text.resize(utf8PrefixLength(text, 19990));
  while (text.size() < 20000) text += ' ';
  return text;
}

// Content is nested pairs of tag and children, where a child is a string or another pair. The
// markup in the title and byline and the script and img nodes show whether the page treats an
// article as text or as HTML.
std::string articleText() {
  return R"json({"title":"<b>Title</b> & more","byline":"<i>By</i> someone","direction":"rtl","truncated":false,)json"
         R"json("content":[["h2",["Heading <script>"]],["p",["Text with ",["em",["emphasis"]]," and ",)json"
         R"json(["script",["alert(1)"]],["img",["no image"]]]],["pre",[["code",["a < b && c > d"]]]]]})json";
}

// Run this before opening a page tool. The web tab must be active and its committed address must
// equal the one passed to the opener, because a mismatch makes the open fail; the plug-in also
// needs its permissions by then.
void openSession(FakeServices& fakes, std::string_view pluginId) {
  fakes.core.addWebTab(kWebPageTab, "http://127.0.0.1:8080/page/initial", "Initial");
  fakes.core.activate(kWebPageTab);
  fakes.core.builtinPageTab = kPluginPageTab;
  fakes.shell.committedUrls[kWebPageTab * 10] = "http://127.0.0.1:8080/page/initial";
  fakes.host.enabled[std::string(pluginId)] = kAllPermissionsMask;
}

std::string facts(std::string_view key, std::string_view value) {
  // The escaped object has to fit here, because the result of finish() is dereferenced at once.
  // The largest value is the 20,000-byte source, which would fit even at three times its size.
  char buffer[65536];
  json::Writer writer(buffer, sizeof buffer);
  writer.beginObject();
  writer.key(key);
  writer.string(value);
  writer.endObject();
  return std::string(buffer, *writer.finish());
}

// The bookmark store and StoreLibrary want a bar to refresh after a change; this process has no
// window, so the refresh does nothing.
struct NoBar final : BookmarkBar {
  void refreshBookmarkBar() override {}
};

// A profile folder of its own for the real bookmarks store, removed at exit.
struct TemporaryProfile {
  // Held by reference and used again in the destructor, so the ProfileStores object must outlive
  // this one.
  ProfileStores& stores;
  std::string folder;
  explicit TemporaryProfile(ProfileStores& profileStores) : stores(profileStores) {
    // A writable array, because mkdtemp replaces the X characters in place. If it fails, folder
    // stays empty, and the destructor then skips the removal.
    char name[] = "/tmp/vell-page-harness-XXXXXX";
    if (mkdtemp(name) != nullptr) folder = name;
    setProfileFolder(stores, folder);
  }
  ~TemporaryProfile() {
    // The stores are closed before the folder goes, so that none of them still has a file open in
    // it.
    for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(stores, static_cast<StoreId>(i));
    // With an error code, remove_all reports a failed removal here; a filesystem_error thrown out
    // of a destructor would end the process.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

GroupRow groupRow(std::uint32_t id, std::string_view name, std::uint8_t color, std::uint32_t members) {
  GroupRow row;
  row.id = id;
  // copy() writes no terminator and stops one byte short of the array, so a long name is cut and
  // the last byte keeps what GroupRow's own initialisation put there.
  name.copy(row.name, sizeof row.name - 1);
  row.color = color;
  row.members = members;
  return row;
}

ClosedTabRow closedRow(std::uint32_t id, std::string_view title, std::string_view origin) {
  ClosedTabRow row;
  row.id = id;
  title.copy(row.title, sizeof row.title - 1);
  origin.copy(row.origin, sizeof row.origin - 1);
  return row;
}

// Shown as text, this title appears literally; inserted as HTML, the image would fail to load and
// run its handler. The groups, recent and bookmarks scenarios share it.
constexpr std::string_view kMarkupTitle = "<img src=x onerror=alert(1)>";

// The site-data page against the real inspector session: the inspected
// page's replies are given at once, as a page that answers quickly would.
struct SiteDataPage {
  // The page's local storage as JSON text. answer() replaces it when an edit is saved, and later
  // snapshots and storage pages are built from it, so a saved edit persists for the rest of the
  // run.
  std::string local = R"([{"name":"theme","value":"dark","shortened":false},)"
                      R"({"name":"<b>markup</b>","value":"<img src=x onerror=alert(1)>","shortened":false}])";

  // The mutation is pasted between quotes unescaped, so it must be plain text. An empty one leaves
  // the member out, which is how an ordinary inspection differs from the answer to an edit.
  std::string snapshot(std::string_view mutation) const {
    std::string text = R"({"cookies":{"entries":[{"name":"sid","value":"1","shortened":false}],"more":false},)"
                       R"("local":{"entries":)" + local + R"(,"more":false},"session":{"entries":[],"more":false})";
    if (!mutation.empty()) text += R"(,"mutation":")" + std::string(mutation) + "\"";
    return text + "}";
  }

  // Counts the quoted key, so it holds only while no fixture value contains that quoted word. The
  // initial local list gives 2, the list after a saved edit 1.
  static std::size_t count(const std::string& entries) {
    std::size_t names = 0;
    for (std::size_t at = entries.find("\"name\""); at != std::string::npos; at = entries.find("\"name\"", at + 1)) {
      ++names;
    }
    return names;
  }

  // Answers every message the session posted since `seen`.
  void answer(SiteInspector& inspector, FakeSiteHost& host, std::size_t& seen) {
    // The size is read again on every turn, because a callback into the inspector may post further
    // messages, which are then answered in the same call.
    while (seen < host.posted.size()) {
      // A copy, since host.posted may grow during the callbacks below and a reference into it
      // could dangle.
      const PostedMessage post = host.posted[seen++];
      if (post.message == SitePageMessage::InspectSite) {
        std::string mutation;
        // The edit is not really applied: a replacement of exactly "changed" swaps in a fixed
        // one-entry list, whichever entry was named. Any other InspectSite message gets a snapshot
        // without a mutation.
        if (post.argument.find(R"("replacement":"changed")") != std::string::npos) {
          local = R"([{"name":"theme","value":"changed","shortened":false}])";
          mutation = "saved";
        }
        inspector.onSiteSnapshot(post.tabId, post.number, snapshot(mutation), false);
      } else if (post.message == SitePageMessage::InspectStoragePage) {
        // Only the query "the" counts as a search. It gives a total of 1 beside a storageCount of
        // 2 before any edit, so the page can tell matches from stored entries; other queries
        // return the whole list.
        const bool search = post.argument.find(R"("query":"the")") != std::string::npos;
        const std::string entries = search ? R"([{"name":"theme","value":"dark","shortened":false}])" : local;
        inspector.onStoragePage(post.tabId, post.number,
                                R"({"entries":)" + entries + R"(,"total":)" + std::to_string(count(entries)) +
                                    R"(,"storageCount":)" + std::to_string(count(local)) + "}");
      } else if (post.message == SitePageMessage::InspectCatalog) {
        // The last argument separates the two kinds of snapshot: true for this catalogue, false
        // for the reply to InspectSite. The tab and number are echoed from the message in both.
        inspector.onSiteSnapshot(post.tabId, post.number,
                                 R"({"indexedDB":{"entries":[{"name":"app","version":1,"shortened":false}],)"
                                 R"("more":false},"cacheStorage":{"entries":[{"name":"v1","shortened":false}],)"
                                 R"("more":false}})",
                                 true);
      }
    }
  }
};

int serveSiteData() {
  FakeServices fakes;
  FakeSiteHost host;
  ManualClock clock;
  SiteInspector inspector(host, clock);
  InspectorSiteData site(inspector);
  // The fakes fill every slot but the last, where the adapter over the real inspector goes.
  PluginApiServices services{fakes.shell, fakes.core, fakes.profile, fakes.host, fakes.tools, fakes.clock, site};
  constexpr std::string_view owner = "vell.site-data";
  host.addTab(kWebPageTab, "http://127.0.0.1:8080/page/initial");
  host.active = kWebPageTab;
  host.pageTabAfterOpen = kPluginPageTab;
  host.plugins[std::string(owner)] = kAllSiteData;
  SiteDataPage page;
  // Index of the first unanswered message. The log loop below reads from it and page.answer moves
  // it on, so messages are logged before they are answered.
  std::size_t seen = 0;
  // The active tab, its address and the plug-in's permission have to be in place by now. Status 3
  // tells this failure from the 2 that main returns.
  if (!inspector.openSiteDataForTab(owner, kWebPageTab, "http://127.0.0.1:8080/page/initial")) return 3;
  TestContext test;
  test.context.pluginId = owner;
  test.context.grantedMask = kAllSiteData;
  test.asPageBridge(kPluginPageTab);
  std::cout << "{}" << std::endl;
  std::string line;
  // Until a status request has been replied to, posted messages stay queued. After that, answers
  // follow each reply, so data asked for by one request is there only for a later one.
  bool firstStatus = true;
  while (std::getline(std::cin, line)) {
    const RpcReply reply = dispatchPluginRequest(services, line, test.context);
    std::cout << (reply.ok() ? std::string(reply.text()) : std::string(R"({"ok":false})")) << std::endl;
    // Messages go to stderr because stdout carries nothing but replies. While the queue waits for
    // the first status, its entries are printed again after each request.
    for (std::size_t i = seen; i < host.posted.size(); ++i) {
      std::cerr << "posted: " << static_cast<int>(host.posted[i].message) << " " << host.posted[i].argument << "\n";
    }
    for (const auto& dialog : host.dialogs) std::cerr << "dialog: " << dialog.title << "\n";
    host.dialogs.clear();
    // The first status sees "pending"; the snapshot arrives after it.
    if (!firstStatus || line.find("siteData.status") != std::string::npos) {
      firstStatus = false;
      page.answer(inspector, host, seen);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  // This scenario has its own services and request loop, so it branches off before the common
  // fakes are built.
  if (scenario == "sitedata") return serveSiteData();
  FakeServices fakes;
  TestContext test;
  std::string pluginId = "vell.source";
  std::string description = "{}";
  if (scenario == "source" || scenario == "stale" || scenario == "unavailable") {
    openSession(fakes, pluginId);
    // The first open gets number 1, which the onPageSource calls below must repeat to be accepted.
    openPageSource(fakes.services, pluginId, kWebPageTab, "http://127.0.0.1:8080/page/initial");
    const std::string source = sourceText();
    if (scenario == "unavailable") {
      onPageSource(fakes.services, 1, nullptr, 0);
    } else {
      onPageSource(fakes.services, 1, source.c_str(), source.size());
    }
    // Released only after the answer, so a ready session turns stale. The facts line still carries
    // the source text.
    if (scenario == "stale") releasePageSourceBuffer(fakes.tools, kWebPageTab);
    description = facts("source", source);
  } else if (scenario == "reader") {
    pluginId = "vell.reading";
    openSession(fakes, pluginId);
    openReader(fakes.services, pluginId, kWebPageTab, 1);
    const std::string article = articleText();
    onArticleSnapshot(fakes.services, kWebPageTab, 1, article.c_str(), article.size());
    description = facts("article", article);
  } else if (scenario == "capture") {
    pluginId = "vell.network";
    openSession(fakes, pluginId);
    openNetworkCapture(fakes.services, pluginId, kWebPageTab, 1);
    for (int i = 1; i <= 40; ++i) {
      // Request 7 has markup in its address, and requests 10, 20, 30 and 40 end in 404.
      const std::string address = "http://127.0.0.1:8080/asset/" + std::to_string(i) + (i == 7 ? "/<b>x</b>" : "");
      onCapturedRequest(fakes.services, kWebPageTab * 10, kWebPageTab, address.c_str(), i % 10 == 0 ? 404 : 200,
                        i == 5 ? 2 : 0);
    }
  } else if (scenario == "popups") {
    pluginId = "vell.popups";
    fakes.core.addInternalTab(kPluginPageTab);
    fakes.siteRules.contextTab = kPluginPageTab;
    fakes.siteRules.contextPlugin = pluginId;
    fakes.siteRules.contextOrigin = "http://127.0.0.1:8080";
    fakes.siteRules.revision = 3;
    fakes.siteRules.tools = 0b111;
    fakes.siteRules.popupRules = {{"https://<b>rule</b>.test", PopupMode::Block}};
    fakes.siteRules.blocked = {{5, 2}};
    fakes.siteRules.blockedTarget = "http://127.0.0.1:9090";
    fakes.siteRules.filterHost = FilterSiteStatus{};
    fakes.siteRules.filterHostText = "127.0.0.1";
  } else if (scenario == "groups") {
    pluginId = "vell.tab-tools";
    fakes.core.addInternalTab(kPluginPageTab);
    fakes.tabOps.groups = {groupRow(1, kMarkupTitle, 0, 2), groupRow(2, "Work", 1, 3)};
    fakes.tabOps.groupState = GroupState{0, 2, true};
  } else if (scenario == "bookmarks") {
    pluginId = "vell.bookmarks";
    fakes.core.addInternalTab(kPluginPageTab);
  } else if (scenario == "session") {
    pluginId = "vell.session";
    fakes.core.addInternalTab(kPluginPageTab);
    fakes.tabOps.session.tabs = 3;
  } else if (scenario == "recent") {
    pluginId = "vell.recent-tabs";
    fakes.core.addInternalTab(kPluginPageTab);
    fakes.tabOps.closed = {closedRow(2, kMarkupTitle, "http://127.0.0.1:8080"), closedRow(1, "Old", "https://o.test")};
  } else if (scenario == "appearance") {
    pluginId = "vell.appearance";
    fakes.core.addInternalTab(kPluginPageTab);
    fakes.core.activate(kPluginPageTab);
  } else {
    std::fprintf(stderr, "unknown scenario\n");
    return 2;
  }
  // Last in the set-up, because the openers above need the web tab to be active.
  fakes.core.activate(kPluginPageTab);
  test.context.pluginId = pluginId;
  test.context.grantedMask = kAllPermissionsMask;
  if (scenario == "popups") {
    // The grants of a tool without autoplay or notifications: those sections stay hidden.
    test.context.grantedMask = permissionBit(Permission::PopupsManage) | permissionBit(Permission::SiteSettingsSound) |
                               permissionBit(Permission::SiteSettingsZoom);
  }
  test.asPageBridge(kPluginPageTab);

  // The bookmark manager meets the real store: 30 bookmarks, one titled with markup.
  ProfileStores stores;
  // Optional, so only the bookmarks scenario creates a folder. Declared after stores, it is
  // destroyed first, while they still exist.
  std::optional<TemporaryProfile> profile;
  NoBar bar;
  StoreLibrary storeLibrary{LibraryHosts{.stores = &stores, .bar = &bar}};
  if (scenario == "bookmarks") {
    profile.emplace(stores);
    for (int i = 1; i <= 30; ++i) {
      // Adding 100 gives three digits throughout, "Bookmark 101" to "Bookmark 130", so text order
      // equals number order. Every third bookmark, ten in all, goes to "Reading"; number 7 is not
      // among them.
      const std::string title = i == 7 ? std::string(kMarkupTitle) : "Bookmark " + std::to_string(100 + i);
      if (!insertBookmark(stores, bar, title, "https://b" + std::to_string(i) + ".test/", i % 3 == 0 ? "Reading" : "")
               .ok()) {
        std::fprintf(stderr, "the bookmarks store cannot be written\n");
        return 2;
      }
    }
    // Other scenarios keep the fake library, whose calls the loop below prints.
    fakes.services.library = &storeLibrary;
  }

  // Drops what the set-up recorded, so the first request reports only its own calls.
  fakes.shell.calls.clear();
  fakes.core.calls.clear();
  // Printed once the set-up is complete and flushed by endl, because the other side waits for this
  // line before it sends requests. The loop ends with its input.
  std::cout << description << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    const RpcReply reply = dispatchPluginRequest(fakes.services, line, test.context);
    std::cout << (reply.ok() ? std::string(reply.text()) : std::string(R"({"ok":false})")) << std::endl;
    // What the page asked the browser to do, for the test to read.
    for (const auto& call : fakes.shell.calls) std::cerr << "shell: " << call << "\n";
    for (const auto& call : fakes.core.calls) std::cerr << "core: " << call << "\n";
    for (const auto& call : fakes.siteRules.calls) std::cerr << "site: " << call << "\n";
    for (const auto& call : fakes.tabOps.calls) std::cerr << "tabs: " << call << "\n";
    for (const auto& call : fakes.library.calls) std::cerr << "library: " << call << "\n";
    for (const auto& [address, title] : fakes.tabOps.dormantTabs) std::cerr << "dormant: " << address << "\n";
    // Cleared after each request, so the lines on stderr belong to the reply just written.
    fakes.shell.calls.clear();
    fakes.core.calls.clear();
    fakes.siteRules.calls.clear();
    fakes.tabOps.calls.clear();
    fakes.library.calls.clear();
    fakes.tabOps.dormantTabs.clear();
  }
  return 0;
}

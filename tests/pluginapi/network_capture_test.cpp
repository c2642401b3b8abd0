// Network capture: recording into the ring, listing, control and the three methods.
#include <gtest/gtest.h>

#include "pluginapi/page_tools.h"
#include "tests/pluginapi/page_tools_fixture.h"

namespace vell {
namespace {

using namespace vell::testing;

// Runs network capture against fake services, mostly as a table of rows that arrange a state, send
// one request and compare the reply text and the calls the fakes noted. This helper starts a
// capture as a user's command would, switches the caller to the plug-in's page and then drops the
// noted calls, so that later checks see just what the tested request did. Events go in through
// record() after that, because they count only for the captured view and tab. The capture state in
// fakes.tools.capture links these steps; event(), numbered() and listing() build the expected
// JSON.
void capturing(FakeServices& fakes, TestContext& test) {
  webPageActive(fakes, test);
  // ASSERT leaves just this helper, not the test that called it, so a failed open is reported here
  // and the caller still goes on.
  ASSERT_TRUE(openNetworkCapture(fakes.services, "example.plugin", kSourceTab, 1));
  fromPluginPage(fakes, test);
  clearRecords(fakes);
}

// Delivers one event for the captured view and tab. Kind 0 is listed as complete, 1 as redirect
// and 2 as failed; status 0 is listed as null. The view is copied into a string first because the
// callback takes a C string, and a string_view needn't end in a zero byte.
void record(FakeServices& fakes, std::string_view address, std::uint16_t status = 200, std::uint32_t kind = 0) {
  const std::string text(address);
  onCapturedRequest(fakes.services, kSourceView, kSourceTab, text.c_str(), status, kind);
}

// `count` events: http://127.0.0.1/r<n> with n from 1.
Arrange captured(int count, std::function<void(FakeServices&, int)> each = nullptr) {
  // Both arguments are captured by value, since the returned function runs only when its row does,
  // long after this call has ended.
  return [count, each](FakeServices& fakes, TestContext& test) {
    capturing(fakes, test);
    for (int i = 1; i <= count; ++i) {
      // A caller's own function replaces the default event completely and must record by itself.
      // It gets the number from 1, which is also the id of the event if it records one each time.
      if (each) each(fakes, i); else record(fakes, "http://127.0.0.1/r" + std::to_string(i));
    }
  };
}

// Builds one event as it must stand in the reply. The comparison is by text, so the order of the
// keys counts. status is raw JSON, which lets a caller pass null without quotes, and elapsed stays
// 0 unless a row moves the fake clock.
std::string event(int id, std::string_view url, std::string_view status = "200", std::string_view kind = "complete",
                  bool truncated = false, int elapsed = 0) {
  return R"({"id":)" + std::to_string(id) + R"(,"url":")" + std::string(url) + R"(","status":)" + std::string(status) +
         R"(,"kind":")" + std::string(kind) + R"(","elapsedMs":)" + std::to_string(elapsed) + R"(,"truncated":)" +
         (truncated ? "true" : "false") + "}";
}

// retained and dropped describe the ring and not the page or the filter: after 170 events they are
// 160 and 10, however few events are listed. next is raw JSON, an id or null.
std::string listing(std::string_view state, const std::vector<std::string>& events, int retained, int dropped,
                    std::string_view next) {
  std::string text = R"({"state":")" + std::string(state) + R"(","events":[)";
  for (std::size_t i = 0; i < events.size(); ++i) text += (i ? "," : "") + events[i];
  return ok(text + R"(],"retained":)" + std::to_string(retained) + R"(,"dropped":)" + std::to_string(dropped) +
            R"(,"next":)" + std::string(next) + "}");
}

// Newest first with both ends included, so numbered(40, 25) is a full page of 16. The last id on a
// page comes back as next, and passing it as before excludes it: before 25 starts the following
// page at 24.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> events;
  for (int id = from; id >= to; --id) events.push_back(event(id, "http://127.0.0.1/r" + std::to_string(id)));
  return events;
}

const std::string k280Path = "/" + std::string(272, 'p');  // "https://" and 272 bytes

// A switch to the state recording already has asks the view nothing; a refused switch keeps the state.
TEST(PluginApiNetworkCapture, RecordingSwitchesOnlyOnAChange) {
  FakeServices fakes;
  TestContext test;
  // Without a capture there is no view to switch, so the call reports failure and doesn't just set
  // a flag.
  EXPECT_FALSE(setResourceCapture(fakes.services, true));  // nothing is captured
  capturing(fakes, test);
  ASSERT_TRUE(fakes.tools.capture.recording);
  EXPECT_TRUE(setResourceCapture(fakes.services, true));
  // Recording is on already after capturing(), so the call succeeds without touching the view.
  EXPECT_TRUE(fakes.shell.calls.empty());
  // Lets the fake view refuse the switch from here on.
  fakes.shell.resourceClientSwitches = false;
  EXPECT_FALSE(setResourceCapture(fakes.services, false));
  // The flag follows the view: it may change only once the view has really switched, or the
  // listing would say paused while events still came in.
  EXPECT_TRUE(fakes.tools.capture.recording);
  fakes.shell.resourceClientSwitches = true;
  EXPECT_TRUE(setResourceCapture(fakes.services, false));
  EXPECT_FALSE(fakes.tools.capture.recording);
  // Two entries, because the fake notes the refused attempt as well as the one that worked.
  EXPECT_EQ(fakes.shell.calls,
            (std::vector<std::string>{"setViewResourceClient 20 off", "setViewResourceClient 20 off"}));
}

// The fields of a row are its title, the request, the arrangement, the expected reply and, where
// needed, a check of the fakes after the request.
TEST(PluginApiNetworkCapture, ConformanceTable) {
  std::vector<Row> rows = {
      {"open", req("network.capture.open"),
       [](FakeServices& fakes, TestContext& test) { webPageActive(fakes, test); }, ok("true"),
       [](FakeServices& fakes) {
         // The observer goes on the view of the command's tab, 20, and not on the page that is
         // opened for the results.
         EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"setViewResourceClient 20 on"});
         EXPECT_EQ(fakes.core.calls,
                   std::vector<std::string>{"openBuiltinPage vell://plugin/example.plugin/page.html"});
         // The page's tab is remembered because the control method compares the caller with it.
         EXPECT_EQ(fakes.tools.capture.pageTab, kPluginTab);
       }},
      {"open in a private window", req("network.capture.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // Set after webPageActive, so that the private window is all that sets this row apart
         // from the plain open. The refusal is the result false, not an error.
         fakes.shell.privateWindow = true;
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(noOperationRan(fakes)); }},
      {"open without a resource-load client", req("network.capture.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         fakes.shell.resourceLoadClient = false;
       },
       ok("false")},
      {"open after the command tab navigated", req("network.capture.open"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         // The tab moves on to another navigation after the command was prepared. The command
         // belongs to the earlier page, so no capture may start and no results page may open.
         fakes.core.tab(kSourceTab)->navigationCounter = 2;
       },
       ok("false"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.core.calls.empty()); }},
      // A failed attach leaves no capture behind: the page lists idle, not paused.
      {"the observer cannot be attached", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         fakes.shell.resourceClientSwitches = false;
         ASSERT_FALSE(openNetworkCapture(fakes.services, "example.plugin", kSourceTab, 1));
         // Switching works again before the list is asked for, so the idle state must come from
         // the missing capture and not from a view that still refuses.
         fakes.shell.resourceClientSwitches = true;
         fromPluginPage(fakes, test);
       },
       listing("idle", {}, 0, 0, "null"),
       [](FakeServices& fakes) {
         // Both fields must be back at 0; a page tab left behind would make the capture look
         // paused.
         EXPECT_EQ(fakes.tools.capture.pageTab, 0u);
         EXPECT_EQ(fakes.tools.capture.view, 0u);
       }},
      {"resume after a failed attach", req("network.capture.control", R"({"action":"resume"})"),
       [](FakeServices& fakes, TestContext& test) {
         webPageActive(fakes, test);
         fakes.shell.resourceClientSwitches = false;
         ASSERT_FALSE(openNetworkCapture(fakes.services, "example.plugin", kSourceTab, 1));
         // The view would now accept a switch, so "unavailable" with no call at all shows that
         // resume found no capture to act on.
         fakes.shell.resourceClientSwitches = true;
         fromPluginPage(fakes, test);
         clearRecords(fakes);
       },
       ok(R"("unavailable")"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.calls.empty()); }},
      {"an empty list", req("network.capture.list", "{}"), capturing, listing("recording", {}, 0, 0, "null")},
      {"addresses keep scheme, host, port and path only", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         capturing(fakes, test);
         // Moves the clock after the capture began, which is why both events listed below have an
         // elapsed time of 250.
         fakes.clock.advance(250);
         // User name, password, query and fragment must be gone from the listed address, while the
         // port 8443 stays.
         record(fakes, "https://user:pw@127.0.0.1:8443/a/b.css?x=1#top", 304, 1);
         // This and the next five addresses or kinds, save for the failed one, are refused: an
         // upper-case scheme, a foreign scheme, no host once the user part is gone, no host at
         // all, and a byte that UTF-8 never contains. Refused events use up no id, so the failed
         // request below gets id 2.
         record(fakes, "HTTP://127.0.0.1/upper");
         record(fakes, "ftp://127.0.0.1/file");
         record(fakes, "http://user@/nothing-left");
         record(fakes, "http:///no-host");
         record(fakes, "http://127.0.0.1/bad\xff");
         // Status 0 is listed as null, and kind 2 as failed.
         record(fakes, "http://127.0.0.1/failed", 0, 2);
         // One past the last known kind, so the event is dropped rather than listed under a
         // made-up name.
         record(fakes, "http://127.0.0.1/kind", 200, 3);
       },
       listing("recording",
               {event(2, "http://127.0.0.1/failed", "null", "failed", false, 250),
                event(1, "https://127.0.0.1:8443/a/b.css", "304", "redirect", false, 250)},
               2, 0, "null")},
      {"a long address is cut at 280 bytes", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         capturing(fakes, test);
         record(fakes, "https://h" + k280Path + "tail");
         // Here 279 bytes come before a two-byte character that would fill bytes 280 and 281.
         // Cutting at 280 would split it and leave invalid UTF-8, so the cut moves back to 279.
         record(fakes, "https://h" + k280Path.substr(0, 270) + "\xC3\xA9" + "xx");
       },
       listing("recording",
               {event(2, "https://h" + k280Path.substr(0, 270), "200", "complete", true),
                event(1, "https://h" + k280Path.substr(0, 271), "200", "complete", true)},
               2, 0, "null")},
      {"events of another view or tab", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         capturing(fakes, test);
         // The right tab with a wrong view, then the right view with a wrong tab: both have to
         // match. The third call passes a null address, which must be ignored as well.
         onCapturedRequest(fakes.services, 30, kSourceTab, "http://127.0.0.1/a", 200, 0);
         onCapturedRequest(fakes.services, kSourceView, 3, "http://127.0.0.1/a", 200, 0);
         onCapturedRequest(fakes.services, kSourceView, kSourceTab, nullptr, 200, 0);
       },
       listing("recording", {}, 0, 0, "null")},
      {"40 events, first page", req("network.capture.list", "{}"), captured(40),
       listing("recording", numbered(40, 25), 40, 0, "25")},
      {"40 events, second page", req("network.capture.list", R"({"before":25})"), captured(40),
       listing("recording", numbered(24, 9), 40, 0, "9")},
      {"40 events, last page", req("network.capture.list", R"({"before":"9"})"), captured(40),
       listing("recording", numbered(8, 1), 40, 0, "null")},
      {"170 events keep 160", req("network.capture.list", R"({"before":null})"), captured(170),
       listing("recording", numbered(170, 155), 160, 10, "155")},
      {"the oldest of 170 events kept is 11", req("network.capture.list", R"({"before":12})"), captured(170),
       listing("recording", numbered(11, 11), 160, 10, "null")},
      {"after clear the ids go on", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         // captured(3) returns an arrangement, which is run at once as the first part of this one.
         captured(3)(fakes, test);
         ASSERT_EQ(controlCapture(fakes.services, "example.plugin", kPluginTab, CaptureAction::Clear, 0),
                   CaptureControlResult::Ok);
         // Gets id 4 although the ring was emptied, so an id that the page still holds from before
         // can't come to mean another event. Cleared events don't count as dropped.
         record(fakes, "http://127.0.0.1/r4");
       },
       listing("recording", numbered(4, 4), 1, 0, "null")},
      {"failures only", req("network.capture.list", R"({"failures":true})"),
       captured(4, [](FakeServices& fakes, int i) {
         // Statuses 404 and 500 count as failures. A status of 0 alone doesn't, as the third event
         // shows; the next row shows that the kind failed does.
         const std::uint16_t statuses[] = {200, 404, 0, 500};
         record(fakes, "http://127.0.0.1/r" + std::to_string(i), statuses[i - 1], i == 3 ? 0 : 0);
       }),
       listing("recording",
               {event(4, "http://127.0.0.1/r4", "500"), event(2, "http://127.0.0.1/r2", "404")}, 4, 0, "null")},
      {"failed kind counts as a failure", req("network.capture.list", R"({"failures":true,"kind":"failed"})"),
       captured(2, [](FakeServices& fakes, int i) { record(fakes, "http://127.0.0.1/r" + std::to_string(i), 0, i == 2 ? 2 : 0); }),
       listing("recording", {event(2, "http://127.0.0.1/r2", "null", "failed")}, 2, 0, "null")},
      {"by kind index", req("network.capture.list", R"({"kind":1})"),
       captured(2, [](FakeServices& fakes, int i) { record(fakes, "http://127.0.0.1/r" + std::to_string(i), 302, i - 1); }),
       listing("recording", {event(2, "http://127.0.0.1/r2", "302", "redirect")}, 2, 0, "null")},
      {"search without ASCII case", req("network.capture.list", R"({"search":"STYLE"})"),
       captured(2, [](FakeServices& fakes, int i) {
         // Upper-case STYLE finds the first address and not the second. The reply still reports
         // both events as retained.
         record(fakes, i == 1 ? "http://127.0.0.1/asset/style.css" : "http://127.0.0.1/asset/app.js");
       }),
       listing("recording", {event(1, "http://127.0.0.1/asset/style.css")}, 2, 0, "null")},
      {"a search of 121 bytes", req("network.capture.list", R"({"search":")" + std::string(121, 's') + "\"}"),
       capturing, kBadParams},
      {"a list without params", req("network.capture.list"), capturing, kBadParams},
      {"a list with another key", req("network.capture.list", R"({"page":1})"), capturing, kBadParams},
      {"a list with a bad kind", req("network.capture.list", R"({"kind":"blocked"})"), capturing, kBadParams},
      {"a list from another plug-in", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         captured(2)(fakes, test);
         // Changed after the capture is running, so another plug-in asks about a capture that
         // exists. It gets the same idle answer and zero counts as if there were none.
         test.context.pluginId = "other.plugin";
       },
       listing("idle", {}, 0, 0, "null")},
      {"a list while another tab is active", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // Listing works from a page in the background, unlike control, which is refused in the
         // same situation further down.
         fakes.core.activate(kSourceTab);
       },
       listing("recording", numbered(1, 1), 1, 0, "null")},
      {"pause", req("network.capture.control", R"({"action":"pause"})"), captured(1), ok(R"("ok")"),
       [](FakeServices& fakes) {
         EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"setViewResourceClient 20 off"});
         // The view and the tab still match, so it is the recording flag that keeps this late
         // event out of the ring.
         record(fakes, "http://127.0.0.1/after");
         EXPECT_EQ(fakes.tools.capture.ring.retained, 1u);
       }},
      {"paused is listed", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // Paused through the function directly, so that the row's own request is the list. The
         // events recorded so far stay readable.
         controlCapture(fakes.services, "example.plugin", kPluginTab, CaptureAction::Pause, 0);
       },
       listing("paused", numbered(1, 1), 1, 0, "null")},
      {"resume", req("network.capture.control", R"({"action":1})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         controlCapture(fakes.services, "example.plugin", kPluginTab, CaptureAction::Pause, 0);
         // Drops the "off" call of the pause, leaving the "on" of the resume as the single entry
         // to check. The request gives the action by number, 1 for resume.
         clearRecords(fakes);
       },
       ok(R"("ok")"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"setViewResourceClient 20 on"}); }},
      {"pause when the observer cannot switch", req("network.capture.control", R"({"action":"pause"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // The capture exists and the caller is the right page; it is the view that refuses. The
         // outcome is a result string and not an error.
         fakes.shell.resourceClientSwitches = false;
       },
       ok(R"("unavailable")")},
      {"reload", req("network.capture.control", R"({"action":"reload"})"), captured(1), ok(R"("ok")"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"reloadFromOrigin 20"}); }},
      {"reload while paused turns recording on", req("network.capture.control", R"({"action":"reload"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         controlCapture(fakes.services, "example.plugin", kPluginTab, CaptureAction::Pause, 0);
         clearRecords(fakes);
       },
       ok(R"("ok")"),
       [](FakeServices& fakes) {
         // The order matters: the observer must be on before the reload starts, or the first
         // requests of the new load would be missed.
         EXPECT_EQ(fakes.shell.calls,
                   (std::vector<std::string>{"setViewResourceClient 20 on", "reloadFromOrigin 20"}));
         EXPECT_TRUE(fakes.tools.capture.recording);
       }},
      {"reload of a form post", req("network.capture.control", R"({"action":"reload"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // Reloading such a page would send the form again, so the reload is declined with a
         // reason of its own and the view isn't asked.
         fakes.core.tab(kSourceTab)->nonGetNavigation = true;
       },
       ok(R"("resubmission")"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.calls.empty()); }},
      {"reload after typing", req("network.capture.control", R"({"action":"reload"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // A reload would lose what was typed into the page, hence a separate answer that the page
         // can tell from "unavailable".
         fakes.core.tab(kSourceTab)->edited = true;
       },
       ok(R"("edited")")},
      {"reload while loading", req("network.capture.control", R"({"action":"reload"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         fakes.core.tab(kSourceTab)->loading = true;
       },
       ok(R"("unavailable")")},
      {"focus the captured tab", req("network.capture.control", R"({"action":"focus","id":null})"), captured(1),
       ok(R"("ok")"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.core.calls, std::vector<std::string>{"activateTab 2"}); }},
      {"copy an address", req("network.capture.control", R"({"action":"copyAddress","id":2})"), captured(3),
       ok(R"("ok")"),
       [](FakeServices& fakes) {
         // Id 2 of the three events leads to the address ending in r2, so the lookup goes by id
         // and not by place in the newest-first list.
         EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"copyTextToClipboard http://127.0.0.1/r2"});
       }},
      {"the clipboard refuses", req("network.capture.control", R"({"action":5,"id":"2"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(3)(fakes, test);
         // A failing clipboard is told apart from an event that can't be copied. The request also
         // shows that the action may be a number, 5 for copyAddress, and the id a string of
         // digits.
         fakes.shell.clipboardWorks = false;
       },
       ok(R"("clipboardBusy")")},
      {"copy a cut address", req("network.capture.control", R"({"action":"copyAddress","id":1})"),
       [](FakeServices& fakes, TestContext& test) {
         capturing(fakes, test);
         // Too long for the ring, so just a part of it is kept. That part is not the address that
         // was requested, and so nothing is copied.
         record(fakes, "https://h" + k280Path + "tail");
       },
       ok(R"("unavailable")"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.calls.empty()); }},
      {"copy an event that left the ring", req("network.capture.control", R"({"action":"copyAddress","id":5})"),
       captured(170), ok(R"("unavailable")")},
      {"copy without an id", req("network.capture.control", R"({"action":"copyAddress"})"), captured(1), kBadParams},
      {"copy with id 0", req("network.capture.control", R"({"action":"copyAddress","id":0})"), captured(1),
       kBadParams},
      {"control without an action", req("network.capture.control", R"({"id":1})"), captured(1), kBadParams},
      {"control with action 6", req("network.capture.control", R"({"action":6})"), captured(1), kBadParams},
      {"control while another tab is active", req("network.capture.control", R"({"action":"clear"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // Control needs its page to be the active tab. The check below confirms that the clear
         // wasn't carried out: the event is still there.
         fakes.core.activate(kSourceTab);
       },
       ok(R"("unavailable")"), [](FakeServices& fakes) { EXPECT_EQ(fakes.tools.capture.ring.retained, 1u); }},
      {"control from another plug-in", req("network.capture.control", R"({"action":"clear"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // Another plug-in may neither read nor change the capture; for control it is told
         // "unavailable".
         test.context.pluginId = "other.plugin";
       },
       ok(R"("unavailable")")},
      {"control after the captured tab closed", req("network.capture.control", R"({"action":"focus"})"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         // The capture still names the tab, but the tab itself is gone, so there is nothing to
         // focus.
         fakes.core.remove(kSourceTab);
       },
       ok(R"("unavailable")")},
      {"the captured tab's process ended", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         captured(2)(fakes, test);
         // Ending through the captured tab takes the observer off and forgets the events, so the
         // list is idle with zero counts and not paused.
         endCaptureForTab(fakes.services, kSourceTab);
       },
       listing("idle", {}, 0, 0, "null"),
       [](FakeServices& fakes) { EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"setViewResourceClient 20 off"}); }},
      // A failed detach still forgets the recording, so the next capture
      // does not try to detach from no view.
      {"a failed detach clears the recording flag", req("network.capture.open"),
       [](FakeServices& fakes, TestContext& test) {
         captured(1)(fakes, test);
         fakes.shell.resourceClientSwitches = false;
         // Ends the capture through the page's tab this time, while the view refuses to let go of
         // the observer.
         endCaptureForTab(fakes.services, kPluginTab);
         fakes.shell.resourceClientSwitches = true;
         fakes.core.activate(kSourceTab);
         // Turns the caller from the plug-in's page back into a user's command on the source tab,
         // which opening requires.
         test.context.pageBridge = 0;
         test.context.userInitiated = 1;
         test.context.commandTabId = kSourceTab;
         clearRecords(fakes);
       },
       ok("true"),
       [](FakeServices& fakes) {
         // View 0 is what a cleared capture holds. A recording flag left on would make the next
         // open switch that view off first.
         EXPECT_FALSE(fakes.shell.called("setViewResourceClient 0"));
         EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"setViewResourceClient 20 on"});
       }},
      {"a second capture replaces the first", req("network.capture.list", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         captured(2)(fakes, test);
         fakes.core.activate(kSourceTab);
         // Opened again without ending the first capture. The two old events are gone, yet the
         // next one gets id 3, so the ids run on across captures too.
         ASSERT_TRUE(openNetworkCapture(fakes.services, "example.plugin", kSourceTab, 1));
         record(fakes, "http://127.0.0.1/r3");
       },
       listing("recording", numbered(3, 3), 1, 0, "null")},
  };
  // Adds the refusals common to gated methods. Opening belongs to a user's command, while list and
  // control belong to the plug-in's page. The rows are moved, as the returned vector isn't needed
  // afterwards.
  for (Row& row : gateRows("network.capture.open", "", Side::UserInitiated)) rows.push_back(std::move(row));
  for (Row& row : gateRows("network.capture.list", "{}", Side::BridgeOnly)) rows.push_back(std::move(row));
  for (Row& row : gateRows("network.capture.control", R"({"action":"clear"})", Side::BridgeOnly)) {
    rows.push_back(std::move(row));
  }
  // No arrangement is given, so the caller is an ordinary run and not a page. An empty object
  // lacks the action, which from the page would be a params error; getting the denial shows that
  // the caller is checked first.
  rows.push_back({"control with bad params from a run", req("network.capture.control", "{}"), nullptr, kDenied});
  runRows(rows);
}

}  // namespace
}  // namespace vell

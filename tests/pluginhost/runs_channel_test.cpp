// The run thread's channel against scripted plug-ins: the lines the browser
// writes, byte for byte, how it reads the plug-in's lines, and the result of
// every way a run ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pluginhost/channel.h"
#include "tests/pluginhost/runs_fakes.h"

namespace vell::test {
namespace {

// Both expected messages leave out the newline that ends them on the pipe; the budget test adds it
// back as + 1.
constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,"pluginId":"acme.hello",)"
    R"("permissions":["tabs.read","bookmarks.manage"],"browserWindow":305441741,"darkMode":false,"requestLimit":24}})";
constexpr std::string_view kCommandsRun = R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"greet"}})";

// Values of a run's resultCode. Failed covers broken messages as well as a launch that did not
// work, and timed out also covers a run cancelled while its request waits.
constexpr int kDone = 0, kFailed = 1, kTimedOut = 2, kExited = 3;

// A run is tested in two halves. Its body talks to the scripted process and settles the result
// code; h.tick() then shows the outcome and frees the slot. Tests therefore inspect the run before
// the tick and what was shown after it, and tick before they start the same slot again.
class RunChannel : public ::testing::Test {
 protected:
  RunsHarness h;
  // Describes the next slot to add. Edits carry over to later slots of the same test unless they
  // are set back.
  PluginSetup setup;

  std::size_t addPlugin() { return addSlot(h.host.table, setup); }
  // A command plug-in: the handshake, then `afterCommand` on the command.
  std::size_t scripted(std::vector<PluginStep> afterHandshake) {
    // Step n is what the plug-in does once n lines have been written to it. It stays silent at
    // launch, answers the initialize message, and plays the caller's first step after the command
    // or event. A true at the end of a step closes its output.
    std::vector<PluginStep> steps = {{}, {{std::string(kHandshakeReply)}}};
    for (PluginStep& step : afterHandshake) steps.push_back(std::move(step));
    h.platform.script(setup.path, std::move(steps));
    return addPlugin();
  }
  ScriptedProcess& process() { return h.platform.process(); }
};

TEST_F(RunChannel, HandshakeCommandRequestAndResultAreWrittenExactly) {
  setup.granted = permissionBit(Permission::TabsRead) | permissionBit(Permission::BookmarksManage);
  // The request goes out after the command arrives, and the final reply only after the request has
  // been answered, which gives the three writes expected below.
  const std::size_t slot = scripted({{{requestLine(1, "tabs.getActive")}}, {{commandReply("Hi", true)}, true}});
  EXPECT_EQ(h.runCommand(slot), kDone);

  const std::vector<std::string> expected = {std::string(kInitialize), std::string(kCommandsRun),
                                             R"({"jsonrpc":"2.0","id":"p:1","result":true})"};
  EXPECT_EQ(process().received, expected);
  ASSERT_EQ(h.dispatcher.seen.size(), 1u);
  EXPECT_EQ(h.dispatcher.seen[0].request, requestLine(1, "tabs.getActive"));
  EXPECT_TRUE(h.dispatcher.seen[0].liveWhenServed);
  EXPECT_TRUE(process().closed);
  // The deadline is set once, with the full 120 seconds of a plain command, and is not renewed by
  // the request.
  EXPECT_EQ(process().deadlines, std::vector<std::uint32_t>{120000});

  // The toast waits for the tick, which also clears the slot's current run.
  h.tick();
  EXPECT_EQ(h.shell.shown, std::vector<std::string>{"toast Hello|Hi"});
  EXPECT_EQ(h.slot(slot).currentRun, nullptr);
}

// A command is a request with an id, so a reply is due. An event has no id, which in JSON-RPC
// makes it a notification that gets no reply.
TEST_F(RunChannel, TheSecondMessageCarriesTheRunsSelectionOrTheEvent) {
  struct Case {
    const char* name;
    RunKind kind;
    RunOptions options;
    PermissionMask granted;
    std::string expected;
  };
  const std::string run = R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"greet")";
  // Group actions 0, 1 and 2 are written as create, assign and remove. The id 4294967295 is the
  // largest 32-bit value and must come out unsigned. With a group and a mute selection both set,
  // only the group is sent. The event names tab 7 as "t-7", or null when the granted mask lacks
  // the tab permission.
  const std::vector<Case> cases = {
      {"group create", RunKind::Command, {nullptr, {}, GroupSelection{0, 5}, {}}, 1,
       run + R"(,"groupSelection":{"action":"create","id":5}}})"},
      {"group remove", RunKind::Command, {nullptr, {}, GroupSelection{2, 4294967295u}, {}}, 1,
       run + R"(,"groupSelection":{"action":"remove","id":4294967295}}})"},
      {"group wins over mute", RunKind::Command, {nullptr, {}, GroupSelection{1, 9}, true}, 1,
       run + R"(,"groupSelection":{"action":"assign","id":9}}})"},
      {"mute", RunKind::Command, {nullptr, {}, {}, false}, 1, run + R"(,"muteSelection":false}})"},
      {"self-test kind", RunKind::TestTimeout, {}, 1, run + "}}"},
      {"event with its tab", RunKind::TabsChanged, {}, 1,
       R"({"jsonrpc":"2.0","method":"tabs.changed","params":{"tabId":"t-7"}})"},
      {"event without tab permission", RunKind::TabsChanged, {}, permissionBit(Permission::UiCommands),
       R"({"jsonrpc":"2.0","method":"tabs.changed","params":{"tabId":null}})"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Scripts are found by path, so each case needs a path of its own. The i-th case is also the
    // i-th launch, which is how its process is looked up below.
    setup.id = "p" + std::to_string(i);
    setup.path = "C:\\p\\" + setup.id + ".exe";
    setup.granted = cases[i].granted;
    // The plug-in closes its output as soon as the second message arrives; how the run ends does
    // not matter here.
    const std::size_t slot = scripted({{{}, true}});
    ASSERT_TRUE(h.runs.startPluginRun(slot, 0, cases[i].kind, h.activeTab, cases[i].options));
    h.runBody(slot);
    EXPECT_EQ(h.platform.process(i).received.at(1), cases[i].expected);
    h.tick();
  }
}

// Being interactive raises a command from 2 to 30 minutes and from 24 to 256 requests. Events and
// self-tests keep 2 seconds and 24 requests even when the plug-in is interactive.
TEST_F(RunChannel, EachKindHasItsDeadlineAndRequestLimit) {
  struct Case {
    RunKind kind;
    bool interactive;
    std::uint32_t deadline;
    const char* limit;
  };
  const Case cases[] = {
      {RunKind::Command, false, 120000, "\"requestLimit\":24}"},
      {RunKind::Command, true, 1800000, "\"requestLimit\":256}"},
      {RunKind::TabsChanged, true, 2000, "\"requestLimit\":24}"},
      {RunKind::TestTimeout, true, 2000, "\"requestLimit\":24}"},
      {RunKind::TestCrash, false, 2000, "\"requestLimit\":24}"},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    setup.id = "k" + std::to_string(index);
    setup.path = "C:\\k\\" + setup.id + ".exe";
    setup.interactive = c.interactive;
    const std::size_t slot = scripted({{{}, true}});
    // The exact comparison with requestDeadline below holds only if no fake time passes between
    // this reading and the moment the deadline is set.
    const std::uint64_t before = h.clock.tickMs();
    ASSERT_TRUE(h.runs.startPluginRun(slot, 0, c.kind, h.activeTab));
    PluginRun& run = h.runBody(slot);
    ScriptedProcess& launched = h.platform.process(index++);
    EXPECT_EQ(launched.deadlines, std::vector<std::uint32_t>{c.deadline});
    EXPECT_EQ(run.exchange->requestDeadline, before + c.deadline);
    EXPECT_NE(launched.received.at(0).find(c.limit), std::string::npos) << launched.received.at(0);
    h.tick();
  }
}

// A plug-in that sends `count` requests in order and then its reply.
std::vector<PluginStep> requestsThenReply(std::uint32_t count, std::uint32_t first = 1) {
  std::vector<PluginStep> steps;
  // One request per step, so each waits for the answer to the one before it. A count of 2 gives
  // p:1, then p:2, then the reply.
  for (std::uint32_t n = 0; n < count; ++n) steps.push_back({{requestLine(first + n)}});
  steps.push_back({{commandReply("done", false)}, true});
  return steps;
}

// Each limit is tried at its exact value and at one more. Going over fails the run, even though
// the plug-in would have sent a valid reply next.
TEST_F(RunChannel, ARunMakesAtMostItsLimitOfRequests) {
  const std::size_t ok = scripted(requestsThenReply(24));
  EXPECT_EQ(h.runCommand(ok), kDone);
  EXPECT_EQ(h.dispatcher.seen.size(), 24u);
  h.tick();

  setup.id = "over";
  setup.path = "C:\\over.exe";
  const std::size_t over = scripted(requestsThenReply(25));
  EXPECT_EQ(h.runCommand(over), kFailed);
  // The list of seen requests spans both runs: 24 from the first and 24 from this one.
  EXPECT_EQ(h.dispatcher.seen.size(), 48u);  // the 25th never reaches the dispatcher
  // The initialize message, the command and 24 answers; the request over the limit gets no error
  // reply.
  EXPECT_EQ(h.platform.process(1).received.size(), 2u + 24u);
  h.tick();

  setup.id = "interactive";
  setup.path = "C:\\interactive.exe";
  setup.interactive = true;
  const std::size_t many = scripted(requestsThenReply(256));
  EXPECT_EQ(h.runCommand(many), kDone);
  h.tick();
  setup.id = "interactive.over";
  setup.path = "C:\\interactive.over.exe";
  const std::size_t tooMany = scripted(requestsThenReply(257));
  EXPECT_EQ(h.runCommand(tooMany), kFailed);
}

// Ids are compared by value, so "p:01" and then "p:002" count as 1 and 2. At most nine digits are
// accepted, which keeps the value below 2^32; ten digits fail even when the value is 1.
TEST_F(RunChannel, RequestIdsCountFromOneWithoutGaps) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;  // in order; the run's result follows
    int result;
  };
  // The id goes in as raw JSON, so the cases carry their own quotes and the numeric case stays a
  // number.
  auto request = [](const std::string& id) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"host.getInfo","params":{}})";
  };
  const std::vector<Case> cases = {
      {"leading zeros count by value", {"\"p:01\"", "\"p:002\""}, kDone},
      {"nine digits", {"\"p:000000001\""}, kDone},
      {"ten digits", {"\"p:0000000001\""}, kFailed},
      {"no digits", {"\"p:\""}, kFailed},
      {"a letter", {"\"p:1a\""}, kFailed},
      {"a sign", {"\"p:+1\""}, kFailed},
      {"repeated", {"\"p:1\"", "\"p:1\""}, kFailed},
      {"skipped", {"\"p:1\"", "\"p:3\""}, kFailed},
      {"zero", {"\"p:0\""}, kFailed},
      {"other prefix", {"\"q:1\""}, kFailed},
      {"numeric id", {"1"}, kFailed},
      {"no id", {}, kFailed},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup.id = "ids" + std::to_string(index);
    setup.path = "C:\\ids\\" + setup.id + ".exe";
    std::vector<PluginStep> steps;
    for (const std::string& id : c.ids) steps.push_back({{request(id)}});
    // With no ids to send, the case sends a message that has a method but no id. Plug-ins may not
    // send notifications, so the run fails.
    if (c.ids.empty()) steps.push_back({{R"({"jsonrpc":"2.0","method":"host.getInfo"})"}});
    steps.push_back({{commandReply("", false)}, true});
    const std::size_t slot = scripted(std::move(steps));
    EXPECT_EQ(h.runCommand(slot), c.result);
    ++index;
    h.tick();
  }
}

// The result must be present and null, with no error or method beside it. A repeated key, text
// after the object and a missing version fail as well, so a lenient JSON reader would break this
// test.
TEST_F(RunChannel, OnlyANullResultWithIdH1CompletesTheHandshake) {
  const std::vector<std::pair<std::string, int>> replies = {
      {R"({"jsonrpc":"2.0","id":"h:1","result":null})", kDone},
      {R"({"jsonrpc":"2.0","id":"h:1","result":{}})", kFailed},
      {R"({"jsonrpc":"2.0","id":"h:1","result":null,"error":{"code":1}})", kFailed},
      {R"({"jsonrpc":"2.0","id":"h:1","error":{"code":1,"message":"x"}})", kFailed},
      {R"({"jsonrpc":"2.0","id":"h:2","result":null})", kFailed},
      {R"({"jsonrpc":"2.0","id":"h:1","method":"x","result":null})", kFailed},
      {R"({"jsonrpc":"1.0","id":"h:1","result":null})", kFailed},
      {R"({"id":"h:1","result":null})", kFailed},
      {R"(["h:1"])", kFailed},
      {R"({"jsonrpc":"2.0","id":"h:1","result":null} x)", kFailed},
      {R"({"jsonrpc":"2.0","id":"h:1","id":"h:1","result":null})", kFailed},
  };
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(replies[i].first);
    setup.id = "hs" + std::to_string(i);
    setup.path = "C:\\hs\\" + setup.id + ".exe";
    // Spelled out instead of using scripted(), which would put the valid handshake reply in front.
    h.platform.script(setup.path, {{}, {{replies[i].first}}, {{commandReply("", false)}, true}});
    const std::size_t slot = addPlugin();
    EXPECT_EQ(h.runCommand(slot), replies[i].second);
    // A broken handshake is never answered.
    EXPECT_EQ(h.platform.process(i).received.size(), replies[i].second == kDone ? 2u : 1u);
    h.tick();
  }
}

// Both members may be left out: the message is then empty and the toast off. A null message counts
// as empty, but a null toast is an error. Unknown members fail the run.
TEST_F(RunChannel, TheCommandReplyHasAMessageAndAToastAndNothingElse) {
  // The longest message allowed: 511 characters pass and one more fails the run instead of being
  // cut. The message is read back as a C string, so an embedded null would hide the rest of it;
  // that is refused too.
  const std::string m511(511, 'm');
  struct Case {
    std::string result;  // the "result" member's JSON, or a whole reply when it starts with '{"jsonrpc'
    int code;
    std::string message;
    std::uint8_t toast;
  };
  const std::vector<Case> cases = {
      {R"({"message":")" + m511 + R"(","toast":true})", kDone, m511, 1},
      {R"({"message":")" + m511 + R"(m","toast":true})", kFailed, "", 0},
      {R"({"message":null})", kDone, "", 0},
      {R"({"toast":true})", kDone, "", 1},
      {R"({})", kDone, "", 0},
      {R"({"message":"x","toast":true,"extra":1})", kFailed, "", 0},
      {R"({"message":"x","toast":"yes"})", kFailed, "", 0},
      {R"({"message":"x","toast":null})", kFailed, "", 0},
      {R"({"message":5})", kFailed, "", 0},
      {R"({"message":"a\u0000b"})", kFailed, "", 0},
      {R"("text")", kFailed, "", 0},
      {R"(null)", kFailed, "", 0},
      {R"({"jsonrpc":"2.0","id":"h:2"})", kFailed, "", 0},
      {R"({"jsonrpc":"2.0","id":"h:2","result":{},"error":{}})", kFailed, "", 0},
      {R"({"jsonrpc":"2.0","id":"h:2","method":"x","result":{}})", kFailed, "", 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].result.substr(0, 60));
    setup.id = "r" + std::to_string(i);
    setup.path = "C:\\r\\" + setup.id + ".exe";
    // Finding the prefix at position 0 marks a whole reply, which is sent as it stands. Anything
    // else is wrapped, so {} becomes {"jsonrpc":"2.0","id":"h:2","result":{}}.
    const std::string line = cases[i].result.rfind("{\"jsonrpc", 0) == 0
                                 ? cases[i].result
                                 : R"({"jsonrpc":"2.0","id":"h:2","result":)" + cases[i].result + "}";
    const std::size_t slot = scripted({{{line}, true}});
    ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
    PluginRun& run = h.runBody(slot);
    EXPECT_EQ(run.resultCode.load(), cases[i].code);
    // The message and toast given for failing cases are placeholders and are not compared.
    if (cases[i].code == kDone) {
      EXPECT_EQ(std::string(run.message), cases[i].message);
      EXPECT_EQ(run.toast, cases[i].toast);
    }
    h.tick();
  }
}

// No reply is owed for an event, so closing the output is the normal end, provided that the
// process then exits cleanly. Requests are still served on the way, but not as user-initiated
// ones.
TEST_F(RunChannel, AnEventRunEndsWhenThePluginClosesItsOutputAndExits) {
  setup.commands = {"watch"};
  const std::size_t slot = scripted({{{requestLine(1)}}, {{}, true}});
  EXPECT_EQ(h.runCommand(slot, 0, RunKind::TabsChanged), kDone);
  ASSERT_EQ(h.dispatcher.seen.size(), 1u);
  EXPECT_EQ(h.dispatcher.seen[0].context.userInitiated, 0);
  h.tick();
  EXPECT_TRUE(h.shell.shown.empty());

  // Exit code 1 (or still running after 75 ms) is an unexpected end.
  h.platform.exitsCleanly = false;
  // The tick above freed the slot, so it can run again; the same script plays from its start.
  EXPECT_EQ(h.runCommand(slot, 0, RunKind::TabsChanged), kExited);
}

// A valid reply is not enough: the process must also exit. Its message and toast flag are dropped
// for a fixed dialog text, and the process is closed all the same.
TEST_F(RunChannel, ACommandThatLingersAfterItsReplyEndsUnexpectedly) {
  const std::size_t slot = scripted({{{commandReply("done", true)}}});
  h.platform.exitsCleanly = false;
  EXPECT_EQ(h.runCommand(slot), kExited);
  EXPECT_TRUE(process().closed);
  h.tick();
  EXPECT_EQ(h.shell.shown, std::vector<std::string>{"dialog Hello|The plugin exited unexpectedly."});
}

TEST_F(RunChannel, DeadlinesAndClosedPipes) {
  // No handshake within 2,000 ms of the launch.
  h.platform.script("C:\\silent.exe", {});
  setup.path = "C:\\silent.exe";
  setup.id = "silent";
  const std::size_t silent = addPlugin();
  const std::uint64_t start = h.clock.tickMs();
  EXPECT_EQ(h.runCommand(silent), kTimedOut);
  EXPECT_GE(h.clock.tickMs(), start + 2000);
  // The run notices the deadline between its pauses, so it may end slightly late, but by less than
  // 12 ms.
  EXPECT_LT(h.clock.tickMs(), start + 2000 + 12);
  h.tick();

  // Ends before the handshake.
  setup.path = "C:\\gone.exe";
  setup.id = "gone";
  // The only step is the one at launch, so the output closes before any message is answered.
  h.platform.script(setup.path, {{{}, true}});
  EXPECT_EQ(h.runCommand(addPlugin()), kExited);

  // Ends before its reply.
  setup.path = "C:\\quits.exe";
  setup.id = "quits";
  // The same script lets an event run finish as done; a command still owes its reply, so here it
  // counts as an unexpected exit.
  EXPECT_EQ(h.runCommand(scripted({{{requestLine(1)}}, {{}, true}})), kExited);

  // An event run that overruns its 2,000 ms.
  setup.path = "C:\\slow.exe";
  setup.id = "slow";
  // Completes the handshake and then stays silent, so it is the event's deadline that expires and
  // not the handshake's.
  const std::size_t slow = scripted({});
  const std::uint64_t eventStart = h.clock.tickMs();
  EXPECT_EQ(h.runCommand(slow, 0, RunKind::TabsChanged), kTimedOut);
  EXPECT_LT(h.clock.tickMs(), eventStart + 2000 + 12);
}

TEST_F(RunChannel, LinesThatCannotBeReadOrParsedFailTheRun) {
  // The last line is given its length, 28 characters plus the null, because a string made from the
  // bare literal would stop before the null and the case would be lost.
  const std::vector<std::string> lines = {
      "not json",
      std::string(32768, ' '),  // longer than a line may be
      R"({"jsonrpc":"2.0","id":"p:1","method":"host.getInfo","params":{})",  // cut
      std::string("{\"jsonrpc\":\"2.0\",\"id\":\"p:1\"}\0", 29),
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    setup.id = "bad" + std::to_string(i);
    setup.path = "C:\\bad\\" + setup.id + ".exe";
    const std::size_t slot = scripted({{{lines[i]}}});
    EXPECT_EQ(h.runCommand(slot), kFailed) << i;
    h.tick();
  }
}

TEST_F(RunChannel, TheRunsWritesStayWithinTheirBudget) {
  // The handshake and the command take their bytes first; then replies of a
  // chosen size bring the count to exactly 49,152, and one byte more fails.
  const std::size_t slot = scripted({{{requestLine(1)}}, {{requestLine(2)}}, {{commandReply("", false)}, true}});
  ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  PluginRun* run = h.slot(slot).currentRun;
  // The default setup is granted only tabs.read, so the other permission and its comma come off
  // the 215 characters: 196 + 1 for the first message and 76 + 1 for the command, 274 in all.
  const std::size_t opening = kInitialize.size() - std::string_view("\"bookmarks.manage\",").size() + 1 +
                              kCommandsRun.size() + 1;
  const std::size_t firstReply = 30000;
  // 49,152 - 274 - 30,001 - 1 leaves 18,876 characters for the second reply; each reply's newline
  // counts against the budget too.
  const std::size_t secondReply = kRunWriteBudget - opening - (firstReply + 1) - 1;
  auto padded = [](std::size_t size) {
    // Pads to an exact size: the head takes 38 characters and the closing quote and brace 2, so a
    // reply of 30,000 holds 29,960 x's.
    const std::string head = R"({"jsonrpc":"2.0","id":"p:1","result":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  h.dispatcher.answer = [&](std::string_view, const PluginRequestContext&) -> std::optional<std::string> {
    // The request being answered is already in the seen list, so a size of 1 means the first one.
    return padded(h.dispatcher.seen.size() == 1 ? firstReply : secondReply);
  };
  runPluginProcess(*run, h.platform);
  EXPECT_EQ(run->resultCode.load(), kDone);
  // The run's own count and the bytes that reached the process must agree, newlines included.
  EXPECT_EQ(run->exchange->bytesWritten, kRunWriteBudget);
  EXPECT_EQ(process().writtenBytes, kRunWriteBudget);
  h.tick();

  const std::size_t again = scripted({{{requestLine(1)}}, {{requestLine(2)}}, {{commandReply("", false)}, true}});
  // The answer picks its size by how many requests were seen; without the clear, this run's first
  // request would count as the third and get the second reply's size.
  h.dispatcher.seen.clear();
  h.dispatcher.answer = [&](std::string_view, const PluginRequestContext&) -> std::optional<std::string> {
    // One character more makes the total 49,153. The reply is then refused whole, not cut, and the
    // run fails.
    return padded(h.dispatcher.seen.size() == 1 ? firstReply : secondReply + 1);
  };
  EXPECT_EQ(h.runCommand(again), kFailed);
  EXPECT_EQ(h.platform.process(1).received.size(), 3u);  // the second reply was never written
  EXPECT_LE(h.platform.process(1).writtenBytes, kRunWriteBudget);
}

TEST_F(RunChannel, AnAnswerThatCannotBeGivenOrWrittenFailsTheRun) {
  // The dispatcher built no reply.
  const std::size_t slot = scripted({{{requestLine(1)}}, {{commandReply("", false)}, true}});
  // An empty answer leaves the plug-in with nothing to read, so the run fails at once and writes
  // no error reply: only the initialize message and the command were sent.
  h.dispatcher.answer = [](std::string_view, const PluginRequestContext&) { return std::optional<std::string>(); };
  EXPECT_EQ(h.runCommand(slot), kFailed);
  EXPECT_EQ(process().received.size(), 2u);
  h.tick();

  // The plug-in ended while its request waited: the answer's write fails.
  h.dispatcher.answer = nullptr;
  setup.id = "ended";
  setup.path = "C:\\ended.exe";
  const std::size_t ended = scripted({{{requestLine(1)}}});
  ASSERT_TRUE(h.runs.startPluginRun(ended, 0, RunKind::Command, h.activeTab));
  PluginRun* run = h.slot(ended).currentRun;
  // The hook fires while the request is being served, when the second process has already been
  // launched. The answer is ready, but its write fails, and that counts as failed rather than as
  // an unexpected exit.
  h.dispatcher.whileDispatching = [&] { h.platform.process(1).acceptsWrites = false; };
  runPluginProcess(*run, h.platform);
  EXPECT_EQ(run->resultCode.load(), kFailed);
}

TEST_F(RunChannel, CancellingTheRunBeforeOrAfterItsHandshake) {
  // Before the launch's handshake completes: result 1.
  PluginStep cancelOnHandshake{{std::string(kHandshakeReply)}};
  // The slot comes before its script here, because the cancelling step needs the slot's index. The
  // script is not needed until the launch.
  const std::size_t first = addPlugin();
  // Advancing the slot's generation is what cancels the run. It happens as the handshake reply is
  // sent, so the command is never written.
  cancelOnHandshake.action = [&] { advancePluginGeneration(h.slot(first)); };
  h.platform.script(setup.path, {{}, cancelOnHandshake});
  EXPECT_EQ(h.runCommand(first), kFailed);
  EXPECT_EQ(process().received.size(), 1u);
  h.tick();

  // While a request waits in the mailbox: result 2 within one poll, and the
  // request is never served.
  setup.id = "waiting";
  setup.path = "C:\\waiting.exe";
  const std::size_t waiting = scripted({{{requestLine(1)}}});
  std::uint64_t cancelledAt = 0;
  // The first pause while the request waits cancels the run without serving anything. Later pauses
  // tick as usual, which shows that a tick does not serve a cancelled run's request.
  h.platform.onPause = [&] {
    if (cancelledAt != 0) return h.tick();
    advancePluginGeneration(h.slot(waiting));
    cancelledAt = h.clock.tickMs();
  };
  EXPECT_EQ(h.runCommand(waiting), kTimedOut);
  EXPECT_LE(h.clock.tickMs(), cancelledAt + 8);
  EXPECT_TRUE(h.dispatcher.seen.empty());
  h.tick();
  // To the user, a run cancelled while waiting looks the same as one that timed out.
  EXPECT_EQ(h.shell.shown.back(), "dialog Hello|The plugin timed out.");
}

TEST_F(RunChannel, ALaunchFailureKeepsItsTextButShowsTheFixedOne) {
  const std::size_t slot = addPlugin();
  h.platform.launchError = 2;
  ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  // The run keeps the Windows error number for diagnosis. It is read before the tick, which takes
  // the run off its slot and shows a general text instead.
  PluginRun& run = h.runBody(slot);
  EXPECT_EQ(run.resultCode.load(), kFailed);
  EXPECT_STREQ(run.message, "Could not launch plugin (Windows error 2).");
  h.tick();
  EXPECT_EQ(h.shell.shown, std::vector<std::string>{"dialog Hello|Could not start the plugin or read its response."});
}

// The unusual spacing would be lost if the channel parsed the request and wrote it out again. The
// method "x" also gets through: the channel does not judge method names.
TEST_F(RunChannel, TheRequestThatReachesTheDispatcherIsTheLineAsRead) {
  const std::string line = R"({ "jsonrpc" : "2.0", "id" : "p:1", "method" : "x" })";
  const std::size_t slot = scripted({{{line}}, {{commandReply("", false)}, true}});
  EXPECT_EQ(h.runCommand(slot), kDone);
  ASSERT_EQ(h.dispatcher.seen.size(), 1u);
  EXPECT_EQ(h.dispatcher.seen[0].request, line);
}

// ---------------------------------------------------------------------------
// The one-shot form.

class OneShotChannel : public RunChannel {
 protected:
  // Clearing currentForm selects the one-shot protocol, which has no handshake: the first line
  // written is already the request, with the number 1 as its id.
  OneShotChannel() {
    setup.id = "oldtool";
    setup.name = "Old";
    setup.path = "C:\\old\\old.exe";
    setup.currentForm = false;
  }
  std::size_t oneShot(std::vector<PluginStep> steps) {
    // Steps are used as given, so the first is the one at launch and the second follows the
    // request.
    h.platform.script(setup.path, std::move(steps));
    return addPlugin();
  }
};

TEST_F(OneShotChannel, TheRequestNamesTheKindAndGivesTheTabOnlyToEvents) {
  const std::pair<RunKind, std::string> cases[] = {
      {RunKind::Command, R"({"jsonrpc":"2.0","id":1,"method":"plugin.command","params":{"version":1,"tab":null}})"},
      {RunKind::TabsChanged,
       R"({"jsonrpc":"2.0","id":1,"method":"tabs.changed","params":{"version":1,"tab":)"
       R"({"id":7,"title":"Example","url":"https://example.test/"}}})"},
      {RunKind::TestTimeout, R"({"jsonrpc":"2.0","id":1,"method":"test.timeout","params":{"version":1,"tab":null}})"},
      {RunKind::TestCrash, R"({"jsonrpc":"2.0","id":1,"method":"test.crash","params":{"version":1,"tab":null}})"},
  };
  std::size_t index = 0;
  // One slot and one script serve all four kinds in turn, each after the previous run's tick.
  const std::size_t slot = oneShot({{}, {{R"({"jsonrpc":"2.0","id":1,"result":"fine"})"}, true}});
  for (const auto& [kind, expected] : cases) {
    ASSERT_TRUE(h.runs.startPluginRun(slot, 0, kind, h.activeTab));
    PluginRun& run = h.runBody(slot);
    // A one-shot run has no exchange with the dispatcher; its single question is answered by the
    // channel itself.
    EXPECT_EQ(run.exchange, nullptr);
    EXPECT_EQ(run.resultCode.load(), kDone);
    // Processes are numbered by launch and not by slot, so the index advances although the slot
    // stays the same.
    EXPECT_EQ(h.platform.process(index++).received, std::vector<std::string>{expected});
    h.tick();
  }
  // Only the command shows its answer.
  EXPECT_EQ(h.shell.shown, std::vector<std::string>{"dialog Old|fine"});
}

// The question uses id 2, apart from the run's own id 1. A refusal is an ordinary error reply,
// after which the plug-in can still finish successfully; a second question fails the run.
TEST_F(OneShotChannel, TheActiveTabIsAnsweredOnceAndOnlyWithTheTabPermission) {
  const std::string ask = R"({"jsonrpc":"2.0","id":2,"method":"tabs.getActive"})";
  const std::string answer = R"({"jsonrpc":"2.0","id":1,"result":"seen"})";
  const std::size_t granted = oneShot({{}, {{ask}}, {{answer}, true}});
  EXPECT_EQ(h.runCommand(granted), kDone);
  EXPECT_EQ(process().received.at(1),
            R"({"jsonrpc":"2.0","id":2,"result":{"id":7,"title":"Example","url":"https://example.test/"}})");
  h.tick();

  setup.id = "denied";
  setup.path = "C:\\old\\denied.exe";
  setup.granted = permissionBit(Permission::UiCommands);
  const std::size_t denied = oneShot({{}, {{ask}}, {{answer}, true}});
  EXPECT_EQ(h.runCommand(denied), kDone);
  EXPECT_EQ(h.platform.process(1).received.at(1),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32001,"message":"tabs.read denied"}})");
  h.tick();

  setup.id = "twice";
  setup.path = "C:\\old\\twice.exe";
  // The permission is given back, so that the failure below comes from asking twice and not from
  // the refusal.
  setup.granted = permissionBit(Permission::TabsRead);
  EXPECT_EQ(h.runCommand(oneShot({{}, {{ask}}, {{ask}}, {{answer}, true}})), kFailed);
}

TEST_F(OneShotChannel, AnswersAndTheirFaults) {
  const std::string m511(511, 'k');
  const std::vector<std::pair<std::string, int>> cases = {
      {R"({"jsonrpc":"2.0","id":1,"result":""})", kDone},
      {R"({"jsonrpc":"2.0","id":1,"result":")" + m511 + R"("})", kDone},
      {R"({"jsonrpc":"2.0","id":1,"result":")" + m511 + R"(k"})", kFailed},
      {R"({"jsonrpc":"2.0","id":"1","result":"x"})", kFailed},
      {R"({"jsonrpc":"2.0","id":1.0,"result":"x"})", kFailed},
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", kFailed},
      {R"({"jsonrpc":"2.0","id":1})", kFailed},
      {R"({"id":1,"result":"x"})", kFailed},
      {R"({"jsonrpc":"2.0","id":3,"result":"x"})", kFailed},
      {R"({"jsonrpc":"2.0","id":2,"method":"tabs.list"})", kFailed},
      {R"({"jsonrpc":"2.0","id":1,"result":")" + std::string(16400, 'x') + R"("})", kFailed},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first.substr(0, 50));
    setup.id = "a" + std::to_string(i);
    setup.path = "C:\\old\\" + setup.id + ".exe";
    EXPECT_EQ(h.runCommand(oneShot({{}, {{cases[i].first}, true}})), cases[i].second);
    h.tick();
  }
  // A successful one-shot command always shows a dialog, an empty message included.
  EXPECT_EQ(h.shell.shown.at(0), "dialog Old|");
}

// In the current form a command gets a new deadline after its handshake. A one-shot command sets
// none, so the 2 seconds given at launch cover its whole run and a silent plug-in times out there.
TEST_F(OneShotChannel, TheWholeRunHasTheTwoSecondsOfItsLaunch) {
  const std::size_t slot = oneShot({});
  const std::uint64_t start = h.clock.tickMs();
  EXPECT_EQ(h.runCommand(slot), kTimedOut);
  EXPECT_TRUE(process().deadlines.empty());
  EXPECT_LT(h.clock.tickMs(), start + 2000 + 12);
}

}  // namespace
}  // namespace vell::test

// Plug-in runs on the user-interface thread: starting a run (one PluginRun,
// its mailbox and a worker thread per command or event, at most one per
// plug-in), the steps of the browser core's tick that take a waiting mailbox
// request, write its reply and finish ended runs, and the liveness test that
// cancels a run.
//
// Hand-over with the run thread uses no locks: whoever writes stores its data
// first and the state (or done) byte last with a release store; the other
// side loads that byte with an acquire load before it touches the data. Only
// this thread allocates and frees runs, mailboxes and payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/plugin_run.h"
#include "common/shell_answers.h"
#include "pluginhost/plugin_host.h"

namespace vell {

// The link under the pointer that a link-menu command acts on; a run owns
// it from its start and the tick frees it with the run. The link action
// sets `used`, so that one menu choice acts once.
struct LinkMenuPayload {
  LinkMenuContext link;
  LinkMenuAction action;  // the command's link-menu kind, set when its run starts
  std::uint32_t used;     // one link action per payload
};
LinkMenuPayload* allocLinkMenuPayload();  // zeroed, or none when memory is short
void freeLinkMenuPayload(LinkMenuPayload* payload);

// The extra inputs of one run; all empty is the default.
struct RunOptions {
  LinkMenuPayload* payload = nullptr;  // passes to the run when it starts
  std::optional<TabMove> tabMove;
  std::optional<GroupSelection> groupSelection;
  std::optional<bool> muteSelection;
};

// Starts the worker thread of a run; the thread runs the channel
// (pluginhost/channel.h) and is never joined.
class RunThreadStarter {
 public:
  virtual ~RunThreadStarter() = default;
  virtual bool startRunThread(PluginRun& run) = 0;
};

// What runs need of the native shell.
class RunShell : public virtual ShellAnswers {
 public:
  virtual ~RunShell() = default;
  virtual std::uint64_t browserWindow() = 0;  // the main window's handle
  virtual bool isDarkTheme() = 0;
  // Texts are shown as given: the caller has made plug-in text safe to show.
  virtual void showInfoDialog(std::string_view title, std::string_view text) = 0;
};

// What runs need of the browser core.
class RunCore {
 public:
  virtual ~RunCore() = default;
  // The tab-selection generation while tabs are selected, else 0.
  virtual std::uint64_t selectionGeneration() = 0;
  // Starts (or keeps as pending) the tab-drop command for the move; true
  // when a run started.
  virtual bool runTabDropCommand(const TabMove& move) = 0;
  // While the self-test runs, results go to it and nothing is shown.
  virtual bool isSelfTestRunning() = 0;
  virtual void takeSelfTestRunResult(std::size_t slot, RunResult result, std::string_view message) = 0;
};

struct RunServices {
  RunThreadStarter* threads = nullptr;
  RunShell* shell = nullptr;
  RunCore* core = nullptr;
  const Clock* clock = nullptr;
};

// The texts that the user sees about runs.
inline constexpr std::string_view kRefusedTitle = "Plugin";
inline constexpr std::string_view kRefusedText = "This plugin is disabled, busy, or could not start.";
inline constexpr std::string_view kFailedText = "Could not start the plugin or read its response.";
inline constexpr std::string_view kTimedOutText = "The plugin timed out.";
inline constexpr std::string_view kExitedText = "The plugin exited unexpectedly.";

// The only plug-in whose busy commands are queued when started by the user.
inline constexpr std::string_view kQueueingPluginId = "vell.devtools";

// One allocation each per run, zeroed; none when memory is short.
PluginRun* allocPluginRun();
RunExchangeBuffer* allocRunExchangeBuffer();
// Frees the run with its mailbox and payload.
void freePluginRun(PluginRun* run);

// The liveness test: the run is not done, its plug-in's generation is
// unchanged and `nowMs` is before the mailbox's request deadline. False for
// none and for a run without a mailbox.
bool isRunRequestLive(const PluginRun* run, std::uint64_t nowMs);

// The liveness test as a callback: `liveness` points to a RunLiveness.
struct RunLiveness {
  const PluginRun* run;
  const Clock* clock;
};
bool isRunLivenessLive(const void* liveness);

// A mailbox request that the tick has taken (the mailbox is handling it)
// for the plug-in API dispatcher: the request text, which stays in the
// mailbox until the reply is written, and who asks.
class ReadyRequest {
 public:
  ReadyRequest(PluginRun& run, const Clock& clock) : run_(&run), liveness_{&run, &clock} {}

  std::string_view text() const;
  // The dispatcher's context, built from the run: its permissions, tab,
  // selections and payload, and the liveness test that follows the
  // plug-in's generation. It points into the run and into this record, so
  // it lives no longer than both.
  PluginRequestContext context() const;

 private:
  friend class PluginRuns;
  PluginRun* run_;
  RunLiveness liveness_;
};

class PluginRuns final : public RunStarter {
 public:
  PluginRuns(PluginHost& host, RunServices services) : host_(host), services_(services) {}

  // Starts a run with the default options (keyboard dispatch, tab events).
  bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) override;
  // The one way to start a run; false (nothing changed, the payload still
  // the caller's) when the plug-in is not enabled, busy, the command does
  // not exist or does not fit the options, or memory or the thread fails.
  bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab,
                      RunOptions options);

  // A command the user started; while the developer-tools plug-in is busy
  // its command is queued instead. A refusal shows the "Plugin" dialog.
  bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab);

  // A command of the enabled program-folder plug-in `pluginId`, for `tab`
  // (given without its valid flag).
  bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId, const CommandTabContext& tab,
                              RunOptions options);

  // The steps of the tick's pump, which walks the plug-in slots in index
  // order (core/run_requests.h).
  std::size_t pluginSlotCount() const { return host_.table.count; }
  // The waiting request of the slot's run, which is not done: the mailbox
  // goes from ready to handling. None when there is no such request.
  std::optional<ReadyRequest> takeReadyRequest(std::size_t slot);
  // Writes the dispatcher's reply (none when it built none) into the
  // request's mailbox and marks it answered. A reply that would not fit the
  // mailbox is written as no reply.
  void answerRequest(const ReadyRequest& request, std::optional<std::string_view> reply);
  // When the slot's run has ended: shows its result, frees it and starts
  // the slot's waiting work. `activeTab` is the active tab's context as
  // the tick built it.
  void finishEndedRun(std::size_t slot, const CommandTabContext& activeTab);

 private:
  void showResult(std::size_t slot, const PluginRun& run);

  PluginHost& host_;
  RunServices services_;
};

}  // namespace vell

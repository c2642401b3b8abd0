// The records that cross between the plug-in host, its run threads, the
// browser core and the plug-in API: one run of a plug-in, its one-slot
// mailbox, the tab it applies to and the context of one API request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "common/permission.h"

namespace vell {

// The tab a plug-in command applies to; when `valid` is 0 every other field is zero.
struct CommandTabContext {
  std::uint64_t tabId;
  std::uint64_t navigationCounter;
  char title[513];     // NUL-terminated UTF-8, at most 512 bytes
  char address[4097];  // NUL-terminated, at most 4,096 bytes
  std::uint8_t ready;  // shows content, is not an internal page and is not loading
  std::uint8_t valid;
};

// Granted masks that let a run see its command tab.
inline constexpr PermissionMask kTabContextMask = 0x8000a1;  // tabs.read, bookmarks.manage, siteData.read, page.source

enum class RunKind : std::uint8_t { Command = 0, TabsChanged = 1, TestTimeout = 2, TestCrash = 3 };

enum class RunResult : std::uint8_t { Done = 0, Failed = 1, TimedOut = 2, ExitedUnexpectedly = 3 };

enum class ExchangeState : std::uint8_t { Idle = 0, Ready = 1, Handling = 2, Answered = 3 };

// The browser core's record of a dropped tab; runs carry it unread.
struct TabMove {
  std::uint64_t draggedTabId;
  std::uint64_t targetTabId;
  std::uint8_t placeAfter;
  std::uint8_t intoGroup;
};

struct GroupSelection {
  std::uint32_t action;  // 0 create, 1 assign, 2 remove
  std::uint32_t groupId;
};

// A link under the pointer when a link-menu command started.
struct LinkMenuContext {
  std::uint64_t tabId;
  std::uint64_t navigationCounter;
  char address[4096];
  char label[512];
};

struct LinkMenuPayload;  // the plug-in host's link-menu payload

inline constexpr std::size_t kExchangeTextCapacity = 32768;

// The one-slot mailbox of a run. The writer stores its data first and the
// state byte last (release); the reader polls the state byte (acquire).
struct RunExchangeBuffer {
  std::uint64_t textLength;
  std::uint64_t requestDeadline;  // absolute tickMs after which requests are no longer served
  std::uint64_t bytesWritten;     // bytes written to the plug-in's input in this run
  std::atomic<std::uint8_t> state;  // ExchangeState
  char text[kExchangeTextCapacity];  // the request line, then the reply; not NUL-terminated
};

// One run of a plug-in. Only the user-interface thread allocates and frees
// runs; the run thread writes the result fields and sets `done` last.
struct PluginRun {
  const char* programPath;
  const std::atomic<std::uint32_t>* slotGeneration;
  std::uint32_t generationAtStart;
  const char* pluginId;
  const char* commandId;
  CommandTabContext tabContext;
  std::uint64_t commandTabId;
  std::uint64_t commandTabNavigation;
  std::uint64_t selectionValue;
  std::uint64_t browserWindow;
  std::uint8_t darkMode;
  PermissionMask grantedMask;
  RunKind kind;
  std::uint8_t interactive;
  RunExchangeBuffer* exchange;  // present exactly for plug-ins of the current manifest form
  LinkMenuPayload* payload;
  TabMove tabMove;
  std::uint8_t hasTabMove;
  std::uint8_t tabMoveApplied;  // a run's drop is carried out at most once
  GroupSelection groupSelection;
  std::uint8_t hasGroupSelection;
  std::uint8_t muteSelection;
  std::uint8_t hasMuteSelection;
  std::atomic<std::uint8_t> done;
  std::atomic<std::uint8_t> resultCode;  // RunResult; 1 until the run thread stores its result
  char message[513];                     // at most 511 bytes of UTF-8
  std::uint8_t toast;
};

// What the plug-in API dispatcher gets with each request. Filled by the
// caller, read-only for the dispatcher.
struct PluginRequestContext {
  PermissionMask grantedMask;
  std::string_view pluginId;
  std::uint64_t commandTabId;
  std::uint64_t commandNavigation;
  std::uint64_t selectionValue;
  const CommandTabContext* commandTab;  // present only when captured and valid
  const void* liveContext;
  bool (*isLive)(const void* liveContext);
  // The run's link-menu payload: the link, the command's action kind and the
  // used flag, which the request may set.
  LinkMenuPayload* linkPayload;
  const TabMove* tabMove;
  std::uint32_t groupAction;
  std::uint32_t groupId;
  std::uint8_t hasGroupSelection;
  std::uint8_t muted;
  std::uint8_t hasMuteSelection;
  std::uint8_t pageBridge;
  std::uint8_t userInitiated;
  // The drop's applied flag, written by the request; present exactly when tabMove is.
  std::uint8_t* tabMoveApplied;
};

}  // namespace vell

// The engine binding's neighbours: the program's page services and download
// records, where tab events go, the clock of the binding's deadlines, the
// responsive-viewport toolbar's view operations and what the binding reads of
// the program and its main window. The program fills one
// record at start-up, before the engine is loaded, and keeps it for the
// process; the loader hands it to the context-level clients as their client
// info and every view keeps a pointer to it. Tests fill their own.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/browser_types.h"
#include "common/clock.h"
#include "common/shell_answers.h"

namespace vell {

struct PageServices;
struct DownloadRecords;
struct ViewportActions;

// Where the tab events of every view go. Texts are borrowed for the call.
class ViewEventSink {
 public:
  virtual ~ViewEventSink() = default;
  virtual void onViewEvent(TabEventKind kind, std::uint64_t tabId, const char* text) = 0;
};

// The program and its main window as the binding sees them. Folders are
// UTF-8 and never null (empty when unknown); the windows are null before the
// main window exists.
class HostFacts : public virtual ShellAnswers {
 public:
  virtual ~HostFacts() = default;
  virtual const char* programFolder() const = 0;
  virtual const char* profileFolder() const = 0;
  virtual HWND mainWindow() const = 0;
  // The parent of every view's host window.
  virtual HWND contentWindow() const = 0;
  // What built-in pages show: the chrome's theme and focus mode.
  virtual bool isDarkTheme() const = 0;
  virtual bool isFocusMode() const = 0;
};

struct EngineNeighbours {
  PageServices* pages = nullptr;
  DownloadRecords* downloads = nullptr;
  ViewEventSink* viewEvents = nullptr;
  const Clock* clock = nullptr;
  const ViewportActions* viewportActions = nullptr;  // null: the engine binding's own
  const HostFacts* host = nullptr;

  // Each is a defect while it is not wired.
  PageServices& pageServices() const;
  DownloadRecords& downloadRecords() const;
  ViewEventSink& events() const;
  std::uint64_t nowMs() const;
  const HostFacts& hostFacts() const;
};

// The neighbours record that an engine callback got as its client info.
inline const EngineNeighbours& neighboursOf(const void* clientInfo) {
  return *static_cast<const EngineNeighbours*>(clientInfo);
}

}  // namespace vell

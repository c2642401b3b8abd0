// Shared pieces of the stand-in's exported functions.
#pragma once

#define VELL_ENGINE_DECLARE_FUNCTIONS
#include "engineapi/engine_entry_points.h"
#include "standin/runtime/engine_log.h"
#include "standin/webkit/ui_objects.h"
#include "standin/webkit/values.h"

namespace vell::standin {

// The log line of one entry point call.
inline LogEntry apiCall(std::string_view name) { return LogEntry("call", name); }

// The UTF-8 text of a string argument (a fault unless it is a live string).
inline std::string stringArgument(WKStringRef string, std::string_view function) {
  return expectObject<StringObject>(string, function)->utf8();
}

// Binds the engine to the calling (browser) thread: the dispatcher and the
// control port start with the first context or view.
void startBrowserSide();

}  // namespace vell::standin

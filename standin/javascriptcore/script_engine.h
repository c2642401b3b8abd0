// The stand-in script engine's own entry point, used by the stand-in
// WebKit2.dll (which imports JavaScriptCore.dll, as the real one does).
// JavaScript does not run in the stand-in: the content process hands
// JavaScriptCore.dll a table of native doubles, and each exported script
// function calls its double. Without a table (in the browser process) they
// log the call and answer "nothing".
#pragma once

#include "engineapi/engine_entry_points.h"

#ifdef VELL_JAVASCRIPTCORE_EXPORTS
#define VELL_STANDIN_SCRIPT_API __declspec(dllexport)
#else
#define VELL_STANDIN_SCRIPT_API __declspec(dllimport)
#endif

extern "C" {

struct VellStandinScriptHost {
#define VELL_STANDIN_SCRIPT_SLOT(name, returnType, parameters) name##Fn name;
  VELL_JAVASCRIPTCORE_FUNCTIONS(VELL_STANDIN_SCRIPT_SLOT)
#undef VELL_STANDIN_SCRIPT_SLOT
};

// Installs the doubles for the rest of the process (`host` must stay valid).
VELL_STANDIN_SCRIPT_API void VellStandinSetScriptHost(const VellStandinScriptHost* host);
}

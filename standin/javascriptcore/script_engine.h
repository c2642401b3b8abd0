// The stand-in script engine's own entry point, used by the stand-in
// WebKit2.dll (which imports JavaScriptCore.dll, as the real one does).
#pragma once

#include "engineapi/engine_types.h"

#ifdef VELL_JAVASCRIPTCORE_EXPORTS
#define VELL_STANDIN_SCRIPT_API __declspec(dllexport)
#else
#define VELL_STANDIN_SCRIPT_API __declspec(dllimport)
#endif

extern "C" {
// The script context of a frame in a script world (made on first request).
VELL_STANDIN_SCRIPT_API JSGlobalContextRef VellStandinScriptContextForFrame(const void* frame, const void* world);
}

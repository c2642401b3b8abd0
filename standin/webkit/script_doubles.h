// The content process's answers to the script functions of JavaScriptCore.dll.
// No JavaScript runs: a script is recognised by its text. The built-in
// DOM-operations, media-control and media-observer scripts act on the
// stand-in's document through native doubles (its media elements play,
// pause and resume); any other script answers with
// a result that a test set ("script-result" on the control port, handed
// over with each page message); a script without either throws.
//
// A result is a JSON value. Evaluating the script gives a value whose string
// form is the result's; calling it returns the result, or, when its last
// argument is a function, calls that function later with the first argument,
// a line feed and the result's string form. Two results throw instead:
// {"throw":"evaluate"} when the script is evaluated, {"throw":"call"} when
// its function is called; "hold" never calls the reply function.
//
// A call chooses its result again, by the script's text and the call's
// arguments (a request's JSON argument, for instance): first the oldest
// once-only result whose needle either holds, which is then used up, else
// the newest standing one.
#pragma once

#include "common/json.h"
#include "engineapi/engine_types.h"
#include "standin/webkit/bundle_objects.h"

namespace vell::standin {

// Hands JavaScriptCore.dll the doubles (once, at the content process's start).
void installScriptDoubles();

// Every <audio> and <video> element of the committed document plays (or
// stops), as the page's own script would make it; the browser side's media
// bits and the media observers follow. False when the document has none.
bool playDocumentMedia(bool playing);

// The results a test set, as the browser side sends them: an array of
// [needle, JSON text] pairs, the newest last.
void setScriptResults(const json::Value& results);
// Once-only results, in the same form, added after those not yet used.
void addOnceScriptResults(const json::Value& results);

// The script context of the main frame's current document in `world`.
JSGlobalContextRef scriptContextFor(BundleFrameObject& frame, const void* world);
// The frame of a context made by scriptContextFor (null for anything else).
BundleFrameObject* frameOfScriptContext(JSContextRef context);

}  // namespace vell::standin

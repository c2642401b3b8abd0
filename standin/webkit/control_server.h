// The stand-in engine's control port: a line protocol on 127.0.0.1 at the
// port named by VELL_STANDIN_CONTROL_PORT ("0" picks a free port, which the
// log's "controlListening" line gives). Each command line gets one JSON line
// back: {"ok":true,"seq":<last log sequence>,...} or {"ok":false,"error":...}.
//
//   ping                                    the browser process id
//   seq                                     the last log sequence number
//   pages                                   every page: id, content process id, addresses, title
//   live [page=<id>]                        live engine objects: total, by type, by page
//   document <page>                         the page's document, source and last HTML string
//   crash <page> [crash|memory|cpu|<n>]     ends the page's content process (<n>: the reason reported)
//   fail-next <page> [description]          the page's next navigation fails before its commit
//   click <page> <link index>               a user's click on a link
//   navigate <page> <address> [post] [gesture] [link] [child] [download]
//                                           a navigation started by the page's script; the words
//                                           make it a POST, give it a gesture, a link click, a
//                                           child frame as target, or an <a download> click
//   context-menu <page> <link|-> <label|-> <tags> <repeat> <choose|->
//                                           a right click on a link (or text) proposing the
//                                           comma-separated tags <repeat> times; the answered
//                                           items are logged ("contextMenuShown") and the one
//                                           with tag <choose> chosen
//   permission <page> <origin>              the page asks for notification permission
//   media <page> <bits>                     the page's media state bits
//   session-size <page>|all <bytes>         the size of the page's serialized session state
//                                           (all: of every page without a size of its own)
//   pid <page> <id>|own                     the process id the page reports (own: its content process's)
//   removals hold|release [count]           website-data removals and cookie deletions wait
//                                           (hold) or complete, with those held (release);
//                                           with a count, the oldest <count> held complete
//                                           and the hold stays
//   inspector-delay <ms>|never              inspectors change visibility and element
//                                           selection after the delay (0 at once)
//   anchor <page> <fragment>                a click on an in-page link to that anchor
//   popup <page> <address> [gesture]        the page's script opens a window
//   script-message <page> <handler> <body>  posts a script message; answers with the reply
//   script-message-from <page> <handler> <main|child> <string|number|object> <body>
//                                           the same from a child frame or with a non-string body
//   notify <page> <0|1> <origin> <JSON object>  the page shows a notification (persistent with 1)
//                                           of that origin, "title" and "body" from the object;
//                                           answers its id
//   notify-cancel <page> <id>               the page closes that notification
//   page-reply <page> <name> <JSON string>  the page's client gets that message as if its
//                                           bundle had posted it (late, oversize, NUL bytes)
//   script-result <needle> <JSON value>     scripts containing <needle> evaluate to the value
//                                           (in the content process too: script_doubles.h);
//                                           the value "hold" never replies (an evaluated
//                                           script keeps the content process busy 7 s)
//   script-result-once <needle> <value>     the same, used by one call only, in the order set,
//                                           before the standing results
//   hold-cookie-deletion                    per-site cookie deletions delete their rows but keep
//                                           their completions until
//   release-cookie-deletion                 which runs the kept completions, oldest first
//   wait <name> [page=<id>] [after=<seq>] [timeout=<ms>]   the first such log line after <seq>
//   events [after=<seq>] [page=<id>]        the log lines after <seq> (kind, name, page)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin/runtime/engine_log.h"

namespace vell::standin {

// Starts the port once (when the variable names one) and the log history.
void startControlServer();

// The inspector delay in milliseconds (-1: never).
long inspectorDelayMs();
// The session-state size of every page without one of its own (browser thread).
std::optional<std::size_t> sessionStateSizeOfAll();

// Website-data completions: run later, or held while the port says so.
void completeDataRemoval(std::function<void()> completion);

// The page goes: the provider hears did-destroy for each notification it showed.
class PageObject;
void destroyPageNotifications(PageObject& page);

// Script-message replies (the listener's completion, or its release unanswered).
std::uint64_t newScriptMessageRequest();
void completeScriptMessage(std::uint64_t requestId, bool replied, std::string resultType, std::string result);

// The value a test set for scripts containing a needle (a JSON text).
std::optional<std::string> scriptResultFor(std::string_view script);
// Every value a test set, oldest first: [needle, JSON text] pairs.
std::vector<std::pair<std::string, std::string>> scriptResults();
// The once-only results not yet handed to a content process, oldest first;
// the next page message takes them along.
std::vector<std::pair<std::string, std::string>> takeOnceScriptResults();

}  // namespace vell::standin

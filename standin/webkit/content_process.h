// What the content process offers the injected bundle host and the script
// doubles: the pipe to the browser side, a queue of tasks that run after the
// current message (the engine's event loop), and the committed document.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/function_ref.h"
#include "common/json.h"
#include "standin/model/document.h"

namespace vell::standin {

// One message object to the browser side; `fields` writes its members.
void sendToBrowser(FunctionRef<void(json::Writer&)> fields);

// Runs `task` on the content process's thread once the current message has
// been handled, before the next one is read.
void postContentTask(std::function<void()> task);

// The page's committed document: its address, type and content.
// `generation` grows with every commit, so a script double can tell that the
// document it worked on has gone.
struct CommittedDocument {
  std::string url;
  std::string mimeType;
  Document document;
  std::uint64_t generation = 0;
};
const CommittedDocument& committedDocument();

}  // namespace vell::standin

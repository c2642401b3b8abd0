// Message bodies between the browser side and the injected bundle travel as
// JSON members of the pipe messages: "bodyType" ("none", "string", "uint64"
// or "boolean") and "body". Other engine types are not modelled and travel
// as "none".
#pragma once

#include "common/json.h"
#include "standin/webkit/object.h"

namespace vell::standin {

// Writes the "bodyType" and "body" members for `body` (a live object or null).
void writeMessageBody(json::Writer& writer, const void* body);

// A new +1 object made from those members of `message`, or null for none.
Object* readMessageBody(const json::Value& message, std::uint64_t pageTag);

}  // namespace vell::standin

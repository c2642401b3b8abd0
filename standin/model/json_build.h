// JSON texts of any size built with the system's one writer: the writing
// function runs again with a larger buffer until the text fits.
#pragma once

#include <string>

#include "common/function_ref.h"
#include "common/json.h"

namespace vell::standin {

// The finished text, or "" when the writer refused it (a defect in the
// caller: texts must be passed through wellFormedUtf8 first).
std::string buildJson(FunctionRef<void(json::Writer&)> write);

}  // namespace vell::standin

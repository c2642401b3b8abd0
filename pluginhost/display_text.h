// Text from plug-in manifests as dialogs and menus show it: control
// characters (C0 and DEL) and the bidirectional embedding, override and
// isolate characters each become one space, so that a name or label cannot
// break a line or reorder the text around it. The table keeps texts as the
// manifest wrote them; this runs where the shown text is built.
#pragma once

#include <cstddef>
#include <string_view>

namespace vell {

// Appends the shown form of `text` (valid UTF-8) to buffer[length..]; false,
// with `length` unchanged, when it does not fit `capacity` with a NUL.
bool appendDisplayText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text);

// Appends `text` unchanged (the program's own texts).
bool appendPlainText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text);

}  // namespace vell

// Text from pages, plug-ins, catalogs or imported files as dialogs, toasts
// and menus show it: control characters (C0 and DEL) and the bidirectional
// embedding, override and isolate characters (U+202A to U+202E, U+2066 to
// U+2069) each become one space, so that a name cannot break a line or
// reorder the text around it. Stored texts stay as they were written; this
// runs once, where the shown text is built.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/function_ref.h"

namespace vell {

// Passes the shown form of `text` to `append` piece by piece; false when
// `append` refuses a piece.
bool appendShownText(FunctionRef<bool(std::string_view)> append, std::string_view text);

// The same for a text shown on several lines (a dialog's body): carriage
// returns and line feeds are kept, every other character as above.
bool appendShownLines(FunctionRef<bool(std::string_view)> append, std::string_view text);

// Appends the shown form of `text` to buffer[length..]; false, with `length`
// unchanged, when it does not fit `capacity` with a NUL.
bool appendDisplayText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text);

// appendDisplayText's form for a text shown on several lines.
bool appendDisplayLines(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text);

// Appends `text` unchanged (the program's own texts), with the same contract.
bool appendPlainText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text);

}  // namespace vell

namespace vell {

// The menu form, in UTF-16 for the menu call: the shown form with every "&"
// doubled so that it shows literally instead of marking a mnemonic. Appends
// to out[length..] whole characters while the text stays within `limit`
// units (out has room for limit + 1 with the NUL); a doubled "&" goes in
// whole or not at all. False, with `length` unchanged, when `text` is not
// UTF-8; `cut` tells whether characters were left out.
bool appendMenuText(char16_t* out, std::size_t limit, std::size_t& length, std::string_view text, bool& cut);

}  // namespace vell

// Text conversions of the stand-in engine. Engine strings hold UTF-16 as the
// real engine's do; these convert at the edges with the engine's own rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vell::standin {

// Strict UTF-8 to UTF-16. False (and `out` empty) for malformed input: the
// engine then makes an empty string, not a null one.
bool utf16FromUtf8(std::string_view utf8, std::u16string& out);

// UTF-16 to UTF-8 into `buffer` of `size` bytes, as the engine's
// "get UTF-8 C string" functions do: whole characters while they fit in
// size - 1 bytes, then a NUL; returns the bytes written including the NUL.
// 0 when `size` is 0, or (strict) when the text holds a lone surrogate.
// Non-strict replaces lone surrogates with U+FFFD.
std::size_t utf8IntoBuffer(std::u16string_view text, char* buffer, std::size_t size, bool strict);

// The whole text as UTF-8, lone surrogates replaced with U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// `bytes` with every malformed UTF-8 sequence replaced by U+FFFD, so that
// any byte string can be written into JSON.
std::string wellFormedUtf8(std::string_view bytes);

#ifdef _WIN32
// Any byte string as a Windows wide string (malformed UTF-8 made well-formed
// first), for Windows calls.
std::wstring wideFromUtf8(std::string_view utf8);
#endif

}  // namespace vell::standin

// The destination rules of engine downloads that need no engine: whether a
// suggested file name may be used as it is, and the automatic choice of a
// free file in the preference folder ("a.txt", then "a (1).txt" to
// "a (99).txt"). The binding asks the file system through the callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/function_ref.h"

namespace vell {

inline constexpr std::size_t kSuggestedNameBuffer = 1024;
inline constexpr std::size_t kDestinationUnits = 4096;

// A suggested name copied as UTF-8 into 1,024 bytes (`written` with the
// NUL), converted into `name` (256 units with the NUL). Usable when it fits,
// is 1 to 255 units, does not end in a space or a full stop, holds no path
// or wildcard character, no control or bidirectional control, and its base
// is not a reserved device name. Answers the length in units.
std::optional<std::size_t> usableDownloadName(const char* copied, std::size_t written, char16_t (&name)[256]);
bool isUsableDownloadName(std::u16string_view name);

// A folder given as an absolute path: a drive form ("X:\") or a network form
// ("\\" not followed by "." or "?").
bool isAbsoluteFolderForm(std::u16string_view folder);

enum class FileProbe : std::uint8_t { Missing, Exists, Failed };

// The first free candidate for `name` in `folder`, written NUL-terminated
// into `out`; none when every candidate is taken, too long, or a probe fails
// for another reason than a missing file. `takenByAnotherDownload` compares
// with the paths other downloads already chose.
std::optional<std::size_t> chooseFreeDestination(std::u16string_view folder, std::u16string_view name,
                                                 FunctionRef<FileProbe(const char16_t* path)> probe,
                                                 FunctionRef<bool(std::u16string_view path)> takenByAnotherDownload,
                                                 char16_t (&out)[kDestinationUnits]);

// Ordinal comparison ignoring the case of ASCII and Latin letters.
bool samePathIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace vell

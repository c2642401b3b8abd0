// The text of a web notification's toast: the title (at most 169 bytes) and
// the body (at most 359 bytes), each cut back to whole characters, control
// bytes and DEL as spaces, joined by a line feed only when both are there.
#pragma once

#include <cstddef>

#include "shell/engine/view_rules.h"

namespace vell {

inline constexpr std::size_t kNotificationTitleBuffer = 170;
inline constexpr std::size_t kNotificationBodyBuffer = 360;
inline constexpr std::size_t kNotificationTextBuffer = 560;

// Either copy may be absent (no title or body).
void composeNotificationText(const EngineTextCopy* title, const EngineTextCopy* body,
                             char (&text)[kNotificationTextBuffer]);

}  // namespace vell

/*
 * Copies each part into a buffer of its own and blanks its control bytes before joining, so the
 * only line feed in the result is the separator.
 */
#include "shell/engine/notification_text.h"

#include <cstdio>

namespace vell {
namespace {

void takePart(const EngineTextCopy* copy, char* buffer, std::size_t size) {
  buffer[0] = '\0';
  if (copy == nullptr) return;
  takeCutText(*copy, buffer, size);
  for (char* c = buffer; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 32 || byte == 127) *c = ' ';
  }
}

}  // namespace

void composeNotificationText(const EngineTextCopy* title, const EngineTextCopy* body,
                             char (&text)[kNotificationTextBuffer]) {
  char titleText[kNotificationTitleBuffer];
  char bodyText[kNotificationBodyBuffer];
  takePart(title, titleText, sizeof titleText);
  takePart(body, bodyText, sizeof bodyText);
  const char* separator = titleText[0] != '\0' && bodyText[0] != '\0' ? "\n" : "";
  // The longest result is 169 + 1 + 359 = 529 bytes, so it fits the 560-byte buffer uncut.
  std::snprintf(text, sizeof text, "%s%s%s", titleText, separator, bodyText);
}

}  // namespace vell

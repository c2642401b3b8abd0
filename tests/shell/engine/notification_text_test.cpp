/*
 * Checks how a notification's title and body are joined, cleaned and shortened into one buffer.
 * Each part comes through a copy that cuts at bytes, so whole characters at the end are the
 * composer's work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "shell/engine/notification_text.h"

namespace vell {
namespace {

// An engine copy that cuts at size - 1 bytes, splitting a character if it must.
struct ByteCuttingCopy {
  std::string text;
  std::size_t operator()(char* buffer, std::size_t size) const {
    // Keeps a byte for the terminator, so size must be at least 1.
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    // The count returned includes the terminator.
    return length + 1;
  }
};

std::string compose(const char* title, const char* body) {
  ByteCuttingCopy titleCopy{title != nullptr ? title : ""};
  ByteCuttingCopy bodyCopy{body != nullptr ? body : ""};
  EngineTextCopy titleRef(titleCopy);
  EngineTextCopy bodyRef(bodyCopy);
  char text[kNotificationTextBuffer];
  // A null part is passed as no copy at all, an empty one as a copy that yields nothing.
  composeNotificationText(title != nullptr ? &titleRef : nullptr, body != nullptr ? &bodyRef : nullptr, text);
  return text;
}

TEST(NotificationTextTest, ControlsBecomeSpacesAndTheLineFeedJoinsOnlyTwoParts) {
  EXPECT_EQ(compose("a\tb\nc", nullptr), "a b c");
  EXPECT_EQ(compose(nullptr, "x"), "x");
  EXPECT_EQ(compose("", "x"), "x");
  EXPECT_EQ(compose("t", "b\x7f"), "t\nb ");
  EXPECT_EQ(compose(nullptr, nullptr), "");
}

TEST(NotificationTextTest, LongTextsAreCutAtWholeCharacters) {
  std::string title;
  for (int i = 0; i < 60; ++i) title += "字";
  const std::string shown = compose(title.c_str(), nullptr);
  // Each character takes 3 bytes, so 180 bytes come down to 168.
  EXPECT_EQ(shown.size(), 168u);  // 56 characters
  EXPECT_EQ(shown, title.substr(0, 168));
  const std::string body(400, 'b');
  EXPECT_EQ(compose("t", body.c_str()), "t\n" + std::string(359, 'b'));
}

}  // namespace
}  // namespace vell

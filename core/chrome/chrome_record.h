// Recording the chrome of one frame from the paint snapshot: the frame, the
// top bar and the new-tab page, the tab sidebar and the bookmarks strip,
// with the shared fitted text, toolbar button and logo mark.
#pragma once

#include <string_view>

#include "core/chrome/chrome_icons.h"
#include "core/chrome/chrome_paint_input.h"
#include "core/chrome/chrome_queries.h"
#include "core/chrome/chrome_theme.h"
#include "core/chrome/display_list.h"
#include "core/chrome/replay_geometry.h"
#include "core/chrome/text_cache.h"

namespace vell {

// One frame being recorded. `text` is null when no layouts can be made:
// text is then measured by estimates.
struct ChromeRecording {
  ChromeDisplayList& list;
  ChromeTextCache* text;
  const ChromePaintInput& input;
  const ChromeTheme& theme;
  ChromeQueries& queries;
};

void recordChrome(ChromeDisplayList& list, ChromeTextCache* text, const ChromePaintInput& input,
                  ChromeQueries& queries);

void recordTabSidebar(ChromeRecording& frame, float height);
void recordBookmarksStrip(ChromeRecording& frame, float width);

// Single-line text fitted into `box`, cut with an end ellipsis when it does
// not fit; the Text command sits inside a clip pair.
void drawFittedText(ChromeDisplayList& list, ChromeTextCache* text, std::string_view utf8, ChromeRect box,
                    ChromeColour colour, TextStyle style, bool centred);
void drawToolbarButton(ChromeDisplayList& list, const ChromePaintInput& input, const ChromeTheme& theme,
                       ChromeIcon icon, float x, float y, float width, float height, float iconSize, bool enabled);
void recordLogoMark(ChromeDisplayList& list, float x, float y, float size, ChromeColour cutOut, ChromeColour mark);

// Primitives; each records nothing for a colour with alpha 0.001 or less.
void recordFillRect(ChromeDisplayList& list, ChromeRect rect, ChromeColour colour, float radius);
void recordStrokeRect(ChromeDisplayList& list, ChromeRect rect, ChromeColour colour, float radius, float width);
void recordShadow(ChromeDisplayList& list, ChromeRect rect, float radius, ChromeColour colour, float spread,
                  float offsetY);
void recordFillCircle(ChromeDisplayList& list, float cx, float cy, float radius, ChromeColour colour);
void recordStrokeCircle(ChromeDisplayList& list, float cx, float cy, float radius, ChromeColour colour, float width);
void recordLine(ChromeDisplayList& list, float x1, float y1, float x2, float y2, ChromeColour colour, float width);

}  // namespace vell

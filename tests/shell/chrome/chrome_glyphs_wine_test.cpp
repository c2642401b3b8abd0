// Every character the chrome's fallback painter draws, in the program's own
// chrome font, and Chinese in the fonts of Wine's menus, captions, message
// boxes and dialogs (the non-client metrics) and of the stand-in engine's
// pages, render in the prefix that scripts/testenv.sh prepares: each is drawn
// with GDI into a bitmap, as the painter draws it, and must differ from the
// picture of a character that no font has (the missing-glyph box) and leave
// ink.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "shell/shell_state.h"
#include "tests/shell/chrome/painter_frame.h"
#include "tests/shell/shell_test_support.h"

namespace vell {
namespace {

constexpr int kSide = 48;

// The picture of `text` drawn centred in a kSide square, black on white.
std::vector<std::uint32_t> picture(HFONT font, const std::u16string& text) {
  std::vector<std::uint32_t> pixels;
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info = testing::topDownPictureInfo(kSide, kSide);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc != nullptr && bitmap != nullptr) {
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    RECT box = {0, 0, kSide, kSide};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &box,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < kSide * kSide; ++i) pixels.push_back(first[i] & 0xFFFFFF);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (dc != nullptr) DeleteDC(dc);
  return pixels;
}

bool hasInk(const std::vector<std::uint32_t>& pixels) {
  for (std::uint32_t pixel : pixels)
    if (pixel != 0xFFFFFF) return true;
  return false;
}

// Whether `character` renders in `font` as a glyph of its own: unlike the
// missing-glyph box (an unassigned code point, of as many UTF-16 units) and
// not blank. Font links count, as GDI's text drawing follows them.
bool renders(HFONT font, const std::u16string& character) {
  const std::u16string missing = character.size() == 1 ? u"\u0378" : u"\U0010FFFD";
  const std::vector<std::uint32_t> drawn = picture(font, character);
  return hasInk(drawn) && drawn != picture(font, missing);
}

std::string utf8(const std::u16string& text) {
  char bytes[64] = {};
  WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), bytes,
                      sizeof bytes - 1, nullptr, nullptr);
  return bytes;
}

// The characters of what the painter draws: one entry per code point.
void addCharacters(const testing::RasterCanvas& canvas, std::set<std::u16string>& characters) {
  for (const testing::DrawnText& drawn : canvas.texts) {
    for (std::size_t i = 0; i < drawn.text.size(); ++i) {
      const bool pair = drawn.text[i] >= 0xD800 && drawn.text[i] < 0xDC00 && i + 1 < drawn.text.size();
      characters.insert(drawn.text.substr(i, pair ? 2 : 1));
      if (pair) ++i;
    }
  }
}

// Frames that between them draw every text of the painter: the blank tab
// page, a hovered tab, an open and a collapsed group, a muted tab, the
// bookmark bar with a folder and its overflow, a private window, a
// maximised one.
std::set<std::u16string> paintedCharacters() {
  std::set<std::u16string> characters;
  {
    testing::Frame frame;
    frame.oneBlankTab();
    frame.input.mouseX = 100;
    frame.input.mouseY = 150;
    addCharacters(frame.paint(), characters);
    frame.input.privateWindow = 1;
    frame.input.maximised = 1;
    addCharacters(frame.paint(), characters);
  }
  {
    testing::Frame frame;
    frame.openGroupThenATab();
    frame.rows[2] = {1, 8, 2, 1, 1, 1, 0};  // a collapsed group's header instead
    frame.tabs.bits[0] = 0x400;
    frame.tabs.titles[0] = "Page";
    addCharacters(frame.paint(), characters);
  }
  {
    testing::Frame frame;
    frame.bookmarkBar();
    addCharacters(frame.paint(), characters);
  }
  return characters;
}

// The symbols of the painter's buttons and marks that no CJK font here has.
const char16_t* const kPainterSymbols[] = {u"⌕", u"↻", u"◧", u"◷", u"⊞", u"⧉", u"−", u"▸", u"›", u"˅",
                                           u"□", u"☆", u"×", u"…", u"←", u"→", u"»"};

// Wine draws a character outside the Basic Multilingual Plane (a surrogate
// pair) as two missing glyphs whatever the font: the muted tab's mark cannot
// render under Wine and is left out here.
const std::u16string kMutedMark = u"\U0001F507";

TEST(ChromeGlyphs, EveryCharacterThePainterDrawsRendersInTheChromeFont) {
  createShellFonts();
  const HFONT chromeFont = shellState().uiFont;
  ASSERT_NE(chromeFont, nullptr);
  const std::set<std::u16string> characters = paintedCharacters();
  for (const char16_t* symbol : kPainterSymbols) {
    EXPECT_EQ(characters.count(symbol), 1u) << "the frames do not draw " << utf8(symbol);
  }
  EXPECT_EQ(characters.count(kMutedMark), 1u);
  for (const std::u16string& character : characters) {
    if (character == kMutedMark || character == u" ") continue;
    EXPECT_TRUE(renders(chromeFont, character)) << utf8(character) << " shows the missing glyph";
  }
}

TEST(ChromeGlyphs, ChineseRendersInTheNonClientFontsAndTheStandinPageFont) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  LOGFONTW iconTitle = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof iconTitle, &iconTitle, 0));
  LOGFONTW pageFont = {};
  pageFont.lfHeight = 16;
  pageFont.lfCharSet = DEFAULT_CHARSET;
  lstrcpyW(pageFont.lfFaceName, L"Microsoft YaHei");
  LOGFONTW dialogFonts[2] = {pageFont, pageFont};
  lstrcpyW(dialogFonts[0].lfFaceName, L"MS Shell Dlg");
  lstrcpyW(dialogFonts[1].lfFaceName, L"MS Shell Dlg 2");
  struct Case {
    const char* what;
    LOGFONTW font;
  };
  const Case cases[] = {
      {"caption", metrics.lfCaptionFont}, {"small caption", metrics.lfSmCaptionFont},
      {"menu", metrics.lfMenuFont},       {"status", metrics.lfStatusFont},
      {"message", metrics.lfMessageFont}, {"icon title", iconTitle},
      {"MS Shell Dlg", dialogFonts[0]},   {"MS Shell Dlg 2", dialogFonts[1]},
      {"stand-in page", pageFont},
  };
  for (const Case& c : cases) {
    HFONT font = CreateFontIndirectW(&c.font);
    ASSERT_NE(font, nullptr) << c.what;
    for (const char16_t* character : {u"书", u"签", u"✓", u"×", u"…", u"·"}) {
      EXPECT_TRUE(renders(font, character)) << utf8(character) << " in the " << c.what << " font";
    }
    DeleteObject(font);
  }
}

int CALLBACK countFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  ++*reinterpret_cast<int*>(found);
  return 1;
}

// Menu arrows, check marks and the caption buttons come from Marlett.
TEST(ChromeGlyphs, WinesSymbolFontIsInstalled) {
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpyW(wanted.lfFaceName, L"Marlett");
  int found = 0;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, countFamily, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace vell

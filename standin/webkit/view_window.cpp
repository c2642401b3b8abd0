// The view's own window: a plain GDI picture of the document (a mark that
// this is the stand-in engine, the title, the address, the text and the
// links), and link clicks with the mouse.
#include <map>
#include <vector>

#include "standin/model/text_codec.h"
#include "standin/model/url.h"
#include "standin/webkit/page.h"

namespace vell::standin {
namespace {

constexpr wchar_t kViewClass[] = L"VellStandinView";

// Client-area boxes of the links as last painted, one list per window. Entry i belongs to
// document.links[i], since paint fills the list in document order, and a click passes i straight
// to clickLink.
std::map<HWND, std::vector<RECT>> gLinkRects;  // browser thread only

// The window keeps the page's id, not a pointer, so callers look the page up afresh for each
// message and must handle null.
PageObject* pageOfWindow(HWND window) {
  return findPage(static_cast<std::uint64_t>(GetWindowLongPtrW(window, GWLP_USERDATA)));
}

// Draws wrapped text at the top of area and moves area.top below it, so calls stack downwards. The
// first DrawTextW only measures. One 16-pixel line starting at 32 ends at 48, and the next text
// starts at 52.
void drawLine(HDC dc, RECT& area, const std::wstring& text, COLORREF color, UINT flags = 0) {
  SetTextColor(dc, color);
  RECT line = area;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | flags);
  line.right = area.right;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line, DT_WORDBREAK | DT_NOPREFIX | flags);
  area.top = line.bottom + 4;
}

// The page text's font: the device context's default, the system font, has
// no Chinese glyphs. A 16-pixel cell, as the system font's, keeps the lines
// where they were.
HFONT pageFont() {
  static const HFONT font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                        L"Microsoft YaHei");
  return font;
}

void paint(HWND window) {
  PAINTSTRUCT paintStruct;
  HDC dc = BeginPaint(window, &paintStruct);
  const HGDIOBJ oldFont = SelectObject(dc, pageFont());
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT band = {0, 0, client.right, 24};
  HBRUSH bandBrush = CreateSolidBrush(RGB(128, 0, 32));
  FillRect(dc, &band, bandBrush);
  DeleteObject(bandBrush);
  SetBkMode(dc, TRANSPARENT);
  RECT area = {8, 4, client.right - 8, client.bottom};
  drawLine(dc, area, L"Vell stand-in engine (test instrument, not a web engine)", RGB(255, 255, 255));
  area.top = 32;
  std::vector<RECT>& links = gLinkRects[window];
  links.clear();
  PageObject* page = pageOfWindow(window);
  if (page != nullptr) {
    drawLine(dc, area, wideFromUtf8(page->title.empty() ? std::string("(no title)") : page->title), RGB(0, 0, 0));
    drawLine(dc, area, wideFromUtf8(page->committedUrl), RGB(0, 110, 0));
    if (!page->process) drawLine(dc, area, L"(no content process)", RGB(160, 0, 0));
    drawLine(dc, area, wideFromUtf8(page->document.text.substr(0, 4000)), RGB(40, 40, 40));
    for (const DocumentLink& link : page->document.links) {
      RECT before = area;
      drawLine(dc, area, wideFromUtf8("\xE2\x86\x92 " + (link.text.empty() ? link.href : link.text)), RGB(0, 0, 200));
      // The box reaches to the next line's top, so it includes the 4-pixel gap. PtInRect leaves
      // out the bottom edge, so neighbouring boxes do not overlap.
      links.push_back({before.left, before.top, before.right, area.top});
      // Links below the visible area get no box, so the list can be shorter than document.links;
      // the indexes still agree.
      if (area.top > client.bottom) break;
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &paintStruct);
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint(window);
      return 0;
    case WM_ERASEBKGND:
      // Claims that the background is erased: paint fills the whole client area itself, and
      // erasing first would flicker.
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (PageObject* page = pageOfWindow(window); page != nullptr) {
        LogEntry("event", "pageClick").page(page->id).text("button", message == WM_LBUTTONDOWN ? "down" : "double").emit();
      }
      return 0;
    case WM_LBUTTONUP: {
      PageObject* page = pageOfWindow(window);
      if (page != nullptr) LogEntry("event", "pageClick").page(page->id).text("button", "up").emit();
      // The halves are signed: 0xFFFF must read as -1, not 65535, when the point lies left of or
      // above the client area.
      const POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      const std::vector<RECT>& links = gLinkRects[window];
      for (std::size_t i = 0; page != nullptr && i < links.size(); ++i) {
        if (PtInRect(&links[i], point)) {
          clickLink(*page, i);
          break;
        }
      }
      return 0;
    }
    case WM_NCDESTROY:
      // No paint can follow this last message and put the entry back. The page's window is cleared
      // only if it is still this one, so a newer window is kept.
      gLinkRects.erase(window);
      if (PageObject* page = pageOfWindow(window); page != nullptr && page->window == window) page->window = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Follows link index of the committed document as a user's click. False for a closed page, an
// index out of range (the boxes may be from an earlier document) or an address that does not
// resolve.
bool clickLink(PageObject& page, std::size_t index) {
  if (page.closed || index >= page.document.links.size()) return false;
  const std::string url = resolveUrl(page.committedUrl, page.document.links[index].href);
  LogEntry("event", "linkClicked").page(page.id).unsignedNumber("index", index).text("url", url).emit();
  if (url.empty()) return false;
  NavigationRequest request;
  request.url = url;
  request.type = kWKFrameNavigationTypeLinkClicked;
  request.userGesture = true;
  page.navigate(std::move(request));
  return true;
}

HWND createViewWindow(std::uint64_t pageId, const RECT& rect, HWND parent) {
  // Registers the class once, on the first call. Its hInstance has to match the one given to
  // CreateWindowExW, or the class is not found.
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = viewProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kViewClass;
    return RegisterClassW(&windowClass) != 0;
  }();
  (void)registered;
  // A popup is created without WS_VISIBLE, so it stays hidden until it is shown; a child shows
  // with its parent.
  const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS : WS_POPUP;
  HWND window = CreateWindowExW(0, kViewClass, L"", style, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(pageId));
  return window;
}

}  // namespace vell::standin

/*
 * Makes, measures and releases DirectWrite formats and layouts behind the void* handles of the
 * text cache's interface. A format made from a style is the input for layouts, and a failed
 * creation comes back as null. Handles must return to the release method of their own kind, since
 * the casts are unchecked.
 */
#include "shell/chrome/dwrite_layouts.h"

#include "common/defect.h"

namespace vell {

void* DWriteLayoutMaker::createFormat(const TextStyle& style) {
  check(style.weightIndex <= 3, "text weight index above 3");
  IDWriteTextFormat* format = nullptr;
  // Index 0 gives weight 400 and index 3 gives 700, the highest that the check lets through.
  const auto weight = static_cast<DWRITE_FONT_WEIGHT>(400 + 100 * style.weightIndex);
  if (FAILED(factory_->CreateTextFormat((style.monospace & 1) ? L"Consolas" : fontFamily_, nullptr, weight,
                                        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, style.size, localeName_,
                                        &format))) {
    return nullptr;
  }
  format->SetWordWrapping((style.wrap & 1) ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
  format->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
  format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  return format;
}

void DWriteLayoutMaker::releaseFormat(void* format) { static_cast<IDWriteTextFormat*>(format)->Release(); }

void* DWriteLayoutMaker::createLayout(void* format, const char16_t* text, std::size_t units, float maxWidth,
                                      float maxHeight) {
  IDWriteTextLayout* layout = nullptr;
  // wchar_t is 16 bits on Windows, so the UTF-16 text passes unconverted. `units` counts code
  // units, not characters, and no terminator is needed.
  if (FAILED(factory_->CreateTextLayout(reinterpret_cast<const wchar_t*>(text), static_cast<UINT32>(units),
                                        static_cast<IDWriteTextFormat*>(format), maxWidth, maxHeight, &layout))) {
    return nullptr;
  }
  return layout;
}

void DWriteLayoutMaker::releaseLayout(void* layout) { static_cast<IDWriteTextLayout*>(layout)->Release(); }

bool DWriteLayoutMaker::measureLayout(void* layout, TextLayoutMetrics& metrics) {
  DWRITE_TEXT_METRICS measured{};
  if (FAILED(static_cast<IDWriteTextLayout*>(layout)->GetMetrics(&measured))) return false;
  // Trailing spaces count towards the width, so "a " measures wider than "a".
  metrics = {measured.widthIncludingTrailingWhitespace, measured.height};
  return true;
}

IDWriteFactory* createTextFactory() {
  IDWriteFactory* factory = nullptr;
  // The caller receives a reference and must release it.
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(&factory)))) {
    return nullptr;
  }
  return factory;
}

}  // namespace vell

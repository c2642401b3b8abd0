// The chrome text cache's layouts over DirectWrite.
#pragma once

#include <windows.h>

#include <dwrite.h>

#include "core/chrome/text_cache.h"

namespace vell {

class DWriteLayoutMaker final : public TextLayoutMaker {
 public:
  // The factory is borrowed; `fontFamily` and `localeName` are the device's.
  DWriteLayoutMaker(IDWriteFactory* factory, const wchar_t* fontFamily, const wchar_t* localeName)
      : factory_(factory), fontFamily_(fontFamily), localeName_(localeName) {}

  void* createFormat(const TextStyle& style) override;
  void releaseFormat(void* format) override;
  void* createLayout(void* format, const char16_t* text, std::size_t units, float maxWidth, float maxHeight) override;
  void releaseLayout(void* layout) override;
  bool measureLayout(void* layout, TextLayoutMetrics& metrics) override;

 private:
  IDWriteFactory* factory_;
  const wchar_t* fontFamily_;
  const wchar_t* localeName_;
};

// DWriteCreateFactory with the shared factory type; null on failure.
IDWriteFactory* createTextFactory();

}  // namespace vell

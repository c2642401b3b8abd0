// The market page vell://market/: the plug-in catalog downloaded from the
// documentation server, turned into the page document with one card per
// plug-in and a filter box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/function_ref.h"
#include "common/result.h"

namespace vell {

// The catalog download as the browser core keeps it.
enum class MarketDownloadState : std::uint8_t {
  NotStarted = 0,
  Downloading = 1,
  Downloaded = 2,  // the catalog text is available
  Failed = 3,
};

inline constexpr std::size_t kMarketCatalogMaxBytes = 32768;
inline constexpr std::size_t kMarketMaxEntries = 32;

// Where page text goes; its error ends the writing.
using TextWriter = FunctionRef<Status(std::string_view)>;

// Writes `bytes` with & < > " and ' as character references.
Status escapeHtml(TextWriter write, std::string_view bytes);

// A page document: NUL-terminated, `length` bytes before the NUL.
struct PageDocument {
  std::unique_ptr<char[]> text;
  std::size_t length = 0;
  std::string_view view() const { return {text.get(), length}; }
};

// The document for the download state; `catalog` is read only when the
// catalog was downloaded. Links go only to https://`docsHost`/.
Result<PageDocument> buildMarketPage(MarketDownloadState state, std::string_view catalog,
                                     std::string_view docsHost);

// The documentation server's host name, a build setting.
std::string_view marketDocumentationHost();

// The page's style sheet and filter script, embedded from pages/market/.
std::string_view marketStyleSheet();
std::string_view marketFilterScript();

}  // namespace vell

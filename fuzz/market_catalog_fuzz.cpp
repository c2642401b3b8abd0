// The market catalog on arbitrary bytes: the page is always built, holds at
// most one script (the filter's own) and links only to the documentation server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pluginhost/market_page.h"

namespace {

std::size_t countOf(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Links are counted by their tags, in any letter case: catalog text is
// escaped, so the letters "href=" inside a description are no link.
std::size_t linkTags(std::string_view text) {
  std::size_t count = 0;
  for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (at + 2 >= text.size() || (text[at + 1] | 0x20) != 'a') continue;
    const char next = text[at + 2];
    count += next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f' || next == '/' || next == '>';
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view catalog(reinterpret_cast<const char*>(data), size);
  auto page = vell::buildMarketPage(vell::MarketDownloadState::Downloaded, catalog, "docs.vell.test");
  if (!page) std::abort();
  const std::string_view text = page->view();
  if (countOf(text, "<script") > 1) std::abort();
  // The manager link of the page's head, and one per card to the documentation server.
  if (linkTags(text) != countOf(text, "<a href=\"https://docs.vell.test/") + 1) std::abort();
  return 0;
}

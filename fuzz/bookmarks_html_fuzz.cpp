// The bookmarks HTML scanner on arbitrary file text: every item it keeps
// passes the bookmark field checks, and nothing it decodes grows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/defect.h"
#include "common/text.h"
#include "profile/address.h"
#include "profile/bookmarks_html.h"

// Scans a copy of the input into an arena and repeats the field checks on each kept item. A
// refused scan ends the run without a finding, so the checks bind accepted files only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text(data, data + size);
  // The terminator lies just past the size given to the scanner. It also gives an empty input a
  // real buffer.
  text.push_back('\0');
  vell::Arena arena;
  auto scanned = vell::scanBookmarksHtml(arena, text.data(), size);
  if (!scanned) return 0;
  vell::check(scanned->count <= vell::kBookmarksHtmlAnchorLimit, "more items than anchors");
  for (std::size_t i = 0; i < scanned->count; ++i) {
    const vell::ImportItem& item = scanned->items[i];
    vell::check(item.title.size() <= vell::kImportTitleLimit && vell::isValidUtf8(item.title) &&
                    !vell::hasControlCharacter(item.title),
                "an imported title fails the field check");
    vell::check(vell::isAcceptableAddress(item.url), "an imported address is not acceptable");
    // Limits are in bytes, and a value exactly at its limit passes.
    vell::check(item.folder.size() <= vell::kFolderPathLimit && vell::isValidUtf8(item.folder) &&
                    !vell::hasControlCharacter(item.folder),
                "an imported folder fails the field check");
  }
  return 0;
}

// The character-reference decoder of the bookmarks import in both modes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "common/text.h"
#include "profile/address.h"
#include "profile/bookmarks_html.h"

// Decodes the same text twice, as an address and as a single-line title, with both results in one
// arena. Neither decoding may fail, whatever the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::Arena arena;
  bool utf8 = vell::isValidUtf8(text);
  auto address = vell::decodeHtmlText(arena, text, 0, vell::HtmlTextMode::Address);
  vell::check(address.ok() && address->size() <= size, "an address grew when decoded");
  // Valid output is demanded only for valid input; broken UTF-8 may stay broken.
  vell::check(!utf8 || vell::isValidUtf8(*address), "decoding broke UTF-8");
  auto title = vell::decodeHtmlText(arena, text, vell::kImportTitleLimit, vell::HtmlTextMode::SingleLine);
  vell::check(title.ok() && title->size() <= vell::kImportTitleLimit, "a title passed its limit");
  vell::check(!vell::hasControlCharacter(*title), "a title kept a control character");
  // The title limit counts bytes, so a cut must fall between whole characters.
  vell::check(!utf8 || vell::isValidUtf8(*title), "a title cut split a character");
  return 0;
}

/*
 * Builds the rows of both palette modes by walking the source's entries and tabs, converting each
 * label to UTF-16 and appending those that match. The numbers passed to `append` are what the
 * palette later uses to run a row, so their ranges must not overlap within one mode.
 */
#include "shell/palette_rows.h"

#include "common/utf.h"

namespace vell {
namespace {

constexpr std::size_t kRowTextUnits = 4096;

// The UTF-16 form of a UTF-8 text in `units`; nothing when it does not convert.
bool toUnits(std::string_view text, char16_t (&units)[kRowTextUnits], std::u16string_view& out) {
  const auto converted = utf8ToUtf16(text, units, kRowTextUnits);
  if (!converted.ok()) return false;
  out = std::u16string_view(units, converted.value());
  return true;
}

// An empty query matches everything, without asking `contains`.
bool matches(std::u16string_view text, std::u16string_view query, ContainsText contains) {
  return query.empty() || contains(text, query);
}

}  // namespace

bool looksLikeAddress(std::u16string_view query) { return query.find_first_of(u"./:") != std::u16string_view::npos; }

void fillCommandPaletteRows(PaletteSource& source, std::u16string_view query, ContainsText contains, AppendRow append) {
  const bool address = looksLikeAddress(query);
  // For a query like "a.b" this row comes first and is thus preselected; for plain words it comes
  // last, and for an empty query it is left out.
  if (address) append(kTypedTextLabel, kTypedTextRow);
  char16_t units[kRowTextUnits];
  std::u16string_view text;
  const std::uint64_t entries = source.commandEntryCount();
  // Stops at 1000 entries so that no entry value reaches the tab range; tab 3 has the value 1003.
  for (std::uint64_t row = 0; row < entries && row < static_cast<std::uint64_t>(kFirstTabRow); ++row) {
    if (toUnits(source.commandEntryLabel(row), units, text) && matches(text, query, contains)) {
      append(text, static_cast<std::int64_t>(row));
    }
  }
  const std::uint64_t tabs = source.tabCount();
  for (std::uint64_t index = 0; index < tabs; ++index) {
    if (toUnits(source.tabTitle(index), units, text) && matches(text, query, contains)) {
      append(text, kFirstTabRow + static_cast<std::int64_t>(index));
    }
  }
  if (!query.empty() && !address) append(kTypedTextLabel, kTypedTextRow);
}

void fillTabSearchRows(PaletteSource& source, std::u16string_view query, ContainsText contains, AppendRow append) {
  char16_t titleUnits[kRowTextUnits];
  char16_t urlUnits[kRowTextUnits];
  bool added = false;
  const std::uint64_t tabs = source.tabCount();
  for (std::uint64_t index = 0; index < tabs; ++index) {
    std::u16string_view title;
    if (!toUnits(source.tabTitle(index), titleUnits, title)) continue;
    std::u16string_view url;
    // The address has its own buffer because `title` still points into the other one when it is
    // appended.
    const bool urlMatches = !query.empty() && toUnits(source.tabUrl(index), urlUnits, url) && contains(url, query);
    if (!matches(title, query, contains) && !urlMatches) continue;
    append(title, static_cast<std::int64_t>(source.tabId(index)));
    added = true;
  }
  if (!added) append(kNoMatchLabel, kNoMatchRow);
}

}  // namespace vell

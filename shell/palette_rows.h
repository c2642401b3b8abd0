// The rows of the command palette and of the tab search, filtered by the
// typed query. Texts come from the browser core as UTF-8; matching is a
// case-insensitive substring match of the UTF-16 texts, done by the caller's
// `contains` (the system's ordinal comparison on Windows).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/function_ref.h"

namespace vell {

// Row values: −2 the typed text, n (< 1000) command entry n, 1000 + i open
// tab i (command palette), a tab id (tab search), 0 the no-match placeholder.
inline constexpr std::int64_t kTypedTextRow = -2;
inline constexpr std::int64_t kFirstTabRow = 1000;
inline constexpr std::int64_t kNoMatchRow = 0;
inline constexpr std::u16string_view kTypedTextLabel = u"打开或搜索输入内容";
inline constexpr std::u16string_view kNoMatchLabel = u"没有匹配的标签页";

// What the rows are made of.
class PaletteSource {
 public:
  virtual ~PaletteSource() = default;
  virtual std::uint64_t tabCount() = 0;
  virtual std::string_view tabTitle(std::uint64_t index) = 0;  // the display title
  virtual std::string_view tabUrl(std::uint64_t index) = 0;
  virtual std::uint64_t tabId(std::uint64_t index) = 0;
  virtual std::uint64_t commandEntryCount() = 0;
  virtual std::string_view commandEntryLabel(std::uint64_t row) = 0;
};

using ContainsText = FunctionRef<bool(std::u16string_view text, std::u16string_view query)>;
using AppendRow = FunctionRef<void(std::u16string_view text, std::int64_t value)>;

// True when the query names an address rather than words: it holds ".", "/" or ":".
bool looksLikeAddress(std::u16string_view query);

// Appends the rows in list order; texts that are not valid UTF-8 are left out.
void fillCommandPaletteRows(PaletteSource& source, std::u16string_view query, ContainsText contains, AppendRow append);
void fillTabSearchRows(PaletteSource& source, std::u16string_view query, ContainsText contains, AppendRow append);

}  // namespace vell

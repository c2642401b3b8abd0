// Address suggestions while the user types: bookmarks first, then history,
// each from one fixed statement, merged without repeating an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/result.h"
#include "core/suggestion_row.h"
#include "profile/profile_store.h"

namespace vell {

struct BrowserCore;

inline constexpr std::size_t kSuggestionLimit = 6;
inline constexpr std::size_t kHistorySuggestionRows = 12;
inline constexpr std::size_t kSuggestionTextLimit = 256;

struct SuggestionQueryRow {
  std::string_view title;
  std::string_view address;
};

// The two statements exactly as sent: ?1 the typed text, ?2 the row limit.
inline constexpr const char* kBookmarkSuggestionSql =
    "SELECT title,url FROM bookmarks\n"
    "WHERE instr(lower(title),lower(?1)) OR instr(lower(url),lower(?1))\n"
    "ORDER BY (instr(lower(title),lower(?1))=1) DESC, id DESC LIMIT ?2";
inline constexpr const char* kHistorySuggestionSql =
    "SELECT title,url,MAX(id) FROM visits\n"
    "WHERE instr(lower(title),lower(?1)) OR instr(lower(url),lower(?1))\n"
    "GROUP BY url ORDER BY (instr(lower(title),lower(?1))=1) DESC, MAX(id) DESC LIMIT ?2";

// At most min(cap, 6) rows for the typed text.
std::size_t collectAddressSuggestions(BrowserCore& core, const char* text, SuggestionRow* rows, std::size_t cap);
// Runs one statement without waiting for a locked store; the rows live in `arena`.
Result<std::span<SuggestionQueryRow>> runSuggestionQuery(Arena& arena, sqlite3* db, const char* sql,
                                                         std::string_view text, std::size_t maxRows);
Result<std::span<SuggestionQueryRow>> queryBookmarkSuggestions(ProfileStores& stores, Arena& arena,
                                                               std::string_view text, std::size_t limit);
Result<std::span<SuggestionQueryRow>> queryVisitSuggestions(ProfileStores& stores, Arena& arena, std::string_view text);
void mergeSuggestionRows(SuggestionRow* rows, std::size_t limit, std::size_t& count,
                         std::span<const SuggestionQueryRow> queryRows, bool fromBookmarks);

}  // namespace vell

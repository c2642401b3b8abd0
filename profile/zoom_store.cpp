/*
 * Reads, writes and lists page zoom over one SQLite table. Lookup and change both normalise the
 * caller's key first, so they meet on the same row, while the list filters on the stored text.
 * Each call opens the store for itself. The lookup turns failures into 100, but the change and the
 * list report theirs.
 */
#include "profile/zoom_store.h"

#include "profile/origin.h"
#include "profile/profile_store.h"

namespace vell {

bool isAllowedZoom(std::uint16_t percent) {
  for (std::uint16_t step : kZoomSteps) {
    if (step == percent) return true;
  }
  return false;
}

std::uint16_t zoomPercentForOrigin(ProfileStores& stores, std::string_view key) {
  OriginBuffer origin = normalizeOrigin(key);
  if (!origin.valid) return 100;
  auto connection = openZoomStore(stores);
  if (!connection) return 100;
  Statement statement;
  if (!statement.prepare(*connection, "SELECT percent FROM zoom WHERE origin=?1") ||
      !statement.bindText(1, origin.view()) || statement.step() != kSqliteRow) {
    return 100;
  }
  std::int64_t percent = statement.int64At(0);
  // The range test must precede the cast: a stored 65586 would wrap to 50 and pass as an allowed
  // step.
  if (percent < 0 || percent > 65535 || !isAllowedZoom(static_cast<std::uint16_t>(percent))) return 100;
  return static_cast<std::uint16_t>(percent);
}

Status setZoomForOrigin(ProfileStores& stores, std::string_view key, std::uint16_t percent) {
  OriginBuffer origin = normalizeOrigin(key);
  if (!origin.valid) return fail(Error::InvalidParams);
  auto connection = openZoomStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  if (percent == 100) {
    VELL_TRY(statement.prepare(*connection, "DELETE FROM zoom WHERE origin=?1"));
  } else {
    VELL_TRY(statement.prepare(*connection, "INSERT OR REPLACE INTO zoom(origin,percent) VALUES (?1,?2)"));
    VELL_TRY(statement.bindInt64(2, percent));
  }
  // Parameter 1 is the origin in both statements and is bound here once; parameter 2 exists only
  // in the INSERT.
  VELL_TRY(statement.bindText(1, origin.view()));
  return statement.stepDone();
}

Result<ZoomRulePage> listZoomRules(ProfileStores& stores, Arena& arena, const ZoomRuleQuery& query,
                                   std::optional<std::string_view> currentOrigin,
                                   std::span<ZoomRuleRecord, kZoomPageLimit> records) {
  if (query.filter.size() > 320 || query.filter.find('\0') != std::string_view::npos) return fail(Error::InvalidParams);
  auto connection = openZoomStore(stores);
  if (!connection) return fail(connection.error());
  ZoomRulePage page;
  {
    Statement statement;
    // The cast makes length() count bytes instead of characters. An empty filter matches every
    // row, because instr() finds an empty text at position 1.
    VELL_TRY(statement.prepare(*connection,
                               "SELECT origin, percent FROM zoom WHERE length(CAST(origin AS BLOB)) < 320 AND "
                               "instr(lower(origin), lower(?1)) > 0 ORDER BY origin LIMIT ?2 OFFSET ?3"));
    VELL_TRY(statement.bindText(1, query.filter));
    // One row beyond the page is requested: a 17th row sets `more` and is neither copied nor
    // stored.
    VELL_TRY(statement.bindInt64(2, kZoomPageLimit + 1));
    VELL_TRY(statement.bindInt64(3, query.offset));
    for (;;) {
      int result = statement.step();
      if (result == kSqliteDone) break;
      if (result != kSqliteRow) return fail(Error::IOError);
      auto origin = statement.textAt(0);
      if (!origin) return fail(origin.error());
      std::int64_t percent = statement.int64At(1);
      if (percent < 0 || percent > 65535) return fail(Error::IOError);
      if (page.count == kZoomPageLimit) {
        page.more = true;
        break;
      }
      // SQLite's column text lasts only until the next step, so the record needs its own copy.
      auto copy = copyToArena(arena, *origin);
      if (!copy) return fail(copy.error());
      records[page.count++] = ZoomRuleRecord{*copy, static_cast<std::uint16_t>(percent)};
    }
  }
  if (currentOrigin) {
    page.currentOrigin = currentOrigin;
    page.currentPercent = zoomPercentForOrigin(stores, *currentOrigin);
  }
  // Offset 40 gives 24, offset 10 gives 0, and offset 0 leaves `previous` empty. `next` is filled
  // even when `more` is false and stops at UINT32_MAX instead of wrapping.
  if (query.offset > 0) page.previous = query.offset > kZoomPageLimit ? query.offset - kZoomPageLimit : 0;
  page.next = query.offset > UINT32_MAX - kZoomPageLimit ? UINT32_MAX
                                                          : query.offset + static_cast<std::uint32_t>(kZoomPageLimit);
  return page;
}

void writeZoomRule(json::Writer& writer, const ZoomRuleRecord& rule) {
  writer.beginObject();
  writer.member("origin", rule.origin);
  writer.member("percent", rule.percent);
  writer.endObject();
}

}  // namespace vell

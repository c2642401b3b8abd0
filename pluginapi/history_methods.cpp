// History: visits newest first with text, time, site and id filters, the
// same visits grouped by site, and removal.
#include <cstdint>

#include "profile/origin.h"
#include "pluginapi/browsing_methods.h"
#include "pluginapi/method_table.h"

namespace vell {
namespace {

constexpr std::size_t kQueryLimit = 256;
// The largest time a signed 64-bit value can hold. Times up to it can be cast to int64_t without
// turning negative.
constexpr std::uint64_t kLatestTime = INT64_MAX;

// The optional time bounds of a request. The flags keep a missing bound apart from a bound of 0.
struct TimeWindow {
  std::uint64_t from = 0;
  std::uint64_t until = 0;
  bool hasFrom = false;
  bool hasUntil = false;

  // Must pass before fromTime and untilTime are used, as they cast without checking. With both
  // bounds given, until has to be the greater: from 5 until 6 is accepted, from 5 until 5 is not.
  // A single bound is tested only against kLatestTime.
  bool valid() const {
    if (hasFrom && from > kLatestTime) return false;
    if (hasUntil && (until > kLatestTime || (hasFrom && until <= from))) return false;
    return true;
  }
  std::optional<std::int64_t> fromTime() const {
    return hasFrom ? std::optional<std::int64_t>(static_cast<std::int64_t>(from)) : std::nullopt;
  }
  std::optional<std::int64_t> untilTime() const {
    return hasUntil ? std::optional<std::int64_t>(static_cast<std::int64_t>(until)) : std::nullopt;
  }
};

// The field writes into the window while the params are read, so the window must outlive it.
json::Field fromField(TimeWindow& window) {
  return integerParam("from", window.from).optional().nullable().presence(window.hasFrom);
}
json::Field untilField(TimeWindow& window) {
  return integerParam("until", window.until).optional().nullable().presence(window.hasUntil);
}

// Running out of memory is passed on as a failed reply, not as an RPC error. Of the other errors
// InvalidParams keeps its meaning and the rest become InternalError.
RpcReply listError(const MethodCall& call, Error error) {
  if (error == Error::OutOfMemory) return RpcReply::failure(error);
  return call.error(error == Error::InvalidParams ? RpcErrorCode::InvalidParams : RpcErrorCode::InternalError);
}

// {"before": 1.., "through": before..} with both keys.
bool readSiteCursor(const json::Value& value, SiteCursor& cursor) {
  // A cursor of before 5 and through 9 is accepted; before 0, or before 10 with through 9, is
  // refused.
  return json::readObject(value, {integerParam("before", cursor.before), integerParam("through", cursor.through)})
             .ok() &&
         cursor.before >= 1 && cursor.before <= cursor.through;
}

}  // namespace

// Gathers the filters into one VisitQuery, lets the library fill a page of records and writes them
// in the order received. A filter that was not sent stays unset in the query, so the store can
// tell it from a value of 0.
RpcReply historyList(const MethodCall& call) {
  VisitQuery query;
  TimeWindow window;
  std::string_view origin;
  bool hasOrigin = false;
  std::uint32_t before = 0;
  std::uint32_t through = 0;
  bool hasBefore = false;
  bool hasThrough = false;
  if (!readParams(call.params, {json::text("query", query.query).optional().maxBytes(kQueryLimit), fromField(window),
                                untilField(window), json::text("origin", origin).optional().nullable().presence(hasOrigin),
                                integerParam("before", before).optional().nullable().presence(hasBefore),
                                integerParam("through", through).optional().nullable().presence(hasThrough)})
           .ok() ||
      !window.valid()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // Declared outside the branch because query.origin is a view into it and is still read by
  // listVisits.
  OriginBuffer site;
  if (hasOrigin) {
    site = normalizeOrigin(origin);
    // An origin that cannot be normalized is an error; dropping the filter instead would list the
    // visits of all sites.
    if (site.valid == 0) return call.error(RpcErrorCode::InvalidParams);
    query.origin = site.view();
  }
  query.from = window.fromTime();
  query.until = window.untilTime();
  if (hasBefore) query.before = before;
  if (hasThrough) query.through = through;
  VisitRecord records[kVisitPageLimit];
  const Result<VisitPage> page = call.services.library->listVisits(call.arena, query, records);
  if (!page.ok()) return listError(call, page.error());
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("visits");
    writer.beginArray();
    for (std::size_t i = 0; i < page->count; ++i) {
      const VisitRecord& visit = records[i];
      writer.beginObject();
      writer.member("id", visit.id);
      writer.member("title", visit.title);
      writer.member("url", visit.url);
      // A negative time is written as 0, since the cast alone would turn -1 into
      // 18446744073709551615.
      writer.member("visitedAt", visit.visitedAt < 0 ? 0 : static_cast<std::uint64_t>(visit.visitedAt));
      writer.endObject();
    }
    writer.endArray();
    writer.key("next");
    // A number here is where the next page goes on; null tells the caller that this was the last
    // one.
    writeOptionalUnsigned(writer, page->more ? std::optional<std::uint64_t>(page->next) : std::nullopt);
    writer.endObject();
  });
}

// Works like historyList but continues by a cursor object instead of separate numbers. The object
// written under "next" has the same two keys that readSiteCursor expects, so a caller can send it
// back unchanged.
RpcReply historySites(const MethodCall& call) {
  SiteQuery query;
  TimeWindow window;
  const json::Value* cursor = nullptr;
  if (!readParams(call.params, {json::text("query", query.query).optional().maxBytes(kQueryLimit), fromField(window),
                                untilField(window), json::anyValue("cursor", cursor).optional().nullable()})
           .ok() ||
      !window.valid()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // A missing cursor and a null one both ask for the first page.
  if (cursor != nullptr && !cursor->isNull()) {
    SiteCursor parsed;
    if (!readSiteCursor(*cursor, parsed)) return call.error(RpcErrorCode::InvalidParams);
    query.cursor = parsed;
  }
  query.from = window.fromTime();
  query.until = window.untilTime();
  SiteRecord records[kSitePageLimit];
  const Result<SitePage> page = call.services.library->listHistorySites(call.arena, query, records);
  if (!page.ok()) return listError(call, page.error());
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("sites");
    writer.beginArray();
    for (std::size_t i = 0; i < page->count; ++i) {
      writer.beginObject();
      writer.member("origin", records[i].origin);
      writer.member("visits", records[i].visits);
      writer.member("lastVisitedAt",
                    records[i].lastVisitedAt < 0 ? 0 : static_cast<std::uint64_t>(records[i].lastVisitedAt));
      writer.endObject();
    }
    writer.endArray();
    writer.key("through");
    // Written apart from "next", so the caller also learns it on the last page, where "next" is
    // null.
    writeOptionalUnsigned(writer, page->through);
    writer.key("next");
    if (page->more) {
      writer.beginObject();
      writer.member("before", page->nextBefore);
      writer.member("through", page->nextThrough);
      writer.endObject();
    } else {
      writer.null();
    }
    writer.endObject();
  });
}

RpcReply historyRemove(const MethodCall& call) {
  const Result<std::uint32_t> id = parseIdParams(call.params);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const Status removed = call.services.library->removeVisit(*id);
  // NotFound is kept apart so that a caller can tell a visit that does not exist from a store
  // failure.
  if (!removed.ok()) return call.error(removed.error() == Error::NotFound ? RpcErrorCode::NotFound : RpcErrorCode::InternalError);
  return writeNullResult(call.id);
}

RpcReply historyRemoveMany(const MethodCall& call) {
  const Result<std::span<const std::uint32_t>> ids = readIdList(call, "ids");
  // Errors from reading the list are the caller's fault unless memory ran out. They are mapped to
  // InvalidParams here because listError would report other codes as InternalError.
  if (!ids.ok()) return listError(call, ids.error() == Error::OutOfMemory ? Error::OutOfMemory : Error::InvalidParams);
  const Result<std::uint32_t> removed = call.services.library->removeVisits(*ids);
  if (!removed.ok()) return listError(call, removed.error());
  return writeRemovedResult(call.id, *removed);
}

RpcReply historyClear(const MethodCall& call) {
  if (!call.services.library->clearVisits().ok()) return call.error(RpcErrorCode::InternalError);
  return writeNullResult(call.id);
}

// Unlike the list filters, both bounds are required. Testing until against kLatestTime is enough
// for from as well, because from is already known to be smaller.
RpcReply historyClearRange(const MethodCall& call) {
  std::uint64_t from = 0;
  std::uint64_t until = 0;
  if (!readParams(call.params, {integerParam("from", from), integerParam("until", until)}).ok() || from >= until ||
      until > kLatestTime) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const Result<std::uint32_t> removed = call.services.library->removeVisitsInRange(from, until);
  if (!removed.ok()) return listError(call, removed.error());
  return writeRemovedResult(call.id, *removed);
}

}  // namespace vell

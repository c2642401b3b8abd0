// The replies of the request filter bundle as the browser accepts them: the
// eight reply names with their buffer sizes, the check of a copied body and
// of its request number, and the media observer's activity payload. The
// engine binding copies the body and routes what these accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bundle_message.h"

namespace vell {

enum class BundleReplyKind : std::uint8_t {
  SiteSnapshot,
  SiteCatalog,
  StoragePage,
  ArticleSnapshot,
  SiteCacheRemoval,
  SiteDatabase,
  MediaResult,
  MediaActivity,
};

struct BundleReplyName {
  const char* name;
  BundleReplyKind kind;
  std::size_t bufferSize;  // the bundle's payload limit and 32 bytes
};

// The reply of exactly this name (letter case counts); none for any other.
const BundleReplyName* findBundleReplyName(std::string_view name);

// An engine text copied into a buffer of `bufferSize` (`written` bytes with
// the NUL): the whole text when the copy holds it without a NUL inside.
std::optional<std::string_view> acceptWholeCopy(const char* copied, std::size_t written, std::size_t bufferSize);

// A body copied into a buffer of `bufferSize`: `written` bytes with the NUL.
// Accepted when the copy holds the whole text without a NUL inside, and the
// text is a request number, a line feed and the payload.
std::optional<BundleReply> acceptBundleReply(const char* copied, std::size_t written, std::size_t bufferSize);

// {"playing":N} with N 0 to 3, for the view's current navigation only.
std::optional<std::uint32_t> acceptMediaActivity(const BundleReply& reply, std::uint64_t navigationCounter);

}  // namespace vell

/*
 * Decides which copied bundle messages count as replies, using only names, lengths and text form.
 * findBundleReplyName supplies the buffer size to copy with, and acceptBundleReply must then be
 * given that same size, because it recognises a cut copy by a full buffer. acceptMediaActivity is
 * a further check on an already accepted reply.
 */
#include "shell/engine/bundle_replies.h"

#include <cstring>

namespace vell {
namespace {

// The 32 bytes beyond the payload hold up to 20 digits of request number, the line feed and the
// NUL, with room left so that a payload at its limit does not look cut.
constexpr BundleReplyName kReplyNames[] = {
    {"VellSiteSnapshot", BundleReplyKind::SiteSnapshot, 524320},
    {"VellSiteCatalog", BundleReplyKind::SiteCatalog, 65568},
    {"VellStoragePage", BundleReplyKind::StoragePage, 131104},
    {"VellArticleSnapshot", BundleReplyKind::ArticleSnapshot, 196640},
    {"VellSiteCacheRemoval", BundleReplyKind::SiteCacheRemoval, 1056},
    {"VellSiteDatabase", BundleReplyKind::SiteDatabase, 20512},
    {"VellMediaResult", BundleReplyKind::MediaResult, 1056},
    {"VellMediaActivity", BundleReplyKind::MediaActivity, 1056},
};

}  // namespace

const BundleReplyName* findBundleReplyName(std::string_view name) {
  for (const BundleReplyName& reply : kReplyNames) {
    if (name == reply.name) return &reply;
  }
  return nullptr;
}

std::optional<std::string_view> acceptWholeCopy(const char* copied, std::size_t written, std::size_t bufferSize) {
  // A count equal to the buffer size may mean a cut text, so it is refused. A count of 1 is an
  // empty text and passes.
  if (copied == nullptr || written < 1 || written >= bufferSize) return std::nullopt;
  if (copied[written - 1] != '\0' || std::memchr(copied, '\0', written - 1) != nullptr) return std::nullopt;
  return std::string_view(copied, written - 1);
}

std::optional<BundleReply> acceptBundleReply(const char* copied, std::size_t written, std::size_t bufferSize) {
  auto text = acceptWholeCopy(copied, written, bufferSize);
  if (!text) return std::nullopt;
  auto reply = parseBundleReply(*text);
  if (!reply) return std::nullopt;
  return *reply;
}

std::optional<std::uint32_t> acceptMediaActivity(const BundleReply& reply, std::uint64_t navigationCounter) {
  constexpr std::string_view kPrefix = "{\"playing\":";
  std::string_view payload = reply.payload;
  // 13 is 11 characters of prefix, one digit and the brace. Testing it first keeps the fixed
  // indexes below in range and refuses a two-digit number.
  if (reply.requestNumber != navigationCounter || payload.size() != 13) return std::nullopt;
  if (payload.substr(0, kPrefix.size()) != kPrefix || payload[12] != '}') return std::nullopt;
  char digit = payload[11];
  if (digit < '0' || digit > '3') return std::nullopt;
  return static_cast<std::uint32_t>(digit - '0');
}

}  // namespace vell

// Web storage pages and edits. Edits travel as the argument of a new site
// snapshot request; the page applies them and answers with the snapshot.
#include <array>
#include <cstring>

#include "common/display_text.h"
#include "common/text.h"
#include "profile/sitedata/request_text.h"
#include "profile/sitedata/site_inspector.h"
#include "profile/sitedata/site_replies.h"

namespace vell {
namespace {

// Indexed by the caller's order number, so order 2 sends "nameDesc"; requestStoragePage refuses 3
// and above before it looks up a word.
constexpr std::array<std::string_view, 3> kOrderWords = {"native", "nameAsc", "nameDesc"};
// Counts UTF-8 bytes, not characters: 342 three-byte characters make 1026 bytes and are refused.
constexpr std::size_t kStorageValueEditLimit = 1024;

// The bool cannot name the cookie group, so the methods that take it reach only the two web
// storages.
StorageGroup groupOf(bool session) { return session ? StorageGroup::Session : StorageGroup::Local; }

// Absent text becomes null, which the page can tell from present but empty text.
void writeOptionalText(json::Writer& writer, const std::optional<std::string_view>& text) {
  if (text) {
    writeJsonText(writer, *text);
  } else {
    writer.null();
  }
}

// An absent text needs four characters, for null. Keep this in step with writeOptionalText, since
// postSiteMutation sizes its request with it.
std::size_t optionalRoom(const std::optional<std::string_view>& text) { return text ? jsonTextRoom(text->size()) : 4; }

}  // namespace

// The buffer holds the 20 digits of the largest 64-bit number and a closing NUL, which the
// returned length leaves out. Digits come out last first, so 305 is gathered as "503" and then
// reversed; the do-while makes 0 give "0".
std::size_t formatRequestNumber(std::uint64_t number, char (&buffer)[21]) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (std::size_t i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
  buffer[count] = '\0';
  return count;
}

// A JSON string cannot carry bytes that are not valid UTF-8, so such text goes as an array of byte
// values: 0x61 0xFF becomes [97,255].
void writeJsonText(json::Writer& writer, std::string_view text) {
  if (isValidUtf8(text)) {
    writer.string(text);
    return;
  }
  writer.beginArray();
  // Without the step through unsigned char, 0xFF would turn into 4294967295 where char is signed.
  for (const char byte : text) writer.integer(static_cast<unsigned>(static_cast<unsigned char>(byte)));
  writer.endArray();
}

// The enum's value is the index, so the words must stay in the order of StorageGroup.
void writeStorageGroupWord(json::Writer& writer, StorageGroup group) {
  constexpr std::array<std::string_view, 3> words = {"cookies", "local", "session"};
  writer.string(words[checkIndex(static_cast<std::size_t>(group), words.size())]);
}

bool SiteInspector::groupPresent(StorageGroup group) const {
  return snapshot_.present && snapshot_.groups[static_cast<std::size_t>(group)].present;
}

// Reuses the held page when the same view is asked for again, else posts a new request. True means
// storagePage_ describes this query, not that entries are there: they arrive through
// onStoragePage, and a refused post also returns true, with pending cleared.
bool SiteInspector::requestStoragePage(std::uint64_t callerTab, std::string_view callerId, bool session,
                                       std::uint64_t generation, std::string_view query, std::uint32_t offset,
                                       std::uint32_t order, bool refresh) {
  if (!findInspectorTarget(callerTab, callerId, Permission::SiteDataRead)) return false;
  if (order >= kOrderWords.size()) return false;
  const StorageGroup group = groupOf(session);
  if (!callerMatches(callerTab, callerId) || session_.state != SiteDataState::Ready ||
      generation != session_.generation || !groupPresent(group) || query.size() > kStorageQueryLimit) {
    return false;
  }
  // A request still pending matches too, so repeating a call without refresh posts nothing more.
  if (!refresh && storagePage_.valid && storagePage_.group == group && storagePage_.offset == offset &&
      storagePage_.order == order && storagePage_.queryText() == query) {
    return true;
  }
  char number[21];
  // The generation travels as text because a JavaScript number is exact only up to 2^53.
  const std::size_t numberLength = formatRequestNumber(session_.generation, number);
  RequestText request;
  // The 128 covers everything but the query: keys, punctuation and the longest generation, group,
  // offset and order come to about 103 characters.
  const bool built = request.buildJson(jsonTextRoom(query.size()) + 128, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("generation");
    writeJsonText(writer, {number, numberLength});
    writer.key("group");
    writeStorageGroupWord(writer, group);
    writer.key("query");
    writeJsonText(writer, query);
    writer.member("offset", offset);
    writer.member("order", kOrderWords[order]);
    writer.endObject();
  });
  if (!built) return false;
  // The old page is dropped only once the request is built, so a failed build leaves it usable.
  storagePageArena_.reset();
  storagePage_ = StoragePage{};
  // This number identifies the page from here on: onStoragePage matches replies by it, and
  // updateStorageEntry takes it as pageRevision. Raising it for each request makes a late reply to
  // an earlier one fall away.
  storagePageCounter_ = checkedAdd<std::uint64_t>(storagePageCounter_, 1);
  storagePage_.valid = true;
  storagePage_.group = group;
  storagePage_.offset = offset;
  storagePage_.order = order;
  storagePage_.revision = storagePageCounter_;
  std::memcpy(storagePage_.query, query.data(), query.size());
  storagePage_.queryLength = query.size();
  storagePage_.deadline = clock_.tickMs() + kSiteRequestTimeoutMs;
  // Must be set before posting, because onStoragePage drops a reply when nothing is pending.
  storagePage_.pending = true;
  if (!host_.postPageMessage(session_.inspectedTabId, SitePageMessage::InspectStoragePage, storagePage_.revision,
                             request.text())) {
    storagePage_.deadline = 0;
    storagePage_.pending = false;
  }
  return true;
}

// Takes only the reply to the latest request, from the inspected tab. Tab 0 is refused even if
// inspectedTabId is 0 as well.
void SiteInspector::onStoragePage(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) {
  if (host_.shuttingDown()) return;
  if (!storagePage_.valid || tabId == 0 || tabId != session_.inspectedTabId ||
      requestNumber != storagePage_.revision || !storagePage_.pending) {
    return;
  }
  // Cleared before parsing, so even a malformed reply uses up the request and a second one with
  // the same number is ignored.
  storagePage_.deadline = 0;
  storagePage_.pending = false;
  storagePageArena_.reset();
  StoragePageReply reply;
  // A failed parse may leave partial data in the arena, so it is emptied, and resultPresent is not
  // set; updateStorageEntry then refuses edits by this page's revision.
  if (!parseStoragePageReply(payload, storagePage_.offset, storagePageArena_, reply)) {
    storagePageArena_.reset();
    return;
  }
  storagePage_.entries = reply.entries;
  storagePage_.count = reply.count;
  storagePage_.total = reply.total;
  storagePage_.storageCount = reply.storageCount;
  storagePage_.resultPresent = true;
}

bool SiteInspector::storageEditAllowed(std::uint64_t callerTab, std::string_view callerId, bool session,
                                       std::uint64_t generation) {
  return callerMatches(callerTab, callerId) && session_.state == SiteDataState::Ready &&
         generation == session_.generation && groupPresent(groupOf(session));
}

// Returns Cancelled only when the user declines; failed checks, text that does not fit and a
// failed post give Unavailable. Started means the request is on its way, not that the storage is
// empty.
ChangeOutcome SiteInspector::clearStorageWithConfirmation(std::uint64_t callerTab, std::string_view callerId,
                                                          bool session, std::uint64_t generation) {
  if (session_.confirmationOpen) return ChangeOutcome::Unavailable;
  if (!findInspectorTarget(callerTab, callerId, Permission::SiteDataWrite)) return ChangeOutcome::Unavailable;
  if (!storageEditAllowed(callerTab, callerId, session, generation)) return ChangeOutcome::Unavailable;
  char text[640];
  std::size_t length = 0;
  const bool fits = appendPlainText(text, sizeof text, length, "清空 ") &&
                    appendDisplayText(text, sizeof text, length, session_.originText()) &&
                    appendPlainText(text, sizeof text, length, " 的") &&
                    appendPlainText(text, sizeof text, length, session ? "当前标签 Session Storage " : " Local Storage ") &&
                    appendPlainText(text, sizeof text, length, "全部条目？\n此操作也会移除筛选结果之外的条目。");
  // A text too long for the buffer stops the operation, so the user never confirms a cut-off
  // question.
  if (!fits) return ChangeOutcome::Unavailable;
  // While the dialog is open this flag makes a second clear, a create or an update return at once.
  // Every path after this point must reach the line that lowers it.
  session_.confirmationOpen = true;
  const bool confirmed = host_.showConfirmDialog("清空站点存储？", {text, length});
  ChangeOutcome outcome = ChangeOutcome::Cancelled;
  if (confirmed) {
    outcome = ChangeOutcome::Unavailable;
    // The session can change while the dialog is open, so permission and state are tested again:
    // if generation 7 was confirmed but the session is now at 8, nothing is posted.
    if (findInspectorTarget(callerTab, callerId, Permission::SiteDataWrite) &&
        storageEditAllowed(callerTab, callerId, session, generation)) {
      SiteMutation mutation;
      mutation.group = groupOf(session);
      mutation.clear = true;
      if (postSiteMutation(mutation)) outcome = ChangeOutcome::Started;
    }
  }
  session_.confirmationOpen = false;
  return outcome;
}

bool SiteInspector::createStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session,
                                       std::uint64_t generation, std::string_view key, std::string_view value) {
  if (session_.confirmationOpen) return false;
  if (!findInspectorTarget(callerTab, callerId, Permission::SiteDataWrite)) return false;
  // An empty key or value is accepted as long as its data pointer is not null, as with "".
  check(key.data() != nullptr && value.data() != nullptr, "storage entry without key or value");
  if (!storageEditAllowed(callerTab, callerId, session, generation)) return false;
  if (key.size() > kEntryNameLimit || value.size() > kStorageValueEditLimit || !isValidUtf8(key) ||
      !isValidUtf8(value)) {
    return false;
  }
  SiteMutation mutation;
  mutation.group = groupOf(session);
  mutation.key = key;
  mutation.replacement = value;
  return postSiteMutation(mutation);
}

// Changes the value, the key or both of one listed entry; whichever is absent is sent as null. The
// index counts in the snapshot's group without pageRevision, and in the held storage page with it.
bool SiteInspector::updateStorageEntry(std::uint64_t callerTab, std::string_view callerId, bool session,
                                       std::uint32_t index, std::uint64_t generation,
                                       std::optional<std::uint64_t> pageRevision,
                                       std::optional<std::string_view> newValue,
                                       std::optional<std::string_view> newKey) {
  if (session_.confirmationOpen) return false;
  if (!findInspectorTarget(callerTab, callerId, Permission::SiteDataWrite)) return false;
  if (!storageEditAllowed(callerTab, callerId, session, generation)) return false;
  if (newValue && (newValue->size() > kStorageValueEditLimit || !isValidUtf8(*newValue))) return false;
  const StorageGroup group = groupOf(session);
  const StorageEntry* entries = nullptr;
  std::size_t count = 0;
  if (!pageRevision) {
    const EntryGroup& cached = snapshot_.groups[static_cast<std::size_t>(group)];
    entries = cached.entries;
    count = cached.count;
  } else {
    // An index has meaning only within the listing the caller saw: entry 3 of an older page may be
    // another entry now.
    if (!storagePage_.valid || storagePage_.revision != *pageRevision || storagePage_.group != group ||
        !storagePage_.resultPresent) {
      return false;
    }
    entries = storagePage_.entries;
    count = storagePage_.count;
  }
  // The entry's own name and value go out as key and previous, so a shortened entry cannot be
  // edited.
  if (index >= count || entries[index].shortened) return false;
  const StorageEntry& entry = entries[index];
  if (newKey && (newKey->size() > kEntryNameLimit || !isValidUtf8(*newKey) || *newKey == entry.name)) return false;
  SiteMutation mutation;
  mutation.group = group;
  mutation.key = entry.name;
  mutation.previous = entry.value;
  mutation.replacement = newValue;
  mutation.newKey = newKey;
  return postSiteMutation(mutation);
}

// Shared last step of clear, create and update. True needs both an accepted post and a session
// left in Pending.
bool SiteInspector::postSiteMutation(const SiteMutation& mutation) {
  char number[21];
  const std::size_t numberLength = formatRequestNumber(session_.generation, number);
  const std::size_t capacity = 256 + jsonTextRoom(mutation.key.size()) + optionalRoom(mutation.previous) +
                               optionalRoom(mutation.replacement) + optionalRoom(mutation.newKey) +
                               optionalRoom(mutation.expireCookie);
  RequestText request;
  const bool built = request.buildJson(capacity, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("revision");
    writeJsonText(writer, {number, numberLength});
    writer.key("group");
    writeStorageGroupWord(writer, mutation.group);
    writer.key("key");
    writeJsonText(writer, mutation.key);
    writer.key("previous");
    writeOptionalText(writer, mutation.previous);
    writer.key("replacement");
    writeOptionalText(writer, mutation.replacement);
    writer.key("new_key");
    writeOptionalText(writer, mutation.newKey);
    writer.member("clear", mutation.clear);
    writer.key("expire_cookie");
    writeOptionalText(writer, mutation.expireCookie);
    writer.endObject();
  });
  if (!built) return false;
  // The request text is complete by now, so nothing below reads the mutation's views. "revision"
  // holds the generation from before this call, while the message number is read after it.
  beginPageMutation();
  if (!postPageMutation(SitePageMessage::InspectSite, session_.generation, request.text())) return false;
  return session_.state == SiteDataState::Pending;
}

}  // namespace vell

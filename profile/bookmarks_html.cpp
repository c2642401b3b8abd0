/*
 * Moves bookmarks between the bookmark table and Netscape bookmark files. An import loads the file
 * into an arena buffer, scans its tags once from front to back, decodes titles, addresses and
 * folder names inside that same buffer, and then inserts the items in one transaction. The items
 * are views into the buffer and the arena, so both must live until storing ends. An export walks
 * the rows sorted by folder, turns each change of folder into closed and opened lists, and hands
 * the finished text over in one piece. The dialog function at the end starts either direction and
 * checks permission both before and after the file picker.
 */
#include "profile/bookmarks_html.h"

#include <cstring>
#include <optional>

#include "common/utf.h"
#include "profile/address.h"
#include "profile/profile_store.h"

namespace vell {
namespace {

// The import compares this without ASCII case. The export header spells the same text in its own
// literal, so a change must be made in both places.
constexpr std::string_view kDoctype = "<!DOCTYPE NETSCAPE-Bookmark-file-1>";
// Splitting and joining both use this text, and it has to match the separator in the stored folder
// paths.
constexpr std::string_view kFolderSeparator = " / ";
constexpr std::size_t kPickedPathCapacity = 4096;

// ---- Character references.

std::optional<std::uint32_t> digitValue(char c, std::uint32_t base) {
  std::uint32_t value;
  if (c >= '0' && c <= '9') value = static_cast<std::uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f') value = static_cast<std::uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') value = static_cast<std::uint32_t>(c - 'A' + 10);
  else return std::nullopt;
  // Letters count as digits up to the base: 'a' gives 10, which passes for base 16 and is refused
  // for base 10.
  if (value >= base) return std::nullopt;
  return value;
}

// Digits of at most 21 bits; a leading '+' and '_' between digits are allowed.
std::optional<std::uint32_t> parseReferenceNumber(std::string_view digits, std::uint32_t base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Refuses an empty number, so "&#;" and "&#x;" stay in the text as they are.
  if (digits.empty() || digits.front() == '_' || digits.back() == '_') return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c == '_') continue;
    auto digit = digitValue(c, base);
    if (!digit) return std::nullopt;
    value = value * base + *digit;
    // Checked after each digit, so the next multiplication cannot overflow: 0x1FFFFF * 16 + 15
    // still fits 32 bits.
    if (value > 0x1FFFFF) return std::nullopt;
  }
  return value;
}

// The UTF-8 bytes that the reference `name` (between '&' and ';') stands
// for, written to `out` (4 bytes of room); 0 when it is not replaced.
std::size_t referenceBytes(std::string_view name, char* out) {
  struct Named {
    std::string_view name;
    std::string_view bytes;
  };
  static constexpr Named kNamed[] = {{"lt", "<"},   {"gt", ">"},         {"quot", "\""},
                                     {"apos", "'"}, {"nbsp", "\xC2\xA0"}, {"amp", "&"}};
  for (const Named& entry : kNamed) {
    if (asciiEqualsIgnoreCase(name, entry.name)) {
      std::memcpy(out, entry.bytes.data(), entry.bytes.size());
      return entry.bytes.size();
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  bool hex = name[1] == 'x' || name[1] == 'X';
  auto value = parseReferenceNumber(name.substr(hex ? 2 : 1), hex ? 16 : 10);
  // Surrogates and values above 0x10FFFF have no UTF-8 form. Returning 0 makes the caller keep the
  // reference's own characters.
  if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return 0;
  return encodeUtf8(static_cast<char32_t>(*value), out);
}

// Replaces the references in place and returns the new length, which is at most the old one. It is
// a single pass and output is not read again: "a&amp;lt;b" becomes "a&lt;b" and stays so.
std::size_t replaceReferences(char* text, std::size_t length) {
  std::size_t out = 0;
  std::size_t at = 0;
  while (at < length) {
    if (text[at] == '&') {
      // The ';' must be among the 16 bytes after the '&', so a lone '&' costs a short search and
      // is then copied as plain text. For an '&' at the very end the window is 0 and nothing is
      // found.
      std::size_t window = length - (at + 1) < 16 ? length - (at + 1) : 16;
      const void* semicolon = std::memchr(text + at + 1, ';', window);
      if (semicolon != nullptr) {
        std::size_t end = static_cast<std::size_t>(static_cast<const char*>(semicolon) - text);
        char bytes[4];
        std::size_t count = referenceBytes(std::string_view(text + at + 1, end - at - 1), bytes);
        if (count > 0) {
          // A reference is never shorter than its bytes, so `out` stays behind `at`.
          std::memcpy(text + out, bytes, count);
          out += count;
          at = end + 1;
          continue;
        }
      }
    }
    text[out++] = text[at++];
  }
  return out;
}

bool isAddressSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text, bool (*isSpace)(char)) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Enough for single-line text, because control bytes have already been turned into spaces when
// this is used.
bool isBlank(char c) { return c == ' '; }

// ---- The tag scanner.

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position of `needle` at or after `from`, compared without ASCII case.
std::size_t findIgnoringCase(std::string_view text, std::size_t from, std::string_view needle) {
  while (from < text.size()) {
    // The first byte is searched exactly, so `needle` must be non-empty and start with a character
    // that has no case, such as the '<' of "</style".
    const void* found = std::memchr(text.data() + from, needle[0], text.size() - from);
    if (found == nullptr) return std::string_view::npos;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (asciiStartsWithIgnoreCase(text.substr(at), needle)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// The '>' that ends the tag opened at `open`, outside quotation marks.
std::size_t findTagEnd(std::string_view text, std::size_t open) {
  // Holds the quotation mark that is open, if one is. The other kind is plain text inside it, so
  // in TITLE="it's > that" neither the apostrophe nor the '>' ends anything.
  char quote = '\0';
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    char c = text[at];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at;
    }
  }
  return std::string_view::npos;
}

// Both texts are views into the scanned buffer, with nothing decoded yet.
struct Tag {
  std::string_view name;
  std::string_view rest;  // after the name: the attributes
  bool end = false;
};

// Expects the trimmed text between '<' and '>'. "/DL" gives the name "DL" with `end` set, and "A
// HREF=x" gives the name "A" with " HREF=x" as the rest.
Tag readTag(std::string_view content) {
  Tag tag;
  if (!content.empty() && content.front() == '/') {
    tag.end = true;
    content.remove_prefix(1);
  }
  std::size_t nameEnd = 0;
  while (nameEnd < content.size() && !isTagSpace(content[nameEnd]) && content[nameEnd] != '/') ++nameEnd;
  tag.name = content.substr(0, nameEnd);
  tag.rest = content.substr(nameEnd);
  return tag;
}

// The value of the first HREF attribute, or none.
std::optional<std::string_view> hrefAttribute(std::string_view attributes) {
  std::size_t at = 0;
  while (at < attributes.size()) {
    while (at < attributes.size() && isTagSpace(attributes[at])) ++at;
    if (at == attributes.size()) break;
    std::size_t nameStart = at;
    while (at < attributes.size() && !isTagSpace(attributes[at]) && attributes[at] != '=') ++at;
    std::string_view name = attributes.substr(nameStart, at - nameStart);
    std::optional<std::string_view> value;
    if (at < attributes.size() && attributes[at] == '=') {
      ++at;
      if (at < attributes.size() && (attributes[at] == '"' || attributes[at] == '\'')) {
        std::size_t close = attributes.find(attributes[at], at + 1);
        // Without the closing mark it is unknown where the next attribute begins, so the search
        // gives up.
        if (close == std::string_view::npos) return std::nullopt;
        value = attributes.substr(at + 1, close - at - 1);
        at = close + 1;
      } else {
        std::size_t valueStart = at;
        while (at < attributes.size() && attributes[at] != ' ' && attributes[at] != '\r' && attributes[at] != '\n') {
          ++at;
        }
        value = attributes.substr(valueStart, at - valueStart);
      }
    }
    // An href without a value gives an empty text, not none. Values of other attributes were
    // stepped over as a whole, so an "href=" inside a quoted value is not mistaken for the
    // attribute.
    if (asciiEqualsIgnoreCase(name, "href")) return value.value_or(std::string_view());
  }
  return std::nullopt;
}

// Tells which text is being collected from `textStart_` on. Links and headings share that one
// start, so opening one while the other is open drops the earlier one.
enum class ScanState : std::uint8_t { Outside, Anchor, Heading };

// Walks the tags with one forward cursor and keeps the open lists on a stack. Decoding overwrites
// parts of the buffer, which is harmless because those parts lie behind the cursor and are not
// scanned again. An instance is meant for one scan, since its counters and stack are not reset.
class BookmarksScanner {
 public:
  BookmarksScanner(Arena& arena, char* text, std::size_t length) : arena_(arena), text_(text), length_(length) {}

  Result<ScannedBookmarks> scan(std::size_t from) {
    result_.items = arena_.allocateArray<ImportItem>(kBookmarksHtmlAnchorLimit);
    if (result_.items == nullptr) return fail(Error::OutOfMemory);
    std::string_view text(text_, length_);
    std::size_t at = from;
    for (;;) {
      const void* open = std::memchr(text_ + at, '<', length_ - at);
      if (open == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(open) - text_);
      // Comments are handled before ordinary tags, because a '>' or an apostrophe inside one would
      // mislead the search for the tag's end.
      if (text.substr(at + 1, 3) == "!--") {
        std::size_t close = text.find("-->", at + 4);
        if (close == std::string_view::npos) break;
        at = close + 3;
        continue;
      }
      std::size_t tagEnd = findTagEnd(text, at);
      // A tag that is cut off ends the scan without an error: what was collected up to here is
      // still returned. An unclosed comment, style or script does the same.
      if (tagEnd == std::string_view::npos) break;
      std::size_t tagStart = at;
      at = tagEnd + 1;
      std::string_view content = trimmed(text.substr(tagStart + 1, tagEnd - tagStart - 1), isTagSpace);
      if (content.empty()) continue;
      Tag tag = readTag(content);
      auto next = handleTag(tag, tagStart, at);
      if (!next) return fail(next.error());
      if (*next == std::string_view::npos) break;
      at = *next;
    }
    return result_;
  }

 private:
  // Where scanning goes on, npos to end it.
  Result<std::size_t> handleTag(const Tag& tag, std::size_t tagStart, std::size_t after) {
    if (asciiEqualsIgnoreCase(tag.name, "dl")) {
      if (tag.end) {
        if (depth_ > 0) --depth_;
      } else {
        if (depth_ == kBookmarksHtmlDepthLimit) return fail(Error::LimitExceeded);
        // The new list takes the name of the heading before it. Headings outside all lists are
        // ignored, so the outermost list gets an empty name and adds nothing to the path.
        stack_[++depth_] = pending_;
      }
      pathDirty_ = true;
      pending_ = {};
      // A list border abandons a link or heading still open, so a late end tag finds nothing to
      // finish.
      state_ = ScanState::Outside;
      return after;
    }
    // Tested before the depth, since these blocks also occur outside lists. Their content may hold
    // '<' or quotation marks, so scanning resumes at the end tag itself.
    if (!tag.end && (asciiEqualsIgnoreCase(tag.name, "style") || asciiEqualsIgnoreCase(tag.name, "script"))) {
      bool style = asciiEqualsIgnoreCase(tag.name, "style");
      return findIgnoringCase(std::string_view(text_, length_), after, style ? "</style" : "</script");
    }
    if (depth_ == 0) return after;
    if (asciiEqualsIgnoreCase(tag.name, "h3")) {
      if (!tag.end) {
        state_ = ScanState::Heading;
        textStart_ = after;
      } else if (state_ == ScanState::Heading) {
        // Decoded right away and kept until a list opens. The view points into the buffer, so no
        // copy is needed.
        pending_ = decodeHtmlTextInPlace(text_ + textStart_, tagStart - textStart_, kFolderPathLimit,
                                         HtmlTextMode::SingleLine);
        state_ = ScanState::Outside;
      }
      return after;
    }
    if (asciiEqualsIgnoreCase(tag.name, "a")) {
      if (!tag.end) {
        // Counts links inside lists as they open, including ones that later prove unusable. As a
        // link is stored at most once after being counted, this also keeps writes to `items`
        // within the allocated array.
        if (++anchors_ > kBookmarksHtmlAnchorLimit) return fail(Error::LimitExceeded);
        href_ = hrefAttribute(tag.rest).value_or(std::string_view());
        state_ = ScanState::Anchor;
        textStart_ = after;
        // A link between a heading and a list breaks their connection: that list then has no name,
        // and its links land in the enclosing folder.
        pending_ = {};
      } else if (state_ == ScanState::Anchor) {
        VELL_TRY(closeAnchor(tagStart));
        state_ = ScanState::Outside;
      }
    }
    return after;
  }

  // Finishes the open link, whose title ends at `textEnd`. A bad address or an overlong folder
  // path is counted and the scan goes on; running out of memory ends the import.
  Status closeAnchor(std::size_t textEnd) {
    // The address lies in this scanner's own buffer, behind the cursor.
    std::string_view url =
        href_.empty() ? std::string_view()
                      : decodeHtmlTextInPlace(const_cast<char*>(href_.data()), href_.size(), 0, HtmlTextMode::Address);
    auto folder = currentFolderPath();
    if (!folder) return fail(folder.error());
    if (!isAcceptableAddress(url) || !folder->has_value()) {
      ++result_.unusable;
      return {};
    }
    std::string_view title =
        decodeHtmlTextInPlace(text_ + textStart_, textEnd - textStart_, kImportTitleLimit, HtmlTextMode::SingleLine);
    result_.items[result_.count++] = ImportItem{title, url, **folder};
    return {};
  }

  // The " / " path of the open lists, copied to the arena once per change of
  // the lists; none when it would pass 160 bytes.
  Result<std::optional<std::string_view>> currentFolderPath() {
    // Links of one list share a single arena copy. The joined text is a local, so a view of it
    // could not be kept in the items.
    if (pathDirty_) {
      pathDirty_ = false;
      FixedText<kFolderPathLimit> joined;
      if (joinFolderPath(std::span<const std::string_view>(stack_ + 1, depth_), joined)) {
        std::string_view copy = arena_.copyText(joined.view());
        if (copy.data() == nullptr) return fail(Error::OutOfMemory);
        path_ = copy;
      } else {
        path_.reset();
      }
    }
    return path_;
  }

  Arena& arena_;
  char* text_;
  std::size_t length_;
  ScannedBookmarks result_;
  // Slot 0 stays unused: the list at depth n is at index n, hence the extra element.
  std::string_view stack_[kBookmarksHtmlDepthLimit + 1];
  std::size_t depth_ = 0;
  std::string_view pending_;
  ScanState state_ = ScanState::Outside;
  std::size_t textStart_ = 0;
  // Still undecoded; the references are replaced when the link closes.
  std::string_view href_;
  std::size_t anchors_ = 0;
  bool pathDirty_ = true;
  // None means that the path is too long, so the links directly in this list are unusable. A
  // shorter path after a list closes makes links usable again.
  std::optional<std::string_view> path_;
};

// ---- Storing.

Status rollBack(sqlite3* connection, Statement& statement, Error error) {
  // Finalized first, so that no statement is still running on the connection when the transaction
  // is undone.
  statement.finalize();
  (void)execStatement(connection, "ROLLBACK");
  return fail(error);
}

// Stores all items or none: any failure, even a single field refused by the check, undoes the
// whole import. Items that the table ignores are not failures. With 10 items, 3 of them ignored,
// and 2 unusable links from the scan, the result is 7 saved and 5 skipped.
Result<BookmarkTransferCounts> storeImportItems(ProfileStores& stores, BookmarkBar& bar,
                                                const ScannedBookmarks& scanned) {
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  // Takes the write lock at once, so a busy database shows up before any row is handled. If this
  // fails, no transaction is open and nothing needs undoing.
  if (!execStatement(*connection, "BEGIN IMMEDIATE")) return fail(Error::IOError);
  Statement statement;
  if (!statement.prepare(*connection, "INSERT OR IGNORE INTO bookmarks(title,url,folder) VALUES (?1,?2,?3)")) {
    return fail(rollBack(*connection, statement, Error::IOError).error());
  }
  BookmarkTransferCounts counts;
  counts.skipped = scanned.unusable;
  for (std::size_t i = 0; i < scanned.count; ++i) {
    const ImportItem& item = scanned.items[i];
    Status bound = checkBookmarkFields(statement, item.title, item.url, item.folder);
    if (!bound) return fail(rollBack(*connection, statement, bound.error()).error());
    if (statement.step() != kSqliteDone) return fail(rollBack(*connection, statement, Error::IOError).error());
    // An ignored insert still finishes normally, so the number of changed rows is what tells saved
    // from skipped.
    if (sqliteApi().changes(*connection) == 1) ++counts.count;
    else ++counts.skipped;
    // SQLite refuses new values for a statement that has been stepped and not reset.
    if (!statement.reset()) return fail(rollBack(*connection, statement, Error::IOError).error());
  }
  // A failed commit can leave the transaction open, so it is rolled back explicitly.
  if (!execStatement(*connection, "COMMIT")) return fail(rollBack(*connection, statement, Error::IOError).error());
  statement.finalize();
  // Comes after the commit, so the bar is told about rows that are really stored, and once for the
  // whole import.
  if (counts.count > 0) bar.refreshBookmarkBar();
  return counts;
}

// ---- Export text.

class ExportText {
 public:
  bool allocate(Arena& arena) {
    bytes_ = static_cast<char*>(arena.allocate(kBookmarksHtmlTextLimit + 1, 1));
    return bytes_ != nullptr;
  }
  bool put(std::string_view text) {
    // `size_` does not pass the limit, so the subtraction cannot wrap, as an addition of sizes
    // might.
    if (text.size() > kBookmarksHtmlTextLimit - size_) return false;
    std::memcpy(bytes_ + size_, text.data(), text.size());
    size_ += text.size();
    return true;
  }
  bool putEscaped(std::string_view text) {
    // The length is measured beforehand because the escaping itself has no bound check.
    if (escapedBookmarkHtmlLength(text) > kBookmarksHtmlTextLimit - size_) return false;
    size_ += escapeBookmarkHtml(text, bytes_ + size_);
    return true;
  }
  // On failure the first parts may already be written, so callers must give up the whole text.
  bool putLine(std::string_view before, std::string_view escaped, std::string_view after) {
    return put(before) && putEscaped(escaped) && put(after) && put("\r\n");
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

bool isCleanText(std::string_view text) { return isValidUtf8(text) && !hasControlCharacter(text); }

// The folder limit here is also what guarantees that the export's fixed copy of the folder has
// room.
bool isExportableRow(std::string_view title, std::string_view url, std::string_view folder) {
  return title.size() < 512 && isCleanText(title) && isAcceptableAddress(url) && folder.size() <= kFolderPathLimit &&
         isCleanText(folder);
}

// Closes the levels of `previous` beyond the common prefix and opens the new ones.
bool writeFolderChange(ExportText& text, const FolderLevels& previous, const FolderLevels& next) {
  // From "A / B" to "A / C / D" the common prefix is 1: one list is closed for B, then headings
  // and lists are opened for C and D. Equal folders write nothing.
  std::size_t common = 0;
  while (common < previous.count && common < next.count && previous.names[common] == next.names[common]) ++common;
  for (std::size_t level = previous.count; level > common; --level) {
    if (!text.put("</DL><p>\r\n")) return false;
  }
  for (std::size_t level = common; level < next.count; ++level) {
    if (!text.putLine("<DT><H3>", next.names[level], "</H3>") || !text.put("<DL><p>\r\n")) return false;
  }
  return true;
}

}  // namespace

std::string_view bookmarkTransferStateWord(BookmarkTransferState state) {
  // The order must follow the enum's values. A value outside the table gives the last word,
  // "unavailable".
  static constexpr std::string_view kWords[] = {"done", "cancelled", "invalidFile", "limitExceeded", "unavailable"};
  const auto index = static_cast<std::size_t>(state);
  return kWords[index < std::size(kWords) ? index : std::size(kWords) - 1];
}

// Returns a view into `text`, which must outlive it. References are replaced before control bytes
// become spaces, so " A&#10;B " ends up as "A B". Address mode ignores `limit` and keeps inner
// control bytes. The final cut falls between whole UTF-8 characters.
std::string_view decodeHtmlTextInPlace(char* text, std::size_t length, std::size_t limit, HtmlTextMode mode) {
  if (length == 0) return {};
  std::string_view decoded(text, replaceReferences(text, length));
  if (mode == HtmlTextMode::Address) return trimmed(decoded, isAddressSpace);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) text[i] = ' ';
  }
  decoded = trimmed(decoded, isBlank);
  return decoded.substr(0, utf8PrefixLength(decoded, limit));
}

// For text that must not be changed: works on an arena copy, and the result lives as long as that
// copy.
Result<std::string_view> decodeHtmlText(Arena& arena, std::string_view text, std::size_t limit, HtmlTextMode mode) {
  char* copy = static_cast<char*>(arena.allocate(text.size() + 1, 1));
  if (copy == nullptr) return fail(Error::OutOfMemory);
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return decodeHtmlTextInPlace(copy, text.size(), limit, mode);
}

// Adds the length of each reference less the one character it replaces. For a<b&c that is 5 + 3 +
// 4 = 12. It must stay in step with the escaping function, which relies on this count for its
// room.
std::size_t escapedBookmarkHtmlLength(std::string_view text) {
  std::size_t length = text.size();
  for (char c : text) {
    if (c == '"') length += 5;
    else if (c == '&') length += 4;
    else if (c == '<' || c == '>') length += 3;
  }
  return length;
}

// Needs `out` to have room for the measured length. Apostrophes stay as they are, because the
// export puts its attribute value in double quotation marks.
std::size_t escapeBookmarkHtml(std::string_view text, char* out) {
  std::size_t written = 0;
  auto put = [&](std::string_view chunk) {
    std::memcpy(out + written, chunk.data(), chunk.size());
    written += chunk.size();
  };
  for (char c : text) {
    switch (c) {
      case '"': put("&quot;"); break;
      case '&': put("&amp;"); break;
      case '<': put("&lt;"); break;
      case '>': put("&gt;"); break;
      default: out[written++] = c;
    }
  }
  return written;
}

// The names are views into `path`, so they hold no longer than it does. "A / B" gives two levels,
// and the empty root gives none.
FolderLevels splitFolderPath(std::string_view path) {
  FolderLevels levels;
  if (path.empty()) return levels;
  std::string_view rest = path;
  for (;;) {
    std::size_t cut = rest.find(kFolderSeparator);
    std::string_view name = rest.substr(0, cut);
    // A path with an empty part, such as "a /  / b", or with too many levels becomes one level
    // holding the whole text, so no part of it is lost.
    if (name.empty() || levels.count == kFolderLevelLimit) {
      levels.names[0] = path;
      levels.count = 1;
      return levels;
    }
    levels.names[levels.count++] = name;
    if (cut == std::string_view::npos) return levels;
    rest.remove_prefix(cut + kFolderSeparator.size());
  }
}

bool joinFolderPath(std::span<const std::string_view> names, FixedText<kFolderPathLimit>& path) {
  path.clear();
  for (std::string_view name : names) {
    // Skips unnamed lists: the names "", "Work", "Mail" give "Work / Mail", without a leading
    // separator. When false is returned, `path` is not to be used.
    if (name.empty()) continue;
    if (!path.empty() && !path.append(kFolderSeparator)) return false;
    if (!path.append(name)) return false;
  }
  return true;
}

Result<ScannedBookmarks> scanBookmarksHtml(Arena& arena, char* text, std::size_t length) {
  std::string_view all(text, length);
  std::size_t start = 0;
  if (all.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < length && isTagSpace(text[start])) ++start;
  std::string_view rest = all.substr(start);
  // UTF-8 is checked once for the whole rest. Later pieces are cut at ASCII characters, so they
  // remain valid without another check.
  if (rest.size() <= kDoctype.size() - 1 || !asciiStartsWithIgnoreCase(rest, kDoctype) || !isValidUtf8(rest)) {
    return fail(Error::InvalidFile);
  }
  BookmarksScanner scanner(arena, text, length);
  return scanner.scan(start);
}

Result<BookmarkTransferCounts> importBookmarksHtml(ProfileStores& stores, Arena& arena, FileAccess& files,
                                                   BookmarkBar& bar, const char* path) {
  constexpr std::size_t kCapacity = kBookmarksHtmlTextLimit + 1;
  char* buffer = static_cast<char*>(arena.allocate(kCapacity, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  auto length = files.readWholeFileNoLink(path, buffer, kCapacity);
  // Whatever the reason for a failed read, it is reported as an invalid file.
  if (!length) return fail(Error::InvalidFile);
  auto scanned = scanBookmarksHtml(arena, buffer, *length);
  if (!scanned) return fail(scanned.error());
  return storeImportItems(stores, bar, *scanned);
}

Result<BookmarkTransferCounts> exportBookmarksHtml(ProfileStores& stores, Arena& arena, FileAccess& files,
                                                   const char* path) {
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  // Sorting by folder keeps the rows of one folder together, so its lists are not closed and
  // reopened between them.
  VELL_TRY(statement.prepare(*connection, "SELECT title,url,folder FROM bookmarks ORDER BY folder,id"));
  ExportText text;
  if (!text.allocate(arena)) return fail(Error::OutOfMemory);
  bool headerFits = text.put(
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
      "<TITLE>Bookmarks</TITLE>\r\n"
      "<H1>Bookmarks</H1>\r\n"
      "<DL><p>\r\n");
  check(headerFits, "the header fits the export buffer");

  BookmarkTransferCounts counts;
  FixedText<kFolderPathLimit> previousFolder;
  FolderLevels previous;
  for (;;) {
    int stepped = statement.step();
    if (stepped == kSqliteDone) break;
    if (stepped != kSqliteRow) return fail(Error::IOError);
    auto title = statement.textAt(0);
    if (!title) return fail(title.error());
    auto url = statement.textAt(1);
    if (!url) return fail(url.error());
    auto folder = statement.textAt(2);
    if (!folder) return fail(folder.error());
    // Unfit rows are skipped before the limit is tested, so they do not use up any of it.
    if (!isExportableRow(*title, *url, *folder)) {
      ++counts.skipped;
      continue;
    }
    // The same number limits links on import, so an exported file does not exceed it when read
    // back.
    if (counts.count == kBookmarksHtmlAnchorLimit) return fail(Error::LimitExceeded);
    FolderLevels next = splitFolderPath(*folder);
    // `next` points into the current row's texts, so it must be used before the next step.
    if (!writeFolderChange(text, previous, next)) return fail(Error::LimitExceeded);
    if (!text.put("<DT><A HREF=\"") || !text.putEscaped(*url) || !text.put("\">") ||
        !text.putLine("", *title, "</A>")) {
      return fail(Error::LimitExceeded);
    }
    ++counts.count;
    // The row's texts end with the next step: keep the folder's levels in a copy.
    if (*folder != previousFolder.view()) {
      check(previousFolder.assign(*folder), "an exportable folder fits 160 bytes");
      previous = splitFolderPath(previousFolder.view());
    }
  }
  statement.finalize();
  // Changing to no levels closes all folders still open; the last line closes the outermost list
  // from the header.
  if (!writeFolderChange(text, previous, FolderLevels{}) || !text.put("</DL><p>\r\n")) {
    return fail(Error::LimitExceeded);
  }
  // The file is first touched here, so a limit or database error earlier leaves an existing file
  // as it was.
  if (!files.replaceFile(path, text.view())) return fail(Error::IOError);
  return counts;
}

BookmarkTransferResult runBookmarksFileDialog(BookmarksDialogState& dialog, Arena& arena,
                                              const BookmarkTransferServices& services,
                                              std::string_view pluginId, std::uint64_t tabId, bool exportFile,
                                              FunctionRef<bool()> isRequestLive) {
  BookmarkTransferResult result;
  result.state = BookmarkTransferState::Unavailable;
  // Returns without touching the flag, so a refused second call does not clear it for the dialog
  // that is open.
  if (dialog.open || !mayTransferBookmarks(*services.host, tabId, pluginId)) return result;
  dialog.open = true;
  char path[kPickedPathCapacity] = {};
  int picked = services.picker->pickBookmarksHtmlFile(exportFile, path, sizeof path);
  if (picked == 0) {
    // Results other than 0 and 1, a request that has ended and a lost permission all keep the
    // initial Unavailable.
    result.state = BookmarkTransferState::Cancelled;
  } else if (picked == 1 && isRequestLive() && mayTransferBookmarks(*services.host, tabId, pluginId) &&
             std::memchr(path, '\0', sizeof path) != nullptr) {
    auto counts = exportFile ? exportBookmarksHtml(*services.stores, arena, *services.files, path)
                             : importBookmarksHtml(*services.stores, arena, *services.files, *services.bar, path);
    if (counts) {
      result.counts = *counts;
      result.state = BookmarkTransferState::Done;
    } else if (counts.error() == Error::LimitExceeded) {
      result.state = BookmarkTransferState::LimitExceeded;
    } else if (counts.error() == Error::InvalidParams || counts.error() == Error::InvalidFile) {
      result.state = BookmarkTransferState::InvalidFile;
    }
  }
  // Paths after the flag was set all come through here. An early return added above would leave
  // later dialogs blocked.
  dialog.open = false;
  return result;
}

}  // namespace vell

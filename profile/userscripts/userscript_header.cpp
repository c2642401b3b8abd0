/*
 * Reads a script's metadata block in one pass and gives the name and page patterns as offsets into
 * the text, copying nothing. LineReader hands out trimmed lines, parseUserScriptHeader sorts them
 * by prefix, and parseMatchPattern checks one pattern with offsets from its own start, which are
 * then shifted to the whole source. The offsets come from pointer distances, so the helpers in
 * between must return views into the text they were given.
 */
#include "profile/userscripts/userscript_header.h"

#include "common/defect.h"

namespace vell {
namespace {

constexpr std::string_view kBeginMarker = "-- ==VellUserScript==";
constexpr std::string_view kEndMarker = "-- ==/VellUserScript==";
constexpr std::string_view kNamePrefix = "-- @name ";
constexpr std::string_view kApiLine = "-- @api 1";
constexpr std::string_view kMatchPrefix = "-- @match ";
constexpr std::string_view kExcludePrefix = "-- @exclude ";

std::string_view trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  // Text of blanks alone gives an empty view at the end of `text` rather than a default one, so
  // its pointer still lies within the source.
  if (first == std::string_view::npos) return text.substr(text.size());
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool isHostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isValidPort(std::string_view digits) {
  if (digits.empty()) return false;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // The limit is tested after each digit, so this step starts from at most 65,535 and reaches at
    // most 655,359; a long row of digits cannot overflow. Leading zeros are accepted ("080" is
    // 80), while zero itself is refused at the end.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

// Printable ASCII without the space. Page paths are compared with their query and fragment cut
// off, so a pattern holding '?' or '#' could not match as written.
bool isPathByte(char c) {
  return c >= 0x21 && c <= 0x7E && c != '#' && c != '*' && c != '?' && c != '\\';
}

// Splits `text` into lines at line feeds, each trimmed of spaces, tabs and
// carriage returns; the view points into `text`.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    // A position equal to the size still gives a line: "a\n" yields "a" and then an empty line.
    // After the last line the position is one past the size, which ends the reading.
    if (position_ > text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = trim(text_.substr(position_, end - position_), " \t\r");
    position_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// `inner` must be a view into `outer`, and the distance must be below 65,536 to keep its value in
// the cast.
std::uint16_t offsetIn(std::string_view outer, std::string_view inner) {
  return static_cast<std::uint16_t>(checkIndex(static_cast<std::size_t>(inner.data() - outer.data()), 65536));
}

bool isValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUserScriptNameBytes) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

Status parseMatchPattern(std::string_view pattern, bool exclude, UserScriptPattern& out) {
  std::size_t schemeLength = 0;
  if (pattern.starts_with("https://")) {
    schemeLength = 8;
  } else if (pattern.starts_with("http://")) {
    schemeLength = 7;
  } else {
    return fail(Error::InvalidMatch);
  }
  if (pattern.size() > kMaxMatchPatternBytes) return fail(Error::InvalidMatch);
  const std::size_t slash = pattern.find('/', schemeLength);
  if (slash == std::string_view::npos) return fail(Error::InvalidMatch);

  const std::string_view hostPart = pattern.substr(schemeLength, slash - schemeLength);
  const std::size_t colon = hostPart.find(':');
  const std::string_view host = hostPart.substr(0, colon);
  if (host.empty()) return fail(Error::InvalidMatch);
  for (char c : host) {
    if (!isHostByte(c)) return fail(Error::InvalidMatch);
  }
  // A colon needs a port after it, so "a.com:" is refused; a second colon ends up among the digits
  // and fails there.
  if (colon != std::string_view::npos && !isValidPort(hostPart.substr(colon + 1))) return fail(Error::InvalidMatch);

  std::string_view path = pattern.substr(slash);
  const bool wildcard = path.ends_with('*');
  // Only the last star is taken off. One anywhere else stays in the path and is refused by
  // isPathByte.
  if (wildcard) path.remove_suffix(1);
  for (char c : path) {
    if (!isPathByte(c)) return fail(Error::InvalidMatch);
  }
  out = UserScriptPattern{0, static_cast<std::uint16_t>(slash), static_cast<std::uint16_t>(slash),
                          static_cast<std::uint16_t>(path.size()), wildcard, exclude};
  return {};
}

Status parseUserScriptHeader(std::string_view source, UserScriptHeader& header) {
  check(source.size() <= 65535, "userscript source too long for its offsets");
  header = UserScriptHeader{};
  LineReader lines(source);
  std::string_view line;
  if (!lines.next(line) || line != kBeginMarker) return fail(Error::InvalidMetadata);

  bool hasName = false;
  bool hasApi = false;
  bool hasMatch = false;
  while (lines.next(line)) {
    if (line == kEndMarker) {
      // An @exclude line alone is not enough: without an @match the script could run nowhere.
      if (!hasName || !hasApi || !hasMatch) return fail(Error::InvalidMetadata);
      return {};
    }
    if (line.starts_with(kNamePrefix)) {
      const std::string_view name = trim(line.substr(kNamePrefix.size()), " \t");
      if (hasName || !isValidName(name)) return fail(Error::InvalidMetadata);
      header.nameOffset = offsetIn(source, name);
      header.nameLength = static_cast<std::uint16_t>(name.size());
      hasName = true;
    } else if (line == kApiLine) {
      if (hasApi) return fail(Error::InvalidMetadata);
      hasApi = true;
    } else if (line.starts_with(kMatchPrefix) || line.starts_with(kExcludePrefix)) {
      const bool exclude = line.starts_with(kExcludePrefix);
      if (header.patternCount == kMaxUserScriptPatterns) return fail(Error::InvalidMetadata);
      const std::string_view text = trim(line.substr(exclude ? kExcludePrefix.size() : kMatchPrefix.size()), " \t");
      UserScriptPattern& pattern = header.patterns[header.patternCount];
      VELL_TRY(parseMatchPattern(text, exclude, pattern));
      const std::uint16_t base = offsetIn(source, text);
      // The pattern's offsets still count from its own first byte. If it starts at byte 40 of the
      // source and its slash is at 13, the prefix offset becomes 40 and the path offset 53.
      pattern.prefixOffset = static_cast<std::uint16_t>(pattern.prefixOffset + base);
      pattern.pathOffset = static_cast<std::uint16_t>(pattern.pathOffset + base);
      ++header.patternCount;
      hasMatch = hasMatch || !exclude;
    } else if (!line.empty() && line != "--") {
      // Inside the block only blank lines and a bare "--" are passed over. "-- @name" without a
      // value also ends here, because trimming the line removed the blank that its prefix
      // requires.
      return fail(Error::InvalidMetadata);
    }
  }
  return fail(Error::InvalidMetadata);  // the text ended before the end marker
}

}  // namespace vell

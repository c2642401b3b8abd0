/*
 * Turns HTML into a flat summary (text, title, links, resources, media, forms and root attributes)
 * without building a tree. scanHtml makes one forward pass: text runs are decoded and then
 * collapsed, while readTag consumes each tag and the tag's name decides what is recorded.
 * Malformed input is not an error: an unterminated comment, tag, quoted value or raw text block
 * runs to the end of the input. Lists and text are capped, and what exceeds a cap is dropped while
 * scanning goes on.
 */
#include "standin/model/document.h"

#include "common/text.h"

namespace vell::standin {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isNameChar(char c) { return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<'; }

void appendCodePoint(std::string& out, unsigned long codePoint) {
  // Zero, surrogates and values past the Unicode range have no valid UTF-8 form here, so they
  // become U+FFFD. As an example of the rest, 0x20AC takes the three-byte branch and gives E2 82
  // AC.
  if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = 0xFFFD;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Decodes the character references a test page uses; others stay as written.
std::string decodeEntities(std::string_view text) {
  // The names include the semicolon, so "&amp" without one stays as written.
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"apos;", "'"}, {"nbsp;", " "}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::string_view rest = text.substr(i + 1);
    bool decoded = false;
    for (const auto& [name, value] : kNamed) {
      if (rest.substr(0, name.size()) == name) {
        out += value;
        // Lands on the semicolon, and the loop's ++i steps past it. Output is not decoded again,
        // so "&amp;lt;" gives "&lt;".
        i += name.size();
        decoded = true;
        break;
      }
    }
    if (!decoded && !rest.empty() && rest[0] == '#') {
      const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      std::size_t j = hex ? 2 : 1;
      unsigned long value = 0;
      std::size_t digits = 0;
      // Eight digits at most keep the value within a 32-bit unsigned long. With a ninth digit the
      // semicolon test below fails and the reference stays as text.
      for (; j < rest.size() && digits < 8; ++j, ++digits) {
        const char c = rest[j];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
      }
      if (digits > 0 && j < rest.size() && rest[j] == ';') {
        appendCodePoint(out, value);
        // For "&#65;" at i = 0, j is 3 in "#65;", so i becomes 4, the semicolon.
        i += j + 1;
        decoded = true;
      }
    }
    if (!decoded) out += '&';
  }
  return out;
}

// Appends `text` with runs of white space collapsed to one space.
void appendCollapsed(std::string& out, std::string_view text, std::size_t limit) {
  for (char c : text) {
    if (out.size() >= limit) return;
    if (isSpace(c)) {
      // Looks at what is already in `out`, so runs collapse across calls too: "a " followed by "
      // b" gives "a b". Leading white space is dropped.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::vector<std::pair<std::string, std::string>> attributes;

  // The first of duplicate attributes wins. A missing attribute and an empty one both give an
  // empty string.
  std::string attribute(std::string_view wanted) const {
    for (const auto& [key, value] : attributes) {
      if (key == wanted) return value;
    }
    return {};
  }
};

// Reads a tag starting at html[position] == '<'; returns the position after
// its '>' (or the end of the text).
std::size_t readTag(std::string_view html, std::size_t position, Tag& tag) {
  std::size_t i = position + 1;
  if (i < html.size() && html[i] == '/') {
    tag.closing = true;
    ++i;
  }
  while (i < html.size() && isNameChar(html[i])) tag.name += asciiLower(html[i++]);
  while (i < html.size() && html[i] != '>') {
    if (isSpace(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    std::string key;
    while (i < html.size() && isNameChar(html[i])) key += asciiLower(html[i++]);
    // Skipping one character here guarantees progress; without it the loop would never end.
    if (key.empty()) {  // a stray '=' or '<'
      ++i;
      continue;
    }
    while (i < html.size() && isSpace(html[i])) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && isSpace(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        // A quoted value may contain '>' or white space; only the matching quote ends it.
        const std::size_t end = html.find(quote, i);
        const std::size_t stop = end == std::string_view::npos ? html.size() : end;
        value = decodeEntities(html.substr(i, stop - i));
        i = end == std::string_view::npos ? html.size() : end + 1;
      } else {
        const std::size_t start = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '>') ++i;
        value = decodeEntities(html.substr(start, i - start));
      }
    }
    // Attributes past the limit are still parsed, so the end of the tag is found correctly, but
    // they are not kept.
    if (tag.attributes.size() < 64) tag.attributes.emplace_back(std::move(key), std::move(value));
  }
  return i < html.size() ? i + 1 : html.size();
}

bool isMediaTag(std::string_view name) { return name == "video" || name == "audio"; }
bool isFormTag(std::string_view name) {
  return name == "form" || name == "input" || name == "select" || name == "textarea" || name == "button";
}

// Skips raw text up to the closing tag `</name`, case-insensitively.
std::size_t skipRawText(std::string_view html, std::size_t position, std::string_view name, std::string* content) {
  for (std::size_t i = position; i + 1 < html.size(); ++i) {
    // Matches a prefix, so white space or other characters may stand between the name and '>'.
    if (html[i] == '<' && html[i + 1] == '/' && asciiStartsWithIgnoreCase(html.substr(i + 2), name)) {
      if (content != nullptr) *content = std::string(html.substr(position, i - position));
      const std::size_t close = html.find('>', i);
      return close == std::string_view::npos ? html.size() : close + 1;
    }
  }
  if (content != nullptr) *content = std::string(html.substr(position));
  return html.size();
}

}  // namespace

Document scanHtml(std::string_view html) {
  Document document;
  bool titleSeen = false;
  constexpr std::size_t kNoLink = static_cast<std::size_t>(-1);
  std::size_t openLink = kNoLink;  // index of the link whose text is being read
  std::string linkText;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      const std::size_t next = html.find('<', i);
      const std::size_t stop = next == std::string_view::npos ? html.size() : next;
      // Decoding follows the split at '<', so "&lt;b&gt;" becomes text and is never read as a tag.
      const std::string text = decodeEntities(html.substr(i, stop - i));
      appendCollapsed(document.text, text, kMaxDocumentText);
      if (openLink != kNoLink) appendCollapsed(linkText, text, 4096);
      i = stop;
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
      const std::size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    // In "a < b" the '<' is followed by a space, so it is kept and the text stays "a < b".
    if (i + 1 >= html.size() || !(isNameChar(html[i + 1]) || html[i + 1] == '/')) {
      appendCollapsed(document.text, "<", kMaxDocumentText);  // a lone '<' is text
      ++i;
      continue;
    }
    Tag tag;
    i = readTag(html, i, tag);
    if (tag.closing) {
      if (tag.name == "a" && openLink != kNoLink) {
        document.links[openLink].text = trimmed(linkText);
        openLink = kNoLink;
      }
      if (tag.name == "p" || tag.name == "div" || tag.name == "li" || tag.name == "h1" || tag.name == "h2") {
        // Keeps neighbouring blocks apart: "<p>one</p><p>two</p>" gives "one two".
        appendCollapsed(document.text, " ", kMaxDocumentText);
      }
      continue;
    }
    if (tag.name == "title") {
      std::string content;
      // Read as raw text, so the title doesn't enter the document text. Later titles are skipped
      // as well, but the first one stands, even if empty.
      i = skipRawText(html, i, "title", &content);
      if (!titleSeen) {
        std::string title;
        appendCollapsed(title, decodeEntities(content), 4096);
        document.title = trimmed(title);
        titleSeen = true;
      }
    } else if (tag.name == "script" || tag.name == "style") {
      if (tag.name == "script" && !tag.attribute("src").empty() && document.resources.size() < kMaxDocumentItems) {
        document.resources.push_back({"script", tag.attribute("src")});
      }
      // The body is skipped with or without a src, since a '<' in code would otherwise be read as
      // a tag.
      i = skipRawText(html, i, tag.name, nullptr);
    } else if (tag.name == "html") {
      if (document.rootAttributes.empty()) document.rootAttributes = tag.attributes;
    } else if (tag.name == "a") {
      // A new link ends one still open, so links don't nest and each keeps the text read up to
      // that point.
      if (openLink != kNoLink) document.links[openLink].text = trimmed(linkText);
      openLink = kNoLink;
      // At the cap openLink stays kNoLink, so this link's text still reaches the document text but
      // no entry.
      if (document.links.size() < kMaxDocumentItems) {
        document.links.push_back({tag.attribute("href"), {}});
        openLink = document.links.size() - 1;
        linkText.clear();
      }
    } else if (tag.name == "img") {
      if (!tag.attribute("src").empty() && document.resources.size() < kMaxDocumentItems) {
        document.resources.push_back({"img", tag.attribute("src")});
      }
    } else if (tag.name == "link") {
      if (!tag.attribute("href").empty() && document.resources.size() < kMaxDocumentItems) {
        document.resources.push_back({"link", tag.attribute("href")});
      }
    } else if (tag.name == "br") {
      appendCollapsed(document.text, " ", kMaxDocumentText);
    }
    // Separate from the chain above, since these tags have no branch there.
    if (isMediaTag(tag.name) && document.media.size() < kMaxDocumentItems) {
      document.media.push_back({tag.name, tag.attribute("type"), tag.attribute("name"), tag.attribute("src")});
    } else if (isFormTag(tag.name) && document.forms.size() < kMaxDocumentItems) {
      document.forms.push_back(
          {tag.name, tag.attribute("type"), tag.attribute("name"), tag.attribute(tag.name == "form" ? "action" : "src")});
    }
  }
  // A link still open at the end of the input gets the text gathered so far.
  if (openLink != kNoLink) document.links[openLink].text = trimmed(linkText);
  document.text = trimmed(std::move(document.text));
  return document;
}

Document plainTextDocument(std::string_view text) {
  Document document;
  // No decoding or tag scanning here: '<' and '&' stay literal, and only white space changes.
  appendCollapsed(document.text, text, kMaxDocumentText);
  document.text = trimmed(std::move(document.text));
  return document;
}

void setRootAttribute(Document& document, std::string_view name, std::string_view value) {
  for (auto& [key, current] : document.rootAttributes) {
    // An exact comparison. Scanned names are lower case, so a name with capitals would add a
    // second entry instead of replacing.
    if (key == name) {
      current = std::string(value);
      return;
    }
  }
  document.rootAttributes.emplace_back(std::string(name), std::string(value));
}

}  // namespace vell::standin

// The stand-in engine's document: not a DOM, just what tests look at — the
// title, the visible text, the links, the media and form elements, the
// sub-resources the page would load, and the attributes of the root element.
// The scanner is tolerant like a browser: any byte string gives a document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vell::standin {

struct DocumentLink {
  std::string href;  // as written in the attribute (entities decoded)
  std::string text;  // the link's text, spaces collapsed
};

struct DocumentElement {
  std::string tag;   // lower case: video, audio, form, input, select, textarea, button
  std::string type;  // the type attribute, or ""
  std::string name;  // the name attribute, or ""
  std::string src;   // src (media) or action (form), or ""
};

struct DocumentResource {
  std::string kind;  // "img", "script" or "link"
  std::string url;   // as written
};

struct Document {
  std::string title;
  std::string text;  // visible text, spaces collapsed
  std::vector<DocumentLink> links;
  std::vector<DocumentElement> media;
  std::vector<DocumentElement> forms;
  std::vector<DocumentResource> resources;
  std::vector<std::pair<std::string, std::string>> rootAttributes;  // of <html>, in order
};

// Limits that keep a hostile page small.
inline constexpr std::size_t kMaxDocumentText = 1 << 20;
inline constexpr std::size_t kMaxDocumentItems = 1000;

Document scanHtml(std::string_view html);

// A plain-text document: its text only.
Document plainTextDocument(std::string_view text);

// Sets or replaces a root attribute (the stand-in's answer to scripts that
// change the root element's dataset).
void setRootAttribute(Document& document, std::string_view name, std::string_view value);

}  // namespace vell::standin

/*
 * Turns a document into one JSON object and back, for handing it between processes. Writing walks
 * the document in a fixed member order and passes its strings through wellFormedUtf8; reading asks
 * for the same member names, so a change on one side needs its match on the other. Media and form
 * elements share one pair of helpers because they have the same shape. Errors while reading travel
 * up as a Status, and the first one ends the read.
 */
#include "standin/model/document_json.h"

#include "standin/model/text_codec.h"

namespace vell::standin {
namespace {

// Writes one member, the key and its array, so the caller must be inside an open object. Empty
// strings are written too, which gives each element the same four members that readElements asks
// for.
void writeElements(json::Writer& writer, std::string_view key, const std::vector<DocumentElement>& elements) {
  writer.key(key);
  writer.beginArray();
  for (const DocumentElement& element : elements) {
    writer.beginObject();
    writer.key("tag");
    writer.string(wellFormedUtf8(element.tag));
    writer.key("type");
    writer.string(wellFormedUtf8(element.type));
    writer.key("name");
    writer.string(wellFormedUtf8(element.name));
    writer.key("src");
    writer.string(wellFormedUtf8(element.src));
    writer.endObject();
  }
  writer.endArray();
}

// Appends to `elements` without clearing it; readDocument passes vectors it has just reset. An
// error part way leaves the elements read so far in place.
Status readElements(const json::Value& value, std::vector<DocumentElement>& elements) {
  auto reader = json::Reader::elementsOf(value);
  if (!reader) return fail(reader.error());
  while (!reader->atEnd()) {
    const json::Value* element = *reader->next();
    std::string_view tag, type, name, src;
    VELL_TRY(json::readObject(*element, {json::text("tag", tag), json::text("type", type), json::text("name", name),
                                         json::text("src", src)}));
    // The views only borrow their characters, so they are copied into strings that the document
    // owns.
    elements.push_back({std::string(tag), std::string(type), std::string(name), std::string(src)});
  }
  return {};
}

}  // namespace

// The round trip is exact only for well-formed text: a title holding the single byte 0xFF is
// written as U+FFFD and reads back as the three bytes EF BF BD.
void writeDocument(json::Writer& writer, const Document& document) {
  writer.beginObject();
  writer.key("title");
  writer.string(wellFormedUtf8(document.title));
  writer.key("text");
  writer.string(wellFormedUtf8(document.text));
  writer.key("links");
  writer.beginArray();
  for (const DocumentLink& link : document.links) {
    writer.beginObject();
    writer.key("href");
    writer.string(wellFormedUtf8(link.href));
    writer.key("text");
    writer.string(wellFormedUtf8(link.text));
    writer.endObject();
  }
  writer.endArray();
  writeElements(writer, "media", document.media);
  writeElements(writer, "forms", document.forms);
  writer.key("resources");
  writer.beginArray();
  for (const DocumentResource& resource : document.resources) {
    writer.beginObject();
    writer.key("kind");
    writer.string(wellFormedUtf8(resource.kind));
    writer.key("url");
    writer.string(wellFormedUtf8(resource.url));
    writer.endObject();
  }
  writer.endArray();
  // Root attributes are written as an array of two-element arrays, such as
  // [["lang","en"],["dir","ltr"]], which keeps their order, as the members of an object need not.
  writer.key("rootAttributes");
  writer.beginArray();
  for (const auto& [name, value] : document.rootAttributes) {
    writer.beginArray();
    writer.string(wellFormedUtf8(name));
    writer.string(wellFormedUtf8(value));
    writer.endArray();
  }
  writer.endArray();
  writer.endObject();
}

Status readDocument(const json::Value& value, Document& document) {
  // Starting from an empty document keeps old links or elements from mixing with the new ones.
  // After a failure the document may hold the parts read before the error, so use it only on
  // success.
  document = Document{};
  std::string_view title, text;
  const json::Value* links = nullptr;
  const json::Value* media = nullptr;
  const json::Value* forms = nullptr;
  const json::Value* resources = nullptr;
  const json::Value* attributes = nullptr;
  // The array members are taken as plain values here and walked below. Those steps dereference the
  // pointers with no null test, relying on a successful readObject to have set each one.
  VELL_TRY(json::readObject(value, {json::text("title", title), json::text("text", text), json::anyValue("links", links),
                                    json::anyValue("media", media), json::anyValue("forms", forms),
                                    json::anyValue("resources", resources), json::anyValue("rootAttributes", attributes)}));
  document.title = title;
  document.text = text;
  auto linkReader = json::Reader::elementsOf(*links);
  if (!linkReader) return fail(linkReader.error());
  while (!linkReader->atEnd()) {
    std::string_view href, linkText;
    VELL_TRY(json::readObject(**linkReader->next(), {json::text("href", href), json::text("text", linkText)}));
    document.links.push_back({std::string(href), std::string(linkText)});
  }
  VELL_TRY(readElements(*media, document.media));
  VELL_TRY(readElements(*forms, document.forms));
  auto resourceReader = json::Reader::elementsOf(*resources);
  if (!resourceReader) return fail(resourceReader.error());
  while (!resourceReader->atEnd()) {
    std::string_view kind, url;
    VELL_TRY(json::readObject(**resourceReader->next(), {json::text("kind", kind), json::text("url", url)}));
    document.resources.push_back({std::string(kind), std::string(url)});
  }
  auto attributeReader = json::Reader::elementsOf(*attributes);
  if (!attributeReader) return fail(attributeReader.error());
  while (!attributeReader->atEnd()) {
    // Each attribute must be an array of exactly two texts. ["lang"] fails when the second element
    // is fetched, and ["lang","en","x"] fails the atEnd() test after the value.
    auto pair = attributeReader->nextArray();
    if (!pair) return fail(pair.error());
    auto name = pair->next();
    if (!name) return fail(name.error());
    auto nameText = json::readText(**name);
    auto attributeValue = pair->next();
    if (!nameText || !attributeValue) return fail(Error::InvalidObject);
    auto valueText = json::readText(**attributeValue);
    if (!valueText || !pair->atEnd()) return fail(Error::InvalidObject);
    document.rootAttributes.emplace_back(std::string(*nameText), std::string(*valueText));
  }
  return {};
}

}  // namespace vell::standin

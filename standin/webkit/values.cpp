/*
 * Gives the value objects their reference counting, text conversion and log descriptions. Arrays
 * and dictionaries take one reference to each non-null item when built and drop it when destroyed,
 * so the caller still has its own references to release. describeReference looks a raw pointer up
 * among the live objects before reading anything through it, so a stale one can still be logged.
 */
#include "standin/webkit/values.h"

#include "standin/model/text_codec.h"

namespace vell::standin {

std::string StringObject::utf8() const { return utf8FromUtf16(text); }

ArrayObject::ArrayObject(std::vector<const Object*> items, std::uint64_t pageTag)
    : Object(kType, pageTag), items(std::move(items)) {
  // Goes through this->items because the parameter of the same name has been moved from and is
  // empty by now.
  for (const Object* item : this->items) {
    if (item != nullptr) retainObject(item);
  }
}

ArrayObject::~ArrayObject() {
  for (const Object* item : items) {
    if (item != nullptr) releaseObject(item);
  }
}

DictionaryObject::DictionaryObject(std::vector<std::pair<std::u16string, const Object*>> entries,
                                   std::uint64_t pageTag)
    : Object(kType, pageTag), entries(std::move(entries)) {
  for (const auto& entry : this->entries) {
    // Just the values are counted; the keys are strings the vector owns.
    if (entry.second != nullptr) retainObject(entry.second);
  }
}

DictionaryObject::~DictionaryObject() {
  for (const auto& entry : entries) {
    if (entry.second != nullptr) releaseObject(entry.second);
  }
}

StringObject* makeString(std::string_view utf8, std::uint64_t pageTag) {
  std::u16string text;
  utf16FromUtf8(utf8, text);
  return makeObject<StringObject>(std::move(text), pageTag);
}

UrlObject* makeUrl(std::string_view text, std::uint64_t pageTag) {
  return makeObject<UrlObject>(std::string(text), pageTag);
}

std::string describeReference(const void* reference) {
  if (reference == nullptr) return "null";
  Object* object = findLiveObject(reference);
  if (object == nullptr) return "dead reference";
  std::string description(objectTypeName(object->type()));
  if (object->type() == ObjectType::String) {
    std::string text = static_cast<StringObject*>(object)->utf8();
    // Keeps log lines short: 250 bytes of text become the first 200 and three dots, while exactly
    // 200 stay whole.
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    description += " \"" + text + "\"";
  } else if (object->type() == ObjectType::URL) {
    description += " " + static_cast<UrlObject*>(object)->text;
  } else if (object->type() == ObjectType::Boolean) {
    description += static_cast<BooleanObject*>(object)->value ? " true" : " false";
  }
  return description;
}

}  // namespace vell::standin

// The stand-in's value objects: strings, addresses, requests, responses,
// data, errors, arrays, dictionaries, numbers and security origins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/webkit/object.h"

namespace vell::standin {

class StringObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::String;
  StringObject(std::u16string text, std::uint64_t pageTag = 0) : Object(kType, pageTag), text(std::move(text)) {}
  std::string utf8() const;  // lone surrogates replaced
  std::u16string text;
};

class UrlObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::URL;
  UrlObject(std::string text, std::uint64_t pageTag = 0) : Object(kType, pageTag), text(std::move(text)) {}
  std::string text;  // as given (the engine keeps the text and parses it when asked)
};

class UrlRequestObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::URLRequest;
  UrlRequestObject(std::string url, std::string method, std::uint64_t pageTag)
      : Object(kType, pageTag), url(std::move(url)), method(std::move(method)) {}
  std::string url;
  std::string method;
};

class UrlResponseObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::URLResponse;
  explicit UrlResponseObject(std::uint64_t pageTag) : Object(kType, pageTag) {}
  std::string url;
  std::int32_t status = 0;
  std::string mimeType;
  std::int64_t expectedLength = -1;  // -1 unknown
  bool attachment = false;
  std::string suggestedFilename;
};

class DataObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Data;
  DataObject(std::string bytes, std::uint64_t pageTag) : Object(kType, pageTag), bytes(std::move(bytes)) {}
  std::string bytes;
};

class ErrorObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Error;
  ErrorObject(std::string domain, int code, std::string description, std::string failingUrl, std::uint64_t pageTag)
      : Object(kType, pageTag), domain(std::move(domain)), code(code), description(std::move(description)),
        failingUrl(std::move(failingUrl)) {}
  std::string domain;
  int code;
  std::string description;  // English
  std::string failingUrl;
};

// Holds one reference to each non-null item.
class ArrayObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Array;
  ArrayObject(std::vector<const Object*> items, std::uint64_t pageTag);
  ~ArrayObject() override;
  std::vector<const Object*> items;
};

class DictionaryObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Dictionary;
  DictionaryObject(std::vector<std::pair<std::u16string, const Object*>> entries, std::uint64_t pageTag);
  ~DictionaryObject() override;
  std::vector<std::pair<std::u16string, const Object*>> entries;
};

class BooleanObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Boolean;
  BooleanObject(bool value, std::uint64_t pageTag) : Object(kType, pageTag), value(value) {}
  bool value;
};

class UInt64Object : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::UInt64;
  UInt64Object(std::uint64_t value, std::uint64_t pageTag) : Object(kType, pageTag), value(value) {}
  std::uint64_t value;
};

class SecurityOriginObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::SecurityOrigin;
  SecurityOriginObject(std::string text, std::uint64_t pageTag) : Object(kType, pageTag), text(std::move(text)) {}
  std::string text;  // scheme://host[:port]
};

// Conversions between engine references and objects.
template <typename T>
inline T toRef(const Object* object) {
  return reinterpret_cast<T>(object);
}

// A new +1 string of UTF-8 text; malformed text gives an empty string, as in
// the engine.
StringObject* makeString(std::string_view utf8, std::uint64_t pageTag);
UrlObject* makeUrl(std::string_view text, std::uint64_t pageTag);

// Short description of any engine reference for log lines ("WKString \"x\"").
std::string describeReference(const void* reference);

}  // namespace vell::standin

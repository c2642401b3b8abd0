#include "standin/webkit/message_body.h"

#include <string_view>

#include "standin/model/text_codec.h"
#include "standin/webkit/values.h"

namespace vell::standin {

void writeMessageBody(json::Writer& writer, const void* body) {
  const Object* object = body != nullptr ? findLiveObject(body) : nullptr;
  writer.key("bodyType");
  if (object != nullptr && object->type() == ObjectType::String) {
    writer.string("string");
    writer.key("body");
    writer.string(wellFormedUtf8(static_cast<const StringObject*>(object)->utf8()));
  } else if (object != nullptr && object->type() == ObjectType::UInt64) {
    writer.string("uint64");
    writer.key("body");
    writer.unsignedInteger(static_cast<const UInt64Object*>(object)->value);
  } else if (object != nullptr && object->type() == ObjectType::Boolean) {
    writer.string("boolean");
    writer.key("body");
    writer.boolean(static_cast<const BooleanObject*>(object)->value);
  } else {
    writer.string("none");
  }
}

Object* readMessageBody(const json::Value& message, std::uint64_t pageTag) {
  const json::Value* type = message.find("bodyType");
  const json::Value* body = message.find("body");
  if (type == nullptr || !type->isString() || body == nullptr) return nullptr;
  const std::string_view kind = type->string();
  if (kind == "string" && body->isString()) return makeString(body->string(), pageTag);
  if (kind == "uint64") {
    if (auto value = json::readInteger<std::uint64_t>(*body)) return makeObject<UInt64Object>(*value, pageTag);
  }
  if (kind == "boolean" && body->isBool()) return makeObject<BooleanObject>(body->boolean(), pageTag);
  return nullptr;
}

}  // namespace vell::standin

// Arbitrary bytes through the JSON reader and writer.
//  - A text either parses or fails with one of the reader's own error names.
//  - A parsed tree written back is never longer than the text (compact form,
//    escapes only where the text had them or longer), parses again to an
//    equal tree, and writing that tree gives the same bytes again.
//  - A buffer one byte short fails with NoSpaceLeft after filling it exactly.
//  - RapidJSON's SAX reader, made as strict as ours by its handler, accepts
//    exactly the same texts and sees the same values. It serves only as an
//    independent second opinion; where it differs by design (a NUL byte ends
//    its text, numbers beyond a double's range) the comparison is skipped.
//  - The typed readers agree with each other on every value of the tree.
// RapidJSON's internal stack adds to a null pointer before its first
// allocation; that is its own matter, so only its functions skip the check.
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#pragma clang attribute pop

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/arena.h"
#include "common/json.h"
#include "common/text.h"

namespace {

using vell::Error;
namespace json = vell::json;

void require(bool condition) {
  if (!condition) std::abort();
}

// One canonical line of events per value, for comparing the two readers.
void appendEvent(std::string& out, char tag, std::string_view text = {}) {
  out += tag;
  out += std::to_string(text.size());
  out += ':';
  out.append(text);
}

void describeTree(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Kind::Null: appendEvent(out, 'n'); break;
    case json::Kind::Bool: appendEvent(out, value.boolean() ? 't' : 'f'); break;
    case json::Kind::Number: appendEvent(out, 'N', value.numberText()); break;
    case json::Kind::String: appendEvent(out, 'S', value.string()); break;
    case json::Kind::Array:
      appendEvent(out, '[');
      for (const json::Value& element : value.elements()) describeTree(element, out);
      appendEvent(out, ']');
      break;
    case json::Kind::Object:
      appendEvent(out, '{');
      for (json::Member member : value.members()) {
        appendEvent(out, 'K', member.name());
        describeTree(member.value(), out);
      }
      appendEvent(out, '}');
      break;
  }
}

// RapidJSON leaves duplicate names, depth and lone low surrogates (which it
// decodes to bytes that are not UTF-8) to the handler.
struct StrictHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StrictHandler> {
  std::string events;
  std::vector<std::vector<std::string>> names;  // of each open object
  int depth = 0;

  bool Null() { appendEvent(events, 'n'); return true; }
  bool Bool(bool b) { appendEvent(events, b ? 't' : 'f'); return true; }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    appendEvent(events, 'N', {text, length});
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    appendEvent(events, 'S', {text, length});
    return vell::isValidUtf8({text, length});
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    const std::string name(text, length);
    for (const std::string& seen : names.back()) {
      if (seen == name) return false;
    }
    names.back().push_back(name);
    appendEvent(events, 'K', name);
    return vell::isValidUtf8(name);
  }
  bool StartObject() { names.emplace_back(); appendEvent(events, '{'); return ++depth <= json::kMaxDepth; }
  bool EndObject(rapidjson::SizeType) { names.pop_back(); appendEvent(events, '}'); --depth; return true; }
  bool StartArray() { appendEvent(events, '['); return ++depth <= json::kMaxDepth; }
  bool EndArray(rapidjson::SizeType) { appendEvent(events, ']'); --depth; return true; }
};

void compareWithRapidJson(std::string_view text, const json::Value* tree) {
  if (text.find('\0') != std::string_view::npos) return;
  StrictHandler handler;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
  if (result.Code() == rapidjson::kParseErrorNumberTooBig) return;
  require(result.IsError() == (tree == nullptr));
  if (tree != nullptr) {
    std::string ours;
    describeTree(*tree, ours);
    require(ours == handler.events);
  }
}

// Readers that take the same value in different ways must agree.
void checkTypedReaders(const json::Value& value) {
  constexpr std::string_view kWords[] = {"0", "a", "b"};
  (void)json::readEnum(value, kWords, {.indices = true, .digitStrings = true});
  (void)json::readText(value, {.maxBytes = 3});
  for (bool integral : {false, true}) {
    const json::NumberForms forms{.integral = integral, .digitStrings = true};
    const auto asSigned = json::readSigned(value, INT64_MIN, INT64_MAX, forms);
    const auto asUnsigned = json::readUnsigned(value, UINT64_MAX, forms);
    if (asSigned.ok() && *asSigned >= 0) require(asUnsigned.ok() && *asUnsigned == static_cast<std::uint64_t>(*asSigned));
    if (asUnsigned.ok() && *asUnsigned <= INT64_MAX) require(asSigned.ok() && *asSigned == static_cast<std::int64_t>(*asUnsigned));
    constexpr std::int64_t kExact = std::int64_t{1} << 53;  // doubles hold every integer below
    if (value.isNumber() && asSigned.ok() && *asSigned > -kExact && *asSigned < kExact) {
      const auto asDouble = json::readNumber(value);
      require(asDouble.ok() && *asDouble == static_cast<double>(*asSigned));
    }
  }
  if (value.isArray()) {
    for (const json::Value& element : value.elements()) checkTypedReaders(element);
  } else if (value.isObject()) {
    for (json::Member member : value.members()) checkTypedReaders(member.value());
  }
}

bool isReaderError(Error error) {
  switch (error) {
    case Error::UnexpectedEndOfInput:
    case Error::InvalidNumber:
    case Error::InvalidCharacter:
    case Error::SyntaxError:
    case Error::DuplicateField:
    case Error::NestingTooDeep:
    case Error::OutOfMemory:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(1 << 20);
  const auto parsed = json::parse(text, arena);
  if (!parsed) {
    require(isReaderError(parsed.error()));
    if (parsed.error() != Error::OutOfMemory) compareWithRapidJson(text, nullptr);
    return 0;
  }
  const json::Value& tree = **parsed;
  compareWithRapidJson(text, &tree);
  checkTypedReaders(tree);

  std::vector<char> first(size);
  json::Writer writer(first.data(), first.size());
  writer.value(tree);
  const auto length = writer.finish();
  require(length.ok());

  const auto again = json::parse(std::string_view(first.data(), *length), arena);
  require(again.ok() && json::equal(**again, tree));
  std::vector<char> second(*length);
  json::Writer rewriter(second.data(), second.size());
  rewriter.value(**again);
  const auto secondLength = rewriter.finish();
  require(secondLength.ok() && *secondLength == *length &&
          std::memcmp(first.data(), second.data(), *length) == 0);

  std::vector<char> shortBuffer(*length - 1 + 8, '\x5A');
  json::Writer cramped(shortBuffer.data(), *length - 1);
  cramped.value(tree);
  const auto crampedLength = cramped.finish();
  require(!crampedLength.ok() && crampedLength.error() == Error::NoSpaceLeft && cramped.size() == *length - 1);
  require(std::memcmp(shortBuffer.data(), first.data(), *length - 1) == 0);
  for (std::size_t i = *length - 1; i < shortBuffer.size(); ++i) require(shortBuffer[i] == '\x5A');
  return 0;
}

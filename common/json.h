// The system's one JSON reader and one JSON writer.
//
// Reading is strict RFC 8259 and all-or-nothing: `parse` turns a whole text
// into an immutable tree in the caller's arena, or returns one named error and
// no tree. Typed code then walks the tree with `Reader` (values in order) or
// maps an object onto a record with `readObject` and a list of `Field`s.
//
// Errors of `parse`. Faults of the grammar are reported in the order of the
// text (the first one wins); duplicate names and memory are looked at only
// once the whole grammar is right.
//   UnexpectedEndOfInput  the text ends before the value is complete (also an
//                         empty or blank text, and a string cut inside a
//                         UTF-8 sequence or an escape)
//   InvalidNumber         a malformed number: "01", "1.", ".5", "-", "+1", "1e"
//   InvalidCharacter      bytes that are not well-formed UTF-8 anywhere, a raw
//                         control character inside a string, an escaped lone
//                         surrogate (\ud800 without its pair, or \udc00 alone)
//   SyntaxError           any other byte where it may not stand, including any
//                         text after the value (only space, tab, line feed and
//                         carriage return may follow it)
//   DuplicateField        a member name twice in one object, at any depth
//                         (compared after unescaping)
//   NestingTooDeep        more than kMaxDepth nested arrays and objects
//   OutOfMemory           the arena's limit was reached
//   TooLarge              a text of 4 GiB or more
// The parser never returns UnexpectedToken: that name is kept for typed
// reading, where it means "a value of the wrong kind".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/arena.h"
#include "common/defect.h"
#include "common/function_ref.h"
#include "common/result.h"

namespace vell::json {

// Arrays and objects nest at most this deep, in reading and in writing, so
// that whatever the writer produces the reader accepts.
inline constexpr int kMaxDepth = 64;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Member;
class MemberRange;

// One value of a parsed tree. Values live in the arena given to `parse` and
// stay valid until that arena is reset; they never change.
class Value {
 public:
  constexpr Value() = default;  // null; only the parser makes other values

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  // Reading a value as a kind it is not is a defect: test the kind first,
  // or use the typed readers below, which report UnexpectedToken instead.
  bool boolean() const;
  // A number's text exactly as written ("-0", "1E+2"); see readInteger and
  // readNumber for its value.
  std::string_view numberText() const;
  // A string unescaped to UTF-8. It may hold NUL bytes (written as \u0000),
  // so use its length; a NUL is also stored after its last byte.
  std::string_view string() const;
  // The string, or the number's text: for values that may be written either way.
  std::string_view text() const;

  // Number of elements or members.
  std::size_t size() const;
  std::span<const Value> elements() const;
  MemberRange members() const;  // in the order of the text
  // The member's value, or nullptr when the object has no member of that name.
  const Value* find(std::string_view name) const;

 private:
  friend struct TreeBuilder;
  constexpr Value(Kind kind, bool flag, std::uint32_t size, const void* data)
      : kind_(kind), flag_(flag), size_(size), data_(data) {}

  Kind kind_ = Kind::Null;
  bool flag_ = false;        // a boolean's value
  std::uint32_t size_ = 0;   // bytes of text, elements or members
  const void* data_ = nullptr;  // text; elements; members as name and value pairs
};

class Member {
 public:
  std::string_view name() const { return pair_[0].string(); }
  const Value& value() const { return pair_[1]; }

 private:
  friend class MemberRange;
  explicit Member(const Value* pair) : pair_(pair) {}
  const Value* pair_;
};

class MemberRange {
 public:
  class Iterator {
   public:
    Member operator*() const { return Member(pair_); }
    Iterator& operator++() { pair_ += 2; return *this; }
    bool operator==(const Iterator& other) const { return pair_ == other.pair_; }

   private:
    friend class MemberRange;
    explicit Iterator(const Value* pair) : pair_(pair) {}
    const Value* pair_;
  };

  Iterator begin() const { return Iterator(pairs_); }
  Iterator end() const { return Iterator(pairs_ + 2 * count_); }
  std::size_t size() const { return count_; }
  Member operator[](std::size_t index) const {
    return Member(pairs_ + 2 * checkIndex(index, count_));
  }

 private:
  friend class Value;
  MemberRange(const Value* pairs, std::size_t count) : pairs_(pairs), count_(count) {}
  const Value* pairs_;
  std::size_t count_;
};

// Parses `text` as exactly one JSON value; see the top of this file for the
// errors. On success the tree (strings and number texts included) lives in
// `arena` and does not refer to `text`. A failed parse may leave unreachable
// bytes in the arena; they go with its next reset.
Result<const Value*> parse(std::string_view text, Arena& arena);

// Same kind and content; members compared in order, numbers by their text.
bool equal(const Value& a, const Value& b);

// ---------------------------------------------------------------------------
// Typed reading of single values. Each reports UnexpectedToken for a value of
// a kind it does not take.

// Which forms an integer may be written in besides a plain JSON integer.
struct NumberForms {
  bool integral = false;      // a number with an integral value: 5.0, 5e0, 0.5e1
  bool digitStrings = false;  // a string holding a number, "5" ("5.0" too with `integral`)
};

// Integers: a fraction (or, without `integral`, any fraction or exponent
// part) gives InvalidNumber; a value outside [min, max] gives Overflow; a
// string that holds no JSON number gives InvalidCharacter.
Result<std::int64_t> readSigned(const Value& value, std::int64_t min, std::int64_t max,
                                NumberForms forms = {});
Result<std::uint64_t> readUnsigned(const Value& value, std::uint64_t max, NumberForms forms = {});

// Any integer type, bounded by the type's own range.
template <typename T>
Result<T> readInteger(const Value& value, NumberForms forms = {}) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if constexpr (std::is_signed_v<T>) {
    auto read = readSigned(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), forms);
    if (!read) return fail(read.error());
    return static_cast<T>(*read);
  } else {
    auto read = readUnsigned(value, std::numeric_limits<T>::max(), forms);
    if (!read) return fail(read.error());
    return static_cast<T>(*read);
  }
}

// The nearest double. A number too large for a double gives Overflow; one
// too small to tell from zero reads as zero (with its sign).
Result<double> readNumber(const Value& value);

Result<bool> readBool(const Value& value);

struct TextLimits {
  std::size_t maxBytes = SIZE_MAX;  // longer strings give ValueTooLong
  bool allowNul = false;  // a NUL (\u0000) gives InvalidCharacter unless allowed,
                          // since most texts end up NUL-terminated
};
Result<std::string_view> readText(const Value& value, TextLimits limits = {});

// Which forms an enumeration may be written in besides its exact word.
struct EnumForms {
  bool indices = false;       // a JSON integer that is an index into the words
  bool digitStrings = false;  // a string holding such an index, "2"
};
// The index of the value's word in `words` (which are in the enumeration's
// order). An index is written plainly: no sign, fraction, exponent or leading
// zero. A string or (with `indices`) a number that names no entry gives
// InvalidEnumTag.
Result<std::size_t> readEnum(const Value& value, std::span<const std::string_view> words,
                             EnumForms forms = {});

// ---------------------------------------------------------------------------
// A cursor over values in order, for code that takes "the next value": the
// elements of an array, or a single value on its own.
class Reader {
 public:
  Reader() = default;  // no values
  explicit Reader(const Value& single) : next_(&single), end_(&single + 1) {}
  // The elements of `array`; UnexpectedToken when it is not an array.
  static Result<Reader> elementsOf(const Value& array);

  bool atEnd() const { return next_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - next_); }
  // The value that `next` would give, or nullptr at the end.
  const Value* peek() const { return atEnd() ? nullptr : next_; }
  // Takes the next value; UnexpectedToken when there is none (the reader
  // met the end of its array where a value was wanted).
  Result<const Value*> next();
  // Takes the next value, which must be an array, and reads its elements.
  Result<Reader> nextArray();

 private:
  Reader(const Value* begin, const Value* end) : next_(begin), end_(end) {}
  const Value* next_ = nullptr;
  const Value* end_ = nullptr;
};

// ---------------------------------------------------------------------------
// Objects mapped onto records. A module lists the members it knows:
//
//   Status readRule(const json::Value& value, Rule& rule) {
//     return json::readObject(value, {
//         json::text("origin", rule.origin).maxBytes(320),
//         json::enumeration("mode", rule.mode, kModeWords).digitStrings(),
//         json::integer("hits", rule.hits).optional().presence(rule.hasHits),
//         json::text("note", rule.note).optional().nullable(),
//     });
//   }
//
// Members are read in the order of the text and the first failing one ends
// the read with its error; then a required member that was absent gives
// MissingField. A field's destination is written only when its member is
// present and not null, so it keeps the caller's default otherwise.
// What a member that no field names means.
enum class Unknown : bool {
  Refuse,  // UnknownField: the record's shape is closed
  Ignore,  // other members belong to someone else (message envelopes)
};

class Field {
 public:
  // An absent member is accepted.
  Field optional() const { Field f = *this; f.required_ = false; return f; }
  // A null value is accepted and leaves the destination as it is.
  Field nullable() const { Field f = *this; f.nullable_ = true; return f; }
  // Set to whether the member was present with a non-null value.
  Field presence(bool& present) const { Field f = *this; f.present_ = &present; return f; }

  // Integers: accept 5.0 and 5e0. Enumerations never do.
  Field integral() const;
  // Integers: accept "5"; enumerations: accept an index in a string, "2".
  Field digitStrings() const;
  // Enumerations: accept the index as a JSON integer.
  Field indices() const;
  // Texts: longer strings give ValueTooLong.
  Field maxBytes(std::size_t limit) const;
  // Texts: accept NUL bytes.
  Field allowNul() const;

 private:
  enum class Type : std::uint8_t { Text, Bool, Signed, Unsigned, Number, Enum, AnyValue, Custom };

  Field(std::string_view name, Type type, void* target) : name_(name), type_(type), target_(target) {}
  Status read(const Value& value) const;

  friend Status readObject(const Value&, std::span<const Field>, Unknown);
  friend Field text(std::string_view, std::string_view&);
  friend Field boolean(std::string_view, bool&);
  friend Field number(std::string_view, double&);
  friend Field anyValue(std::string_view, const Value*&);
  friend Field custom(std::string_view, FunctionRef<Status(const Value&)>);
  template <typename T> friend Field integer(std::string_view, T&);
  template <typename E> friend Field enumeration(std::string_view, E&, std::span<const std::string_view>);

  std::string_view name_;
  Type type_;
  bool required_ = true;
  bool nullable_ = false;
  bool* present_ = nullptr;
  void* target_;
  NumberForms numberForms_;
  EnumForms enumForms_;
  TextLimits textLimits_;
  std::int64_t min_ = 0;
  std::uint64_t max_ = 0;
  void (*storeSigned_)(void*, std::int64_t) = nullptr;
  void (*storeUnsigned_)(void*, std::uint64_t) = nullptr;  // integers and enumeration indices
  std::span<const std::string_view> words_;
  // Refers to the caller's callable: build the field list in the call that
  // reads it (or keep the callable alive as long as the list).
  std::optional<FunctionRef<Status(const Value&)>> custom_;
};

// The text stays in the parse's arena.
Field text(std::string_view name, std::string_view& out);
Field boolean(std::string_view name, bool& out);
// Any number, as the nearest double (readNumber).
Field number(std::string_view name, double& out);
// Any value, kept as a tree for later reading.
Field anyValue(std::string_view name, const Value*& out);
// The callable reads the value itself (nested objects, arrays, odd forms).
Field custom(std::string_view name, FunctionRef<Status(const Value&)> read);

// An integer bounded by the range of T: out of range gives Overflow.
template <typename T>
Field integer(std::string_view name, T& out) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  Field field(name, Field::Type::Unsigned, &out);
  if constexpr (std::is_signed_v<T>) {
    field.type_ = Field::Type::Signed;
    field.min_ = std::numeric_limits<T>::min();
    field.max_ = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    field.storeSigned_ = [](void* target, std::int64_t v) { *static_cast<T*>(target) = static_cast<T>(v); };
  } else {
    field.max_ = std::numeric_limits<T>::max();
    field.storeUnsigned_ = [](void* target, std::uint64_t v) { *static_cast<T*>(target) = static_cast<T>(v); };
  }
  return field;
}

// An enumeration (or integer) E whose value i is named words[i].
template <typename E>
Field enumeration(std::string_view name, E& out, std::span<const std::string_view> words) {
  Field field(name, Field::Type::Enum, &out);
  field.words_ = words;
  field.storeUnsigned_ = [](void* target, std::uint64_t i) { *static_cast<E*>(target) = static_cast<E>(i); };
  return field;
}

// Reads the object `value` through `fields` (at most kMaxFields): a value
// that is not an object gives UnexpectedToken.
inline constexpr std::size_t kMaxFields = 64;
Status readObject(const Value& value, std::span<const Field> fields, Unknown unknown = Unknown::Refuse);
inline Status readObject(const Value& value, std::initializer_list<Field> fields,
                         Unknown unknown = Unknown::Refuse) {
  return readObject(value, std::span<const Field>(fields.begin(), fields.size()), unknown);
}

// ---------------------------------------------------------------------------
// Compact JSON into a caller's fixed buffer. Members and elements come out in
// the order they are written. The first error sticks: later calls write
// nothing, and `finish` reports it:
//   NoSpaceLeft       the buffer is full (nothing is written past its end)
//   InvalidCharacter  a key or string that is not well-formed UTF-8
//   InvalidNumber     a raw number text that is not a JSON number
//   NestingTooDeep    more than kMaxDepth nested arrays and objects
// Using the writer out of order (a key outside an object, a value where a
// key is due, a second top-level value, an unmatched end, finishing an
// unfinished document) is a defect.
class Writer {
 public:
  Writer(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view text);
  template <typename T>
  void integer(T number) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "write booleans with boolean()");
    if constexpr (std::is_signed_v<T>) writeSigned(number); else writeUnsigned(number);
  }
  void unsignedInteger(std::uint64_t number) { writeUnsigned(number); }
  void boolean(bool flag);
  void null();
  // A number given as its JSON text (for example one taken from a parsed tree).
  void rawNumber(std::string_view text);
  // A whole parsed value.
  void value(const Value& tree);

  // One member of the open object: key(name) and then the value through
  // string, integer, boolean or null. Only a text, an integer, a bool or
  // nullptr is taken: nothing converts to a bool on its way in.
  void member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  template <typename T>
    requires std::is_integral_v<T>
  void member(std::string_view name, T number) {
    key(name);
    if constexpr (std::is_same_v<T, bool>) boolean(number); else integer(number);
  }
  void member(std::string_view name, std::nullptr_t) {
    key(name);
    null();
  }

  // The length of the finished document, or the first error.
  Result<std::size_t> finish();
  // Bytes written so far; exact also after an error.
  std::size_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  void writeSigned(std::int64_t number);
  void writeUnsigned(std::uint64_t number);
  void beforeValue();
  void afterValue();
  void begin(bool object);
  void end(bool object);
  void put(std::string_view bytes);
  void putQuoted(std::string_view text);
  void setError(Error error);

  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool failed_ = false;
  Error error_ = Error::InternalError;
  // Open containers; beyond kMaxDepth only counted (the error is set then).
  bool isObject_[kMaxDepth] = {};
  bool hasItems_[kMaxDepth] = {};
  int depth_ = 0;
  int excessDepth_ = 0;
  bool keyPending_ = false;
  bool done_ = false;  // the top-level value is complete
};

// Writes one JSON text and its NUL into `out` through `write(Writer&)`;
// false when it does not fit.
template <typename Write>
bool writeTerminated(char* out, std::size_t capacity, Write write) {
  if (capacity == 0) return false;
  Writer writer(out, capacity - 1);
  write(writer);
  auto length = writer.finish();
  if (!length) return false;
  out[*length] = '\0';
  return true;
}

}  // namespace vell::json

#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "common/text.h"
#include "common/utf.h"

// The tokenizer is our own rather than RapidJSON's SAX reader: that reader
// takes a NUL byte for the end of the text (so "[1]\0junk" passes), accepts an
// escaped lone low surrogate, refuses valid numbers above a double's range
// ("1e400"), and reports a leading zero or a truncated text under the same
// codes as unrelated faults, so each of our error names would need a second
// look at the text anyway.
//
// Parsing runs the same grammar twice. The first pass checks everything but
// duplicate names and counts what the tree needs; the second builds the tree
// into storage of exactly that size, so the arena is asked once per kind of
// storage and a hostile text cannot make the parser grow buffers.

namespace vell::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text being read and the position in it.
struct Input {
  std::string_view text;
  std::size_t at = 0;

  bool atEnd() const { return at == text.size(); }
  char peek() const { return text[at]; }
  unsigned char byte() const { return static_cast<unsigned char>(text[at]); }
  const char* here() const { return text.data() + at; }

  void skipWhitespace() {
    while (at < text.size()) {
      const char c = text[at];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at;
    }
  }
};

// The error for a byte that may not stand where it is: malformed UTF-8 is
// named as such wherever it occurs, anything else is a syntax error.
Error unexpectedByte(const Input& in) {
  char32_t unused;
  if (in.byte() >= 0x80 && decodeUtf8(in.text, in.at, unused) == 0) return Error::InvalidCharacter;
  return Error::SyntaxError;
}

// True when the bytes from `offset` to the end of `text` begin a well-formed
// sequence that the end cut short: inside a string that means the text was
// truncated, not that it holds a bad byte.
bool isCutShortUtf8(std::string_view text, std::size_t offset) {
  const unsigned char lead = static_cast<unsigned char>(text[offset]);
  const std::size_t available = text.size() - offset;
  const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || available >= needed) return false;
  if (available == 1) return true;  // every lead byte has some valid continuation
  // The second byte decides validity; later ones only need to be continuations.
  char padded[4] = {'\x80', '\x80', '\x80', '\x80'};
  std::memcpy(padded, text.data() + offset, available);
  char32_t unused;
  return decodeUtf8(std::string_view(padded, needed), 0, unused) != 0;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?  -- a number that stops
// early is InvalidNumber even at the end of the text, since "1." or "-" is a
// malformed number whatever might have followed.
Status scanNumber(Input& in) {
  const auto digitHere = [&] { return !in.atEnd() && isDigit(in.peek()); };
  const auto skipDigits = [&] { while (digitHere()) ++in.at; };
  if (!in.atEnd() && in.peek() == '-') ++in.at;
  if (!digitHere()) return fail(Error::InvalidNumber);
  if (in.peek() == '0') {
    ++in.at;
    if (digitHere()) return fail(Error::InvalidNumber);  // leading zero
  } else {
    skipDigits();
  }
  if (!in.atEnd() && in.peek() == '.') {
    ++in.at;
    if (!digitHere()) return fail(Error::InvalidNumber);
    skipDigits();
  }
  if (!in.atEnd() && (in.peek() == 'e' || in.peek() == 'E')) {
    ++in.at;
    if (!in.atEnd() && (in.peek() == '+' || in.peek() == '-')) ++in.at;
    if (!digitHere()) return fail(Error::InvalidNumber);
    skipDigits();
  }
  return {};
}

bool isJsonNumber(std::string_view text) {
  Input in{text};
  return scanNumber(in).ok() && in.atEnd();
}

Status scanLiteral(Input& in, std::string_view word) {
  for (char expected : word) {
    if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
    if (in.peek() != expected) return fail(unexpectedByte(in));
    ++in.at;
  }
  return {};
}

Result<char32_t> scanHex4(Input& in) {
  char32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
    const int digit = hexValue(in.peek());
    if (digit < 0) return fail(unexpectedByte(in));
    value = value * 16 + static_cast<char32_t>(digit);
    ++in.at;
  }
  return value;
}

// After "\u": one code point, joining a surrogate pair. Escaped surrogates
// that do not pair up would become bytes that are not UTF-8, so they are
// refused here rather than decoded.
Result<char32_t> scanUnicodeEscape(Input& in) {
  auto first = scanHex4(in);
  if (!first) return first;
  if (*first >= 0xDC00 && *first <= 0xDFFF) return fail(Error::InvalidCharacter);
  if (*first < 0xD800 || *first > 0xDBFF) return first;
  if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
  if (in.peek() != '\\') return fail(Error::InvalidCharacter);
  ++in.at;
  if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
  if (in.peek() != 'u') return fail(Error::InvalidCharacter);
  ++in.at;
  auto second = scanHex4(in);
  if (!second) return second;
  if (*second < 0xDC00 || *second > 0xDFFF) return fail(Error::InvalidCharacter);
  return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
}

Result<std::size_t> scanEscape(Input& in, char* out) {
  ++in.at;  // the backslash
  if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
  char plain;
  switch (in.peek()) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      ++in.at;
      auto codePoint = scanUnicodeEscape(in);
      if (!codePoint) return fail(codePoint.error());
      char bytes[4];
      const std::size_t length = encodeUtf8(*codePoint, bytes);
      if (out != nullptr) std::memcpy(out, bytes, length);
      return length;
    }
    default:
      return fail(unexpectedByte(in));
  }
  ++in.at;
  if (out != nullptr) *out = plain;
  return std::size_t{1};
}

// The bytes from `at` that a string copies unchanged one by one: printable
// ASCII other than the quote and the backslash.
std::size_t plainAsciiRun(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++end;
  }
  return end - at;
}

// The string whose opening quote is at the current position. Writes the
// unescaped bytes to `out` unless it is null (the counting pass) and gives
// their number.
Result<std::uint32_t> scanString(Input& in, char* out) {
  ++in.at;  // the opening quote
  std::size_t length = 0;
  for (;;) {
    // Runs of plain bytes are copied whole: most of a text is such runs.
    const std::size_t run = plainAsciiRun(in.text, in.at);
    if (run > 0) {
      if (out != nullptr) std::memcpy(out + length, in.here(), run);
      in.at += run;
      length += run;
    }
    if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
    const unsigned char c = in.byte();
    if (c == '"') {
      ++in.at;
      // Unescaping never lengthens a string and the text is below 4 GiB.
      return static_cast<std::uint32_t>(length);
    }
    if (c == '\\') {
      auto written = scanEscape(in, out == nullptr ? nullptr : out + length);
      if (!written) return fail(written.error());
      length += *written;
    } else if (c < 0x20) {
      return fail(Error::InvalidCharacter);
    } else {
      char32_t unused;
      const std::size_t sequence = c < 0x80 ? 1 : decodeUtf8(in.text, in.at, unused);
      if (sequence == 0) {
        return fail(isCutShortUtf8(in.text, in.at) ? Error::UnexpectedEndOfInput : Error::InvalidCharacter);
      }
      if (out != nullptr) std::memcpy(out + length, in.here(), sequence);
      in.at += sequence;
      length += sequence;
    }
  }
}

template <typename Sink>
Status readString(Input& in, Sink& sink, int depth) {
  char* out = sink.stringOutput();
  auto length = scanString(in, out);
  if (!length) return fail(length.error());
  return sink.string(out, *length, depth);
}

// A member name and its colon.
template <typename Sink>
Status readKey(Input& in, Sink& sink) {
  in.skipWhitespace();
  if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
  if (in.peek() != '"') return fail(unexpectedByte(in));
  char* out = sink.stringOutput();
  auto length = scanString(in, out);
  if (!length) return fail(length.error());
  VELL_TRY(sink.key(out, *length));
  in.skipWhitespace();
  if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
  if (in.peek() != ':') return fail(unexpectedByte(in));
  ++in.at;
  return {};
}

template <typename Sink>
Status readScalar(Input& in, Sink& sink, int depth) {
  const char c = in.peek();
  if (c == '"') return readString(in, sink, depth);
  if (c == '-' || isDigit(c)) {
    const std::size_t start = in.at;
    VELL_TRY(scanNumber(in));
    return sink.number(in.text.data() + start, static_cast<std::uint32_t>(in.at - start), depth);
  }
  if (c == '+' || c == '.') return fail(Error::InvalidNumber);
  if (c == 't') { VELL_TRY(scanLiteral(in, "true")); return sink.literal(Kind::Bool, true, depth); }
  if (c == 'f') { VELL_TRY(scanLiteral(in, "false")); return sink.literal(Kind::Bool, false, depth); }
  if (c == 'n') { VELL_TRY(scanLiteral(in, "null")); return sink.literal(Kind::Null, false, depth); }
  return fail(unexpectedByte(in));
}

// The whole grammar, without recursion: the open containers are a fixed
// stack of kMaxDepth, so no text can exhaust the machine's stack.
template <typename Sink>
Status parseDocument(std::string_view text, Sink& sink) {
  Input in{text};
  bool isObject[kMaxDepth];
  std::uint32_t counts[kMaxDepth];  // values completed inside each open container
  int depth = 0;
  for (;;) {
    in.skipWhitespace();
    if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
    const char c = in.peek();
    if (c == '[' || c == '{') {
      if (depth == kMaxDepth) return fail(Error::NestingTooDeep);
      ++in.at;
      isObject[depth] = c == '{';
      counts[depth] = 0;
      ++depth;
      in.skipWhitespace();
      if (in.atEnd() || in.peek() != (c == '{' ? '}' : ']')) {
        if (c == '{') VELL_TRY(readKey(in, sink));
        continue;
      }
      ++in.at;
      --depth;
      VELL_TRY(sink.close(isObject[depth], 0, depth));
    } else {
      VELL_TRY(readScalar(in, sink, depth));
    }
    // A value is complete: what follows closes containers until a comma asks
    // for the next value.
    for (;;) {
      in.skipWhitespace();
      if (depth == 0) return in.atEnd() ? Status{} : fail(unexpectedByte(in));
      if (in.atEnd()) return fail(Error::UnexpectedEndOfInput);
      ++counts[depth - 1];
      const char next = in.peek();
      if (next == ',') {
        ++in.at;
        if (isObject[depth - 1]) VELL_TRY(readKey(in, sink));
        break;
      }
      if (next != (isObject[depth - 1] ? '}' : ']')) return fail(unexpectedByte(in));
      ++in.at;
      --depth;
      VELL_TRY(sink.close(isObject[depth], counts[depth], depth));
    }
  }
}

// First pass: how much storage the tree needs.
struct Census {
  std::uint64_t slots = 0;      // array elements, member names and member values
  std::uint64_t textBytes = 0;  // strings and number texts, each with a NUL after it
  std::uint32_t maxMembers = 0;

  char* stringOutput() { return nullptr; }
  Status string(const char*, std::uint32_t length, int depth) {
    textBytes += length + 1u;
    slots += depth > 0;
    return {};
  }
  Status key(const char*, std::uint32_t length) {
    textBytes += length + 1u;
    ++slots;
    return {};
  }
  Status number(const char*, std::uint32_t length, int depth) { return string(nullptr, length, depth); }
  Status literal(Kind, bool, int depth) {
    slots += depth > 0;
    return {};
  }
  Status close(bool object, std::uint32_t count, int depth) {
    if (object) maxMembers = std::max(maxMembers, count);
    slots += depth > 0;
    return {};
  }
};

}  // namespace

// Second pass: builds the tree into storage sized by the census. Finished
// values wait on a stack that grows down from the top of the slot storage
// while the children of closed containers settle at its bottom; every value
// is in one of the two places, so the census count is always enough.
struct TreeBuilder {
  Value* slots;
  std::uint32_t slotCount;
  std::uint32_t settled = 0;  // slots[0, settled) belong to closed containers
  std::uint32_t stackTop;     // slots[stackTop, slotCount) wait, newest first
  char* text;                 // next free byte of the text storage
  std::uint32_t* order;       // scratch for the duplicate check
  Value root;

  void push(const Value& value, int depth) {
    if (depth == 0) {
      root = value;
    } else {
      check(stackTop > settled, "JSON census too small");
      slots[--stackTop] = value;
    }
  }
  // Finishes the text just placed at `text` (a string unescaped there, or
  // a number copied there).
  void pushText(Kind kind, std::uint32_t length, int depth) {
    push(Value(kind, false, length, text), depth);
    text[length] = '\0';
    text += length + 1u;
  }
  char* stringOutput() { return text; }
  Status string(const char*, std::uint32_t length, int depth) {
    pushText(Kind::String, length, depth);
    return {};
  }
  Status key(const char*, std::uint32_t length) { return string(nullptr, length, 1); }
  Status number(const char* digits, std::uint32_t length, int depth) {
    std::memcpy(text, digits, length);
    pushText(Kind::Number, length, depth);
    return {};
  }
  Status literal(Kind kind, bool flag, int depth) {
    push(Value(kind, flag, 0, nullptr), depth);
    return {};
  }
  Status close(bool object, std::uint32_t count, int depth) {
    const std::uint32_t used = object ? 2 * count : count;
    Value* waiting = slots + stackTop;
    std::reverse(waiting, waiting + used);
    Value* children = slots + settled;
    std::copy(waiting, waiting + used, children);  // forward copy: children <= waiting
    settled += used;
    stackTop += used;
    if (object) VELL_TRY(checkNames(children, count));
    push(Value(object ? Kind::Object : Kind::Array, false, count, used == 0 ? nullptr : children), depth);
    return {};
  }
  // Sorting the names bounds the work for any object, where comparing every
  // pair would let one large object cost quadratic time.
  Status checkNames(const Value* pairs, std::uint32_t count) {
    if (count < 2) return {};
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    const auto name = [&](std::uint32_t i) { return pairs[2 * i].string(); };
    std::sort(order, order + count, [&](std::uint32_t a, std::uint32_t b) { return name(a) < name(b); });
    for (std::uint32_t i = 1; i < count; ++i) {
      if (name(order[i - 1]) == name(order[i])) return fail(Error::DuplicateField);
    }
    return {};
  }
};

Result<const Value*> parse(std::string_view text, Arena& arena) {
  // Every length and count in the tree is 32-bit.
  if (text.size() >= UINT32_MAX) return fail(Error::TooLarge);
  Census census;
  VELL_TRY(parseDocument(text, census));

  Value* slots = nullptr;
  if (census.slots > 0) {
    slots = arena.allocateArray<Value>(census.slots);
    if (slots == nullptr) return fail(Error::OutOfMemory);
  }
  char* textStorage = nullptr;
  if (census.textBytes > 0) {
    textStorage = static_cast<char*>(arena.allocate(census.textBytes, 1));
    if (textStorage == nullptr) return fail(Error::OutOfMemory);
  }
  std::uint32_t* order = nullptr;
  if (census.maxMembers >= 2) {
    order = arena.allocateArray<std::uint32_t>(census.maxMembers);
    if (order == nullptr) return fail(Error::OutOfMemory);
  }
  Value* root = arena.make<Value>();
  if (root == nullptr) return fail(Error::OutOfMemory);

  const auto slotCount = static_cast<std::uint32_t>(census.slots);
  TreeBuilder builder{slots, slotCount, 0, slotCount, textStorage, order, Value()};
  const Status built = parseDocument(text, builder);
  if (!built) {
    // The census pass accepted the grammar; only names can fail now.
    check(built.error() == Error::DuplicateField, "JSON passes disagree");
    return fail(built.error());
  }
  check(builder.settled == slotCount && builder.stackTop == slotCount, "JSON census mismatch");
  *root = builder.root;
  return static_cast<const Value*>(root);
}

// ---------------------------------------------------------------------------
// Values

bool Value::boolean() const {
  check(kind_ == Kind::Bool, "JSON value is not a boolean");
  return flag_;
}

std::string_view Value::numberText() const {
  check(kind_ == Kind::Number, "JSON value is not a number");
  return {static_cast<const char*>(data_), size_};
}

std::string_view Value::string() const {
  check(kind_ == Kind::String, "JSON value is not a string");
  return {static_cast<const char*>(data_), size_};
}

std::string_view Value::text() const {
  check(kind_ == Kind::String || kind_ == Kind::Number, "JSON value has no text");
  return {static_cast<const char*>(data_), size_};
}

std::size_t Value::size() const {
  check(kind_ == Kind::Array || kind_ == Kind::Object, "JSON value is not a container");
  return size_;
}

std::span<const Value> Value::elements() const {
  check(kind_ == Kind::Array, "JSON value is not an array");
  return {static_cast<const Value*>(data_), size_};
}

MemberRange Value::members() const {
  check(kind_ == Kind::Object, "JSON value is not an object");
  return MemberRange(static_cast<const Value*>(data_), size_);
}

const Value* Value::find(std::string_view name) const {
  for (Member member : members()) {
    if (member.name() == name) return &member.value();
  }
  return nullptr;
}

bool equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.boolean() == b.boolean();
    case Kind::Number:
    case Kind::String: return a.text() == b.text();
    case Kind::Array: {
      const auto left = a.elements();
      const auto right = b.elements();
      return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                        [](const Value& x, const Value& y) { return equal(x, y); });
    }
    case Kind::Object: {
      if (a.size() != b.size()) return false;
      const MemberRange left = a.members();
      const MemberRange right = b.members();
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].name() != right[i].name() || !equal(left[i].value(), right[i].value())) return false;
      }
      return true;
    }
  }
  defect("invalid JSON kind");
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

// A well-formed JSON number taken apart. The exponent saturates far beyond
// any digit count a text below 4 GiB can hold, so arithmetic on it and the
// digit counts cannot overflow and the saturated value still decides right.
struct Decimal {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
  bool hasExponent = false;
  std::int64_t exponent = 0;
};

constexpr std::int64_t kExponentCap = 1'000'000'000'000;

Decimal splitDecimal(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  const auto digitsFrom = [&](std::size_t start) {
    while (i < text.size() && isDigit(text[i])) ++i;
    return text.substr(start, i - start);
  };
  if (text[i] == '-') { d.negative = true; ++i; }
  d.whole = digitsFrom(i);
  if (i < text.size() && text[i] == '.') { ++i; d.fraction = digitsFrom(i); }
  if (i < text.size()) {  // 'e' or 'E'
    d.hasExponent = true;
    ++i;
    bool negativeExponent = false;
    if (text[i] == '+' || text[i] == '-') { negativeExponent = text[i] == '-'; ++i; }
    for (; i < text.size(); ++i) {
      d.exponent = std::min(kExponentCap, d.exponent * 10 + (text[i] - '0'));
    }
    if (negativeExponent) d.exponent = -d.exponent;
  }
  return d;
}

struct Magnitude {
  bool negative;
  std::uint64_t value;
};

// The integer a number denotes, exactly: 1.5e1 is 15, 1.25e1 is no integer.
Result<Magnitude> integerValue(std::string_view numberText, bool allowIntegral) {
  const Decimal d = splitDecimal(numberText);
  if (!allowIntegral && (!d.fraction.empty() || d.hasExponent)) return fail(Error::InvalidNumber);
  const std::size_t total = d.whole.size() + d.fraction.size();
  const auto digitAt = [&](std::size_t i) {
    return i < d.whole.size() ? d.whole[i] : d.fraction[i - d.whole.size()];
  };
  std::size_t first = 0;
  while (first < total && digitAt(first) == '0') ++first;
  if (first == total) return Magnitude{d.negative, 0};
  std::size_t last = total - 1;
  while (digitAt(last) == '0') --last;
  // Scale of the last significant digit: value = digits[first..last] * 10^scale.
  const std::int64_t scale = d.exponent - static_cast<std::int64_t>(d.fraction.size()) +
                             static_cast<std::int64_t>(total - 1 - last);
  if (scale < 0) return fail(Error::InvalidNumber);
  if (static_cast<std::int64_t>(last - first + 1) + scale > 20) return fail(Error::Overflow);
  std::uint64_t value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned>(digitAt(i) - '0'), &value)) {
      return fail(Error::Overflow);
    }
  }
  for (std::int64_t i = 0; i < scale; ++i) {
    if (__builtin_mul_overflow(value, 10u, &value)) return fail(Error::Overflow);
  }
  return Magnitude{d.negative, value};
}

Result<Magnitude> readMagnitude(const Value& value, NumberForms forms) {
  std::string_view text;
  if (value.isNumber()) {
    text = value.numberText();
  } else if (value.isString() && forms.digitStrings) {
    text = value.string();
    if (!isJsonNumber(text)) return fail(Error::InvalidCharacter);
  } else {
    return fail(Error::UnexpectedToken);
  }
  return integerValue(text, forms.integral);
}

// Decimal position of the leading significant digit (1 for 1..9, 0 for
// 0.1..0.9, -1 for 0.01..), for telling underflow from overflow.
std::int64_t leadingDigitPosition(const Decimal& d) {
  std::size_t zeros = 0;
  while (zeros < d.whole.size() && d.whole[zeros] == '0') ++zeros;
  if (zeros < d.whole.size()) return static_cast<std::int64_t>(d.whole.size() - zeros) + d.exponent;
  zeros = 0;
  while (zeros < d.fraction.size() && d.fraction[zeros] == '0') ++zeros;
  return -static_cast<std::int64_t>(zeros) + d.exponent;
}

// An index written plainly: "0" or digits without a leading zero.
bool plainIndex(std::string_view text, std::size_t& index) {
  if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return false;
  index = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

}  // namespace

Result<std::int64_t> readSigned(const Value& value, std::int64_t min, std::int64_t max, NumberForms forms) {
  auto magnitude = readMagnitude(value, forms);
  if (!magnitude) return fail(magnitude.error());
  const std::uint64_t limit = magnitude->negative ? std::uint64_t{1} << 63 : std::uint64_t{INT64_MAX};
  if (magnitude->value > limit) return fail(Error::Overflow);
  // Two's complement wrap is exact here, also for -2^63.
  const auto number = static_cast<std::int64_t>(magnitude->negative ? 0 - magnitude->value : magnitude->value);
  if (number < min || number > max) return fail(Error::Overflow);
  return number;
}

Result<std::uint64_t> readUnsigned(const Value& value, std::uint64_t max, NumberForms forms) {
  auto magnitude = readMagnitude(value, forms);
  if (!magnitude) return fail(magnitude.error());
  if ((magnitude->negative && magnitude->value != 0) || magnitude->value > max) return fail(Error::Overflow);
  return magnitude->value;
}

Result<double> readNumber(const Value& value) {
  if (!value.isNumber()) return fail(Error::UnexpectedToken);
  const std::string_view text = value.numberText();
  double number = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (status == std::errc::result_out_of_range) {
    const Decimal d = splitDecimal(text);
    if (leadingDigitPosition(d) > 0) return fail(Error::Overflow);
    return d.negative ? -0.0 : 0.0;
  }
  check(status == std::errc() && end == text.data() + text.size(), "JSON number not read whole");
  return number;
}

Result<bool> readBool(const Value& value) {
  if (!value.isBool()) return fail(Error::UnexpectedToken);
  return value.boolean();
}

Result<std::string_view> readText(const Value& value, TextLimits limits) {
  if (!value.isString()) return fail(Error::UnexpectedToken);
  const std::string_view text = value.string();
  if (text.size() > limits.maxBytes) return fail(Error::ValueTooLong);
  if (!limits.allowNul && text.find('\0') != std::string_view::npos) return fail(Error::InvalidCharacter);
  return text;
}

Result<std::size_t> readEnum(const Value& value, std::span<const std::string_view> words, EnumForms forms) {
  std::size_t index = 0;
  if (value.isString()) {
    const std::string_view text = value.string();
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == text) return i;
    }
    if (forms.digitStrings && plainIndex(text, index) && index < words.size()) return index;
    return fail(Error::InvalidEnumTag);
  }
  if (value.isNumber() && forms.indices) {
    if (plainIndex(value.numberText(), index) && index < words.size()) return index;
    return fail(Error::InvalidEnumTag);
  }
  return fail(Error::UnexpectedToken);
}

// ---------------------------------------------------------------------------
// Reader

Result<Reader> Reader::elementsOf(const Value& array) {
  if (!array.isArray()) return fail(Error::UnexpectedToken);
  const auto elements = array.elements();
  return Reader(elements.data(), elements.data() + elements.size());
}

Result<const Value*> Reader::next() {
  if (atEnd()) return fail(Error::UnexpectedToken);
  return next_++;
}

Result<Reader> Reader::nextArray() {
  auto value = next();
  if (!value) return fail(value.error());
  return elementsOf(**value);
}

// ---------------------------------------------------------------------------
// Fields

Field Field::integral() const {
  check(type_ == Type::Signed || type_ == Type::Unsigned, "integral() is for integer fields");
  Field f = *this;
  f.numberForms_.integral = true;
  return f;
}

Field Field::digitStrings() const {
  check(type_ == Type::Signed || type_ == Type::Unsigned || type_ == Type::Enum,
        "digitStrings() is for integer and enumeration fields");
  Field f = *this;
  f.numberForms_.digitStrings = true;
  f.enumForms_.digitStrings = true;
  return f;
}

Field Field::indices() const {
  check(type_ == Type::Enum, "indices() is for enumeration fields");
  Field f = *this;
  f.enumForms_.indices = true;
  return f;
}

Field Field::maxBytes(std::size_t limit) const {
  check(type_ == Type::Text, "maxBytes() is for text fields");
  Field f = *this;
  f.textLimits_.maxBytes = limit;
  return f;
}

Field Field::allowNul() const {
  check(type_ == Type::Text, "allowNul() is for text fields");
  Field f = *this;
  f.textLimits_.allowNul = true;
  return f;
}

Status Field::read(const Value& value) const {
  if (value.isNull() && nullable_) return {};
  switch (type_) {
    case Type::Text: {
      auto text = readText(value, textLimits_);
      if (!text) return fail(text.error());
      *static_cast<std::string_view*>(target_) = *text;
      break;
    }
    case Type::Bool: {
      auto flag = readBool(value);
      if (!flag) return fail(flag.error());
      *static_cast<bool*>(target_) = *flag;
      break;
    }
    case Type::Signed: {
      auto number = readSigned(value, min_, static_cast<std::int64_t>(max_), numberForms_);
      if (!number) return fail(number.error());
      storeSigned_(target_, *number);
      break;
    }
    case Type::Unsigned: {
      auto number = readUnsigned(value, max_, numberForms_);
      if (!number) return fail(number.error());
      storeUnsigned_(target_, *number);
      break;
    }
    case Type::Number: {
      auto number = readNumber(value);
      if (!number) return fail(number.error());
      *static_cast<double*>(target_) = *number;
      break;
    }
    case Type::Enum: {
      auto index = readEnum(value, words_, enumForms_);
      if (!index) return fail(index.error());
      storeUnsigned_(target_, *index);
      break;
    }
    case Type::AnyValue:
      *static_cast<const Value**>(target_) = &value;
      break;
    case Type::Custom:
      VELL_TRY((*custom_)(value));
      break;
  }
  if (present_ != nullptr) *present_ = true;
  return {};
}

Field text(std::string_view name, std::string_view& out) { return Field(name, Field::Type::Text, &out); }
Field boolean(std::string_view name, bool& out) { return Field(name, Field::Type::Bool, &out); }
Field number(std::string_view name, double& out) { return Field(name, Field::Type::Number, &out); }
Field anyValue(std::string_view name, const Value*& out) { return Field(name, Field::Type::AnyValue, &out); }
Field custom(std::string_view name, FunctionRef<Status(const Value&)> read) {
  Field field(name, Field::Type::Custom, nullptr);
  field.custom_ = read;
  return field;
}

Status readObject(const Value& value, std::span<const Field> fields, Unknown unknown) {
  check(fields.size() <= kMaxFields, "too many fields for one JSON object");
  if (!value.isObject()) return fail(Error::UnexpectedToken);
  bool seen[kMaxFields] = {};
  for (const Field& field : fields) {
    if (field.present_ != nullptr) *field.present_ = false;
  }
  for (Member member : value.members()) {
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name_ != member.name()) ++index;
    if (index == fields.size()) {
      if (unknown == Unknown::Refuse) return fail(Error::UnknownField);
      continue;
    }
    seen[index] = true;
    VELL_TRY(fields[index].read(member.value()));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required_ && !seen[i]) return fail(Error::MissingField);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Writer

void Writer::setError(Error error) {
  if (failed_) return;
  failed_ = true;
  error_ = error;
}

// Inline here so that the one-byte puts of punctuation become single stores.
inline void Writer::put(std::string_view bytes) {
  if (failed_) return;
  const std::size_t room = capacity_ - size_;
  const std::size_t count = std::min(bytes.size(), room);
  if (count > 0) std::memcpy(buffer_ + size_, bytes.data(), count);
  size_ += count;
  if (count < bytes.size()) setError(Error::NoSpaceLeft);
}

namespace {

// A byte that a quoted text cannot hold as it is, or that needs the UTF-8 check.
inline bool needsCare(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

}  // namespace

void Writer::putQuoted(std::string_view text) {
  // Most texts (keys, words, ids) are plain ASCII: one copy, nothing to check.
  std::size_t plain = 0;
  while (plain < text.size() && !needsCare(static_cast<unsigned char>(text[plain]))) ++plain;
  if (plain == text.size()) {
    put("\"");
    put(text);
    put("\"");
    return;
  }
  if (!isValidUtf8(text)) {
    setError(Error::InvalidCharacter);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  put("\"");
  std::size_t plainStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    put(text.substr(plainStart, i - plainStart));
    plainStart = i + 1;
    switch (c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\b': put("\\b"); break;
      case '\f': put("\\f"); break;
      case '\n': put("\\n"); break;
      case '\r': put("\\r"); break;
      case '\t': put("\\t"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        put(std::string_view(escape, sizeof escape));
      }
    }
  }
  put(text.substr(plainStart));
  put("\"");
}

// Places the separator a value needs and checks that a value may stand here.
void Writer::beforeValue() {
  if (excessDepth_ > 0) return;  // past the depth limit the error is set and nothing is tracked
  if (depth_ == 0) {
    check(!done_, "a JSON document holds one value");
    return;
  }
  const int top = depth_ - 1;
  if (isObject_[top]) {
    check(keyPending_, "a JSON object member needs its key first");
    keyPending_ = false;
  } else {
    if (hasItems_[top]) put(",");
    hasItems_[top] = true;
  }
}

void Writer::afterValue() {
  if (depth_ == 0 && excessDepth_ == 0) done_ = true;
}

void Writer::begin(bool object) {
  beforeValue();
  if (depth_ == kMaxDepth || excessDepth_ > 0) {
    ++excessDepth_;
    setError(Error::NestingTooDeep);
    return;
  }
  put(object ? "{" : "[");
  isObject_[depth_] = object;
  hasItems_[depth_] = false;
  ++depth_;
}

void Writer::end(bool object) {
  if (excessDepth_ > 0) {
    --excessDepth_;
    return;
  }
  check(depth_ > 0 && isObject_[depth_ - 1] == object, "JSON end does not match its begin");
  check(!keyPending_, "a JSON object key without its value");
  --depth_;
  put(object ? "}" : "]");
  afterValue();
}

void Writer::beginObject() { begin(true); }
void Writer::endObject() { end(true); }
void Writer::beginArray() { begin(false); }
void Writer::endArray() { end(false); }

void Writer::key(std::string_view name) {
  if (excessDepth_ > 0) return;
  check(depth_ > 0 && isObject_[depth_ - 1], "a JSON key outside an object");
  check(!keyPending_, "two JSON keys in a row");
  if (hasItems_[depth_ - 1]) put(",");
  hasItems_[depth_ - 1] = true;
  putQuoted(name);
  put(":");
  keyPending_ = true;
}

void Writer::string(std::string_view text) {
  beforeValue();
  putQuoted(text);
  afterValue();
}

// Decimal digits of an integer are always a JSON number: no check needed.
void Writer::writeSigned(std::int64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  beforeValue();
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  afterValue();
}

void Writer::writeUnsigned(std::uint64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  beforeValue();
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  afterValue();
}

void Writer::boolean(bool flag) {
  beforeValue();
  put(flag ? "true" : "false");
  afterValue();
}

void Writer::null() {
  beforeValue();
  put("null");
  afterValue();
}

void Writer::rawNumber(std::string_view text) {
  beforeValue();
  if (isJsonNumber(text)) put(text); else setError(Error::InvalidNumber);
  afterValue();
}

void Writer::value(const Value& tree) {
  switch (tree.kind()) {
    case Kind::Null: null(); return;
    case Kind::Bool: boolean(tree.boolean()); return;
    case Kind::Number: rawNumber(tree.numberText()); return;
    case Kind::String: string(tree.string()); return;
    case Kind::Array:
      beginArray();
      for (const Value& element : tree.elements()) value(element);
      endArray();
      return;
    case Kind::Object:
      beginObject();
      for (Member member : tree.members()) {
        key(member.name());
        value(member.value());
      }
      endObject();
      return;
  }
}

Result<std::size_t> Writer::finish() {
  if (failed_) return fail(error_);
  check(depth_ == 0 && excessDepth_ == 0 && done_, "unfinished JSON document");
  return size_;
}

}  // namespace vell::json

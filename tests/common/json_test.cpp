/*
 * Checks a JSON library from raw text to typed data and back to text. Texts are parsed into trees
 * held in an Arena; typed readers, record descriptions and a cursor then take values out of those
 * trees, and a Writer puts text into a caller's buffer, closed by finish(). Tables pair an input
 * with the expected value or error, and loops compare the errors by name. Values and the views
 * taken from them belong to the arena, so each test keeps its arena alive while it looks at them.
 * Round trips tie the two halves together by parsing what the writer produced.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/arena.h"
#include "common/json.h"

namespace vell::json {
namespace {

using namespace std::string_literals;

// Folds success and failure into one string, so a single EXPECT_EQ covers both outcomes and a
// mismatch prints the error's name.
std::string describe(const Result<const Value*>& result) {
  return result.ok() ? "ok" : std::string(errorName(result.error()));
}

// Repeats open, then places inner once, then repeats close: nested(2, "[", "]") gives "[[]]". An
// opener that ends in a key needs a value as inner, because {"a":} is not JSON. An opener may hold
// two containers, which is how 32 repeats of {"a":[ reach a depth of 64.
std::string nested(int depth, std::string_view open, std::string_view close, std::string_view inner = "") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// ---------------------------------------------------------------------------
// Conformance: which texts are JSON, and the name of the first fault in those
// that are not. Written from the grammar of RFC 8259.

struct Conformance {
  const char* name;
  // A std::string and not a C string, because some rows hold a NUL byte in the middle and would
  // otherwise be cut there.
  std::string text;
  std::optional<Error> error;  // none: the text parses
};

// Where a text could be faulted in two ways, the row fixes which error wins. "1." is InvalidNumber
// although the text also ends there, while "fals" is UnexpectedEndOfInput. "0x10" is SyntaxError,
// since 0 is already a whole number and x is stray text after it. A byte order mark is well-formed
// UTF-8 in the wrong place, hence SyntaxError; \xFF is malformed anywhere, hence InvalidCharacter.
// Literals such as "\xC2\xA0" "1" are split because a hex escape would take the following digit as
// its own.
const Conformance kConformance[] = {
    // Top-level values of every kind; white space is space, tab, LF and CR only.
    {"number alone", "0", {}},
    {"string alone", "\"x\"", {}},
    {"true alone", "true", {}},
    {"null alone", "null", {}},
    {"empty containers", "[{},[]]", {}},
    {"all four white space bytes", " \t\n\r[ \t\n\r1 \t\n\r, \t\n\r{ \"a\" \t\n\r: \t\n\r2 } ] \t\n\r", {}},
    {"empty text", "", Error::UnexpectedEndOfInput},
    {"blank text", " \t\r\n", Error::UnexpectedEndOfInput},
    {"vertical tab is no white space", "\v1", Error::SyntaxError},
    {"form feed is no white space", "1\f", Error::SyntaxError},
    {"no-break space is no white space", "\xC2\xA0" "1", Error::SyntaxError},
    {"byte order mark", "\xEF\xBB\xBF[]", Error::SyntaxError},

    // Numbers.
    {"negative zero", "-0", {}},
    {"fraction and exponent", "-12.50e+03", {}},
    {"capital exponent without sign", "1E5", {}},
    {"negative exponent with leading zeros", "1e-007", {}},
    {"exponent beyond double range", "1e400", {}},
    {"exponent below double range", "-1e-400", {}},
    {"huge exponent", "1e99999999999999999999", {}},
    {"integer beyond 64 bits", std::string(400, '9'), {}},
    {"leading zero", "01", Error::InvalidNumber},
    {"negative leading zero", "-01", Error::InvalidNumber},
    {"double zero", "[00]", Error::InvalidNumber},
    {"point without fraction", "1.", Error::InvalidNumber},
    {"point before exponent", "1.e5", Error::InvalidNumber},
    {"fraction without integer", ".5", Error::InvalidNumber},
    {"minus alone", "-", Error::InvalidNumber},
    {"minus before letters", "-Infinity", Error::InvalidNumber},
    {"plus sign", "+1", Error::InvalidNumber},
    {"exponent without digits", "1e", Error::InvalidNumber},
    {"exponent sign without digits", "[1e+]", Error::InvalidNumber},
    {"hexadecimal", "0x10", Error::SyntaxError},
    {"two points", "1.5.3", Error::SyntaxError},
    {"not a number", "NaN", Error::SyntaxError},

    // Literals.
    {"literal cut short", "fals", Error::UnexpectedEndOfInput},
    {"literal misspelt", "nul1", Error::SyntaxError},
    {"literal in capitals", "True", Error::SyntaxError},
    {"literal run on", "[truex]", Error::SyntaxError},

    // Strings and escapes.
    {"every short escape", R"("\"\\\/\b\f\n\r\t")", {}},
    {"escaped NUL", R"("a\u0000b")", {}},
    {"surrogate pair", R"("\ud83d\ude00")", {}},
    {"surrogate pair in capitals", R"("\uD83D\uDE00")", {}},
    {"raw UTF-8 of every length", "\"\x7F\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"", {}},
    {"escaped lone high surrogate", R"("\ud800")", Error::InvalidCharacter},
    {"escaped lone low surrogate", R"("\udc00")", Error::InvalidCharacter},
    {"low surrogate before high", R"("\ude00\ud83d")", Error::InvalidCharacter},
    {"high surrogate then plain escape", R"("\ud800\u0041")", Error::InvalidCharacter},
    {"high surrogate then newline escape", R"("\ud800\n")", Error::InvalidCharacter},
    {"high surrogate then text", R"("\ud800x")", Error::InvalidCharacter},
    {"unknown escape", R"("\x41")", Error::SyntaxError},
    {"capital U escape", R"("\U0041")", Error::SyntaxError},
    {"bad hex digit", R"("\u12G4")", Error::SyntaxError},
    {"raw control character", "\"a\x01\"", Error::InvalidCharacter},
    {"raw tab", "\"\t\"", Error::InvalidCharacter},
    {"raw line feed", "\"\n\"", Error::InvalidCharacter},
    {"raw NUL", "\"a\0b\""s, Error::InvalidCharacter},
    {"single quotes", "'a'", Error::SyntaxError},
    {"unterminated string", "\"abc", Error::UnexpectedEndOfInput},
    {"text ends in escape", "\"\\", Error::UnexpectedEndOfInput},
    {"text ends in unicode escape", "\"\\u12", Error::UnexpectedEndOfInput},
    {"text ends after high surrogate", "\"\\ud83d", Error::UnexpectedEndOfInput},
    {"text ends in second escape", "\"\\ud83d\\u", Error::UnexpectedEndOfInput},
    {"text ends inside a character", "\"\xE4\xB8", Error::UnexpectedEndOfInput},
    {"text ends inside four-byte lead", "\"\xF0", Error::UnexpectedEndOfInput},

    // Malformed UTF-8, inside and outside strings.
    {"lone continuation byte", "\"\x80\"", Error::InvalidCharacter},
    {"FF byte", "\"\xFF\"", Error::InvalidCharacter},
    {"overlong two-byte", "\"\xC0\xAF\"", Error::InvalidCharacter},
    {"overlong three-byte", "\"\xE0\x80\xAF\"", Error::InvalidCharacter},
    {"overlong four-byte", "\"\xF0\x80\x80\xAF\"", Error::InvalidCharacter},
    {"encoded surrogate", "\"\xED\xA0\x80\"", Error::InvalidCharacter},
    {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", Error::InvalidCharacter},
    {"character cut by quote", "\"\xE4\xB8\"", Error::InvalidCharacter},
    {"bad continuation", "\"\xE4\x41\xAD\"", Error::InvalidCharacter},
    {"malformed byte in a key", "{\"\xFE\":1}", Error::InvalidCharacter},
    {"malformed byte between values", "[1,\xC0]", Error::InvalidCharacter},
    {"malformed byte after the value", "{} \xFF", Error::InvalidCharacter},

    // Structure.
    {"trailing comma in array", "[1,]", Error::SyntaxError},
    {"trailing comma in object", "{\"a\":1,}", Error::SyntaxError},
    {"leading comma", "[,1]", Error::SyntaxError},
    {"missing comma", "[1 2]", Error::SyntaxError},
    {"missing colon", "{\"a\" 1}", Error::SyntaxError},
    {"bare key", "{a:1}", Error::SyntaxError},
    {"number key", "{1:1}", Error::SyntaxError},
    {"mismatched close", "[1}", Error::SyntaxError},
    {"close without open", "]", Error::SyntaxError},
    {"comment", "/**/1", Error::SyntaxError},
    {"unclosed array", "[1", Error::UnexpectedEndOfInput},
    {"unclosed after comma", "[1,", Error::UnexpectedEndOfInput},
    {"object ends after key", "{\"a\"", Error::UnexpectedEndOfInput},
    {"object ends after colon", "{\"a\":", Error::UnexpectedEndOfInput},

    // Exactly one value.
    {"second value", "1 2", Error::SyntaxError},
    {"second document", "{}{}", Error::SyntaxError},
    {"extra close", "[1]]", Error::SyntaxError},
    {"NUL after the value", "[1]\0junk"s, Error::SyntaxError},
    {"trailing white space is fine", "[1] \n", {}},

    // Duplicate member names, compared after unescaping, at any depth.
    {"same name in different objects", R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", {}},
    {"names differing after a NUL", R"({"a\u0000":1,"a":2})", {}},
    {"duplicate at top", R"({"a":1,"b":2,"a":3})", Error::DuplicateField},
    {"duplicate empty name", R"({"":1,"":2})", Error::DuplicateField},
    {"duplicate through an escape", R"({"a":1,"\u0061":2})", Error::DuplicateField},
    {"duplicate deep inside an array", R"([{"x":[{"y":1,"z":2,"y":3}]}])", Error::DuplicateField},
    {"grammar is checked before names", R"({"a":1,"a":2)", Error::UnexpectedEndOfInput},

    // Depth: 64 nested containers are the limit.
    {"64 arrays", nested(64, "[", "]"), {}},
    {"64 objects", nested(64, "{\"a\":", "}", "1"), {}},
    {"64 mixed", nested(32, "{\"a\":[", "]}", "null"), {}},
    {"65 arrays", nested(65, "[", "]"), Error::NestingTooDeep},
    {"65 objects", nested(65, "{\"a\":", "}", "1"), Error::NestingTooDeep},
    {"a hundred thousand opens", std::string(100000, '['), Error::NestingTooDeep},
};

TEST(JsonParse, ConformanceTable) {
  for (const Conformance& c : kConformance) {
    // A new arena for each row keeps a failed parse from influencing the next one.
    Arena arena;
    auto result = parse(c.text, arena);
    const std::string expected = c.error ? std::string(errorName(*c.error)) : "ok";
    EXPECT_EQ(describe(result), expected) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The tree.

TEST(JsonTree, HoldsKindsOrderTextsAndRawNumbers) {
  Arena arena;
  std::string text =
      R"({"z":[1,-0,1E+2,"s",true,false,null],"a":{"q":"\u0041\u0000\ud83d\ude00","":{}},"m":[]})";
  auto parsed = parse(text, arena);
  ASSERT_TRUE(parsed.ok()) << describe(parsed);
  text.assign(text.size(), '#');  // the tree must not refer to the text

  // The first star unwraps the Result to a pointer and the second follows it, which is why ok() is
  // asserted beforehand.
  const Value& root = **parsed;
  ASSERT_TRUE(root.isObject());
  ASSERT_EQ(root.size(), 3u);
  const MemberRange members = root.members();
  EXPECT_EQ(members[0].name(), "z");
  EXPECT_EQ(members[1].name(), "a");
  EXPECT_EQ(members[2].name(), "m");

  const auto list = members[0].value().elements();
  ASSERT_EQ(list.size(), 7u);
  // Numbers are held as their source text. Converting them on parsing would lose the sign of -0
  // and the spelling of 1E+2.
  EXPECT_EQ(list[0].numberText(), "1");
  EXPECT_EQ(list[1].numberText(), "-0");
  EXPECT_EQ(list[2].numberText(), "1E+2");
  EXPECT_EQ(list[3].string(), "s");
  EXPECT_TRUE(list[4].boolean());
  EXPECT_FALSE(list[5].boolean());
  EXPECT_TRUE(list[6].isNull());

  const Value* q = members[1].value().find("q");
  ASSERT_NE(q, nullptr);
  // Three escapes become six bytes: A, a NUL, and one four-byte character from the surrogate pair.
  // The s suffix keeps the NUL inside the expected string.
  EXPECT_EQ(q->string(), "A\0\xF0\x9F\x98\x80"s);
  // Index size() is 6 here, one past the end of the view. Reading it is valid only because the
  // tree stores a terminator after the text.
  EXPECT_EQ(q->string().data()[q->string().size()], '\0');  // terminated for C calls
  // The empty name is a name like others and can be looked up. A missing name gives a null
  // pointer, and the lookup of "Q" shows that case matters.
  EXPECT_TRUE(members[1].value().find("")->isObject());
  EXPECT_EQ(members[1].value().find("Q"), nullptr);
  EXPECT_TRUE(members[2].value().elements().empty());
}

TEST(JsonTree, StringsOfPlainRunsEscapesAndCharactersUnescapeExactly) {
  // 70000 bytes is more than a 16-bit length can count, and the last case places such a run on
  // both sides of an escape, so long stretches must be copied whole before and after it.
  const std::string longRun(70000, 'r');
  const struct {
    std::string json;
    std::string text;
  } cases[] = {
      {R"("")", ""},
      {R"("plain text, 1 2 3")", "plain text, 1 2 3"},
      {R"("ab\"cd\\ef\ngh\/")", "ab\"cd\\ef\ngh/"},
      {"\"x\xC3\xA9y\\u20acz\xF0\x9F\x98\x80\"", "x\xC3\xA9y\xE2\x82\xACz\xF0\x9F\x98\x80"},
      {"\"" + longRun + "\\t" + longRun + "\"", longRun + "\t" + longRun},
  };
  for (const auto& c : cases) {
    Arena arena;
    auto parsed = parse(c.json, arena);
    // Only the first 40 bytes go into the message, otherwise a failure of the long case would
    // print about 140,000 characters.
    ASSERT_TRUE(parsed.ok()) << c.json.substr(0, 40);
    EXPECT_EQ((*parsed)->string(), c.text) << c.json.substr(0, 40);
  }
}

TEST(JsonTree, ArenaLimitGivesOutOfMemoryAndTheArenaStaysUsable) {
  // Each number alone is longer than the arena's limit of 4096. The tree keeps number texts itself
  // and does not refer to the input, so it cannot be built within that limit.
  const std::string big = "[" + std::string(5000, '1') + "," + std::string(5000, '2') + "]";
  Arena arena(4096);
  EXPECT_EQ(describe(parse(big, arena)), "OutOfMemory");
  // After a failed parse the same arena is reset and used again; the small text must then parse as
  // if nothing had happened.
  arena.reset();
  auto small = parse("[1]", arena);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ((*small)->elements()[0].numberText(), "1");
}

TEST(JsonTree, EqualComparesContentAndOrder) {
  Arena arena;
  // Unwraps without a check, so only texts that parse may be passed. The returned reference stays
  // good after the temporary Result is gone because the Value lies in the arena, which also lets
  // two trees exist side by side for equal().
  const auto value = [&](std::string_view text) -> const Value& { return **parse(text, arena); };
  EXPECT_TRUE(equal(value(R"({"a":[1,"x",null],"b":{}})"), value(R"( { "a" : [ 1 , "\u0078" , null ] , "b" : { } } )")));
  EXPECT_FALSE(equal(value(R"({"a":1,"b":2})"), value(R"({"b":2,"a":1})")));
  EXPECT_FALSE(equal(value("1.0"), value("1")));  // numbers keep their text
  EXPECT_FALSE(equal(value("[1]"), value("[1,1]")));
  EXPECT_FALSE(equal(value("\"1\""), value("1")));
}

// ---------------------------------------------------------------------------
// Typed reading of single values.

struct IntegerCase {
  const char* text;  // a JSON text
  NumberForms forms;
  // Both bounds are inclusive: with min at kMin, the text -9223372036854775808 still reads as a
  // value, and with max at 255, 256 is the first Overflow.
  std::int64_t min, max;
  std::optional<std::int64_t> value;
  Error error;  // when no value
};

// The forms widen what counts as an integer. Plain takes only integer literals, integral also
// takes a fraction or exponent when the value is whole, and digitStrings takes a number inside a
// string. They combine: the string "7.0" needs both.
constexpr NumberForms kPlain{};
constexpr NumberForms kIntegral{.integral = true};
constexpr NumberForms kStrings{.digitStrings = true};
constexpr NumberForms kBoth{.integral = true, .digitStrings = true};
constexpr std::int64_t kMin = INT64_MIN;
constexpr std::int64_t kMax = INT64_MAX;

// With integral, wholeness is judged on the exact value: 0.5e1 is 5 and 500E-2 is 5, but 1.25e1 is
// 12.5 and gives InvalidNumber. 1e400 is whole but out of range, so it is Overflow, while 1e-400
// is a fraction and so InvalidNumber. Zero stays 0 under a huge exponent. A string that is not a
// JSON number, such as "07", gives InvalidCharacter; "7.0" is a number of the wrong form, so
// without integral it gives InvalidNumber.
const IntegerCase kIntegerCases[] = {
    {"5", kPlain, kMin, kMax, 5, {}},
    {"-0", kPlain, 0, 10, 0, {}},
    {"-9223372036854775808", kPlain, kMin, kMax, kMin, {}},
    {"9223372036854775807", kPlain, kMin, kMax, kMax, {}},
    {"-9223372036854775809", kPlain, kMin, kMax, {}, Error::Overflow},
    {"9223372036854775808", kPlain, kMin, kMax, {}, Error::Overflow},
    {"256", kPlain, 0, 255, {}, Error::Overflow},
    {"-1", kPlain, 0, 255, {}, Error::Overflow},
    {"5.0", kPlain, kMin, kMax, {}, Error::InvalidNumber},
    {"5e0", kPlain, kMin, kMax, {}, Error::InvalidNumber},
    {"5.0", kIntegral, kMin, kMax, 5, {}},
    {"5e0", kIntegral, kMin, kMax, 5, {}},
    {"0.5e1", kIntegral, kMin, kMax, 5, {}},
    {"500E-2", kIntegral, kMin, kMax, 5, {}},
    {"-1.5e1", kIntegral, kMin, kMax, -15, {}},
    {"1.25e1", kIntegral, kMin, kMax, {}, Error::InvalidNumber},
    {"0.1", kIntegral, kMin, kMax, {}, Error::InvalidNumber},
    {"1e-400", kIntegral, kMin, kMax, {}, Error::InvalidNumber},
    {"1e400", kIntegral, kMin, kMax, {}, Error::Overflow},
    {"0.000e99999999999999999999", kIntegral, kMin, kMax, 0, {}},
    {"1.8446744073709551615e19", kIntegral, kMin, kMax, {}, Error::Overflow},
    {"\"7\"", kStrings, kMin, kMax, 7, {}},
    {"\"-7\"", kStrings, kMin, kMax, -7, {}},
    {"\"7.0\"", kStrings, kMin, kMax, {}, Error::InvalidNumber},
    {"\"7.0\"", kBoth, kMin, kMax, 7, {}},
    {"\"07\"", kStrings, kMin, kMax, {}, Error::InvalidCharacter},
    {"\" 7\"", kStrings, kMin, kMax, {}, Error::InvalidCharacter},
    {"\"seven\"", kStrings, kMin, kMax, {}, Error::InvalidCharacter},
    {"\"\"", kStrings, kMin, kMax, {}, Error::InvalidCharacter},
    {"\"7\"", kIntegral, kMin, kMax, {}, Error::UnexpectedToken},
    {"true", kBoth, kMin, kMax, {}, Error::UnexpectedToken},
    {"null", kBoth, kMin, kMax, {}, Error::UnexpectedToken},
    {"[7]", kBoth, kMin, kMax, {}, Error::UnexpectedToken},
};

TEST(JsonNumbers, SignedIntegerTable) {
  for (const IntegerCase& c : kIntegerCases) {
    Arena arena;
    // The row's text must be valid JSON, since the parse result is unwrapped unchecked. The errors
    // under test come from the read alone.
    const Value& value = **parse(c.text, arena);
    auto read = readSigned(value, c.min, c.max, c.forms);
    if (c.value) {
      // The streamed message is evaluated only when the assertion fails, so error() is asked only
      // of a failed read; likewise *read below is reached only when a value came back
      // unexpectedly.
      ASSERT_TRUE(read.ok()) << c.text << ": " << errorName(read.error());
      EXPECT_EQ(*read, *c.value) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text << " gave " << *read;
      EXPECT_EQ(errorName(read.error()), errorName(c.error)) << c.text;
    }
  }
}

TEST(JsonNumbers, UnsignedAndTypedWidths) {
  Arena arena;
  const auto value = [&](std::string_view text) -> const Value& { return **parse(text, arena); };
  EXPECT_EQ(*readUnsigned(value("18446744073709551615"), UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(readUnsigned(value("18446744073709551616"), UINT64_MAX).error(), Error::Overflow);
  EXPECT_EQ(*readUnsigned(value("-0"), 1), 0u);
  // A negative number is sound but outside the unsigned range, hence Overflow and not
  // InvalidNumber. The line above shows that -0 still counts as 0.
  EXPECT_EQ(readUnsigned(value("-1"), UINT64_MAX).error(), Error::Overflow);
  // The range follows from the type argument: 4294967295 is the last value of 32 unsigned bits,
  // and for int8_t the limits are -128 and 127.
  EXPECT_EQ(*readInteger<std::uint32_t>(value("4294967295")), 4294967295u);
  EXPECT_EQ(readInteger<std::uint32_t>(value("4294967296")).error(), Error::Overflow);
  EXPECT_EQ(*readInteger<std::int8_t>(value("-128")), -128);
  EXPECT_EQ(readInteger<std::int8_t>(value("128")).error(), Error::Overflow);
}

TEST(JsonNumbers, DoublesWithRangeEdges) {
  Arena arena;
  const auto value = [&](std::string_view text) -> const Value& { return **parse(text, arena); };
  EXPECT_EQ(*readNumber(value("-12.5e-1")), -1.25);
  EXPECT_EQ(*readNumber(value("123456789012345678901234567890")), 1.2345678901234568e29);
  EXPECT_EQ(readNumber(value("1e400")).error(), Error::Overflow);
  // An exponent of 306 fits a double, but the value is -1.234e309, beyond the largest double of
  // about 1.8e308. The check must therefore judge the whole number and not the exponent alone.
  EXPECT_EQ(readNumber(value("-1234e306")).error(), Error::Overflow);
  // Too small is not an error, unlike too large: the value rounds to zero and keeps its sign.
  // Since -0.0 compares equal to 0.0, the sign needs its own signbit check.
  const double tiny = *readNumber(value("-0.0001e-400"));
  EXPECT_EQ(tiny, 0.0);
  EXPECT_TRUE(std::signbit(tiny));
  EXPECT_TRUE(std::signbit(*readNumber(value("-0"))));
  EXPECT_EQ(readNumber(value("\"1\"")).error(), Error::UnexpectedToken);
}

TEST(JsonText, LimitsAndNul) {
  Arena arena;
  const auto value = [&](std::string_view text) -> const Value& { return **parse(text, arena); };
  // The limit counts bytes, not characters, and is inclusive: this one character takes three bytes
  // and just fits.
  EXPECT_EQ(*readText(value("\"\xE4\xB8\xAD\""), {.maxBytes = 3}), "\xE4\xB8\xAD");
  EXPECT_EQ(readText(value("\"abcd\""), {.maxBytes = 3}).error(), Error::ValueTooLong);
  // An escaped NUL is valid JSON and parses, but a text read refuses it unless the caller sets
  // allowNul. Code that hands the text to C functions would otherwise see it cut short.
  EXPECT_EQ(readText(value(R"("a\u0000")")).error(), Error::InvalidCharacter);
  EXPECT_EQ(*readText(value(R"("a\u0000")"), {.allowNul = true}), "a\0"s);
  EXPECT_EQ(readText(value("1")).error(), Error::UnexpectedToken);
}

// The position of a word is its index, from 0 for "pending" to 3 for "unavailable", so the
// expected indices below depend on this order.
constexpr std::string_view kStateWords[] = {"pending", "ready", "changed", "unavailable"};

struct EnumCase {
  const char* text;
  EnumForms forms;
  std::optional<std::size_t> index;
  Error error;
};

// UnexpectedToken means that the forms do not admit this kind of value, InvalidEnumTag that the
// kind is admitted but names nothing. So a bare 2 without indices gives the former, and the string
// "2" without digitStrings the latter, strings being admitted in any case. Indices must be plain
// digits: 2.0, 2e0, -0 and "02" are refused. With four words, 4 is the first index out of range.
const EnumCase kEnumCases[] = {
    {"\"ready\"", {}, 1, {}},
    {"\"unavailable\"", {}, 3, {}},
    {"\"Ready\"", {}, {}, Error::InvalidEnumTag},
    {"\"ready \"", {}, {}, Error::InvalidEnumTag},
    {"\"2\"", {}, {}, Error::InvalidEnumTag},
    {"\"2\"", {.digitStrings = true}, 2, {}},
    {"\"02\"", {.digitStrings = true}, {}, Error::InvalidEnumTag},
    {"\"4\"", {.digitStrings = true}, {}, Error::InvalidEnumTag},
    {"2", {}, {}, Error::UnexpectedToken},
    {"2", {.indices = true}, 2, {}},
    {"0", {.indices = true}, 0, {}},
    {"4", {.indices = true}, {}, Error::InvalidEnumTag},
    {"-0", {.indices = true}, {}, Error::InvalidEnumTag},
    {"-1", {.indices = true}, {}, Error::InvalidEnumTag},
    {"2.0", {.indices = true}, {}, Error::InvalidEnumTag},
    {"2e0", {.indices = true}, {}, Error::InvalidEnumTag},
    {"99999999999999999999999", {.indices = true}, {}, Error::InvalidEnumTag},
    {"true", {.indices = true, .digitStrings = true}, {}, Error::UnexpectedToken},
    {"null", {.indices = true, .digitStrings = true}, {}, Error::UnexpectedToken},
};

TEST(JsonEnum, WordsAndIndicesTable) {
  for (const EnumCase& c : kEnumCases) {
    Arena arena;
    auto read = readEnum(**parse(c.text, arena), kStateWords, c.forms);
    if (c.index) {
      ASSERT_TRUE(read.ok()) << c.text << ": " << errorName(read.error());
      EXPECT_EQ(*read, *c.index) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(errorName(read.error()), errorName(c.error)) << c.text;
    }
  }
}

// ---------------------------------------------------------------------------
// Records.

enum class Mode : std::uint8_t { Automatic, Allow, Block };
// Must keep the order of the enumerators of Mode, because the index of the matched word becomes
// the value: "block" is index 2 and gives Mode::Block, and the digit string "1" gives Mode::Allow.
constexpr std::string_view kModeWords[] = {"automatic", "allow", "block"};

// The defaults 7 and "default" differ from zero and empty, so a destination left alone can be told
// from one that was cleared. The string views own nothing, so the tree they were read from must
// outlive the Rule.
struct Rule {
  std::string_view origin;
  Mode mode = Mode::Automatic;
  std::uint32_t hits = 7;
  bool hasHits = false;
  std::string_view note = "default";
  bool enabled = true;
};

Status readRule(const Value& object, Rule& rule, Unknown unknown = Unknown::Refuse) {
  return readObject(object, {
      text("origin", rule.origin).maxBytes(12),
      enumeration("mode", rule.mode, kModeWords).digitStrings(),
      integer("hits", rule.hits).optional().presence(rule.hasHits),
      text("note", rule.note).optional().nullable(),
      boolean("enabled", rule.enabled).optional(),
  }, unknown);
}

struct RecordCase {
  const char* name;
  const char* text;
  std::optional<Error> error;
};

// The rows also fix the order of checks. Members are judged in the order of the text, so the bad
// "hits" wins over the later "extra". Absent members are looked for only after that: {"extra":1}
// reports UnknownField although origin and mode are missing too.
const RecordCase kRecordCases[] = {
    {"required members only", R"({"origin":"https://a.b","mode":"allow"})", {}},
    {"every member, any order", R"({"enabled":false,"note":"n","hits":3,"mode":"2","origin":"x"})", {}},
    {"nullable member null", R"({"origin":"x","mode":"block","note":null})", {}},
    {"not an object", R"(["origin","x"])", Error::UnexpectedToken},
    {"missing required member", R"({"mode":"allow"})", Error::MissingField},
    {"unknown member", R"({"origin":"x","mode":"allow","extra":1})", Error::UnknownField},
    {"wrong kind", R"({"origin":1,"mode":"allow"})", Error::UnexpectedToken},
    {"null where not nullable", R"({"origin":null,"mode":"allow"})", Error::UnexpectedToken},
    {"text over its limit", R"({"origin":"https://a.b.cd","mode":"allow"})", Error::ValueTooLong},
    {"integer over its width", R"({"origin":"x","mode":"allow","hits":4294967296})", Error::Overflow},
    {"integer with a fraction", R"({"origin":"x","mode":"allow","hits":1.5})", Error::InvalidNumber},
    {"word not in the enumeration", R"({"origin":"x","mode":"deny"})", Error::InvalidEnumTag},
    {"first bad member wins", R"({"hits":"3","extra":1,"origin":"x","mode":"allow"})", Error::UnexpectedToken},
    {"unknown member before a missing one", R"({"extra":1})", Error::UnknownField},
    {"bad member before a missing one", R"({"mode":"deny"})", Error::InvalidEnumTag},
};

TEST(JsonRecord, FieldMappingTable) {
  for (const RecordCase& c : kRecordCases) {
    Arena arena;
    Rule rule;
    const Status status = readRule(**parse(c.text, arena), rule);
    const std::string got = status.ok() ? "ok" : std::string(errorName(status.error()));
    EXPECT_EQ(got, c.error ? std::string(errorName(*c.error)) : "ok") << c.name;
  }
}

TEST(JsonRecord, DestinationsKeepDefaultsUnlessPresent) {
  Arena arena;
  Rule rule;
  rule.hasHits = true;  // reset by the read
  // The null note counts as absent for its destination, which keeps its default, and the members
  // stand in another order than the fields.
  ASSERT_TRUE(readRule(**parse(R"({"note":null,"mode":"block","origin":"x"})", arena), rule).ok());
  EXPECT_EQ(rule.origin, "x");
  EXPECT_EQ(rule.mode, Mode::Block);
  EXPECT_EQ(rule.hits, 7u);
  EXPECT_FALSE(rule.hasHits);
  EXPECT_EQ(rule.note, "default");
  EXPECT_TRUE(rule.enabled);

  // Reads again into the same Rule. Here hits is 0, so only the presence flag tells a member that
  // was given as zero from one that was left out.
  ASSERT_TRUE(readRule(**parse(R"({"origin":"y","mode":"1","hits":0,"enabled":false})", arena), rule).ok());
  EXPECT_EQ(rule.mode, Mode::Allow);
  EXPECT_EQ(rule.hits, 0u);
  EXPECT_TRUE(rule.hasHits);
  EXPECT_FALSE(rule.enabled);
}

TEST(JsonRecord, UnknownMembersCanBeLeftToOthers) {
  Arena arena;
  Rule rule;
  const Value& value = **parse(R"({"origin":"x","other":{"deep":[1]},"mode":"allow"})", arena);
  // Both reads use one tree, since reading takes nothing out of it. Under Ignore the contents of
  // "other" do not matter.
  EXPECT_EQ(readRule(value, rule).error(), Error::UnknownField);
  EXPECT_TRUE(readRule(value, rule, Unknown::Ignore).ok());
}

// A message whose members need their own forms: integers also written as
// 2.0 or "2", a nested array read element by element with a cursor, and a
// member kept as a tree for later.
struct Hello {
  std::uint32_t version = 0;
  std::uint64_t window = 0;
  std::uint64_t permissions = 0;  // bit set of kPermissionWords
  // Points into the parsed tree, so it is valid only as long as the arena that holds the tree.
  const Value* extra = nullptr;
};

// The index of a word is also its bit number: tabs.read is bit 0, tabs.manage bit 1 and
// history.read bit 2. Reordering the words changes the meaning of the stored sets.
constexpr std::string_view kPermissionWords[] = {"tabs.read", "tabs.manage", "history.read"};

// Takes the next value: a permission's name or index, as a string or number.
Result<std::size_t> readPermission(Reader& reader) {
  // At the end of the array next() gives an error, not a null value. That error is passed on here,
  // converted by fail() to this function's result type.
  auto next = reader.next();
  if (!next) return fail(next.error());
  return readEnum(**next, kPermissionWords, {.indices = true, .digitStrings = true});
}

// Shows how fields with different forms live in one record. version may be 2, 2.0 or "2", whereas
// window lacks integral and so refuses 2.0. Unknown members are ignored, so a message may carry
// more than is read here.
Status readHello(const Value& message, Hello& hello) {
  return readObject(message, {
      integer("version", hello.version).integral().digitStrings(),
      integer("window", hello.window).optional().digitStrings(),
      custom("permissions", [&](const Value& list) -> Status {
        // Anything but an array fails here with UnexpectedToken, and the error returned from the
        // callback becomes the result of the whole readObject call.
        auto reader = Reader::elementsOf(list);
        if (!reader) return fail(reader.error());
        while (!reader->atEnd()) {
          // The cursor goes in by reference, so each call moves this loop's own position forward
          // and the loop comes to its end.
          auto permission = readPermission(*reader);
          if (!permission) return fail(permission.error());
          // Bits are added to what the set already holds, so a repeated permission changes
          // nothing, but the caller must start from an empty set. The index is below 3, the number
          // of words, so the shift stays in range; the 64-bit one matches the width of the set.
          hello.permissions |= std::uint64_t{1} << *permission;
        }
        return {};
      }),
      anyValue("extra", hello.extra).optional(),
  }, Unknown::Ignore);
}

TEST(JsonRecord, CustomFieldsAndCursor) {
  Arena arena;
  Hello hello;
  ASSERT_TRUE(readHello(**parse(R"({"version":2.0,"permissions":["tabs.read",2,"1"],"window":"18446744073709551615","x":0,"extra":{"k":[]}})", arena), hello).ok());
  EXPECT_EQ(hello.version, 2u);
  EXPECT_EQ(hello.window, UINT64_MAX);
  // "tabs.read" sets bit 0, the number 2 sets bit 2 and the string "1" sets bit 1, which makes
  // 0b111.
  EXPECT_EQ(hello.permissions, 0b111u);
  ASSERT_NE(hello.extra, nullptr);
  EXPECT_TRUE(hello.extra->find("k")->isArray());

  const struct {
    const char* text;
    Error error;
  } failures[] = {
      {R"({"version":"2","permissions":[3]})", Error::InvalidEnumTag},
      {R"({"version":"2","permissions":[true]})", Error::UnexpectedToken},
      {R"({"version":"2","permissions":{}})", Error::UnexpectedToken},
      {R"({"version":"2.5","permissions":[]})", Error::InvalidNumber},
      {R"({"version":2})", Error::MissingField},
  };
  for (const auto& f : failures) {
    // A new Hello for each case, because permissions read earlier would otherwise stay in the set.
    Hello other;
    const Status status = readHello(**parse(f.text, arena), other);
    ASSERT_FALSE(status.ok()) << f.text;
    EXPECT_EQ(errorName(status.error()), errorName(f.error)) << f.text;
  }
}

TEST(JsonReader, TakesValuesInOrderAndReportsTheEnd) {
  Arena arena;
  const Value& root = **parse(R"([[1,2],"x"])", arena);
  auto outer = Reader::elementsOf(root);
  ASSERT_TRUE(outer.ok());
  // The nested array gets a cursor of its own; moving inner does not move outer, which now stands
  // at "x".
  auto inner = outer->nextArray();
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner->remaining(), 2u);
  EXPECT_EQ((*inner->next())->numberText(), "1");
  // peek() shows the next value without taking it, so the next() that follows returns the same 2.
  EXPECT_EQ(inner->peek()->numberText(), "2");
  EXPECT_EQ((*inner->next())->numberText(), "2");
  EXPECT_EQ(inner->next().error(), Error::UnexpectedToken);
  // The failed call still uses up the value: the cursor is at its end afterwards. A caller cannot
  // retry the same value as another kind.
  EXPECT_EQ(outer->nextArray().error(), Error::UnexpectedToken);  // "x" is no array
  EXPECT_TRUE(outer->atEnd());

  // Built directly from a value, a Reader yields that value itself once, and not its elements as
  // elementsOf does.
  Reader single(root);
  EXPECT_EQ(*single.next(), &root);
  EXPECT_TRUE(single.atEnd());
  EXPECT_EQ(Reader::elementsOf(root.elements()[1]).error(), Error::UnexpectedToken);
}

// ---------------------------------------------------------------------------
// Writer.

std::string written(const std::function<void(Writer&)>& write, std::size_t capacity = 4096) {
  std::string buffer(capacity, '\0');
  Writer writer(buffer.data(), buffer.size());
  write(writer);
  auto length = writer.finish();
  // The prefix cannot be mistaken for output, as no JSON text begins with the letter e, so callers
  // can compare one string for either outcome.
  if (!length) return "error: " + std::string(errorName(length.error()));
  return buffer.substr(0, *length);
}

// Uses each kind of value, empty containers, both integer limits and a string that needs escapes.
// Its output must stay equal to kSampleText byte for byte, so the two are changed together.
void writeSample(Writer& w) {
  w.beginObject();
  w.key("id");
  w.string("p:1");
  w.key("n");
  w.beginArray();
  w.integer(INT64_MIN);
  w.integer(std::uint64_t{UINT64_MAX});
  w.integer(std::int8_t{-5});
  w.unsignedInteger(0);
  w.rawNumber("-1.5e+3");
  w.boolean(true);
  w.boolean(false);
  w.null();
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.endArray();
  w.key("t\xC3\xA9");
  w.string("a\"b\\c\n\x01\x7F\xE4\xB8\xAD");
  w.endObject();
}

constexpr std::string_view kSampleText =
    R"({"id":"p:1","n":[-9223372036854775808,18446744073709551615,-5,0,-1.5e+3,true,false,null,{},[]],)"
    "\"t\xC3\xA9\":\"a\\\"b\\\\c\\n\\u0001\x7F\xE4\xB8\xAD\"}";

TEST(JsonWriter, WritesCompactlyInOrder) {
  EXPECT_EQ(written(writeSample), kSampleText);
  EXPECT_EQ(written([](Writer& w) { w.string(""); }), "\"\"");
  EXPECT_EQ(written([](Writer& w) { w.integer(0); }), "0");
}

TEST(JsonWriter, EscapesEveryControlCharacterAndRoundTrips) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  all += "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80";  // U+2028 may stand raw in JSON
  const std::string text = written([&](Writer& w) { w.string(all); });
  EXPECT_NE(text.find(R"(\u0000\u0001)"), std::string::npos);
  EXPECT_NE(text.find(R"(\b\t\n\u000b\f\r\u000e)"), std::string::npos);
  EXPECT_NE(text.find(R"( !\"#)"), std::string::npos);
  EXPECT_NE(text.find(R"([\\])"), std::string::npos);
  EXPECT_NE(text.find("/"), std::string::npos);  // solidus stays as it is
  // unsigned char matters here: with a signed char, the bytes of multi-byte characters would be
  // negative and fail the comparison.
  for (unsigned char c : text) EXPECT_GE(c, 0x20u);

  Arena arena;
  auto back = parse(text, arena);
  ASSERT_TRUE(back.ok()) << describe(back);
  EXPECT_EQ((*back)->string(), all);
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8AndBadNumbers) {
  EXPECT_EQ(written([](Writer& w) { w.string("\xED\xA0\x80"); }), "error: InvalidCharacter");
  // The error comes from the key, yet the calls after it go on harmlessly and finish() still
  // reports it. Callers can write a whole structure and check once at the end.
  EXPECT_EQ(written([](Writer& w) {
              w.beginObject();
              w.key("\xC0\xAF");
              w.null();
              w.endObject();
            }),
            "error: InvalidCharacter");
  // The whole text must be one number, so the empty text and "1 " with a trailing space are
  // refused as well.
  for (const char* bad : {"01", "1.", "+1", "", "1 ", "NaN"}) {
    EXPECT_EQ(written([&](Writer& w) { w.rawNumber(bad); }), "error: InvalidNumber") << bad;
  }
}

TEST(JsonWriter, NoSpaceLeftAtEveryBufferSizeWithoutOverrun) {
  // A byte that does not occur in the sample text, so a write past the given capacity would show
  // in the 16 bytes behind it.
  constexpr char kGuard = '\x5A';
  for (std::size_t capacity = 0; capacity <= kSampleText.size(); ++capacity) {
    std::vector<char> buffer(capacity + 16, kGuard);
    Writer writer(buffer.data(), capacity);
    writeSample(writer);
    auto length = writer.finish();
    // An exact fit succeeds, so the writer needs no spare byte for a terminator.
    if (capacity == kSampleText.size()) {
      ASSERT_TRUE(length.ok());
      EXPECT_EQ(std::string_view(buffer.data(), *length), kSampleText);
    } else {
      ASSERT_FALSE(length.ok()) << capacity;
      EXPECT_EQ(length.error(), Error::NoSpaceLeft);
      // On overflow the buffer is filled to its last byte and not cut back to a whole token: a
      // capacity of 3 leaves {"i in it. The size is then the capacity, and finish() still gives
      // the error.
      EXPECT_EQ(writer.size(), capacity);
      EXPECT_EQ(std::string_view(buffer.data(), writer.size()), kSampleText.substr(0, capacity));
    }
    for (std::size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << capacity;
  }
}

TEST(JsonWriter, NestingLimitMatchesTheReader) {
  const auto deep = [](int depth) {
    // Captures depth by value, because the parameter of deep is gone by the time the returned
    // function runs.
    return [depth](Writer& w) {
      for (int i = 0; i < depth; ++i) w.beginArray();
      w.integer(1);
      for (int i = 0; i < depth; ++i) w.endArray();
    };
  };
  const std::string at64 = written(deep(64));
  Arena arena;
  EXPECT_TRUE(parse(at64, arena).ok());
  EXPECT_EQ(written(deep(65)), "error: NestingTooDeep");
  // The refused levels must still be matched by their endArray calls without tripping the misuse
  // checks. The full text would take 2001 bytes, well within the 4096 of the buffer, so lack of
  // space cannot be the error seen.
  EXPECT_EQ(written(deep(1000)), "error: NestingTooDeep");
}

TEST(JsonWriter, WritesParsedTreesBackToTheSameValue) {
  const std::string text =
      R"({"a":[1,-0.0,2E-3,"\u00e9\ud83d\ude00\u0000",{"":null}],"b":true,"\t":{"c":[[],{}]}})";
  Arena arena;
  const Value& tree = **parse(text, arena);
  const std::string out = written([&](Writer& w) { w.value(tree); });
  EXPECT_EQ(out, "{\"a\":[1,-0.0,2E-3,\"\xC3\xA9\xF0\x9F\x98\x80\\u0000\",{\"\":null}],\"b\":true,\"\\t\":{\"c\":[[],{}]}}");
  EXPECT_TRUE(equal(**parse(out, arena), tree));
}

void writeMembersAsPairs(Writer& w) {
  w.beginObject();
  w.key("s");
  w.string("t\xC3\xA9");
  w.key("i");
  w.integer(std::int8_t{-5});
  w.key("u");
  w.integer(std::uint64_t{UINT64_MAX});
  w.key("one");
  w.integer(std::uint8_t{1});
  w.key("b");
  w.boolean(true);
  w.key("n");
  w.null();
  w.endObject();
}

// Must list the same members in the same order as writeMembersAsPairs, since the test compares the
// two outputs byte for byte.
void writeMembers(Writer& w) {
  w.beginObject();
  w.member("s", "t\xC3\xA9");
  w.member("i", std::int8_t{-5});
  w.member("u", std::uint64_t{UINT64_MAX});
  w.member("one", std::uint8_t{1});
  w.member("b", true);
  w.member("n", nullptr);
  w.endObject();
}

// True when a call of member with a value of type T compiles. The assertions on it are settled at
// build time, so an overload that admits too much stops the build and not just a test.
template <typename T>
constexpr bool takesMember = requires(Writer& w, T value) { w.member("k", value); };

// A pointer, a floating-point number or an enumeration never turns into a bool.
static_assert(takesMember<std::string_view> && takesMember<const char*> && takesMember<bool> &&
              takesMember<std::uint8_t> && takesMember<std::int64_t> && takesMember<std::nullptr_t>);
static_assert(!takesMember<double> && !takesMember<const int*> && !takesMember<Error>);

TEST(JsonWriter, MemberWritesItsKeyAndOneValue) {
  EXPECT_EQ(written(writeMembers), "{\"s\":\"t\xC3\xA9\",\"i\":-5,\"u\":18446744073709551615,\"one\":1,\"b\":true,\"n\":null}");
  EXPECT_EQ(written([](Writer& w) {
              w.beginObject();
              w.member("\xC0\xAF", true);
              w.endObject();
            }),
            "error: InvalidCharacter");
  // The same bytes as a key and its value, and the same error at every buffer size.
  const std::string whole = written(writeMembersAsPairs);
  // Cutting the output at each length puts the end of the buffer inside keys, colons and values in
  // turn, so member must run out of space at the same byte as the separate calls.
  for (std::size_t capacity = 0; capacity <= whole.size(); ++capacity) {
    std::string pairs(capacity, '\0');
    std::string members(capacity, '\0');
    Writer pairWriter(pairs.data(), capacity);
    Writer memberWriter(members.data(), capacity);
    writeMembersAsPairs(pairWriter);
    writeMembers(memberWriter);
    const auto pairLength = pairWriter.finish();
    const auto memberLength = memberWriter.finish();
    ASSERT_EQ(memberLength.ok(), pairLength.ok()) << capacity;
    if (!pairLength.ok()) {
      EXPECT_EQ(memberLength.error(), pairLength.error()) << capacity;
    }
    EXPECT_EQ(memberWriter.size(), pairWriter.size()) << capacity;
    // Compares the whole buffers, including zero bytes that were not written.
    EXPECT_EQ(members, pairs) << capacity;
  }
}

TEST(JsonWriterDeathTest, MisuseIsADefect) {
  // In this style the child process runs the test binary afresh up to the death statement instead
  // of continuing from a fork, which is more dependable when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char buffer[64];
  // Some misuse ends the process inside steps, and some can be noticed only by finish(), such as
  // an array left open or a writer that received no value. Calling finish() here covers both.
  const auto misuse = [&](const std::function<void(Writer&)>& steps) {
    Writer writer(buffer, sizeof buffer);
    steps(writer);
    (void)writer.finish();
  };
  // The second argument is a pattern searched for in the child's error output, so a part of the
  // message is enough, but rewording the messages breaks these lines.
  EXPECT_DEATH(misuse([](Writer& w) { w.key("a"); }), "key outside an object");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginArray(); w.key("a"); }), "key outside an object");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginObject(); w.integer(1); }), "needs its key");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginObject(); w.key("a"); w.key("b"); }), "two JSON keys");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginArray(); w.member("a", 1); }), "key outside an object");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginObject(); w.key("a"); w.member("b", true); }), "two JSON keys");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginObject(); w.key("a"); w.endObject(); }), "key without its value");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginObject(); w.endArray(); }), "does not match");
  EXPECT_DEATH(misuse([](Writer& w) { w.null(); w.null(); }), "holds one value");
  EXPECT_DEATH(misuse([](Writer& w) { w.beginArray(); }), "unfinished");
  EXPECT_DEATH(misuse([](Writer&) {}), "unfinished");
}

}  // namespace
}  // namespace vell::json

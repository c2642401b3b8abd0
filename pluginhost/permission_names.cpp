/*
 * Turns the text and JSON forms of permissions and enumerated values into checked numbers, and
 * permissions back into names and texts. Names are tried first, and what matches none is read as
 * an index by one strict number parser, which takes the largest allowed value from its caller.
 * Errors pass back as results, so callers must test them before using a value.
 */
#include "pluginhost/permission_names.h"

namespace vell {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between them; at least one digit.
bool isDigitRun(std::string_view body) {
  if (body.empty() || !isDigit(body.front()) || !isDigit(body.back())) return false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (isDigit(body[i])) continue;
    // Both neighbours exist, because the first and last characters are already known to be digits.
    // "1_0" passes; "1__0" does not.
    if (body[i] != '_' || !isDigit(body[i + 1]) || !isDigit(body[i - 1])) return false;
  }
  return true;
}

}  // namespace

Result<std::uint64_t> parseIndexText(std::string_view text, std::uint64_t maxValue) {
  if (text.empty() || text == "-0") return fail(Error::InvalidEnumTag);
  char sign = text.front();
  std::string_view body = (sign == '+' || sign == '-') ? text.substr(1) : text;
  if (!isDigitRun(body)) return fail(Error::InvalidEnumTag);
  std::uint64_t value = 0;
  for (char c : body) {
    if (c == '_') continue;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value can neither overflow nor pass the limit. With a limit
    // of 41, "42" fails at its 2: 4 > (41 - 2) / 10 = 3. The first test keeps the subtraction from
    // wrapping when the limit is below the digit.
    if (digit > maxValue || value > (maxValue - digit) / 10) return fail(Error::InvalidEnumTag);
    value = value * 10 + digit;
  }
  // A negative index exists only as a spelling of zero.
  if (sign == '-' && value != 0) return fail(Error::InvalidEnumTag);
  return value;
}

Result<Permission> parsePermissionName(std::string_view text) {
  if (auto named = lookupPermissionName(text)) return *named;
  auto index = parseIndexText(text, kPermissionCount - 1);
  if (!index) return fail(index.error());
  return static_cast<Permission>(*index);
}

Result<Permission> parsePermissionValue(const json::Value& value) {
  if (!value.isString() && !value.isNumber()) return fail(Error::UnexpectedToken);
  return parsePermissionName(value.text());
}

// Takes the next value from the reader; a reading error is passed on unchanged.
Result<Permission> parsePermissionValue(json::Reader& reader) {
  auto value = reader.next();
  if (!value) return fail(value.error());
  return parsePermissionValue(**value);
}

void permissionName(json::Writer& writer, Permission permission) {
  writer.string(permissionInfo(permission).name);
}

std::string_view permissionLabel(std::size_t index) {
  return index < kPermissionCount ? permissionInfo(index).label : std::string_view{};
}

std::string_view permissionDescription(std::size_t index) {
  return index < kPermissionCount ? permissionInfo(index).description : std::string_view{};
}

Result<std::uint32_t> readEnumeratedValue(const json::Value& value, std::span<const std::string_view> words,
                                          std::uint32_t firstValue) {
  if (!value.isString() && !value.isNumber()) return fail(Error::UnexpectedToken);
  std::string_view text = value.text();
  if (value.isString()) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == text) return firstValue + static_cast<std::uint32_t>(i);
    }
  }
  auto number = parseIndexText(text, firstValue + words.size() - 1);
  if (!number) return fail(number.error());
  // The parser checks just the upper bound. With three words and firstValue 1 it accepts 0 to 3,
  // so 0 has to be refused here.
  if (*number < firstValue) return fail(Error::InvalidEnumTag);
  return static_cast<std::uint32_t>(*number);
}

}  // namespace vell

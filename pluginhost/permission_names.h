// Permissions and enumerations as plug-ins write them: by dotted name or by
// index, in manifests, manager requests and the state file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/json.h"
#include "common/permission.h"
#include "common/result.h"

namespace vell {

// Reads a small index written in text: an optional '+' (or a '-' followed
// only by zeros and underscores, which is 0), decimal digits with leading
// zeros allowed and single underscores between digits; no fraction or
// exponent. At least one digit is required, and "-0" alone is refused.
// InvalidEnumTag for anything else or a value above `maxValue`.
Result<std::uint64_t> parseIndexText(std::string_view text, std::uint64_t maxValue);

// A dotted permission name, or the permission's index read by parseIndexText.
Result<Permission> parsePermissionName(std::string_view text);

// A string or number token through parsePermissionName; any other kind of
// value is UnexpectedToken.
Result<Permission> parsePermissionValue(json::Reader& reader);
Result<Permission> parsePermissionValue(const json::Value& value);

// Writes the dotted name as one JSON string value.
void permissionName(json::Writer& writer, Permission permission);

// The manager page's label and the confirmations' description; the empty
// text for an index above 41.
std::string_view permissionLabel(std::size_t index);
std::string_view permissionDescription(std::size_t index);

// An enumerated value written as one of `words` (exact) or as its number,
// either a JSON number or a string holding it, read by parseIndexText. The
// word at position i has the value firstValue + i. A word or number that
// names no value is InvalidEnumTag; another kind of value UnexpectedToken.
Result<std::uint32_t> readEnumeratedValue(const json::Value& value, std::span<const std::string_view> words,
                                          std::uint32_t firstValue = 0);

}  // namespace vell

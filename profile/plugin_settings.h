// Every plug-in's settings object: one JSON object per plug-in in the file
// "extension-" + hex SHA-256 of the plug-in id + ".json" of the profile
// folder, compact, at most 4,096 bytes. Nothing is kept in memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/arena.h"
#include "common/file_access.h"
#include "common/json.h"
#include "common/result.h"
#include "profile/profile_stores.h"

namespace vell {

inline constexpr std::size_t kPluginSettingsLimit = 4096;

// The file's path in the profile folder. IOError without a profile folder
// (a private window), NoSpaceLeft when it does not fit 4,096 bytes with its NUL.
Result<std::size_t> pluginSettingsPath(const ProfileStores& stores, std::string_view pluginId, char (&path)[4096]);

// The plug-in's object. A missing, oversized or unreadable file reads as an
// empty object; a file that is not JSON gives the parse error, one that is
// not an object InvalidObject.
Result<const json::Value*> readPluginSettings(const ProfileStores& stores, Arena& arena, FileAccess& files,
                                              std::string_view pluginId);

// Replaces the plug-in's file with the object written compactly. InvalidObject
// for a value that is not an object, TooLarge past 4,096 bytes, IOError when
// the file could not be written. A file that exists but reads as nothing
// usable is set aside as "<name>.unreadable" first.
Status writePluginSettings(const ProfileStores& stores, Arena& arena, FileAccess& files, std::string_view pluginId,
                           const json::Value& value);

}  // namespace vell

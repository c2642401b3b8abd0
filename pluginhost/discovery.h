// Plug-in discovery at start-up: every sub-folder of a `plugins` folder that
// holds a valid plugin.json becomes the next slot of the plug-in table.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"
#include "pluginhost/manifest.h"
#include "pluginhost/plugin_host.h"

namespace vell {

// The platform's path separator: paths are joined with it.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// At most this many sub-folders are looked at per base folder.
inline constexpr std::size_t kMaxPluginFolders = 128;
inline constexpr std::size_t kMaxPluginFolderNameBytes = 255;

// Registers the plug-ins under (base folder)\plugins. Folders are taken in
// the order the file system lists them (the first 128 when there are more);
// links and names starting with '.' are left out. The browser core calls it
// for the program folder first.
void discoverPlugins(PluginHost& host, std::string_view baseFolder, bool fromProgramFolder);

// Fills the slot at index `count` from a parsed manifest and raises the
// count, or leaves the table as it was and says why: InvalidManifest (a rule
// of the manifest), AlreadyExists (an id equal up to letter case),
// Unavailable (not allowed in a private window), NoSpaceLeft (a path or text
// that does not fit), LimitExceeded (64 plug-ins).
Status registerPlugin(PluginHost& host, std::string_view pluginsFolder, std::string_view folderName,
                      const ParsedManifest& manifest, bool fromProgramFolder);

// (plugins folder)\(folder)\(entry) into `out` (4,096 bytes with the NUL).
Status buildPluginEntryPath(std::string_view pluginsFolder, std::string_view folderName, std::string_view entry,
                            char (&out)[kEntryPathField]);

// The plug-ins that may run in a private window.
bool isPrivateWindowPlugin(std::string_view id);

// ASCII letters, digits, '-', '.' and '_', not empty, not starting or ending with '.'.
bool isValidCommandId(std::string_view text);

}  // namespace vell

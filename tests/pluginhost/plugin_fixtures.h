// Manifests and table dumps shared by the plug-in host tests.
#pragma once

#include <string>
#include <string_view>

#include "pluginhost/plugin_table.h"
#include "tests/pluginhost/memory_files.h"

namespace vell::test {

// The example plug-in of the current form, as it registers from the profile folder.
inline constexpr std::string_view kHelloManifest =
    R"({"id":"acme.hello","name":"Hello","version":"1.0.0-beta.1+build.5","apiVersion":"2",)"
    R"("entry":"Hello.EXE","runtime":"native","permissions":["tabs.read",5,"5"],)"
    R"("contributes":{"commands":[{"id":"greet","label":"Greet","menu":"extensions","menuPinned":true}]}})";

// The example plug-in of the legacy form.
inline constexpr std::string_view kLegacyManifest =
    R"({"id":"oldtool","name":"Old","executable":"old.exe","api_version":1,"command":"Run it","menu":"page",)"
    R"("permissions":["tabs.read","bogus"],"events":["tabs.changed","x"]})";

// `text` with its first `from` replaced by `to` (the test fails without one).
std::string replaced(std::string_view text, std::string_view from, std::string_view to);

// (base)/plugins/(folder) with the platform's separator.
std::string pluginFolderPath(const std::string& base, const std::string& folder);
void addManifest(MemoryFiles& files, const std::string& base, const std::string& folder, std::string_view json);

// A current-form manifest with the given id, permissions and commands JSON.
std::string manifestWith(std::string_view id, std::string_view permissions, std::string_view commands);

// One line per slot and per command, with paths shown relative to `root`
// and '/' as separator, so the dump is the same in both builds.
std::string dumpSlots(const PluginTable& table, std::string_view root);

}  // namespace vell::test

/*
 * Builds plug-in manifests as text, stores them in memory files where discovery looks for them,
 * and writes a filled plug-in table back out as text. A test takes a ready manifest or one from
 * manifestWith, may alter it with replaced, and hands it to addManifest before it runs discovery.
 * dumpSlots then gives the result in a form that can be compared as one string. The JSON is joined
 * without escaping or checking, so a malformed argument reaches the parser unchanged.
 */
#include "tests/pluginhost/plugin_fixtures.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "pluginhost/discovery.h"

namespace vell::test {

// Without a match the text comes back unchanged and the test is marked as failed but goes on.
// ASSERT_NE would not compile here, since it returns without a value.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string result(text);
  std::size_t at = result.find(from);
  EXPECT_NE(at, std::string::npos) << "no " << from;
  if (at != std::string::npos) result.replace(at, from.size(), to);
  return result;
}

std::string pluginFolderPath(const std::string& base, const std::string& folder) {
  return base + kPathSeparator + "plugins" + kPathSeparator + folder;
}

// This only places the file; a slot appears once discovery runs over the same base folder.
void addManifest(MemoryFiles& files, const std::string& base, const std::string& folder, std::string_view json) {
  files.addFile(pluginFolderPath(base, folder) + kPathSeparator + "plugin.json", std::string(json));
}

// The id goes in without quotes, while permissions and commands must be complete JSON arrays.
// Tests use the fixed "name":"Test" and "runtime" parts as anchors for replaced, so rewording them
// breaks those tests.
std::string manifestWith(std::string_view id, std::string_view permissions, std::string_view commands) {
  return std::string(R"({"id":")") + std::string(id) +
         R"(","name":"Test","version":"1.0.0","apiVersion":2,"entry":"test.exe","runtime":"native","permissions":)" +
         std::string(permissions) + R"(,"contributes":{"commands":)" + std::string(commands) + "}}";
}

namespace {

// With root "r", the path "r\plugins\a\test.exe" becomes "plugins/a/test.exe". The root is
// compared before the separators change, so it must be spelled as in the path. A path outside the
// root is kept, apart from one leading slash.
std::string relative(std::string_view path, std::string_view root) {
  std::string text(path.substr(0, root.size()) == root ? path.substr(root.size()) : path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (!text.empty() && text.front() == '/') text.erase(0, 1);
  return text;
}

// The longest result is 0x with 16 digits and the closing zero, 19 of the 24 bytes.
std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIx64, value);
  return text;
}

// A part that is not set adds nothing to the line. Menu, shortcut and link menu values are printed
// only when their has-flag says that they hold something.
void dumpCommand(std::string& out, std::size_t index, const PluginCommand& command) {
  out += "  command " + std::to_string(index) + ": id=" + std::string(boundedFieldText(command.id)) +
         " label=" + std::string(boundedFieldText(command.label));
  if (command.hasMenu) out += " menu=" + std::string(kMenuSectionWords[static_cast<int>(command.menu)]);
  if (command.hasShortcut) {
    out += " shortcut=" + std::string(kBrowserShortcutNames[static_cast<int>(command.shortcut)]);
  }
  if (command.hasLinkMenu) out += " linkMenu=" + std::to_string(static_cast<int>(command.linkMenu));
  if (command.interactive) out += " interactive";
  if (command.menuPinned) out += " menuPinned";
  if (command.siteMenu) out += " siteMenu";
  if (command.tabDrop) out += " tabDrop";
  if (command.hasContextEntry) {
    out += command.contextEntryKind == ContextEntryKind::InspectElement ? " inspectElement=" : " highlightLink=";
    out += std::string(boundedFieldText(command.contextEntryText));
  }
  out += "\n";
}

}  // namespace

// Masks are printed in hex, and optional text fields count as absent when their first byte is
// zero. Tests compare this text, so any change to its wording or order changes their expected
// strings.
std::string dumpSlots(const PluginTable& table, std::string_view root) {
  std::string out;
  for (std::size_t i = 0; i < table.count; ++i) {
    const PluginSlot& slot = table.slots[i];
    out += "slot " + std::to_string(i) + ": id=" + std::string(boundedFieldText(slot.id)) +
           " name=" + std::string(boundedFieldText(slot.name)) +
           " form=" + (slot.currentForm ? "current" : "legacy") +
           " folder=" + (slot.fromProgramFolder ? "program" : "profile") +
           " entry=" + relative(boundedFieldText(slot.entryPath), root) + " requested=" + hex(slot.requestedMask) +
           " default=" + hex(slot.defaultMask) + " granted=" + hex(slot.grantedMask) +
           " enabled=" + std::to_string(slot.enabled) + " tabsChanged=" + std::to_string(slot.subscribesTabsChanged);
    if (slot.settingsPage[0]) out += " settingsPage=" + std::string(boundedFieldText(slot.settingsPage));
    if (slot.rulesFile[0]) out += " rules=" + std::string(boundedFieldText(slot.rulesFile));
    if (slot.hasSettings) {
      out += " settings=" + std::string(boundedFieldText(slot.settings.title)) + "/" +
             std::string(kSettingsSectionWords[static_cast<int>(slot.settings.section)]);
    }
    out += "\n";
    for (std::size_t c = 0; c < slot.commandCount; ++c) dumpCommand(out, c, slot.commands[c]);
  }
  return out;
}

}  // namespace vell::test

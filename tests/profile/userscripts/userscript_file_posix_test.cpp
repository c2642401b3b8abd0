// The registry over the real (native) file services: the profile file is
// replaced on disk, and an unreadable one is kept aside before the first write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "profile/userscripts/userscript_registry.h"
#include "userscript_fakes.h"

namespace vell {
namespace {

// Installs a script over a profile file the registry cannot load, then checks on disk that the old
// bytes are kept under a second name and the new script is saved. The first registry loads nothing
// and installs; a second one reads the same path to show that the saved file loads again.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(UserScriptFileOnDisk, UnreadableFileIsKeptAsideOnTheNextInstall) {
  // mkdtemp writes the final name over the six X characters, so this must be a writable array.
  char folderTemplate[] = "/tmp/vell-userscripts-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::filesystem::path folder(folderTemplate);
  const std::string path = (folder / "lua-userscripts.json").string();
  // Well-formed JSON that still yields no scripts, so "unreadable" covers more than broken syntax.
  const std::string unreadable = "[{\"source\":\"x\",\"enabled\":true,\"color\":\"red\"}]";
  // The temporary stream closes at the end of the statement, so the bytes are written before the
  // registry loads them.
  std::ofstream(path, std::ios::binary) << unreadable;

  testing::ScriptedDialogs dialogs;
  UserScriptRegistry registry(posixFileAccess(), dialogs);
  registry.setFilePath(path);
  registry.loadUserScripts();
  EXPECT_EQ(registry.count(), 0u);
  const std::string source =
      "-- ==VellUserScript==\n-- @name A\n-- @api 1\n-- @match https://a.com/*\n-- ==/VellUserScript==\n";
  ASSERT_TRUE(registry.installUserScript(source).ok());

  EXPECT_EQ(readFile(path + ".unreadable"), unreadable);
  UserScriptRegistry reloaded(posixFileAccess(), dialogs);
  reloaded.setFilePath(path);
  reloaded.loadUserScripts();
  ASSERT_EQ(reloaded.count(), 1u);
  EXPECT_EQ(reloaded.slot(0).sourceText(), source);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vell

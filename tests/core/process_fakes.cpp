/*
 * Wires recording fakes into the core's service table as the fixture is built, then offers short
 * ways to start the core, run a command and place files. A test adds its files and adjusts the
 * fakes before calling start, because start-up is what reads them.
 */
#include "tests/core/process_fakes.h"

#include "core/commands.h"
#include "core/folder_paths.h"
#include "core/startup.h"

namespace vell::test {

ProcessTest::ProcessTest() {
  host->services.files = &files;
  files.addFolder(platform.profile);
  BrowserCoreServices& services = core->services;
  services.updates = &updates;
  services.userScripts = &userScripts;
  services.downloads = &downloads;
  services.startupTrace = &startupTrace;
  core->sessionFile.path.clear();
  core->pinnedFile.path.clear();
}

bool ProcessTest::start(std::vector<std::u16string> arguments) {
  arguments.insert(arguments.begin(), u"VellBrowser.exe");
  std::vector<const char16_t*> argv;
  // These pointers borrow the strings' buffers, so they are taken after the insertion above, which
  // may move the strings.
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  return startBrowserCore(*core, static_cast<int>(argv.size()), argv.data());
}

void ProcessTest::command(std::uint32_t id, std::uint64_t argument, const char* text) {
  runBrowserCommand(*core, id, argument, text);
}

void ProcessTest::addProfileFile(const std::string& name, const std::string& content) {
  files.addFile(composeFolderPath(platform.profile, name).c_str(), content);
}

void ProcessTest::addProgramFile(const std::string& name, const std::string& content) {
  files.addFile(composeFolderPath(platform.program, name).c_str(), content);
}

}  // namespace vell::test

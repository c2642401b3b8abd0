// The browser program's one wiring value: the browser core, the plug-in
// host and its runs, the plug-in API over the core, and the real shell,
// engine binding, platform and profile behind the core's services.
// runBrowserMain builds it before the main window and owns it until the
// process ends; everything that needs it gets it by reference.
#pragma once

#include <memory>

#include "shell/shell_wiring.h"

namespace vell {

struct ChromeDeviceSeams;

class ProgramWiring final : public ShellWiring {
 public:
  // The steps of start-up go to `trace`, which outlives the wiring. The
  // chrome is painted on a composition surface, or with `chromeSeams`
  // (which outlives the wiring) when given.
  explicit ProgramWiring(StartupTrace& trace);
  ProgramWiring(StartupTrace& trace, ChromeDeviceSeams& chromeSeams);
  ~ProgramWiring() override;
  ProgramWiring(const ProgramWiring&) = delete;
  ProgramWiring& operator=(const ProgramWiring&) = delete;

  // The core's start-up, after the main window and its children exist and
  // before the tick timer and the message loop start: makes the core and its
  // neighbours, then starts it. argv[0] is the program; for a start address
  // the vector is the program and the address. False ends the process with
  // exit code 1.
  bool startBrowserCore(int argc, wchar_t** argv);

  BrowserCore* core() override;
  PluginHost* host() override;
  void runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) override;
  bool openHandedOverUrl(const char* text) override;
  bool forwardCapturedChord(std::uint32_t modifiers, std::uint32_t key) override;
  std::uint64_t countMenuCommandEntries(std::uint8_t list) override;
  std::size_t commandEntryLabel(std::uint64_t row, std::uint8_t list, char16_t* out, std::size_t capacity) override;
  bool openPluginPage(const char* pluginId) override;
  void openBookmarkInBackground(std::uint32_t bookmarkId, bool background) override;
  bool captureSiteMenu(SiteMenuContext& context) override;
  void runSiteMenuCommand(const SiteMenuContext& context, std::size_t slot, std::size_t command) override;
  void relayFindText(std::string_view text, bool backwards) override;
  void closeFindBar(bool refocus) override;
  void onFullScreenLeft() override;
  bool paintChrome(const ChromePaintInput& input) override;
  StartupTrace& startupTrace() override;
  PaletteCore& paletteCore() override;
  SuggestionSource& suggestionSource() override;
  BookmarkMenus& bookmarkMenus() override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vell

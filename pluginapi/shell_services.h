// What the plug-in API asks of the native shell: the window, its theme and
// full screen, the find bar, dialogs and toasts, and the engine's view
// operations of the page tools. Every operation runs on the user-interface
// thread, inside a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/shell_answers.h"
#include "pluginapi/view_handle.h"

namespace vell {

// Outcome of opening the system's default-apps page for the browser.
enum class DefaultAppsResult : std::uint8_t { Opened = 0, InstallRequired = 1, Unavailable = 2 };

// The outcome of the save dialog: 1 chosen, 0 cancelled, -1 error, -2 not an .html or .htm name.
struct SavePathChoice {
  int result = -1;
  bool replace = false;
};

struct ShellServices : public virtual ShellAnswers {
  virtual ~ShellServices() = default;
  // The version text of the linked Lua interpreter.
  virtual std::string_view luaVersionString() = 0;
  virtual DefaultAppsResult openDefaultBrowserSettings() = 0;

  // Starts a second browser process with --private; true when it started.
  virtual bool restartAsPrivateWindow() = 0;
  // The view's committed address into `buffer` (NUL-terminated); empty when
  // there is none or it does not fit.
  virtual std::string_view copyCommittedUrl(ViewHandle view, char* buffer, std::size_t capacity) = 0;
  // Asks the engine for the main frame's source; the answer comes to onPageSource.
  virtual bool requestPageSource(ViewHandle view, std::uint64_t requestId) = 0;
  virtual bool hasResourceLoadClient() = 0;
  // Attaches or detaches the resource-load observer; true when the view is as asked.
  virtual bool setViewResourceClient(ViewHandle view, bool on) = 0;
  virtual void reloadFromOrigin(ViewHandle view) = 0;
  virtual bool copyTextToClipboard(std::string_view text) = 0;
  virtual bool isMainResourceHtml(ViewHandle view) = 0;
  // The modal save dialog; the chosen UTF-8 path goes into `path` (4,096 bytes).
  virtual SavePathChoice pickSavePagePath(std::string_view title, char (&path)[4097]) = 0;
  // Asks the engine for the main frame's document; the answer comes to onMainDocumentForSave.
  virtual bool requestMainResource(ViewHandle view, std::uint64_t saveId) = 0;
  virtual bool saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) = 0;
  // Posts the article request to the view's request filter bundle.
  virtual bool readArticle(ViewHandle view, std::uint64_t requestNumber, std::string_view script) = 0;
  // 1 entered full screen, 0 left it, -1 refused or failed.
  virtual int toggleFullScreen() = 0;
  virtual void leaveFullScreen() = 0;
  virtual void showWebView(ViewHandle view, bool show) = 0;
  virtual bool isDarkTheme() = 0;
  virtual bool isFocusMode() = 0;
  virtual bool setChromeTheme(bool dark, bool focusMode) = 0;
  virtual bool showFindBar() = 0;
  virtual void setFindMatchCount(std::string_view text, std::uint32_t count) = 0;
  virtual void findInPage(ViewHandle view, std::string_view text, bool backwards) = 0;
  virtual void hideFindResults(ViewHandle view) = 0;
  virtual std::uint16_t getZoomPercent(ViewHandle view) = 0;
  virtual void setZoomPercent(ViewHandle view, std::uint16_t percent) = 0;
  // A website data store exists, the engine offers per-site cookie deletion
  // and this is not a private window.
  virtual bool canDeleteSiteCookies() = 0;
};

}  // namespace vell

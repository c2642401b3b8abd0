// The engine binding's services with nothing wired behind them, for tests
// and benchmarks that drive the binding without the program: no site rule,
// no plug-in, nothing received, no toolbar, no main window, no download
// recorded. A test derives from them to answer or record what it steers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf.h"
#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_neighbours.h"
#include "shell/engine/page_services.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::test {

struct NoPageServices : PageServices {
  bool isAutoplayControlActive() override { return false; }
  bool isSiteSoundControlActive() override { return false; }
  bool isOriginMuted(const char*) override { return false; }
  std::uint32_t autoplayPolicyForUrl(const char*) override { return 0; }
  void noteBlockedPopup(std::uint64_t, const char*, const char*, bool) override {}
  bool onNotificationRequest(std::uint64_t, const char*) override { return false; }
  void resumeSiteSnapshotAfterLoad(std::uint64_t) override {}
  void resetSiteSessionOnSignal(std::uint32_t) override {}

  std::uint32_t pluginCount() override { return 0; }
  std::uint32_t pluginCommandCount(std::uint32_t) override { return 0; }
  std::uint8_t contextCommandKind(std::uint32_t, std::uint32_t) override { return 0; }
  const char* commandLabel(std::uint32_t, std::uint32_t) override { return nullptr; }
  const char* findInspectMenuCommand(std::uint64_t) override { return nullptr; }
  const char* findLinkMenuCommand(std::uint64_t) override { return nullptr; }
  bool captureLinkMenuContext(LinkMenuContext&, std::uint64_t) override { return false; }
  void runContextMenuCommand(const LinkMenuContext&, std::uint32_t, std::uint32_t) override {}

  void onPageSource(std::uint64_t, const char*, std::size_t) override {}
  void onMainDocumentForSave(std::uint64_t, const char*, std::size_t, bool) override {}
  void relayFindResult(std::uint64_t, const char*, std::uint32_t) override {}
  void onCapturedRequest(EngineView*, std::uint64_t, const char*, std::uint32_t, std::uint32_t) override {}

  void onSiteSnapshot(std::uint64_t, std::uint64_t, std::string_view, bool) override {}
  void onStoragePage(std::uint64_t, std::uint64_t, std::string_view) override {}
  void onArticleSnapshot(std::uint64_t, std::uint64_t, std::string_view) override {}
  void onCacheRemovalMessage(EngineView*, std::uint64_t, std::uint64_t, std::string_view) override {}
  void onDatabaseReply(EngineView*, std::uint64_t, std::uint64_t, std::string_view) override {}
  void applyMediaResult(std::uint64_t, std::uint64_t, std::string_view) override {}

  bool handlePluginSettingsValue(const char*, std::string_view, char*, std::size_t) override { return false; }
  bool bridgePluginPageCall(std::uint64_t, const char*, std::string_view, char*, std::size_t) override {
    return false;
  }
  bool handlePluginManagerRequest(std::uint64_t, std::string_view, char*, std::size_t) override { return false; }

  bool showSiteNotification(const char*, const char*) override { return false; }
  void closeSiteNotification() override {}
  bool notificationAllowedForPage(std::uint64_t, const char*) override { return false; }
  bool collectNotificationPermission(std::uint32_t, char (&)[320], bool&) override { return false; }

  bool readDevtoolsPlacement() override { return false; }
  bool canPluginInspect(const char*) override { return false; }

  bool showResponsiveViewportDialog(EngineView*, HWND, HWND) override { return false; }
  void destroyResponsiveViewportDialog(EngineView*) override {}
  int layoutResponsiveViewportDialog(EngineView*, int) override { return 0; }
  void setViewportFields(EngineView*, std::uint32_t, std::uint32_t) override {}
  void setViewportStatus(EngineView*, std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

// Records nothing and cancels at the save dialog.
struct NoDownloadRecords : DownloadRecords {
  std::uint32_t recordDownloadStart(const char*) override { return 0; }
  void recordDownloadPath(std::uint32_t, const char*) override {}
  void addDownloadProgress(std::uint32_t, std::uint64_t, std::uint64_t) override {}
  void setDownloadFinalState(std::uint32_t, std::uint32_t) override {}
  bool readDownloadPreferences(char*, std::size_t, bool&) override { return false; }
  bool chooseDownloadPath(const wchar_t*, const wchar_t*, wchar_t (&)[4096]) override { return false; }
};

// The program and its main window as a test sets them: no folders, no
// windows, not private, a light theme outside focus mode until it says otherwise.
struct TestHostFacts final : HostFacts, RecordingShellAnswers {
  std::string program;
  std::string profile;
  bool privateWindow = false;
  HWND main = nullptr;
  HWND content = nullptr;
  bool dark = false;
  bool focusMode = false;

  const char* programFolder() const override { return program.c_str(); }
  const char* profileFolder() const override { return profile.c_str(); }
  bool isPrivateWindow() const override { return privateWindow; }
  HWND mainWindow() const override { return main; }
  HWND contentWindow() const override { return content; }
  bool isDarkTheme() const override { return dark; }
  bool isFocusMode() const override { return focusMode; }
};

// A Windows path as the host facts' UTF-8; false when it is not well-formed
// or needs more than 4,095 bytes.
inline bool toUtf8(const std::wstring& path, std::string& out) {
  char buffer[4096];
  const std::u16string_view units(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
  if (!utf16ToUtf8(units, buffer, sizeof buffer)) return false;
  out = buffer;
  return true;
}

// Drops every tab event.
struct NoViewEvents final : ViewEventSink {
  void onViewEvent(TabEventKind, std::uint64_t, const char*) override {}
};

// Hands every tab event to a plain function of the test.
class ViewEventFunction final : public ViewEventSink {
 public:
  using Handler = void (*)(TabEventKind kind, std::uint64_t tabId, const char* text);
  explicit ViewEventFunction(Handler handler) : handler_(handler) {}
  void onViewEvent(TabEventKind kind, std::uint64_t tabId, const char* text) override { handler_(kind, tabId, text); }

 private:
  Handler handler_;
};

}  // namespace vell::test

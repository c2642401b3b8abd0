// The tab table the page tools meet in tests: a loaded web page in tab 2
// (view 20) that is active, and the plug-in page that opens in tab 9.
#pragma once

#include <string>

#include "common/crypto.h"
#include "tests/pluginapi/conformance.h"

namespace vell::testing {

inline const std::string kPageAddress = "http://127.0.0.1:8080/page/initial";
constexpr std::uint64_t kSourceTab = 2;
constexpr ViewHandle kSourceView = 20;
constexpr std::uint64_t kPluginTab = 9;

inline void webPageActive(FakeServices& fakes, TestContext& test, const std::string& address = kPageAddress) {
  fakes.core.addWebTab(kSourceTab, address, "Initial <b>page</b>");
  fakes.core.activate(kSourceTab);
  fakes.core.builtinPageTab = kPluginTab;
  fakes.shell.committedUrls[kSourceView] = address;
  fakes.host.enabled["example.plugin"] = kAllPermissionsMask;
  test.withCommandTab(kSourceTab, "Initial <b>page</b>", address);
  test.context.commandTabId = kSourceTab;
  test.context.commandNavigation = 1;
}

// The request comes from the plug-in's page in tab 9, which is active.
inline void fromPluginPage(FakeServices& fakes, TestContext& test) {
  fakes.core.activate(kPluginTab);
  test.asPageBridge(kPluginTab);
}

inline void clearRecords(FakeServices& fakes) {
  fakes.shell.calls.clear();
  fakes.core.calls.clear();
  fakes.profile.calls.clear();
  fakes.host.openedPages.clear();
  fakes.shell.toasts.clear();
}

inline std::string base64Of(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  out.resize(*base64Encode(bytes, out.data(), out.size()));
  return out;
}

// A text of `size` bytes whose content shows where each byte came from.
inline std::string patterned(std::size_t size) {
  std::string text(size, 'a');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

}  // namespace vell::testing

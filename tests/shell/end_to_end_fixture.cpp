/*
 * Starts the browser program for end-to-end tests and reads what it did from text: the core's log
 * and the engine's "pages" reply. startBrowser hands the program environment(), which names the
 * same log file that coreLog() and commands() read, so a start can be confirmed from the log. The
 * page lookups scan the reply as plain text: they find a committed address, then step back to the
 * nearest "page" member for the id. They therefore need "page" to stand before "committedUrl" in
 * each entry, with no space after the colons.
 */
#include "end_to_end_fixture.h"

#include "end_to_end_support.h"
#include "shell/palette.h"

namespace vell::testing {

HWND addressBox(HWND main) { return GetDlgItem(main, 1001); }

bool pagesSettled(standin::test::ControlClient& control, const std::string& title) {
  return waitFor([&] {
    const std::string pages = control.command("pages");
    return pages.find("\"loading\":true") == std::string::npos &&
           pages.find("\"title\":\"" + title + "\"") != std::string::npos;
  });
}

namespace {

// The id of the page whose entry holds `at`.
std::string pageIdBefore(const std::string& pages, std::size_t at) {
  // The 7 skips the key and its colon: {"page":12,"closed":false gives 12. An empty id means that
  // no "page" stands before the position.
  const std::size_t page = pages.rfind("\"page\":", at);
  if (page == std::string::npos) return {};
  return pages.substr(page + 7, pages.find(',', page) - page - 7);
}

bool isOpenPageBefore(const std::string& pages, std::size_t at) {
  const std::size_t page = pages.rfind("\"page\":", at);
  const std::size_t closed = page == std::string::npos ? page : pages.find("\"closed\":", page);
  return closed != std::string::npos && pages.compare(closed + 9, 5, "false") == 0;
}

// The needle has no closing quote, so it matches every address that begins with the prefix. Ids
// keep the order of the reply; the oldest and newest lookups take its two ends and depend on that
// order.
std::vector<std::string> openPagesStartingWith(const std::string& pages, const std::string& prefix) {
  std::vector<std::string> ids;
  const std::string needle = "\"committedUrl\":\"" + prefix;
  for (std::size_t at = pages.find(needle); at != std::string::npos; at = pages.find(needle, at + 1)) {
    if (isOpenPageBefore(pages, at)) ids.push_back(pageIdBefore(pages, at));
  }
  return ids;
}

}  // namespace

std::string pageShowing(const std::string& pages, const std::string& address) {
  const std::size_t at = pages.find("\"committedUrl\":\"" + address + "\"");
  return at == std::string::npos ? std::string() : pageIdBefore(pages, at);
}

std::string firstOpenPageStartingWith(const std::string& pages, const std::string& prefix) {
  const std::vector<std::string> ids = openPagesStartingWith(pages, prefix);
  return ids.empty() ? std::string() : ids.front();
}

std::string newestOpenPageStartingWith(const std::string& pages, const std::string& prefix) {
  const std::vector<std::string> ids = openPagesStartingWith(pages, prefix);
  return ids.empty() ? std::string() : ids.back();
}

std::string fileText(const std::wstring& path) {
  std::string text;
  readFile(path, text);
  return text;
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // Stepping by one character counts overlaps: "aa" stands twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

EnvironmentChanges ProgramFixture::environment() const {
  return {{L"VELL_BROWSER_PROFILE_DIR", profile()}, {L"VELL_TEST_CORE_LOG", log()}};
}

std::string ProgramFixture::commands() const {
  const std::string text = coreLog();
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line break still counts, and is kept with one added.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("runBrowserCommand\t8\t", 0) != 0) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

HWND ProgramFixture::startBrowser(ProgramRun& browser, const std::vector<std::wstring>& arguments,
                                  const std::wstring& program) const {
  if (!browser.start(arguments, environment(), program)) return nullptr;
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  // The window can exist before the core ticks, so the log must show a tick before a test goes on.
  if (main != nullptr && !waitForText(log(), "runBrowserCommand\t8\t")) return nullptr;
  return main;
}

void ProgramFixture::runFromPalette(HWND main, const ProgramRun& browser, const std::wstring& label) {
  // The namespace is spelled out because this member hides the free function of the same name.
  EXPECT_TRUE(vell::testing::runFromPalette(main, browser.pid(), label)) << narrow(label);
}

void ProgramFixture::runFromPaletteAskingAgain(const ProgramRun& browser, HWND main, const wchar_t* label) {
  HWND palette = nullptr;
  // Up to five tries of about 3 seconds each; a palette that has appeared ends the loop, so Ctrl+K
  // is not typed into it again.
  for (int attempt = 0; attempt < 5 && palette == nullptr; ++attempt) {
    SetForegroundWindow(main);
    chord(VK_CONTROL, 'K');
    waitFor([&] { return (palette = findWindowOfProcess(browser.pid(), L"VellPalette", true)) != nullptr; }, 3000);
  }
  ASSERT_NE(palette, nullptr);
  HWND edit = GetDlgItem(palette, kPaletteEditId);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(label));
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
}

int EngineProgramFixture::engineCalls(const std::string& name, const std::string& member,
                                      const std::string& value) const {
  int count = 0;
  for (const auto& line : standin::test::readLog(files_.logPath)) {
    // With a member named, an empty value is compared like any other; it matches everything just
    // when the member is empty too.
    if (line.kind == "call" && line.name == name && (member.empty() || line.member(member) == value)) ++count;
  }
  return count;
}

}  // namespace vell::testing

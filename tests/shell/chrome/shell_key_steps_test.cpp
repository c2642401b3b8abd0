/*
 * Runs the key steps and the hot-key steps against recording fakes and compares both the answer
 * (consumed or not) and the exact sequence of actions. The fakes write a word to a log for the
 * actions that matter and answer from plain fields, so a test sets the fields, passes in the facts
 * of one key press and reads the log. Because whole logs are compared, an action too many, one
 * missing or two swapped fails the test. Most cases are rows of tables with a fresh fake per row;
 * the others reuse one fake over several keys, so their logs add up.
 */
#include "shell/chrome/shell_key_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell {
namespace {

// Records every action as a word; answers from its fields.
class RecordingActions final : public ShellKeyActions {
 public:
  std::vector<std::string> log;
  // The key the recorder last took, kept here for the steps between calls; 0 means none.
  std::uint32_t lastChord = 0;
  // The answers the actions give. With these defaults nobody but the site menu takes a key, so a
  // test switches on only what it is about.
  bool recorderTakes = false, pickerRunning = false, selection = false, suggestionTakes = false,
       dropCommand = false, pluginTakes = false, siteMenuShown = true;
  std::uint32_t features = 0;
  // Counts the questions put to the recorder, including those it declines, which leave no word in
  // the log.
  int recorderAsks = 0;

  void cancelTabDrag() override { log.push_back("cancelTabDrag"); }
  std::uint32_t lastForwardedChordKey() override { return lastChord; }
  void setLastForwardedChordKey(std::uint32_t key) override { lastChord = key; }
  bool forwardCapturedChord(unsigned, std::uint32_t) override {
    // Counted before the answer, so a refusal can be told from never being asked.
    recorderAsks += 1;
    if (recorderTakes) log.push_back("recorder");
    return recorderTakes;
  }
  // The comma expression logs and yields true, but only when the picker runs; a picker that is not
  // running leaves no trace in the log. The selection and suggestion answers below work the same
  // way.
  bool stopElementPicker() override { return pickerRunning && (log.push_back("picker"), true); }
  void leaveFullScreen() override { log.push_back("leaveFullScreen"); }
  bool clearTabSelection() override { return selection && (log.push_back("clearSelection"), true); }
  bool handleSuggestionKey() override { return suggestionTakes && (log.push_back("suggestion"), true); }
  void navigateFromAddressBox() override { log.push_back("navigate"); }
  void focusAddressBox() override { log.push_back("focusAddressBox"); }
  void showCommandPalette() override { log.push_back("palette"); }
  // Logged as the command's number and its argument: closing the active tab, index 4, reads
  // "command 2 4".
  void runCommand(BrowserCommand command, std::uint64_t argument) override {
    log.push_back("command " + std::to_string(static_cast<int>(command)) + " " + std::to_string(argument));
  }
  // A value other than 0, so that a command given the active tab's index differs in the log from
  // one given no argument.
  std::uint64_t activeTabIndex() override { return 4; }
  bool hasTabDropCommand() override { return dropCommand; }
  void moveActiveTabStep(bool down) override { log.push_back(down ? "moveDown" : "moveUp"); }
  bool dispatchCommandChord(unsigned, std::uint32_t, bool) override {
    if (pluginTakes) log.push_back("plugin");
    return pluginTakes;
  }
  // Logged even when the answer is false, as the menu was asked for either way.
  bool showSiteMenu() override {
    log.push_back("siteMenu");
    return siteMenuShown;
  }
  std::uint32_t tabFeatureBits() override { return features; }
  void selectTabByNumber(std::uint32_t number) override { log.push_back("select " + std::to_string(number)); }
};

// One key press and what must come of it. An empty log with consumed true means the key is
// swallowed without any action; with consumed false, it is left to others.
struct KeyCase {
  const char* name;
  ShellKeyFacts facts;
  bool consumed;
  std::vector<std::string> log;
};

// The facts of a plain first press: all but the key and its modifiers keep their defaults.
ShellKeyFacts key(std::uint32_t k, unsigned modifiers = 0) {
  ShellKeyFacts f;
  f.key = k;
  f.modifiers = modifiers;
  return f;
}
// Changes a copy of the facts and returns it, so a table row can set its flags inside one
// expression.
template <typename F>
ShellKeyFacts with(ShellKeyFacts f, F change) {
  change(f);
  return f;
}

TEST(ShellKeySteps, EachStepInOrder) {
  // The number opening a name is the step under test. Some rows set two facts to pin the order:
  // with a tab press and full screen both present, Esc ends the press and leaves full screen
  // alone. Others pin keys that are consumed with nothing done: a repeated Esc in full screen, a
  // repeated Alt+I, and Ctrl+Shift+PageDown while there is no drop command. A composing Esc is not
  // consumed even in full screen.
  const KeyCase cases[] = {
      {"1 Esc ends a press only", with(key(vkey::Escape), [](auto& f) { f.tabPressExists = f.fullScreen = true; }), true,
       {"cancelTabDrag"}},
      {"3 Esc leaves full screen", with(key(vkey::Escape), [](auto& f) { f.fullScreen = true; }), true,
       {"leaveFullScreen"}},
      {"3 Esc repeat in full screen", with(key(vkey::Escape), [](auto& f) { f.fullScreen = f.repeat = true; }), true, {}},
      {"3 Esc while composing", with(key(vkey::Escape), [](auto& f) { f.composing = f.fullScreen = true; }), false, {}},
      {"5 Enter navigates", with(key(vkey::Enter), [](auto& f) { f.focusInAddressBox = true; }), true, {"navigate"}},
      {"5 Ctrl+Enter does not", with(key(vkey::Enter, kKeyCtrl), [](auto& f) { f.focusInAddressBox = true; }), false,
       {}},
      {"6 Ctrl+Shift+L", key('L', kKeyCtrl | kKeyShift), true, {"focusAddressBox"}},
      {"6 F6", key(vkey::F6, kKeyAlt), true, {"focusAddressBox"}},
      {"7 Ctrl+K", key('K', kKeyCtrl), true, {"palette"}},
      {"8 Ctrl+T", key('T', kKeyCtrl), true, {"command 1 0"}},
      {"8 Ctrl+Tab", key(vkey::Tab, kKeyCtrl), true, {"command 13 0"}},
      {"8 Ctrl+Shift+Tab", key(vkey::Tab, kKeyCtrl | kKeyShift), true, {"command 14 0"}},
      {"8 Ctrl+Alt+Tab", key(vkey::Tab, kKeyCtrl | kKeyAlt), true, {"command 13 0"}},
      {"8 Ctrl+Shift+W", key('W', kKeyCtrl | kKeyShift), true, {"command 2 4"}},
      {"9 without a drop command", key(vkey::PageDown, kKeyCtrl | kKeyShift), true, {}},
      {"10 Ctrl+B to nobody", key('B', kKeyCtrl), false, {}},
      {"11 F5", key(vkey::F5), true, {"command 6 0"}},
      {"11 Ctrl+F5", key(vkey::F5, kKeyCtrl), true, {"command 6 0"}},
      {"11 Ctrl+R", key('R', kKeyCtrl), true, {"command 6 0"}},
      {"12 Alt+Left", key(vkey::Left, kKeyAlt), true, {"command 4 0"}},
      {"12 Alt+Right", key(vkey::Right, kKeyAlt), true, {"command 5 0"}},
      {"13 Alt+I", key('I', kKeyAlt), true, {"siteMenu"}},
      {"13 Alt+I repeat", with(key('I', kKeyAlt), [](auto& f) { f.repeat = true; }), true, {}},
      {"14 content, not a view", with(key('X', kKeyCtrl), [](auto& f) { f.focusInContent = true; }), false, {}},
      {"16 Ctrl+1 without tab plug-ins", key('1', kKeyCtrl), false, {}},
      {"17 a letter", key('A'), false, {}},
  };
  for (const KeyCase& c : cases) {
    // A new fake for each row, as the log and the remembered chord would otherwise carry over.
    RecordingActions actions;
    EXPECT_EQ(runShellKeySteps(c.facts, actions), c.consumed) << c.name;
    EXPECT_EQ(actions.log, c.log) << c.name;
  }
}

TEST(ShellKeySteps, AnswersOfTheActionsDecide) {
  // The recorder takes Ctrl+Q and the steps remember 'Q'. The repeat is then consumed although the
  // recorder would now refuse it, so the remembered key decides, not a second answer.
  RecordingActions recorder;
  recorder.recorderTakes = true;
  ShellKeyFacts inView = with(key('Q', kKeyCtrl), [](auto& f) { f.inView = true; });
  EXPECT_TRUE(runShellKeySteps(inView, recorder));
  EXPECT_EQ(recorder.lastChord, static_cast<std::uint32_t>('Q'));
  recorder.recorderTakes = false;
  inView.repeat = true;
  EXPECT_TRUE(runShellKeySteps(inView, recorder));  // its repeat is swallowed
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"recorder"}));

  RecordingActions picker;
  // Both could take the Esc, but only "picker" is logged: the picker comes first and one Esc does
  // one thing.
  picker.pickerRunning = picker.selection = true;
  EXPECT_TRUE(runShellKeySteps(key(vkey::Escape), picker));
  EXPECT_EQ(picker.log, (std::vector<std::string>{"picker"}));

  RecordingActions selection;
  selection.selection = true;
  EXPECT_TRUE(runShellKeySteps(key(vkey::Escape), selection));
  EXPECT_EQ(selection.log, (std::vector<std::string>{"clearSelection"}));

  RecordingActions suggestions;
  // A suggestion that takes Enter keeps the address box from navigating; without it the same key
  // logs "navigate" in the table above.
  suggestions.suggestionTakes = true;
  EXPECT_TRUE(runShellKeySteps(with(key(vkey::Enter), [](auto& f) { f.focusInAddressBox = true; }), suggestions));
  EXPECT_EQ(suggestions.log, (std::vector<std::string>{"suggestion"}));

  RecordingActions tabs;
  // With these feature bits Ctrl+3 selects tab 3, while the table's Ctrl+1 with no bits goes
  // unconsumed. Ctrl+PageUp gives the same command 14 as Ctrl+Shift+Tab, and the drop command
  // turns Ctrl+Shift+PageDown from a swallowed key into a move.
  tabs.features = 2;
  tabs.dropCommand = true;
  EXPECT_TRUE(runShellKeySteps(key('3', kKeyCtrl), tabs));
  EXPECT_TRUE(runShellKeySteps(key(vkey::PageUp, kKeyCtrl), tabs));
  EXPECT_TRUE(runShellKeySteps(key(vkey::PageDown, kKeyCtrl | kKeyShift), tabs));
  EXPECT_EQ(tabs.log, (std::vector<std::string>{"select 3", "command 14 0", "moveDown"}));

  RecordingActions plugin;
  // A plug-in's chord wins over the browser's own use of it: Ctrl+Shift+L would otherwise focus
  // the address box. F9 shows that a key without modifiers is offered too.
  plugin.pluginTakes = true;
  EXPECT_TRUE(runShellKeySteps(key('B', kKeyCtrl), plugin));
  EXPECT_TRUE(runShellKeySteps(key(vkey::F9), plugin));
  EXPECT_TRUE(runShellKeySteps(key('L', kKeyCtrl | kKeyShift), plugin));
  EXPECT_EQ(plugin.log, (std::vector<std::string>{"plugin", "plugin", "plugin"}));

  RecordingActions noSite;
  noSite.siteMenuShown = false;
  EXPECT_FALSE(runShellKeySteps(key('I', kKeyAlt), noSite));
}

// Step 2: only a key in a view reaches the recorder, after a tab press's Esc
// and before every other step; the repeats of the key it took are
// swallowed, any other key forgets it.
TEST(ShellKeySteps, TheRecorderHearsKeysOfAViewBeforeTheBrowser) {
  // lastBefore and lastAfter are the remembered key around the call, and asks tells whether the
  // recorder was consulted. Three rows start from a remembered '7'. Its repeat is swallowed with
  // no question. A repeat of T is asked, refused, clears the memory to 0 and opens a tab. A new
  // press of 7 is asked again, and once refused it is forgotten and left unconsumed.
  const struct {
    const char* name;
    ShellKeyFacts facts;
    std::uint32_t lastBefore;
    bool recorderTakes;
    bool consumed;
    int asks;
    std::uint32_t lastAfter;
    std::vector<std::string> log;
  } cases[] = {
      {"a chord taken", with(key('7', kKeyCtrl | kKeyShift), [](auto& f) { f.inView = true; }), 0, true, true, 1, '7',
       {"recorder"}},
      {"Ctrl+T taken before the new tab", with(key('T', kKeyCtrl), [](auto& f) { f.inView = true; }), 0, true, true, 1,
       'T', {"recorder"}},
      {"Esc taken before full screen",
       with(key(vkey::Escape), [](auto& f) { f.inView = f.fullScreen = true; }), 0, true, true, 1, vkey::Escape,
       {"recorder"}},
      {"a tab press's Esc first",
       with(key(vkey::Escape), [](auto& f) { f.inView = f.tabPressExists = true; }), 0, true, true, 0, 0,
       {"cancelTabDrag"}},
      {"not in a view", with(key('7', kKeyCtrl | kKeyShift), [](auto& f) { f.focusInAddressBox = true; }), 0, true,
       false, 0, 0, {}},
      {"the taken key's repeat swallowed",
       with(key('7', kKeyCtrl | kKeyShift), [](auto& f) { f.inView = f.repeat = true; }), '7', false, true, 0, '7', {}},
      {"another key's repeat goes on", with(key('T', kKeyCtrl), [](auto& f) { f.inView = f.repeat = true; }), '7',
       false, true, 1, 0, {"command 1 0"}},
      {"the taken key pressed anew is asked again",
       with(key('7', kKeyCtrl | kKeyShift), [](auto& f) { f.inView = true; }), '7', false, false, 1, 0, {}},
  };
  for (const auto& c : cases) {
    RecordingActions actions;
    // Stands for a chord the recorder took in an earlier call.
    actions.lastChord = c.lastBefore;
    actions.recorderTakes = c.recorderTakes;
    EXPECT_EQ(runShellKeySteps(c.facts, actions), c.consumed) << c.name;
    EXPECT_EQ(actions.recorderAsks, c.asks) << c.name;
    // Checked apart from the log, since setting the remembered key writes no word there.
    EXPECT_EQ(actions.lastChord, c.lastAfter) << c.name;
    EXPECT_EQ(actions.log, c.log) << c.name;
  }
}

// The fake for hot keys. By default the recorder declines and the hot key is one of ours, so a
// press runs its command.
class RecordingHotkeyActions final : public HotkeyActions {
 public:
  bool recorderTakes = false, ours = true;
  std::vector<std::string> log;

  bool forwardCapturedChord(unsigned modifiers, std::uint32_t key) override {
    // The key is written as a character, which suits the digit used here: Ctrl+Shift+7 reads
    // "recorder 6 7", 6 being both modifier bits together.
    log.push_back("recorder " + std::to_string(modifiers) + " " + std::string(1, static_cast<char>(key)));
    return recorderTakes;
  }
  bool runGlobalHotkey() override {
    // Logged before the answer, so a hot key that turns out not to be ours still shows it was
    // tried.
    log.push_back("hotkey");
    return ours;
  }
};

// A hot key reaches the recorder only with the main window in front and the
// focus in its content; what the recorder leaves goes to the plug-in.
TEST(ShellKeySteps, AHotKeyIsRecordedBeforeItRunsItsCommand) {
  // In the third and fourth rows the recorder would take the key, yet only "hotkey" is logged: one
  // missing condition, front window or focus, is enough to pass it by. In the last row nobody
  // takes the key and it stays unconsumed.
  const struct {
    const char* name;
    bool front, inContent, recorderTakes, ours;
    bool consumed;
    std::vector<std::string> log;
  } cases[] = {
      {"recorded", true, true, true, true, true, {"recorder 6 7"}},
      {"not recording", true, true, false, true, true, {"recorder 6 7", "hotkey"}},
      {"the focus outside the content", true, false, true, true, true, {"hotkey"}},
      {"another window in front", false, true, true, true, true, {"hotkey"}},
      {"not a hot key of ours", false, true, true, false, false, {"hotkey"}},
  };
  for (const auto& c : cases) {
    HotkeyFacts facts;
    facts.modifiers = kKeyCtrl | kKeyShift;
    facts.key = '7';
    facts.mainWindowInFront = c.front;
    facts.focusInContent = c.inContent;
    RecordingHotkeyActions actions;
    actions.recorderTakes = c.recorderTakes;
    actions.ours = c.ours;
    EXPECT_EQ(runHotkeySteps(facts, actions), c.consumed) << c.name;
    EXPECT_EQ(actions.log, c.log) << c.name;
  }
}

}  // namespace
}  // namespace vell

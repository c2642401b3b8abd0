// In-memory stand-ins for the subsystems the plug-in API calls, for the
// dispatcher's tests, its fuzz target and its benchmark. Each records what
// it was asked and answers what the test set.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/plugin_run.h"
#include "pluginapi/dispatcher.h"
#include "pluginapi/services.h"

namespace vell::testing {

struct FakeShell final : ShellServices {
  bool privateWindow = false;
  std::string luaVersion = "5.4.4";
  DefaultAppsResult defaultApps = DefaultAppsResult::Opened;
  int defaultAppsCalls = 0;

  bool isPrivateWindow() override { return privateWindow; }
  std::string_view luaVersionString() override { return luaVersion; }
  DefaultAppsResult openDefaultBrowserSettings() override {
    ++defaultAppsCalls;
    return defaultApps;
  }
};

struct FakeCore final : CoreServices {
  std::string version = "0.1.0-preview.103";
  std::uint64_t activeInternalTab = 0;  // 0: no active internal page

  std::string_view browserVersionText() override { return version; }
  bool isPluginPageTabActive(std::uint64_t tabId) override { return tabId != 0 && tabId == activeInternalTab; }
};

// Settings objects kept as JSON text per plug-in id, with the write rules of the real store.
struct FakeProfile final : ProfileServices {
  std::map<std::string, std::string, std::less<>> settings;
  std::optional<Error> readError;
  std::optional<Error> writeError;  // a failed file write

  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override {
    if (readError.has_value()) return fail(*readError);
    const auto found = settings.find(pluginId);
    return json::parse(found == settings.end() ? std::string_view("{}") : std::string_view(found->second), arena);
  }

  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override {
    if (!value.isObject()) return fail(Error::InvalidObject);
    char text[4097];
    json::Writer writer(text, sizeof text);
    writer.value(value);
    const Result<std::size_t> size = writer.finish();
    if (!size.ok() || *size > 4096) return fail(Error::TooLarge);
    if (writeError.has_value()) return fail(*writeError);
    settings[std::string(pluginId)] = std::string(text, *size);
    return {};
  }
};

struct FakeHost : HostServices {
  struct ShortcutCall {
    std::string pluginId;
    std::string commandId;
    std::optional<std::string> shortcut;
    ShortcutScope scope;
    bool liveAfterDialog;
  };

  bool pageOpens = true;
  std::vector<std::string> openedPages;
  std::vector<SettingsContribution> contributions;  // one per plug-in slot; empty id: none
  std::vector<std::string> openedContributions;
  CommandSettingResult settingResult = CommandSettingResult::Saved;
  std::vector<std::string> menuCalls;  // "+plugin/command" pins, "-plugin/command" unpins
  std::vector<ShortcutCall> shortcutCalls;

  bool openPluginPage(std::string_view pluginId) override {
    openedPages.emplace_back(pluginId.data());  // read as a C string: proves the terminator
    return pageOpens;
  }

  std::size_t listSettingsContributions(std::uint64_t, std::uint32_t firstSlot, SettingsContribution* entries,
                                        std::size_t capacity, std::uint32_t& next) override {
    next = 0;
    std::size_t count = 0;
    for (std::size_t slot = firstSlot; slot < contributions.size(); ++slot) {
      if (contributions[slot].pluginId[0] == '\0') continue;
      if (count == capacity) {
        next = static_cast<std::uint32_t>(slot);
        break;
      }
      entries[count++] = contributions[slot];
    }
    return count;
  }

  bool openSettingsContribution(std::uint64_t, std::string_view pluginId) override {
    openedContributions.emplace_back(pluginId.data());
    for (const auto& entry : contributions) {
      if (pluginId == entry.pluginId) return true;
    }
    return false;
  }

  CommandSettingResult setCommandMenuPin(std::string_view pluginId, std::string_view commandId, bool pin) override {
    menuCalls.push_back(std::string(pin ? "+" : "-") + pluginId.data() + "/" + commandId.data());
    return settingResult;
  }

  CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                          std::optional<std::string_view> shortcut, ShortcutScope scope,
                                          Liveness liveness) override {
    const bool live = liveness.isLive != nullptr && liveness.isLive(liveness.context);
    shortcutCalls.push_back({std::string(pluginId.data()), std::string(commandId.data()),
                             shortcut ? std::optional<std::string>(std::string(*shortcut)) : std::nullopt, scope,
                             live});
    return settingResult;
  }
};

struct FakeServices {
  FakeShell shell;
  FakeCore core;
  FakeProfile profile;
  FakeHost host;
  PluginApiServices services{shell, core, profile, host};
};

inline bool liveFlag(const void* flag) { return *static_cast<const bool*>(flag); }

// A request context for tests: a live command run with nothing granted.
struct TestContext {
  bool live = true;
  CommandTabContext tab{};
  PluginRequestContext context{};

  explicit TestContext(std::string_view pluginId = "example.plugin") {
    context.pluginId = pluginId;
    context.liveContext = &live;
    context.isLive = liveFlag;
    context.userInitiated = 1;
  }
  TestContext(const TestContext&) = delete;  // the context points into this record

  void withCommandTab(std::uint64_t tabId, std::string_view title, std::string_view address) {
    tab = {};
    tab.tabId = tabId;
    tab.navigationCounter = 1;
    title.copy(tab.title, sizeof tab.title - 1);
    address.copy(tab.address, sizeof tab.address - 1);
    tab.ready = 1;
    tab.valid = 1;
    context.commandTab = &tab;
  }
  void asPageBridge(std::uint64_t pageTabId) {
    context.pageBridge = 1;
    context.userInitiated = 0;
    context.commandTabId = pageTabId;
    context.commandTab = nullptr;
  }
  void asEventRun() { context.userInitiated = 0; }
};

inline SettingsContribution contribution(std::string_view pluginId, std::uint32_t section, std::string_view title,
                                         std::string_view description) {
  SettingsContribution entry{};
  pluginId.copy(entry.pluginId, sizeof entry.pluginId - 1);
  title.copy(entry.title, sizeof entry.title - 1);
  description.copy(entry.description, sizeof entry.description - 1);
  entry.section = static_cast<SettingsSection>(section);
  return entry;
}

// The reply text, or "<FrameTooLarge>" / "<OutOfMemory>" when there is none.
inline std::string dispatchText(FakeServices& fakes, const TestContext& test, std::string_view request) {
  const RpcReply reply = dispatchPluginRequest(fakes.services, request, test.context);
  if (!reply.ok()) return "<" + std::string(errorName(reply.error())) + ">";
  return std::string(reply.text());
}

// The error reply, written out by hand: id is the JSON text of the id ("null" or a quoted string).
inline std::string errorReply(std::string_view idJson, int code, std::string_view name) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::string(idJson) + ",\"error\":{\"code\":" + std::to_string(code) +
         ",\"message\":\"" + std::string(name) + "\",\"data\":{\"reason\":\"" + std::string(name) + "\"}}}";
}

}  // namespace vell::testing

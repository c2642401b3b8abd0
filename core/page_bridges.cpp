/*
 * Answers script messages from a plug-in's own page. Both entry points find the plug-in through
 * pageOwner by the view's id, so the message itself does not choose whose grants or settings are
 * used. bridgePluginPageCall builds a request context and passes the message to the API
 * dispatcher, while handlePluginSettingsValue parses it and reads or writes the profile. The reply
 * buffer is meaningful only when the result is true.
 */
#include "core/page_bridges.h"

#include <cstring>
#include <optional>

#include "common/arena.h"
#include "common/json.h"
#include "common/text.h"
#include "pluginapi/dispatcher.h"

namespace vell {
namespace {

enum class SettingsOp : std::uint8_t { Read, Write };
constexpr std::string_view kSettingsOpWords[] = {"read", "write"};

// The enabled plug-in of the view that names a settings page.
const PluginSlot* pageOwner(const PluginHost& host, std::string_view viewPluginId) {
  if (host.services.core->isShuttingDown()) return nullptr;
  auto slot = findEnabledPlugin(host.table, viewPluginId);
  if (!slot || host.table.slots[*slot].settingsPage[0] == '\0') return nullptr;
  return &host.table.slots[*slot];
}

bool browserIsLive(const void* core) { return !static_cast<const CoreAccess*>(core)->isShuttingDown(); }

// The size test is strict to leave room for the NUL: 10 characters need a capacity of 11. Text
// with a NUL inside is refused because a reader of C strings would cut it short.
bool copyReply(std::string_view text, char* reply, std::size_t capacity) {
  if (text.size() >= capacity || holdsNul(text)) return false;
  std::memcpy(reply, text.data(), text.size());
  reply[text.size()] = '\0';
  return true;
}

}  // namespace

bool bridgePluginPageCall(const PluginHost& host, PluginApiServices& api, std::uint64_t tabId,
                          std::string_view viewPluginId, std::string_view request, char* reply, std::size_t capacity) {
  const PluginSlot* owner = pageOwner(host, viewPluginId);
  if (owner == nullptr) return false;
  PluginRequestContext context{};
  // The grants are taken from the slot on each call, so a change to them applies to the next
  // message.
  context.grantedMask = owner->grantedMask;
  context.pluginId = boundedFieldText(owner->id);
  context.commandTabId = tabId;
  // browserIsLive casts this back from a void pointer, so it must be a CoreAccess pointer.
  context.liveContext = host.services.core;
  context.isLive = browserIsLive;
  context.pageBridge = 1;
  context.userInitiated = 0;
  const RpcReply answer = dispatchPluginRequest(api, request, context);
  if (!answer.ok()) return false;
  return copyReply(answer.text(), reply, capacity);
}

bool handlePluginSettingsValue(const PluginHost& host, PluginApiServices& api, std::string_view viewPluginId,
                               std::string_view request, char* reply, std::size_t capacity) {
  const PluginSlot* owner = pageOwner(host, viewPluginId);
  if (owner == nullptr) return false;
  Arena arena(256u << 10);
  auto tree = json::parse(request, arena);
  if (!tree) return false;
  SettingsOp op = SettingsOp::Read;
  const json::Value* value = nullptr;
  // The value may be absent or null here because a read needs none; the write branch below refuses
  // both.
  if (!json::readObject(**tree, {json::enumeration("op", op, kSettingsOpWords),
                                 json::anyValue("value", value).optional().nullable()})) {
    return false;
  }
  const std::string_view pluginId = boundedFieldText(owner->id);
  if (op == SettingsOp::Read) {
    auto settings = api.profile.readPluginSettings(arena, pluginId);
    if (!settings) return false;
    return json::writeTerminated(reply, capacity, [&](json::Writer& w) {
      w.beginObject();
      w.member("ok", true);
      w.key("value");
      w.value(**settings);
      w.endObject();
    });
  }
  if (value == nullptr || value->isNull()) return false;
  if (!api.profile.writePluginSettings(arena, pluginId, *value)) return false;
  return copyReply(R"({"ok":true,"value":null})", reply, capacity);
}

}  // namespace vell

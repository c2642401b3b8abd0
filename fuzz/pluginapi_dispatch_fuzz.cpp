// Arbitrary request text under arbitrary context bits through the plug-in
// API dispatcher. Every reply must be one JSON-RPC 2.0 response of at most
// 32,766 bytes; no reply is allowed only as FrameTooLarge.
//
// Input: 8 bytes of granted mask, 1 byte of context flags, then the request text.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "pluginapi/dispatcher.h"
#include "tests/pluginapi/fake_services.h"

namespace {

using namespace vell;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// {"jsonrpc":"2.0","id":<string or null>} plus exactly one of result or error{code,message,data{reason}}.
void checkReply(std::string_view text) {
  require(text.size() <= kMaxReplyBytes);
  Arena arena;
  const auto parsed = json::parse(text, arena);
  require(parsed.ok());
  const json::Value& reply = **parsed;
  require(reply.isObject());
  const json::Value* version = reply.find("jsonrpc");
  require(version != nullptr && version->isString() && version->string() == "2.0");
  const json::Value* id = reply.find("id");
  require(id != nullptr && (id->isString() || id->isNull()));
  const json::Value* result = reply.find("result");
  const json::Value* error = reply.find("error");
  require((result == nullptr) != (error == nullptr));
  require(reply.size() == 3);
  if (error != nullptr) {
    require(error->isObject() && error->size() == 3);
    const json::Value* code = error->find("code");
    const json::Value* message = error->find("message");
    const json::Value* data = error->find("data");
    require(code != nullptr && code->isNumber() && message != nullptr && message->isString());
    require(data != nullptr && data->isObject() && data->size() == 1);
    const json::Value* reason = data->find("reason");
    require(reason != nullptr && reason->isString() && reason->string() == message->string());
  } else {
    require(id->isString());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  testing::FakeServices fakes;
  testing::TestContext test;
  std::memcpy(&test.context.grantedMask, data, 8);
  const std::uint8_t flags = data[8];
  test.live = (flags & 1) == 0;
  if (flags & 2) test.asPageBridge(5);
  test.context.userInitiated = (flags >> 2) & 1;
  fakes.shell.privateWindow = (flags & 8) != 0;
  if (flags & 16) test.withCommandTab(77, "标题", "https://example.com/");
  fakes.core.activeInternalTab = (flags & 32) ? 5 : 0;
  if (flags & 64) fakes.host.contributions.push_back(testing::contribution("a.b", 1, "t\x01", "d\"\\"));
  if (flags & 128) fakes.profile.settings["example.plugin"] = R"({"k":[1,{"x":"y"}]})";
  // Mask bits above the 42 permissions play no part in the checks: they pick the host's answer.
  fakes.host.settingResult = static_cast<CommandSettingResult>((test.context.grantedMask >> 42) % 8);
  // And whether a loaded web page is active beside the plug-in's page, for the page tools.
  if ((test.context.grantedMask >> 45) & 1) {
    fakes.core.addWebTab(77, "https://example.com/");
    fakes.core.activate(77);
    fakes.core.builtinPageTab = 5;
    fakes.shell.committedUrls[770] = "https://example.com/";
    fakes.host.enabled["example.plugin"] = kAllPermissionsMask;
    test.context.commandTabId = (flags & 2) ? 5 : 77;
    test.context.commandNavigation = 1;
  }

  // And whether the plug-in's page is bound to a ready site-data session.
  if ((test.context.grantedMask >> 46) & 1) {
    fakes.siteData.bridgeTab = 5;
    fakes.siteData.owner = "example.plugin";
    fakes.siteData.origin = "https://example.com";
    fakes.siteData.status.state = SiteDataState::Ready;
    fakes.siteData.status.generation = 3;
    fakes.siteData.names = {"k\x01", "\xe6\xa0\x87"};
    fakes.siteData.values = {"v", std::string(40000, '\x01')};
    fakes.siteData.address = "https://example.com/page";
  }

  const std::string_view request(reinterpret_cast<const char*>(data + 9), size - 9);
  const RpcReply reply = dispatchPluginRequest(fakes.services, request, test.context);
  if (reply.ok()) {
    checkReply(reply.text());
  } else {
    require(reply.error() == Error::FrameTooLarge);
  }
  return 0;
}

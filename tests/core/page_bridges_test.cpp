// The plug-in page's two bridges: vellHost through the plug-in API
// dispatcher and vellSettings over the settings object.
#include "core/page_bridges.h"

#include <gtest/gtest.h>

#include <string>

#include "pluginhost/discovery.h"
#include "tests/pluginapi/fake_services.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::kHelloManifest;
using test::replaced;

const std::string kProfile = "profile";

// One discovered and enabled plug-in, acme.hello, sits in slot 0. Both bridges look it up there,
// so tests change that slot to see when a call is refused.
class PageBridgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.useProfile(kProfile);
    // The stock manifest names no settings page, and host calls are refused for a plug-in without
    // one, so the key is added before discovery reads the manifest.
    addManifest(t.files, kProfile, "hello",
                replaced(kHelloManifest, R"("runtime")", R"("settingsPage":"settings.html","runtime")"));
    discoverPlugins(t.host, kProfile, false);
    ASSERT_EQ(t.host.table.count, 1u);
    t.host.table.slots[0].enabled = 1;
  }
  // A false return becomes a fixed text and `reply` is not read, so tests can compare one string
  // for both outcomes.
  std::string settings(std::string_view request, std::string_view viewId = "acme.hello") {
    char reply[kPageReplyCapacity];
    if (!handlePluginSettingsValue(t.host, api.services, viewId, request, reply, sizeof reply)) return R"({"ok":false})";
    return reply;
  }
  std::string call(std::string_view request) {
    char reply[kPageReplyCapacity];
    if (!bridgePluginPageCall(t.host, api.services, 7, "acme.hello", request, reply, sizeof reply)) {
      return R"({"ok":false})";
    }
    return reply;
  }

  test::TestHost t;
  testing::FakeServices api;
};

TEST_F(PageBridgesTest, SettingsAreReadAndWrittenAsAnObject) {
  // Settings that were never written read as an empty object, not as an error.
  EXPECT_EQ(settings(R"({"op":"read"})"), R"({"ok":true,"value":{}})");
  // The value is written with a space in its array and comes back without it, so the text read is
  // equal in meaning but not byte for byte.
  EXPECT_EQ(settings(R"({"op":"write","value":{"a":[1, 2]}})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(settings(R"({"op":"read"})"), R"({"ok":true,"value":{"a":[1,2]}})");
  // Kept to compare at the end: none of the refused writes below may have touched the stored text.
  const std::string stored = api.profile.settings.at("acme.hello");
  // A request must have exactly the keys its op needs. Refused here are values that are not
  // objects, a missing value, an extra or repeated key, an op in the wrong case, a missing op and
  // broken JSON.
  for (std::string_view refused : {R"({"op":"write","value":[]})", R"({"op":"read","x":1})",
                                   R"({"op":"write"})", R"({"op":"write","value":null})", R"({"op":"Read"})",
                                   R"({"op":"read","op":"read"})", R"({"value":{}})", "{"}) {
    EXPECT_EQ(settings(refused), R"({"ok":false})") << refused;
  }
  EXPECT_EQ(settings(R"({"op":"read"})", "acme.other"), R"({"ok":false})");
  // Disabling the plug-in cuts off reading as well as writing, even though its settings stay
  // stored.
  t.host.table.slots[0].enabled = 0;
  EXPECT_EQ(settings(R"({"op":"read"})"), R"({"ok":false})");
  EXPECT_EQ(settings(R"({"op":"write","value":{"b":1}})"), R"({"ok":false})");
  EXPECT_EQ(api.profile.settings.at("acme.hello"), stored);
}

TEST_F(PageBridgesTest, HostCallsGetTheDispatchersReply) {
  // An error from the dispatcher is still a reply that reaches the page, with the request's id in
  // it. It differs from the refusals below, where the bridge returns false and the dispatcher's
  // text is missing.
  const std::string reply = call(R"({"jsonrpc":"2.0","id":"1","method":"ui.settings.list"})");
  EXPECT_NE(reply.find(R"("id":"1")"), std::string::npos) << reply;
  EXPECT_NE(reply.find("-32001"), std::string::npos) << reply;
  t.core.shuttingDown = true;
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":"1","method":"ui.settings.list"})"), R"({"ok":false})");
  // The shutdown flag is cleared again so that the last refusal can come from the empty settings
  // page alone.
  t.core.shuttingDown = false;
  t.host.table.slots[0].settingsPage[0] = '\0';
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":"1","method":"ui.settings.list"})"), R"({"ok":false})");
}

}  // namespace
}  // namespace vell

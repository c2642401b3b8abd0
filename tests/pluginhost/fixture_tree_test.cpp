// Discovery over a checked-in tree of program and profile plug-in folders,
// each manifest meeting or breaking one rule; the slots must equal the
// checked-in dump in both builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "pluginhost/discovery.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/platform_files.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

std::string readFixture(const std::string& relative) {
  static char buffer[1 << 16];
  auto length = test::platformFiles().readWholeFile(test::fixturePath(relative).c_str(), buffer, sizeof buffer);
  EXPECT_TRUE(length.ok()) << relative;
  return length ? std::string(buffer, *length) : std::string();
}

TEST(FixtureTreeTest, SlotsEqualTheCheckedInDump) {
  test::TestHost t;
  t.host.services.files = &test::platformFiles();
  const std::string root = test::fixturePath("discovery");
  discoverPlugins(t.host, root + kPathSeparator + "app", true);
  discoverPlugins(t.host, root + kPathSeparator + "profile", false);
  std::string dump = test::dumpSlots(t.host.table, root);
  // To renew the expected file after a deliberate change, name a file here.
  if (const char* out = std::getenv("VELL_PLUGINHOST_WRITE_DUMP")) std::ofstream(out, std::ios::binary) << dump;
  EXPECT_EQ(dump, readFixture("discovery/expected-slots.txt")) << "actual dump:\n" << dump;
}

}  // namespace
}  // namespace vell

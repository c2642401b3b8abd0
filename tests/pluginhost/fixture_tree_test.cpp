// Discovery over a checked-in tree of program and profile plug-in folders,
// each manifest meeting or breaking one rule; the slots must equal the
// checked-in dump in both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// The platform's files with each folder listed in byte order, as NTFS lists
// names: discovery keeps the listing order, and the dump must not depend on
// the order of the file system the tree was checked out on.
class ByteOrderListing final : public FileAccess {
 public:
  Result<std::size_t> readWholeFile(const char* path, char* buffer, std::size_t capacity) override {
    return files_.readWholeFile(path, buffer, capacity);
  }
  Status replaceFile(const char* path, std::string_view bytes) override { return files_.replaceFile(path, bytes); }
  Status moveReplacing(const char* from, const char* to) override { return files_.moveReplacing(from, to); }
  std::size_t listSubfolders(const char* path, char* cells, std::size_t cellSize, std::size_t max) override {
    std::vector<char> all(kAll * cellSize);
    const std::size_t count = files_.listSubfolders(path, all.data(), cellSize, kAll);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.emplace_back(all.data() + i * cellSize);
    std::sort(names.begin(), names.end());
    if (names.size() > max) names.resize(max);
    for (std::size_t i = 0; i < names.size(); ++i) names[i].copy(cells + i * cellSize, cellSize - 1);
    for (std::size_t i = 0; i < names.size(); ++i) cells[i * cellSize + names[i].size()] = '\0';
    return names.size();
  }

 private:
  static constexpr std::size_t kAll = 256;
  FileAccess& files_ = test::platformFiles();
};

TEST(FixtureTreeTest, SlotsEqualTheCheckedInDump) {
  test::TestHost t;
  ByteOrderListing files;
  t.host.services.files = &files;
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

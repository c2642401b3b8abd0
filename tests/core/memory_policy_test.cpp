/*
 * Checks how readMemoryPolicy fills a MemoryPolicy from memory.json in the profile folder, with an
 * in-memory file system in place of the disk. Without a file the defaults stand. With one, each
 * key is judged on its own, and a bad value leaves the default for that key, while text that is
 * not one well-formed object changes nothing. The target is kept below the pressure limit, and a
 * file of 4096 bytes or more is not used.
 */
#include "core/memory_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "core/folder_paths.h"
#include "tests/pluginhost/memory_files.h"

namespace vell {
namespace {

// Expected values after reading `text`. The two memory sizes are in MiB and are multiplied by
// kMebibyte before the comparison, while idleMs is in milliseconds although the file gives
// seconds.
struct PolicyCase {
  std::string text;
  std::uint64_t warmTabs, idleMs, pressureMib, targetMib;
};

TEST(MemoryPolicy, DefaultsWithoutAFile) {
  test::MemoryFiles files;
  MemoryPolicy policy;
  readMemoryPolicy(policy, files, "/profile");
  EXPECT_EQ(policy.warmTabs, 6u);
  EXPECT_EQ(policy.idleMs, 300000u);
  // 1073741824 bytes are 1024 MiB and 838860800 bytes are 800 MiB, the defaults that the table
  // below writes in MiB.
  EXPECT_EQ(policy.pressureBytes, 1073741824u);
  EXPECT_EQ(policy.targetBytes, 838860800u);
}

TEST(MemoryPolicy, AppliesEachKeyOnItsOwn) {
  // Values at and just past each limit show the ranges, such as 80 and 81 warm tabs. Numbers
  // written as 10.0 or 1e1 do not count as whole numbers. A pressure of 512 puts the default
  // target of 800 too high, so the target becomes 512 - 1 = 511; a target equal to the pressure is
  // refused in the same way. A repeated key spoils the whole object.
  const PolicyCase cases[] = {
      {R"({"warm_tabs":0})", 0, 300000, 1024, 800},
      {R"({"warm_tabs":81})", 6, 300000, 1024, 800},
      {R"({"warm_tabs":80})", 80, 300000, 1024, 800},
      {R"({"warm_tabs":6.0})", 6, 300000, 1024, 800},
      {R"({"warm_tabs":10.0})", 6, 300000, 1024, 800},
      {R"({"warm_tabs":1e1})", 6, 300000, 1024, 800},
      {R"({"warm_tabs":"10"})", 6, 300000, 1024, 800},
      {R"({"idle_seconds":0})", 6, 300000, 1024, 800},
      {R"({"idle_seconds":86401})", 6, 300000, 1024, 800},
      {R"({"idle_seconds":86400})", 6, 86400000, 1024, 800},
      {R"({"pressure_mib":512})", 6, 300000, 512, 511},
      {R"({"pressure_mib":512,"target_mib":600})", 6, 300000, 512, 511},
      {R"({"pressure_mib":512,"target_mib":100})", 6, 300000, 512, 100},
      {R"({"pressure_mib":63})", 6, 300000, 1024, 800},
      {R"({"pressure_mib":32769})", 6, 300000, 1024, 800},
      {R"({"target_mib":1024})", 6, 300000, 1024, 800},
      {R"({"target_mib":1023})", 6, 300000, 1024, 1023},
      {R"({"warm_tabs":10,"other":[1,2]})", 10, 300000, 1024, 800},
      {R"({"warm_tabs":10,"warm_tabs":11})", 6, 300000, 1024, 800},
      {R"([{"warm_tabs":10}])", 6, 300000, 1024, 800},
      {R"({"warm_tabs":10} x)", 6, 300000, 1024, 800},
  };
  for (const PolicyCase& c : cases) {
    test::MemoryFiles files;
    files.addFile(composeFolderPath("/profile", "memory.json").c_str(), c.text);
    MemoryPolicy policy;
    readMemoryPolicy(policy, files, "/profile");
    EXPECT_EQ(policy.warmTabs, c.warmTabs) << c.text;
    EXPECT_EQ(policy.idleMs, c.idleMs) << c.text;
    EXPECT_EQ(policy.pressureBytes, c.pressureMib * kMebibyte) << c.text;
    EXPECT_EQ(policy.targetBytes, c.targetMib * kMebibyte) << c.text;
  }
}

TEST(MemoryPolicy, AFileOfFourKibibytesIsIgnored) {
  // Trailing spaces are valid after the object, so the two texts differ in length alone. The
  // object has 16 bytes: 4080 spaces make 4096, which is too long, and 4079 make 4095, which is
  // read.
  std::string text = R"({"warm_tabs":10})";
  std::string padded = text + std::string(4096 - text.size(), ' ');
  std::string fits = text + std::string(4095 - text.size(), ' ');
  for (const auto& [content, warm] : {std::pair{padded, 6u}, std::pair{fits, 10u}}) {
    test::MemoryFiles files;
    files.addFile(composeFolderPath("/profile", "memory.json").c_str(), content);
    MemoryPolicy policy;
    readMemoryPolicy(policy, files, "/profile");
    EXPECT_EQ(policy.warmTabs, warm) << content.size();
  }
}

}  // namespace
}  // namespace vell

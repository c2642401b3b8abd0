/*
 * Checks how the program learns its own version and release mode. applyVersionRecord parses a
 * small JSON record strictly and leaves the target empty when it refuses one. applyBuildIdentity
 * fills a ReleaseState from the built-in record and from the release-mode file in the program
 * folder, read here from files held in memory, and also sets the time of the next update check.
 */
#include "core/version_record.h"

#include <gtest/gtest.h>

#include <string>

#include "core/folder_paths.h"
#include "tests/pluginhost/memory_files.h"

namespace vell {
namespace {

TEST(VersionRecord, BuiltinRecordIsItsEightyThreeBytesAndApplies) {
  EXPECT_EQ(kBuiltinVersionRecord.size(), 83u);
  VersionRecord record;
  ASSERT_TRUE(applyVersionRecord(kBuiltinVersionRecord, record));
  EXPECT_STREQ(record.versionName, "0.1.0-preview.103");
  EXPECT_EQ(record.versionCode, 203u);
}

TEST(VersionRecord, RefusesRecordsOfTheWrongShape) {
  // Each entry breaks one rule: a missing, extra or repeated key, a code that is zero, negative or
  // quoted, a numeric windows_version, and a name of 65 characters. The 64-character name further
  // down passes, which fixes the limit.
  const char* refused[] = {
      R"({"name":"a","code":1})",
      R"({"name":"a","code":1,"windows_version":"x","extra":1})",
      R"({"name":"a","code":1,"code":2,"windows_version":"x"})",
      R"({"name":"a","code":0,"windows_version":"x"})",
      R"({"name":"a","code":-1,"windows_version":"x"})",
      R"({"name":"a","code":"1","windows_version":"x"})",
      R"({"name":"a","code":1,"windows_version":5})",
      R"({"name":"0123456789012345678901234567890123456789012345678901234567890123X","code":1,"windows_version":"x"})",
  };
  for (const char* text : refused) {
    VersionRecord record;
    EXPECT_FALSE(applyVersionRecord(text, record)) << text;
    EXPECT_EQ(record.versionCode, 0u) << text;
    EXPECT_STREQ(record.versionName, "") << text;
  }
  VersionRecord longest;
  EXPECT_TRUE(applyVersionRecord(
      R"({"name":"0123456789012345678901234567890123456789012345678901234567890123","code":1,"windows_version":"x"})",
      longest));
}

struct ModeCase {
  std::string content;
  ReleaseMode mode;
};

TEST(ReleaseMode, ReadsTheTrimmedWordBesideTheProgram) {
  // Spaces and a trailing line end are trimmed, but a leading tab or a capital letter spoils the
  // word. Length counts before trimming: 11 + 9 + 11 = 31 bytes still reads as installer, 11 + 9 +
  // 12 = 32 does not. The explicit length 9 keeps the NUL in the last string.
  const ModeCase cases[] = {
      {"portable\r\n", ReleaseMode::Portable},
      {"  installer  ", ReleaseMode::Installer},
      {"Portable", ReleaseMode::Development},
      {"\tportable", ReleaseMode::Development},
      {"development", ReleaseMode::Development},
      {"", ReleaseMode::Development},
      {std::string(11, ' ') + "installer" + std::string(11, ' '), ReleaseMode::Installer},
      {std::string(11, ' ') + "installer" + std::string(12, ' '), ReleaseMode::Development},
      {std::string("portable\0", 9), ReleaseMode::Development},
  };
  for (const ModeCase& c : cases) {
    test::MemoryFiles files;
    files.addFile(composeFolderPath("/prog", "release-mode").c_str(), c.content);
    ReleaseState release;
    applyBuildIdentity(release, files, "/prog", 5000);
    EXPECT_EQ(release.mode, c.mode) << c.content;
    // With the time at 5000 the check is due at 5000 + 12000 = 17000; 0 means that none is
    // planned.
    EXPECT_EQ(release.nextUpdateCheck, c.mode == ReleaseMode::Development ? 0u : 17000u) << c.content;
    EXPECT_EQ(browserVersionText(release), "0.1.0-preview.103");
  }
}

TEST(ReleaseMode, NoFileIsADevelopmentBuild) {
  test::MemoryFiles files;
  ReleaseState release;
  applyBuildIdentity(release, files, "/prog", 5000);
  EXPECT_EQ(release.mode, ReleaseMode::Development);
  EXPECT_EQ(release.nextUpdateCheck, 0u);
  EXPECT_EQ(release.version.versionCode, 203u);
}

}  // namespace
}  // namespace vell

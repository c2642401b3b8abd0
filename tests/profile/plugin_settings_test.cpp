/*
 * Writes and reads plug-in settings as one JSON file per plug-in id, inside the temporary profile
 * folder that the fixture's base class makes for each test. Values to store are parsed into the
 * fixture's arena, written through the settings functions and compared both as raw file bytes and
 * as JSON read back. Several tests put bytes in the file directly, then check what the reader
 * answers or what the next write does with them. The last test uses stores that have no folder, so
 * it needs no fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "profile/plugin_settings.h"
#include "profile_test_support.h"

namespace vell {
namespace {

class PluginSettingsTest : public testing::ProfileFolderTest {
 protected:
  // The text has to be valid JSON: EXPECT_TRUE records a failure but does not stop the dereference
  // after it.
  const json::Value& parse(const std::string& text) {
    auto value = json::parse(text, arena);
    EXPECT_TRUE(value) << text;
    return **value;
  }

  std::string settingsFile(std::string_view id) {
    char path[4096];
    EXPECT_TRUE(pluginSettingsPath(stores, id, path));
    return path;
  }

  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the code under test opens it.
  static void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  Arena arena;
  FileAccess& files = posixFileAccess();
};

TEST_F(PluginSettingsTest, FileNameIsTheHashOfTheIdByteForByte) {
  EXPECT_EQ(settingsFile("vell.search"),
            fileInProfile("extension-ae3472519be12223b5e4efe98c81376b8de5a5c3e5aa95e2d9c2118ca35d9f62.json"));
  // Ids that differ only in case must not share a file.
  EXPECT_NE(settingsFile("vell.search"), settingsFile("Vell.search"));
}

TEST_F(PluginSettingsTest, NeverWrittenReadsAsAnEmptyObject) {
  auto value = readPluginSettings(stores, arena, files, "vell.example");
  ASSERT_TRUE(value);
  EXPECT_TRUE((*value)->isObject());
  EXPECT_EQ((*value)->size(), 0u);
}

TEST_F(PluginSettingsTest, StoredCompactlyAndReadBack) {
  ASSERT_TRUE(writePluginSettings(stores, arena, files, "vell.search", parse("{\"a\": [1, 2]}")));
  EXPECT_EQ(contents(settingsFile("vell.search")), "{\"a\":[1,2]}");
  auto value = readPluginSettings(stores, arena, files, "vell.search");
  ASSERT_TRUE(value);
  EXPECT_TRUE(json::equal(**value, parse("{\"a\":[1,2]}")));
}

TEST_F(PluginSettingsTest, ExactlyTheLimitIsStoredOneMoreIsTooLarge) {
  // {"k":"..."} is 8 bytes around the text.
  std::string fits = "{\"k\":\"" + std::string(4096 - 8, 'x') + "\"}";
  ASSERT_EQ(fits.size(), 4096u);
  ASSERT_TRUE(writePluginSettings(stores, arena, files, "p", parse(fits)));
  auto value = readPluginSettings(stores, arena, files, "p");
  ASSERT_TRUE(value);
  EXPECT_TRUE(json::equal(**value, parse(fits)));
  // One x more than above: 4089 + 8 = 4097 bytes.
  std::string tooLong = "{\"k\":\"" + std::string(4096 - 7, 'x') + "\"}";
  EXPECT_EQ(writePluginSettings(stores, arena, files, "p", parse(tooLong)).error(), Error::TooLarge);
  // The refused write must leave the earlier 4096 bytes in place.
  EXPECT_EQ(contents(settingsFile("p")), fits);
}

TEST_F(PluginSettingsTest, OnlyObjectsAreWritten) {
  for (const char* text : {"[1]", "\"s\"", "null"}) {
    EXPECT_EQ(writePluginSettings(stores, arena, files, "p", parse(text)).error(), Error::InvalidObject) << text;
  }
  // Nothing was stored for this id before, so a refusal that still created a file would show here.
  EXPECT_FALSE(std::filesystem::exists(settingsFile("p")));
}

TEST_F(PluginSettingsTest, WhatAFilePutThereByHandReadsAs) {
  // 5000 + 8 = 5008 bytes, over the 4096 limit. An oversized file reads as an empty object, while
  // the two smaller broken files below give errors.
  put(settingsFile("big"), "{\"k\":\"" + std::string(5000, 'x') + "\"}");
  auto big = readPluginSettings(stores, arena, files, "big");
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)->size(), 0u);
  put(settingsFile("array"), "[1,2]");
  EXPECT_EQ(readPluginSettings(stores, arena, files, "array").error(), Error::InvalidObject);
  put(settingsFile("cut"), "{\"a\":");
  EXPECT_EQ(readPluginSettings(stores, arena, files, "cut").error(), Error::UnexpectedEndOfInput);
}

TEST_F(PluginSettingsTest, AnUnreadableFileIsSetAsideBeforeItIsReplaced) {
  std::string path = settingsFile("p");
  std::string original = "{\"k\":\"" + std::string(5000, 'x') + "\"}";
  put(path, original);
  ASSERT_TRUE(writePluginSettings(stores, arena, files, "p", parse("{\"new\":true}")));
  EXPECT_EQ(contents(path), "{\"new\":true}");
  EXPECT_EQ(contents(path + ".unreadable"), original);
  // A readable file is simply replaced.
  ASSERT_TRUE(writePluginSettings(stores, arena, files, "p", parse("{\"newer\":1}")));
  // The copy still holds the first oversized text, because the file replaced here was a valid
  // object.
  EXPECT_EQ(contents(path + ".unreadable"), original);
  put(path, "[\"not an object\"]");
  ASSERT_TRUE(writePluginSettings(stores, arena, files, "p", parse("{}")));
  // JSON that is not an object also counts as unreadable, and its copy takes the place of the
  // earlier one.
  EXPECT_EQ(contents(path + ".unreadable"), "[\"not an object\"]");
}

TEST_F(PluginSettingsTest, AFailedWriteLeavesTheFileAsItWas) {
  ASSERT_TRUE(writePluginSettings(stores, arena, files, "p", parse("{\"a\":1}")));
  // A directory under the temporary file's name makes the write fail. The name has to match the
  // writer's own scheme, the settings path plus process id and ".tmp", or the write would succeed.
  std::filesystem::create_directory(settingsFile("p") + "." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(writePluginSettings(stores, arena, files, "p", parse("{\"a\":2}")).error(), Error::IOError);
  EXPECT_EQ(contents(settingsFile("p")), "{\"a\":1}");
}

TEST(PluginSettingsWithoutProfile, BothOperationsFail) {
  ProfileStores stores;
  setProfileFolder(stores, "");  // a private window's: no folder
  Arena arena;
  auto value = json::parse("{}", arena);
  EXPECT_EQ(readPluginSettings(stores, arena, posixFileAccess(), "p").error(), Error::IOError);
  EXPECT_EQ(writePluginSettings(stores, arena, posixFileAccess(), "p", **value).error(), Error::IOError);
}

}  // namespace
}  // namespace vell

/*
 * Checks how the download folder and the "ask where to save" flag travel between memory and a
 * small JSON file in the profile folder. The tests save through the real POSIX file access and
 * compare the exact bytes, then load prepared files to see which are accepted. Memory and file
 * have to agree: a failed save leaves the current values alone, and a file with a bad member falls
 * back to the defaults as a whole. Assigning a fresh state also clears its paths, so they must be
 * set again before loading.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "file_test_support.h"
#include "profile/download_preferences.h"
#include "profile_test_support.h"

namespace vell {
namespace {

using testing::readFile;
using testing::writeFile;

class DownloadPreferencesTest : public testing::ProfileFolderTest {
 protected:
  // The scratch arena ends with this call, so the loaded preferences must not depend on anything
  // kept in it.
  void load() {
    Arena scratch;
    loadDownloadPreferences(preferences, files, scratch);
  }
  std::string file() { return fileInProfile("download-preferences.json"); }

  Arena arena;
  FileAccess& files = posixFileAccess();
  // Refers to the entry inside the profile tables, so a reset through this name changes the object
  // whose paths the tables set.
  DownloadPreferencesState& preferences = tables.downloadPreferences;
};

// Asking is on by default, so turning it on is no change and creates no file. The first real
// change writes both members, with null for a folder that was never chosen.
TEST_F(DownloadPreferencesTest, TurningAskOnWhenOnWritesNothingAndOffWritesNullFolder) {
  ASSERT_TRUE(setAskWhereToSave(preferences, files, arena, true));
  EXPECT_FALSE(exists("download-preferences.json"));
  ASSERT_TRUE(setAskWhereToSave(preferences, files, arena, false));
  EXPECT_EQ(readFile(file()), R"({"folder":null,"askWhereToSave":false})");
  EXPECT_FALSE(preferences.current.askWhereToSave);
}

TEST_F(DownloadPreferencesTest, FolderIsEscapedAndKeptByTheFlagChange) {
  ASSERT_TRUE(saveDownloadPreferences(preferences, files, arena, std::string_view("C:\\Users\\u\\下载"), true));
  EXPECT_EQ(readFile(file()), R"({"folder":"C:\\Users\\u\\下载","askWhereToSave":true})");
  // Changing the flag rewrites the whole file, so the stored folder must be carried over from
  // memory.
  ASSERT_TRUE(setAskWhereToSave(preferences, files, arena, false));
  EXPECT_EQ(readFile(file()), R"({"folder":"C:\\Users\\u\\下载","askWhereToSave":false})");
  EXPECT_EQ(fieldText(preferences.current.folder), "C:\\Users\\u\\下载");
}

// The refused folders are an empty one, one that is not UTF-8, and one of 4,096 bytes.
TEST_F(DownloadPreferencesTest, InvalidFolderOrFailedWriteChangesNothing) {
  EXPECT_EQ(saveDownloadPreferences(preferences, files, arena, std::string_view(""), true).error(), Error::IOError);
  EXPECT_EQ(saveDownloadPreferences(preferences, files, arena, std::string_view("\xFF"), true).error(), Error::IOError);
  std::string longFolder(4096, 'f');
  EXPECT_EQ(saveDownloadPreferences(preferences, files, arena, std::string_view(longFolder), true).error(), Error::IOError);
  // A directory occupies the name of the temporary file, which contains this process's id. The
  // write therefore fails although the folder itself is acceptable.
  std::filesystem::create_directory(file() + "." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(saveDownloadPreferences(preferences, files, arena, std::string_view("C:\\d"), false).error(), Error::IOError);
  EXPECT_TRUE(preferences.current.askWhereToSave);
  EXPECT_EQ(fieldText(preferences.current.folder), "");
}

TEST_F(DownloadPreferencesTest, StartUpReading) {
  struct Case {
    const char* text;
    const char* folder;
    bool ask;
  };
  // One bad member discards its neighbours too: the folder "x" is not kept when an unknown member
  // follows it.
  const Case cases[] = {
      {"{}", "", true},
      {R"({"folder":"D:\\dl","askWhereToSave":false})", "D:\\dl", false},
      {R"({"folder":null})", "", true},
      {R"({"folder":""})", "", true},                       // rejected whole
      {R"({"folder":"x","other":1})", "", true},            // rejected whole
      {R"({"askWhereToSave":"false"})", "", true},          // rejected whole
  };
  for (const Case& c : cases) {
    // Removes what the previous case loaded, so a rejected file is seen to give defaults and not
    // leftovers.
    preferences = DownloadPreferencesState{};
    setProfileTablePaths(tables, folder());
    writeFile(file(), c.text);
    load();
    EXPECT_EQ(fieldText(preferences.current.folder), c.folder) << c.text;
    EXPECT_EQ(preferences.current.askWhereToSave, c.ask) << c.text;
  }
}

TEST_F(DownloadPreferencesTest, ARejectedFileIsSetAsideBeforeTheFirstSave) {
  writeFile(file(), R"({"folder":"x","unknown":true})");
  load();
  ASSERT_TRUE(setAskWhereToSave(preferences, files, arena, false));
  // The save replaces the preferences file, but the text that could not be accepted remains under
  // another name.
  EXPECT_EQ(readFile(file() + ".unreadable"), R"({"folder":"x","unknown":true})");
}

// Each kind of mistake has its own error: not an object, no member, a member of another name, and
// a number in place of the boolean.
TEST(DownloadPreferencesParams, ExactlyOneBooleanMember) {
  Arena arena;
  auto parse = [&](const char* text) { return **json::parse(text, arena); };
  EXPECT_EQ(*parseAskWhereToSaveParams(parse(R"({"askWhereToSave":true})")), true);
  EXPECT_EQ(parseAskWhereToSaveParams(parse("[]")).error(), Error::InvalidParams);
  EXPECT_EQ(parseAskWhereToSaveParams(parse("{}")).error(), Error::MissingField);
  EXPECT_EQ(parseAskWhereToSaveParams(parse(R"({"ask":true})")).error(), Error::UnknownField);
  EXPECT_EQ(parseAskWhereToSaveParams(parse(R"({"askWhereToSave":1})")).error(), Error::UnexpectedToken);
}

// A state that never received a path cannot be saved, and the flag in memory must then keep its
// default.
TEST(DownloadPreferencesWithoutProfile, SavingFails) {
  DownloadPreferencesState preferences;
  Arena arena;
  EXPECT_EQ(setAskWhereToSave(preferences, posixFileAccess(), arena, false).error(), Error::IOError);
  EXPECT_TRUE(preferences.current.askWhereToSave);
}

}  // namespace
}  // namespace vell

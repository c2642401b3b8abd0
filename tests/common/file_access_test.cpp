// The file-access interface through its native implementation, on real files
// in a temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/file_access.h"

namespace vell {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, named after the test and the random seed, and
// removes it afterwards.
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vell-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same name may have left.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const char* name) const { return (folder_ / name).string(); }
  static std::string contents(const std::string& file) {
    // Binary mode keeps the bytes as written, without line-end conversion.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
  FileAccess& files_ = posixFileAccess();
};

TEST_F(FileAccessTest, ReadWholeFileNeedsOneByteToSpare) {
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // it is read.
  std::ofstream(path("f"), std::ios::binary) << "abcd";
  char buffer[5];
  auto length = files_.readWholeFile(path("f").c_str(), buffer, sizeof buffer);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(*length, 4u);
  EXPECT_STREQ(buffer, "abcd");
  char tight[4];
  // The four bytes would fit, but the terminating NUL that EXPECT_STREQ relied on above would not.
  EXPECT_EQ(files_.readWholeFile(path("f").c_str(), tight, sizeof tight).error(), Error::TooLarge);
  EXPECT_EQ(files_.readWholeFile(path("missing").c_str(), buffer, sizeof buffer).error(), Error::NotFound);
  fs::create_directory(path("dir"));
  // A folder exists but cannot be read as a file, so the error differs from that of a missing
  // path.
  EXPECT_EQ(files_.readWholeFile(path("dir").c_str(), buffer, sizeof buffer).error(), Error::IOError);
}

TEST_F(FileAccessTest, ReplaceIsAllOrNothing) {
  std::ofstream(path("state.json"), std::ios::binary) << "old";
  ASSERT_TRUE(files_.replaceFile(path("state.json").c_str(), "new").ok());
  EXPECT_EQ(contents(path("state.json")), "new");
  // A folder in the target's place: the write fails and leaves no temporary file behind.
  fs::create_directory(path("blocked"));
  EXPECT_EQ(files_.replaceFile(path("blocked").c_str(), "x").error(), Error::WriteFailed);
  EXPECT_EQ(files_.replaceFile(path("no/such/folder/f").c_str(), "x").error(), Error::WriteFailed);
  // Lists everything left in the folder, so a temporary file from either the successful or the
  // failed replace would show up here.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"state.json", "blocked"}));
}

// Files, links to folders and names with a leading dot are no subfolders.
TEST_F(FileAccessTest, ListsOnlySubfolders) {
  fs::create_directory(path("one"));
  fs::create_directory(path("two"));
  fs::create_directory(path(".hidden"));
  fs::create_directory_symlink(path("one"), path("linked"));
  std::ofstream(path("file"), std::ios::binary) << "x";
  char cells[8][8];
  // The cells are passed as one flat block, followed by the size of a cell and then the number of
  // cells.
  std::size_t count = files_.listSubfolders(folder_.string().c_str(), &cells[0][0], 8, 8);
  std::set<std::string> seen;
  // Collected in a set because the order of the names is not fixed. The separate check of count
  // would reveal a name listed twice.
  for (std::size_t i = 0; i < count; ++i) seen.insert(cells[i]);
  EXPECT_EQ(seen, (std::set<std::string>{"one", "two"}));
  EXPECT_EQ(count, 2u);
  // Two folders exist but only one cell is offered, so the listing stops at one.
  EXPECT_EQ(files_.listSubfolders(folder_.string().c_str(), &cells[0][0], 8, 1), 1u);
  // A name needs its NUL in the cell: "one" and "two" do not fit three bytes.
  EXPECT_EQ(files_.listSubfolders(folder_.string().c_str(), &cells[0][0], 3, 8), 0u);
  EXPECT_EQ(files_.listSubfolders(path("missing").c_str(), &cells[0][0], 8, 8), 0u);
}

TEST_F(FileAccessTest, UnreadableStateFileIsSetAsideBeforeTheFirstWrite) {
  std::ofstream(path("rules.json"), std::ios::binary) << "{broken";
  // An earlier set-aside copy is already there and must give way to the newer unreadable content.
  std::ofstream(path("rules.json.unreadable"), std::ios::binary) << "older";
  StateFileGuard guard;
  // The outcome of the read has to be noted before the write, since it decides whether the old
  // file is set aside.
  guard.noteRead(StateFileGuard::ReadOutcome::Unreadable);
  ASSERT_TRUE(guard.write(files_, path("rules.json").c_str(), "{}").ok());
  EXPECT_EQ(contents(path("rules.json")), "{}");
  EXPECT_EQ(contents(path("rules.json.unreadable")), "{broken");
  // Later writes replace the file only.
  ASSERT_TRUE(guard.write(files_, path("rules.json").c_str(), "{\"a\":1}").ok());
  // Had the second write set the file aside again, this copy would now hold "{}" and the original
  // content would be lost.
  EXPECT_EQ(contents(path("rules.json.unreadable")), "{broken");
}

TEST_F(FileAccessTest, ReadableOrMissingStateFileIsSimplyReplaced) {
  StateFileGuard guard;
  guard.noteRead(StateFileGuard::ReadOutcome::Missing);
  ASSERT_TRUE(guard.write(files_, path("a.json").c_str(), "1").ok());
  // Both outcomes, a missing file and one that was read, must lead to a plain replace with no
  // set-aside copy.
  guard.noteRead(StateFileGuard::ReadOutcome::Read);
  ASSERT_TRUE(guard.write(files_, path("a.json").c_str(), "2").ok());
  EXPECT_FALSE(fs::exists(path("a.json.unreadable")));
  EXPECT_EQ(contents(path("a.json")), "2");
}

}  // namespace
}  // namespace vell

// The system SQLite is loaded from the Windows system folder only. Each test
// runs in a process of its own (ctest runs them one by one), so each starts
// with the library not yet loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "profile/bookmark_store.h"
#include "profile/history_store.h"
#include "profile/sqlite_loader_windows.h"
#include "profile/zoom_store.h"
#include "profile_test_support.h"

namespace vell {
namespace {

std::filesystem::path systemFolder() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, length));
}

// Library names in place of winsqlite3.dll, each with its filler for the stores.
constexpr wchar_t kMissingCopy[] = L"vell-test-winsqlite3.dll";
constexpr wchar_t kBesideCopy[] = L"vell-beside-winsqlite3.dll";
constexpr wchar_t kWithoutEntryPoints[] = L"version.dll";
Status fillFromMissingCopy(SqliteApi& api) { return fillSqliteApiFrom(api, kMissingCopy); }
Status fillFromBesideCopy(SqliteApi& api) { return fillSqliteApiFrom(api, kBesideCopy); }
Status fillWithoutEntryPoints(SqliteApi& api) { return fillSqliteApiFrom(api, kWithoutEntryPoints); }

std::filesystem::path programFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

class NullBar : public BookmarkBar {
 public:
  void refreshBookmarkBar() override {}
};

class SqliteLoaderTest : public testing::ProfileFolderTest {
 protected:
  // Every store operation fails with IOError and no database file appears.
  void expectEveryOperationUnavailable() {
    NullBar bar;
    Arena arena;
    VisitRecord visits[kVisitPageLimit];
    EXPECT_FALSE(recordVisit(stores, "https://a.test/", "t", 1));
    EXPECT_EQ(listVisits(stores, arena, {}, visits).error(), Error::IOError);
    EXPECT_EQ(insertBookmark(stores, bar, "t", "https://a.test/", "").error(), Error::IOError);
    EXPECT_EQ(setZoomForOrigin(stores, "https://a.test", 150).error(), Error::IOError);
    EXPECT_EQ(zoomPercentForOrigin(stores, "https://a.test"), 100);
    EXPECT_EQ(openDownloadStore(stores).error(), Error::IOError);
    for (const char* file : {"history.sqlite3", "bookmarks.sqlite3", "downloads.sqlite3", "page-zoom.sqlite3"}) {
      EXPECT_FALSE(exists(file)) << file;
    }
  }
};

TEST_F(SqliteLoaderTest, TheLibraryInUseIsTheSystemFolderCopy) {
  ASSERT_TRUE(recordVisit(stores, "https://a.test/", "t", 1));
  HMODULE library = GetModuleHandleW(L"winsqlite3.dll");
  ASSERT_NE(library, nullptr);
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(library, path, MAX_PATH);
  std::filesystem::path loaded(std::wstring(path, length));
  EXPECT_TRUE(std::filesystem::equivalent(loaded.parent_path(), systemFolder())) << loaded.string();
}

TEST_F(SqliteLoaderTest, AMissingLibraryFailsEveryOperationAndIsTriedAgainOnTheNextUse) {
  const wchar_t* name = kMissingCopy;
  std::filesystem::path copy = systemFolder() / name;
  std::error_code ignored;
  std::filesystem::remove(copy, ignored);  // left by an earlier run, whose process has ended
  stores.sqliteFiller = fillFromMissingCopy;
  expectEveryOperationUnavailable();
  expectEveryOperationUnavailable();  // tried again, still missing

  // The library comes back: the next operation loads it and works.
  std::filesystem::copy_file(systemFolder() / L"winsqlite3.dll", copy, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(recordVisit(stores, "https://a.test/", "t", 1));
  EXPECT_TRUE(exists("history.sqlite3"));
  ASSERT_TRUE(setZoomForOrigin(stores, "https://a.test", 150));
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://a.test"), 150);
}

TEST_F(SqliteLoaderTest, ACopyBesideTheProgramOrInTheWorkingFolderIsNotLoaded) {
  const wchar_t* name = kBesideCopy;
  std::filesystem::path besideProgram = programFolder() / name;
  std::filesystem::path inWorkingFolder = std::filesystem::current_path() / name;
  auto source = systemFolder() / L"winsqlite3.dll";
  std::filesystem::copy_file(source, besideProgram, std::filesystem::copy_options::overwrite_existing);
  if (!std::filesystem::exists(inWorkingFolder)) {
    std::filesystem::copy_file(source, inWorkingFolder, std::filesystem::copy_options::overwrite_existing);
  }
  stores.sqliteFiller = fillFromBesideCopy;
  expectEveryOperationUnavailable();
  std::error_code ignored;
  std::filesystem::remove(besideProgram, ignored);
  std::filesystem::remove(inWorkingFolder, ignored);
}

TEST_F(SqliteLoaderTest, ALibraryWithoutTheEntryPointsIsRefusedAndReleased) {
  // A system library that exports none of SQLite's entry points stands for
  // an old copy that lacks some of them.
  stores.sqliteFiller = fillWithoutEntryPoints;
  bool loadedBefore = GetModuleHandleW(L"version.dll") != nullptr;
  expectEveryOperationUnavailable();
  if (!loadedBefore) {
    EXPECT_EQ(GetModuleHandleW(L"version.dll"), nullptr);
  }
}

}  // namespace
}  // namespace vell

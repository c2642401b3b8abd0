// A fresh profile folder per test, with the test's own stores and profile
// tables pointed into it, and the stores closed before the folder goes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "profile/profile_tables.h"

namespace vell::testing {

class ProfileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vell-profile-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setProfileFolder(stores, folder());
    setProfileTablePaths(tables, folder());
  }

  void TearDown() override {
    for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(stores, static_cast<StoreId>(i));
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder() const { return folder_.string(); }
  std::string fileInProfile(const std::string& name) const { return (folder_ / name).string(); }
  bool exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

  ProfileStores stores;  // this test's own, with their files in the folder
  ProfileTables tables;

 private:
  std::filesystem::path folder_;
};

}  // namespace vell::testing

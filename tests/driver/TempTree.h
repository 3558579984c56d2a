// A temporary folder tree for driver tests: made fresh for each test, with
// the current directory moved into its "cwd" folder and the error log
// redirected into it, all restored and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "support/kvoNFSeException.h"

namespace kvo::testing {

class TempTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    FRoot = std::filesystem::temp_directory_path() / ("kvo_drv_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(FRoot);
    std::filesystem::create_directories(FRoot / "cwd");
    FOldCwd = std::filesystem::current_path();
    std::filesystem::current_path(FRoot / "cwd");
    FOldLogDir = EkvoException::SetLogDirectoryForTesting((FRoot / "log").string());
    std::filesystem::create_directories(FRoot / "log");
  }
  void TearDown() override {
    EkvoException::SetLogDirectoryForTesting(FOldLogDir);
    std::filesystem::current_path(FOldCwd);
    std::filesystem::remove_all(FRoot);
  }

  // Absolute path of aRelative below the tree.
  std::string P(const std::string& aRelative) const { return (FRoot / aRelative).string(); }
  // Absolute path of the folder aRelative, ending in a delimiter.
  std::string D(const std::string& aRelative) const { return (FRoot / aRelative).string() + "/"; }
  // Creates the folder aRelative (and its parents).
  void Dir(const std::string& aRelative) const { std::filesystem::create_directories(FRoot / aRelative); }
  // Creates the file aRelative (and its folders) holding aText.
  void File(const std::string& aRelative, const std::string& aText = "x") const {
    std::filesystem::create_directories((FRoot / aRelative).parent_path());
    std::ofstream(FRoot / aRelative, std::ios::binary) << aText;
  }
  // Number of lines in the error log.
  int LogLineCount() const {
    std::ifstream in(FRoot / "log" / "nfse_exception.log");
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }

  std::filesystem::path FRoot;

 private:
  std::filesystem::path FOldCwd;
  std::string FOldLogDir;
};

}  // namespace kvo::testing

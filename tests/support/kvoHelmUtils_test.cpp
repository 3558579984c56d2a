// The utility layer: path expansion as the driver relies on it, whole-file
// reading, and appending entries to a file.
#include "support/kvoHelmUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/rtl/Exception.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, named after the test and the process id, so parallel
// runs do not meet. The working directory is moved into its cwd subdirectory, which makes the
// expansion of relative paths predictable.
class HelmUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kvo_helm_" + std::string(::testing::UnitTest::GetInstance()
                                                                       ->current_test_info()
                                                                       ->name()) +
                                        "_" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "cwd");
    FOldCwd = fs::current_path();
    fs::current_path(FDir / "cwd");
  }
  void TearDown() override {
    // Leave the directory before deleting it: otherwise the process would stand in a removed
    // directory and the next current_path() would fail.
    fs::current_path(FOldCwd);
    fs::remove_all(FDir);
  }
  std::string Read(const fs::path& aPath) const {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path FDir;
  fs::path FOldCwd;
  TkvoHelmUtils FUtils;
};

TEST_F(HelmUtilsTest, ExpandPathGivesTheAbsoluteForm) {
  const std::string cwd = (FDir / "cwd").string();
  const std::string root = FDir.string();
  // From FDir/cwd, "../esquemas/./CURITIBA" loses cwd to the ".." and drops the ".", giving
  // FDir/esquemas/CURITIBA. A trailing slash is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", cwd + "/"},
      {"esquemas", cwd + "/esquemas"},
      {"esquemas/", cwd + "/esquemas/"},
      {"../esquemas/./CURITIBA", root + "/esquemas/CURITIBA"},
      {"a/../b/", cwd + "/b/"},
      {root + "/x", root + "/x"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(FUtils.ExpandPath(given), expected) << given;
}

TEST_F(HelmUtilsTest, LoadFromFileDecodesTheTextAndFailsForAMissingFile) {
  // The length 6 keeps the zero bytes: byte order mark FF FE, then 61 00 and E7 00, which become
  // "a" and C3 A7 in UTF-8. The literal is split because "a" would extend the \xFE escape.
  std::ofstream(FDir / "utf16.xsd", std::ios::binary) << std::string("\xFF\xFE" "a\0\xE7\0", 6);
  EXPECT_EQ(FUtils.LoadFromFile((FDir / "utf16.xsd").string()), "a\xC3\xA7");
  std::ofstream(FDir / "plain.txt", std::ios::binary) << "linha 1\r\nlinha 2";
  EXPECT_EQ(FUtils.LoadFromFile((FDir / "plain.txt").string()), "linha 1\r\nlinha 2");
  EXPECT_THROW(FUtils.LoadFromFile((FDir / "nada.txt").string()), rtl::EFOpenError);
}

TEST_F(HelmUtilsTest, AppendToFileCreatesTheFileAndEndsEachEntry) {
  const fs::path log = FDir / "sub.log";
  FUtils.AppendToFile("primeira", log.string());
  FUtils.AppendToFile("segunda\n", log.string());  // already ended: no second break
  FUtils.AppendToFile("", log.string());
  // "primeira" and the empty entry each gain CR LF.
  EXPECT_EQ(Read(log), "primeira\r\nsegunda\n\r\n");
  EXPECT_THROW(FUtils.AppendToFile("x", (FDir / "falta" / "a.log").string()), rtl::Exception);
}

}  // namespace
}  // namespace kvo

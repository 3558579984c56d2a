// Runs the Pascal programs of tests/pascal/imports with every standard import
// plugin: each NAME.pas prints by appending to the pointer-bound variable
// Output, and NAME.out holds the expected text. The compiled form of each
// program is loaded back into a fresh engine and must print the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "imports_fixture.h"

namespace {

std::filesystem::path Dir() { return std::filesystem::path(VARNELX_SOURCE_DIR) / "tests" / "pascal" / "imports"; }

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> Programs() {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(Dir()))
    if (e.path().extension() == ".pas") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ImportPrograms : public ::testing::TestWithParam<std::string> {};

TEST_P(ImportPrograms, ProduceExpectedOutputFromSourceAndCompiledForm) {
  std::string src = ReadFile(Dir() / (GetParam() + ".pas"));
  std::string expected = ReadFile(Dir() / (GetParam() + ".out"));
  std::string compiled;
  {
    imptest::Engine e;
    e.script.MainFileName = GetParam() + ".pas";
    e.script.UsePreProcessor = true;  // the {$IFDEF FPC} block of a program checked by fpc
    ASSERT_EQ(e.CompileErrors(src), "");
    ASSERT_EQ(e.Execute(), "ok") << "output so far:\n" << e.out;
    EXPECT_EQ(e.out, expected);
    ASSERT_TRUE(e.script.GetCompiled(compiled));
  }
  imptest::Engine loaded;
  ASSERT_TRUE(loaded.script.SetCompiled(compiled)) << loaded.script.ExecErrorToString();
  ASSERT_EQ(loaded.Execute(), "ok") << "output so far:\n" << loaded.out;
  EXPECT_EQ(loaded.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, ImportPrograms, ::testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace

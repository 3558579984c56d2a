// Runs the Pascal conformance programs of tests/pascal: each NAME.pas prints by
// appending to the pointer-bound variable Output, and NAME.out holds the
// expected text. Each program runs from source and from its compiled form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pascal/PSScript.h"

namespace {

// Binary mode keeps line endings as they are on disk, so the later comparison is byte for byte. A
// file that cannot be opened reads as empty text.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> Programs() {
  std::vector<std::string> names;
  std::filesystem::path dir = std::filesystem::path(VARNELX_SOURCE_DIR) / "tests" / "pascal";
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".pas") names.push_back(e.path().stem().string());
  // directory_iterator gives no fixed order; sorting keeps the order of the tests the same on
  // different machines.
  std::sort(names.begin(), names.end());
  return names;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, ProducesExpectedOutput) {
  std::filesystem::path dir = std::filesystem::path(VARNELX_SOURCE_DIR) / "tests" / "pascal";
  std::string src = ReadFile(dir / (GetParam() + ".pas"));
  std::string expected = ReadFile(dir / (GetParam() + ".out"));
  ps::TPSScript s;
  s.MainFileName = GetParam() + ".pas";
  s.UsePreProcessor = true;
  std::string out;
  s.OnCompile = [](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
  s.OnExecute = [&](ps::TPSScript& e) { e.SetPointerToData("Output", &out); };
  // Resolves a requested name against the directory of the programs. False tells the engine that
  // there is no such file, and text is then left untouched.
  s.OnNeedFile = [&](ps::TPSScript&, const std::string&, const std::string& name, std::string& text) {
    if (!std::filesystem::exists(dir / name)) return false;
    text = ReadFile(dir / name);
    return true;
  };
  s.SetScript(src);
  bool ok = s.Compile();
  // Gathered before the assertion, so that a failed compile shows its messages in the test report.
  std::string msgs;
  for (int i = 0; i < s.CompilerMessageCount(); ++i) msgs += s.CompilerMessageToString(i) + "\n";
  ASSERT_TRUE(ok) << msgs;
  ASSERT_TRUE(s.Execute()) << s.ExecErrorToString() << " at " << s.ExecErrorRow() << ":" << s.ExecErrorCol()
                           << "\noutput so far:\n" << out;
  EXPECT_EQ(out, expected);

  // the compiled form, loaded into another engine, prints the same
  std::string bytes;
  ASSERT_TRUE(s.GetCompiled(bytes));
  ps::TPSScript loaded;
  std::string again;
  // The loading engine gets no OnCompile: the declaration of Output comes with the compiled form,
  // and just the pointer has to be bound, here to a second string so that the two runs cannot mix.
  loaded.OnExecute = [&](ps::TPSScript& e) { e.SetPointerToData("Output", &again); };
  ASSERT_TRUE(loaded.SetCompiled(bytes)) << loaded.ExecErrorToString();
  ASSERT_TRUE(loaded.Execute()) << loaded.ExecErrorToString() << " at " << loaded.ExecErrorRow();
  EXPECT_EQ(again, expected);
}

// The file stem becomes the test name. GoogleTest accepts only letters, digits and underscores
// there, so a program's file name must keep to them.
INSTANTIATE_TEST_SUITE_P(Programs, Conformance, ::testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace

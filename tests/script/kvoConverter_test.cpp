// The converter's configuration checks, script variables and progress
// messages, observed through the script executor that stands in for the run.
#include "script/kvoConverter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder tree that passes the converter's checks, and puts a recorder
// where the script run would be. The recorder notes each Execute as "load|output" in FCalls and
// then calls FRun, if the test set one, to act as the script. It is set on the class, not on an
// object, so converters a test makes itself are recorded too.
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kvo_conv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    // Clears what an earlier run with the same test name and process id may have left, so the
    // checks see just the folders made here.
    fs::remove_all(FDir);
    fs::create_directories(FDir / "scripts");
    fs::create_directories(FDir / "xsd");
    std::ofstream(FDir / "Mapping.txt") << "[x]";
    // The call hands back the executor that was in place, which TearDown needs. The lambda holds
    // this, so it must not stay set once the fixture is gone.
    FPrevious = TkvoConverter::SetScriptExecutor([this](TkvoConverter& c, const std::string& l, const std::string& o) {
      FCalls.push_back(l + "|" + o);
      if (FRun) FRun(c);
    });
    FConverter.SetPathScript((FDir / "scripts").string() + "/");
    FConverter.SetPathXsd((FDir / "xsd").string() + "/");
    FConverter.SetMappingXsdFileName((FDir / "Mapping.txt").string());
  }
  void TearDown() override {
    TkvoConverter::SetScriptExecutor(FPrevious);
    fs::remove_all(FDir);
  }

  fs::path FDir;
  TkvoConverter FConverter;
  std::vector<std::string> FCalls;
  std::function<void(TkvoConverter&)> FRun;
  TkvoConverter::TScriptExecutor FPrevious;
};

struct TCheckCase {
  const char* FName;
  std::string FPathScript, FPathXsd, FMapping;
  const char* FMessage;  // nullptr: the run goes ahead
};

TEST_F(ConverterTest, ConfigurationIsCheckedInOrderBeforeAnythingRuns) {
  const std::string ok = (FDir / "scripts").string() + "/";
  const std::string xsd = (FDir / "xsd").string() + "/";
  const std::string missing = (FDir / "nada").string() + "/";
  const std::string mapping = (FDir / "Mapping.txt").string();
  // The first row has both folders missing, yet the script folder's message is expected, which
  // pins the order of the checks. The second row passes an existing file as the folder, so
  // existence alone is not enough.
  const std::vector<TCheckCase> cases = {
      {"script folder first", missing, missing, "", "Diretório dos scripts inválido ou inexistente"},
      {"script folder is a file", mapping, xsd, "", "Diretório dos scripts inválido ou inexistente"},
      {"schema folder", ok, missing, mapping, "Diretório dos schemas XML inválido ou inexistente"},
      {"missing mapping file", ok, xsd, (FDir / "Outro.txt").string(), "Arquivo de mapeamento não encontrado"},
      {"empty mapping name", ok, xsd, "", nullptr},
      {"blank mapping name", ok, xsd, " \t ", nullptr},
      {"existing mapping file", ok, xsd, mapping, nullptr},
  };
  for (const TCheckCase& c : cases) {
    SCOPED_TRACE(c.FName);
    FCalls.clear();
    // A new converter for each row, so that no path set by SetUp or an earlier row can hide a
    // failing check.
    TkvoConverter converter;
    converter.SetPathScript(c.FPathScript);
    converter.SetPathXsd(c.FPathXsd);
    converter.SetMappingXsdFileName(c.FMapping);
    if (c.FMessage == nullptr) {
      EXPECT_NO_THROW(converter.Execute("LoadEnvio", "OutputEnvio", "", ""));
      EXPECT_EQ(FCalls, std::vector<std::string>{"LoadEnvio|OutputEnvio"});
    } else {
      try {
        converter.Execute("LoadEnvio", "OutputEnvio", "", "");
        ADD_FAILURE() << "nothing raised";
      } catch (const rtl::Exception& e) {
        EXPECT_STREQ(e.ClassName(), "Exception");
        EXPECT_EQ(e.Message(), c.FMessage);
      }
      // A refused configuration must stop before the executor is reached, not merely raise
      // afterwards.
      EXPECT_TRUE(FCalls.empty());
    }
  }
}

TEST_F(ConverterTest, ParamsAndInputAreSetAndOutputIsNeverCleared) {
  std::vector<std::string> seen;
  FRun = [&](TkvoConverter& c) {
    for (int i = 0; i < c.Params().Count(); ++i) seen.push_back(c.Params().Strings(i));
    seen.push_back("input:" + c.Input());
    if (c.Output().empty()) c.SetOutput("primeira");
  };
  // CRLF, LF and a lone CR each end a parameter line, and "D=" is kept with its empty value.
  EXPECT_EQ(FConverter.Execute("L", "O", "conteudo", "A=1\r\nB=2\nC=3\rD="), "primeira");
  EXPECT_EQ(seen, (std::vector<std::string>{"A=1", "B=2", "C=3", "D=", "input:conteudo"}));
  // A second run starts with the first run's Output.
  seen.clear();
  // The run sets Output only when it is empty, so "primeira" here is the first run's value.
  // Params, by contrast, are replaced: just X=9 is seen.
  EXPECT_EQ(FConverter.Execute("L", "O", "outro", "X=9"), "primeira");
  EXPECT_EQ(seen, (std::vector<std::string>{"X=9", "input:outro"}));
}

TEST_F(ConverterTest, ProgressPrefixesCityAndOperation) {
  std::vector<std::string> received;
  FRun = [](TkvoConverter& c) { c.Progress("lendo"); };
  FConverter.Execute("L", "O", "", "Cidade=CURITIBA\r\nmetodo=Envio");
  EXPECT_TRUE(received.empty());  // no callback set: nothing happens
  FConverter.SetOnProgress([&](const std::string& m) { received.push_back(m); });
  FConverter.Execute("L", "O", "", "Cidade=CURITIBA\r\nmetodo=Envio");
  // Without Cidade and metodo the prefix keeps its brackets and dash around empty values.
  FConverter.Execute("L", "O", "", "Outro=1");
  EXPECT_EQ(received, (std::vector<std::string>{"[CURITIBA - Envio] lendo", "[ - ] lendo"}));
}

TEST_F(ConverterTest, WithoutAnExecutorTheScriptsAreLoadedFromTheScriptFolder) {
  TkvoConverter::SetScriptExecutor(nullptr);
  try {
    FConverter.Execute("LoadEnvio", "OutputEnvio", "", "");
    ADD_FAILURE() << "nothing raised";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Arquivo de script não encontrado: LoadEnvio");
  }
}

}  // namespace
}  // namespace kvo

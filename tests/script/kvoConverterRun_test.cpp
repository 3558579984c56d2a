// The converter running real scripts: the variables both scripts share,
// Progress, the run-failure message with the right file and line, include
// files below the script folder, compiled forms standing in for sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engines/kvoNFSeXsdDataset.h"
#include "platform/rtl/Exception.h"
#include "script/kvoConverter.h"
#include "script/kvoConverterUtils.h"
#include "platform/pascal/imports/uPSI_Classes.h"
#include "platform/pascal/imports/uPSI_ComObj.h"
#include "platform/pascal/imports/uPSI_DB.h"
#include "platform/pascal/imports/uPSI_DBClient.h"
#include "platform/pascal/imports/uPSI_DateUtils.h"
#include "platform/pascal/imports/uPSI_Dialogs.h"
#include "platform/pascal/imports/uPSI_Forms.h"
#include "script/uPSI_SysUtils.h"
#include "script/uPSI_kvoXsdCustomDataset.h"
#include "script/uPSI_kvoXsdDataset.h"
#include "script/uPSI_kvoXsdUtils.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Runs TkvoConverter over small scripts written to a scratch folder and judges it by what comes
// out. A fixture test writes its sources with Script, points a converter at the folder with
// Configure and calls Execute, which runs a load script and then an output script; the result is
// read from the returned text, Output(), the trees or the error message that Failure hands back.
// The folders must be set before the first Execute, because the scripts are looked up there by
// bare name. The ConverterSetup tests need no files and look only at how the engine and its
// plugins are put together.
class ConverterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test name plus process id keeps test binaries running at the same time out of each other's
    // folders.
    FDir = fs::temp_directory_path() /
           ("kvo_run_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left; remove_all does not
    // complain when nothing is there.
    fs::remove_all(FDir);
    fs::create_directories(FDir / "scripts");
    fs::create_directories(FDir / "xsd");
  }
  void TearDown() override { fs::remove_all(FDir); }

  // The stream is a temporary, so the text is flushed and closed when the statement ends and the
  // converter finds a complete file. A name such as "comum/Util.inc" needs its subfolder created
  // first, since opening a stream creates no directories.
  void Script(const std::string& aName, const std::string& aText) { std::ofstream(FDir / "scripts" / aName) << aText; }
  // The closing slash matters: file names are appended directly, as in Scripts() + "Load.bin".
  std::string Scripts() const { return (FDir / "scripts").string() + "/"; }
  // Leaves the mapping file unset; tests whose scripts read MappingXsdFileName call
  // SetMappingXsdFileName themselves.
  void Configure(TkvoConverter& c) const {
    c.SetPathScript(Scripts());
    c.SetPathXsd((FDir / "xsd").string() + "/");
  }
  // Execute's error message, or "" when it succeeded.
  std::string Failure(TkvoConverter& c, const std::string& aLoad, const std::string& aOutput,
                      const std::string& aParams = "") {
    // Only rtl::Exception becomes text; any other exception escapes and fails the test. Execute's
    // result is dropped here, so callers that want it afterwards read c.Output().
    try {
      c.Execute(aLoad, aOutput, "entrada", aParams);
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return "";
  }

  fs::path FDir;
};

// A C++ descendant's CreateUtils and SetupScriptEngine are the ones that run
// (once, at the first use, before anything reaches the loader or the engine).
class TConversorDescendente : public TkvoConverter {
 public:
  struct TUtils : TkvoConverterUtils {
    // Answers without opening a file, so the prefix in the result proves that this object, not the
    // base loader, was asked.
    std::string LoadFromBinaryFile(const std::string& aFileName) override { return "descendente:" + aFileName; }
  };
  int FUtilsCriados = 0;
  int FMontagens = 0;
  // AddPlugin receives its address, so it is a member and not a local of SetupScriptEngine.
  ps::TPSImport_Dialogs FExtra;

 protected:
  std::unique_ptr<TkvoConverterUtils> CreateUtils() override {
    ++FUtilsCriados;
    return std::make_unique<TUtils>();
  }
  void SetupScriptEngine() override {
    // The base goes first so that its eleven plugins keep positions 0 to 10 and the extra one
    // comes twelfth.
    TkvoConverter::SetupScriptEngine();
    ++FMontagens;
    AddPlugin(&FExtra);
  }
};

// Each case enters a fresh converter through a different door, to show that the lazy setup does
// not depend on which member is used first. The "run" case has no script to load, so Execute
// throws, yet the setup must already have happened.
TEST(ConverterSetup, ADescendantsFactoryAndEngineSetupAreReached) {
  struct Case {
    const char* name;
    std::function<void(TConversorDescendente&)> firstUse;
  };
  const Case cases[] = {
      {"binary file", [](TConversorDescendente& c) { EXPECT_EQ(c.LoadFromBinaryFile("x"), "descendente:x"); }},
      {"engine", [](TConversorDescendente& c) { EXPECT_EQ(c.GetPSScript()->Plugins().Count(), 12); }},
      {"run", [](TConversorDescendente& c) { EXPECT_THROW(c.Execute("L", "O", "", ""), rtl::Exception); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TConversorDescendente c;
    k.firstUse(c);
    // Both counters are checked before anything else is called: even a plain file load sets up the
    // engine, and asking for the engine also creates the loader.
    EXPECT_EQ(c.FUtilsCriados, 1);
    EXPECT_EQ(c.FMontagens, 1);
    EXPECT_EQ(c.LoadFromBinaryFile("y"), "descendente:y");
    EXPECT_EQ(c.GetPSScript()->Plugins().Count(), 12) << "the eleven and the descendant's own";
    EXPECT_EQ(c.FMontagens, 1) << "set up once";
  }
}

TEST(ConverterSetup, ElevenPluginsInTheirOrder) {
  TkvoConverter c;
  ASSERT_EQ(c.PluginCount(), 11);
  // dynamic_cast gives null for the wrong type, so each entry tells whether that position holds
  // the expected plugin. Comparing the whole vector shows every misplaced position at once instead
  // of stopping at the first.
  const std::vector<bool> kinds = {
      dynamic_cast<const ps::TPSImport_Classes*>(c.Plugin(0)) != nullptr,
      dynamic_cast<const ps::TPSImport_DateUtils*>(c.Plugin(1)) != nullptr,
      dynamic_cast<const ps::TPSImport_DB*>(c.Plugin(2)) != nullptr,
      dynamic_cast<const ps::TPSImport_ComObj*>(c.Plugin(3)) != nullptr,
      dynamic_cast<const ps::TPSImport_Forms*>(c.Plugin(4)) != nullptr,
      dynamic_cast<const ps::TPSImport_DBClient*>(c.Plugin(5)) != nullptr,
      dynamic_cast<const TPSImport_kvoXsdUtils*>(c.Plugin(6)) != nullptr,
      dynamic_cast<const TPSImport_kvoXsdCustomDataset*>(c.Plugin(7)) != nullptr,
      dynamic_cast<const TPSImport_kvoXsdDataset*>(c.Plugin(8)) != nullptr,
      dynamic_cast<const TPSImport_SysUtils*>(c.Plugin(9)) != nullptr,
      dynamic_cast<const ps::TPSImport_Dialogs*>(c.Plugin(10)) != nullptr,
  };
  EXPECT_EQ(kinds, std::vector<bool>(11, true));
  auto* forms = dynamic_cast<const ps::TPSImport_Forms*>(c.Plugin(4));
  ASSERT_NE(forms, nullptr);
  EXPECT_FALSE(forms->EnableMenus);
  EXPECT_TRUE(forms->EnableForms);
  EXPECT_EQ(c.GetPSScript()->Plugins().Count(), 11);
  EXPECT_TRUE(c.GetPSScript()->UsePreProcessor);
  // Compared as a whole value, so switching on a further compiler option fails here too.
  EXPECT_EQ(c.GetPSScript()->CompilerOptions, ps::icBooleanShortCircuit);
}

// Input, Params and Output are the same variables in both scripts. Load builds "tx2|CURITIBA|3"
// and Out appends "|" and the first line, "A=1". The parameter text mixes CRLF and bare LF on
// purpose: both must split lines, or the count would not be 3.
TEST_F(ConverterRunTest, BothScriptsShareTheVariablesAndOutputIsTheResult) {
  Script("Load.txt",
         "begin\n"
         "  Output := Input + '|' + Params.Values['Cidade'] + '|' + IntToStr(Params.Count);\n"
         "end.\n");
  Script("Out.txt", "begin Output := Output + '|' + Params[0]; end.\n");
  TkvoConverter c;
  Configure(c);
  EXPECT_EQ(c.Execute("Load", "Out", "tx2", "A=1\r\nCidade=CURITIBA\nMetodo=Envio"), "tx2|CURITIBA|3|A=1");
}

// The output script is empty, so the text survives only if nothing clears Output between the two
// scripts.
TEST_F(ConverterRunTest, TextTheLoadScriptLeavesInOutputIsTheResult) {
  Script("Load.txt", "begin Output := 'da carga'; end.\n");
  Script("Out.txt", "begin end.\n");
  TkvoConverter c;
  Configure(c);
  EXPECT_EQ(c.Execute("Load", "Out", "", ""), "da carga");
}

// Output is not reset when Execute starts: the first run makes "x" from an empty text, the second
// appends to it and gives "xx". Use a new converter where a clean result is needed.
TEST_F(ConverterRunTest, ASecondExecuteStartsWithTheFirstRunsOutput) {
  Script("Load.txt", "begin Output := Output + 'x'; end.\n");
  Script("Out.txt", "begin end.\n");
  TkvoConverter c;
  Configure(c);
  EXPECT_EQ(c.Execute("Load", "Out", "", ""), "x");
  EXPECT_EQ(c.Execute("Load", "Out", "", ""), "xx");
}

// The trees live as long as the converter: a second Execute adds to the
// records the first one left (the configuration and the built tree stay).
TEST_F(ConverterRunTest, ASecondExecuteKeepsTheTreeContents) {
  // Real schemas and mapping from the test pack replace the empty xsd folder of the fixture,
  // because a tree has to be built from them.
  const std::string esquemas = std::string(VARNELX_TEST_DIR) + "/pack/esquemas/CURITIBA/";
  // DataSetsGerados is false only until the tree has been built, so the second run skips the
  // configuration and goes straight to loading the batch.
  Script("Load.txt",
         "begin\n"
         "  if not Datasets.DataSetsGerados then begin\n"
         "    Datasets.ConfigSection := 'XML';\n"
         "    Datasets.MappingFileName := MappingXsdFileName;\n"
         "  end;\n"
         "  Datasets.LoadFromTx2Content(Input);\n"
         "end.\n");
  // Count sees only the details of the current root record, while LastHandle counts over the whole
  // tree. Appending to Output keeps the first run's figures in front of the second's.
  Script("Out.txt",
         "begin Output := Output + IntToStr(Datasets.DataSetByName('Rps').Count) + ';' +\n"
         "  IntToStr(Datasets.GetDataSetByName('Rps').LastHandle) + '|'; end.\n");
  TkvoConverter c;
  c.SetPathScript(Scripts());
  c.SetPathXsd(esquemas);
  c.SetMappingXsdFileName(esquemas + "Mapping.txt");
  // One batch record holding two RPS records, so each Execute adds one root and two details:
  // handles 1 and 2 first, then 3 and 4.
  const std::string lote = "INCLUIR\nNumeroLote=7\nINCLUIRRPS\nNumeroRps=1\nSALVARRPS\nINCLUIRRPS\nNumeroRps=2\nSALVARRPS\nSALVAR\n";
  EXPECT_EQ(c.Execute("Load", "Out", lote, ""), "2;2|");
  TkvoXSDDataset* tree = c.GetDatasets();
  // The second batch hangs below its own root record: the detail shows
  // the current root's two, and the handles went on counting.
  EXPECT_EQ(c.Execute("Load", "Out", lote, ""), "2;2|2;4|");
  // Same object and one root record per batch: the second run added to the tree and did not
  // rebuild it.
  EXPECT_EQ(c.GetDatasets(), tree);
  EXPECT_EQ(tree->DsPrincipal()->RecordCount(), 2);
}

TEST_F(ConverterRunTest, ProgressCarriesCityAndMethodToTheCallback) {
  Script("Load.txt", "begin Progress('lendo'); end.\n");
  Script("Out.txt", "begin Progress('gerando'); end.\n");
  std::vector<std::string> got;
  TkvoConverter c;
  Configure(c);
  c.SetOnProgress([&](const std::string& m) { got.push_back(m); });
  // Cidade is not the first line and metodo is in lower case, so the prefix depends on a lookup by
  // name that ignores case.
  c.Execute("Load", "Out", "", "ListaCampos=X\r\nCidade=CURITIBA\r\nmetodo=Envio");
  EXPECT_EQ(got, (std::vector<std::string>{"[CURITIBA - Envio] lendo", "[CURITIBA - Envio] gerando"}));

  // Without a callback nothing happens; without the names their parts are empty.
  got.clear();
  TkvoConverter semEvento;
  Configure(semEvento);
  EXPECT_EQ(Failure(semEvento, "Load", "Out"), "");
  // This converter still has its callback, but the new empty parameter text replaces the earlier
  // one, so city and method do not linger from the previous run.
  c.Execute("Load", "Out", "", "");
  EXPECT_EQ(got.front(), "[ - ] lendo");
}

TEST_F(ConverterRunTest, RunFailureNamesScriptFileLineAndColumn) {
  Script("LoadEnvio.txt",
         "var\n"
         "  i: Integer;\n"
         "begin\n"
         "  i := 0;\n"
         "  RaiseException('falhou ' + IntToStr(i));\n"
         "end.\n");
  Script("OutputEnvio.txt", "begin Output := 'nao deveria'; end.\n");
  TkvoConverter c;
  Configure(c);
  const std::string m = Failure(c, "LoadEnvio", "OutputEnvio");
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(m.rfind("Erro durante a execução do script. Mensagem do parser:\r\nfalhou 0\r\nScript: LoadEnvio\r\n", 0), 0u) << m;
  EXPECT_NE(m.find("\r\nLinha: 5 Coluna: 3."), std::string::npos) << m;
  EXPECT_EQ(c.Output(), "");  // the Output script never ran
}

TEST_F(ConverterRunTest, ErrorInsideAnIncludeNamesTheIncludeAndItsLine) {
  fs::create_directories(FDir / "scripts" / "comum");
  // The division is the ninth line of this file, counted from its own top; the line reported must
  // not be one of the text obtained after all includes are joined.
  Script("comum/Util.inc",
         "procedure Marca(const s: string);\n"
         "begin\n"
         "  Output := Output + s;\n"
         "end;\n"
         "procedure Quebra;\n"
         "var z: Integer;\n"
         "begin\n"
         "  z := 0;\n"
         "  z := 10 div z;\n"
         "end;\n");
  // Nested includes resolve against the script folder too, and names ignore case.
  Script("Base.inc", "{$I comum/UTIL.inc}\n");
  Script("Load.txt", "{$I Base.inc}\nbegin\n  Marca('ok');\nend.\n");
  // Out pulls in the same procedures through another spelling of Base.inc. Load has already
  // finished by then, which is why Output still holds "ok" after the failure.
  Script("Out.txt", "{$I base.inc}\nbegin\n  Quebra;\nend.\n");
  TkvoConverter c;
  Configure(c);
  const std::string m = Failure(c, "Load", "Out");
  EXPECT_NE(m.find("Division by zero"), std::string::npos) << m;
  EXPECT_NE(m.find("Script: Out\r\n"), std::string::npos) << m;
  // The file is reported as the directive spelled it, UTIL.inc, not as it is named on disk.
  EXPECT_NE(m.find("Arquivo: \"comum/UTIL.inc\"") , std::string::npos) << m;
  EXPECT_NE(m.find("Linha: 9 Coluna: "), std::string::npos) << m;
  EXPECT_EQ(c.Output(), "ok");
}

// Covers three ways to reach an include: relative with backslashes, absolute, and relative with
// slashes, a "./" step and different letter case.
TEST_F(ConverterRunTest, IncludesJoinTheIncludingFilesFolderAndMayReachASharedFolder) {
  // The pack layout: scripts/ holds the pack, Comum/ beside it the shared
  // code; Comum.inc includes its sibling Util.inc by a bare name.
  fs::create_directories(FDir / "Comum");
  fs::create_directories(FDir / "abs");
  std::ofstream(FDir / "Comum" / "Comum.inc") << "{$I Util.inc}\nprocedure Comum; begin Marca('c'); end;\n";
  std::ofstream(FDir / "Comum" / "Util.inc")
      << "procedure Marca(const s: string);\nbegin\n  Output := Output + s;\nend;\n"
         "procedure Quebra;\nvar z: Integer;\nbegin\n  z := 0;\n  z := 1 div z;\nend;\n";
  std::ofstream(FDir / "abs" / "Abs.inc") << "procedure Abs2; begin Marca('a'); end;\n";
  // Comum adds "c" and Abs2 adds "a", so Output is "ca" once Load has run. Marca is declared only
  // in Util.inc, so Load compiles only if the nested bare name was found beside Comum.inc.
  Script("Load.txt", "{$I ..\\Comum\\Comum.inc}\n{$I " + (FDir / "abs" / "Abs.inc").string() +
                         "}\nbegin\n  Comum;\n  Abs2;\nend.\n");
  Script("Out.txt", "{$I ../comum/./COMUM.inc}\nbegin\n  Quebra;\nend.\n");
  TkvoConverter c;
  Configure(c);
  const std::string m = Failure(c, "Load", "Out");
  EXPECT_EQ(c.Output(), "ca");
  EXPECT_NE(m.find("Division by zero"), std::string::npos) << m;
  // The reported path is the folder as Out wrote it, without the "./" step, joined with the nested
  // name.
  EXPECT_NE(m.find("Arquivo: \"../comum/Util.inc\""), std::string::npos) << m;
  EXPECT_NE(m.find("Linha: 9 Coluna: "), std::string::npos) << m;

  // A missing include is still a compile error naming it.
  Script("Falta.txt", "{$I ..\\Comum\\Falta.inc}\nbegin end.\n");
  // The load script already fails to compile, so the same name can serve for both arguments.
  const std::string f = Failure(c, "Falta", "Falta");
  EXPECT_EQ(f.rfind("Falha na compilação do script \"Falta\":\r\n", 0), 0u) << f;
  EXPECT_NE(f.find("Falta.inc"), std::string::npos) << f;
}

TEST_F(ConverterRunTest, CompiledFormStandsInForTheSourceAndStillReachesProgress) {
  Script("Load.txt", "begin Progress('bin'); Output := Input + '!'; end.\n");
  {
    // This converter exists only to produce the compiled file. Compiling needs its engine, where
    // Progress, Input and Output are declared; the block ends it before the second converter runs
    // the result.
    TkvoConverter c;
    Configure(c);
    TkvoConverterUtils utils;
    // Loads and compiles without running, so no progress message is sent here.
    utils.CarregarScript(*c.GetPSScript(), Scripts(), "Load");
    std::string bytes;
    ASSERT_TRUE(c.GetPSScript()->GetCompiled(bytes));
    c.SaveToBinaryFile(bytes, Scripts() + "Load.bin");
    EXPECT_EQ(c.LoadFromBinaryFile(Scripts() + "Load.bin"), bytes);
  }
  // A source file would win over Load.bin, so it has to go for the compiled form to be used.
  fs::remove(FDir / "scripts" / "Load.txt");
  std::vector<std::string> got;
  TkvoConverter c;
  Configure(c);
  c.SetOnProgress([&](const std::string& m) { got.push_back(m); });
  // The same compiled script serves as load and output script. It assigns Output instead of
  // appending, so the text stays "a!", while Progress reports twice.
  EXPECT_EQ(c.Execute("Load", "Load", "a", "Cidade=X\r\nMetodo=Y"), "a!");
  EXPECT_EQ(got, (std::vector<std::string>{"[X - Y] bin", "[X - Y] bin"}));
}

TEST_F(ConverterRunTest, ScriptsReachTheConvertersTreesAndATreeTheyAssignIsKept) {
  // Criar2 in the script is given this file and the section name XML, so the file holds that
  // section with nothing in it.
  std::ofstream(FDir / "Mapping.txt") << "[XML]\n";
  Script("Load.txt",
         "var d: TkvoXSDDataset;\n"
         "begin\n"
         "  Datasets.StartNode := 'um';\n"
         "  d := TkvoXSDDataset.Criar2(nil, MappingXsdFileName, 'XML', False);\n"
         "  d.StartNode := 'dois';\n"
         "  MorvoNFSeDS := d;\n"
         "end.\n");
  Script("Out.txt", "begin Output := Datasets.StartNode + ';' + MorvoNFSeDS.StartNode; end.\n");
  TkvoConverter c;
  Configure(c);
  c.SetMappingXsdFileName((FDir / "Mapping.txt").string());
  // Kept only to compare addresses afterwards; do not use it as an object once the script has put
  // another tree in its place.
  TkvoXSDDataset* proprio = c.GetMorvoNFSeDS();
  EXPECT_EQ(c.Execute("Load", "Out", "", ""), "um;dois");
  ASSERT_NE(c.GetMorvoNFSeDS(), nullptr);
  EXPECT_NE(c.GetMorvoNFSeDS(), proprio);
  EXPECT_EQ(c.GetMorvoNFSeDS()->GetStartNode(), "dois");
}

TEST_F(ConverterRunTest, WhatAScriptNeverFreesGoesWithTheConverter) {
  // Run under the sanitizers: the lists, the mapping reader and the tree
  // made here are freed with the converter, and a freed object is never
  // reached through the variable that held it.
  std::ofstream(FDir / "Mapping.txt") << "[XML]\n";
  // Leaves l and m unfreed, replaces Params with a list of its own, and frees the tree through d
  // although Datasets refers to it as well.
  Script("Load.txt",
         "var l: TStringList; m: TkvoMappingFile; d: TkvoXSDDataset;\n"
         "begin\n"
         "  l := TStringList.Create; l.Add('a');\n"
         "  m := TkvoMappingFile.Create;\n"
         "  d := TkvoXSDDataset.Criar2(nil, MappingXsdFileName, 'XML', False);\n"
         "  Datasets := d;\n"
         "  Params := TStringList.Create;\n"
         "  Params.Add('Cidade=Z');\n"
         "  d.Free;\n"
         "end.\n");
  // Datasets must read as nil although only d was freed. Cidade is "Z" because the list made by
  // the load script is still the one in Params; Execute itself was given no parameters.
  Script("Out.txt", "begin if Datasets = nil then Output := 'sem arvore ' + Params.Values['Cidade']; end.\n");
  TkvoConverter c;
  Configure(c);
  c.SetMappingXsdFileName((FDir / "Mapping.txt").string());
  EXPECT_EQ(c.Execute("Load", "Out", "", ""), "sem arvore Z");
  EXPECT_EQ(c.GetDatasets(), nullptr);
}

// Nil is checked from the next script and again through the getter after the run: no fresh tree is
// made to fill the gap.
TEST_F(ConverterRunTest, ATreeVariableSetToNilIsEmptyForTheNextScript) {
  Script("Load.txt", "begin MorvoNFSeDS := nil; end.\n");
  Script("Out.txt", "begin if MorvoNFSeDS = nil then Output := 'vazia'; end.\n");
  TkvoConverter c;
  Configure(c);
  EXPECT_EQ(c.Execute("Load", "Out", "", ""), "vazia");
  EXPECT_EQ(c.GetMorvoNFSeDS(), nullptr);
}

}  // namespace
}  // namespace kvo

// Loading scripts (source first, compiled form without source, the
// messages of each failure), the procedure-name derivation and the helper
// function list of the SysUtils plugin as scripts reach it.
#include "script/kvoConverterUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "script/uPSI_SysUtils.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Checks the two parts scripts depend on before they run: the function list, which derives a
// procedure name from each declaration, and the loader, which turns a script name into a compiled
// program. The loader tests work in a scratch folder with an engine that knows one variable,
// Output, tied to a field of the fixture. Run loads a script, executes it and returns that field,
// while Failure only loads and returns the error text.
TEST(PluginFunctionList, ProcedureNameComesFromTheDeclaration) {
  // The name is what remains between the keyword and the first "(" or ":". In the FmtStr case "("
  // comes before the first colon and ends the name. Keywords are matched in either letter case,
  // and surrounding blanks are dropped.
  const struct {
    const char* FDeclaracao;
    const char* FNome;
  } cases[] = {
      {"function CurrentYear: Word;", "CurrentYear"},
      {"procedure FmtStr(var Result: string; const Format: string; const Args: array of const);", "FmtStr"},
      {"  FUNCTION  Upper(const S: string): string;", "Upper"},
      {"PROCEDURE Reset;", ""},  // neither "(" nor ":"
      {"function Proc(x: Integer): Boolean;", "Proc"},
      // "procedure" goes first: the function keyword left behind is removed next
      {"procedurefunction X(a: Integer);", "X"},
  };
  TkvoPluginFunctionList list;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FDeclaracao);
    EXPECT_EQ(list.ObterNomeProc(c.FDeclaracao), c.FNome);
  }
}

// Add returns the zero-based position, and a null pointer is no obstacle to listing a declaration.
// Index 2 equals the count here, so it is already out of range and raises EListError.
TEST(PluginFunctionList, AddTrimsTheDeclarationAndAnswersTheIndex) {
  TkvoPluginFunctionList list;
  EXPECT_EQ(list.Add("  function A: Integer;\r\n", nullptr), 0);
  EXPECT_EQ(list.Add("procedure B(x: Integer);", nullptr), 1);
  EXPECT_EQ(list.Items(0).Declaracao, "function A: Integer;");
  EXPECT_EQ(list.Items(0).NomeProc, "A");
  EXPECT_EQ(list.Items(1).NomeProc, "B");
  EXPECT_THROW(list.Items(2), rtl::EListError);
}

TEST(PluginFunctionList, SysUtilsListsItsFunctionsInOrder) {
  TPSImport_SysUtils plugin;
  const TkvoPluginFunctionList& l = plugin.FunctionList();
  // Order counts as well as content: a new function has to be entered here at the same position as
  // in the plugin.
  const std::vector<std::string> expected = {
      "CompareStr", "CompareText", "CurrToStr", "CreateDir", "CurrentYear", "DateTimeToStr", "DeleteFile",
      "DirectoryExists", "ExpandFileName", "ExtractFileDir", "ExtractFileExt", "ExtractFileName", "ExtractFilePath",
      "ExtractRelativePath", "FileExists", "FloatToCurr", "StringReplace", "AnsiPos", "FmtStr", "LeftStr", "RightStr",
      "DupeString", "RaiseException", "OutputDebugString", "IntInArray", "XmlDeepNodeSearch", "AnyDateTimeToDateTime",
      "FormatAnyDateTime", "AnyCurrencyToCurrency", "PadC", "MaxDouble", "MinDouble", "XsdDateTimeToDateTime",
      "DateTimeToXsdDateTime", "XsdCurrencyToCurrency", "CurrencyToXsdCurrency", "CurrencyToXsdCurrencyExtended",
      "XmlSelectNodeValue", "ExtractXMLIndent", "XmlSelect", "XmlSelectCountNode", "XmlSelectItemIndexNode",
      "ReconhecerPadrao", "ObterStringRegEx", "IsXmlEscaped", "EscapeXml", "ExtractEscapedContent", "FormatMaskText",
      "VarToStr", "IsValidDate", "DaysBetween", "ValidarXmlSchema"};
  std::vector<std::string> names;
  for (int i = 0; i < l.Count(); ++i) {
    names.push_back(l.Items(i).NomeProc);
    EXPECT_TRUE(l.Items(i).ProcPtr) << l.Items(i).NomeProc;
  }
  EXPECT_EQ(names, expected);
  // Position 18, counted from zero, is FmtStr in the list above; inserting a function before it
  // shifts this index.
  EXPECT_EQ(l.Items(18).Declaracao,
            "procedure FmtStr(var Result: string; const Format: string; const Args: array of const);");
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kvo_load_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    // The name has to be registered during compilation, or a script that assigns Output would not
    // compile.
    FScript.OnCompile = [this](ps::TPSScript& s) { s.AddRegisteredPTRVariable("Output", "string"); };
    // Binds the variable to FOutput when execution starts; what the script assigns lands there
    // directly, and Run returns it.
    FScript.OnExecute = [this](ps::TPSScript& s) { s.SetPointerToData("Output", &FOutput); };
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string Path() const { return FDir.string() + "/"; }
  void Write(const std::string& aName, const std::string& aBytes) {
    // Binary mode keeps the bytes as given, so no line-end conversion can alter a script or
    // compiled form.
    std::ofstream(FDir / aName, std::ios::binary) << aBytes;
  }
  // Compiled form of a script that sets Output to aText.
  std::string CompiledForm(const std::string& aText) {
    // A separate engine leaves FScript untouched. It registers the same variable but binds no
    // storage, because the script is compiled here and never run. aText goes between single
    // quotes, so it must not contain one.
    ps::TPSScript s;
    s.OnCompile = [](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
    s.SetScript("begin Output := '" + aText + "'; end.");
    EXPECT_TRUE(s.Compile());
    std::string bytes;
    EXPECT_TRUE(s.GetCompiled(bytes));
    return bytes;
  }
  std::string Run(const std::string& aName) {
    FUtils.CarregarScript(FScript, Path(), aName);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    // FOutput is not cleared beforehand, so each script must assign Output for the result to mean
    // anything.
    EXPECT_TRUE(FScript.Execute()) << FScript.ExecErrorToString();
    return FOutput;
  }
  std::string Failure(const std::string& aName) {
    try {
      FUtils.CarregarScript(FScript, Path(), aName);
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return "";
  }

  fs::path FDir;
  ps::TPSScript FScript;
  TkvoConverterUtils FUtils;
  std::string FOutput;
};

// The two forms give different texts, so the result tells which was used: "fonte" while both
// exist, "compilado" once the source is gone, and an error naming the script when neither is left.
TEST_F(LoaderTest, SourceWinsOverACompiledFormAndTheCompiledFormStandsAlone) {
  Write("LoadEnvio.txt", "begin Output := 'fonte'; end.");
  FUtils.SaveToBinaryFile(CompiledForm("compilado"), Path() + "LoadEnvio.bin");
  EXPECT_EQ(Run("LoadEnvio"), "fonte");
  fs::remove(FDir / "LoadEnvio.txt");
  EXPECT_EQ(Run("LoadEnvio"), "compilado");
  fs::remove(FDir / "LoadEnvio.bin");
  EXPECT_EQ(Failure("LoadEnvio"), "Arquivo de script não encontrado: LoadEnvio");
}

TEST_F(LoaderTest, NamesMatchIgnoringCaseButNeverLeaveTheFolder) {
  Write("loadenvio.TXT", "begin Output := 'achou'; end.");
  EXPECT_EQ(Run("LoadEnvio"), "achou");
  fs::create_directories(FDir / "sub");
  // The file does exist, so the refusal below comes from the folder part of the name and not from
  // a missing file.
  Write("sub/X.txt", "begin end.");
  EXPECT_EQ(Failure("sub/X"), "Arquivo de script não encontrado: sub/X");
  EXPECT_EQ(Failure("../LoadEnvio"), "Arquivo de script não encontrado: ../LoadEnvio");
}

TEST_F(LoaderTest, CompileFailureListsEveryMessageOnItsOwnLine) {
  // The unknown name Totl is on the third line, which gives "Ruim(3:"; the column is left open.
  // The unused variable gives the compiler something to remark on besides the error.
  Write("Ruim.txt", "var nunca: Integer;\nbegin\n  Output := Totl;\nend.");
  const std::string m = Failure("Ruim");
  EXPECT_EQ(m.rfind("Falha na compilação do script \"Ruim\":\r\n", 0), 0u) << m;
  EXPECT_NE(m.find("[Error] Ruim(3:"), std::string::npos) << m;
  EXPECT_NE(m.find("Totl"), std::string::npos) << m;
  // The last message ends with a line break too, not only those between messages.
  EXPECT_EQ(m.substr(m.size() - 2), "\r\n");
  // A compile with warnings or hints only is silent.
  Write("Bom.txt", "var nunca: Integer;\nbegin Output := 'ok'; end.");
  EXPECT_EQ(Run("Bom"), "ok");
}

TEST_F(LoaderTest, DamagedCompiledFormIsRefusedWithTheEnginesText) {
  std::string bytes = CompiledForm("x");
  // XOR with a nonzero value is certain to change the byte, and the length stays the same, so the
  // damage lies in the content alone.
  bytes[bytes.size() / 2] ^= 0x5A;
  FUtils.SaveToBinaryFile(bytes, Path() + "Dano.bin");
  const std::string m = Failure("Dano");
  EXPECT_FALSE(m.empty());
  // The file was found and then refused, so the text must not be the one for a missing script.
  EXPECT_EQ(m.find("Arquivo de script"), std::string::npos) << m;
  EXPECT_EQ(FUtils.LoadFromBinaryFile(Path() + "Dano.bin"), bytes);  // bytes round-trip unchanged
}

}  // namespace
}  // namespace kvo

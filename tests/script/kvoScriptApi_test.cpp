// The system's classes as scripts see them: what the declarations leave out,
// the field classes, the namespace lookups, events set by scripts, the error
// classes and the dataset lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "script/kvoConverter.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

// The trailing slash matters, as file names such as Mapping.txt are appended directly.
const std::string kEsquemas = std::string(VARNELX_TEST_DIR) + "/pack/esquemas/CURITIBA/";

// Opens the pack's send tree in Datasets; scripts below start with it.
const char* const kAbrir =
    "procedure Abrir;\n"
    "begin\n"
    "  Datasets.ConfigSection := 'XML';\n"
    "  Datasets.MappingFileName := MappingXsdFileName;\n"
    "  Datasets.LoadFromTx2Content('INCLUIR'#13#10'NumeroLote=7'#13#10'INCLUIRRPS'#13#10'NumeroRps=1'#13#10"
    "'SALVARRPS'#13#10'SALVAR');\n"
    "end;\n";

class ScriptApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kvo_api_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  // Output of running aLoad and then aOutput, or the error message.
  std::string Run(const std::string& aLoad, const std::string& aOutput = "begin end.") {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Execute reads it. Both scripts get the Abrir routine in front, which shifts their line
    // numbers by six.
    std::ofstream(FDir / "L.txt") << kAbrir << aLoad;
    std::ofstream(FDir / "O.txt") << kAbrir << aOutput;
    TkvoConverter c;
    c.SetPathScript(FDir.string() + "/");
    c.SetPathXsd(kEsquemas);
    c.SetMappingXsdFileName(kEsquemas + "Mapping.txt");
    try {
      // L runs first and O second on one converter. With the default "begin end." as O, the result
      // is whatever L left in Output.
      return c.Execute("L", "O", "", "");
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
  }
  static bool CompileFailed(const std::string& aResult, const std::string& aWhat) {
    // The message must start with the compile failure of script L, and must also name the expected
    // identifier. Checking the start keeps a run-time error that happens to mention the same name
    // from passing.
    return aResult.rfind("Falha na compilação do script \"L\"", 0) == 0 && aResult.find(aWhat) != std::string::npos;
  }

  fs::path FDir;
};

TEST_F(ScriptApiTest, MembersOfUndeclaredTypesAreNotPartOfTheSurface) {
  // Each body uses a single member that scripts must not see, and FMissing is the name the
  // compiler has to complain about. Making such a member visible to scripts breaks its row.
  const struct {
    const char* FName;
    const char* FBody;
    const char* FMissing;
  } cases[] = {
      {"Node of TkvoXmlNode", "var n: TkvoXmlNode; begin n := nil; if n.Node = nil then ; end.", "Node"},
      {"OnBeforeGenerateNode", "begin Datasets.OnBeforeGenerateNode := nil; end.", "OnBeforeGenerateNode"},
      {"members of a field from Campo", "begin Abrir; Output := Datasets.DataSetByName('EnviarLote').Campo('NumeroLote').XPathText; end.",
       "XPathText"},
      {"an unlisted member", "begin Datasets.GenerateMapping(nil); end.", "GenerateMapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FName);
    const std::string r = Run(c.FBody);
    EXPECT_TRUE(CompileFailed(r, c.FMissing)) << r;
  }
}

TEST_F(ScriptApiTest, FieldsAreReachedThroughTheirClasses) {
  // What Campo returns has no XPathText of its own for scripts, hence the casts. Switching
  // DataEmissao off must leave Valor on, which shows the flag belongs to one field. The count is 1
  // because Abrir loads a single INCLUIRRPS record.
  EXPECT_EQ(Run("var h: TkvoXsdClientDatasetHandler; s: TKvoXSDStringField;\n"
                "begin\n"
                "  Abrir;\n"
                "  h := Datasets.DataSetByName('Rps');\n"
                "  s := TKvoXSDStringField(h.Campo('NumeroRps'));\n"
                "  Output := s.XPathText + '|' + IntToStr(s.XPath.Count);\n"
                "  TKvoXSDStringField(h.Campo('DataEmissao')).GenerateFieldInXML := False;\n"
                "  if not TKvoXSDStringField(h.Campo('DataEmissao')).GenerateFieldInXML then Output := Output + '|off';\n"
                "  if TKvoXSDStringField(h.Campo('Valor')).GenerateFieldInXML then Output := Output + '|on';\n"
                "  Output := Output + '|' + IntToStr(h.Count) + '|' + h.GetFieldList;\n"
                "end."),
            "EnviarLote/LoteRps/ListaRps/Rps/Numero|1|off|on|1|"
            "Handle;Handle_EnviarLote;NumeroRps;DataEmissao;Valor;Discriminacao;IdRps");
}

TEST_F(ScriptApiTest, FieldsAreReachedThroughTheirInterface) {
  // The same answers as through the class cast, this time with "as" and the getter and setter
  // methods of the interface. The last check shows that the Handle field, which is not one of the
  // fields filled from the input, supports the interface as well.
  EXPECT_EQ(Run("var h: TkvoXsdClientDatasetHandler; f: IkvoXSDField;\n"
                "begin\n"
                "  Abrir;\n"
                "  h := Datasets.DataSetByName('Rps');\n"
                "  f := h.Campo('NumeroRps') as IkvoXSDField;\n"
                "  Output := f.GetXPathText + '|' + IntToStr(f.GetXPath.Count);\n"
                "  f := h.Campo('DataEmissao') as IkvoXSDField;\n"
                "  f.SetGenerateFieldInXML(False);\n"
                "  if not f.GetGenerateFieldInXML then Output := Output + '|off';\n"
                "  if h.Campo('Handle') is IkvoXSDField then Output := Output + '|handle';\n"
                "end."),
            "EnviarLote/LoteRps/ListaRps/Rps/Numero|1|off|handle");
}

TEST_F(ScriptApiTest, NamespaceLookupsAndListsAnswerScripts) {
  // The lookup by 'rps' finds the dataset named Rps, so case does not matter there. LastHandle is
  // 1 after the one Rps record that Abrir loads.
  EXPECT_EQ(Run("var l: TkvoXsdDatasetList;\n"
                "begin\n"
                "  Abrir;\n"
                "  l := Datasets.DataSetList;\n"
                "  Output := Datasets.GetXPathNamespace('EnviarLote/LoteRps') + '|' + l[1].Name + '|' +\n"
                "    l.GetDataSetByName('rps').XPath + '|' + Datasets.DsPrincipal.Name + '|' +\n"
                "    Datasets.XmlSchemas[0].TargetNamespace + '|' + IntToStr(Datasets.GetDataSetByXPath('EnviarLote/LoteRps/ListaRps/Rps').LastHandle);\n"
                "end."),
            "http://example.org/pack|Rps|EnviarLote/LoteRps/ListaRps/Rps|EnviarLote|http://example.org/pack|1");
  // An index past the end raises an error inside the script. The text is searched for rather than
  // compared whole, because the run's error message wraps it.
  const std::string r = Run("begin Abrir; Output := Datasets.DataSetList[5].Name; end.");
  EXPECT_NE(r.find("List index out of bounds (5)"), std::string::npos) << r;
}

TEST_F(ScriptApiTest, SystemErrorsAreCaughtByTheirClassesAndByException) {
  // The same failing call is caught once by its own class and once by EkvoXSDException, which
  // proves the ancestry scripts rely on. Each handler appends to Output, so a handler that is
  // skipped leaves a visible gap in the result.
  EXPECT_EQ(Run("begin\n"
                "  try CheckFile('/nao/existe.xsd'); except on E: EkvoXSDFileNotFound do Output := 'arquivo'; end;\n"
                "  try CheckFile('/nao/existe.xsd'); except on E: EkvoXSDException do Output := Output + '|familia'; end;\n"
                "  try Datasets.DataSetByName('Nada'); except on E: Exception do Output := Output + '|' + E.Message; end;\n"
                "end."),
            "arquivo|familia|DataSet Nada não foi encontrado");
}

// Constructors a system class inherits make an object of that class.
TEST_F(ScriptApiTest, InheritedConstructorsMakeObjectsOfTheClassNamed) {
  const struct {
    const char* cls;
    const char* args;
  } cases[] = {{"TkvoXsdStringList", ""},          {"TkvoXmlNode", ""},
               {"TKvoXSDClientDataSet", "(nil)"},   {"TkvoXsdClientDatasetHandlerList", "(nil)"},
               {"TkvoCustomXsdDataset", "(nil)"},   {"TkvoXSDDataset", "(nil)"},
               {"TKvoXSDIntegerField", "(nil)"},    {"TKvoHandleField", "(nil)"}};
  for (const auto& c : cases) {
    // ClassName is read from the object made, not from the variable's type, so a constructor that
    // built its ancestor's class would show the ancestor's name here.
    const std::string script = std::string("var o: ") + c.cls + ";\nbegin\n  o := " + c.cls + ".Create" + c.args +
                               ";\n  Output := o.ClassName;\n  o.Free;\nend.";
    EXPECT_EQ(Run(script), c.cls) << c.cls;
  }
  // An object a script never frees goes with the converter.
  EXPECT_EQ(Run("var l: TkvoXsdStringList;\nbegin l := TkvoXsdStringList.Create; l.Add('a=x');\n"
                "Output := IntToStr(l.IndexOfValue('x')); end."),
            "0");
}

TEST_F(ScriptApiTest, AReadHookSetByTheLoadScriptIsKeptForTheOutputScript) {
  // Leaves a trace of each record read, so Output shows both whether the handler ran and in which
  // order the datasets were visited.
  const std::string marca =
      "procedure Marca(aDataSet: TKvoXSDClientDataSet);\n"
      "begin\n"
      "  Output := Output + aDataSet.Name + ';';\n"
      "end;\n";
  // The XML without any script handler, used below as the yardstick for the cases in which the
  // host's handler has to take over again.
  const std::string semGancho = Run("begin Abrir; end.", "begin Output := Datasets.AsXML; end.");
  ASSERT_EQ(semGancho.rfind("<EnviarLote", 0), 0u) << semGancho;
  struct Case {
    const char* name;
    std::string load, output, expected;
  };
  // In the first two cases AsXML goes into a variable, because assigning it to Output would wipe
  // out what Marca appended. The position of '|' tells which script the handler ran in: Output
  // carries over from Load, so names before the bar were written during Load and names after it
  // during the Output script. In the last case Output does contain Marca, but the handler set last
  // was Outra, which that script lacks.
  const Case cases[] = {
      // The Load script's own handler runs while it writes the tree.
      {"in the script that set it", marca + "var xml: string;\nbegin Abrir; Datasets.OnBeforeReadRecord := @Marca; "
                                            "xml := Datasets.AsXML; end.",
       "begin Output := Output + '|'; end.", "EnviarLote;Rps;|"},
      // The Output script has a routine of the same name (a shared include):
      // that routine is the handler there.
      {"by name in the Output script", marca + "begin Abrir; Datasets.OnBeforeReadRecord := @Marca; end.",
       marca + "var xml: string;\nbegin Output := Output + '|'; xml := Datasets.AsXML; end.", "|EnviarLote;Rps;"},
      // Without one, the handler it replaced (the tree's rules) writes the
      // tree: no empty element, the same XML as without a script handler.
      {"the replaced handler otherwise", marca + "begin Abrir; Datasets.OnBeforeReadRecord := @Marca; end.",
       "begin Output := Datasets.AsXML; end.", semGancho},
      // A second script handler falls back to the host's handler too, not to the first.
      {"twice set", marca + "procedure Outra(aDataSet: TKvoXSDClientDataSet); begin end;\n"
                            "begin Abrir; Datasets.OnBeforeReadRecord := @Marca; Datasets.OnBeforeReadRecord := @Outra; end.",
       marca + "begin Output := Datasets.AsXML; end.", semGancho},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.load, c.output), c.expected) << c.name;
}

TEST_F(ScriptApiTest, ErrorRaisedInsideAScriptHandlerEndsTheRunAtItsLine) {
  // The handler lets EnviarLote pass and refuses Rps, so the error starts inside a call made by
  // AsXML and has to travel back through it to end the run.
  const std::string r = Run("procedure Recusa(aDataSet: TKvoXSDClientDataSet);\n"
                            "begin\n"
                            "  if aDataSet.Name = 'Rps' then\n"
                            "    RaiseException('recusado ' + aDataSet.Name);\n"
                            "end;\n"
                            "begin\n"
                            "  Abrir;\n"
                            "  Datasets.OnBeforeReadRecord := @Recusa;\n"
                            "  Output := Datasets.AsXML;\n"
                            "end.");
  EXPECT_EQ(r.rfind("Erro durante a execução do script. Mensagem do parser:\r\nrecusado Rps\r\nScript: L\r\n", 0), 0u) << r;
  // The line counts the fixture's opening routine (6 lines) before the script.
  EXPECT_NE(r.find("Linha: 10 Coluna: 5."), std::string::npos) << r;
}

}  // namespace
}  // namespace kvo

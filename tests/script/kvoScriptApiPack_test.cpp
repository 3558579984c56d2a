// The script API driven by the ABRASF22 pack's own code: a copy of the pack
// (and of the shared include folder beside it, when there is one) runs the
// send of the example batch, with a line or two added to its scripts the way a
// pack author would add them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cctype>
#include <string>

#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "script/kvoConverter.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

const fs::path kProviders = fs::path(VARNELX_SOURCE_DIR) / "providers";
const fs::path kExamples = fs::path(VARNELX_SOURCE_DIR) / "examples" / "ABRASF22";

std::string Ler(const fs::path& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

class PackScriptApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kvo_pack_api_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    fs::copy(kProviders / "ABRASF22", FDir / "ABRASF22", fs::copy_options::recursive);
    if (fs::exists(kProviders / "Comum")) fs::copy(kProviders / "Comum", FDir / "Comum", fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(FDir); }

  fs::path Pack() const { return FDir / "ABRASF22"; }
  void Script(const std::string& aName, const std::string& aText) const { std::ofstream(Pack() / aName) << aText; }
  // The pack's LoadEnvio with aLinhas put in front of its main block.
  std::string LoadEnvioCom(const std::string& aDeclaracoes, const std::string& aLinhas) const {
    std::string s = Ler(kProviders / "ABRASF22" / "LoadEnvio.txt");
    const size_t b = s.rfind("\nbegin");
    EXPECT_NE(b, std::string::npos);
    return s.substr(0, b + 1) + aDeclaracoes + "begin\n" + aLinhas + s.substr(b + 6);
  }
  // The send's output, or the error message.
  std::string Enviar(const std::string& aLoad, const std::string& aOutput) const {
    TkvoConverter c;
    c.SetPathScript(Pack().string() + "/");
    c.SetPathXsd(Pack().string() + "/");
    c.SetMappingXsdFileName((Pack() / "Mapping.txt").string());
    try {
      return c.Execute(aLoad, aOutput, Ler(kExamples / "lote_rps.tx2"),
                       "DelimitadorDaLinha=\r\n\r\nDelimitadorDoCampo=;\r\nDiretorioEsquemas=" + Pack().string() +
                           "/\r\nCidade=JOAOPESSOA\r\nMetodo=Envio");
    } catch (const rtl::Exception& e) {
      return "ERRO: " + e.Message();
    }
  }

  fs::path FDir;
};

TEST_F(PackScriptApiTest, NamingAFieldClassLeavesTheTreesStringFieldsTFields) {
  const std::string original = Enviar("LoadEnvio", "OutputEnvio");
  ASSERT_EQ(original.rfind("<?xml", 0), 0u) << original;
  // One cast in code that never runs used to make every FieldByName(..).AsString
  // of Comum.inc fail on the tree's string fields.
  Script("LoadEnvio.txt", LoadEnvioCom("procedure NuncaChamada(aCampo: TField);\n"
                                       "begin\n"
                                       "  TKvoXSDStringField(aCampo).GenerateFieldInXML := False;\n"
                                       "  if aCampo is TKvoHandleField then TKvoXSDIntegerField(aCampo).XPath.Clear;\n"
                                       "end;\n",
                                       ""));
  EXPECT_EQ(Enviar("LoadEnvio", "OutputEnvio"), original);

  // The real class answers for every host ancestor: a string field handed out
  // as TKvoXSDCustomField (a root class to scripts) is a TField and a TStringField.
  Script("Fields.txt",
         "{$I ..\\Comum\\Comum.inc}\n"
         "var h: TkvoXsdClientDatasetHandler; s: TKvoXSDStringField;\n"
         "begin\n"
         "  h := Datasets.DataSetByName('Rps');\n"
         "  s := TKvoXSDStringField(h.Campo('NumeroRps'));\n"
         "  Output := TField(h.Campo('NumeroRps')).AsString + '|' + TField(s).FieldName + '|' + TStringField(s).AsString;\n"
         "  if h.Campo('NumeroRps') is TStringField then Output := Output + '|string';\n"
         "  if not (h.Campo('NumeroRps') is TIntegerField) then Output := Output + '|not-integer';\n"
         "  if h.Campo('Handle') is TKvoXSDIntegerField then Output := Output + '|handle';\n"
         "  Output := Output + '|' + Datasets.DsPrincipal.FieldByName('NumeroLote').AsString;\n"
         "end.\n");
  EXPECT_EQ(Enviar("LoadEnvio", "Fields"), "103|NumeroRps|103|string|not-integer|handle|1052") ;
  // A cast to a class the object is not of is still refused.
  Script("Cast.txt",
         "begin\n"
         "  Output := TIntegerField(Datasets.DataSetByName('Rps').Campo('NumeroRps')).FieldName;\n"
         "end.\n");
  const std::string r = Enviar("LoadEnvio", "Cast");
  EXPECT_NE(r.find("Invalid class typecast"), std::string::npos) << r;
}

TEST_F(PackScriptApiTest, InheritedConstructorsMakeTheirOwnClass) {
  Script("Construir.txt",
         "{$I ..\\Comum\\Comum.inc}\n"
         "var d: TkvoXSDDataset; c: TKvoXSDClientDataSet; l: TkvoXsdStringList;\n"
         "  hl: TkvoXsdClientDatasetHandlerList; h: TkvoXsdClientDatasetHandler;\n"
         "begin\n"
         "  d := TkvoXSDDataset.Create(nil);\n"
         "  c := TKvoXSDClientDataSet.Create(nil);\n"
         "  l := TkvoXsdStringList.Create;\n"
         "  hl := TkvoXsdClientDatasetHandlerList.Create(nil);\n"
         "  try\n"
         "    l.Add('Numero=7');\n"
         "    l.Add('Serie=A');\n"
         "    Output := d.ClassName + '|' + c.ClassName + '|' + IntToStr(l.IndexOfValue('A'));\n"
         "    h := hl.Load(Datasets.DsPrincipal);\n"
         "    Output := Output + '|' + IntToStr(hl.Count) + '|' + TField(hl.HandlerByIndex[0].Campo('NumeroLote')).FieldName;\n"
         "    if (d is TkvoCustomXsdDataset) and (c is TClientDataSet) and (l is TStringList) then\n"
         "      Output := Output + '|ancestors';\n"
         "  finally\n"
         "    hl.Free;\n"
         "    l.Free;\n"
         "    c.Free;\n"
         "    d.Free;\n"
         "  end;\n"
         "end.\n");
  EXPECT_EQ(Enviar("LoadEnvio", "Construir"), "TkvoXSDDataset|TKvoXSDClientDataSet|1|1|NumeroLote|ancestors");
}

TEST_F(PackScriptApiTest, EveryConcreteSystemClassHasAConstructorBinding) {
  // Each class is made under its own name, through its own or an inherited
  // constructor, and is of its own class afterwards. (The string field classes
  // descend from a class scripts do not know, so they have no constructor.)
  const char* const classes[][2] = {
      {"TKvoXSDIntegerField", "(nil)"},  {"TKvoXSDCurrencyField", "(nil)"}, {"TKvoXSDDateTimeField", "(nil)"},
      {"TKvoHandleField", "(nil)"},      {"TKvoXSDClientDataSet", "(nil)"}, {"TkvoXsdClientDatasetHandlerList", "(nil)"},
      {"TkvoXsdStringList", ""},         {"TkvoMappingFile", ""},           {"TkvoCustomXsdDataset", "(nil)"},
      {"TkvoXSDDataset", "(nil)"},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c[0]);
    Script("Um.txt", std::string("var o: TObject;\nbegin\n  o := ") + c[0] + ".Create" + c[1] +
                         ";\n  try\n    if o is " + c[0] + " then Output := o.ClassName;\n  finally\n    o.Free;\n  end;\nend.\n");
    const std::string r = Enviar("Um", "Um");
    EXPECT_TRUE(SameTextAscii(r, c[0])) << r;
  }
}

}  // namespace
}  // namespace kvo

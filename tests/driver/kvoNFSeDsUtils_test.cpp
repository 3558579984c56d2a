// Invoice hooks on trees built from small inline schemas: free-text lengths,
// mandatory flags from the OBRIGATORIEDADE section, the per-record choice of
// written fields, memo fields, and the driver's creation hook around them.
#include "driver/kvoNFSeDsUtils.h"

#include <gtest/gtest.h>

#include "TempTree.h"
#include "driver/kvoVarnel.h"
#include "engines/kvoNFSeXsdDataset.h"
#include "platform/rtl/Exception.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace kvo {
namespace {

// Lote holds repeating Servicos and Tomador records; Discriminacao has a
// maxLength of 3000, so with field lengths on it becomes a memo field.
const char* const kSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="tsLongo"><xs:restriction base="xs:string"><xs:maxLength value="3000"/></xs:restriction></xs:simpleType>
  <xs:element name="Lote"><xs:complexType><xs:sequence>
    <xs:element name="Numero" type="xs:string"/>
    <xs:element name="Servicos" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Descricao" type="xs:string"/>
      <xs:element name="Discriminacao" type="tsLongo"/>
      <xs:element name="Codigo" type="xs:string"/>
      <xs:element name="tsObs" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="Tomador" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Descricao" type="xs:string"/>
      <xs:element name="OBSERVACAO" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

class DsUtilsTest : public testing::TempTreeTest {
 protected:
  // Builds Lote from kSchema with aMapping as mapping file (none when empty);
  // the driver's hooks are attached when aDriver is given.
  void Build(const std::string& aMapping, bool aFieldLengths = false, TkvoVarnel* aDriver = nullptr) {
    File("main.xsd", kSchema);
    FTree.SetXsdFile(P("main.xsd"));
    if (!aMapping.empty()) {
      File("Mapping.txt", aMapping);
      FTree.SetMappingFileName(P("Mapping.txt"));
    }
    FTree.SetUseFieldLength(aFieldLengths);
    if (aDriver) aDriver->AnexarGanchos(&FTree, nullptr);
    FTree.CreateXsdDataSet("Lote");
  }
  TKvoXSDClientDataSet* Ds(const std::string& aXPath) const {
    // The root dataset has no XPath of its own.
    TKvoXSDClientDataSet* ds = aXPath == "Lote" ? FTree.DsPrincipal() : FTree.GetDataSetByXPath(aXPath);
    EXPECT_NE(ds, nullptr) << aXPath;
    return ds;
  }
  db::TField* Campo(const std::string& aXPath, const std::string& aName) const {
    db::TField* f = Ds(aXPath)->FindField(aName);
    EXPECT_NE(f, nullptr) << aXPath << " " << aName;
    return f;
  }
  bool TagVazia(const std::string& aXPath, const std::string& aName) const {
    return TkvoNFSeUtil::ObterTagVazia(Campo(aXPath, aName));
  }
  // Rewrites the mapping file and reads it again into the tree.
  void Mapping(const std::string& aText) {
    File("Mapping2.txt", aText);
    FTree.SetMappingFileName(P("Mapping2.txt"));
  }

  TkvoCustomXsdDataset FTree;
};

TEST_F(DsUtilsTest, FreeTextFieldsGetTheirLengthsWhereTheirConditionHolds) {
  TkvoVarnel driver;
  Build("", false, &driver);
  struct {
    const char* FDataSet;
    const char* FCampo;
    int FTamanho;
  } const casos[] = {
      {"Lote/Servicos", "Descricao", 2000},      // Descricao counts in Servicos
      {"Lote/Tomador", "Descricao", 255},        // ... and nowhere else
      {"Lote/Servicos", "Discriminacao", 2000},  // everywhere
      {"Lote/Servicos", "tsObs", 500},
      {"Lote/Tomador", "OBSERVACAO", 1000},
      {"Lote/Servicos", "Codigo", 255},          // not a free-text field
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Campo(c.FDataSet, c.FCampo)->Size(), c.FTamanho) << c.FDataSet << " " << c.FCampo;
  }
}

// Every row of the length table, in the letter case of the table and in
// another one, inside the dataset its condition names and outside it.
TEST(FreeTextLengths, EveryRowOfTheTable) {
  struct Case {
    const char* FDataSet;
    const char* FCampo;
    int FTamanho;
  };
  const Case casos[] = {
      {"Rps", "Discriminacao", 2000},         {"Rps", "DescricaoRPS", 1500},
      {"Rps", "dsDiscriminacaoServico", 1500}, {"Rps", "DiscriminacaoServico", 2000},
      {"servico", "descricao", 2000},          {"SERVICO", "Descricao", 2000},
      {"Servicos", "Descricao", 2000},         {"servicos", "DESCRICAO", 2000},
      {"Rps", "OBSERVACAO", 1000},             {"Rps", "OBSSERVICO", 1000},
      {"Rps", "descricaoNF", 1400},            {"Rps", "InformacoesAdicionais", 2300},
      {"Rps", "descritivo", 1000},             {"Rps", "tsObs", 500},
      {"Rps", "DISCRIMINACAO", 2000},          {"Rps", "informacoesadicionais", 2300},
      {"Rps", "Descricao", 255},               {"Tomador", "descricao", 255},
      {"ServicoX", "Descricao", 255},          {"Rps", "Observacoes", 255},
  };
  for (const Case& c : casos) {
    SCOPED_TRACE(std::string(c.FDataSet) + "." + c.FCampo);
    TKvoXSDClientDataSet ds(nullptr);
    ds.SetName(c.FDataSet);
    auto* f = new TkvoXSDStringField(&ds);
    f->SetFieldName(c.FCampo);
    f->SetSize(255);
    f->SetDataSet(&ds);
    TkvoNFSeUtil::RedimensionaCampo(&ds);
    EXPECT_EQ(f->Size(), c.FTamanho);
  }
}

TEST_F(DsUtilsTest, ResizingAnOpenDatasetIsRefusedByTheDataset) {
  Build("");
  EXPECT_THROW(TkvoNFSeUtil::RedimensionaCampo(Ds("Lote/Servicos")), rtl::Exception);
}

TEST_F(DsUtilsTest, MandatoryFlagsByNameAndByXPath) {
  Build("");
  // Flags set before must be replaced: every field is set.
  TkvoNFSeUtil::DefinirTagVazia(Campo("Lote/Tomador", "OBSERVACAO"), true);
  Mapping(
      "[OBRIGATORIEDADE]\n"
      "Lote/Servicos/Codigo=1\n"
      "Lote/Servicos/Descricao=0\n"
      "tsobs=FALSE\n"
      "Lote/Servicos/tsObs=true\n"
      "Numero=True\n"
      "Lote/Tomador/Descricao=\n");
  TkvoNFSeUtil::ChecarObrigatoriedade(&FTree);
  struct {
    const char* FDataSet;
    const char* FCampo;
    bool FObrigatorio;
  } const casos[] = {
      {"Lote/Servicos", "Codigo", true},       // by XPath, 1
      {"Lote/Servicos", "Descricao", false},   // by XPath, 0
      {"Lote/Servicos", "tsObs", false},       // name (false) wins over XPath (true)
      {"Lote", "Numero", true},                // by name, any case
      {"Lote/Tomador", "Descricao", false},    // empty value
      {"Lote/Tomador", "OBSERVACAO", false},   // not named: cleared
  };
  for (const auto& c : casos) EXPECT_EQ(TagVazia(c.FDataSet, c.FCampo), c.FObrigatorio) << c.FCampo;
}

// A field named in OBRIGATORIEDADE by a mapped name of 32 characters or
// more keeps its flag after the creation hook cut its name, also when the
// section is read again (as it is each time a later dataset is finished).
TEST_F(DsUtilsTest, MandatoryFlagsFollowFieldNamesTheHookCut) {
  const std::string longo = "CodigoDoServicoComNomeMuitoLongo";  // 32 characters
  FTree.SetOnBeforeCreateNewDataSet([](TKvoXSDClientDataSet* d) { TkvoVarnel::CortarNomesDeCampos(*d); });
  Build("[XML]\r\n[Lote]\r\n" + longo + "=Lote/Servicos/Codigo\r\n[OBRIGATORIEDADE]\r\n" + longo + "=1\r\n");
  const std::string cortado = longo.substr(0, 30);
  ASSERT_NE(Ds("Lote/Servicos")->FindField(cortado), nullptr);
  for (int vez = 0; vez < 2; ++vez) {
    TkvoNFSeUtil::ChecarObrigatoriedade(&FTree);
    EXPECT_TRUE(TagVazia("Lote/Servicos", cortado)) << vez;
    EXPECT_FALSE(TagVazia("Lote/Servicos", "Descricao")) << vez;
  }
}

TEST_F(DsUtilsTest, AnInvalidFlagRaisesNamingTheFieldAndKeepsTheFlagsBeforeIt) {
  Build("");
  Mapping("[OBRIGATORIEDADE]\nNumero=1\nLote/Servicos/Codigo=sim\n");
  const int linhas = LogLineCount();
  try {
    TkvoNFSeUtil::ChecarObrigatoriedade(&FTree);
    FAIL() << "no error";
  } catch (const EkvoNFSeDatasetException& e) {
    EXPECT_EQ(e.Message(), "Obrigatoriedade inválida para o campo Codigo");
  }
  EXPECT_EQ(LogLineCount(), linhas + 1);
  EXPECT_TRUE(TagVazia("Lote", "Numero"));
}

TEST_F(DsUtilsTest, WithoutTheSectionOrWithoutMappingFileNothingChanges) {
  Build("");
  TkvoNFSeUtil::DefinirTagVazia(Campo("Lote", "Numero"), true);
  TkvoNFSeUtil::ChecarObrigatoriedade(&FTree);  // no mapping file
  EXPECT_TRUE(TagVazia("Lote", "Numero"));
  Mapping("[comandos]\nRps=Lote/Servicos\n");
  TkvoNFSeUtil::ChecarObrigatoriedade(&FTree);
  EXPECT_TRUE(TagVazia("Lote", "Numero"));
}

TEST_F(DsUtilsTest, EachRecordWritesFieldsWithTextOrMandatoryAndDropsNull) {
  Build("");
  TKvoXSDClientDataSet* ds = Ds("Lote/Servicos");
  struct {
    const char* FTexto;
    bool FObrigatorio;
    bool FEscrito;
    const char* FDepois;
  } const casos[] = {
      {"x", false, true, "x"},
      {" ", false, true, " "},        // a single blank is a value
      {"", false, false, ""},         // empty and not mandatory: left out
      {"", true, true, ""},           // empty and mandatory: empty element
      {"  null ", true, false, ""},   // NULL marker: left out and emptied
      {"Null", false, false, ""},
      {"NULLO", false, true, "NULLO"},
  };
  db::TField* campo = ds->FieldByName("Codigo");
  auto* x = dynamic_cast<IkvoXSDField*>(campo);
  ASSERT_NE(x, nullptr);
  for (const auto& c : casos) {
    ds->Append();
    campo->SetAsString(c.FTexto);
    ds->Post();
    TkvoNFSeUtil::DefinirTagVazia(campo, c.FObrigatorio);
    x->SetGenerateFieldInXML(!c.FEscrito);
    TkvoNFSeUtil::DoBeforeReadRecord(ds);
    EXPECT_EQ(x->GetGenerateFieldInXML(), c.FEscrito) << "'" << c.FTexto << "'";
    EXPECT_EQ(campo->AsString(), c.FDepois) << "'" << c.FTexto << "'";
    EXPECT_EQ(ds->State(), db::dsBrowse);
  }
}

TEST_F(DsUtilsTest, HandleAndLinkFieldsAreLeftAlone) {
  Build("");
  Mapping("[OBRIGATORIEDADE]\nHandle=sim\n");
  EXPECT_NO_THROW(TkvoNFSeUtil::ChecarObrigatoriedade(&FTree));
  TKvoXSDClientDataSet* lote = Ds("Lote");
  lote->Append();
  lote->Post();
  for (int i = 0; i < lote->FieldCount(); ++i) {
    db::TField* f = lote->Fields()[i];
    if (!dynamic_cast<TKvoHandleField*>(f) && !dynamic_cast<TKvoFieldLink*>(f)) continue;
    auto* x = dynamic_cast<IkvoXSDField*>(f);
    ASSERT_NE(x, nullptr);
    x->SetGenerateFieldInXML(true);
  }
  TkvoNFSeUtil::DoBeforeReadRecord(lote);
  int estruturais = 0;
  for (int i = 0; i < lote->FieldCount(); ++i) {
    db::TField* f = lote->Fields()[i];
    if (!dynamic_cast<TKvoHandleField*>(f) && !dynamic_cast<TKvoFieldLink*>(f)) continue;
    ++estruturais;
    EXPECT_TRUE(dynamic_cast<IkvoXSDField*>(f)->GetGenerateFieldInXML()) << f->FieldName();
  }
  EXPECT_GT(estruturais, 1);  // its handle and the links to Servicos and Tomador
}

TEST_F(DsUtilsTest, MemoFieldsKeepTheirMandatoryFlagAndLength) {
  TkvoVarnel driver;
  Build("", true, &driver);
  db::TField* memo = Campo("Lote/Servicos", "Discriminacao");
  ASSERT_NE(dynamic_cast<TkvoXSDBlobField*>(memo), nullptr);
  Mapping("[OBRIGATORIEDADE]\nLote/Servicos/Discriminacao=1\n");
  TkvoNFSeUtil::ChecarObrigatoriedade(&FTree);
  EXPECT_TRUE(TkvoNFSeUtil::ObterTagVazia(memo));

  TKvoXSDClientDataSet* ds = Ds("Lote/Servicos");
  auto* x = dynamic_cast<IkvoXSDField*>(memo);
  ds->Append();
  ds->Post();
  x->SetGenerateFieldInXML(false);
  TkvoNFSeUtil::DoBeforeReadRecord(ds);
  EXPECT_TRUE(x->GetGenerateFieldInXML());  // empty but mandatory

  // A long text is kept whole: the memo field was not given a limit.
  const std::string longo(2600, 'a');
  ds->Edit();
  memo->SetAsString(longo);
  ds->Post();
  EXPECT_EQ(memo->AsString(), longo);
}

// Every call attaches the hooks to the converter's two trees; the creation
// hook then refreshes the mandatory flags of the tree Datasets holds, while
// outside a call it only sizes and names fields.
TEST_F(DsUtilsTest, TheDriverHooksTheConvertersTreesAndAppliesMandatoryFlagsWhileACallRuns) {
  File("esquemas/MappingConverter.txt", "[OBRIGATORIEDADE]\nNumero=1\n");
  Dir("scripts");
  TkvoVarnel driver;
  driver.SetDiretorioEsquemas(P("esquemas"));
  driver.SetDiretorioScripts(P("scripts"));

  Build("[OBRIGATORIEDADE]\nNumero=1\n", false, &driver);
  EXPECT_FALSE(TagVazia("Lote", "Numero"));
  EXPECT_EQ(Campo("Lote/Servicos", "Descricao")->Size(), 2000);

  bool obrigatorio = false, ganchos = false;
  auto anterior = TkvoConverter::SetScriptExecutor([&](TkvoConverter& aConverter, const std::string&,
                                                       const std::string&) {
    ganchos = aConverter.GetDatasets()->GetOnBeforeCreateNewDataSet() &&
              aConverter.GetMorvoNFSeDS()->GetOnBeforeCreateNewDataSet() &&
              aConverter.GetMorvoNFSeDS()->GetOnBeforeReadRecord();
    // The second tree is built; the flags come from the first tree's mapping.
    TkvoXSDDataset* primeira = aConverter.GetDatasets();
    TkvoXSDDataset* segunda = aConverter.GetMorvoNFSeDS();
    primeira->SetConfigSection("XML");
    primeira->SetMappingFileName(aConverter.GetMappingXsdFileName());
    segunda->SetXsdFile(P("main.xsd"));
    primeira->SetXsdFile(P("main.xsd"));
    primeira->CreateXsdDataSet("Lote");
    segunda->CreateXsdDataSet("Lote");
    obrigatorio = TkvoNFSeUtil::ObterTagVazia(primeira->DsPrincipal()->FindField("Numero"));
    EXPECT_EQ(segunda->GetDataSetByXPath("Lote/Servicos")->FindField("Descricao")->Size(), 2000);
  });
  driver.ConverterRetEnvioNFSe("<r/>", "");
  TkvoConverter::SetScriptExecutor(anterior);
  EXPECT_TRUE(ganchos);
  EXPECT_TRUE(obrigatorio);
}

}  // namespace
}  // namespace kvo

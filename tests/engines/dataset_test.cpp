// Configured dataset: the configuration section and its keys, constructors,
// file type and engines, handlers, and the mapping skeleton.
#include <gmock/gmock.h>

#include <functional>

#include "engines_fixture.h"
#include "platform/rtl/IniFiles.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(EnginesTest, ConfigSectionKeysSetTheBuildAndWritingOptions) {
  Write("sub/esquema.xsd", BatchSchema());
  // The mapping file lies in a subfolder and names the schema without a path, which shows that
  // XsdFile is resolved from the mapping file's own folder.
  const std::string mapping = Write("sub/Mapping.txt",
                                    "[XML]\r\nXsdFile=esquema.xsd\r\nXSDElementName=Lote\r\nXSDStartNode=LoteRps\r\n"
                                    "IgnoredXPaths=Lote/A;\"Lote/B C\" Lote/D\r\nXMLHeader=<?xml version=\"1.0\"?>\r\n"
                                    "UseNamespacePrefixes=true\r\nIgnoreUnknownElements=1\r\n"
                                    "RootAttributes=versao=1.00;id=x\r\n");
  // The section is asked for as "xml" and found as [XML], so letter case does not matter. The last
  // argument stops the datasets from being built yet.
  TkvoXSDDataset t(nullptr, mapping, "xml", false);
  EXPECT_EQ(t.GetXsdFile(), FDir + "/sub/esquema.xsd");
  EXPECT_EQ(t.GetXSDElementName(), "Lote");
  EXPECT_EQ(t.GetXSDStartNode(), "LoteRps");
  // Both the semicolon and the blank separate paths, and quotes keep a blank inside one:
  // Lote/A;"Lote/B C" Lote/D gives three entries, the second without its quotes.
  EXPECT_THAT(t.GetIgnoredXPaths().Text(), "Lote/A\r\nLote/B C\r\nLote/D\r\n");
  EXPECT_EQ(t.GetXMLHeader(), "<?xml version=\"1.0\"?>");
  EXPECT_FALSE(t.GetUseNamespacePrefixes()) << "only a number sets the flag";
  EXPECT_TRUE(t.GetIgnoreUnknownElements());
  EXPECT_EQ(t.GetRootAttributes().Text(), "versao=1.00\r\nid=x\r\n");
  // The mapping names no section for the field names, so the name of the root element is used.
  EXPECT_EQ(t.GetFieldNamesSection(), "Lote");
  EXPECT_FALSE(t.DataSetsGerados());

  // A section the file does not hold changes nothing.
  t.SetConfigSection("OUTRA");
  EXPECT_EQ(t.GetXSDElementName(), "Lote");
}

TEST_F(EnginesTest, ConfigurationErrors) {
  struct Case {
    std::function<void()> action;
    std::string message;
  };
  Write("main.xsd", BatchSchema());
  const std::string good = Write("Mapping.txt", BatchMapping());
  const std::string noXsd = Write("NoXsd.txt", "[XML]\r\nXsdFile=falta.xsd\r\n");
  // The actions are stored as functions so that errors raised in a constructor can be collected
  // the same way as those raised by a later call.
  const Case cases[] = {
      {[&] { TkvoXSDDataset t(nullptr, FDir + "/nada.txt", "XML", false); },
       "Arquivo não encontrado: \"" + FDir + "/nada.txt\""},
      {[&] {
         TkvoXSDDataset t;
         t.SetMappingFileName(good);
       },
       "Propriedade ConfigSection não configurada."},
      {[&] { TkvoXSDDataset t(nullptr, noXsd, "XML", false); }, "Arquivo não encontrado: \"" + FDir + "/falta.xsd\""},
      {[&] {
         // The skeleton is written from the built datasets, and the last argument here leaves them
         // unbuilt.
         TkvoXSDDataset t(nullptr, good, "XML", false);
         rtl::TStringList sl;
         t.GenerateMapping(sl);
       },
       "Datasets não foram gerados"},
      {[&] {
         TkvoXSDDataset t(nullptr, good, "XML", true);
         t.DataSetByName("Nota");
       },
       "DataSet Nota não foi encontrado"},
      {[&] {
         TkvoXSDDataset t(nullptr, good, "XML", true);
         // The name is checked as soon as it is set; no load is needed to raise the error.
         t.SetFileName(FDir + "/nada");
       },
       "Arquivo não encontrado: \"" + FDir + "/nada\""},
      {[&] {
         TkvoXSDDataset t(nullptr, good, "XML", true);
         t.SetFileType(ftRec);
         t.AsXML();
       },
       "O tipo de arquivo ftRec não possui conversor."},
      {[&] {
         TkvoXSDDataset t(nullptr, good, "XML", true);
         t.SetFileType(ftDatabase);
         // Setting a text for the database type raises nothing by itself; the refusal comes when
         // the datasets are to be filled.
         t.SetFileContent("x");
         t.PopulateDataSets();
       },
       "O leitor de banco de dados não lê conteúdo de arquivo: use LoadFromDataset."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.message);
  // The table compares messages only, so the exception class of a missing file is checked
  // separately.
  EXPECT_THROW(TkvoXSDDataset(nullptr, FDir + "/nada.txt", "XML", false), EkvoXSDFileNotFound);
}

TEST_F(EnginesTest, EnginesFollowTheFileTypeAndHandlersAreKept) {
  auto t = Tree();
  EXPECT_EQ(t->GetConverter()->ClassName(), "TKvoConvertTx2ToDataSet");
  TkvoConvertFactory* tx2 = t->GetConverter();
  EXPECT_EQ(t->GetConverter(), tx2) << "the engine lives until the kind of input changes";
  t->SetFileType(ftXml);
  EXPECT_EQ(t->GetConverter()->ClassName(), "TKvoConvertXMLToDataSet");
  t->SetFileType(ftDatabase);
  EXPECT_EQ(t->GetConverter()->ClassName(), "TkvoConvertDatasetToXSDDataSet");
  // The factory answers a type without an engine with null; the readable message for ftRec,
  // checked in ConfigurationErrors, comes from the dataset.
  EXPECT_EQ(TkvoConvertFactory::GetActionFactory(ftRec, t.get()), nullptr);

  // Handlers are found without regard to letter case, and the same object is returned for both
  // spellings, so a pointer to it can be used again after the second lookup.
  TkvoXsdClientDatasetHandler* h = t->DataSetByName("rps");
  EXPECT_EQ(t->DataSetByName("Rps"), h);
  EXPECT_EQ(h->DataSet(), t->GetDataSetByName("Rps"));

  // Loads of either kind add to the same tree, and any engine writes it.
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nSALVAR\n");
  // The second load does not clear the first: its record is added behind it and takes the next
  // Handle, 2.
  t->LoadFromXMLContent("<Lote><LoteRps><NumeroLote>2</NumeroLote></LoteRps></Lote>");
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=1", "Lote Handle=2 NumeroLote=2"));
  // The root element stands once: the second root record finds its paths taken.
  EXPECT_EQ(t->AsXML(), "<Lote xmlns=\"http://example.org/nfse\"><LoteRps><NumeroLote>1</NumeroLote></LoteRps></Lote>\r\n");
}

TEST_F(EnginesTest, GenerateMappingWritesTheSkeletonThatReadsBack) {
  Write("main.xsd", BatchSchema());
  auto t = std::make_unique<TkvoXSDDataset>(
      nullptr, Write("Mapping.txt", BatchMapping("IgnoredXPaths=Lote/X;\"Lote/Y Z\"")), "XML", true);
  rtl::TStringList sl;
  // This line must be gone afterwards, since GenerateMapping replaces the list's content and does
  // not append to it.
  sl.Add("old line");
  t->GenerateMapping(sl);
  const std::string stars = ";" + std::string(99, '*');
  std::vector<std::string> lines;
  for (int i = 0; i < sl.Count(); ++i) lines.push_back(sl.Strings(i));
  EXPECT_THAT(lines,
              ElementsAre(stars, ";        ARQUIVO DE MAPEAMENTO", stars, "", stars,
                          ";Configurações para a geração do XML", stars, "[XML]", "XSDElementName=Lote",
                          "XSDFile=main.xsd", "XSDStartNode=", "IgnoredXPaths=Lote/X;\"Lote/Y Z\"",
                          "UseNamespacePrefixes=0", "XMLHeader=", "RootAttributes=", "", stars,
                          ";Nomes dos comandos para os respectivos datasets (para uso nos arquivos TX2)", stars,
                          "[comandos]", "Lote.Insert=INCLUIR", "Lote.Post=SALVAR", "Rps.Insert=INCLUIRRPS",
                          "Rps.Post=SALVARRPS", "Item.Insert=INCLUIRITEM", "Item.Post=SALVARITEM", "", stars,
                          ";Nomes dos Campos do XML", stars, "[Lote]", "NumeroLote=Lote/LoteRps/NumeroLote",
                          "versao=Lote/LoteRps/@versao", "Numero=Lote/LoteRps/ListaRps/Rps/Numero",
                          "Discriminacao=Lote/LoteRps/ListaRps/Rps/Discriminacao", "Id=Lote/LoteRps/ListaRps/Rps/@Id",
                          "Descricao=Lote/LoteRps/ListaRps/Rps/Item/Descricao"));
  // The skeleton is a working mapping file for the same schema.
  Write("Gerado.txt", sl.Text());
  // The skeleton names the schema as plain main.xsd, so it has to be saved in the schema's folder
  // to be read back.
  TkvoXSDDataset again(nullptr, FDir + "/Gerado.txt", "XML", true);
  again.LoadFromTx2Content("INCLUIR\nNumeroLote=4\nINCLUIRRPS\nNumero=1\nSALVARRPS\nSALVAR\n");
  // The input opens no Item, so none is recorded. Handle_Lote=1 ties the Rps to the Lote that was
  // open when it was inserted.
  EXPECT_THAT(Records(again), ElementsAre("Lote Handle=1 NumeroLote=4", "Rps Handle=1 Handle_Lote=1 Numero=1"));
}

// Every dataset with its fields as "name=xpath", the same way for two trees.
std::vector<std::string> FieldLines(TkvoCustomXsdDataset& aTree) {
  std::vector<std::string> r;
  for (int i = 0; i < aTree.DataSetList().Count(); ++i) {
    TKvoXSDClientDataSet* d = aTree.DataSetList().Items(i);
    // The cast gives null for a field that does not implement IkvoXSDField, so this helper is good
    // only for trees whose fields all do. Datasets and fields keep their order, so comparing two
    // results compares the order as well.
    for (db::TField* f : d->Fields())
      r.push_back(d->Name() + "." + f->FieldName() + "=" + dynamic_cast<IkvoXSDField*>(f)->GetXPathText());
  }
  return r;
}

TEST_F(EnginesTest, ATreeRebuiltFromItsOwnSkeletonKeepsFieldsThatShareAnXPath) {
  // Two alternatives of a choice with the same element, in the root and in a
  // detail, and a mandatory tag beside its element's field: each XPath stands
  // for two fields, which the skeleton lists under their two names.
  Write("main.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Lote"><xs:complexType><xs:sequence>
    <xs:element name="Tag" type="xs:string"/>
    <xs:choice><xs:element name="Chave" type="xs:string"/><xs:element name="Chave" type="xs:int"/></xs:choice>
    <xs:element name="Rps" maxOccurs="unbounded"><xs:complexType><xs:choice>
      <xs:element name="Chave" type="xs:string"/><xs:element name="Chave" type="xs:int"/>
    </xs:choice></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)");
  // The section goes into both mapping files. Without it the second tree would have no mandatory
  // tag to set beside the element, and the two field lists could not match.
  const std::string mandatory = "[OBRIGATORIEDADE]\r\nLote/Tag=true\r\n";
  TkvoXSDDataset first(nullptr, Write("Mapping.txt", "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Lote\r\n" + mandatory),
                       "XML", true);
  rtl::TStringList sl;
  first.GenerateMapping(sl);
  // The second field of a shared XPath gets its name with a 1 added, as in Tag and Tag1. The name
  // is unique within its dataset only, so both Lote and Rps have a Chave and a Chave1.
  EXPECT_THAT(FieldLines(first),
              ElementsAre("Lote.Handle=", "Lote.Tag=Lote/Tag", "Lote.Tag1=Lote/Tag", "Lote.Chave=Lote/Chave",
                          "Lote.Chave1=Lote/Chave", "Lote.Rps=Lote/Rps", "Rps.Handle=", "Rps.Handle_Lote=Lote/Rps",
                          "Rps.Chave=Lote/Rps/Chave", "Rps.Chave1=Lote/Rps/Chave"));
  TkvoXSDDataset again(nullptr, Write("Gerado.txt", sl.Text() + mandatory), "XML", true);
  EXPECT_EQ(FieldLines(again), FieldLines(first));
  // The rebuilt tag field still refuses a value; the element's field takes one.
  TKvoXSDClientDataSet* lote = again.DsPrincipal();
  // The fields are set on a newly appended record, which Cancel drops again at the end, so the
  // tree is left without a half-filled row.
  lote->Append();
  lote->FieldByName("Tag1")->SetAsString("x");
  EXPECT_THROW(lote->FieldByName("Tag")->SetAsString("x"), EkvoXSDException);
  lote->Cancel();
}


// A text, then a file, then the first text again: each load reads what it
// was given, for either kind of input.
TEST_F(EnginesTest, ATextLoadedAfterAFileIsReadAgain) {
  struct Case {
    const char* name;
    std::function<void(TkvoXSDDataset&, const std::string&)> loadText;
    std::function<void(TkvoXSDDataset&, const std::string&)> loadFile;
    std::function<std::string(int)> input;
  };
  const Case cases[] = {
      {"TX2", [](TkvoXSDDataset& t, const std::string& s) { t.LoadFromTx2Content(s); },
       [](TkvoXSDDataset& t, const std::string& f) { t.LoadFromTx2(f); },
       [](int n) { return "INCLUIR\nNumeroLote=" + std::to_string(n) + "\nSALVAR\n"; }},
      {"XML", [](TkvoXSDDataset& t, const std::string& s) { t.LoadFromXMLContent(s); },
       [](TkvoXSDDataset& t, const std::string& f) { t.LoadFromXMLFile(f); },
       [](int n) { return "<Lote><LoteRps><NumeroLote>" + std::to_string(n) + "</NumeroLote></LoteRps></Lote>"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Tree();
    // The file holds number 2 and the texts hold 1 and 3, so each record shows which input it was
    // read from.
    const std::string file = Write(std::string("entrada_") + c.name, c.input(2));
    c.loadText(*t, c.input(1));
    c.loadFile(*t, file);
    // This is the same text as in the first load. A reader that still took it for the current
    // input would skip it or read the file again, and the third record would not have
    // NumeroLote=1.
    c.loadText(*t, c.input(1));
    c.loadText(*t, c.input(3));
    // The same check the other way round: an unchanged file is named again after a text and has to
    // be read as a file, giving the fifth record.
    c.loadFile(*t, file);
    EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=1", "Lote Handle=2 NumeroLote=2",
                                         "Lote Handle=3 NumeroLote=1", "Lote Handle=4 NumeroLote=3",
                                         "Lote Handle=5 NumeroLote=2"));
  }
}

}  // namespace
}  // namespace kvo::test

namespace kvo::test {
namespace {

// The mapping file is read once, when it is named: the engine's commands and
// field names come from that same reading, even when the file changes later.
TEST_F(EnginesTest, EngineReadsTheMappingTableTheTreeLoaded) {
  auto t = Tree();
  // The replacement also turns INCLUIRRPS into NOVORPS. The file on disk no longer knows the
  // commands used in the next line, so that load works only from the table already in memory.
  Write("Mapping.txt", rtl::StringReplace(BatchMapping(), "=INCLUIR", "=NOVO", {rtl::rfReplaceAll}));
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=5\nINCLUIRRPS\nNumero=10\nSALVARRPS\nSALVAR\n");
  EXPECT_EQ(t->DsPrincipal()->FieldByName("NumeroLote")->AsString(), "5");
  EXPECT_EQ(t->GetDataSetByName("Rps")->RecordCount(), 1);
  // The addresses are compared, not the contents: the engine has to use the tree's own table, as
  // an equal copy would be a second one to keep in step.
  EXPECT_EQ(&t->GetConverter()->GetMapping(), &t->GetMapping());
}

}  // namespace
}  // namespace kvo::test

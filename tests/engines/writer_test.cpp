// XML writer: document shape, namespaces and prefixes, escaping, CDATA, the
// write flags, XPath choice, errors, and the node index against the plain
// XPath selections.
#include <gmock/gmock.h>

#include <random>

#include "engines/kvoNFSeXsdCustomDatasetWriter.h"
#include "engines_fixture.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"

namespace kvo::test {
namespace {

using ::testing::HasSubstr;

// The first receipt has an Id and two items, one of them with characters that need escaping; the
// second has just a number. The second is also the last record, which the test on forbidden
// characters relies on when it expects "registro 2".
constexpr const char* kTwoReceipts =
    "INCLUIR\nNumeroLote=1\nversao=2.00\n"
    "INCLUIRRPS\nNumero=10\nId=r1\nINCLUIRITEM\nDescricao=a<b & \"c\"\nSALVARITEM\nINCLUIRITEM\nDescricao=d\nSALVARITEM\n"
    "SALVARRPS\nINCLUIRRPS\nNumero=11\nSALVARRPS\nSALVAR\n";

// The tree's XML written through the node index and through plain selections;
// both must be the same text.
std::string BothWays(TkvoXSDDataset& aTree) {
  // The flag belongs to the tree's own converter and stays on after the return, so whatever a test
  // writes next through this converter uses the node index.
  TkvoConvertFactory* w = aTree.GetConverter();
  w->SetUseNodeIndex(false);
  const std::string plain = w->GeraXMLEnvio();
  w->SetUseNodeIndex(true);
  const std::string fast = w->GeraXMLEnvio();
  // A difference is reported without ending the test, and the index result is returned. A caller
  // that compares it with a literal thereby checks the plain path too.
  EXPECT_EQ(fast, plain);
  return fast;
}

// Items go inside their own receipt although the TX2 is flat, and a field mapped to an attribute
// is left out when empty, so the second Rps has no Id. In element text < and & are escaped while
// double quotes stay.
TEST_F(EnginesTest, WritesRecordsInOrderWithDetailsAtTheirLinkAndEscapedText) {
  // The header is copied in front of the root as given; without this setting no XML declaration is
  // written, as the other tests show.
  auto t = Tree(BatchSchema(), BatchMapping("XMLHeader=<?xml version=\"1.0\"?>"));
  t->LoadFromTx2Content(kTwoReceipts);
  EXPECT_EQ(BothWays(*t),
            "<?xml version=\"1.0\"?><Lote xmlns=\"http://example.org/nfse\"><LoteRps versao=\"2.00\">"
            "<NumeroLote>1</NumeroLote><ListaRps>"
            "<Rps Id=\"r1\"><Numero>10</Numero><Item><Descricao>a&lt;b &amp; \"c\"</Descricao></Item>"
            "<Item><Descricao>d</Descricao></Item></Rps>"
            "<Rps><Numero>11</Numero></Rps></ListaRps></LoteRps></Lote>\r\n");
}

TEST_F(EnginesTest, SchemaWithoutTargetNamespaceWritesNoDeclaration) {
  // With an empty namespace the root gets no xmlns at all, not an empty one.
  auto t = Tree(BatchSchema(""));
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=7\nSALVAR\n");
  EXPECT_EQ(BothWays(*t), "<Lote><LoteRps><NumeroLote>7</NumeroLote></LoteRps></Lote>\r\n");
}

TEST_F(EnginesTest, WriteFlagsVisibilityAndCDataDecideEachElement) {
  auto t = Tree();
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nINCLUIRRPS\nNumero=10\nDiscriminacao=x\nSALVARRPS\nSALVAR\n");
  TKvoXSDClientDataSet* rps = t->GetDataSetByName("Rps");
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* expectedRps;
  };
  // Values carry over from case to case, since only visibility is reset. An invisible field and an
  // empty one differ: the first leaves an empty element, the second leaves none.
  const Case cases[] = {
      {"values written", [] {}, "<Rps><Numero>10</Numero><Discriminacao>x</Discriminacao></Rps>"},
      {"invisible field gives an empty element",
       [&] { rps->FieldByName("Discriminacao")->SetVisible(false); },
       "<Rps><Numero>10</Numero><Discriminacao/></Rps>"},
      {"CDATA markers give a CDATA section",
       [&] {
         // The markers typed into the value ask for a CDATA section, inside which the < stays
         // unescaped.
         rps->Edit();
         rps->FieldByName("Discriminacao")->SetAsString("<![CDATA[a<b]]>");
         rps->Post();
       },
       "<Rps><Numero>10</Numero><Discriminacao><![CDATA[a<b]]></Discriminacao></Rps>"},
      {"empty field is left out", [&] {
         rps->Edit();
         rps->FieldByName("Discriminacao")->SetAsString("");
         rps->Post();
       },
       "<Rps><Numero>10</Numero></Rps>"},
  };
  for (const Case& c : cases) {
    // Visibility is restored before setUp runs; otherwise the field hidden in the second case
    // would hide the CDATA section and the empty value that follow.
    rps->FieldByName("Discriminacao")->SetVisible(true);
    c.setUp();
    // The surrounding ListaRps tags pin the whole content of the list, so an extra element or a
    // second receipt would fail as well.
    EXPECT_THAT(BothWays(*t), HasSubstr(std::string("<ListaRps>") + c.expectedRps + "</ListaRps>")) << c.what;
  }
}

TEST_F(EnginesTest, MandatoryTagWritesAnEmptyElementAndOwnHandlerCanDecide) {
  auto t = Tree();
  // Mandatory tags listed after the build (the build turns listed elements into empty-tag fields).
  t->SetMappingFileName(Write("Mapping2.txt", BatchMapping() +
                                                  "[OBRIGATORIEDADE]\r\nLote/LoteRps/ListaRps/Rps/Discriminacao=TRUE\r\n"));
  t->LoadFromTx2Content("INCLUIR\nINCLUIRRPS\nNumero=10\nSALVARRPS\nSALVAR\n");
  // Discriminacao was never given, so without the mandatory entry it would be left out, as in the
  // test above. The entry turns that into an empty element.
  EXPECT_THAT(BothWays(*t), HasSubstr("<Rps><Numero>10</Numero><Discriminacao/></Rps>"));
  // Without a handler every value field is written, empty or not.
  t->SetOnBeforeReadRecord(nullptr);
  // Empty attributes appear too (versao and Id), which shows that leaving empty fields out is the
  // work of the handler and not of the writer.
  EXPECT_EQ(BothWays(*t),
            "<Lote xmlns=\"http://example.org/nfse\"><LoteRps versao=\"\"><NumeroLote/><ListaRps><Rps Id=\"\">"
            "<Numero>10</Numero><Discriminacao/></Rps></ListaRps></LoteRps></Lote>\r\n");
}

TEST_F(EnginesTest, RootAttributesLoseTheirDoubleQuotes) {
  // The setting is split at the semicolons, and double quotes go wherever they stand: those around
  // the xsi address as well as the one inside a"b, which becomes ab. The writer then puts its own
  // quotes around each value.
  auto t = Tree(BatchSchema(), BatchMapping("RootAttributes=xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\";id=a\"b"));
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nSALVAR\n");
  EXPECT_EQ(BothWays(*t),
            "<Lote xmlns=\"http://example.org/nfse\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" id=\"ab\">"
            "<LoteRps><NumeroLote>1</NumeroLote></LoteRps></Lote>\r\n");
}

// The index path writes its document as text itself; the DOM's serialisation
// of the plain path is the reference for every character that needs care.
TEST_F(EnginesTest, TextsAndAttributesAreEscapedAsTheDomWritesThem) {
  auto t = Tree(BatchSchema(),
                BatchMapping("RootAttributes=xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\";"
                             "xsi:schemaLocation=\"a b\";p:x=1;xml:lang=pt"));
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nINCLUIRRPS\nNumero=10\nSALVARRPS\nSALVAR\n");
  TKvoXSDClientDataSet* rps = t->GetDataSetByName("Rps");
  // In attributes tab, LF and CR become character references, because a parser would otherwise
  // turn them into spaces. In element text only CR needs that, since a parser reads a bare CR LF
  // as LF; tab, LF and double quotes stay.
  struct Case {
    const char* field;
    std::string value;
    const char* expected;
  } const cases[] = {
      {"Id", "a\"b<c>&d\te\nf\rg", "<Rps Id=\"a&quot;b&lt;c&gt;&amp;d&#9;e&#10;f&#13;g\">"},
      {"Id", "ação ñ €", "<Rps Id=\"ação ñ €\">"},
      {"Discriminacao", "x\r\ny\t\"z\" 'w' > ação", "<Discriminacao>x&#13;\ny\t\"z\" 'w' &gt; ação</Discriminacao>"},
      {"Discriminacao", "<![CDATA[a]]>b]]>",  // the first "]]>" is the marker taken off
       "<Discriminacao><![CDATA[ab]]]]><![CDATA[>]]></Discriminacao>"},
      {"Discriminacao", "<![CDATA[]]>", "<Discriminacao><![CDATA[]]></Discriminacao>"},
  };
  // For the value <![CDATA[a]]>b]]> the opening marker and the first ]]> are taken off, leaving
  // ab]]>. A section cannot contain ]]>, so it is cut between ]] and >, which gives two adjacent
  // sections that read back as ab]]>.
  for (const Case& c : cases) {
    // Edit works on the current record, so the cursor is placed explicitly instead of relying on
    // where the previous writing left it.
    rps->First();
    rps->Edit();
    rps->FieldByName(c.field)->SetAsString(c.value);
    rps->Post();
    const std::string xml = BothWays(*t);
    EXPECT_THAT(xml, HasSubstr(c.expected)) << c.field;
    // The root's start tag is checked whole: the namespace comes first, then the attributes in the
    // order of the setting.
    EXPECT_THAT(xml, HasSubstr("<Lote xmlns=\"http://example.org/nfse\" "
                               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"a b\" "
                               "p:x=\"1\" xml:lang=\"pt\">"));
  }
}

TEST_F(EnginesTest, PrefixesNameEveryElementAndDeclareTheNamespaceOnTheRoot) {
  // The default namespace of the schema is XML Schema's, so the target namespace is known as tns.
  const std::string schema =
      rtl::StringReplace(BatchSchema(), " xmlns=\"http://example.org/nfse\"",
                         " xmlns=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"http://example.org/nfse\"");
  auto t = Tree(schema, BatchMapping("UseNamespacePrefixes=1"));
  // The remaining expectations mean nothing if the mapping's setting did not reach the tree, so
  // the test stops here in that case.
  ASSERT_TRUE(t->GetUseNamespacePrefixes());
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nversao=2\nINCLUIRRPS\nNumero=10\nSALVARRPS\nSALVAR\n");
  // The attribute versao has no prefix although its element does: the schema puts it in no
  // namespace, and a prefix would change its name.
  EXPECT_EQ(BothWays(*t),
            "<tns:Lote xmlns:tns=\"http://example.org/nfse\"><tns:LoteRps versao=\"2\"><tns:NumeroLote>1</tns:NumeroLote>"
            "<tns:ListaRps><tns:Rps><tns:Numero>10</tns:Numero></tns:Rps></tns:ListaRps></tns:LoteRps></tns:Lote>\r\n");
}

TEST_F(EnginesTest, PrefixesWithTheDefaultNamespaceWriteItUnprefixed) {
  // Here the target namespace is the schema's default one, so there is no prefix to write even
  // though prefixes are asked for.
  auto t = Tree(BatchSchema(), BatchMapping("UseNamespacePrefixes=1"));
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nINCLUIRRPS\nNumero=10\nSALVARRPS\nSALVAR\n");
  const std::string xml = BothWays(*t);
  EXPECT_EQ(xml,
            "<Lote xmlns=\"http://example.org/nfse\"><LoteRps><NumeroLote>1</NumeroLote>"
            "<ListaRps><Rps><Numero>10</Numero></Rps></ListaRps></LoteRps></Lote>\r\n");
  // An entry for the default namespace must not be mistaken for a prefix called "default".
  EXPECT_EQ(xml.find("default:"), std::string::npos);
  EXPECT_TRUE(IsWellFormedXml(xml));
}

TEST_F(EnginesTest, SeveralXPathsNeedAHandlerThatChoosesAnExistingOne) {
  auto t = Tree();
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nSALVAR\n");
  auto* numero = dynamic_cast<IkvoXSDField*>(t->DsPrincipal()->FieldByName("NumeroLote"));
  // The field now has two paths, so choices 0 and 1 are valid. The added one names an element that
  // the schema does not have.
  numero->GetXPath().Add("Lote/LoteRps/Outro");
  // With two paths and no handler the writer does not fall back on the first one; it fails and
  // names the field.
  EXPECT_EQ(ErrorOf([&] { t->AsXML(); }), "Campo \"NumeroLote\" possui mais de um XPath.");
  struct Case {
    int chosen;
    const char* expected;
  };
  // -1 stands for "nothing chosen" and has a message of its own, while 2 and -2 lie outside the
  // list. The valid choice must stay last, because the handler it installs is used after the loop.
  const Case cases[] = {
      {-1, "XPath não escolhido para o campo \"NumeroLote\"."},
      {2, "XPath escolhido para o campo \"NumeroLote\" inexistente."},
      {-2, "XPath escolhido para o campo \"NumeroLote\" inexistente."},
      {1, ""},
  };
  for (const Case& c : cases) {
    t->SetOnBeforeGenerateNode([&](db::TField*, int& aChosen) { aChosen = c.chosen; });
    EXPECT_EQ(ErrorOf([&] { t->AsXML(); }), c.expected) << c.chosen;
  }
  // The handler from the last pass is still in place and picks path 1. Outro is unknown to the
  // schema and so belongs to no namespace; xmlns="" undoes the default inherited from the root.
  EXPECT_THAT(BothWays(*t), HasSubstr("<LoteRps><Outro xmlns=\"\">1</Outro></LoteRps>"));
}

TEST_F(EnginesTest, TreeChecksAndBrokenFieldsFailWithTheirMessages) {
  TkvoXSDDataset unbuilt;
  TkvoConvertFactory* e = unbuilt.GetConverter();
  // The two checks are told apart: a null tree gives this message, while a tree that exists but
  // was never built gives the next one.
  EXPECT_EQ(ErrorOf([&] { e->CheckDataSetList(nullptr, ""); }), "Lista de datasets não está criada ou atribuída.");
  EXPECT_EQ(ErrorOf([&] { e->GeraXMLEnvio(); }), "Datasets não foram gerados.");

  auto t = Tree();
  TkvoConvertFactory* w = t->GetConverter();
  // A dataset is found by its name or by its full path, in either case without regard to letter
  // case.
  EXPECT_EQ(ErrorOf([&] { w->CheckDataSetList(t.get(), "rps"); }), "");
  EXPECT_EQ(ErrorOf([&] { w->CheckDataSetList(t.get(), "LOTE/LOTERPS/LISTARPS/RPS"); }), "");
  EXPECT_EQ(ErrorOf([&] { w->CheckDataSetList(t.get(), "Nota"); }), "DataSet \"Nota\" não encontrado na lista.");
  // With unknown elements ignored, the same missing name passes without an error.
  t->SetIgnoreUnknownElements(true);
  EXPECT_EQ(ErrorOf([&] { w->CheckDataSetList(t.get(), "Nota"); }), "");

  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nSALVAR\n");
  // In the parent, a detail dataset is represented by a link field, and the writer finds the
  // detail through that field's XPath. A path that belongs to no dataset and an empty list fail
  // with different messages.
  auto* link = dynamic_cast<IkvoXSDField*>(t->DsPrincipal()->FieldByName("Rps"));
  rtl::TStringList other;
  other.Add("Lote/Nada");
  link->SetXPath(other);
  EXPECT_EQ(ErrorOf([&] { t->AsXML(); }), "DataSet deve estar instanciado.");
  link->SetXPath(rtl::TStringList());
  EXPECT_EQ(ErrorOf([&] { t->AsXML(); }), "XPath para o campo \"Rps\" está vazio.");
}

TEST_F(EnginesTest, TwoFieldsWithOneXPathWriteTheFirstOnly) {
  auto t = Tree();
  t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nversao=2\nSALVAR\n");
  TKvoXSDClientDataSet* root = t->DsPrincipal();
  auto* versao = dynamic_cast<IkvoXSDField*>(root->FieldByName("versao"));
  rtl::TStringList same;
  same.Add("Lote/LoteRps/NumeroLote");
  // The field versao gives up its attribute path for that of NumeroLote. NumeroLote is written
  // first and keeps the element; the value 2 is dropped without an error.
  versao->SetXPath(same);
  EXPECT_EQ(BothWays(*t), "<Lote xmlns=\"http://example.org/nfse\"><LoteRps><NumeroLote>1</NumeroLote></LoteRps></Lote>\r\n");
}

TEST_F(EnginesTest, ARecordThatWritesNothingTakesNoPosition) {
  // The first receipt and the first item of the third write nothing; the
  // receipts and items after them still get elements of their own.
  auto t = Tree();
  // Receipt 1 is empty, so receipts 2 and 3 become the first and second Rps elements. If an empty
  // record used up a position, later values would look for an element that does not exist or land
  // in a neighbour's. The items of receipt 3 repeat the case one level down.
  t->LoadFromTx2Content(
      "INCLUIR\nNumeroLote=1\nINCLUIRRPS\nSALVARRPS\nINCLUIRRPS\nNumero=2\nSALVARRPS\n"
      "INCLUIRRPS\nNumero=3\nINCLUIRITEM\nSALVARITEM\nINCLUIRITEM\nDescricao=b\nSALVARITEM\nSALVARRPS\nSALVAR\n");
  EXPECT_EQ(BothWays(*t),
            "<Lote xmlns=\"http://example.org/nfse\"><LoteRps><NumeroLote>1</NumeroLote><ListaRps>"
            "<Rps><Numero>2</Numero></Rps><Rps><Numero>3</Numero><Item><Descricao>b</Descricao></Item></Rps>"
            "</ListaRps></LoteRps></Lote>\r\n");
}

TEST_F(EnginesTest, NodeIndexAndPlainSelectionsAgreeOnGeneratedBatches) {
  auto t = Tree();
  // With Numero mandatory, each receipt writes at least <Numero/>. Without it, a receipt that drew
  // no values and no items would leave no element, and the count at the end could fall short of
  // 120.
  t->SetMappingFileName(
      Write("Mapping2.txt", BatchMapping() + "[OBRIGATORIEDADE]\r\nLote/LoteRps/ListaRps/Rps/Numero=true\r\n"));
  // The seed is fixed and the standard defines this generator's sequence, so each run writes the
  // same batch and a failure can be repeated.
  std::mt19937 rnd(12345);
  std::string tx2 = "INCLUIR\nNumeroLote=9\nversao=1\n";
  for (int r = 0; r < 120; ++r) {
    tx2 += "INCLUIRRPS\n";
    // Each part is present or absent at random, and a receipt gets 0 to 3 items, so full, partial
    // and otherwise empty receipts follow each other in changing order.
    if (rnd() % 3) tx2 += "Numero=" + std::to_string(r) + "\n";
    if (rnd() % 2) tx2 += "Id=r" + std::to_string(r) + "\n";
    if (rnd() % 2) tx2 += "Discriminacao=d&" + std::to_string(r) + "\n";
    for (unsigned i = rnd() % 4; i > 0; --i) tx2 += "INCLUIRITEM\nDescricao=i" + std::to_string(i) + "\nSALVARITEM\n";
    tx2 += "SALVARRPS\n";
  }
  t->LoadFromTx2Content(tx2 + "SALVAR\n");
  const std::string xml = BothWays(*t);
  // The single line feed is the one that ends the document, so nothing is indented or broken into
  // lines.
  EXPECT_EQ(std::count(xml.begin(), xml.end(), '\n'), 1);
  size_t receipts = 0;
  // Searching for "<Rps" counts start tags alone: closing tags begin with "</", and in ListaRps
  // and LoteRps the < is followed by another letter.
  for (size_t p = xml.find("<Rps"); p != std::string::npos; p = xml.find("<Rps", p + 1)) ++receipts;
  EXPECT_EQ(receipts, 120u);
}


// A value with a character XML cannot hold (set by a script, past the TX2
// reader's check) is never written raw nor cut: the writing fails, naming the
// field, the record and the character; an invisible element field writes no
// text and passes.
TEST_F(EnginesTest, CharactersXmlCannotHoldStopTheWritingNamingFieldAndRecord) {
  auto t = Tree();
  t->LoadFromTx2Content(kTwoReceipts);
  TKvoXSDClientDataSet* rps = t->GetDataSetByName("Rps");
  const struct {
    const char* field;
    // A std::string with a given length can carry a NUL, where a C string would end. In "1\0 01"
    // the blank also ends the octal escape: the five characters are 1, NUL, blank, 0 and 1.
    std::string value;
    const char* message;
  } cases[] = {
      {"Numero", "1\x01", "Caractere não permitido em XML (U+0001) no campo \"Numero\" do registro 2 do DataSet \"Rps\"."},
      {"Numero", "a\x0c", "Caractere não permitido em XML (U+000C) no campo \"Numero\" do registro 2 do DataSet \"Rps\"."},
      {"Numero", std::string("1\0 01", 5), "Caractere não permitido em XML (U+0000) no campo \"Numero\" do registro 2 do DataSet \"Rps\"."},
      {"Id", "r\x1f", "Caractere não permitido em XML (U+001F) no campo \"Id\" do registro 2 do DataSet \"Rps\"."},
  };
  for (const auto& c : cases) {
    // The last record is the second receipt, which gives the "registro 2" of the messages.
    rps->Last();
    rps->Edit();
    rps->FieldByName(c.field)->SetAsString(c.value);
    rps->Post();
    // Both modes must refuse the value with the same text, although they produce the document in
    // different ways.
    for (bool index : {true, false}) {
      t->GetConverter()->SetUseNodeIndex(index);
      EXPECT_EQ(ErrorOf([&] { t->GetConverter()->GeraXMLEnvio(); }), c.message) << c.field;
    }
    // The bad value is emptied again, so the next case's message is about its own field and not
    // one left over from before.
    rps->Edit();
    rps->FieldByName(c.field)->SetAsString("");
    rps->Post();
  }
  rps->Edit();
  rps->FieldByName("Numero")->SetAsString("1\x01");
  rps->Post();
  // The forbidden character is still in the field. Hidden, the field gives an empty element
  // without its text being written, so the same record passes.
  rps->FieldByName("Numero")->SetVisible(false);
  EXPECT_THAT(BothWays(*t), HasSubstr("<Rps><Numero/></Rps>"));
}

// Messages of the engines that only an odd tree or mapping reaches, each
// with the smallest input that reaches it.
TEST_F(EnginesTest, MessagesOfOddTreesAndMappings) {
  // Both writing modes: a field whose XPath repeats its dataset's path is
  // longer than the record's located path, and no node can be selected for it.
  for (bool index : {false, true}) {
    // The trace names the mode in a failure, since the same expectations run twice.
    SCOPED_TRACE(index ? "node index" : "plain selections");
    auto t = Tree();
    t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\nINCLUIRRPS\nNumero=5\nSALVARRPS\nSALVAR\n");
    auto* numero = dynamic_cast<IkvoXSDField*>(t->GetDataSetByName("Rps")->FieldByName("Numero"));
    rtl::TStringList twice;
    // The path has eight steps where the record's own has four, the second half repeating the
    // first.
    twice.Add("Lote/LoteRps/ListaRps/Rps/Lote/LoteRps/ListaRps/Rps");
    numero->SetXPath(twice);
    t->GetConverter()->SetUseNodeIndex(index);
    EXPECT_EQ(ErrorOf([&] { t->AsXML(); }), "Erro desconhecido na geração do XML");
  }

  // A many-to-many detail whose associative dataset is gone.
  {
    const std::string schema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="tcAluno"><xs:sequence>
    <xs:element name="Nome" type="xs:string"/><xs:element name="Curso" type="tcCurso" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="tcCurso"><xs:sequence>
    <xs:element name="Titulo" type="xs:string"/><xs:element name="Aluno" type="tcAluno" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:element name="Aluno" type="tcAluno"/>
</xs:schema>)";
    auto t = Tree(schema, "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Aluno\r\n[comandos]\r\nAluno.Insert=ALUNO\r\n"
                          "Curso.Insert=CURSO\r\nCurso.Post=FIMCURSO\r\n[Aluno]\r\nNome=Aluno/Nome\r\nTitulo=Aluno/Curso/Titulo\r\n");
    t->LoadFromTx2Content("ALUNO\nNome=Ana\nCURSO\nTitulo=Mat\nFIMCURSO\n");
    // Writing works before the rename, so the failure that follows comes from the rename alone.
    EXPECT_EQ(ErrorOf([&] { t->AsXML(); }), "");
    // The link dataset is looked up by its name, so renaming it is as good as removing it.
    t->GetDataSetByName("Aluno_Curso")->SetName("Outro");
    EXPECT_EQ(ErrorOf([&] { t->AsXML(); }), "Erro ao filtrar associação bidirecional");
  }

  // A built tree whose list was emptied (its engine made before, while the
  // root it reads the field names of was still there).
  {
    auto t = Tree();
    t->GetConverter();
    t->DataSetList().Clear();
    // Clearing the list does not reset the built state. The check for an unbuilt tree therefore
    // passes, and the one for an empty list is reached.
    ASSERT_TRUE(t->DataSetsGerados());
    EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2Content("INCLUIR\nNumeroLote=1\n"); }), "Não há datasets na lista.");
    EXPECT_EQ(ErrorOf([&] { t->GetConverter()->CheckDataSetList(t.get(), ""); }), "Não há datasets na lista.");
  }

  // An empty command text makes a blank line the first command line: a field
  // line after it has no current dataset. Lines before the first command
  // line are ignored, so a blank line is the only way in.
  {
    // Lote.Post is left empty here, which turns the empty text into a command.
    auto t = Tree(BatchSchema(), "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Lote\r\n[comandos]\r\nLote.Insert=INCLUIR\r\n"
                                 "Lote.Post=\r\n[Lote]\r\nNumeroLote=Lote/LoteRps/NumeroLote\r\n");
    // The line titulo is skipped as free text, the blank line matches the empty command without
    // opening a dataset, and NumeroLote=1 then has nowhere to go.
    EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2Content("titulo\n\nNumeroLote=1\n"); }),
              "Campo não pode ser gravado sem atribuir um comando antes.");
    EXPECT_EQ(ErrorOf([&] { t->LoadFromTx2Content("NumeroLote=0\nINCLUIR\nNumeroLote=1\n"); }), "")
        << "a field line before the first command line is ignored";
  }
}

}  // namespace
}  // namespace kvo::test

// XML reader: records per dataset element, fields from leaves and
// attributes, skipped unknown parts, CDATA, the root check, bad documents,
// and the hash lookups against the list scans.
#include <gmock/gmock.h>

#include <random>

#include "SmallStack.h"

#include "engines/kvoNFSeXsdCustomDatasetXmlReader.h"
#include "engines_fixture.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(EnginesTest, XmlElementsBecomeRecordsInDocumentOrderWhateverTheirPrefix) {
  auto t = Tree();
  t->LoadFromXMLContent(
      "<ns1:Lote xmlns:ns1=\"urn:any\"><ns1:LoteRps versao=\"2\"><ns1:NumeroLote>1</ns1:NumeroLote>"
      "<ns1:ListaRps>"
      "<ns1:Rps Id=\"a\"><ns1:Numero>10</ns1:Numero><ns1:Item><ns1:Descricao>x</ns1:Descricao></ns1:Item></ns1:Rps>"
      "<ns1:Rps><ns1:Numero>11</ns1:Numero><Desconhecido><Numero>99</Numero></Desconhecido></ns1:Rps>"
      "<ns1:Rps><ns1:Numero/><ns1:Discriminacao><![CDATA[a<b]]></ns1:Discriminacao></ns1:Rps>"
      "</ns1:ListaRps></ns1:LoteRps></ns1:Lote>");
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=1 versao=2",
                                       "Rps Handle=1 Handle_Lote=1 Numero=10 Id=a",
                                       "Rps Handle=2 Handle_Lote=1 Numero=11",
                                       "Rps Handle=3 Handle_Lote=1 Discriminacao=<![CDATA[a<b]]>",
                                       "Item Handle=1 Handle_Rps=1 Descricao=x"));
  // What was read writes back the same content.
  EXPECT_EQ(t->AsXML(),
            "<Lote xmlns=\"http://example.org/nfse\"><LoteRps versao=\"2\"><NumeroLote>1</NumeroLote><ListaRps>"
            "<Rps Id=\"a\"><Numero>10</Numero><Item><Descricao>x</Descricao></Item></Rps>"
            "<Rps><Numero>11</Numero></Rps><Rps><Discriminacao><![CDATA[a<b]]></Discriminacao></Rps>"
            "</ListaRps></LoteRps></Lote>\r\n");
}

TEST_F(EnginesTest, XmlLeafAttributesAreNotReadButGroupingAttributesAre) {
  auto t = Tree();
  t->LoadFromXMLContent("<Lote><LoteRps versao=\"3\"><NumeroLote versao=\"9\">5</NumeroLote></LoteRps></Lote>");
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=5 versao=3"));
}

TEST_F(EnginesTest, XmlRootAndDocumentErrors) {
  auto t = Tree();
  struct Case {
    std::string xml;
    const char* message;
  };
  const Case cases[] = {
      {"<lote/>", "Estrutura do XML não corresponde à estrutura da lista de datasets gerada"},
      {"<Outro><Lote/></Outro>", "Estrutura do XML não corresponde à estrutura da lista de datasets gerada"},
      {"<Lote><LoteRps>", "could not load xml"},
      {"", "XML não informado."},
      {std::string(3000, '<'), "could not load xml"},
      {"<Lote>" + [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "<a>";
         for (int i = 0; i < 5000; ++i) s += "</a>";
         return s;
       }() + "</Lote>",
       "XML com mais de 2000 níveis de aninhamento."},
  };
  for (const Case& c : cases)
    EXPECT_THAT(ErrorOf([&] { t->LoadFromXMLContent(c.xml); }), HasSubstr(c.message)) << c.xml.substr(0, 40);
  EXPECT_THROW(t->LoadFromXMLContent("<LOTE/>"), EkvoXSDEmptyParent);
  EXPECT_EQ(ErrorOf([&] { t->LoadFromXMLFile(FDir + "/r.xml"); }), "O arquivo XML \"" + FDir + "/r.xml\" não foi encontrado.");
  t->LoadFromXMLFile(Write("r.xml", "\xef\xbb\xbf<Lote><LoteRps><NumeroLote>S\xc3\xa3o</NumeroLote></LoteRps></Lote>"));
  // The root record that the too deep document left open (never stored) is
  // gone; its handle was used.
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=2 NumeroLote=São"));

  TkvoXSDDataset empty;
  TKvoConvertXMLToDataSet reader(&empty);
  EXPECT_EQ(ErrorOf([&] { reader.PopulaDataSet(); }), "Dataset ainda não foi criado");
  TKvoConvertXMLToDataSet noText(t.get());
  EXPECT_EQ(ErrorOf([&] { noText.PopulaDataSet(); }), "XML está vazio.");
}

TEST_F(EnginesTest, XmlHashLookupsAgreeWithTheScans) {
  std::mt19937 rnd(5);
  const char* parts[] = {"<Rps Id=\"i\">", "</Rps>", "<Numero>1</Numero>", "<numero>2</numero>", "<Item>", "</Item>",
                         "<Descricao>d</Descricao>", "<X a=\"1\"><Numero>3</Numero></X>", "<Discriminacao/>"};
  for (int round = 0; round < 30; ++round) {
    std::string body;
    std::vector<std::string> open;
    for (int i = 0; i < 25; ++i) {
      const std::string p = parts[rnd() % std::size(parts)];
      if (p == "</Rps>" || p == "</Item>") {
        if (!open.empty() && open.back() == p) {
          body += p;
          open.pop_back();
        }
        continue;
      }
      body += p;
      if (p == "<Rps Id=\"i\">") open.push_back("</Rps>");
      if (p == "<Item>") open.push_back("</Item>");
    }
    while (!open.empty()) {
      body += open.back();
      open.pop_back();
    }
    const std::string xml = "<Lote><LoteRps><ListaRps>" + body + "</ListaRps></LoteRps></Lote>";
    std::string results[2];
    for (bool index : {false, true}) {
      auto t = Tree();
      TKvoConvertXMLToDataSet reader(t.get());
      reader.SetUseLookupIndex(index);
      reader.SetFileContent(xml);
      std::string r = ErrorOf([&] { reader.PopulaDataSet(); });
      for (const std::string& line : Records(*t)) r += "|" + line;
      results[index] = r;
    }
    EXPECT_EQ(results[0], results[1]) << xml;
  }
}


// The reader's walk keeps its own stack: on a host worker thread with a
// small stack it reads a document nested just under its limit and refuses
// one nested far beyond it with its message.
TEST_F(EnginesTest, XmlNestingUnderAndOverTheLimitOnASmallStack) {
  auto nested = [](int aLevels) {
    std::string s = "<Lote><LoteRps><NumeroLote>7</NumeroLote>";
    for (int i = 0; i < aLevels; ++i) s += "<a x=\"1\">";
    s += "t";
    for (int i = 0; i < aLevels; ++i) s += "</a>";
    return s + "</LoteRps></Lote>";
  };
  auto t = Tree();
  testing_stack::RunWithStack(256 * 1024, [&] {
    t->LoadFromXMLContent(nested(1990));
    EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=7"));
    EXPECT_THAT(ErrorOf([&] { t->LoadFromXMLContent(nested(70000)); }),
                HasSubstr("XML com mais de 2000 níveis de aninhamento."));
  });
}


// No provider sends a document type declaration: an answer with one is
// refused before anything reads it, also the one whose internal entity of
// 30,000 characters, referenced 30,000 times, would expand to 900 MB.
TEST_F(EnginesTest, XmlWithADocumentTypeDeclarationIsRefused) {
  std::string bomb = "<!DOCTYPE Lote [<!ENTITY e \"" + std::string(30000, 'x') + "\">]>\n<Lote><LoteRps><NumeroLote>";
  for (int i = 0; i < 30000; ++i) bomb += "&e;";
  bomb += "</NumeroLote></LoteRps></Lote>";
  auto t = Tree();
  for (const std::string& x : {std::string("<!DOCTYPE Lote><Lote/>"), std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE Lote SYSTEM \"x.dtd\"><Lote/>"), bomb}) {
    EXPECT_THAT(ErrorOf([&] { t->LoadFromXMLContent(x); }),
                HasSubstr("XML com declaração de tipo de documento (DOCTYPE) não é aceito (linha ")) << x.substr(0, 60);
  }
  EXPECT_THROW(t->LoadFromXMLContent(bomb), EkvoXSDException);
  EXPECT_TRUE(Records(*t).empty());
}

// A document offered for the text (the scripts' parse of the same answer) is
// read instead of a parse of its own, with the same records; one offered for
// another text is ignored.
TEST_F(EnginesTest, XmlReaderTakesTheDocumentOfferedForItsTextOnly) {
  const std::string xml =
      "<?xml version=\"1.0\"?><ns1:Lote xmlns:ns1=\"urn:any\"><ns1:LoteRps versao=\"2\">"
      "<ns1:NumeroLote>1</ns1:NumeroLote><ns1:ListaRps><ns1:Rps Id=\"a\"><ns1:Numero>10</ns1:Numero></ns1:Rps>"
      "<ns1:Rps><ns1:Discriminacao><![CDATA[a<b]]></ns1:Discriminacao></ns1:Rps></ns1:ListaRps></ns1:LoteRps></ns1:Lote>";
  auto own = Tree();
  own->LoadFromXMLContent(xml);
  const std::vector<std::string> expected = Records(*own);
  ASSERT_EQ(expected.size(), 3u);

  xml::TXmlDocument parsed;
  parsed.SetProhibitDTD(true);
  ASSERT_TRUE(parsed.LoadXml(xml));
  {
    auto t = Tree();
    TKvoConvertXMLToDataSet::TSharedDocument offer(xml, &parsed);
    EXPECT_EQ(TKvoConvertXMLToDataSet::TSharedDocument::For(xml), &parsed);
    t->LoadFromXMLContent(xml);
    EXPECT_EQ(Records(*t), expected);
  }
  EXPECT_EQ(TKvoConvertXMLToDataSet::TSharedDocument::For(xml), nullptr);  // the offer ends with its scope
  {
    // What is read is the offered tree (the caller vouches that it is the text's).
    xml::TXmlDocument stand;
    ASSERT_TRUE(stand.LoadXml("<Lote><LoteRps><NumeroLote>99</NumeroLote></LoteRps></Lote>"));
    auto t = Tree();
    TKvoConvertXMLToDataSet::TSharedDocument offer(xml, &stand);
    t->LoadFromXMLContent(xml);
    EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1 NumeroLote=99"));
  }
  {
    // A document offered for another text: the reader parses its own.
    xml::TXmlDocument other;
    ASSERT_TRUE(other.LoadXml("<Lote><LoteRps><NumeroLote>99</NumeroLote></LoteRps></Lote>"));
    auto t = Tree();
    const std::string another = xml + " ";
    TKvoConvertXMLToDataSet::TSharedDocument offer(another, &other);
    t->LoadFromXMLContent(xml);
    EXPECT_EQ(Records(*t), expected);
  }
  // The offered document stays as it was: the reader only reads it.
  EXPECT_EQ(parsed.Xml().rfind("<?xml version=\"1.0\"?>\r\n<ns1:Lote", 0), 0u);
}

}  // namespace
}  // namespace kvo::test

// Schema builder: every way a build fails, with its message and error class,
// the state a failed build leaves, and types that contain themselves.
#include <gmock/gmock.h>

#include <filesystem>

#include "builder_fixture.h"
#include "support/kvoNFSeException.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Checks that the component holds nothing of the failed build.
void ExpectCleared(const TkvoCustomXsdDataset& aDs) {
  EXPECT_EQ(aDs.DataSetList().Count(), 0);
  EXPECT_EQ(aDs.DsPrincipal(), nullptr);
  EXPECT_FALSE(aDs.DataSetsGerados());
  EXPECT_EQ(aDs.GetUsedNamespaces().Count(), 0);
  EXPECT_EQ(aDs.GetNsPrefixes().Count(), 0);
  EXPECT_EQ(aDs.GetXpathsNamespaces().Count(), 0);
}

TEST_F(BuilderTest, SchemaFaultsFailTheBuildWithTheirMessageAndLeaveNothingBehind) {
  struct Case {
    const char* FLabel;
    std::string FSchema;
    const char* FElement;
    const char* FMessage;
  };
  const std::string root = R"(<xs:element name="Root"><xs:complexType><xs:sequence>%s</xs:sequence></xs:complexType></xs:element>)";
  auto inRoot = [&](const std::string& aChildren, const std::string& aMore = std::string(),
                    const std::string& aAttributes = std::string()) {
    std::string body = root;
    body.replace(body.find("%s"), 2, aChildren);
    return Schema(aMore + body, aAttributes);
  };
  const Case cases[] = {
      {"element not top-level", inRoot(R"(<xs:element name="Inner" type="xs:string"/>)"), "Inner",
       "Nome do elemento \"Inner\" não encontrado no Schema XML"},
      {"type nowhere", inRoot(R"(<xs:element name="A" type="tcNada"/>)"), "Root",
       "Referência \"tcNada\" não encontrada"},
      {"base nowhere",
       inRoot(R"(<xs:element name="A" type="tsA"/>)",
              R"(<xs:simpleType name="tsA"><xs:restriction base="tsNada"/></xs:simpleType>)"),
       "Root", "Referência \"tsNada\" não encontrada"},
      {"ref nowhere", inRoot(R"(<xs:element ref="Nada"/>)"), "Root", "Referência \"Nada\" não encontrada"},
      {"anyType is not among the built-in names", inRoot(R"(<xs:element name="A" type="xs:anyType"/>)"), "Root",
       "Referência \"xs:anyType\" não encontrada"},
      {"undeclared prefix met by the many-to-many test", inRoot(R"(<xs:element name="A" type="zz:tcA"/>)"),
       "Root", "Não foi encontrado namespace com o prefixo \"zz\""},
      {"undeclared prefix of the start element's type", Schema(R"(<xs:element name="Root" type="zz:tcA"/>)"),
       "Root", "Referência \"zz:tcA\" não encontrada"},
  };
  // (A namespace the main schema does not declare no longer fails: see
  // builder_borrowed_namespace_test.cpp.)
  for (const Case& c : cases) {
    try {
      Build(c.FSchema, c.FElement);
      ADD_FAILURE() << c.FLabel << ": built";
    } catch (const EkvoXSDException& e) {
      EXPECT_EQ(std::string(e.what()), c.FMessage) << c.FLabel;
      EXPECT_STREQ(e.ClassName(), "EkvoXSDException") << c.FLabel;
    }
    ExpectCleared(ds);
    EXPECT_EQ(ds.GetStartNode(), "") << c.FLabel << ": the start node is given back as it was set";
  }
}

TEST_F(BuilderTest, FileFaultsRaiseTheirOwnClasses) {
  // No schema configured.
  try {
    ds.CreateXsdDataSet("Root");
    ADD_FAILURE() << "built without a schema";
  } catch (const EkvoXSDException& e) {
    EXPECT_STREQ(e.what(), "Arquivo XSD não configurado.");
  }
  // Setting a missing file.
  const std::string missing = FDir + "/nada.xsd";
  try {
    ds.SetXsdFile(missing);
    ADD_FAILURE() << "a missing file was accepted";
  } catch (const EkvoXSDFileNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo não encontrado: \"" + missing + "\"");
  }
  try {
    ds.SetMappingFileName(missing);
    ADD_FAILURE() << "a missing mapping file was accepted";
  } catch (const EkvoXSDFileNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo não encontrado: \"" + missing + "\"");
  }
  // The schema disappears after it was set.
  ds.SetXsdFile(Write("gone.xsd", Schema(R"(<xs:element name="Root" type="xs:string"/>)")));
  std::filesystem::remove(FDir + "/gone.xsd");
  try {
    ds.CreateXsdDataSet("Root");
    ADD_FAILURE() << "built from a deleted file";
  } catch (const EkvoXSDFileNotFound& e) {
    EXPECT_STREQ(e.what(), "Arquivo de Schema XML não encontrado");
  }
  // A start node that no loaded schema declares.
  ds.SetStartNode("Nada");
  try {
    Build(Schema(R"(<xs:element name="Root" type="xs:string"/>)"), "Root");
    ADD_FAILURE() << "built without the start node";
  } catch (const EkvoXSDStartNodeNotFound& e) {
    EXPECT_STREQ(e.what(), "Nó de início \"Nada\" não encontrado no Schema XML");
  }
  ExpectCleared(ds);
  EXPECT_EQ(ds.GetStartNode(), "Nada") << "a failed build keeps the start node";

  // A start node the schema declares, but not below the element built: no
  // root dataset would be made, and an empty tree is no build.
  const std::string twoTops = Schema(
      R"(<xs:element name="Root"><xs:complexType><xs:sequence><xs:element name="A" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
         <xs:element name="Outro"><xs:complexType><xs:sequence><xs:element name="B" type="xs:string"/></xs:sequence></xs:complexType></xs:element>)");
  ds.SetStartNode("Outro");
  try {
    Build(twoTops, "Root");
    ADD_FAILURE() << "an empty tree was reported as built";
  } catch (const EkvoXSDStartNodeNotFound& e) {
    EXPECT_STREQ(e.what(), "Nó de início \"Outro\" não encontrado abaixo do elemento \"Root\"");
  }
  ExpectCleared(ds);
  EXPECT_EQ(ds.GetStartNode(), "Outro");
  ds.SetStartNode("");
  Build(twoTops, "Outro");
  EXPECT_TRUE(ds.DataSetsGerados());
  ASSERT_NE(ds.DsPrincipal(), nullptr);
  EXPECT_EQ(ds.DsPrincipal()->Name(), "Outro");
}

TEST_F(BuilderTest, MissingImportLoadsAndFailsOnlyWhenAReferenceReachesIt) {
  const std::string schema = Schema(R"(
  <xs:import namespace="urn:imp" schemaLocation="sumiu.xsd"/>
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:string"/>
    %s
  </xs:sequence></xs:complexType></xs:element>)",
                                    R"(xmlns:imp="urn:imp")");
  auto with = [&](const std::string& aChild) {
    std::string s = schema;
    s.replace(s.find("%s"), 2, aChild);
    return s;
  };
  Build(with(""), "Root");
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 1);
  EXPECT_THAT(DataSetNames(), ElementsAre("Root"));

  EXPECT_EQ(BuildError(with(R"(<xs:element name="B" type="imp:tcB"/>)"), "Root"),
            "Referência \"imp:tcB\" não encontrada");
  ExpectCleared(ds);
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 0);
  // The component builds again afterwards.
  Build(with(""), "Root");
  EXPECT_TRUE(ds.DataSetsGerados());
}

TEST_F(BuilderTest, PlatformErrorsPassThroughTheGuard) {
  // A schema that is not well-formed.
  std::string message = BuildError("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element>", "Root");
  EXPECT_THAT(message, StartsWith("could not load xml"));
  ExpectCleared(ds);
  // A maxLength that is not a number, with field lengths on.
  ds.SetUseFieldLength(true);
  message = BuildError(Schema(R"(<xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="dez"/></xs:restriction></xs:simpleType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)"),
                       "Root");
  EXPECT_THAT(message, ::testing::HasSubstr("dez"));
  ExpectCleared(ds);
}

TEST_F(BuilderTest, TypesThatContainThemselvesStopAtTheRepetitionNamingTheType) {
  struct Case {
    const char* FLabel;
    const char* FBody;
    const char* FType;
  };
  const Case cases[] = {
      {"direct",
       R"(<xs:complexType name="tcNo"><xs:sequence><xs:element name="Filho" type="tcNo" minOccurs="0"/></xs:sequence></xs:complexType>
          <xs:element name="Root" type="tcNo"/>)",
       "tcNo"},
      {"repeating, through another type",
       R"(<xs:complexType name="tcA"><xs:sequence><xs:element name="B" type="tcB" maxOccurs="unbounded"/></xs:sequence></xs:complexType>
          <xs:complexType name="tcB"><xs:sequence><xs:element name="A" type="tcA"/></xs:sequence></xs:complexType>
          <xs:element name="Root" type="tcA"/>)",
       "tcA"},
      {"through a reference",
       R"(<xs:element name="Item"><xs:complexType><xs:sequence><xs:element ref="Item"/></xs:sequence></xs:complexType></xs:element>
          <xs:element name="Root"><xs:complexType><xs:sequence><xs:element ref="Item"/></xs:sequence></xs:complexType></xs:element>)",
       "Item"},
      {"a base that extends itself",
       R"(<xs:complexType name="tcLoop"><xs:complexContent><xs:extension base="tcLoop"/></xs:complexContent></xs:complexType>
          <xs:element name="Root" type="tcLoop"/>)",
       "tcLoop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildError(Schema(c.FBody), "Root"),
              std::string("Definição recursiva no Schema XML: o tipo \"") + c.FType + "\" contém a si mesmo")
        << c.FLabel;
    ExpectCleared(ds);
  }
}

TEST_F(BuilderTest, AnIgnoredXPathThatCutsARecursiveTypeLetsItBuild) {
  rtl::TStringList ignored;
  ignored.Add("Root/Filho/Filho");
  ds.SetIgnoredXPaths(ignored);
  Build(Schema(R"(
  <xs:complexType name="tcNo"><xs:sequence>
    <xs:element name="V" type="xs:string"/>
    <xs:element name="Filho" type="tcNo" minOccurs="0"/>
  </xs:sequence></xs:complexType>
  <xs:element name="Root" type="tcNo"/>)"),
        "Root");
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "V|TkvoXSDStringField|xs:string|255|Root/V",
                                          "V1|TkvoXSDStringField|xs:string|255|Root/Filho/V"));
}

}  // namespace
}  // namespace kvo::test

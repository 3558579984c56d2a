// Schema builder: the namespace records of a built tree (element XPath to
// namespace, element name to prefix, the declarations the tree uses) and the
// prefix lookups the XML writer makes.
#include <gmock/gmock.h>

#include <filesystem>

#include "builder_fixture.h"
#include "support/kvoNFSeException.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> Lines(const rtl::TStrings& aList) {
  std::vector<std::string> r;
  for (int i = 0; i < aList.Count(); ++i) r.push_back(aList.Strings(i));
  return r;
}

const char* const kBody = R"(
  <xs:complexType name="tcItem"><xs:sequence><xs:element name="V" type="xs:string"/></xs:sequence></xs:complexType>
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:string"/>
    <xs:element name="Item" type="tns:tcItem" maxOccurs="unbounded"/>
  </xs:sequence><xs:attribute name="at" type="xs:string"/></xs:complexType></xs:element>)";

TEST_F(BuilderTest, QualifiedSchemaRecordsEveryElementInTheTargetNamespace) {
  Build(Schema(kBody, R"(targetNamespace="urn:t" xmlns:tns="urn:t" elementFormDefault="qualified")"), "Root");
  // Without a default declaration the target namespace is the table's first row, xmlns.
  EXPECT_THAT(Lines(ds.GetXpathsNamespaces()),
              ElementsAre("Root/A=urn:t", "Root/Item/V=urn:t", "Root/Item=urn:t", "Root=urn:t"));
  EXPECT_THAT(Lines(ds.GetUsedNamespaces()), ElementsAre("xmlns=\"urn:t\""));
  // The type's prefix is the one current while its content is walked.
  EXPECT_THAT(Lines(ds.GetNsPrefixes()), ElementsAre("A=default:", "V=tns:", "Item=default:", "Root=default:"));
  EXPECT_EQ(ds.ObterNamespaceDoXPath("root/item/v"), "urn:t");
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Item/V", false), "default:");
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Item/V", true), "");
  // Attributes and XPaths never recorded have no namespace and no prefix.
  EXPECT_EQ(ds.ObterNamespaceDoXPath("Root/@at"), "");
  for (bool blank : {false, true}) EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Nada", blank), "") << blank;
}

TEST_F(BuilderTest, UnqualifiedSchemaRecordsOnlyItsTopLevelElements) {
  Build(Schema(kBody, R"(targetNamespace="urn:t" xmlns:tns="urn:t" xmlns="urn:default")"), "Root");
  EXPECT_THAT(Lines(ds.GetXpathsNamespaces()), ElementsAre("Root=urn:t"));
  // A default declaration of its own puts the prefixed declaration in use.
  EXPECT_THAT(Lines(ds.GetUsedNamespaces()), ElementsAre("xmlns:tns=\"urn:t\""));
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root", true), "tns:");
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root", false), "tns:");
  EXPECT_TRUE(ds.IsQualifiedElement("Root"));
  EXPECT_FALSE(ds.IsQualifiedElement("A"));
}

TEST_F(BuilderTest, SchemaWithoutTargetNamespaceRecordsOnlyTheEmptyDeclaration) {
  std::string body = kBody;
  body.replace(body.find("tns:tcItem"), 10, "tcItem");
  Build(Schema(body, R"(elementFormDefault="qualified")"), "Root");
  EXPECT_EQ(ds.GetNsPrefixes().Count(), 0);
  EXPECT_EQ(ds.GetXpathsNamespaces().Count(), 0);
  EXPECT_THAT(Lines(ds.GetUsedNamespaces()), ElementsAre("xmlns=\"\""));
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/A", false), "");
}

TEST_F(BuilderTest, ImportsLoadBeforeIncludesDepthFirstFromTheSchemaElementOnly) {
  Write("a.xsd", Schema(R"(<xs:import namespace="urn:b" schemaLocation="b.xsd"/>)", R"(targetNamespace="urn:a")"));
  Write("b.xsd", Schema("", R"(targetNamespace="urn:b")"));
  Write("inc.xsd", Schema(""));
  Write("nested.xsd", Schema(""));
  Build(Schema(R"(<xs:include schemaLocation="inc.xsd"/>
    <xs:import namespace="urn:a" schemaLocation="a.xsd"/>
    <xs:annotation><xs:appinfo><xs:import namespace="urn:n" schemaLocation="nested.xsd"/></xs:appinfo></xs:annotation>
    <xs:import namespace="urn:x"/>
    <import xmlns="urn:not-schema" schemaLocation="nested.xsd"/>
    <xs:element name="Root" type="xs:string"/>)"),
        "Root");
  std::vector<std::string> names;
  for (int i = 0; i < ds.GetXmlSchemas().Count(); ++i) names.push_back(ds.GetXmlSchemas().Items(i)->XmlSchemaName);
  EXPECT_THAT(names, ElementsAre("main.xsd", "a.xsd", "b.xsd", "inc.xsd"));
}

TEST_F(BuilderTest, ElementsOfAnImportedSchemaAreRecordedInTheirOwnNamespace) {
  Write("sig.xsd", Schema(R"(<xs:element name="Sig"><xs:complexType><xs:sequence>
      <xs:element name="Valor" type="xs:string"/></xs:sequence></xs:complexType></xs:element>)",
                          R"(targetNamespace="urn:sig" elementFormDefault="qualified")"));
  Build(Schema(R"(<xs:import namespace="urn:sig" schemaLocation="sig.xsd"/>
    <xs:element name="Root"><xs:complexType><xs:sequence>
      <xs:element name="A" type="xs:string"/><xs:element ref="ds:Sig"/>
    </xs:sequence></xs:complexType></xs:element>)",
               R"(targetNamespace="urn:t" xmlns="urn:t" xmlns:ds="urn:sig" elementFormDefault="qualified")"),
        "Root");
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 2);
  EXPECT_EQ(ds.ObterNamespaceDoXPath("Root/Sig/Valor"), "urn:sig");
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Sig", true), "ds:");
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/A", true), "");
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/A", false), "default:");
  EXPECT_THAT(Lines(ds.GetUsedNamespaces()), ElementsAre("xmlns=\"urn:t\"", "xmlns:ds=\"urn:sig\""));
}

TEST_F(BuilderTest, RecordsCanBeWrittenDirectlyAndAnEmptyNamespaceDeletesTheLine) {
  // Before any build no schema declares anything: the line is written, the
  // declaration is then missing (an error, not a crash).
  EXPECT_THROW(ds.RelateXPathToNamespace("Root", "urn:t"), EkvoXSDException);
  EXPECT_EQ(ds.ObterNamespaceDoXPath("Root"), "urn:t");
  EXPECT_THROW(ds.ObterPrefixoDoNode("Root", false), EkvoXSDException);
  Build(Schema(kBody, R"(targetNamespace="urn:t" xmlns:tns="urn:t")"), "Root");
  ds.RelateXPathToNamespace("Root/Extra", "urn:t");
  EXPECT_EQ(ds.ObterPrefixoDoNode("ROOT/EXTRA", false), "default:");
  // The line goes first; the schema then has no declaration of the empty namespace.
  EXPECT_THROW(ds.RelateXPathToNamespace("Root/Extra", ""), EkvoXSDException);
  EXPECT_EQ(ds.ObterNamespaceDoXPath("Root/Extra"), "");
  try {
    ds.RelateXPathToNamespace("Root/Extra", "urn:nada");
    ADD_FAILURE() << "an undeclared namespace was recorded";
  } catch (const EkvoXSDException& e) {
    EXPECT_STREQ(e.what(), "Não foi encontrado prefixo para o namespace \"urn:nada\"");
  }
}

// An import or include location is found ignoring letter case when no file
// has exactly that name, also through a folder step and written with "\";
// an exact name wins over one that differs in case.
TEST_F(BuilderTest, ImportLocationsAreFoundIgnoringLetterCase) {
  struct Case {
    const char* label;
    const char* fileOnDisk;
    const char* location;
  };
  const Case cases[] = {
      {"other case", "Tipos.XSD", "tipos.xsd"},
      {"folder step and backslash", "sub/TIPOS.xsd", "sub\\tipos.xsd"},
      {"exact name", "tipos.xsd", "tipos.xsd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    Write(c.fileOnDisk, Schema(R"(<xs:complexType name="tcItem"><xs:sequence>
        <xs:element name="Valor" type="xs:string"/></xs:sequence></xs:complexType>)",
                               R"(targetNamespace="urn:t")"));
    // A decoy that differs in case from the exact name must not be taken
    // when the exact one exists.
    if (std::string(c.label) == "exact name")
      Write("TIPOS.xsd", Schema(R"(<xs:complexType name="tcItem"><xs:sequence>
        <xs:element name="Outro" type="xs:string"/></xs:sequence></xs:complexType>)",
                                R"(targetNamespace="urn:t")"));
    Build(Schema(std::string(R"(<xs:import namespace="urn:t" schemaLocation=")") + c.location + R"("/>
      <xs:element name="Root"><xs:complexType><xs:sequence><xs:element name="Item" type="t:tcItem"/></xs:sequence>
      </xs:complexType></xs:element>)",
                 R"(xmlns:t="urn:t")"),
          "Root");
    ASSERT_EQ(ds.GetXmlSchemas().Count(), 2);
    EXPECT_NE(ds.DsPrincipal()->FindField("Valor"), nullptr);
    EXPECT_EQ(ds.DsPrincipal()->FindField("Outro"), nullptr);
  }
}

}  // namespace
}  // namespace kvo::test

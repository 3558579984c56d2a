// Schema builder: elements of an imported namespace that the main schema's
// root does not declare (the XML signature referenced from an included types
// file, as the national DPS and several answer schemas have it) are recorded
// with the declaration of the schema file that defines them, which the main
// schema's namespace table then holds as well.
#include <gmock/gmock.h>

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

// The signature schema: XML Schema as its default namespace and aSigRoot for
// its own namespace urn:sig (a prefix declaration, or none at all).
std::string SigSchema(const std::string& aSigRoot) {
  return R"(<?xml version="1.0"?>
<schema xmlns="http://www.w3.org/2001/XMLSchema" )" +
         aSigRoot + R"( targetNamespace="urn:sig" elementFormDefault="qualified">
  <element name="Sig"><complexType><sequence>
    <element name="Valor" type="string"/>
  </sequence><attribute name="Id" type="ID"/></complexType></element>
</schema>
)";
}

// Types file that imports the signature and declares its own prefix for it.
const char* const kTypes = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="urn:t" xmlns:s="urn:sig"
           targetNamespace="urn:t" elementFormDefault="qualified">
  <xs:import namespace="urn:sig" schemaLocation="sig.xsd"/>
  <xs:complexType name="TCRoot"><xs:sequence>
    <xs:element name="A" type="xs:string"/>
    <xs:element ref="s:Sig" minOccurs="0"/>
  </xs:sequence></xs:complexType>
</xs:schema>
)";

// The main schema: includes the types, declares only its own namespace (and aExtra).
std::string MainSchema(const std::string& aExtra = std::string()) {
  return Schema(R"(<xs:include schemaLocation="types.xsd"/><xs:element name="Root" type="TCRoot"/>)",
                R"(targetNamespace="urn:t" xmlns="urn:t" elementFormDefault="qualified")" +
                    (aExtra.empty() ? std::string() : " " + aExtra));
}

TEST_F(BuilderTest, UndeclaredImportedNamespaceTakesTheDeclarationOfTheSchemaThatDefinesIt) {
  Write("types.xsd", kTypes);
  Write("sig.xsd", SigSchema(R"(xmlns:ds="urn:sig")"));
  for (bool index : {true, false}) {
    ds.SetUseSchemaIndex(index);
    ASSERT_EQ(BuildError(MainSchema(), "Root"), "") << index;
    // The signature schema's own name (ds), not the referencing file's (s).
    EXPECT_THAT(Lines(ds.GetUsedNamespaces()), ElementsAre("xmlns=\"urn:t\"", "xmlns:ds=\"urn:sig\"")) << index;
    EXPECT_EQ(ds.ObterNamespaceDoXPath("Root/Sig/Valor"), "urn:sig");
    EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Sig", true), "ds:");
    EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Sig/Valor", false), "ds:");
    EXPECT_EQ(ds.ObterPrefixoDoNode("Root/A", false), "default:");
    // The combined form answers the same three things for each path.
    for (const char* path : {"Root", "Root/A", "Root/Sig", "Root/Sig/Valor", "Root/Nada", ""}) {
      std::string ns, select, element;
      ds.ObterPrefixosDoNode(path, ns, select, element);
      EXPECT_EQ(ns, ds.ObterNamespaceDoXPath(path)) << path;
      EXPECT_EQ(select, ds.ObterPrefixoDoNode(path, false)) << path;
      EXPECT_EQ(element, ds.ObterPrefixoDoNode(path, true)) << path;
    }
    // The main schema answers for it from now on (the writer asks it directly).
    EXPECT_EQ(ds.GetXmlSchemas().Items(0)->PrefixOfNamespace("urn:sig"), "xmlns:ds");
    EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|", "A|TkvoXSDStringField|xs:string|255|Root/A",
                                            "Valor|TkvoXSDStringField|string|255|Root/Sig/Valor",
                                            "Id|TkvoXSDStringField|ID|255|Root/Sig/@Id"));
  }
  // A new build starts from the file again: nothing borrowed survives ClearAll.
  ds.ClearAll();
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 0);
}

TEST_F(BuilderTest, BorrowedDeclarationNeverTakesANameTheMainSchemaUses) {
  Write("types.xsd", kTypes);
  struct Case {
    const char* sigRoot;    // how the signature schema names its namespace
    const char* mainExtra;  // what else the main schema declares
    const char* expected;   // the declaration recorded for urn:sig
  };
  const Case cases[] = {
      // Its namespace only as target: the default name xmlns is the main schema's.
      {"", "", "xmlns:ns1"},
      {"", R"(xmlns:ns1="urn:outro")", "xmlns:ns2"},
      // Its prefix is taken in the main schema by another namespace.
      {R"(xmlns:ds="urn:sig")", R"(xmlns:ds="urn:outro")", "xmlns:ds1"},
  };
  for (const Case& c : cases) {
    Write("sig.xsd", SigSchema(c.sigRoot));
    ASSERT_EQ(BuildError(MainSchema(c.mainExtra), "Root"), "") << c.sigRoot << " " << c.mainExtra;
    EXPECT_EQ(ds.GetUsedNamespaces().Values(c.expected), "\"urn:sig\"") << ds.GetUsedNamespaces().Text();
    EXPECT_EQ(ds.GetUsedNamespaces().Values("xmlns"), "\"urn:t\"");
    EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Sig", true), std::string(c.expected).substr(6) + ":");
  }
}

TEST_F(BuilderTest, ANamespaceReachedThroughTwoImportsIsBorrowedFromTheFileThatDefinesIt) {
  // a.xsd reaches urn:b, which neither the main schema nor b.xsd names with a prefix.
  Write("a.xsd", Schema(R"(<xs:import namespace="urn:b" schemaLocation="b.xsd"/>
    <xs:element name="ElemA"><xs:complexType><xs:sequence><xs:element ref="b:ElemB"/></xs:sequence></xs:complexType></xs:element>)",
                        R"(targetNamespace="urn:a" xmlns:b="urn:b")"));
  Write("b.xsd", Schema(R"(<xs:element name="ElemB" type="xs:string"/>)", R"(targetNamespace="urn:b")"));
  ASSERT_EQ(BuildError(Schema(R"(<xs:import namespace="urn:a" schemaLocation="a.xsd"/>
         <xs:element name="Root"><xs:complexType><xs:sequence><xs:element ref="a:ElemA"/></xs:sequence></xs:complexType></xs:element>)",
                              R"(targetNamespace="urn:main" xmlns="urn:main" xmlns:a="urn:a" elementFormDefault="qualified")"),
                       "Root"),
            "");
  EXPECT_THAT(Lines(ds.GetUsedNamespaces()),
              ElementsAre("xmlns:ns1=\"urn:b\"", "xmlns:a=\"urn:a\"", "xmlns=\"urn:main\""));
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/ElemA/ElemB", true), "ns1:");
}

TEST_F(BuilderTest, IgnoredSignatureLeavesNoRecordAndNoBorrowedDeclaration) {
  Write("types.xsd", kTypes);
  Write("sig.xsd", SigSchema(R"(xmlns:ds="urn:sig")"));
  ds.GetIgnoredXPaths().Add("ROOT/SIG");  // letter case ignored
  ASSERT_EQ(BuildError(MainSchema(), "Root"), "");
  EXPECT_THAT(Lines(ds.GetUsedNamespaces()), ElementsAre("xmlns=\"urn:t\""));
  EXPECT_EQ(ds.ObterNamespaceDoXPath("Root/Sig"), "");
  EXPECT_FALSE(ds.GetXmlSchemas().Items(0)->HasDeclaration("xmlns:ds"));
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|", "A|TkvoXSDStringField|xs:string|255|Root/A"));
}

TEST_F(BuilderTest, ANamespaceNoLoadedSchemaDefinesStillFails) {
  Write("types.xsd", kTypes);
  Write("sig.xsd", SigSchema(R"(xmlns:ds="urn:sig")"));
  ASSERT_EQ(BuildError(MainSchema(), "Root"), "");
  try {
    ds.RelateXPathToNamespace("Root/Outro", "urn:nada");
    ADD_FAILURE() << "a namespace of no loaded schema was recorded";
  } catch (const EkvoXSDException& e) {
    EXPECT_STREQ(e.what(), "Não foi encontrado prefixo para o namespace \"urn:nada\"");
  }
  // A script recording an element of the signature later finds the borrowed name.
  ds.RelateXPathToNamespace("Root/Sig/Outro", "urn:sig");
  EXPECT_EQ(ds.ObterPrefixoDoNode("Root/Sig/Outro", true), "ds:");
}

}  // namespace
}  // namespace kvo::test

// XML writer over a tree whose signature element comes from an imported
// namespace the main schema's root does not declare: the element is written
// in its own namespace, with or without prefixes.
#include <gmock/gmock.h>

#include "engines_fixture.h"

namespace kvo::test {
namespace {

const char* const kSig = R"(<?xml version="1.0"?>
<schema xmlns="http://www.w3.org/2001/XMLSchema" xmlns:ds="urn:sig" targetNamespace="urn:sig"
        elementFormDefault="qualified">
  <element name="Sig"><complexType><sequence>
    <element name="Valor" type="string"/>
  </sequence><attribute name="Id" type="ID"/></complexType></element>
</schema>
)";

const char* const kTypes = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t" xmlns:s="urn:sig"
           targetNamespace="urn:t" elementFormDefault="qualified">
  <xs:import namespace="urn:sig" schemaLocation="sig.xsd"/>
  <xs:complexType name="TCRoot"><xs:sequence>
    <xs:element name="A" type="xs:string"/>
    <xs:element ref="s:Sig" minOccurs="0"/>
  </xs:sequence></xs:complexType>
</xs:schema>
)";

// The main schema declares its own namespace as tns (and something else as
// default, so that prefixes can be written) but not the signature's.
const char* const kMain = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="urn:outro" xmlns:tns="urn:t"
           targetNamespace="urn:t" elementFormDefault="qualified">
  <xs:include schemaLocation="types.xsd"/>
  <xs:element name="Root" type="tns:TCRoot"/>
</xs:schema>
)";

std::string Mapping(const std::string& aXmlExtra) {
  return "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Root\r\n" + aXmlExtra +
         "\r\n[comandos]\r\nRoot.Insert=INCLUIR\r\nRoot.Post=SALVAR\r\n"
         "[Root]\r\nA=Root/A\r\nValor=Root/Sig/Valor\r\nId=Root/Sig/@Id\r\n";
}

TEST_F(EnginesTest, SignatureOfAnUndeclaredImportedNamespaceIsWrittenInItsOwnNamespace) {
  Write("types.xsd", kTypes);
  Write("sig.xsd", kSig);
  struct Case {
    const char* xmlExtra;
    const char* expected;
  };
  const Case cases[] = {
      {"UseNamespacePrefixes=0",
       "<Root xmlns=\"urn:t\"><A>1</A><Sig xmlns=\"urn:sig\" Id=\"s1\"><Valor>v</Valor></Sig></Root>\r\n"},
      // The first element of a namespace is made before the root declares it,
      // so it carries the declaration as well (as for any second namespace).
      {"UseNamespacePrefixes=1",
       "<tns:Root xmlns:tns=\"urn:t\" xmlns:ds=\"urn:sig\"><tns:A>1</tns:A>"
       "<ds:Sig xmlns:ds=\"urn:sig\" Id=\"s1\"><ds:Valor>v</ds:Valor></ds:Sig></tns:Root>\r\n"},
  };
  for (const Case& c : cases) {
    auto t = Tree(kMain, Mapping(c.xmlExtra));
    t->LoadFromTx2Content("INCLUIR\nA=1\nValor=v\nId=s1\nSALVAR\n");
    EXPECT_EQ(t->AsXML(), c.expected) << c.xmlExtra;
  }
  // Ignored, the signature is neither built nor written, and the rest stays.
  auto t = Tree(kMain, Mapping("IgnoredXPaths=Root/Sig"));
  t->SetIgnoreUnknownElements(true);
  t->LoadFromTx2Content("INCLUIR\nA=1\nSALVAR\n");
  EXPECT_EQ(t->AsXML(), "<Root xmlns=\"urn:t\"><A>1</A></Root>\r\n");
}

}  // namespace
}  // namespace kvo::test

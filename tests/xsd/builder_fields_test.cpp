// Schema builder: the fields of simple elements and attributes — their class,
// XSD type, length, mapped names and mandatory empty tags.
#include <gmock/gmock.h>

#include "builder_fixture.h"
#include "support/kvoNFSeException.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;

const char* const kTypesSchema = R"(
  <xs:simpleType name="tsText60"><xs:restriction base="xs:string"><xs:maxLength value="60"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="tsText300"><xs:restriction base="xs:string"><xs:maxLength value="300"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="tsDerived"><xs:restriction base="tsText60"><xs:pattern value="[0-9]*"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="tsUnion"><xs:union memberTypes="xs:int xs:date"/></xs:simpleType>
  <xs:simpleType name="tsList"><xs:list itemType="xs:int"/></xs:simpleType>
  <xs:complexType name="tcValor"><xs:simpleContent><xs:extension base="xs:decimal">
    <xs:attribute name="moeda" type="xs:string"/>
  </xs:extension></xs:simpleContent></xs:complexType>
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="T60" type="tsText60"/>
    <xs:element name="T300" type="tsText300"/>
    <xs:element name="Derived" type="tsDerived"/>
    <xs:element name="Inline"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="7"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="Int" type="xs:int"/>
    <xs:element name="Date" type="xs:date"/>
    <xs:element name="Union" type="tsUnion"/>
    <xs:element name="List" type="tsList"/>
    <xs:element name="Valor" type="tcValor"/>
    <xs:element name="Untyped"/>
  </xs:sequence>
  <xs:attribute name="versao" type="xs:token"/>
  <xs:attribute name="codigo" type="tsText60"/>
  <xs:attribute name="curto"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="3"/></xs:restriction></xs:simpleType></xs:attribute>
  </xs:complexType></xs:element>)";

TEST_F(BuilderTest, EverySimpleTypeBecomesAStringFieldOf255WithoutFieldLengths) {
  Build(Schema(kTypesSchema), "Root");
  // Unions are strings, lists and simple content leave nothing, an element
  // without type is a string field with an empty XSD type.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "T60|TkvoXSDStringField|xs:string|255|Root/T60",
                                          "T300|TkvoXSDStringField|xs:string|255|Root/T300",
                                          "Derived|TkvoXSDStringField|xs:string|255|Root/Derived",
                                          "Inline|TkvoXSDStringField|xs:string|255|Root/Inline",
                                          "Int|TkvoXSDStringField|xs:int|255|Root/Int",
                                          "Date|TkvoXSDStringField|xs:date|255|Root/Date",
                                          "Union|TkvoXSDStringField|string|255|Root/Union",
                                          "Untyped|TkvoXSDStringField||255|Root/Untyped",
                                          "versao|TkvoXSDStringField|xs:token|255|Root/@versao",
                                          "codigo|TkvoXSDStringField|xs:string|255|Root/@codigo",
                                          "curto|TkvoXSDStringField|xs:string|255|Root/@curto"));
}

TEST_F(BuilderTest, UseFieldLengthTakesMaxLengthAndMakesMemoFieldsFrom256On) {
  ds.SetUseFieldLength(true);
  Build(Schema(kTypesSchema), "Root");
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "T60|TkvoXSDStringField|xs:string|60|Root/T60",
                                          "T300|TkvoXSDBlobField|xs:string|0|Root/T300",
                                          "Derived|TkvoXSDStringField|xs:string|60|Root/Derived",
                                          "Inline|TkvoXSDStringField|xs:string|7|Root/Inline",
                                          "Int|TkvoXSDStringField|xs:int|255|Root/Int",
                                          "Date|TkvoXSDStringField|xs:date|255|Root/Date",
                                          "Union|TkvoXSDStringField|string|255|Root/Union",
                                          "Untyped|TkvoXSDStringField||255|Root/Untyped",
                                          "versao|TkvoXSDStringField|xs:token|255|Root/@versao",
                                          "codigo|TkvoXSDStringField|xs:string|60|Root/@codigo",
                                          "curto|TkvoXSDStringField|xs:string|3|Root/@curto"));
}

TEST_F(BuilderTest, ATypeNamedLikeABuiltInIsTakenForTheBuiltInAndNeverRead) {
  // The definition would fail if it were read (its base resolves nowhere).
  Build(Schema(R"(
  <xs:simpleType name="string"><xs:restriction base="tns:missing"/></xs:simpleType>
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="V" type="tns:string"/>
  </xs:sequence></xs:complexType></xs:element>)",
               R"(targetNamespace="urn:t" xmlns:tns="urn:t")"),
        "Root");
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "V|TkvoXSDStringField|tns:string|255|Root/V"));
}

TEST_F(BuilderTest, MappedFieldNamesReplaceTheElementNames) {
  const std::string mapping = Write("Mapping.txt", "[Root]\r\nNomeDoA=Root/A\r\nNomeDoAttr=/@at\r\n"
                                                   "[Outra]\r\nErrado=Root/B\r\n");
  ds.SetMappingFileName(mapping);
  Build(Schema(R"(
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:string"/>
    <xs:element name="B" type="xs:string"/>
  </xs:sequence><xs:attribute name="at" type="xs:string"/></xs:complexType></xs:element>)"),
        "Root");
  // The second lookup drops the element name from the front of the XPath.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "NomeDoA|TkvoXSDStringField|xs:string|255|Root/A",
                                          "B|TkvoXSDStringField|xs:string|255|Root/B",
                                          "NomeDoAttr|TkvoXSDStringField|xs:string|255|Root/@at"));
  EXPECT_EQ(ds.GetDataSetByName("Root")->FieldByName("NomeDoA")->DisplayLabel(), "A");
  EXPECT_EQ(ds.GetFieldNamesSection(), "Root");
}

TEST_F(BuilderTest, MandatoryEmptyTagAcceptsOnlyAnEmptyValue) {
  ds.SetMappingFileName(Write("Mapping.txt", "[OBRIGATORIEDADE]\r\nRoot/Tag=true\r\nRoot/Other=1\r\n"));
  Build(Schema(R"(
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="Tag" type="xs:string"/>
    <xs:element name="Other" type="xs:string"/>
  </xs:sequence></xs:complexType></xs:element>)"),
        "Root");
  // The tag field comes first; the element then goes on like any other.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Tag|TkvoXSDStringField|xs:string|1|Root/Tag",
                                          "Tag1|TkvoXSDStringField|xs:string|255|Root/Tag",
                                          "Other|TkvoXSDStringField|xs:string|255|Root/Other"));
  TKvoXSDClientDataSet* root = ds.DsPrincipal();
  root->Append();
  root->FieldByName("Tag")->SetAsString("");
  root->FieldByName("Other")->SetAsString("x");
  try {
    root->FieldByName("Tag")->SetAsString("x");
    FAIL() << "a value in a mandatory empty tag must be refused";
  } catch (const EkvoXSDException& e) {
    EXPECT_STREQ(e.what(), "O campo \"Tag\" é um campo de tag obrigatória e não deve conter valor");
  }
  EXPECT_EQ(root->FieldByName("Tag")->AsString(), "");
  root->Cancel();
}

}  // namespace
}  // namespace kvo::test

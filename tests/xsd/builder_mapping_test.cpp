// Schema builder with a mapping file: mandatory empty tags next to the
// element's own field, and mapped field names shared by several fields of one
// XPath (as a tree's own mapping skeleton lists them). A mapped name that the
// dataset already holds leaves the field its own numbered name.
#include <gmock/gmock.h>

#include "builder_fixture.h"
#include "support/kvoNFSeException.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;

// Tag is declared in the way each case names; the mapping lists Root/Tag as a
// mandatory tag and, when given, names fields in the section Root.
TEST_F(BuilderTest, MandatoryTagOfAnElementWithATypeBuildsBesideTheElementsField) {
  struct Case {
    const char* Label;
    const char* Declaration;  // the Tag element (and any type it needs)
    const char* Names;        // entries of the field-names section
    const char* TagField;     // name of the one-character tag field
    const char* ValueField;   // line of the element's own field
  };
  const Case cases[] = {
      {"built-in type, no names", R"(<xs:element name="Tag" type="xs:string"/>)", "", "Tag",
       "Tag1|TkvoXSDStringField|xs:string|255|Root/Tag"},
      {"built-in type, named as itself", R"(<xs:element name="Tag" type="xs:string"/>)", "Tag=Root/Tag\r\n", "Tag",
       "Tag1|TkvoXSDStringField|xs:string|255|Root/Tag"},
      {"built-in type, named otherwise", R"(<xs:element name="Tag" type="xs:int"/>)", "Marca=Root/Tag\r\n",
       "Marca", "Tag|TkvoXSDStringField|xs:int|255|Root/Tag"},
      {"named simple type, named otherwise", R"(<xs:element name="Tag" type="tsTag"/>)", "Marca=Root/Tag\r\n",
       "Marca", "Tag|TkvoXSDStringField|xs:string|255|Root/Tag"},
      {"inline leaf, named as itself", R"(<xs:element name="Tag"/>)", "Tag=Root/Tag\r\n", "Tag",
       "Tag1|TkvoXSDStringField||255|Root/Tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ds.SetMappingFileName(Write(std::string("Mapping") + std::to_string(&c - cases) + ".txt",
                                std::string("[Root]\r\n") + c.Names + "[OBRIGATORIEDADE]\r\nRoot/Tag=true\r\n"));
    const std::string error = BuildError(Schema(std::string(R"(
  <xs:simpleType name="tsTag"><xs:restriction base="xs:string"/></xs:simpleType>
  <xs:element name="Root"><xs:complexType><xs:sequence>)") + c.Declaration + R"(
  </xs:sequence></xs:complexType></xs:element>)"),
                                         "Root");
    ASSERT_EQ(error, "");
    EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                            std::string(c.TagField) + "|TkvoXSDStringField|xs:string|1|Root/Tag",
                                            c.ValueField));
    // The refusing handler sits on the tag field, whatever the mapping named it.
    TKvoXSDClientDataSet* root = ds.DsPrincipal();
    root->Append();
    root->FieldByName(c.TagField)->SetAsString("");
    EXPECT_THROW(root->FieldByName(c.TagField)->SetAsString("x"), EkvoXSDException);
    root->Cancel();
  }
}

TEST_F(BuilderTest, FieldsSharingAnXPathKeepTheirNamesWhenTheMappingNamesThemAll) {
  // A choice with the same element twice gives two fields of one XPath; the
  // mapping lists both names for it, as the tree's own skeleton does.
  const std::string schema = Schema(R"(
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:choice>
      <xs:sequence><xs:element name="Id" type="xs:string"/><xs:element name="Chave" type="xs:string"/></xs:sequence>
      <xs:element name="Chave" type="xs:int"/>
    </xs:choice>
    <xs:element name="Item" maxOccurs="unbounded"><xs:complexType><xs:choice>
      <xs:element name="Valor" type="xs:string"/><xs:element name="Valor" type="xs:decimal"/>
    </xs:choice></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)");
  Build(schema, "Root");
  const std::string plain = TreeSummary(ds);
  ASSERT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Id|TkvoXSDStringField|xs:string|255|Root/Id",
                                          "Chave|TkvoXSDStringField|xs:string|255|Root/Chave",
                                          "Chave1|TkvoXSDStringField|xs:int|255|Root/Chave",
                                          "Item|TKvoFieldLink|FieldLink|20|Root/Item"));

  struct Case {
    const char* Label;
    const char* Names;
    std::vector<std::string> RootFields;  // the value fields of Root after the rebuild
    std::vector<std::string> ItemFields;  // and of Item
  };
  const Case cases[] = {
      {"every name listed", "Id=Root/Id\r\nChave=Root/Chave\r\nChave1=Root/Chave\r\nValor=Root/Item/Valor\r\n"
                            "Valor1=Root/Item/Valor\r\n",
       {"Id", "Chave", "Chave1"}, {"Valor", "Valor1"}},
      {"one other name per XPath", "Codigo=Root/Chave\r\nQuantia=Root/Item/Valor\r\n",
       {"Id", "Codigo", "Chave"}, {"Quantia", "Valor"}},
      // A mapped name already borne by another field leaves the field its own.
      {"name of another field", "Id=Root/Chave\r\n", {"Id", "Chave", "Chave1"}, {"Valor", "Valor1"}},
      {"numbered names of a second tree", "Chave2=Root/Chave\r\nChave3=Root/Chave\r\n",
       {"Id", "Chave2", "Chave"}, {"Valor", "Valor1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ds.SetMappingFileName(Write(std::string("Mapping") + std::to_string(&c - cases) + ".txt",
                                std::string("[Root]\r\n") + c.Names));
    ASSERT_EQ(BuildError(schema, "Root"), "");
    std::vector<std::string> root, item;
    for (db::TField* f : ds.GetDataSetByName("Root")->Fields())
      if (!dynamic_cast<TKvoHandleField*>(f) && !dynamic_cast<TKvoFieldLink*>(f)) root.push_back(f->FieldName());
    for (db::TField* f : ds.GetDataSetByName("Item")->Fields())
      if (!dynamic_cast<TKvoHandleField*>(f)) item.push_back(f->FieldName());
    EXPECT_EQ(root, c.RootFields);
    EXPECT_EQ(item, c.ItemFields);
  }
  // With its own names the tree comes out as it was built without a mapping.
  ds.SetMappingFileName(Write("Mapping0.txt", "[Root]\r\nId=Root/Id\r\nChave=Root/Chave\r\nChave1=Root/Chave\r\n"
                                              "Valor=Root/Item/Valor\r\nValor1=Root/Item/Valor\r\n"));
  Build(schema, "Root");
  EXPECT_EQ(TreeSummary(ds), plain);
}

}  // namespace
}  // namespace kvo::test

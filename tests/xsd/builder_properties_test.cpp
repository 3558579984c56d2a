// Schema builder: the configuration it carries for the writer and readers, how
// its list properties are taken, and what ClearAll keeps.
#include <gmock/gmock.h>

#include "builder_fixture.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;

TEST_F(BuilderTest, RootAttributesTextJoinsTheLinesWithoutQuotes) {
  rtl::TStringList attributes;
  attributes.Add("versao=\"2.04\"");
  attributes.Add("xmlns:x=\"urn:x\"");
  attributes.Add("com espaco=1");
  ds.SetRootAttributes(attributes);
  attributes.Clear();  // the component keeps its own copy
  EXPECT_EQ(ds.GetRootAttributesText(), "versao=2.04;xmlns:x=urn:x;com espaco=1");
  EXPECT_EQ(ds.GetRootAttributes().Count(), 3);
}

TEST_F(BuilderTest, ListPropertiesAreCopiedAndClearAllKeepsTheConfiguration) {
  const std::string mapping = Write("Mapping.txt", "[Root]\r\nCampo=Root/A\r\n");
  rtl::TStringList ignored;
  ignored.Add("Root/B");
  ds.SetIgnoredXPaths(ignored);
  ignored.Add("Root/A");
  ds.SetMappingFileName(mapping);
  ds.SetFieldNamesSection("Root");
  ds.SetUseFieldLength(true);
  ds.SetXMLHeader("<?xml version=\"1.0\"?>");
  Build(Schema(R"(<xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:string"/><xs:element name="B" type="xs:string"/>
  </xs:sequence></xs:complexType></xs:element>)"),
        "Root");
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Campo|TkvoXSDStringField|xs:string|255|Root/A"));
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 1);

  ds.SetStartNode("Root");
  ds.ClearAll();
  EXPECT_EQ(ds.DataSetList().Count(), 0);
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 0);
  EXPECT_FALSE(ds.DataSetsGerados());
  EXPECT_EQ(ds.GetStartNode(), "Root");
  EXPECT_EQ(ds.GetXsdFile(), FDir + "/main.xsd");
  EXPECT_EQ(ds.GetMappingFileName(), mapping);
  EXPECT_FALSE(ds.GetMapping().IsEmpty());
  EXPECT_EQ(ds.GetIgnoredXPaths().Count(), 1);
  EXPECT_TRUE(ds.GetUseFieldLength());
  EXPECT_EQ(ds.GetXMLHeader(), "<?xml version=\"1.0\"?>");

  // A schema list given from outside is taken over; an empty one is refused.
  ds.SetXmlSchemas(std::make_unique<TkvoXmlSchemaList>());
  ds.SetXmlSchemas(nullptr);
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 0);
  ds.CreateXsdDataSet("Root");
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 1);
}

}  // namespace
}  // namespace kvo::test

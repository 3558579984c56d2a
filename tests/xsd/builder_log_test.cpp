// Schema builder: the generation history and the debugger output of debug mode.
#include <gmock/gmock.h>

#include "builder_fixture.h"
#include "platform/rtl/Debug.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;

// The repeating Item gets a dataset of its own below Root, so the history has two levels to show.
// V and n put one element and one attribute inside it.
const char* const kSchema = R"(
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:string"/>
    <xs:element name="Item" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="V" type="xs:int"/>
    </xs:sequence><xs:attribute name="n" type="xs:string"/></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)";

class BuilderLogTest : public BuilderTest {
 protected:
  // Runs the base set-up first, then swaps in a sink that copies each text, because a string_view
  // does not own its characters.
  void SetUp() override {
    BuilderTest::SetUp();
    FPrevious = rtl::SetDebugOutputSink([this](std::string_view aText) { FDebug.emplace_back(aText); });
  }
  // The sink captures this fixture, so the previous one goes back before the fixture is destroyed;
  // otherwise a later debug message would write into a dead FDebug.
  void TearDown() override {
    rtl::SetDebugOutputSink(FPrevious);
    BuilderTest::TearDown();
  }
  std::vector<std::string> FDebug;
  rtl::TDebugOutputSink FPrevious;
};

// Debug mode is left at its default here, and even the history's heading line must be absent.
TEST_F(BuilderLogTest, WithoutDebugModeNothingIsLoggedOrSent) {
  Build(Schema(kSchema), "Root");
  EXPECT_EQ(ds.Log(), "");
  EXPECT_TRUE(FDebug.empty());
}

TEST_F(BuilderLogTest, DebugModeKeepsTheHistoryWithDetailsIndentedByLevel) {
  ds.SetDebugMode(true);
  Build(Schema(kSchema, R"(targetNamespace="urn:t" elementFormDefault="qualified")"), "Root");
  rtl::TStringList lines;
  lines.SetText(ds.Log());
  std::vector<std::string> got;
  for (int i = 0; i < lines.Count(); ++i) got.push_back(lines.Strings(i));
  // ElementsAre fixes both order and count. Item's link field is logged in Root before Item's
  // dataset opens, and the lines from there to its end carry one tab. In the namespace lines,
  // children precede their parent (Root/Item/V, Root/Item, Root), and the attribute n has none.
  EXPECT_THAT(got, ElementsAre("HISTÓRICO DE GERAÇÃO DO DATASET:", "",  //
                               "NOVO DATASET - nome: Root, xpath: ",
                               "Create Field - nome: Handle, tipo: HandleField, xpath: , prefix: ",
                               "Create Field - nome: A, tipo: xs:string, xpath: Root/A, prefix: ",
                               "Create Field - nome: Item, tipo: FieldLink, xpath: Root/Item, prefix: ",
                               "\tNOVO DATASET - nome: Item, xpath: Root/Item",
                               "\tCreate Field - nome: Handle, tipo: HandleField, xpath: , prefix: ",
                               "\tCreate Field - nome: Handle_Root, tipo: HandleField, xpath: Root/Item, prefix: ",
                               "\tCreate Field - nome: V, tipo: xs:int, xpath: Root/Item/V, prefix: ",
                               "\tCreate Field - nome: n, tipo: xs:string, xpath: Root/Item/@n, prefix: ",
                               "\tFIM DO DATASET Item",  //
                               "FIM DO DATASET Root",    //
                               "", "NAMESPACES USADOS:", "",  //
                               "xmlns=\"urn:t\"", "",         //
                               "", "NAMESPACES DOS NODES:", "",  //
                               "Root/A=urn:t", "Root/Item/V=urn:t", "Root/Item=urn:t", "Root=urn:t"));
  // These messages carry no indentation. Root and Item have inline types, so no TypeName follows
  // their names; the attribute n gives a TypeName but no Bidirecional line.
  EXPECT_THAT(FDebug, ElementsAre("ElementName: Root", "ElementName: A", "TypeName: xs:string",
                                  "Bidirecional: False", "ElementName: Item", "ElementName: V",
                                  "TypeName: xs:int", "Bidirecional: False", "AttributeName: n",
                                  "TypeName: xs:string"));
}

}  // namespace
}  // namespace kvo::test

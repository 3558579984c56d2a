// Schema builder over generated schemas: random mixes of the node kinds the
// walk reads — named and inline types, references that may loop or lead
// nowhere, extensions, repeating elements that may form many-to-many pairs,
// repeated names — must each build a sound tree or fail with one of the
// builder's messages, never crash or hang. The generator is seeded, so a
// failure names the schema that shows it.
#include <gmock/gmock.h>

#include <random>

#include "builder_fixture.h"

namespace kvo::test {
namespace {

class TSchemaGenerator {
 public:
  explicit TSchemaGenerator(unsigned aSeed) : FRandom(aSeed) {}

  std::string Next() {
    std::string body;
    for (int i = 0; i < kTypes; ++i) body += ComplexType(i);
    for (int i = 0; i < kSimpleTypes; ++i) body += SimpleType(i);
    for (int i = 0; i < kElements; ++i)
      body += "<xs:element name=\"E" + std::to_string(i) + "\"" + (Pick(3) == 0 ? " type=\"" + TypeRef() + "\"/>"
                                                                              : ">" + Content(1) + "</xs:element>");
    return Schema(body, R"(targetNamespace="urn:f" xmlns:tns="urn:f")" +
                            std::string(Pick(2) ? R"( elementFormDefault="qualified")" : ""));
  }

  static constexpr int kTypes = 4, kSimpleTypes = 2, kElements = 3;

 private:
  int Pick(int aCount) { return std::uniform_int_distribution<int>(0, aCount - 1)(FRandom); }

  std::string TypeRef() {
    switch (Pick(6)) {
      case 0: return "xs:string";
      case 1: return "tns:ts" + std::to_string(Pick(kSimpleTypes));
      case 2: return "tcNada";
      default: return "tns:tc" + std::to_string(Pick(kTypes));
    }
  }
  std::string MaxOccurs() {
    static const char* const kValues[] = {"", " maxOccurs=\"1\"", " maxOccurs=\"2\"", " maxOccurs=\"unbounded\""};
    return kValues[Pick(4)];
  }
  std::string Name() {
    static const char* const kNames[] = {"A", "B", "E0", "E1", "Item", "item"};
    return kNames[Pick(6)];
  }
  std::string Particle(int aDepth) {
    switch (Pick(aDepth > 2 ? 3 : 5)) {
      case 0: return "<xs:element name=\"" + Name() + "\" type=\"" + TypeRef() + "\"" + MaxOccurs() + "/>";
      case 1: return "<xs:element ref=\"tns:E" + std::to_string(Pick(kElements + 1)) + "\"" + MaxOccurs() + "/>";
      case 2: return "<xs:attribute name=\"" + Name() + "\" type=\"" + (Pick(2) ? "xs:int" : TypeRef()) + "\"/>";
      case 3: return "<xs:element name=\"" + Name() + "\"" + MaxOccurs() + ">" + Content(aDepth + 1) + "</xs:element>";
      default: return "<xs:choice>" + Particle(aDepth + 1) + Particle(aDepth + 1) + "</xs:choice>";
    }
  }
  std::string Content(int aDepth) {
    std::string particles;
    for (int n = 1 + Pick(3); n > 0; --n) particles += Particle(aDepth);
    if (Pick(4) == 0)
      return "<xs:complexType><xs:complexContent><xs:extension base=\"tns:tc" + std::to_string(Pick(kTypes)) +
             "\"><xs:sequence>" + particles + "</xs:sequence></xs:extension></xs:complexContent></xs:complexType>";
    return "<xs:complexType><xs:sequence>" + particles + "</xs:sequence></xs:complexType>";
  }
  std::string ComplexType(int aIndex) {
    std::string inner = Content(1);
    // Content() gives an anonymous type; name it.
    inner.replace(0, std::string("<xs:complexType").size(), "<xs:complexType name=\"tc" + std::to_string(aIndex) + "\"");
    return inner;
  }
  std::string SimpleType(int aIndex) {
    const std::string base = Pick(3) ? "xs:string" : "tns:ts" + std::to_string(Pick(kSimpleTypes));
    return "<xs:simpleType name=\"ts" + std::to_string(aIndex) + "\">" +
           (Pick(5) == 0 ? std::string("<xs:union memberTypes=\"xs:int\"/>")
                         : "<xs:restriction base=\"" + base + "\"><xs:maxLength value=\"" +
                               std::to_string(1 + Pick(400)) + "\"/></xs:restriction>") +
           "</xs:simpleType>";
  }

  std::mt19937 FRandom;
};

TEST_F(BuilderTest, GeneratedSchemasBuildOrFailWithABuilderMessage) {
  TSchemaGenerator generator(20261222);
  int built = 0, failed = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string schema = generator.Next();
    for (int e = 0; e < TSchemaGenerator::kElements; ++e) {
      const std::string element = "E" + std::to_string(e);
      ds.SetUseFieldLength(i % 2 == 0);
      ds.SetDebugMode(i % 3 == 0);
      try {
        Build(schema, element);
      } catch (const std::exception& ex) {
        ASSERT_TRUE(IsBuilderMessage(ex.what())) << ex.what() << "\n" << schema;
        ASSERT_EQ(ds.DataSetList().Count(), 0) << schema;
        ++failed;
        continue;
      }
      ASSERT_EQ(CheckTree(ds, element), "") << schema;
      ++built;
    }
  }
  // The mix exercises both outcomes.
  EXPECT_GT(built, 50);
  EXPECT_GT(failed, 50);
}

// Once the start element is reached the start name is consumed (empty); an
// element without a name then matched it and opened a second root, leaving no
// enclosing dataset for the repeating elements after it.
TEST_F(BuilderTest, ElementsWithoutANameBelowTheStartElementDoNotOpenASecondRoot) {
  const std::string schema = Schema(R"(<xs:element name="Lote"><xs:complexType><xs:sequence>
    <xs:element><xs:complexType><xs:sequence>
      <xs:element maxOccurs="2" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="Rps" maxOccurs="unbounded" type="xs:string"/>
  </xs:sequence></xs:complexType></xs:element>)");
  for (bool index : {true, false}) {
    ds.SetUseSchemaIndex(index);
    const std::string error = BuildError(schema, "Lote");
    ASSERT_EQ(error, "");
    EXPECT_EQ(CheckTree(ds, "Lote"), "");
    ASSERT_NE(ds.GetDataSetByName("Rps"), nullptr);
    EXPECT_EQ(ds.GetDataSetByName("Rps")->MasterName(), "Lote");
  }
}

}  // namespace
}  // namespace kvo::test

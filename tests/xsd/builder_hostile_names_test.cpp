// Start elements and start nodes holding characters XML cannot hold (a
// control character, a byte that is not UTF-8) name nothing in a schema: the
// build fails with the builder's own message, the same with the schema index
// and without it (the plain selection used to fail with the XPath engine's
// English error).
#include <gmock/gmock.h>

#include "builder_fixture.h"

namespace kvo::test {
namespace {

TEST_F(BuilderTest, NamesXmlCannotHoldAreNotFoundTheSameWayWithAndWithoutTheIndex) {
  const std::string schema = Schema(R"(<xs:element name="Lote" type="xs:string"/>)");
  for (const std::string& name : {std::string("Lote\x01"), std::string("Lo\x0cte"), std::string("Lote\xff")}) {
    for (bool index : {true, false}) {
      ds.SetUseSchemaIndex(index);
      ds.SetStartNode("");
      EXPECT_EQ(BuildError(schema, name), "Nome do elemento \"" + name + "\" não encontrado no Schema XML") << index;
      ds.SetStartNode("No\x02");
      EXPECT_EQ(BuildError(schema, "Lote"), "Nó de início \"No\x02\" não encontrado no Schema XML") << index;
    }
  }
}

}  // namespace
}  // namespace kvo::test

// Names and records of built trees: schema names that cannot name a dataset
// or field, and the handles a new record of an associative dataset takes from
// the two datasets of its many-to-many relation.
#include <gmock/gmock.h>

#include "builder_fixture.h"

namespace kvo::test {
namespace {

TEST_F(BuilderTest, SchemaNamesThatAreNotIdentifiersFailTheBuild) {
  struct Case {
    const char* Declaration;
    const char* Error;  // empty: it builds
  };
  const Case cases[] = {
      {R"(<xs:element name="tcValores" type="xs:string"/><xs:attribute name="Id" type="xs:string"/>)", ""},
      {R"(<xs:element name="DescricaoMunicípio" type="xs:string"/>)", ""},
      {R"(<xs:element name="Valor-Total" type="xs:string"/>)", "\"Valor-Total\" não é um nome de componente válido"},
      {R"(<xs:element name="Item Rps" maxOccurs="unbounded" type="xs:string"/>)",
       "\"Item Rps\" não é um nome de componente válido"},
      {R"(<xs:attribute name="a;b" type="xs:string"/>)", "\"a;b\" não é um nome de componente válido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Declaration);
    const std::string declaration = c.Declaration;
    const bool attribute = declaration.rfind("<xs:attribute", 0) == 0;
    const std::string body = attribute ? "<xs:sequence/>" + declaration : "<xs:sequence>" + declaration + "</xs:sequence>";
    const std::string error =
        BuildError(Schema("<xs:element name=\"Root\"><xs:complexType>" + body + "</xs:complexType></xs:element>"), "Root");
    EXPECT_EQ(error, c.Error);
    EXPECT_TRUE(error.empty() || IsBuilderMessage(error));
    EXPECT_EQ(ds.DataSetsGerados(), error.empty());
    EXPECT_EQ(ds.DataSetList().Count() > 0, error.empty());
  }
}

TEST_F(BuilderTest, NewAssociativeRecordsTakeTheHandlesOfBothRelatedDatasets) {
  // An Aluno holds Cursos, and the type of a Curso holds Alunos again.
  Build(Schema(R"(
  <xs:complexType name="tcAluno"><xs:sequence>
    <xs:element name="Nome" type="xs:string"/>
    <xs:element name="Curso" type="tcCurso" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="tcCurso"><xs:sequence>
    <xs:element name="Titulo" type="xs:string"/>
    <xs:element name="Aluno" type="tcAluno" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:element name="Aluno" type="tcAluno"/>)"),
        "Aluno");
  TKvoXSDClientDataSet* aluno = ds.GetDataSetByName("Aluno");
  TKvoXSDClientDataSet* curso = ds.GetDataSetByName("Curso");
  TKvoXSDClientDataSet* assoc = ds.GetDataSetByName("Aluno_Curso");
  ASSERT_TRUE(aluno && curso && assoc);
  for (int i = 0; i < 2; ++i) {
    aluno->Append();
    aluno->Post();
  }
  for (int i = 0; i < 3; ++i) {
    curso->Append();
    curso->Post();
  }
  // Current records: Aluno 2 and Curso 3, then Aluno 1 and Curso 2.
  struct Step {
    int Aluno, Curso;
  };
  const Step steps[] = {{2, 3}, {1, 2}};
  int expectedHandle = 0;
  for (const Step& s : steps) {
    ASSERT_TRUE(aluno->Locate("Handle", rtl::Variant(s.Aluno)));
    ASSERT_TRUE(curso->Locate("Handle", rtl::Variant(s.Curso)));
    assoc->Append();
    EXPECT_EQ(assoc->FieldByName("Handle")->AsInteger(), ++expectedHandle);
    EXPECT_EQ(assoc->FieldByName("Handle_Aluno")->AsInteger(), s.Aluno);
    EXPECT_EQ(assoc->FieldByName("Handle_Curso")->AsInteger(), s.Curso);
    assoc->Post();
  }
  // The fields stay linked to the associative dataset itself: that is how
  // the database engine tells its handle columns from the skipped ones.
  for (const char* name : {"Handle", "Handle_Aluno", "Handle_Curso"})
    EXPECT_EQ(dynamic_cast<TKvoHandleField*>(assoc->FieldByName(name))->DataSetLink(), assoc) << name;
}

}  // namespace
}  // namespace kvo::test

// Schema builder: which elements become datasets and fields, their names,
// XPaths, master-detail links and the shape of the tree.
#include <gmock/gmock.h>

#include "builder_fixture.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;

// The smallest tree: one dataset, no details. An element with an inline type gives its dataset an
// empty type name, and the root has neither XPath nor master.
TEST_F(BuilderTest, StartElementWithAnonymousTypeBecomesTheRootWithOneStringFieldPerChild) {
  Build(Schema(R"(
  <xs:element name="Root">
    <xs:complexType><xs:sequence>
      <xs:element name="A" type="xs:string"/>
      <xs:element name="B" type="xs:string"/>
    </xs:sequence></xs:complexType>
  </xs:element>)"),
        "Root");
  ASSERT_THAT(DataSetNames(), ElementsAre("Root"));
  TKvoXSDClientDataSet* root = ds.DsPrincipal();
  // Datasets are found by name whatever the letter case: "root" finds Root.
  ASSERT_EQ(root, ds.GetDataSetByName("root"));
  EXPECT_EQ(root->XPath(), "");
  EXPECT_EQ(root->TypeName(), "");
  EXPECT_EQ(root->MasterName(), "");
  EXPECT_TRUE(root->Active());
  EXPECT_EQ(root->RecordCount(), 0);
  // Each text reads field name, class, type, size and XPath. The Handle field comes first in a
  // dataset and has no XPath because no schema element stands behind it; a plain xs:string gets
  // size 255.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "A|TkvoXSDStringField|xs:string|255|Root/A",
                                          "B|TkvoXSDStringField|xs:string|255|Root/B"));
  EXPECT_TRUE(ds.DataSetsGerados());
  EXPECT_EQ(ds.GetStartNode(), "") << "the build consumes the start node";
  EXPECT_EQ(ds.GetXpathStartNode(), "");
}

// Two levels of repetition, Root to Child to Grand, so that Child is seen both as a detail and as
// a master.
TEST_F(BuilderTest, RepeatingChildWithNamedTypeBecomesADetailLinkedToItsMaster) {
  Build(Schema(R"(
  <xs:complexType name="tcChild"><xs:sequence>
    <xs:element name="C" type="xs:string"/>
    <xs:element name="Grand" type="tcGrand" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="tcGrand"><xs:sequence><xs:element name="G" type="xs:string"/></xs:sequence></xs:complexType>
  <xs:element name="Root">
    <xs:complexType><xs:sequence>
      <xs:element name="Child" type="tcChild" maxOccurs="unbounded"/>
      <xs:element name="After" type="xs:string"/>
    </xs:sequence></xs:complexType>
  </xs:element>)"),
        "Root");
  // Created outermost first, so the root stays at index 0.
  ASSERT_THAT(DataSetNames(), ElementsAre("Root", "Child", "Grand"));
  // The master keeps a link field at the place where the repeating child stands in the schema, so
  // After still follows Child.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Child|TKvoFieldLink|FieldLink|20|Root/Child",
                                          "After|TkvoXSDStringField|xs:string|255|Root/After"));
  // A detail starts with its own Handle, followed by Handle_ plus the master's name. That second
  // field carries the XPath of the detail itself, and the schema's fields come after both.
  EXPECT_THAT(Fields("Child"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                           "Handle_Root|TKvoHandleField|HandleField|0|Root/Child",
                                           "C|TkvoXSDStringField|xs:string|255|Root/Child/C",
                                           "Grand|TKvoFieldLink|FieldLink|20|Root/Child/Grand"));
  EXPECT_THAT(Fields("Grand"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                           "Handle_Child|TKvoHandleField|HandleField|0|Root/Child/Grand",
                                           "G|TkvoXSDStringField|xs:string|255|Root/Child/Grand/G"));

  TKvoXSDClientDataSet* root = ds.GetDataSetByName("Root");
  // The lookup by XPath ignores letter case as well.
  TKvoXSDClientDataSet* child = ds.GetDataSetByXPath("ROOT/CHILD");
  TKvoXSDClientDataSet* grand = ds.GetDataSetByName("Grand");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Name(), "Child");
  EXPECT_EQ(child->TypeName(), "tcChild");
  EXPECT_EQ(child->MasterName(), "Root");
  // These two properties form the link: the detail's Handle_Root is matched against the master's
  // Handle. Renaming one of the fields without the matching property would break the relation.
  EXPECT_EQ(child->IndexFieldNames(), "Handle_Root");
  EXPECT_EQ(child->MasterFields(), "Handle");
  EXPECT_EQ(child->MasterSource(), root->DataSource());
  EXPECT_EQ(grand->MasterName(), "Child");
  EXPECT_EQ(grand->MasterSource(), child->DataSource());

  // The handle fields point at the dataset whose handle they hold.
  EXPECT_EQ(dynamic_cast<TKvoHandleField*>(child->FieldByName("Handle"))->GetDataSetLink(), child);
  EXPECT_EQ(dynamic_cast<TKvoHandleField*>(child->FieldByName("Handle_Root"))->GetDataSetLink(), root);
  // The link is one-way, since nothing inside tcChild leads back to Root.
  EXPECT_FALSE(dynamic_cast<TKvoFieldLink*>(root->FieldByName("Child"))->GetBidirecional());

  // The master-detail link works: a detail record takes its master's handle.
  root->Append();
  // The master record is posted first so that it has a handle to pass on. Being the first record
  // it gets 1, and the new Child record takes that value into Handle_Root by itself.
  root->Post();
  child->Append();
  EXPECT_EQ(child->FieldByName("Handle_Root")->AsInteger(), 1);
  child->Post();
}

TEST_F(BuilderTest, MaxOccursDecidesWhetherAnElementBecomesADataset) {
  struct Case {
    const char* FMaxOccurs;  // attribute text; nullptr for none
    bool FDataset;
  };
  // An element becomes a dataset when its maxOccurs is a whole number above 1 or exactly
  // "unbounded" in lower case. Leading zeros and a plus sign are accepted, so "01" counts as 1 and
  // "+3" as 3. Text that is not a whole number, such as "2.5" or "many", gives no dataset and no
  // error.
  const Case cases[] = {{nullptr, false},     {"0", false},         {"1", false},     {"01", false},
                        {"2", true},          {"10", true},         {"+3", true},     {"unbounded", true},
                        {"Unbounded", false}, {"many", false},      {"2.5", false},   {"-5", false}};
  for (const Case& c : cases) {
    const std::string occurs = c.FMaxOccurs ? std::string(" maxOccurs=\"") + c.FMaxOccurs + "\"" : std::string();
    // The same component is built again for each case, so a dataset left over from the case before
    // would make the next check fail.
    Build(Schema(R"(
    <xs:complexType name="tcItem"><xs:sequence><xs:element name="V" type="xs:string"/></xs:sequence></xs:complexType>
    <xs:element name="Root"><xs:complexType><xs:sequence>
      <xs:element name="Item" type="tcItem")" + occurs + R"(/>
    </xs:sequence></xs:complexType></xs:element>)"),
          "Root");
    const std::string label = c.FMaxOccurs ? c.FMaxOccurs : "(absent)";
    // Both sides are checked because V must have one home: in Item when that is a dataset,
    // otherwise directly in Root.
    EXPECT_EQ(ds.GetDataSetByName("Item") != nullptr, c.FDataset) << label;
    // Without a dataset, the children are walked into the enclosing one.
    EXPECT_EQ(ds.GetDataSetByName("Root")->FindField("V") != nullptr, !c.FDataset) << label;
  }
}

// Field names must be unique within a dataset without regard to letter case, and the elements of a
// non-repeating child land in the same dataset as their parent's.
TEST_F(BuilderTest, ChildrenOfTheSameNameGetNumberedFieldNamesAndKeepTheirLabel) {
  Build(Schema(R"(
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="Name" type="xs:string"/>
    <xs:element name="Inner"><xs:complexType><xs:sequence>
      <xs:element name="Name" type="xs:string"/>
      <xs:element name="name" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)"),
        "Root");
  // The first Name keeps its name and the second becomes Name1. The lower-case name clashes with
  // Name, and name1 would clash with Name1, so it ends as name2. The XPaths keep the schema's own
  // spelling.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Name|TkvoXSDStringField|xs:string|255|Root/Name",
                                          "Name1|TkvoXSDStringField|xs:string|255|Root/Inner/Name",
                                          "name2|TkvoXSDStringField|xs:string|255|Root/Inner/name"));
  // The label shows the element's name without the number, so the numbering stays an internal
  // matter of the field name.
  EXPECT_EQ(ds.GetDataSetByName("Root")->FieldByName("Name1")->DisplayLabel(), "Name");
}

TEST_F(BuilderTest, IgnoredXPathsSkipTheElementWithItsSubtreeWhateverTheLetterCase) {
  rtl::TStringList ignored;
  // Written in another letter case than the schema on purpose. One entry hits a repeating element
  // directly under the root, the other a plain field deep inside a detail.
  ignored.Add("root/SKIPPED");
  ignored.Add("Root/Items/Item/Drop");
  ds.SetIgnoredXPaths(ignored);
  Build(Schema(R"(
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="Kept" type="xs:string"/>
    <xs:element name="Skipped" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Deep" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="Items"><xs:complexType><xs:sequence>
      <xs:element name="Item" maxOccurs="unbounded"><xs:complexType><xs:sequence>
        <xs:element name="Drop" type="xs:string"/><xs:element name="Keep" type="xs:string"/>
      </xs:sequence></xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)"),
        "Root");
  // Skipped would have been a dataset, but neither it nor a link field to it appears. Items does
  // not repeat, so it gives no dataset either, and Item becomes a detail of Root while its XPath
  // still names Items.
  EXPECT_THAT(DataSetNames(), ElementsAre("Root", "Item"));
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Kept|TkvoXSDStringField|xs:string|255|Root/Kept",
                                          "Item|TKvoFieldLink|FieldLink|20|Root/Items/Item"));
  EXPECT_THAT(Fields("Item"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Handle_Root|TKvoHandleField|HandleField|0|Root/Items/Item",
                                          "Keep|TkvoXSDStringField|xs:string|255|Root/Items/Item/Keep"));
}

// The start node is searched for below the element given to the build, here three levels down, and
// the tree holds just what lies inside it.
TEST_F(BuilderTest, StartNodeDeepBelowTheTopElementRootsTheTreeThere) {
  // Has to be set before the build, which uses it up.
  ds.SetStartNode("Rps");
  Build(Schema(R"(
  <xs:complexType name="tcRps"><xs:sequence>
    <xs:element name="Numero" type="xs:string"/>
    <xs:element name="Item" type="xs:string" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:element name="Envio"><xs:complexType><xs:sequence>
    <xs:element name="Versao" type="xs:string"/>
    <xs:element name="Lote"><xs:complexType><xs:sequence>
      <xs:element name="Id" type="xs:string"/>
      <xs:element name="Lista"><xs:complexType><xs:sequence>
        <xs:element name="Rps" type="tcRps" maxOccurs="unbounded"/>
      </xs:sequence></xs:complexType></xs:element>
      <xs:element name="AfterRps" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)"),
        "Envio");
  // Versao, Id and AfterRps lie outside Rps and leave no trace. Rps repeats in the schema, but as
  // the root it gets no master and no link field.
  ASSERT_THAT(DataSetNames(), ElementsAre("Rps", "Item"));
  EXPECT_EQ(ds.DsPrincipal()->XPath(), "");
  EXPECT_EQ(ds.DsPrincipal()->TypeName(), "tcRps");
  // The path that leads to the start node, without the start node itself. It is kept apart because
  // the XPaths in the tree begin at Rps and no longer show where Rps stood in the document.
  EXPECT_EQ(ds.GetXpathStartNode(), "Envio/Lote/Lista");
  EXPECT_THAT(Fields("Rps"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                         "Numero|TkvoXSDStringField|xs:string|255|Rps/Numero",
                                         "Item|TKvoFieldLink|FieldLink|20|Rps/Item"));
  // A repeating element of a built-in type: a detail with one field of its own name.
  EXPECT_THAT(Fields("Item"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Handle_Rps|TKvoHandleField|HandleField|0|Rps/Item",
                                          "Item|TkvoXSDStringField|xs:string|255|Rps/Item"));
  EXPECT_EQ(ds.GetStartNode(), "");
}

// Guards against a start node that stays in force: the same schema and element give the tree of
// Inner first and the tree of Top on the second build.
TEST_F(BuilderTest, ASecondBuildStartsAtTheElementUnlessTheStartNodeIsSetAgain) {
  const std::string schema = Schema(R"(
  <xs:element name="Top"><xs:complexType><xs:sequence>
    <xs:element name="Inner"><xs:complexType><xs:sequence>
      <xs:element name="V" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)");
  ds.SetStartNode("Inner");
  Build(schema, "Top");
  EXPECT_THAT(DataSetNames(), ElementsAre("Inner"));
  Build(schema, "Top");
  EXPECT_THAT(DataSetNames(), ElementsAre("Top"));
  // Inner does not repeat, so in the second build its V belongs to Top, with Inner still visible
  // in the XPath.
  EXPECT_THAT(Fields("Top"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                         "V|TkvoXSDStringField|xs:string|255|Top/Inner/V"));
}

// The cut applies to the generated field name, not to the dataset's name, and whatever refers to
// the field must use the cut form.
TEST_F(BuilderTest, MasterHandleFieldNameIsCutTo31Characters) {
  const std::string owner(30, 'M');  // "Handle_" + 30 characters is 37
  Build(Schema(R"(
  <xs:element name=")" + owner + R"("><xs:complexType><xs:sequence>
    <xs:element name="D" type="xs:string" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>)"),
        owner);
  TKvoXSDClientDataSet* detail = ds.GetDataSetByName("D");
  ASSERT_NE(detail, nullptr);
  // "Handle_" takes 7 of the 31 characters, which leaves 24 for the master's name.
  const std::string link = "Handle_" + owner.substr(0, 24);
  // Index 1 is the link to the master, right after the detail's own Handle at index 0. The index
  // must name the same cut field, or it would refer to one that does not exist; the master's name
  // stays whole at 30 characters.
  EXPECT_EQ(detail->Fields()[1]->FieldName(), link);
  EXPECT_EQ(detail->IndexFieldNames(), link);
  EXPECT_EQ(detail->MasterName(), owner);
}

// A reference behaves like an element declared in place: its own maxOccurs, and not the referenced
// declaration, decides whether a dataset is made.
TEST_F(BuilderTest, ReferencesAreWalkedInPlaceOrBecomeADatasetWhenTheyRepeat) {
  Build(Schema(R"(
  <xs:element name="Shared"><xs:complexType><xs:sequence><xs:element name="S" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
  <xs:element name="Line"><xs:complexType><xs:sequence><xs:element name="L" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element ref="Shared"/>
    <xs:element ref="Line" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>)"),
        "Root");
  ASSERT_THAT(DataSetNames(), ElementsAre("Root", "Line"));
  // The referenced element has an inline type and thus no type name, so the dataset takes the
  // element's name as its type. Its XPath is the place of the reference under Root, not that of
  // the top-level declaration.
  EXPECT_EQ(ds.GetDataSetByName("Line")->TypeName(), "Line");
  EXPECT_EQ(ds.GetDataSetByName("Line")->XPath(), "Root/Line");
  // Shared does not repeat, so its child S is a field of Root, and the XPath keeps the step
  // through Shared.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "S|TkvoXSDStringField|xs:string|255|Root/Shared/S",
                                          "Line|TKvoFieldLink|FieldLink|20|Root/Line"));
  EXPECT_THAT(Fields("Line"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "Handle_Root|TKvoHandleField|HandleField|0|Root/Line",
                                          "L|TkvoXSDStringField|xs:string|255|Root/Line/L"));
}

// A choice allows one of its alternatives in a document, but the dataset needs a field for each of
// them, as a record may hold either.
TEST_F(BuilderTest, ExtensionWalksTheBaseContentFirstAndChoicesKeepEveryAlternative) {
  Build(Schema(R"(
  <xs:complexType name="tcBase"><xs:sequence><xs:element name="B" type="xs:string"/></xs:sequence></xs:complexType>
  <xs:complexType name="tcDerived"><xs:complexContent><xs:extension base="tcBase">
    <xs:choice><xs:element name="X" type="xs:string"/><xs:element name="Y" type="xs:string"/></xs:choice>
    <xs:attribute name="id" type="xs:string"/>
  </xs:extension></xs:complexContent></xs:complexType>
  <xs:element name="Root" type="tcDerived"/>)"),
        "Root");
  EXPECT_EQ(ds.DsPrincipal()->TypeName(), "tcDerived");
  // The order is base content, then the extension's own elements, then its attribute. An attribute
  // is marked with @ in the XPath and not in the field name.
  EXPECT_THAT(Fields("Root"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                          "B|TkvoXSDStringField|xs:string|255|Root/B",
                                          "X|TkvoXSDStringField|xs:string|255|Root/X",
                                          "Y|TkvoXSDStringField|xs:string|255|Root/Y",
                                          "id|TkvoXSDStringField|xs:string|255|Root/@id"));
}

TEST_F(BuilderTest, DatasetsAreFinishedInnermostFirstThroughTheEvent) {
  std::vector<std::string> finished;
  // The event comes while the dataset is still closed, which leaves a handler the chance to change
  // its fields before it is opened.
  ds.SetOnBeforeCreateNewDataSet([&](TKvoXSDClientDataSet* aDataSet) {
    EXPECT_FALSE(aDataSet->Active()) << aDataSet->Name();
    finished.push_back(aDataSet->Name());
  });
  Build(Schema(R"(
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="A1" type="xs:string" maxOccurs="2"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="B" type="xs:string" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>)"),
        "Root");
  // A dataset is finished once everything inside it is done: A1 before A, then B, and Root last.
  // The list below keeps the order of creation instead, with each master ahead of its details, so
  // the two orders must not be mixed up.
  EXPECT_THAT(finished, ElementsAre("A1", "A", "B", "Root"));
  EXPECT_THAT(DataSetNames(), ElementsAre("Root", "A", "A1", "B"));
}

TEST_F(BuilderTest, ManyToManyRelationGetsAnAssociativeDataset) {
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
  // The Aluno found inside Curso gets no second dataset. It closes the circle, and a third dataset
  // named after both sides stands for the relation.
  ASSERT_THAT(DataSetNames(), ElementsAre("Aluno", "Curso", "Aluno_Curso"));
  TKvoXSDClientDataSet* curso = ds.GetDataSetByName("Curso");
  // The detail reached through the relation has no master of its own.
  EXPECT_EQ(curso->MasterName(), "");
  EXPECT_EQ(curso->MasterSource(), nullptr);
  // Both sides name the associative dataset, so the relation can be found from either of them.
  EXPECT_EQ(curso->AssociationName(), "Aluno_Curso");
  EXPECT_EQ(ds.GetDataSetByName("Aluno")->AssociationName(), "Aluno_Curso");
  // There is no Handle_Aluno here, unlike in an ordinary detail: one Curso may belong to several
  // Alunos, so the pairs are kept in the associative dataset.
  EXPECT_THAT(Fields("Curso"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                           "Titulo|TkvoXSDStringField|xs:string|255|Aluno/Curso/Titulo",
                                           "Aluno|TKvoFieldLink|FieldLink|20|Aluno/Curso/Aluno"));
  EXPECT_TRUE(dynamic_cast<TKvoFieldLink*>(curso->FieldByName("Aluno"))->GetBidirecional());
  EXPECT_TRUE(dynamic_cast<TKvoFieldLink*>(ds.GetDataSetByName("Aluno")->FieldByName("Curso"))->GetBidirecional());

  TKvoXSDClientDataSet* assoc = ds.GetDataSetByName("Aluno_Curso");
  EXPECT_TRUE(assoc->Associativo());
  // No schema element stands behind this dataset, so its XPath is empty and its type name is put
  // together from the types of both sides.
  EXPECT_EQ(assoc->XPath(), "");
  EXPECT_EQ(assoc->TypeName(), "tcAluno_tcCurso");
  // The associative dataset is the detail of Aluno in place of Curso, and is indexed by the handle
  // of that side.
  EXPECT_EQ(assoc->MasterName(), "Aluno");
  EXPECT_EQ(assoc->IndexFieldNames(), "Handle_Aluno");
  EXPECT_EQ(assoc->MasterSource(), ds.GetDataSetByName("Aluno")->DataSource());
  EXPECT_TRUE(assoc->Active());
  // Its own handle and one for each side, and nothing else. All three lack an XPath for the same
  // reason as the dataset.
  EXPECT_THAT(Fields("Aluno_Curso"), ElementsAre("Handle|TKvoHandleField|HandleField|0|",
                                                 "Handle_Aluno|TKvoHandleField|HandleField|0|",
                                                 "Handle_Curso|TKvoHandleField|HandleField|0|"));
}

// The builder can look up declarations through an index or by XPath selections. The schema is made
// of cases where the two could easily pick different nodes, such as a type nested in another and a
// name declared twice.
TEST_F(BuilderTest, TheSchemaIndexAnswersWhatTheSelectionsAnswer) {
  // Named complex types nested in others, an element of the owner's name met
  // twice, facets without a value and facets in another namespace.
  const std::string schema = Schema(R"(
  <xs:complexType name="tcA"><xs:sequence>
    <xs:element name="Inner"><xs:complexType name="tcB"><xs:sequence>
      <xs:element name="Root" type="tcRoot" maxOccurs="1"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="Root" type="tcRoot" maxOccurs="unbounded"/>
    <xs:element name="Len"><xs:simpleType><xs:restriction base="xs:string">
      <xs:annotation><xs:appinfo><o:maxLength xmlns:o="urn:o">9</o:maxLength></xs:appinfo></xs:annotation>
      <xs:maxLength/><xs:maxLength value="12"/></xs:restriction></xs:simpleType></xs:element>
  </xs:sequence></xs:complexType>
  <xs:complexType name="tcB"><xs:sequence><xs:element name="Root" type="tcRoot" maxOccurs="unbounded"/></xs:sequence></xs:complexType>
  <xs:complexType name="tcRoot"><xs:sequence>
    <xs:element name="A" type="tcA" maxOccurs="unbounded"/>
    <xs:element name="B" type="tcB" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:element name="Root" type="tcRoot"/>
  <xs:element name="Root" type="xs:string"/>)");
  std::string summary[2];
  // Selections run first and the index second, on the same component. Field lengths are switched
  // on so that the choice among the maxLength facets shows in the summary too.
  for (int useIndex = 0; useIndex < 2; ++useIndex) {
    ds.SetUseSchemaIndex(useIndex == 1);
    ds.SetUseFieldLength(true);
    Build(schema, "Root");
    summary[useIndex] = TreeSummary(ds);
  }
  EXPECT_EQ(summary[1], summary[0]);
  // The first of two top-level declarations of a name is the one built. The
  // many-to-many test of A and of B meets first the Root of the nested tcB
  // (maxOccurs 1), so neither link is bidirectional; inside them the Root
  // elements link back to the root dataset through associative datasets.
  EXPECT_THAT(DataSetNames(), ElementsAre("Root", "A", "Root_A", "B", "Root_B"));
  for (const char* link : {"A", "B"})
    EXPECT_FALSE(dynamic_cast<TKvoFieldLink*>(ds.DsPrincipal()->FieldByName(link))->GetBidirecional()) << link;
  // The 9 belongs to an element of another namespace and the first xs:maxLength has no value, so
  // both are passed over and 12 is taken.
  EXPECT_EQ(ds.GetDataSetByName("A")->FieldByName("Len")->Size(), 12);
}

// The root's Abstrato flag comes from the abstract attribute of a start
// element that has a type (letter case ignored); an element with an inline
// type, and every dataset below the root, keep it false.
TEST_F(BuilderTest, TheRootIsAbstractWhenItsTypedStartElementSaysSo) {
  // Item says abstract="true" in every case, so its flag staying false shows that the attribute is
  // ignored below the root, and not merely absent.
  const std::string type = R"(<xs:complexType name="tcRoot"><xs:sequence>
      <xs:element name="Item" type="tcItem" maxOccurs="unbounded" abstract="true"/></xs:sequence></xs:complexType>
    <xs:complexType name="tcItem"><xs:sequence><xs:element name="A" type="xs:string"/></xs:sequence></xs:complexType>)";
  struct Case {
    const char* label;
    std::string root;
    bool abstrato;
  };
  // The word true sets the flag in any letter case, and other values leave it false. In the last
  // case the attribute is true but the type is inline, which is enough to keep the flag off.
  const Case cases[] = {
      {"true", R"(<xs:element name="Root" type="tcRoot" abstract="true"/>)", true},
      {"TRUE", R"(<xs:element name="Root" type="tcRoot" abstract="TRUE"/>)", true},
      {"false", R"(<xs:element name="Root" type="tcRoot" abstract="false"/>)", false},
      {"1 is not true", R"(<xs:element name="Root" type="tcRoot" abstract="1"/>)", false},
      {"absent", R"(<xs:element name="Root" type="tcRoot"/>)", false},
      {"inline type",
       R"(<xs:element name="Root" abstract="true"><xs:complexType><xs:sequence>
          <xs:element name="Item" type="tcItem" maxOccurs="unbounded" abstract="true"/></xs:sequence></xs:complexType></xs:element>)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One component serves all cases and those with true come first, so a flag that survived into
    // the next build would be noticed by the cases after them.
    Build(Schema(type + c.root), "Root");
    ASSERT_NE(ds.DsPrincipal(), nullptr);
    EXPECT_EQ(ds.DsPrincipal()->Abstrato(), c.abstrato);
    ASSERT_NE(ds.GetDataSetByName("Item"), nullptr);
    EXPECT_FALSE(ds.GetDataSetByName("Item")->Abstrato()) << "only the root carries the flag";
  }
}

}  // namespace
}  // namespace kvo::test

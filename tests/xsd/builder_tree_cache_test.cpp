// The process's tree cache: a build replayed from the cache gives the tree,
// the records, the schemas and the creation-hook calls that a build from the
// schema files gives; a changed schema, include or mapping rebuilds; emptying
// and debug mode leave the schemas to be read again.
#include <gmock/gmock.h>

#include "builder_fixture.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdTreeCache.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"

namespace kvo::test {
namespace {

// A missing link is written as "-", so two trees can be compared as text even where one of them
// has a null pointer in that place.
std::string NameOf(const TKvoXSDClientDataSet* aDataSet) { return aDataSet ? aDataSet->Name() : "-"; }

// TreeSummary plus what it leaves out: the links between datasets and fields,
// the flags, and what the schema list holds.
std::string FullSummary(const TkvoCustomXsdDataset& aDs) {
  std::string r = TreeSummary(aDs);
  for (int i = 0; i < aDs.DataSetList().Count(); ++i) {
    TKvoXSDClientDataSet* d = aDs.DataSetList().Items(i);
    // The master is found by matching data source pointers inside this tree and is written by
    // name, because addresses differ between two trees. It stays "-" when the dataset has no
    // master source, and also when the source belongs to no dataset of this list, so a replayed
    // link that pointed into another tree would show up as a difference.
    std::string master = "-";
    for (int j = 0; j < aDs.DataSetList().Count(); ++j)
      if (d->MasterSource() && aDs.DataSetList().Items(j)->DataSource() == d->MasterSource())
        master = aDs.DataSetList().Items(j)->Name();
    r += d->Name() + " master=" + master + " assoc=" + std::to_string(d->Associativo()) +
         " abstract=" + std::to_string(d->Abstrato()) + " active=" + std::to_string(d->Active()) + "\n";
    for (db::TField* f : d->Fields()) {
      r += "  " + f->Name() + "/" + f->DisplayLabel() + "/" + std::to_string(f->DisplayWidth());
      // Handle fields hold two dataset pointers that a replay has to redirect to its own datasets;
      // both are written by name. Other field classes fail the cast and add nothing here.
      if (auto* h = dynamic_cast<TKvoHandleField*>(f))
        r += " link=" + NameOf(h->GetDataSetLink()) + " source=" + NameOf(h->GetHandleSource());
      if (auto* l = dynamic_cast<TKvoFieldLink*>(f)) r += " bidi=" + std::to_string(l->GetBidirecional());
      // A handler cannot be compared between two trees, so the summary records just whether one is
      // set. What the handler does is checked separately, by assigning a value to a mandatory
      // empty tag.
      r += f->OnValidate ? " validates" : "";
      r += "\n";
    }
  }
  r += "xpathStart=" + aDs.GetXpathStartNode() + " start=" + aDs.GetStartNode() + "\n";
  // Schemas are written in list order with name and target namespace, so a replay that gives the
  // same schemas in another order counts as different.
  for (int i = 0; i < aDs.GetXmlSchemas().Count(); ++i) {
    TkvoXmlSchema* s = aDs.GetXmlSchemas().Items(i);
    r += "schema " + s->XmlSchemaName + " " + s->TargetNamespace() + "\n";
  }
  return r;
}

// The cache belongs to the process and not to a component, so entries would outlive a test.
// Emptying it on both sides of every test keeps a build that should be the first from being
// answered by an earlier test, and leaves nothing behind for other suites.
class TreeCacheTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    TkvoXsdTreeCache::Clear();
  }
  void TearDown() override {
    TkvoXsdTreeCache::Clear();
    BuilderTest::TearDown();
  }

  // Builds aElement from the file main.xsd already written, on a fresh
  // component whose creation hook logs what it sees; answers the summary and the log.
  std::pair<std::string, std::string> BuildFresh(const std::string& aElement, bool aCache, bool* aFromCache = nullptr,
                                                 const std::string& aMapping = std::string()) {
    // A new component on every call carries no state from an earlier build, so whatever a second
    // call reuses can come just from the process's cache.
    TkvoCustomXsdDataset tree;
    tree.SetUseTreeCache(aCache);
    std::string hookLog;
    // The log entry is written before the hook renames anything, so it shows the dataset as the
    // build handed it over: a dataset Root with three fields, alone in the list, gives "Root:3/1
    // ". The renaming then adds "_c" to field names of eight or more characters without an
    // underscore: Descricao becomes Descricao_c, while Valor and Handle_Root stay as they are.
    tree.SetOnBeforeCreateNewDataSet([&](TKvoXSDClientDataSet* aDataSet) {
      hookLog += aDataSet->Name() + ":" + std::to_string(aDataSet->FieldCount()) + "/" +
                 std::to_string(tree.DataSetList().Count()) + " ";
      // A hook that changes the tree, as the invoice layer's does.
      for (db::TField* f : aDataSet->Fields())
        if (f->FieldName().size() >= 8 && f->FieldName().find('_') == std::string::npos)
          f->SetFieldName(f->FieldName() + "_c");
    });
    // Mapping, ignored XPaths and file name are set before the build because they decide which
    // tree comes out; an empty mapping name leaves the component without a mapping table.
    if (!aMapping.empty()) tree.SetMappingFileName(aMapping);
    tree.SetIgnoredXPaths(ignored);
    tree.SetXsdFile(FDir + "/main.xsd");
    tree.CreateXsdDataSet(aElement);
    if (aFromCache) *aFromCache = tree.GetBuiltFromCache();
    // The tree dies when this function returns, so the result is plain text and holds no pointer
    // into it.
    return {FullSummary(tree), hookLog};
  }

  // Read by every later BuildFresh call of the same test: adding an XPath here changes all builds
  // from then on. It starts empty for each test.
  rtl::TStringList ignored;
};

// Each schema is built three times: with the cache off as the reference, with an empty cache, and
// from the cache. All three must give the same summary and the same hook log.
TEST_F(TreeCacheTest, ReplayedTreesEqualBuiltTrees) {
  struct TCase {
    const char* name;
    std::string schema;
    std::string element;
  };
  // This included file is the one that declares the prefix s for urn:sig; the main schema of the
  // first case knows nothing of that namespace. The other two cases do not include it, so it can
  // be written once for the whole loop.
  Write("types.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="urn:t" xmlns:s="urn:sig"
           targetNamespace="urn:t" elementFormDefault="qualified">
  <xs:import namespace="urn:sig" schemaLocation="sig.xsd"/>
  <xs:complexType name="TCRoot"><xs:sequence>
    <xs:element name="Descricao" type="xs:string"/>
    <xs:element name="Item" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Valor"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="400"/>
      </xs:restriction></xs:simpleType></xs:element>
    </xs:sequence><xs:attribute name="Id" type="xs:ID"/></xs:complexType></xs:element>
    <xs:element ref="s:Sig" minOccurs="0"/>
  </xs:sequence></xs:complexType>
</xs:schema>
)");
  // The signature schema calls its own namespace ds where types.xsd calls it s, and it uses XML
  // Schema as the default namespace, so its elements carry no xs: prefix.
  Write("sig.xsd", R"(<?xml version="1.0"?>
<schema xmlns="http://www.w3.org/2001/XMLSchema" xmlns:ds="urn:sig" targetNamespace="urn:sig"
        elementFormDefault="qualified">
  <element name="Sig"><complexType><sequence><element name="Assinatura" type="string"/></sequence></complexType></element>
</schema>
)");
  const TCase cases[] = {
      {"includes, an imported namespace the main schema does not declare, details",
       Schema(R"(<xs:include schemaLocation="types.xsd"/><xs:element name="Root" type="TCRoot"/>)",
              R"(targetNamespace="urn:t" xmlns="urn:t" elementFormDefault="qualified")"),
       "Root"},
      {"many-to-many relation (associative dataset, handle sources)", Schema(R"(
  <xs:complexType name="tcAluno"><xs:sequence>
    <xs:element name="Nome" type="xs:string"/>
    <xs:element name="Curso" type="tcCurso" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="tcCurso"><xs:sequence>
    <xs:element name="Titulo" type="xs:string"/>
    <xs:element name="Aluno" type="tcAluno" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:element name="Aluno" type="tcAluno"/>)"),
       "Aluno"},
      {"abstract root, choice, nested details", Schema(R"(
  <xs:element name="Lote" abstract="true"><xs:complexType><xs:sequence>
    <xs:choice><xs:element name="Cpf" type="xs:string"/><xs:element name="Cnpj" type="xs:string"/></xs:choice>
    <xs:element name="Rps" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Numero" type="xs:int"/>
      <xs:element name="Servico" maxOccurs="10"><xs:complexType><xs:sequence>
        <xs:element name="Discriminacao" type="xs:string"/>
      </xs:sequence></xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>)"),
       "Lote"},
  };
  for (const TCase& c : cases) {
    // All cases write to the same main.xsd, so the cache is emptied to make the first cached build
    // of each case start from nothing.
    TkvoXsdTreeCache::Clear();
    Write("main.xsd", c.schema);
    const auto plain = BuildFresh(c.element, false);
    // Starts as true so that the check for false proves the build reported it. As the reference
    // build ran just before, the check also shows that a build with the cache off leaves no entry
    // to be found.
    bool fromCache = true;
    const auto first = BuildFresh(c.element, true, &fromCache);
    EXPECT_FALSE(fromCache) << c.name;
    const auto replayed = BuildFresh(c.element, true, &fromCache);
    EXPECT_TRUE(fromCache) << c.name;
    EXPECT_EQ(first, plain) << c.name;
    // Tree and hook log are compared apart here, so a failure tells whether the replayed tree or
    // the calls made during the replay went wrong.
    EXPECT_EQ(replayed.first, plain.first) << c.name;
    EXPECT_EQ(replayed.second, plain.second) << c.name;  // the hook saw the same trees
  }
}

// Covers what a replay could lose without changing the shape of the tree: names from the mapping
// table, the validation of mandatory empty tags, and a namespace declaration taken from an
// imported schema.
TEST_F(TreeCacheTest, ReplayedTreeKeepsMandatoryTagsMappedNamesAndBorrowedDeclarations) {
  Write("sig.xsd", R"(<?xml version="1.0"?>
<schema xmlns="http://www.w3.org/2001/XMLSchema" xmlns:ds="urn:sig" targetNamespace="urn:sig"
        elementFormDefault="qualified">
  <element name="Sig"><complexType><sequence><element name="V" type="string"/></sequence></complexType></element>
</schema>
)");
  Write("types.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:s="urn:sig" targetNamespace="urn:t"
           elementFormDefault="qualified">
  <xs:import namespace="urn:sig" schemaLocation="sig.xsd"/>
  <xs:complexType name="TCRoot"><xs:sequence>
    <xs:element name="Vazio" type="xs:string"/>
    <xs:element name="Nome" type="xs:string"/>
    <xs:element ref="s:Sig"/>
  </xs:sequence></xs:complexType>
</xs:schema>
)");
  Write("main.xsd", Schema(R"(<xs:include schemaLocation="types.xsd"/><xs:element name="Root" type="TCRoot"/>)",
                           R"(targetNamespace="urn:t" xmlns="urn:t" elementFormDefault="qualified")"));
  // The two sections are written in opposite directions: [Root] has the field name on the left and
  // its XPath on the right, while [OBRIGATORIEDADE] has the XPath on the left and a flag on the
  // right.
  const std::string mapping = Write("Mapping.txt", "[Root]\nNomeMapeado=Root/Nome\n[OBRIGATORIEDADE]\nRoot/Vazio=true\n");
  TkvoCustomXsdDataset plain;
  plain.SetUseTreeCache(false);
  plain.SetMappingFileName(mapping);
  plain.SetXsdFile(FDir + "/main.xsd");
  plain.CreateXsdDataSet("Root");
  // Round 0 builds from the files and fills the cache, round 1 is replayed. The component is left
  // at its defaults, so this also shows that the cache is on without being asked for.
  for (int round = 0; round < 2; ++round) {
    TkvoCustomXsdDataset tree;
    tree.SetMappingFileName(mapping);
    tree.SetXsdFile(FDir + "/main.xsd");
    tree.CreateXsdDataSet("Root");
    EXPECT_EQ(tree.GetBuiltFromCache(), round == 1);
    ASSERT_NE(tree.DsPrincipal()->FindField("NomeMapeado"), nullptr);
    // The borrowed declaration is answered before and after the schemas are loaded.
    EXPECT_EQ(tree.ObterPrefixoDoNode("Root/Sig", false), plain.ObterPrefixoDoNode("Root/Sig", false));
    // The answer is the prefix of the schema that defines the namespace, ds from sig.xsd, and not
    // the s under which types.xsd refers to it.
    EXPECT_EQ(tree.MainSchemaDeclaration("urn:sig"), "xmlns:ds");
    EXPECT_EQ(FullSummary(tree), FullSummary(plain));
    EXPECT_EQ(tree.GetXmlSchemas().Items(0)->PrefixOfNamespace("urn:sig"), "xmlns:ds");
    // A namespace that none of the schemas declares must still raise an error, also when the tree
    // came from the cache.
    EXPECT_THROW(tree.MainSchemaDeclaration("urn:nenhum"), EkvoXSDException);
    // The empty mandatory tag still refuses a value.
    TKvoXSDClientDataSet* root = tree.DsPrincipal();
    // The field is assigned inside a new record, and Cancel drops that record once the assignment
    // has been refused.
    root->Append();
    EXPECT_THROW(root->FieldByName("Vazio")->SetAsString("x"), EkvoXSDException);
    root->Cancel();
  }
}

TEST_F(TreeCacheTest, ChangedFilesAndOptionsRebuild) {
  const std::string types = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="tc"><xs:sequence><xs:element name="AAAA" type="xs:string"/></xs:sequence></xs:complexType>
</xs:schema>
)";
  Write("types.xsd", types);
  // extra.xsd does not exist yet and the build must succeed without it: the type tx that Mais
  // needs is defined in the main file.
  Write("main.xsd", Schema(R"(<xs:include schemaLocation="types.xsd"/>
  <xs:include schemaLocation="extra.xsd"/>
  <xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="Base" type="tc"/><xs:element name="Mais" type="tx" minOccurs="0"/>
  </xs:sequence></xs:complexType></xs:element>
  <xs:complexType name="tx"><xs:sequence/></xs:complexType>)"));
  bool fromCache = false;
  const auto before = BuildFresh("Root", true, &fromCache);
  // The rest of the test means something just when caching works for this schema, so both of these
  // checks stop the test on failure.
  ASSERT_FALSE(fromCache);
  BuildFresh("Root", true, &fromCache);
  ASSERT_TRUE(fromCache);

  // An include rewritten with a text of the same size (within the same file time tick, often).
  std::string changed = types;
  // AAAA and BBBB have the same length, so the file size stays equal and the file time may too.
  // The change has to be noticed by other means than these two.
  changed.replace(changed.find("AAAA"), 4, "BBBB");
  Write("types.xsd", changed);
  const auto after = BuildFresh("Root", true, &fromCache);
  EXPECT_FALSE(fromCache);
  EXPECT_NE(after.first.find("Root/Base/BBBB"), std::string::npos);
  EXPECT_EQ(after.first.find("Root/Base/AAAA"), std::string::npos);

  // An include that was missing appears: its file counts too.
  Write("extra.xsd", Schema(R"(<xs:complexType name="tx2"/>)"));
  BuildFresh("Root", true, &fromCache);
  EXPECT_FALSE(fromCache);
  // The rebuild stored a new entry that takes extra.xsd into account, so with nothing changed
  // since, the next build is a replay again.
  BuildFresh("Root", true, &fromCache);
  EXPECT_TRUE(fromCache);

  // Another mapping table or other ignored XPaths make another tree.
  const std::string mapping = Write("Mapping.txt", "[Root]\nOutroNome=Root/Base/BBBB\n");
  const auto mapped = BuildFresh("Root", true, &fromCache, mapping);
  EXPECT_FALSE(fromCache);
  EXPECT_NE(mapped.first.find("OutroNome"), std::string::npos);
  // This build goes back to having no mapping, so it differs from the last unmapped one by the
  // ignored XPath alone. Ignoring Root/Base cuts the element with its subtree, which is why BBBB
  // disappears.
  ignored.Add("Root/Base");
  const auto cut = BuildFresh("Root", true, &fromCache);
  EXPECT_FALSE(fromCache);
  EXPECT_EQ(cut.first.find("BBBB"), std::string::npos);
  // The tree built before the mapping existed must not have the name, which shows that OutroNome
  // comes from the table and not from the schema.
  EXPECT_EQ(before.first.find("OutroNome"), std::string::npos);
}

TEST_F(TreeCacheTest, EmptyingDebugModeAndCapacity) {
  Write("main.xsd", Schema(R"(<xs:element name="Root"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:string"/></xs:sequence></xs:complexType></xs:element>)"));
  bool fromCache = false;
  BuildFresh("Root", true, &fromCache);
  EXPECT_EQ(TkvoXsdTreeCache::Count(), 1u);
  TkvoXsdTreeCache::Clear();
  EXPECT_EQ(TkvoXsdTreeCache::Count(), 0u);
  BuildFresh("Root", true, &fromCache);
  EXPECT_FALSE(fromCache);

  // Debug mode walks the schema: its history is the walk's.
  TkvoCustomXsdDataset debug;
  // The build just above left an entry for this same file and element, so the walk expected here
  // is due to debug mode and not to an empty cache.
  debug.SetDebugMode(true);
  debug.SetXsdFile(FDir + "/main.xsd");
  debug.CreateXsdDataSet("Root");
  EXPECT_FALSE(debug.GetBuiltFromCache());
  EXPECT_NE(debug.Log().find("FIM DO DATASET Root"), std::string::npos);

  // A capacity of zero drops the entries already held and keeps new ones out. Two builds follow
  // because the second would be a replay if the first had been stored.
  TkvoXsdTreeCache::SetCapacity(0);
  EXPECT_EQ(TkvoXsdTreeCache::Count(), 0u);
  BuildFresh("Root", true, &fromCache);
  BuildFresh("Root", true, &fromCache);
  EXPECT_FALSE(fromCache);
  // The capacity is shared by the whole process, so it is raised again for the tests that run
  // afterwards.
  TkvoXsdTreeCache::SetCapacity(32);
}

// The type tcFalta is defined nowhere. The second attempt has to fail in the same way as the
// first, with no dataset tree reported as generated and no entry left from either.
TEST_F(TreeCacheTest, FailedBuildsAreNotKept) {
  Write("main.xsd", Schema(R"(<xs:element name="Root" type="tcFalta"/>)"));
  for (int i = 0; i < 2; ++i) {
    TkvoCustomXsdDataset tree;
    tree.SetXsdFile(FDir + "/main.xsd");
    EXPECT_THROW(tree.CreateXsdDataSet("Root"), EkvoXSDException);
    EXPECT_FALSE(tree.DataSetsGerados());
  }
  EXPECT_EQ(TkvoXsdTreeCache::Count(), 0u);
}

}  // namespace
}  // namespace kvo::test

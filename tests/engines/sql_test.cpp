// SQL statement factory and database reader: the statements for ordinary and
// associative datasets, literals that no value can break out of, the two
// open points (empty select list, select list on several lines), and the
// writer's many-to-many restriction over the same associative tree.
#include <gmock/gmock.h>

#include "engines/kvoNFSeXsdCustomDatasetSql.h"
#include "engines_fixture.h"

namespace kvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An Aluno holds Cursos, and a Curso holds Alunos: a many-to-many relation.
constexpr const char* kAlunoSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="tcAluno"><xs:sequence>
    <xs:element name="Nome" type="xs:string"/>
    <xs:element name="Curso" type="tcCurso" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="tcCurso"><xs:sequence>
    <xs:element name="Titulo" type="xs:string"/>
    <xs:element name="Aluno" type="tcAluno" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:element name="Aluno" type="tcAluno"/>
</xs:schema>)";

// The link dataset Aluno_Curso has commands of its own, and its two Handle_ fields are mapped to
// "-" instead of a path, so a TX2 text can open link records and fill both handles by hand.
constexpr const char* kAlunoMapping =
    "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Aluno\r\n"
    "[comandos]\r\nAluno.Insert=ALUNO\r\nAluno.Post=FIMALUNO\r\nCurso.Insert=CURSO\r\nCurso.Post=FIMCURSO\r\n"
    "Aluno_Curso.Insert=LIGA\r\nAluno_Curso.Post=FIMLIGA\r\n"
    "[Aluno]\r\nNome=Aluno/Nome\r\nTitulo=Aluno/Curso/Titulo\r\nHandle_Aluno=-\r\nHandle_Curso=-\r\n";

// The three Curso records are numbered in reading order: Mat 1, Fis 2, Qui 3. The LIGA records
// join Aluno 1 to 1 and 3, which leaves Fis in the dataset but linked to nobody.
constexpr const char* kAlunoTx2 =
    "ALUNO\nNome=Ana\nCURSO\nTitulo=Mat\nFIMCURSO\nCURSO\nTitulo=Fis\nFIMCURSO\nCURSO\nTitulo=Qui\nFIMCURSO\n"
    "LIGA\nHandle_Aluno=1\nHandle_Curso=1\nFIMLIGA\nLIGA\nHandle_Aluno=1\nHandle_Curso=3\nFIMLIGA\nFIMALUNO\n";

// Fis is the probe: a writer that lost the restriction would write all three Curso records, since
// all of them sit in the same detail dataset.
TEST_F(EnginesTest, ManyToManyDetailsAreRestrictedToTheAssociatedRecords) {
  auto t = Tree(kAlunoSchema, kAlunoMapping);
  t->LoadFromTx2Content(kAlunoTx2);
  const std::string expected =
      "<Aluno><Nome>Ana</Nome><Curso><Titulo>Mat</Titulo></Curso><Curso><Titulo>Qui</Titulo></Curso></Aluno>\r\n";
  TkvoConvertFactory* w = t->GetConverter();
  // Each mode is held to the literal text, not just to the other mode, so an error shared by both
  // would still show.
  for (bool index : {false, true}) {
    w->SetUseNodeIndex(index);
    EXPECT_EQ(w->GeraXMLEnvio(), expected);
  }
  // A record linked to no Curso writes none of them.
  t->LoadFromTx2Content("ALUNO\nNome=Bia\nFIMALUNO\n");
  // Loading appends to the tree, so Ana is still the first record after the second text is read.
  // She has to be deleted for Bia to be the whole output.
  t->DsPrincipal()->First();
  t->DsPrincipal()->Delete();
  EXPECT_EQ(t->AsXML(), "<Aluno><Nome>Bia</Nome></Aluno>\r\n");
}

TEST_F(EnginesTest, AssociativeDatasetStatements) {
  auto t = Tree(kAlunoSchema, kAlunoMapping);
  t->LoadFromTx2Content(kAlunoTx2);
  TkvoSQLFactory f;
  TkvoConvertSQLOptions o;
  f.SetOptions(&o);
  // Relationship lines are a dataset name with an optional select list. Curso and Aluno give
  // SELECT *, Aluno_Curso=x gives SELECT x, and Nada, which names no dataset, leaves no entry and
  // raises no error.
  o.Relationships().SetText("Curso\r\nAluno_Curso=x\r\nNada\r\nAluno\r\n");
  f.GetLoadQueries(t.get());
  // The main dataset (Curso) links back to the main element: no select list of its own.
  EXPECT_EQ(f.MainQuery(), "SELECT * FROM \"Curso\"");
  // A many-to-many detail is reached through the link table, with :MASTER_HANDLE matched against
  // the column of the opposite side, while the link table itself is filtered directly. Column
  // names are unquoted, so their mixed letter case is indifferent to SQL but not to this
  // comparison.
  EXPECT_EQ(f.SubQueries().Text(),
            "Curso=SELECT * FROM \"Curso\" WHERE handle IN (SELECT handle_Curso FROM \"Aluno_Curso\" WHERE handle_Aluno "
            "= :MASTER_HANDLE)\r\n"
            "Aluno_Curso=SELECT x FROM \"Aluno_Curso\" WHERE Handle_Aluno = :MASTER_HANDLE\r\n"
            "Aluno=SELECT * FROM \"Aluno\" WHERE handle IN (SELECT handle_Aluno FROM \"Aluno_Curso\" WHERE handle_Curso "
            "= :MASTER_HANDLE)\r\n");
  TKvoXSDClientDataSet* assoc = t->GetDataSetByName("Aluno_Curso");
  // Saving the same pair twice must not add a second link, hence INSERT ... SELECT with NOT
  // EXISTS, since VALUES takes no WHERE. When the pair is already there the statement inserts
  // nothing, and RETURNING then yields no row.
  EXPECT_EQ(f.GetSaveQuery(assoc),
            "INSERT INTO \"Aluno_Curso\" (HANDLE_Aluno,HANDLE_Curso) SELECT :HANDLE_Aluno,:HANDLE_Curso WHERE NOT EXISTS "
            "(SELECT handle FROM \"Aluno_Curso\" WHERE HANDLE_Aluno=:HANDLE_Aluno AND HANDLE_Curso=:HANDLE_Curso) "
            "RETURNING HANDLE;\r\n");
  // The second argument names the side whose links go: the condition is on that side's handle, so
  // one statement removes all links of one Aluno instead of a single link record.
  EXPECT_EQ(f.GetDeleteQuery(assoc, "Aluno"), "DELETE FROM \"Aluno_Curso\" WHERE HANDLE_Aluno = :HANDLE_Aluno;\r\n");
}

TEST_F(EnginesTest, LoadQueriesOfAnOrdinaryTree) {
  auto t = Tree();
  TkvoSQLFactory f;
  // The options are a precondition of the load queries; a factory that was given none refuses
  // instead of assuming defaults.
  EXPECT_EQ(ErrorOf([&] { f.GetLoadQueries(t.get()); }), "Opções de conversão de SQL estão vazias");
  TkvoConvertSQLOptions o;
  // The factory keeps using this object: the cases below change o without another SetOptions and
  // the next statements follow, so o has to outlive those calls.
  f.SetOptions(&o);
  struct Case {
    // Each setUp edits the shared options and nothing resets them between cases, so a case starts
    // from what the earlier ones left, and reordering them changes the expected texts.
    std::function<void()> setUp;
    const char* mainQuery;
  };
  const Case cases[] = {
      {[] {}, "SELECT \"Rps\".Numero,\"Rps\".Discriminacao,\"Rps\".Id FROM \"Rps\""},
      {[&] {
         // Filter and order are placed in the statement as given, after WHERE and ORDER BY.
         o.SetFilter("Numero > '1'");
         o.SetOrder("Numero");
         o.SetStart(20);
         o.SetLimit(10);
       },
       "SELECT \"Rps\".Numero,\"Rps\".Discriminacao,\"Rps\".Id FROM \"Rps\" WHERE Numero > '1' ORDER BY Numero OFFSET 20 "
       "LIMIT 10"},
      {[&] {
         // A limit of 0 switches paging off altogether: the start is still 20 from the case
         // before, yet no OFFSET is written.
         o.SetLimit(0);
         o.SetOrder("");
         // The select list may be spread over lines. The trailing comma, the blank line and the
         // indentation all vanish, leaving Numero,Id.
         o.Fields().SetText("Numero,\r\n\r\n  Id\r\n");
       },
       "SELECT Numero,Id FROM \"Rps\" WHERE Numero > '1'"},
      {[&] {
         // For a function the filter text becomes the argument list, so the condition of the
         // earlier cases has to give way to "1,2". The alias AS "Rps" keeps the qualified column
         // names valid.
         o.SetIsFunction(true);
         o.SetFilter("1,2");
         o.Fields().Clear();
       },
       "SELECT \"Rps\".Numero,\"Rps\".Discriminacao,\"Rps\".Id FROM Rps(1,2) AS \"Rps\""},
      {[&] { o.Fields().SetText("x"); }, "SELECT Rps(1,2) as x"},
      {[&] {
         // With the select list empty again the function moves back from SELECT to FROM. OFFSET 20
         // is the start set in the second case, in force again now that the limit is not 0.
         o.Fields().Clear();
         o.SetOrder("Numero");
         o.SetLimit(5);
       },
       "SELECT \"Rps\".Numero,\"Rps\".Discriminacao,\"Rps\".Id FROM Rps(1,2) AS \"Rps\" ORDER BY Numero OFFSET 20 LIMIT 5"},
  };
  for (const Case& c : cases) {
    c.setUp();
    f.GetLoadQueries(t.get());
    EXPECT_EQ(f.MainQuery(), c.mainQuery);
  }
  o.SetIsFunction(false);
  o.SetOrder("");
  o.SetLimit(0);
  // Names match whatever their letter case, and the entry takes the dataset's own spelling. Item
  // and item therefore give two entries under one name, in the order listed.
  o.Relationships().SetText("Item\r\nitem=Descricao\r\nNada=x\r\n");
  f.GetLoadQueries(t.get());
  EXPECT_EQ(f.SubQueries().Text(),
            "Item=SELECT * FROM \"Item\" WHERE Handle_Rps = :MASTER_HANDLE\r\n"
            "Item=SELECT Descricao FROM \"Item\" WHERE Handle_Rps = :MASTER_HANDLE\r\n");

  // Without the receipts the tree holds the root dataset only.
  auto single = Tree(BatchSchema(), BatchMapping("IgnoredXPaths=Lote/LoteRps/ListaRps/Rps"));
  // Load queries are built for a dataset below the root (Rps under Lote, Curso under Aluno), so a
  // tree with the root alone fails just as a null tree does.
  ASSERT_EQ(single->DataSetList().Count(), 1);
  EXPECT_EQ(ErrorOf([&] { f.GetLoadQueries(single.get()); }), "Não foi encontrado o dataset para geração de SQL");
  EXPECT_EQ(ErrorOf([&] { f.GetLoadQueries(nullptr); }), "Não foi encontrado o dataset para geração de SQL");
}

TEST_F(EnginesTest, SaveAndDeleteStatementsQuoteEveryValue) {
  auto t = Tree();
  // Past the C++ escapes, Id holds a\b\'c, which mixes backslashes with a quote.
  t->LoadFromTx2Content("INCLUIR\nINCLUIRRPS\nNumero=10\nDiscriminacao=O'Brien\nId=a\\b\\'c\nSALVARRPS\nSALVAR\n");
  TKvoXSDClientDataSet* rps = t->GetDataSetByName("Rps");
  TkvoSQLFactory f;
  const std::string values = "'10','O''Brien','a'||E'\\\\b'||E'\\\\''c'";
  rps->Edit();
  // The handle decides the statement: 0 stands for a record not yet stored and gives an INSERT.
  // Loading had numbered the record, so it is set back by hand.
  rps->FieldByName("Handle")->SetAsInteger(0);
  rps->Post();
  EXPECT_EQ(f.GetSaveQuery(rps), "INSERT INTO \"Rps\" (Numero,Discriminacao,Id) VALUES (" + values + ") RETURNING HANDLE;\r\n");
  // A record that was not stored has nothing to delete, and the answer is an empty string that
  // callers must be ready for.
  EXPECT_EQ(f.GetDeleteQuery(rps, "Lote"), "");
  rps->Edit();
  rps->FieldByName("Handle")->SetAsInteger(7);
  rps->Post();
  EXPECT_EQ(f.GetSaveQuery(rps), "UPDATE \"Rps\" SET Numero='10',Discriminacao='O''Brien',Id='a'||E'\\\\b'||E'\\\\''c' WHERE HANDLE = 7;\r\n");
  EXPECT_EQ(f.GetDeleteQuery(rps, "Lote"), "DELETE FROM \"Rps\" WHERE HANDLE = 7;\r\n");
  rps->Edit();
  // A null handle counts as not stored, just like 0.
  rps->FieldByName("Handle")->Clear();
  rps->Post();
  EXPECT_THAT(f.GetSaveQuery(rps), HasSubstr("INSERT INTO"));
}

TEST_F(EnginesTest, EmptyDatesAndIntegersAreNullAndEmptyTextIsAnEmptyLiteral) {
  const std::string schema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="Nota"><xs:complexType><xs:sequence>
  <xs:element name="Servico" maxOccurs="unbounded"><xs:complexType><xs:sequence>
    <xs:element name="Descricao" type="xs:string"/><xs:element name="Data" type="xs:dateTime"/>
    <xs:element name="Qtd" type="xs:integer"/></xs:sequence></xs:complexType></xs:element>
</xs:sequence></xs:complexType></xs:element></xs:schema>)";
  auto t = Tree(schema, "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Nota\r\n[comandos]\r\nNota.Insert=N\r\n"
                        "Servico.Insert=S\r\nServico.Post=FS\r\n[Nota]\r\nDescricao=Nota/Servico/Descricao\r\n"
                        "Qtd=Nota/Servico/Qtd\r\nData=Nota/Servico/Data\r\n");
  t->LoadFromTx2Content("N\nS\nFS\nS\nDescricao= \nQtd=3\nData=22/12/2026 10:30:00\nFS\n");
  TKvoXSDClientDataSet* s = t->GetDataSetByName("Servico");
  TkvoSQLFactory f;
  // Both records were numbered on loading, so they give UPDATE statements.
  s->First();
  EXPECT_EQ(f.GetSaveQuery(s), "UPDATE \"Servico\" SET Descricao='',Data=NULL,Qtd=NULL WHERE HANDLE = 1;\r\n");
  s->Next();
  // A single space is not empty and is kept as it is, and the date passes in the form the TX2 gave
  // it. Columns follow the schema's order (Data before Qtd), not that of the mapping or the TX2.
  EXPECT_EQ(f.GetSaveQuery(s), "UPDATE \"Servico\" SET Descricao=' ',Data='22/12/2026 10:30:00',Qtd='3' WHERE HANDLE = 2;\r\n");
}

// Dataset and field names match without regard to letter case: rps, numero and ID fill Rps, Numero
// and Id. The column outro has no counterpart and is dropped.
TEST_F(EnginesTest, DatabaseReaderCopiesMatchingNonNullValues) {
  auto t = Tree();
  db::TClientDataSet source;
  source.SetName("rps");
  source.FieldDefs().Add("numero", db::ftString, 20);
  source.FieldDefs().Add("ID", db::ftString, 20);
  source.FieldDefs().Add("outro", db::ftString, 20);
  source.CreateDataSet();
  // The second row has a value only in the unmatched column, so it makes no receipt: three source
  // rows give two Rps records, and the third row gets handle 2.
  const char* rows[][3] = {{"1", "a", "x"}, {nullptr, nullptr, "y"}, {"3", nullptr, nullptr}};
  for (auto& row : rows) {
    source.Append();
    for (int i = 0; i < 3; ++i)
      if (row[i]) source.Fields().Fields(i)->SetAsString(row[i]);
    source.Post();
  }
  // GetConverter answers for the file type in force, so the type is set before it is asked for;
  // after the switch to ftTx2 below, the same call is refused.
  t->SetFileType(ftDatabase);
  t->GetConverter()->LoadFromDataset(&source);
  EXPECT_THAT(Records(*t), ElementsAre("Lote Handle=1", "Rps Handle=1 Handle_Lote=1 Numero=1 Id=a",
                                       "Rps Handle=2 Handle_Lote=1 Numero=3"));
  EXPECT_THAT(ErrorOf([&] {
                t->SetFileType(ftTx2);
                t->GetConverter()->LoadFromDataset(&source);
              }),
              HasSubstr("LoadFromDataset"));
}

// An empty value of a type whose values are numbers, truth values, dates or
// times is NULL (a typed column refuses ''); an empty text of a textual type
// stays ''. A named simple type counts by the built-in type it restricts.
TEST_F(EnginesTest, EmptyValuesOfTypedFieldsAreNull) {
  const std::string schema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="tsNumero"><xs:restriction base="xs:int"/></xs:simpleType>
  <xs:simpleType name="tsNome"><xs:restriction base="xs:token"/></xs:simpleType>
  <xs:element name="Nota"><xs:complexType><xs:sequence>
  <xs:element name="Item" maxOccurs="unbounded"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:int"/><xs:element name="B" type="xs:date"/><xs:element name="C" type="xs:decimal"/>
    <xs:element name="D" type="xs:boolean"/><xs:element name="E" type="xs:time"/><xs:element name="F" type="xs:long"/>
    <xs:element name="G" type="xs:double"/><xs:element name="H" type="tsNumero"/><xs:element name="I" type="xs:string"/>
    <xs:element name="J" type="tsNome"/><xs:element name="K" type="xs:base64Binary"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:sequence></xs:complexType></xs:element></xs:schema>)";
  auto t = Tree(schema, "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Nota\r\n[comandos]\r\nNota.Insert=N\r\n");
  TKvoXSDClientDataSet* item = t->GetDataSetByName("Item");
  // Item is a detail, so its master record is posted first. The mapping has no commands for Item,
  // which is why the records are made by hand.
  t->DsPrincipal()->Append();
  t->DsPrincipal()->Post();
  item->Append();
  item->FieldByName("Handle")->SetAsInteger(0);
  item->Post();
  TkvoSQLFactory f;
  // A to H are typed and give NULL, H through tsNumero. I, J and K give '', so base64Binary counts
  // as text.
  EXPECT_EQ(f.GetSaveQuery(item),
            "INSERT INTO \"Item\" (A,B,C,D,E,F,G,H,I,J,K) VALUES (NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'','','') "
            "RETURNING HANDLE;\r\n");
  item->Edit();
  // D and E stay empty on purpose, to show that NULL is decided field by field within one
  // statement. Filled numbers are written as quoted literals.
  for (const char* n : {"A", "C", "F", "G", "H"}) item->FieldByName(n)->SetAsString("12");
  item->FieldByName("B")->SetAsString("2026-12-22");
  item->Post();
  EXPECT_EQ(f.GetSaveQuery(item),
            "INSERT INTO \"Item\" (A,B,C,D,E,F,G,H,I,J,K) VALUES ('12','2026-12-22','12',NULL,NULL,'12','12','12','','','') "
            "RETURNING HANDLE;\r\n");
}

}  // namespace
}  // namespace kvo::test

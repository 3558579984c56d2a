// Tree datasets, structural fields, the dataset list, handlers, the string
// list lookup and the unit functions.
#include <gtest/gtest.h>

#include <functional>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "xsd/kvoNFSeXsdUtils.h"

namespace kvo {
namespace {

// Builds a dataset as the schema builder does: "Handle", the master link
// "Handle_<master>" when there is a master, and one string field "Valor".
TKvoXSDClientDataSet* MakeDataSet(TkvoXsdDatasetList& aList, const std::string& aName,
                                  TKvoXSDClientDataSet* aMaster, std::vector<std::string>* aPostLog = nullptr) {
  // The list takes ownership on Add, so the returned pointer is valid only while the list holds
  // the dataset. Tests use it without deleting it.
  auto* ds = new TKvoXSDClientDataSet();
  ds->SetName(aName);
  aList.Add(ds);
  auto* handle = new TKvoHandleField(ds);
  handle->SetFieldName("Handle");
  // The link decides where a handle value comes from. Linked to its own dataset, the field takes
  // the next number; linked to the master, as further down, it takes the handle of the master's
  // current record.
  handle->SetDataSetLink(ds);
  handle->SetDataSet(ds);
  if (aMaster) {
    // A root has no XPath of its own, so its name starts the path. Root, Lote and Rps nested in
    // that order give "Root/Lote" and then "Root/Lote/Rps".
    ds->SetXPath(aMaster->XPath().empty() ? aMaster->Name() + "/" + aName : aMaster->XPath() + "/" + aName);
    auto* link = new TKvoHandleField(ds);
    link->SetFieldName("Handle_" + aMaster->Name());
    link->SetDataSetLink(aMaster);
    link->GetXPath().Add(ds->XPath());
    link->SetDataSet(ds);
    // These settings make the detail follow its master: records are selected where the link field
    // equals the master's Handle. The master therefore has to be built before its details.
    ds->SetMasterName(aMaster->Name());
    ds->SetMasterSource(aMaster->DataSource());
    ds->SetIndexFieldNames(link->FieldName());
    ds->SetMasterFields("Handle");
  }
  auto* valor = new TkvoXSDStringField(ds);
  valor->SetFieldName("Valor");
  // For a root the path starts with the bare name, as in "Root/Valor"; for a detail it extends the
  // dataset's path, as in "Root/Item/Valor".
  valor->GetXPath().Add((ds->XPath().empty() ? aName : ds->XPath()) + "/Valor");
  valor->SetDataSet(ds);
  // The handler keeps only the pointer, so the log has to outlive the dataset. Tests declare the
  // vector ahead of the list for that reason.
  if (aPostLog) ds->AfterPost = [aPostLog](db::TDataSet* d) { aPostLog->push_back(d->Name()); };
  // Comes last, when the fields and the master link are already in place.
  ds->CreateDataSet();
  return ds;
}

int Handle(db::TDataSet* ds, const char* field = "Handle") { return ds->FieldByName(field)->AsInteger(); }

// Handles come from a counter kept by the dataset, not from the records present. A number is used
// up when the insert begins, so neither emptying the dataset nor cancelling a record makes it
// available again.
TEST(XsdClientDataSet, HandlesNumberRecordsAndSurviveEmptying) {
  TkvoXsdDatasetList list;
  TKvoXSDClientDataSet* root = MakeDataSet(list, "Root", nullptr);
  EXPECT_EQ(root->LastHandle(), 0);
  std::vector<int> handles;
  for (int i = 0; i < 3; ++i) {
    root->Append();
    handles.push_back(Handle(root));
    root->Post();
  }
  EXPECT_EQ(handles, (std::vector<int>{1, 2, 3}));
  // Removes the records but leaves the counter at 3, which is why the next insert gets 4 and not
  // 1.
  list.CleanDataSetsInList();
  EXPECT_TRUE(root->IsEmpty());
  root->Insert();
  EXPECT_EQ(Handle(root), 4);
  EXPECT_EQ(root->LastHandle(), 4);
  root->Cancel();
  root->Append();  // a cancelled insert still used its handle
  EXPECT_EQ(Handle(root), 5);
}

TEST(XsdClientDataSet, DetailTakesTheMastersCurrentHandle) {
  TkvoXsdDatasetList list;
  TKvoXSDClientDataSet* root = MakeDataSet(list, "Root", nullptr);
  TKvoXSDClientDataSet* item = MakeDataSet(list, "Item", root);
  for (int i = 0; i < 3; ++i) {
    root->Append();
    root->Post();
  }
  // Appending left the master on its third record. Moving to the second shows that the detail
  // takes the current handle and not the latest one.
  root->SetRecNo(2);
  item->Append();
  // The detail counts its own handles from 1, independently of the master's three.
  EXPECT_EQ(Handle(item), 1);
  EXPECT_EQ(Handle(item, "Handle_Root"), 2);
  item->Post();
  // The master's first record has handle 1 and the detail points to 2, so the detail looks empty
  // until the master moves on.
  root->First();
  EXPECT_TRUE(item->IsEmpty());
  root->Next();
  EXPECT_EQ(item->RecordCount(), 1);
}

TEST(XsdClientDataSet, EmptyMastersGetOneRecordPerLevelTopFirst) {
  std::vector<std::string> posts;
  TkvoXsdDatasetList list;
  TKvoXSDClientDataSet* root = MakeDataSet(list, "Root", nullptr, &posts);
  TKvoXSDClientDataSet* lote = MakeDataSet(list, "Lote", root, &posts);
  TKvoXSDClientDataSet* rps = MakeDataSet(list, "Rps", lote, &posts);
  // Inserting into the lowest level needs a master handle, and both masters are empty. Root is
  // inserted and posted before Lote, since Lote in turn needs Root's handle. Rps is missing from
  // the log because its own record is still open.
  rps->Append();
  EXPECT_EQ(posts, (std::vector<std::string>{"Root", "Lote"}));
  EXPECT_EQ(root->RecordCount(), 1);
  EXPECT_EQ(lote->RecordCount(), 1);
  EXPECT_EQ(Handle(lote, "Handle_Root"), 1);
  EXPECT_EQ(Handle(rps, "Handle_Lote"), 1);
  rps->Post();
  // With a master record in place nothing more is inserted.
  rps->Append();
  rps->Post();
  EXPECT_EQ(root->RecordCount(), 1);
  EXPECT_EQ(rps->RecordCount(), 2);
  // A master being edited is left alone.
  TkvoXsdDatasetList other;
  TKvoXSDClientDataSet* m = MakeDataSet(other, "M", nullptr);
  TKvoXSDClientDataSet* d = MakeDataSet(other, "D", m);
  m->Append();
  // M already has an open record, so no other is added and it is not posted. D can take handle 1
  // because M received it when its insert began.
  d->Append();
  EXPECT_EQ(m->State(), db::dsInsert);
  EXPECT_EQ(Handle(d, "Handle_M"), 1);
}

TEST(XsdClientDataSet, NewRecordWithoutHandleFieldFails) {
  TKvoXSDClientDataSet ds;
  ds.SetName("SemHandle");
  // The fields come from definitions alone, and no Handle is among them, so the new record cannot
  // be numbered.
  ds.FieldDefs().Add("Nome", db::ftString, 10);
  ds.CreateDataSet();
  try {
    ds.Append();
    ADD_FAILURE();
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "SemHandle: Campo 'Handle' não encontrado");
  }
  // The failed insert is undone as well: the dataset is back in browse state with no half-made
  // record open.
  EXPECT_EQ(ds.State(), db::dsBrowse);
}

TEST(XsdClientDataSet, HandleLinkIsClearedWhenItsDataSetIsFreed) {
  TkvoXsdDatasetList list;
  TKvoXSDClientDataSet* root = MakeDataSet(list, "Root", nullptr);
  TKvoXSDClientDataSet* item = MakeDataSet(list, "Item", root);
  // Taken before the master is freed, so the test can watch the same field object lose its link.
  auto* link = dynamic_cast<TKvoHandleField*>(item->FieldByName("Handle_Root"));
  ASSERT_NE(link, nullptr);
  root->Append();
  root->Post();
  // Index 0 is Root, and deleting the entry frees the dataset. Both the field link and the master
  // source must be dropped then, or the next insert into Item would follow freed memory.
  list.Delete(0);
  EXPECT_EQ(link->DataSetLink(), nullptr);
  EXPECT_EQ(item->MasterSource(), nullptr);
  item->Append();
  // Without a link the field stays null instead of keeping a handle of a record that is gone.
  EXPECT_TRUE(item->FieldByName("Handle_Root")->IsNull());
  item->Post();
  EXPECT_EQ(list.Count(), 1);
}

TEST(XsdClientDataSet, FieldClassByDataType) {
  TKvoXSDClientDataSet ds;
  struct Case { db::TFieldType type; const char* cls; };
  const Case cases[] = {
      {db::ftString, "TkvoXSDStringField"},    {db::ftMemo, "TkvoXSDStringField"},
      {db::ftFmtMemo, "TkvoXSDStringField"},   {db::ftFixedChar, "TkvoXSDStringField"},
      {db::ftWideString, "TkvoXSDStringField"}, {db::ftSmallint, "TKvoXSDIntegerField"},
      {db::ftInteger, "TKvoXSDIntegerField"},  {db::ftWord, "TKvoXSDIntegerField"},
      {db::ftFloat, "TKvoXSDCurrencyField"},   {db::ftCurrency, "TKvoXSDCurrencyField"},
      {db::ftBCD, "TKvoXSDCurrencyField"},     {db::ftDate, "TKvoXSDDateTimeField"},
      {db::ftTime, "TKvoXSDDateTimeField"},    {db::ftDateTime, "TKvoXSDDateTimeField"},
      {db::ftTimeStamp, "TKvoXSDDateTimeField"}, {db::ftBoolean, "TBooleanField"},
      {db::ftLargeint, "TLargeintField"},      {db::ftBlob, "TBlobField"},
  };
  int n = 0;
  // Names are numbered in case order so that field i can be compared with case i. Only the plain
  // string gets a size, 7, which the checks below rely on.
  for (const Case& c : cases) ds.FieldDefs().Add("F" + std::to_string(n++), c.type, c.type == db::ftString ? 7 : 0);
  // Needed for the Append further down, which fails on a dataset without this field. Added last,
  // it does not shift the indexes of the cases.
  ds.FieldDefs().Add("Handle", db::ftInteger);
  ds.CreateDataSet();
  for (int i = 0; i < n; ++i) EXPECT_EQ(ds.Fields()[i]->ClassName(), cases[i].cls) << i;
  EXPECT_EQ(ds.Fields()[0]->Size(), 7);
  // A memo definition made into a string field keeps texts of any length.
  ds.Append();
  std::string text(3000, 'm');
  ds.Fields()[1]->SetAsString(text);
  EXPECT_EQ(ds.Fields()[1]->AsString(), text);
  // Ten characters go into a field of size 7, so the last three are cut and "abcdefg" remains. The
  // memo above, defined with size 0, has no such limit.
  ds.Fields()[0]->SetAsString("abcdefghij");
  EXPECT_EQ(ds.Fields()[0]->AsString(), "abcdefg");
}

TEST(XsdFields, DefaultsFlagsAndXPaths) {
  TKvoXSDClientDataSet ds;
  auto* s = new TkvoXSDStringField(&ds);
  auto* link = new TKvoFieldLink(&ds);
  auto* handle = new TKvoHandleField(&ds);
  auto* blob = new TkvoXSDBlobField(&ds);
  // The fields are addressed through the shared interface, so the defaults checked are the ones a
  // caller sees without knowing the concrete class.
  for (IkvoXSDField* f : std::vector<IkvoXSDField*>{s, blob, new TKvoXSDIntegerField(&ds),
                                                    new TKvoXSDCurrencyField(&ds), new TKvoXSDDateTimeField(&ds)}) {
    EXPECT_TRUE(f->GetGenerateFieldInXML());
    EXPECT_FALSE(f->GetGeraTagVazia());
    EXPECT_EQ(f->GetXPath().Count(), 0);
    EXPECT_EQ(f->GetXsdType(), "");
  }
  // Link and handle fields tie records together and are left out of the XML by default, unlike the
  // value fields above.
  EXPECT_FALSE(link->GetGenerateFieldInXML());
  EXPECT_FALSE(link->Bidirecional());
  EXPECT_FALSE(handle->GetGenerateFieldInXML());
  EXPECT_EQ(link->Size(), 20);

  // The two empty-tag flags of the string field are independent.
  TKvoXSDCustomStringField& base = *s;
  base.SetGeraTagVazia(true);
  EXPECT_FALSE(s->GeraTagVazia());
  EXPECT_FALSE(static_cast<IkvoXSDField*>(s)->GetGeraTagVazia());
  s->SetGeraTagVazia(true);
  base.SetGeraTagVazia(false);
  EXPECT_TRUE(static_cast<IkvoXSDField*>(s)->GetGeraTagVazia());
  EXPECT_FALSE(base.GeraTagVazia());

  // The XPath setter copies the given list.
  rtl::TStringList paths;
  paths.Add("A/B");
  paths.Add("A/C");
  s->SetXPath(paths);
  // Emptying the caller's list afterwards shows that the field kept its own copy of the two paths.
  paths.Clear();
  EXPECT_EQ(s->XPath().Count(), 2);
  EXPECT_EQ(s->XPathText(), "A/B,A/C");
  blob->GetXPath().Add("Root/Texto com blank");
  // Several paths are joined with a comma, and a path containing blanks is not put in quotes.
  EXPECT_EQ(blob->GetXPathText(), "Root/Texto com blank");
  EXPECT_EQ(ExtractXpathText(rtl::TStringList()), "");
}

TEST(XsdClientDataSet, FindFieldByXPathIgnoresCaseAndReturnsTheFirst) {
  TKvoXSDClientDataSet ds;
  // Fields are searched in the order in which they are attached here, which decides between B and
  // B2 on the shared path.
  auto add = [&](const char* name, std::vector<std::string> xpaths) {
    auto* f = new TkvoXSDStringField(&ds);
    f->SetFieldName(name);
    for (auto& x : xpaths) f->GetXPath().Add(x);
    f->SetDataSet(&ds);
    return f;
  };
  auto* a = add("A", {"Root/A", "Root/Outro"});
  auto* b = add("B", {"Root/B"});
  add("B2", {"Root/B"});
  // Matches the second path of A, so a field is found through any path in its list.
  EXPECT_EQ(ds.FindFieldByXPath("root/outro"), a);
  EXPECT_EQ(ds.FindFieldByXPath("ROOT/B"), b);
  EXPECT_EQ(ds.FindFieldByXPath("Root/C"), nullptr);
  auto* plain = new db::TStringField(&ds);
  plain->SetFieldName("Plain");
  plain->SetDataSet(&ds);
  EXPECT_EQ(ds.FindFieldByXPath("Root/B"), b);  // found before the plain field
  // A search that finds nothing earlier reaches the plain field, which lacks the XSD interface,
  // and the cast raises. Before that field was attached the same path gave a null pointer.
  EXPECT_THROW(ds.FindFieldByXPath("Root/C"), EIntfCastError);
}

TEST(XsdClientDataSet, DataSourceSetterNeverTakesOverAGivenSource) {
  // Allocated by hand because the test deletes the dataset itself, to observe the source that
  // outlives it.
  auto* ds = new TKvoXSDClientDataSet();
  db::TDataSource* own = ds->DataSource();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->DataSet(), ds);
  auto* outside = new db::TDataSource();
  ds->SetDataSource(outside);
  EXPECT_EQ(ds->DataSource(), outside);
  delete outside;  // freed elsewhere: the dataset goes back to its own source
  EXPECT_EQ(ds->DataSource(), own);
  // Lives on the stack, so freeing it along with the dataset would be an error; the deletion below
  // would expose that.
  db::TDataSource kept;
  ds->SetDataSource(&kept);
  // Null does not leave the dataset without a source: it returns to its own one.
  ds->SetDataSource(nullptr);
  EXPECT_EQ(ds->DataSource(), own);
  ds->SetDataSource(&kept);
  delete ds;  // does not free the given source
  // The surviving source no longer points to the deleted dataset.
  EXPECT_EQ(kept.DataSet(), nullptr);
}

TEST(XsdDatasetList, OwnsItsDataSetsAndPostsLastFirst) {
  std::vector<std::string> posts;
  TkvoXsdDatasetList list;
  TKvoXSDClientDataSet* root = MakeDataSet(list, "Root", nullptr, &posts);
  TKvoXSDClientDataSet* item = MakeDataSet(list, "Item", root, &posts);
  EXPECT_EQ(list.GetDataSetByName("item"), item);
  EXPECT_EQ(list.GetDataSetByName("Nada"), nullptr);
  EXPECT_EQ(list[0], root);
  // Root is left in insert state, so appending to Item neither posts it nor adds another master
  // record.
  root->Append();
  item->Append();
  // Works from the end of the list to its start, so Item, added after its master, is posted before
  // Root.
  list.PostDataSetsInList();
  EXPECT_EQ(posts, (std::vector<std::string>{"Item", "Root"}));
  // One dataset has a new record open and the other an edit, so cancelling is tried on both
  // states. The posted Item record stays and the new one is dropped, which leaves a count of 1.
  item->Append();
  root->Edit();
  list.CancelDataSetsInList();
  EXPECT_EQ(root->State(), db::dsBrowse);
  EXPECT_EQ(item->State(), db::dsBrowse);
  EXPECT_EQ(item->RecordCount(), 1);

  // The token is held apart from the dataset, so it can still be asked after the dataset has been
  // freed, when the pointer itself must not be touched.
  auto alive = item->LifeToken();
  auto* replacement = new TKvoXSDClientDataSet();
  list.SetItems(1, replacement);  // the replaced dataset is freed
  EXPECT_FALSE(alive->Alive());
  EXPECT_EQ(list.Items(1), replacement);
  alive = replacement->LifeToken();
  list.Delete(1);
  EXPECT_FALSE(alive->Alive());
  EXPECT_EQ(list.Count(), 1);
  alive = root->LifeToken();
  list.Clear();
  EXPECT_FALSE(alive->Alive());
  EXPECT_EQ(list.Count(), 0);
}

TEST(XsdHandlers, IdentityLookupsAndOperations) {
  TkvoXsdDatasetList list;
  TKvoXSDClientDataSet* root = MakeDataSet(list, "Root", nullptr);
  TKvoXSDClientDataSet* item = MakeDataSet(list, "Item", root);
  TkvoXsdClientDatasetHandlerList handlers;
  TkvoXsdClientDatasetHandler* h = handlers.Load(root);
  // Loading a dataset again returns its existing handler, so the three Load calls in this test
  // leave two entries.
  EXPECT_EQ(handlers.Load(root), h);
  EXPECT_EQ(h->Name(), "hndlRoot");
  TkvoXsdClientDatasetHandler* hi = handlers.Load(item);
  EXPECT_EQ(handlers.Count(), 2);
  EXPECT_EQ(handlers.HandlerByDataSet("Item"), hi);
  EXPECT_EQ(handlers.HandlerByName("hndlItem"), hi);
  EXPECT_EQ(handlers.HandlerByName("hndlitem"), nullptr);  // letter case counts here
  EXPECT_EQ(list.GetDataSetByName("ITEM"), item);          // but not there
  EXPECT_EQ(handlers.HandlerByIndex(1), hi);
  // With two handlers the valid indexes are 0 and 1; these two values lie just outside either end.
  for (int bad : {2, -1}) {
    try {
      handlers.HandlerByIndex(bad);
      ADD_FAILURE();
    } catch (const EkvoXSDException& e) {
      EXPECT_EQ(e.Message(), "Indexador \"" + std::to_string(bad) + "\" não foi encontrado.");
    }
  }

  EXPECT_EQ(hi->GetFieldList(), "Handle;Handle_Root;Valor");
  EXPECT_TRUE(hi->CampoExiste("Handle"));
  EXPECT_TRUE(hi->CampoExiste("valor"));
  EXPECT_FALSE(hi->CampoExiste("Nada"));
  EXPECT_THROW(hi->Campo("Nada"), db::EDatabaseError);
  EXPECT_THROW(hi->Editar(), db::EDatabaseError);  // nothing to edit
  h->Incluir();
  EXPECT_EQ(h->State(), db::dsInsert);
  // A second insert would add another record. The count of 1 after saving proves that the call was
  // ignored while a record was open.
  h->Incluir();  // not in browse: nothing happens
  h->Salvar();
  EXPECT_EQ(h->Count(), 1);
  h->Salvar();  // in browse: nothing happens
  h->Editar();
  h->Campo("Valor")->SetAsString("x");
  // The edit is given up, so the value goes back from "x" to the empty text that was saved.
  h->Cancelar();
  EXPECT_EQ(h->Campo("Valor")->AsString(), "");
  h->First();
  EXPECT_FALSE(h->Eof());
  h->Next();
  EXPECT_TRUE(h->Eof());

  // A handler outliving its dataset reports it instead of touching freed memory.
  list.Delete(1);
  // hi itself is still valid because the handler list owns it; only the dataset it refers to is
  // gone.
  EXPECT_THROW(hi->Count(), EkvoXSDException);
  handlers.Clear();
  EXPECT_EQ(handlers.Count(), 0);
}

// The cursor moves of a handler, over three records: each move lands on the
// record it names, and Eof follows the platform's rule (Last and a Next on
// the last record set it, Prior clears it).
TEST(XsdHandlers, CursorMovesReachTheRecordsTheyName) {
  TkvoXsdDatasetList list;
  TKvoXSDClientDataSet* root = MakeDataSet(list, "Root", nullptr);
  TkvoXsdClientDatasetHandlerList handlers;
  TkvoXsdClientDatasetHandler* h = handlers.Load(root);
  for (const char* v : {"a", "b", "c"}) {
    h->Incluir();
    h->Campo("Valor")->SetAsString(v);
    h->Salvar();
  }
  ASSERT_EQ(h->Count(), 3);
  struct Step {
    const char* move;
    std::function<void()> run;
    const char* valor;
    bool eof;
  };
  // The steps share one cursor and depend on their order: each starts where the previous one
  // stopped. Inserting or moving a step changes what the later ones must find.
  const Step steps[] = {
      {"First", [&] { h->First(); }, "a", false}, {"Next", [&] { h->Next(); }, "b", false},
      {"Last", [&] { h->Last(); }, "c", true},    {"Prior", [&] { h->Prior(); }, "b", false},
      {"Prior", [&] { h->Prior(); }, "a", false}, {"Prior at the first", [&] { h->Prior(); }, "a", false},
      {"Last", [&] { h->Last(); }, "c", true},    {"Next past the last", [&] { h->Next(); }, "c", true},
      {"First again", [&] { h->First(); }, "a", false},
  };
  for (const Step& s : steps) {
    s.run();
    EXPECT_EQ(h->Campo("Valor")->AsString(), s.valor) << s.move;
    EXPECT_EQ(h->Eof(), s.eof) << s.move;
  }
}

TEST(XsdStringList, IndexOfValue) {
  struct Case { std::vector<std::string> lines; const char* value; bool caseSensitive; int index; };
  // The value is the text after the first separator, so "a=b=c" has the value "b=c" and "a=" has
  // an empty one. A line without a separator has no matching value, which is why "x" is found at
  // index 1, in "b=x".
  const Case cases[] = {
      {{"a=x", "b=y"}, "x", false, 0},
      {{"x", "b=x"}, "x", false, 1},
      {{"a=X"}, "x", false, 0},
      {{"a=X"}, "x", true, -1},
      {{"a=b=c"}, "b=c", false, 0},
      {{"a=", "b=z"}, "", false, 0},
      {{"a=x"}, "y", false, -1},
  };
  for (const Case& c : cases) {
    TkvoXsdStringList sl;
    sl.SetCaseSensitive(c.caseSensitive);
    for (auto& l : c.lines) sl.Add(l);
    EXPECT_EQ(sl.IndexOfValue(c.value), c.index) << c.value;
  }
}

TEST(XsdUnit, CheckFileExpandsAndRequiresTheFile) {
  // An empty path is passed through, with no check that a file exists.
  EXPECT_EQ(CheckFile(""), "");
  // The random part of the name keeps concurrent runs out of each other's folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vx_checkfile_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "existe.xsd") << "x";
  // The folder sub is never created. The path must be shortened as text before the file is looked
  // for.
  std::string present = (dir / "sub" / ".." / "existe.xsd").string();
  EXPECT_EQ(CheckFile(present), (dir / "existe.xsd").string());
  std::string missing = (dir / "falta.xsd").string();
  try {
    CheckFile(missing);
    ADD_FAILURE();
  } catch (const EkvoXSDFileNotFound& e) {
    EXPECT_EQ(e.Message(), "Arquivo não encontrado: \"" + missing + "\"");
  }
  std::filesystem::remove_all(dir);
  EXPECT_STREQ(C_SIGNATURE, "Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"");
  EXPECT_EQ(ftDatabase, 3);
}

}  // namespace
}  // namespace kvo

// Dataset: state machine, navigation, events, table creation, Locate,
// bookmarks and ordering by index fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/db/DBClient.h"

namespace {

using namespace db;

// Records the overridable steps in the order they run.
class TLoggingDataSet : public TClientDataSet {
 public:
  using TClientDataSet::TClientDataSet;
  // Entries accumulate for the object's whole life, so a test that checks a later group of calls
  // has to clear the list first.
  std::vector<std::string> Log;
  // Null keeps the inherited mapping. It is consulted when fields are built, so it has to be set
  // before CreateDataSet to have an effect.
  TFieldClass ClassFor = nullptr;

 protected:
  // The entry is pushed before the inherited step, so it is present even when that step throws.
  void DoBeforeInsert() override { Log.push_back("BeforeInsert"); TClientDataSet::DoBeforeInsert(); }
  // Logs the state as well, which pins down when the change happens: the dataset still counts as
  // browsing here and is inserting by the time NewRecord is logged. The inherited method is not
  // called.
  void InternalInsert() override { Log.push_back("InternalInsert(" + StateName() + ")"); }
  // The inherited step comes first, so the entry appears only if that step returns normally, and
  // the logged state is the one after it.
  void DoOnNewRecord() override { TClientDataSet::DoOnNewRecord(); Log.push_back("NewRecord(" + StateName() + ")"); }
  void DoAfterInsert() override { Log.push_back("AfterInsert"); }
  void DoBeforePost() override { Log.push_back("BeforePost"); TClientDataSet::DoBeforePost(); }
  void DoAfterPost() override { Log.push_back("AfterPost"); }
  void DoBeforeScroll() override { Log.push_back("BeforeScroll"); }
  void DoAfterScroll() override { Log.push_back("AfterScroll"); }
  void DoBeforeCancel() override { Log.push_back("BeforeCancel"); }
  void DoAfterCancel() override { Log.push_back("AfterCancel"); }
  void DoBeforeDelete() override { Log.push_back("BeforeDelete"); }
  void DoAfterDelete() override { Log.push_back("AfterDelete"); }
  // Swaps the class for ftInteger alone; other field types still get the inherited choice even
  // when ClassFor is set.
  TFieldClass GetFieldClass(TFieldType t) const override {
    if (ClassFor && t == ftInteger) return ClassFor;
    return TClientDataSet::GetFieldClass(t);
  }

 private:
  // Two-way only: anything other than dsInsert reads as "browse", so that word in the log does not
  // by itself prove dsBrowse.
  std::string StateName() const { return State() == dsInsert ? "insert" : "browse"; }
};

// Adds definitions only. The dataset stays inactive until the caller runs CreateDataSet, which
// lets tests add further definitions first.
void MakeTable(TDataSet& ds) {
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Nome", ftString, 30);
}

// Needs an open dataset with both fields. It leaves the new record current, wherever an active
// index places it, and tests rely on that position.
void Add(TClientDataSet& ds, int id, const std::string& nome) {
  ds.Append();
  ds.FieldByName("Id")->SetAsInteger(id);
  ds.FieldByName("Nome")->SetAsString(nome);
  ds.Post();
}

// Collects the names in the current view order, so the result follows the active index. The walk
// moves the cursor, hence the bookmark taken first and restored at the end; the check skips the
// restore when no bookmark was obtained.
std::vector<std::string> Names(TDataSet& ds) {
  std::vector<std::string> out;
  TBookmark b = ds.GetBookmark();
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("Nome")->AsString());
  if (b) ds.GotoBookmark(b);
  return out;
}

TEST(DataSetStates, InsertEditCancelDeleteAndNavigation) {
  TClientDataSet ds;
  MakeTable(ds);
  EXPECT_EQ(ds.State(), dsInactive);
  ds.CreateDataSet();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof() && ds.Bof());
  Add(ds, 1, "a");
  Add(ds, 3, "c");
  ds.First();
  ds.Next();  // on "c"
  // Insert puts the new record before the current one, unlike Append. With the cursor on "c", the
  // second record, "b" becomes record 2 and "c" moves to 3.
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_FALSE(ds.IsEmpty());
  ds.FieldByName("Nome")->SetAsString("b");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "b");
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"a", "b", "c"}));

  ds.Edit();
  ds.FieldByName("Nome")->SetAsString("x");
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "x");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "b");
  EXPECT_EQ(ds.State(), dsBrowse);

  // Deleting moves the cursor to the following record: "b" was record 2 of 3, so "c" becomes
  // current.
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "c");

  ds.First();
  EXPECT_TRUE(ds.Bof());
  // Stepping back from the first record is not an error; the dataset stays there with Bof still
  // set.
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  // Last sets Eof at once, without a further Next, although a record is still current and
  // readable.
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "c");
  // Next at the end keeps the last record current, so RecNo stays 2 rather than going to 3.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 2);
  // Record numbers start at 1, and jumping to one clears the Eof left by the calls above.
  ds.SetRecNo(1);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "a");
  EXPECT_FALSE(ds.Eof());

  // Moving posts a modified record and drops an untouched new one.
  ds.Edit();
  ds.FieldByName("Nome")->SetAsString("a2");
  ds.Next();
  // Nothing is assigned to this new record, so the First that follows discards it and the list
  // shows two names, not three.
  ds.Append();
  ds.First();
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"a2", "c"}));
  // Removes the records but keeps the structure: the dataset remains usable with its two fields.
  ds.EmptyDataSet();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.FieldCount(), 2);
}

TEST(DataSetStates, WrongStatesAndNamesAreErrorsNamingTheDataSet) {
  TClientDataSet ds;
  // The name becomes the prefix of each message expected below.
  ds.SetName("Tomador");
  MakeTable(ds);
  EXPECT_THROW(ds.Append(), EDatabaseError);  // closed
  ds.CreateDataSet();
  struct Case { std::function<void()> op; std::string message; };
  // The cases share one open, empty dataset, so each failing call must leave it fit for the next.
  // Locate and SetIndexFieldNames report an unknown field even though there are no records to
  // search or sort.
  const Case cases[] = {
      {[&] { ds.Post(); }, "Tomador: Dataset não está em modo de edição ou inserção"},
      {[&] { ds.Edit(); }, "Tomador: Não é possível realizar esta operação em um dataset vazio"},
      {[&] { ds.Delete(); }, "Tomador: Não é possível realizar esta operação em um dataset vazio"},
      {[&] { ds.FieldByName("Cnpj"); }, "Tomador: Campo 'Cnpj' não encontrado"},
      {[&] { ds.Locate("Cnpj", rtl::Variant("1")); }, "Tomador: Campo 'Cnpj' não encontrado"},
      {[&] { ds.SetIndexFieldNames("Id;Nada"); }, "Tomador: Campo 'Nada' não encontrado"},
  };
  for (const Case& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // FindField answers null for an unknown name where FieldByName throws, and both ignore letter
  // case.
  EXPECT_EQ(ds.FindField("cnpj"), nullptr);
  EXPECT_EQ(ds.FindField("NOME"), ds.FieldByName("nome"));
  // The rejected "Id;Nada" left no index behind, although "Id" alone is a valid field: the list is
  // taken whole or not at all.
  EXPECT_EQ(ds.IndexFieldNames(), "");
}

TEST(DataSetStates, FailedPostKeepsTheRecordInItsEditingState) {
  TClientDataSet ds;
  ds.SetName("Rps");
  MakeTable(ds);
  ds.CreateDataSet();
  // Id is left unset after the Append below, so the first Post fails on this requirement.
  ds.FieldByName("Id")->SetRequired(true);
  ds.Append();
  ds.FieldByName("Nome")->SetAsString("pendente");
  try {
    ds.Post();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Rps: O campo 'Id' deve ter um valor");
  }
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "pendente");
  // A pending insert is not counted until its post succeeds.
  EXPECT_EQ(ds.RecordCount(), 0);
  // The second kind of failure comes from the handler, with a different exception type. The record
  // must survive it too, so that the same insert can be corrected to Id 1 and posted at the end.
  ds.BeforePost = [](TDataSet* d) {
    if (d->FieldByName("Id")->AsInteger() < 0) throw rtl::Exception("negativo");
  };
  ds.FieldByName("Id")->SetAsInteger(-1);
  EXPECT_THROW(ds.Post(), rtl::Exception);
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("Id")->SetAsInteger(1);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
}

// An edit copies nothing: the values it did not change are read from the
// record until it is posted, and the post merges both into the record.
TEST(DataSetStates, EditMergesTheChangedValuesWithTheRecordOnPost) {
  TClientDataSet ds;
  ds.SetName("Rps");
  MakeTable(ds);
  ds.FieldDefs().Add("Obs", ftString, 30);
  ds.FieldDefs().Add("Valor", ftFloat);
  ds.FieldDefs().Add("Texto", ftMemo);
  ds.CreateDataSet();
  for (int i = 1; i <= 3; ++i) {
    ds.Append();
    ds.FieldByName("Id")->SetAsInteger(i);
    ds.FieldByName("Nome")->SetAsString("n" + std::to_string(i));
    ds.FieldByName("Obs")->SetAsString("o" + std::to_string(i));
    ds.FieldByName("Valor")->SetAsFloat(i + 0.5);
    ds.Post();
  }
  ds.SetIndexFieldNames("Nome");
  ds.First();  // n1
  // Taken while the record is first in the index. It must still lead to the same record after the
  // post moves it to third place.
  TBookmark mark = ds.GetBookmark();
  ds.Edit();
  EXPECT_EQ(ds.FieldByName("Obs")->AsString(), "o1");  // read from the record
  ds.FieldByName("Nome")->SetAsString("z1");           // moves it last in the index
  // A cleared value counts as changed: it has to read as null and must not fall back to the "o1"
  // still stored in the record.
  ds.FieldByName("Obs")->Clear();
  EXPECT_TRUE(ds.FieldByName("Obs")->IsNull());
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "z1");
  EXPECT_DOUBLE_EQ(ds.FieldByName("Valor")->AsFloat(), 1.5);
  // A failed post keeps the edit as it was.
  ds.BeforePost = [](TDataSet* d) {
    // Valor is untouched at this point, so the handler sees the record's own 1.5 and refuses the
    // post. Once the edit sets 0.25, the same handler lets it through.
    if (d->FieldByName("Valor")->AsFloat() > 1) throw rtl::Exception("alto");
  };
  EXPECT_THROW(ds.Post(), rtl::Exception);
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "z1");
  EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), 1);
  ds.FieldByName("Valor")->SetAsFloat(0.25);
  ds.Post();
  ds.BeforePost = nullptr;
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"n2", "n3", "z1"}));
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), 1);
  EXPECT_TRUE(ds.FieldByName("Obs")->IsNull());
  EXPECT_DOUBLE_EQ(ds.FieldByName("Valor")->AsFloat(), 0.25);
  // RecNo counts in index order: "z1" sorts after "n2" and "n3", so the record appended first is
  // now number 3.
  EXPECT_EQ(ds.RecNo(), 3);

  // Posting an edit that changed nothing keeps every value and the position.
  ds.First();
  ds.Edit();
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "n2");
  EXPECT_EQ(ds.FieldByName("Obs")->AsString(), "o2");
  EXPECT_EQ(ds.RecNo(), 1);
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "z1");
  EXPECT_EQ(ds.RecordCount(), 3);

  // An edit that leaves the index values keeps the record's place.
  ds.First();
  ds.Next();  // n3
  ds.Edit();
  ds.FieldByName("Obs")->SetAsString("novo");
  ds.Post();
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"n2", "n3", "z1"}));
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.FieldByName("Obs")->AsString(), "novo");
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "n3");

  // Many edits of one record, long and short texts: the texts an edit
  // replaces are dropped in time, and every value stays right.
  ds.SetIndexFieldNames("");
  // Texto gets 250 characters when i is a multiple of 3 and 5 otherwise, so long and short values
  // keep replacing each other. Nome changes only at multiples of 7, starting with "z0" in round 0.
  for (int i = 0; i < 60; ++i) {
    ds.GotoBookmark(mark);
    ds.Edit();
    ds.FieldByName("Texto")->SetAsString(std::string(i % 3 == 0 ? 250 : 5, static_cast<char>('a' + i % 26)));
    if (i % 7 == 0) ds.FieldByName("Nome")->SetAsString("z" + std::to_string(i));
    ds.Post();
    ASSERT_EQ(ds.FieldByName("Texto")->AsString(), std::string(i % 3 == 0 ? 250 : 5, static_cast<char>('a' + i % 26)));
    // Integer division gives the last round that renamed the record: for i = 20, 20 / 7 * 7 is 14,
    // so "z14" must have survived the six edits since.
    ASSERT_EQ(ds.FieldByName("Nome")->AsString(), "z" + std::to_string(i / 7 * 7));
    ASSERT_DOUBLE_EQ(ds.FieldByName("Valor")->AsFloat(), 0.25);
  }
}

TEST(DataSetEvents, StepsRunInPlatformOrder) {
  TLoggingDataSet ds;
  MakeTable(ds);
  ds.CreateDataSet();
  // Runs during Append, after the state has become dsInsert, which is why it can assign a field.
  ds.OnNewRecord = [](TDataSet* d) { d->FieldByName("Id")->SetAsInteger(7); };
  ds.Append();
  EXPECT_EQ(ds.Log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "InternalInsert(browse)",
                                              "NewRecord(insert)", "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), 7);
  EXPECT_FALSE(ds.Modified());  // values set by OnNewRecord do not count
  ds.FieldByName("Nome")->SetAsString("n");
  // Drops the Append entries so that the next comparison covers only Post, Edit, Cancel and
  // Delete. Edit adds no entry because the class overrides none of its steps.
  ds.Log.clear();
  ds.Post();
  ds.Edit();
  ds.Cancel();
  ds.Delete();
  EXPECT_EQ(ds.Log, (std::vector<std::string>{"BeforePost", "AfterPost", "BeforeCancel", "AfterCancel",
                                              "BeforeDelete", "BeforeScroll", "AfterDelete",
                                              "AfterScroll"}));
  // A failing new-record step leaves the dataset browsing.
  ds.OnNewRecord = [](TDataSet*) { throw rtl::Exception("sem handle"); };
  // The exception reaches the caller, yet the half-started insert is undone, so no Cancel is
  // needed.
  EXPECT_THROW(ds.Append(), rtl::Exception);
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetStructure, CreatesFromDefinitionsOrPersistentFields) {
  TLoggingDataSet byDefs;
  // Redirects the ftInteger definition to another class, so Codigo shows that CreateDataSet asks
  // the virtual GetFieldClass instead of using a fixed mapping.
  byDefs.ClassFor = &CreateFieldOf<TLargeintField>;
  byDefs.FieldDefs().Add("Codigo", ftInteger);
  byDefs.FieldDefs().Add("Nome", ftString, 12);
  byDefs.FieldDefs().Add("Quando", ftDateTime);
  byDefs.CreateDataSet();
  EXPECT_EQ(byDefs.Fields()[0]->ClassName(), "TLargeintField");
  EXPECT_EQ(byDefs.Fields()[1]->ClassName(), "TStringField");
  EXPECT_EQ(byDefs.Fields()[1]->Size(), 12);
  EXPECT_EQ(byDefs.Fields()[2]->ClassName(), "TDateTimeField");
  rtl::TStringList names;
  byDefs.GetFieldNames(names);
  EXPECT_EQ(names.CommaText(), "Codigo,Nome,Quando");

  TClientDataSet persistent;
  // The reverse route: fields are built by hand and attached through SetDataSet, and CreateDataSet
  // derives the definitions from them. The dataset is passed to the constructor, and the test
  // deletes only one of the two fields itself.
  auto* f = new TIntegerField(&persistent);
  f->SetFieldName("Handle");
  f->SetDataSet(&persistent);
  auto* g = new TStringField(&persistent);
  g->SetFieldName("Nome");
  g->SetDataSet(&persistent);
  persistent.CreateDataSet();
  ASSERT_EQ(persistent.FieldDefs().Count(), 2);
  EXPECT_EQ(persistent.FieldDefs().Items(0).DataType, ftInteger);
  EXPECT_EQ(persistent.FieldByName("handle"), f);
  persistent.Close();
  EXPECT_EQ(persistent.FieldCount(), 2);  // persistent fields survive closing
  persistent.Open();
  EXPECT_TRUE(persistent.IsEmpty());
  delete g;  // a field freed first leaves its dataset
  EXPECT_EQ(persistent.FieldCount(), 1);

  // With neither definitions nor fields there is nothing to build from, and creation is an error
  // rather than an empty structure.
  TClientDataSet none;
  EXPECT_THROW(none.CreateDataSet(), EDatabaseError);
}

TEST(DataSetSearch, LocateWithOptionsAndSeveralKeys) {
  TClientDataSet ds;
  MakeTable(ds);
  ds.CreateDataSet();
  Add(ds, 1, "Ana Maria");
  Add(ds, 2, "ana");
  Add(ds, 3, "José");
  Add(ds, 2, "Bruno");
  struct Case {
    const char* fields;
    std::vector<rtl::Variant> values;
    TLocateOptions options;
    const char* found;  // nullptr: not found
  };
  // Each search starts with "José" current, so finding "ana" or "Ana Maria" shows that it covers
  // earlier records too. When several match, the first wins: "ANA" ignoring case finds "ana", as
  // the whole value must match, but adding loPartialKey lets the earlier "Ana Maria" match. "jo"
  // fails because a partial key alone still respects case. The text "3" is converted to the
  // field's integer type.
  const Case cases[] = {
      {"Nome", {rtl::Variant("ana")}, 0, "ana"},
      {"Nome", {rtl::Variant("ANA")}, loCaseInsensitive, "ana"},
      {"Nome", {rtl::Variant("ANA")}, loCaseInsensitive | loPartialKey, "Ana Maria"},
      {"Nome", {rtl::Variant("Ana")}, loPartialKey, "Ana Maria"},
      {"Nome", {rtl::Variant("JOSÉ")}, loCaseInsensitive, "José"},
      {"Nome", {rtl::Variant("jo")}, loPartialKey, nullptr},
      {"Id;Nome", {rtl::Variant(int32_t(2)), rtl::Variant("Bruno")}, 0, "Bruno"},
      {"Id", {rtl::Variant(int32_t(2))}, 0, "ana"},
      {"Id", {rtl::Variant("3")}, 0, "José"},
      {"Id", {rtl::Variant(int32_t(9))}, 0, nullptr},
  };
  for (const Case& c : cases) {
    ds.First();
    ds.Next();
    ds.Next();  // on "José"
    bool ok = ds.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(ok, c.found != nullptr) << c.fields;
    // A failed search must leave the cursor where it was, on "José".
    EXPECT_EQ(ds.FieldByName("Nome")->AsString(), c.found ? c.found : "José") << c.fields;
  }
  // A key that cannot be converted to the field's type raises an error instead of counting as not
  // found.
  EXPECT_THROW(ds.Locate("Id", std::vector<rtl::Variant>{rtl::Variant("x")}), rtl::EConvertError);
}

TEST(DataSetSearch, BookmarksFindTheirRecordAndRejectDeletedOnes) {
  TClientDataSet ds;
  MakeTable(ds);
  ds.CreateDataSet();
  Add(ds, 1, "a");
  Add(ds, 2, "b");
  Add(ds, 3, "c");
  ds.First();
  ds.Next();
  TBookmark b = ds.GetBookmark();
  ds.Last();
  ds.GotoBookmark(b);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "b");
  // Removes the bookmarked record itself. The bookmark must then be refused, not lead to the
  // neighbour that took its place.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(b));
  EXPECT_THROW(ds.GotoBookmark(b), EDatabaseError);
}

TEST(DataSetSearch, KeySearchOnTheIndexFields) {
  TClientDataSet ds;
  MakeTable(ds);
  ds.CreateDataSet();
  EXPECT_THROW(ds.SetKey(), EDatabaseError);  // no index
  Add(ds, 2, "b");
  Add(ds, 1, "a");
  Add(ds, 2, "c");
  ds.SetIndexFieldNames("Id;Nome");
  ds.SetKey();
  EXPECT_EQ(ds.State(), dsSetKey);
  // In dsSetKey, assignments fill the search key and leave the stored records alone, as the
  // unchanged count at the end confirms.
  ds.FieldByName("Id")->SetAsInteger(2);
  EXPECT_TRUE(ds.GotoKey());
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "b");  // only Id counts: Nome left null
  // With both index fields given, the search tells apart the two records that share Id 2.
  EXPECT_TRUE(ds.FindKey({rtl::Variant(int32_t(2)), rtl::Variant("c")}));
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "c");
  // No record has Id 3; the miss returns false and keeps "c" current.
  EXPECT_FALSE(ds.FindKey({rtl::Variant(int32_t(3))}));
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "c");
  ds.SetKey();
  // Cancel also ends key entry, returning to browsing on the same record.
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "c");
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSetOrder, IndexFieldNamesOrdersAndKeepsInsertionOrderForEqualKeys) {
  TClientDataSet ds;
  MakeTable(ds);
  ds.CreateDataSet();
  Add(ds, 2, "b1");
  Add(ds, 1, "a1");
  Add(ds, 2, "b2");
  ds.SetIndexFieldNames("Id");
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "b2");  // the current record stays current
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"a1", "b1", "b2"}));
  Add(ds, 0, "z");
  // Equal keys keep their order of arrival, so "b3" goes after "b1" and "b2".
  Add(ds, 2, "b3");
  EXPECT_EQ(ds.FieldByName("Nome")->AsString(), "b3");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"z", "a1", "b1", "b2", "b3"}));
  ds.First();
  ds.Edit();
  ds.FieldByName("Id")->SetAsInteger(5);  // moving the key moves the record
  ds.Post();
  // Raising the key of "z" from 0 to 5 takes it from first to last of five, and it stays current.
  EXPECT_EQ(ds.RecNo(), 5);
  ds.SetIndexFieldNames("Nome");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"a1", "b1", "b2", "b3", "z"}));
  ds.SetIndexFieldNames("");
  // Without an index the storage order returns. "z" is still fourth, since its key edit moved it
  // only within the index.
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"b1", "a1", "b2", "z", "b3"}));
}

// Random appends, inserts, key edits and deletions under an index: the view
// must equal the storage order (the unindexed view) sorted stably by the key.
TEST(DataSetOrder, MaintainedIndexMatchesASortOfTheStorageOrder) {
  TClientDataSet ds;
  MakeTable(ds);
  ds.CreateDataSet();
  ds.SetIndexFieldNames("Id");
  // The fixed seed makes each run perform the same sequence, so a failure can be repeated.
  std::mt19937 rng(2024);
  int serial = 0;
  for (int step = 0; step < 800; ++step) {
    int op = static_cast<int>(rng() % 10);
    // Of the ten values of op, five add, three edit a key and two delete. An empty dataset forces
    // an addition, which also keeps the remainder by RecordCount below from dividing by zero.
    if (op < 5 || ds.IsEmpty()) {
      if (op % 2) ds.Append();
      else ds.Insert();
      // Only 25 possible keys for far more records, so ties are frequent and their order is really
      // tested.
      ds.FieldByName("Id")->SetAsInteger(static_cast<int>(rng() % 25));
      // The serial makes each name unique, so comparing pairs identifies the exact record and
      // exposes two equal keys in the wrong order.
      ds.FieldByName("Nome")->SetAsString("r" + std::to_string(++serial));
      ds.Post();
    } else if (op < 8) {
      // The remainder runs from 0 to RecordCount - 1, so adding 1 gives a valid record number.
      ds.SetRecNo(1 + static_cast<int>(rng() % ds.RecordCount()));
      ds.Edit();
      ds.FieldByName("Id")->SetAsInteger(static_cast<int>(rng() % 25));
      ds.Post();
    } else {
      ds.SetRecNo(1 + static_cast<int>(rng() % ds.RecordCount()));
      ds.Delete();
    }
  }
  std::vector<std::pair<int, std::string>> indexed, reference;
  for (ds.First(); !ds.Eof(); ds.Next())
    indexed.emplace_back(ds.FieldByName("Id")->AsInteger(), ds.FieldByName("Nome")->AsString());
  // Dropping the index exposes the storage order, which serves as the input for the reference
  // sort.
  ds.SetIndexFieldNames("");
  for (ds.First(); !ds.Eof(); ds.Next())
    reference.emplace_back(ds.FieldByName("Id")->AsInteger(), ds.FieldByName("Nome")->AsString());
  // The sort has to be stable and compare the key alone; otherwise records with equal Ids could
  // lose their storage order and the reference would be wrong.
  std::stable_sort(reference.begin(), reference.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(indexed, reference);
  // Guards against a hollow pass: two nearly empty lists would match too.
  EXPECT_GT(indexed.size(), 100u);
}

}  // namespace

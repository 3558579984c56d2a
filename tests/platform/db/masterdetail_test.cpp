// Master-detail scope through a data source, checked against a linear scan.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/db/DBClient.h"

namespace {

using namespace db;

// A master "Lote" (Handle) and a detail "Rps" (Handle, Handle_Lote, Numero)
// linked through the master's data source.
struct MasterDetail : ::testing::Test {
  TClientDataSet master, detail;
  // Declared last and so destroyed first, while both datasets it connects still exist.
  TDataSource source;
  void SetUp() override {
    master.SetName("Lote");
    master.FieldDefs().Add("Handle", ftInteger);
    master.FieldDefs().Add("Nome", ftString, 10);
    master.CreateDataSet();
    detail.SetName("Rps");
    detail.FieldDefs().Add("Handle", ftInteger);
    detail.FieldDefs().Add("Handle_Lote", ftInteger);
    detail.FieldDefs().Add("Numero", ftString, 10);
    detail.CreateDataSet();
    source.SetDataSet(&master);
    // The link pairs the detail's index field with the master field: a detail is visible when its
    // Handle_Lote equals the Handle of the master's current record.
    detail.SetIndexFieldNames("Handle_Lote");
    detail.SetMasterFields("Handle");
    detail.SetMasterSource(&source);
  }
  // Leaves the new master as the current record, so details added next belong to it.
  void AddMaster(int h) {
    master.Append();
    master.FieldByName("Handle")->SetAsInteger(h);
    master.Post();
  }
  // Does not set Handle_Lote: the detail takes it from the master's current record. The master
  // must therefore stand on the right record before this is called.
  void AddDetail(const std::string& numero) {
    detail.Append();
    detail.FieldByName("Numero")->SetAsString(numero);
    detail.Post();
  }
  // Lists the details in scope in their current order and leaves the detail cursor past the last
  // one.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (detail.First(); !detail.Eof(); detail.Next()) out.push_back(detail.FieldByName("Numero")->AsString());
    return out;
  }
};

TEST_F(MasterDetail, DetailShowsAndFollowsTheMastersRecordAndTakesItsKey) {
  AddMaster(1);
  AddDetail("1a");
  AddDetail("1b");
  AddMaster(2);
  EXPECT_TRUE(detail.IsEmpty());  // the new master has no details yet
  AddDetail("2a");
  EXPECT_EQ(detail.FieldByName("Handle_Lote")->AsInteger(), 2);
  master.First();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1a", "1b"}));
  EXPECT_EQ(detail.RecordCount(), 2);
  master.Next();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"2a"}));
  // A master still being inserted already scopes its details.
  master.Append();
  // The key must be set before the detail is added, since the detail copies the value the master
  // holds at that time, even though the master is not posted yet.
  master.FieldByName("Handle")->SetAsInteger(3);
  AddDetail("3a");
  EXPECT_EQ(detail.FieldByName("Handle_Lote")->AsInteger(), 3);
  master.Post();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"3a"}));
  // Changing a detail's link moves it to another master.
  detail.Edit();
  detail.FieldByName("Handle_Lote")->SetAsInteger(1);
  detail.Post();
  EXPECT_TRUE(detail.IsEmpty());
  master.First();
  // "3a" comes last because details with equal keys keep their storage order.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1a", "1b", "3a"}));
}

TEST_F(MasterDetail, ScrollingTheMasterPostsAModifiedDetail) {
  AddMaster(1);
  AddMaster(2);
  master.First();
  detail.Append();
  detail.FieldByName("Numero")->SetAsString("x");
  // The detail is still inserting with a value written. Moving the master posts it first, under
  // key 1, so it is found again when the master returns.
  master.Next();
  EXPECT_EQ(detail.State(), dsBrowse);
  master.First();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"x"}));
}

TEST_F(MasterDetail, DisabledControlsHoldTheDetailUntilEnabled) {
  AddMaster(1);
  AddDetail("1a");
  AddMaster(2);
  master.First();
  master.DisableControls();
  master.Next();
  // The master already stands on 2, but the detail keeps the scope of 1. EnableControls then
  // brings it up to date, and 2 has no details.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1a"}));
  master.EnableControls();
  EXPECT_TRUE(detail.IsEmpty());
}

TEST_F(MasterDetail, UnlinkingShowsEveryRecordAndCircularLinksAreRefused) {
  AddMaster(1);
  AddDetail("1a");
  AddMaster(2);
  AddDetail("2a");
  detail.SetMasterSource(nullptr);
  EXPECT_EQ(detail.RecordCount(), 2);
  TDataSource detailSource;
  detailSource.SetDataSet(&detail);
  detail.SetMasterSource(&source);
  // The detail already follows the master through source, so this link would close a circle:
  // master, detail, master.
  EXPECT_THROW(master.SetMasterSource(&detailSource), EDatabaseError);
  {
    // Replaces source as the detail's link for this block only. The master stands on 2, so one
    // detail is visible until the destructor removes the link and both show again.
    TDataSource temporary;
    temporary.SetDataSet(&master);
    detail.SetMasterSource(&temporary);
    EXPECT_EQ(detail.RecordCount(), 1);
  }  // a freed source leaves the detail unlinked
  EXPECT_EQ(detail.MasterSource(), nullptr);
  EXPECT_EQ(detail.RecordCount(), 2);
}

TEST_F(MasterDetail, ScopeWithFilterCombines) {
  AddMaster(1);
  AddDetail("10");
  AddDetail("11");
  AddDetail("20");
  AddMaster(2);
  AddDetail("12");
  // Numero is a text field, so the comparison goes by characters: "05" and "10" sort before "11"
  // and are hidden, "15" and "20" pass.
  detail.SetFilter("Numero >= '11'");
  detail.SetFiltered(true);
  master.First();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"11", "20"}));
  AddDetail("05");  // hidden by the filter, kept in the table
  AddDetail("15");
  // "15" follows "20" because the scope keeps storage order and does not sort by Numero.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"11", "20", "15"}));
  master.Next();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"12"}));
  detail.SetFiltered(false);
  master.First();
  // Without the filter, master 1 shows 10, 11, 20, 05 and 15: the hidden "05" had been stored
  // under its key.
  EXPECT_EQ(detail.RecordCount(), 5);
}

TEST_F(MasterDetail, AGrandDetailFollowsThroughTheMiddleLevel) {
  TClientDataSet leaf;
  leaf.FieldDefs().Add("Handle_Rps", ftInteger);
  leaf.FieldDefs().Add("Texto", ftString, 10);
  leaf.CreateDataSet();
  TDataSource rpsSource;
  // The detail now plays both parts: it follows Lote and leads the leaf dataset through this
  // second source.
  rpsSource.SetDataSet(&detail);
  leaf.SetIndexFieldNames("Handle_Rps");
  leaf.SetMasterFields("Handle");
  leaf.SetMasterSource(&rpsSource);
  // Each Rps must be added before its leaves, because a leaf copies the Handle of the current Rps.
  auto addRps = [&](int handle) {
    detail.Append();
    detail.FieldByName("Handle")->SetAsInteger(handle);
    detail.Post();
  };
  auto addLeaf = [&](const char* text) {
    leaf.Append();
    leaf.FieldByName("Texto")->SetAsString(text);
    leaf.Post();
  };
  AddMaster(1);
  addRps(10);
  addLeaf("10a");
  addRps(11);
  addLeaf("11a");
  AddMaster(2);
  addRps(20);
  addLeaf("20a");
  addLeaf("20b");
  master.First();  // Lote 1, its first Rps (10), that Rps's leaves
  EXPECT_EQ(detail.FieldByName("Handle")->AsInteger(), 10);
  EXPECT_EQ(leaf.RecordCount(), 1);
  EXPECT_EQ(leaf.FieldByName("Texto")->AsString(), "10a");
  master.Next();
  // One step of the master moves two levels: the detail lands on Rps 20, and that move rescopes
  // the leaves to "20a" and "20b".
  EXPECT_EQ(detail.FieldByName("Handle")->AsInteger(), 20);
  EXPECT_EQ(leaf.RecordCount(), 2);
  EXPECT_EQ(leaf.FieldByName("Handle_Rps")->AsInteger(), 20);
}

// Random masters, details, link changes, other edits and deletions: the indexed scope must
// show, for every master, exactly what a linear scan of the detail table finds.
TEST_F(MasterDetail, IndexedScopeMatchesALinearScan) {
  std::mt19937 rng(12345);
  const int masters = 40;
  for (int m = 1; m <= masters; ++m) AddMaster(m);
  int serial = 0;
  for (int step = 0; step < 600; ++step) {
    master.SetRecNo(1 + static_cast<int>(rng() % masters));
    int op = static_cast<int>(rng() % 10);
    // Six draws in ten add, one relinks, one edits another field and two delete. A master without
    // details gets an addition whatever was drawn, since the other branches take a remainder by
    // RecordCount, which would be zero.
    if (op < 6 || detail.IsEmpty()) {
      AddDetail(std::to_string(++serial));
    } else if (op < 7) {
      // Record numbers start at 1 and run within the current master's scope, not over the whole
      // table.
      detail.SetRecNo(1 + static_cast<int>(rng() % detail.RecordCount()));
      detail.Edit();
      detail.FieldByName("Handle_Lote")->SetAsInteger(1 + static_cast<int>(rng() % masters));
      detail.Post();
    } else if (op < 8) {  // a value outside the link: the record keeps its place
      detail.SetRecNo(1 + static_cast<int>(rng() % detail.RecordCount()));
      detail.Edit();
      detail.FieldByName("Numero")->SetAsString(detail.FieldByName("Numero")->AsString() + "e");
      detail.Post();
    } else {
      detail.SetRecNo(1 + static_cast<int>(rng() % detail.RecordCount()));
      detail.Delete();
    }
  }
  std::map<int, std::vector<std::string>> indexed;
  for (master.First(); !master.Eof(); master.Next())
    indexed[master.FieldByName("Handle")->AsInteger()] = Shown();
  // The reference: the same table unlinked, grouped by a scan in storage order.
  detail.SetMasterSource(nullptr);
  // Clearing the index as well makes the walk follow storage order. The comparison below therefore
  // checks the order inside each master, not just which records belong to it.
  detail.SetIndexFieldNames("");
  std::map<int, std::vector<std::string>> scanned;
  // Creates an empty list for each master. The indexed map has an entry even for masters without
  // details, and the maps would differ without these.
  for (int m = 1; m <= masters; ++m) scanned[m];
  for (detail.First(); !detail.Eof(); detail.Next())
    scanned[detail.FieldByName("Handle_Lote")->AsInteger()].push_back(detail.FieldByName("Numero")->AsString());
  EXPECT_EQ(indexed, scanned);
  // Guards against a run that hardly tests anything: about 360 of the 600 steps should add a
  // detail.
  EXPECT_GT(serial, 300);
}

}  // namespace

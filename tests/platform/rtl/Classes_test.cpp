// TObject liveness, TComponent ownership and the pointer and object lists.
#include "platform/rtl/Classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rtl {
namespace {

// Records its own destruction in a shared log.
class TTracked : public TComponent {
 public:
  // Holds a reference to the log, not a copy, so the vector must outlive the component and
  // everything it owns.
  TTracked(TComponent* aOwner, std::string aLabel, std::vector<std::string>& aLog)
      : TComponent(aOwner), FLabel(std::move(aLabel)), FLog(aLog) {}
  // The body runs before the base destructor, so an owner's label is logged ahead of the labels of
  // the components it still owns.
  ~TTracked() override { FLog.push_back(FLabel); }
  std::string ClassName() const override { return "TTracked"; }

 private:
  std::string FLabel;
  std::vector<std::string>& FLog;
};

// Counts destructions in a caller's int, which must outlive the object.
class TPlain : public TObject {
 public:
  explicit TPlain(int& aCounter) : FCounter(aCounter) {}
  ~TPlain() override { ++FCounter; }

 private:
  int& FCounter;
};

TEST(TObject, LifeTokenTurnsDeadOnDestruction) {
  auto* obj = new TObject;
  // The token is held through a shared_ptr, so it can still be asked after the object is gone.
  std::shared_ptr<const TLifeToken> token = obj->LifeToken();
  EXPECT_TRUE(token->Alive());
  EXPECT_EQ(obj->LifeToken(), token);  // one token per object
  delete obj;
  EXPECT_FALSE(token->Alive());
  EXPECT_EQ(TObject().ClassName(), "TObject");
}

// The error text names the source class first and the target class second.
TEST(TPersistent, AssignFromUnrelatedClassFails) {
  TPersistent a;
  TStringList b;
  try {
    a.Assign(b);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "N\xC3\xA3o \xC3\xA9 poss\xC3\xADvel atribuir TStringList a TPersistent");
  }
}

TEST(TComponent, OwnerFreesOwnedComponentsAndFreedChildLeavesOwner) {
  std::vector<std::string> log;
  auto* root = new TTracked(nullptr, "root", log);
  auto* a = new TTracked(root, "a", log);
  auto* b = new TTracked(root, "b", log);
  // Owned by a, not by root, so root's count below stays at 2.
  auto* c = new TTracked(a, "c", log);
  a->SetName("Alfa");
  b->SetName("Beta");
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->Components(1), b);
  // Lookup by name ignores case: "ALFA" finds "Alfa".
  EXPECT_EQ(root->FindComponent("ALFA"), a);
  EXPECT_EQ(root->FindComponent("gama"), nullptr);
  EXPECT_EQ(c->Owner(), a);
  // Taken before the delete, because b itself may not be touched afterwards.
  auto tokenB = b->LifeToken();

  delete b;  // freed first: leaves its owner
  EXPECT_EQ(root->ComponentCount(), 1);
  EXPECT_EQ(root->FindComponent("Beta"), nullptr);
  EXPECT_FALSE(tokenB->Alive());
  EXPECT_THROW(root->Components(1), EListError);

  // Reaches c through a. The component b has already left its owner, so it is not freed a second
  // time.
  delete root;
  // each destructor body runs before the components it owns are freed
  EXPECT_EQ(log, (std::vector<std::string>{"b", "root", "a", "c"}));
}

TEST(TComponent, NamesMustBeIdentifiers) {
  // Letters, digits and underscores, not starting with a digit; any
  // character beyond ASCII counts as a letter (names taken from documents).
  for (const char* name : {"Alfa", "_x", "a1", "tcValores", "Id", "DescricaoMunicípio", "Ação", "A_B_9"}) {
    TComponent c;
    EXPECT_NO_THROW(c.SetName(name)) << name;
    EXPECT_EQ(c.Name(), name);
  }
  for (const char* name : {"1a", "a-b", "a.b", "a b", "a;b", "a'b", "a\"b", " a", "a:b", "9"}) {
    TComponent c;
    // A known name is stored first, so a refused one can be shown to change nothing.
    c.SetName("Antes");
    try {
      c.SetName(name);
      ADD_FAILURE() << "accepted " << name;
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), "\"" + std::string(name) + "\" não é um nome de componente válido");
    }
    EXPECT_EQ(c.Name(), "Antes") << "a refused name leaves the old one";
  }
}

TEST(TComponent, NamesAreUniqueWithinOwner) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Campo");
  // Uniqueness ignores case, so "CAMPO" clashes with "Campo".
  EXPECT_THROW(b->SetName("CAMPO"), EComponentError);
  b->SetName("Outro");
  a->SetName("campo");  // renaming itself is fine
  b->SetName("");
  a->SetName("");  // several unnamed components are fine
  TComponent other;
  other.SetName("Outro");
  // Built without an owner and named first; "Campo" is free in the owner by then because a has
  // just been unnamed.
  auto* moved = new TComponent(nullptr);
  moved->SetName("Campo");
  owner.InsertComponent(moved);
  EXPECT_EQ(moved->Owner(), &owner);
  // Removal detaches without freeing, so the test must delete the component itself; a and b remain
  // with the owner.
  owner.RemoveComponent(moved);
  EXPECT_EQ(moved->Owner(), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 2);
  delete moved;
}

TEST(TList, IndexErrorsAndOrdering) {
  TList list;
  int x = 1, y = 2, z = 3;
  list.Add(&x);
  list.Add(&y);
  // The order is now z, x, y.
  list.Insert(0, &z);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.First(), &z);
  EXPECT_EQ(list.Last(), &y);
  EXPECT_EQ(list.IndexOf(&y), 2);
  // Move takes the entry out and puts it back at the new place: z, x, y becomes x, y, z.
  list.Move(0, 2);
  EXPECT_EQ(list.Items(2), &z);
  // Exchange swaps two entries and leaves the rest: y, x, z.
  list.Exchange(0, 1);
  EXPECT_EQ(list.Items(0), &y);
  // A negative result puts the first argument earlier, so the values 2, 1, 3 sort to x, y, z.
  list.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
  EXPECT_EQ(list.Items(0), &x);
  // Remove returns the index the entry had, or -1 when it is absent.
  EXPECT_EQ(list.Remove(&y), 1);
  EXPECT_EQ(list.Remove(&y), -1);
  list.Add(nullptr);
  // Pack drops null entries: x, z, null shrinks to x, z.
  list.Pack();
  EXPECT_EQ(list.Count(), 2);
  try {
    list.Items(5);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "\xC3\x8Dndice da lista fora dos limites (5)");
  }
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_THROW(list.Insert(3, &x), EListError);
}

// The counter tells who frees what: Delete frees, Extract hands the object back alive, and leaving
// the scope frees whatever is still listed.
TEST(TObjectList, OwnsObjectsUnlessExtracted) {
  int freed = 0;
  {
    TObjectList list;
    auto* a = new TPlain(freed);
    auto* b = new TPlain(freed);
    auto* c = new TPlain(freed);
    list.Add(a);
    list.Add(b);
    list.Add(c);
    list.Delete(0);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(list.Extract(b), b);
    EXPECT_EQ(freed, 1);
    delete b;
    // After the Delete and the Extract only c is left, at index 0, so c is the object replaced.
    list.SetItems(0, new TPlain(freed));  // replacing frees the old one
    EXPECT_EQ(freed, 3);
  }
  EXPECT_EQ(freed, 4);
  // A list made with false must not free its entries; kept lives on the stack and may never be
  // deleted.
  TObjectList notOwning(false);
  TPlain kept(freed);
  notOwning.Add(&kept);
  notOwning.Clear();
  EXPECT_EQ(freed, 4);
}

TEST(TComponentList, DropsComponentsFreedElsewhere) {
  std::vector<std::string> log;
  TComponentList list(false);
  auto* a = new TTracked(nullptr, "a", log);
  auto* b = new TTracked(nullptr, "b", log);
  list.Add(a);
  list.Add(b);
  list.Add(a);
  delete a;  // every entry of it goes
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0), b);
  // The list does not own b, so Remove leaves it alive and the next line must free it.
  list.Remove(b);
  delete b;  // no longer watched: nothing to drop
  EXPECT_EQ(list.Count(), 0);
  {
    // Owns its entries by default, so the end of the scope frees "c" and logs it.
    TComponentList owning;
    owning.Add(new TTracked(nullptr, "c", log));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace rtl

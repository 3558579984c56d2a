// TObject, TPersistent, TComponent and the pointer and object lists.
#include "platform/rtl/Classes.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"

namespace rtl {

// ---------------------------------------------------------------------------
// TObject

TObject::~TObject() {
  // Holders share the token and can outlive the object; this is how they learn that it is gone.
  if (FLifeToken) FLifeToken->FAlive = false;
}

std::shared_ptr<const TLifeToken> TObject::LifeToken() const {
  // Created on first request, so an object nobody watches carries no token. Callers get a const
  // view, and later calls return the same token.
  if (!FLifeToken) FLifeToken = std::make_shared<TLifeToken>();
  return FLifeToken;
}

// ---------------------------------------------------------------------------
// TPersistent

void TPersistent::Assign(const TPersistent& aSource) {
  // The base class can copy nothing, so a class that supports assignment must override this. The
  // message names the source class first.
  throw EConvertError(Format("Não é possível atribuir %s a %s", {aSource.ClassName(), ClassName()}));
}

// ---------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* aOwner) {
  // The owner's Notification runs while only the TComponent part of this object exists, so an
  // override handling opInsert must not use it as its derived type. Without an owner, the creator
  // has to free the object.
  if (aOwner) aOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Stops RemoveComponent from calling Notification on this object while its children are being
  // freed below.
  FDestroying = true;
  // Tell the components that asked to be notified, then forget them.
  while (!FFreeNotifies.empty()) {
    // The link is stored on both sides, so both entries go before the other component is told.
    // Taking the last entry anew each time lets a Notification change the list without breaking
    // the loop.
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& theirs = other->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  // Free the owned components, last inserted first.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Detaching first clears the child's owner, so its destructor does not call back into this
    // list.
    RemoveComponent(c);
    delete c;
  }
  // Reached with an owner only when the object is freed directly; the owner's own destructor has
  // already detached it.
  if (FOwner) FOwner->RemoveComponent(this);
}

namespace {
// A component name is an identifier: letters, digits and underscores, not
// beginning with a digit. Every byte beyond ASCII is taken for a letter, so
// that names taken from documents in any language (an element named
// "DescricaoMunicípio") stay valid; blanks, punctuation and operators never are.
bool IsValidComponentName(const std::string& aName) {
  if (aName.empty() || (aName[0] >= '0' && aName[0] <= '9')) return false;
  for (const char ch : aName) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = c >= 0x80 || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}
}  // namespace

void TComponent::SetName(std::string aName) {
  if (aName == FName) return;
  // An empty name is accepted and makes the component nameless.
  if (!aName.empty() && !IsValidComponentName(aName))
    throw EComponentError(Format("\"%s\" não é um nome de componente válido", {aName}));
  // Names must be unique only among the components of one owner. Without an owner the test waits
  // until InsertComponent.
  if (!aName.empty() && FOwner) {
    TComponent* other = FOwner->FindComponent(aName);
    if (other && other != this)
      throw EComponentError(Format("Um componente com o nome %s já existe", {aName}));
  }
  FName = std::move(aName);
}

TComponent* TComponent::Components(int aIndex) const {
  if (aIndex < 0 || aIndex >= ComponentCount())
    throw EListError(Format("Índice da lista fora dos limites (%d)", {aIndex}));
  return FComponents[static_cast<std::size_t>(aIndex)];
}

TComponent* TComponent::FindComponent(std::string_view aName) const {
  // Nameless components may be many, so an empty name matches none. The search covers direct
  // components only, not theirs.
  if (aName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, aName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* aComponent) {
  if (!aComponent || aComponent->FOwner == this) return;
  // The name is tested before anything changes, so a refused component stays with its former
  // owner.
  if (!aComponent->FName.empty()) {
    TComponent* other = FindComponent(aComponent->FName);
    if (other) throw EComponentError(Format("Um componente com o nome %s já existe", {aComponent->FName}));
  }
  if (aComponent->FOwner) aComponent->FOwner->RemoveComponent(aComponent);
  FComponents.push_back(aComponent);
  aComponent->FOwner = this;
  // Sent last, when the list and FOwner already agree.
  Notification(aComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* aComponent) {
  if (!aComponent || aComponent->FOwner != this) return;
  // Sent while the component is still listed and still has its owner. If it is being destroyed,
  // its derived parts are already gone, so overrides should rely on its address alone.
  if (!FDestroying) Notification(aComponent, opRemove);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), aComponent), FComponents.end());
  aComponent->FOwner = nullptr;
}

// Registers both ways: whichever of the two is destroyed first notifies the other. Repeated calls
// add nothing, so one removal undoes any number of them.
void TComponent::FreeNotification(TComponent* aComponent) {
  if (!aComponent || aComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), aComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(aComponent);
  auto& theirs = aComponent->FFreeNotifies;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* aComponent) {
  if (!aComponent) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), aComponent), FFreeNotifies.end());
  auto& theirs = aComponent->FFreeNotifies;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent* /*aComponent*/, TOperation /*aOperation*/) {}

// ---------------------------------------------------------------------------
// TList

TList::~TList() { FItems.clear(); }

void TList::IndexError(int aIndex) const {
  throw EListError(Format("Índice da lista fora dos limites (%d)", {aIndex}));
}

void* TList::Items(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) IndexError(aIndex);
  return FItems[static_cast<std::size_t>(aIndex)];
}

void TList::SetItems(int aIndex, void* aItem) {
  if (aIndex < 0 || aIndex >= Count()) IndexError(aIndex);
  void*& slot = FItems[static_cast<std::size_t>(aIndex)];
  // Storing the same pointer again must not notify, or an owning list would delete the object it
  // keeps.
  if (slot == aItem) return;
  void* old = slot;
  // The slot changes before the notifications because an override may search the list, as
  // TComponentList does, or alter it. For that reason slot is not used after this line.
  slot = aItem;
  if (old) Notify(old, lnDeleted);
  if (aItem) Notify(aItem, lnAdded);
}

int TList::Add(void* aItem) {
  // A null item takes a place in the list but is never announced as added or deleted.
  FItems.push_back(aItem);
  if (aItem) Notify(aItem, lnAdded);
  return Count() - 1;
}

void TList::Insert(int aIndex, void* aItem) {
  // An index equal to Count is allowed and appends.
  if (aIndex < 0 || aIndex > Count()) IndexError(aIndex);
  FItems.insert(FItems.begin() + aIndex, aItem);
  if (aItem) Notify(aItem, lnAdded);
}

void TList::Delete(int aIndex) {
  if (aIndex < 0 || aIndex >= Count()) IndexError(aIndex);
  void* item = FItems[static_cast<std::size_t>(aIndex)];
  // Erased before Notify, so the handler sees the list without the item and an owned object is no
  // longer reachable here when it is deleted.
  FItems.erase(FItems.begin() + aIndex);
  if (item) Notify(item, lnDeleted);
}

// Removes the first occurrence only and returns the index it had, or -1.
int TList::Remove(void* aItem) {
  const int i = IndexOf(aItem);
  if (i >= 0) Delete(i);
  return i;
}

void* TList::Extract(void* aItem) {
  const int i = IndexOf(aItem);
  if (i < 0) return nullptr;
  FItems.erase(FItems.begin() + i);
  // lnExtracted rather than lnDeleted keeps an owning list from freeing the item, which passes to
  // the caller.
  Notify(aItem, lnExtracted);
  return aItem;
}

int TList::IndexOf(const void* aItem) const noexcept {
  const auto it = std::find(FItems.begin(), FItems.end(), aItem);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// Deletes one by one from the end so that each non-null item is notified; the count is read again
// every round because a notification may remove further items.
void TList::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

void TList::Exchange(int aIndex1, int aIndex2) {
  if (aIndex1 < 0 || aIndex1 >= Count()) IndexError(aIndex1);
  if (aIndex2 < 0 || aIndex2 >= Count()) IndexError(aIndex2);
  std::swap(FItems[static_cast<std::size_t>(aIndex1)], FItems[static_cast<std::size_t>(aIndex2)]);
}

void TList::Move(int aCurIndex, int aNewIndex) {
  if (aCurIndex == aNewIndex) return;
  if (aCurIndex < 0 || aCurIndex >= Count()) IndexError(aCurIndex);
  if (aNewIndex < 0 || aNewIndex >= Count()) IndexError(aNewIndex);
  void* item = FItems[static_cast<std::size_t>(aCurIndex)];
  FItems.erase(FItems.begin() + aCurIndex);
  // aNewIndex is the final position, after the item was taken out: Move(0, 2) turns A B C D into B
  // C A D.
  FItems.insert(FItems.begin() + aNewIndex, item);
}

void* TList::First() const { return Items(0); }
// On an empty list this asks for index -1 and raises EListError.
void* TList::Last() const { return Items(Count() - 1); }

// No notification is needed, since null items were never announced.
void TList::Pack() { FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end()); }

// A negative result puts a before b; items that compare equal keep their order. Null items reach
// aCompare too.
void TList::Sort(const std::function<int(void*, void*)>& aCompare) {
  std::stable_sort(FItems.begin(), FItems.end(), [&](void* a, void* b) { return aCompare(a, b) < 0; });
}

// ---------------------------------------------------------------------------
// TObjectList

TObjectList::~TObjectList() { Clear(); }

// Items must have been stored as TObject addresses, because the void pointer is cast straight
// back.
void TObjectList::Notify(void* aItem, TListNotification aAction) {
  if (FOwnsObjects && aAction == lnDeleted) delete static_cast<TObject*>(aItem);
}

// ---------------------------------------------------------------------------
// TComponentList

// Receives the free notifications of the listed components.
class TComponentList::TNotifier : public TComponent {
 public:
  explicit TNotifier(TComponentList& aList) : FList(aList) {}

 protected:
  // The component is already being destroyed, so it is extracted, not deleted, and repeatedly
  // because it may be listed more than once.
  void Notification(TComponent* aComponent, TOperation aOperation) override {
    if (aOperation != opRemove) return;
    while (FList.IndexOf(aComponent) >= 0) FList.Extract(aComponent);
  }

 private:
  TComponentList& FList;
};

TComponentList::TComponentList(bool aOwnsObjects)
    : TObjectList(aOwnsObjects), FNotifier(std::make_unique<TNotifier>(*this)) {}

// Clears here while this class's Notify and FNotifier still exist; in the base destructor the call
// would no longer reach them.
TComponentList::~TComponentList() { Clear(); }

void TComponentList::Notify(void* aItem, TListNotification aAction) {
  auto* c = static_cast<TComponent*>(aItem);
  if (aAction == lnAdded) {
    // Adding a component twice leaves a single subscription, which is why it ends only with the
    // last occurrence.
    FNotifier->FreeNotification(c);
  } else if (IndexOf(c) < 0) {
    // the last occurrence left the list
    FNotifier->RemoveFreeNotification(c);
  }
  // Runs last because it may delete the component, which must be unsubscribed before that. If
  // another occurrence remains, the subscription does too, and the deletion extracts it through
  // FNotifier.
  TObjectList::Notify(aItem, aAction);
}

}  // namespace rtl

// Classes: the platform's object model (TObject, TPersistent, TComponent),
// pointer and object lists, and the string lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace rtl {

class TObject;
class TStream;

// Tells whether the object that handed it out still exists. A script engine
// keeps one beside every object reference it holds, so it can tell a freed
// object from a live one without touching freed memory.
class TLifeToken {
 public:
  // False once the object was destroyed.
  bool Alive() const noexcept { return FAlive; }

 private:
  friend class TObject;
  bool FAlive = true;
};

// Root of the platform's classes: a virtual destructor, the class name, and a
// liveness token made on first request (objects never asked pay one pointer).
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  // The class name as scripts and error messages show it.
  virtual std::string ClassName() const { return "TObject"; }
  // The token that turns dead when this object is destroyed.
  std::shared_ptr<const TLifeToken> LifeToken() const;

 private:
  mutable std::shared_ptr<TLifeToken> FLifeToken;
};

// Callback with the object that raised it.
using TNotifyEvent = std::function<void(TObject* aSender)>;

// Base of objects whose content can be copied from another object.
class TPersistent : public TObject {
 public:
  std::string ClassName() const override { return "TPersistent"; }
  // Copies aSource into this object. The base raises EConvertError
  // "Não é possível atribuir <source class> a <this class>".
  virtual void Assign(const TPersistent& aSource);
};

RTL_DECLARE_EXCEPTION(EComponentError, Exception);  // duplicate or invalid component names

// What Notification reports.
enum TOperation { opInsert, opRemove };

// A component with an owner: the owner frees the components it owns when it
// is destroyed, and a component freed first leaves its owner's list.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* aOwner = nullptr);
  ~TComponent() override;
  std::string ClassName() const override { return "TComponent"; }

  // The owning component, or nullptr.
  TComponent* Owner() const noexcept { return FOwner; }
  const std::string& Name() const noexcept { return FName; }
  // Renames the component. EComponentError when the name is not an identifier
  // (letters, digits, underscores, not beginning with a digit; characters
  // beyond ASCII count as letters) or another component of the same owner
  // already has it (ignoring case); an empty name is always allowed.
  void SetName(std::string aName);
  // Free value for the host's own use.
  intptr_t Tag = 0;

  // The components this one owns, in the order they were inserted.
  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int aIndex) const;
  // The owned component with the name aName (ignoring case), or nullptr.
  TComponent* FindComponent(std::string_view aName) const;
  // Takes ownership of aComponent (removing it from its previous owner).
  void InsertComponent(TComponent* aComponent);
  // Gives up ownership of aComponent without freeing it.
  void RemoveComponent(TComponent* aComponent);

  // Asks that aComponent's Notification(this, opRemove) be called when this
  // component is destroyed.
  void FreeNotification(TComponent* aComponent);
  void RemoveFreeNotification(TComponent* aComponent);

 protected:
  // Called for inserted and removed owned components and for free notifications.
  virtual void Notification(TComponent* aComponent, TOperation aOperation);

 private:
  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  bool FDestroying = false;
};

// A list of untyped pointers; owns nothing.
class TList : public TObject {
 public:
  std::string ClassName() const override { return "TList"; }
  ~TList() override;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // The item at aIndex; EListError "Índice da lista fora dos limites (<i>)" when out of range.
  void* Items(int aIndex) const;
  void SetItems(int aIndex, void* aItem);
  // Appends aItem and returns its index.
  int Add(void* aItem);
  void Insert(int aIndex, void* aItem);
  void Delete(int aIndex);
  // Removes the first occurrence of aItem; its former index, or -1.
  int Remove(void* aItem);
  // Removes the first occurrence of aItem without notifying; aItem or nullptr.
  void* Extract(void* aItem);
  // Index of the first occurrence of aItem, or -1.
  int IndexOf(const void* aItem) const noexcept;
  void Clear();
  void Exchange(int aIndex1, int aIndex2);
  void Move(int aCurIndex, int aNewIndex);
  void* First() const;
  void* Last() const;
  // Removes the nullptr items.
  void Pack();
  // Sorts by aCompare (<0, 0, >0).
  void Sort(const std::function<int(void*, void*)>& aCompare);

 protected:
  // What happened to an item, for descendants that own or watch their items.
  enum TListNotification { lnAdded, lnExtracted, lnDeleted };
  virtual void Notify(void* /*aItem*/, TListNotification /*aAction*/) {}
  [[noreturn]] void IndexError(int aIndex) const;

 private:
  std::vector<void*> FItems;
};

// A list of objects that frees them when OwnsObjects is set (the default).
class TObjectList : public TList {
 public:
  explicit TObjectList(bool aOwnsObjects = true) : FOwnsObjects(aOwnsObjects) {}
  ~TObjectList() override;
  std::string ClassName() const override { return "TObjectList"; }

  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool aOwns) noexcept { FOwnsObjects = aOwns; }
  TObject* Items(int aIndex) const { return static_cast<TObject*>(TList::Items(aIndex)); }
  void SetItems(int aIndex, TObject* aItem) { TList::SetItems(aIndex, aItem); }
  int Add(TObject* aItem) { return TList::Add(aItem); }
  void Insert(int aIndex, TObject* aItem) { TList::Insert(aIndex, aItem); }
  int Remove(TObject* aItem) { return TList::Remove(aItem); }
  TObject* Extract(TObject* aItem) { return static_cast<TObject*>(TList::Extract(aItem)); }
  int IndexOf(const TObject* aItem) const noexcept { return TList::IndexOf(aItem); }

 protected:
  void Notify(void* aItem, TListNotification aAction) override;

 private:
  bool FOwnsObjects;
};

// A list of components that drops a component when it is freed elsewhere.
class TComponentList : public TObjectList {
 public:
  explicit TComponentList(bool aOwnsObjects = true);
  ~TComponentList() override;
  std::string ClassName() const override { return "TComponentList"; }

  TComponent* Items(int aIndex) const { return static_cast<TComponent*>(TList::Items(aIndex)); }
  int Add(TComponent* aItem) { return TList::Add(aItem); }
  void Insert(int aIndex, TComponent* aItem) { TList::Insert(aIndex, aItem); }
  int Remove(TComponent* aItem) { return TList::Remove(aItem); }
  TComponent* Extract(TComponent* aItem) { return static_cast<TComponent*>(TList::Extract(aItem)); }
  int IndexOf(const TComponent* aItem) const noexcept { return TList::IndexOf(aItem); }

 protected:
  void Notify(void* aItem, TListNotification aAction) override;

 private:
  class TNotifier;
  std::unique_ptr<TNotifier> FNotifier;
};

// How a sorted TStringList treats an added string that is already there.
enum TDuplicates {
  dupIgnore,  // the add is ignored and returns the existing index
  dupAccept,  // the string is added again
  dupError,   // EStringListError
};

// An ordered list of strings, each with an associated object, and the
// conversions between the list and one text (Text, CommaText, DelimitedText)
// and the name=value view of its lines.
class TStrings : public TPersistent {
 public:
  ~TStrings() override = default;
  std::string ClassName() const override { return "TStrings"; }

  // --- storage, provided by descendants
  virtual int Count() const noexcept = 0;
  // The string at aIndex; EStringListError "Índice da lista fora dos limites (<i>)".
  virtual const std::string& Strings(int aIndex) const = 0;
  virtual void Put(int aIndex, std::string aValue) = 0;
  virtual TObject* Objects(int aIndex) const = 0;
  virtual void PutObject(int aIndex, TObject* aObject) = 0;
  virtual void Insert(int aIndex, std::string aValue) = 0;
  virtual void InsertObject(int aIndex, std::string aValue, TObject* aObject);
  virtual void Delete(int aIndex) = 0;
  virtual void Clear() = 0;

  // --- list operations
  // Appends aValue (a sorted list inserts it in order); its index.
  virtual int Add(std::string aValue);
  virtual int AddObject(std::string aValue, TObject* aObject);
  void Append(std::string aValue) { Add(std::move(aValue)); }
  // Appends every line of aStrings with its object.
  virtual void AddStrings(const TStrings& aStrings);
  // Replaces the content with aSource's lines and objects (and its
  // delimiters, quote character and name-value separator).
  void Assign(const TPersistent& aSource) override;
  // Index of the first line equal to s (by CompareStrings), or -1.
  virtual int IndexOf(std::string_view s) const;
  // Index of the first line whose name equals aName (by CompareStrings), or -1.
  virtual int IndexOfName(std::string_view aName) const;
  // Index of the first line holding aObject, or -1.
  int IndexOfObject(const TObject* aObject) const;
  virtual void Exchange(int aIndex1, int aIndex2);
  virtual void Move(int aCurIndex, int aNewIndex);
  // True when both lists hold the same lines in the same order.
  bool Equals(const TStrings& aOther) const;

  // Suspends OnChange notifications until the matching EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return FUpdateCount; }

  // --- whole-list texts
  // The lines joined by LineBreak, with LineBreak after each line
  // (empty for an empty list).
  std::string Text() const;
  // Replaces the lines with the text split at CR LF, CR or LF (at LineBreak
  // when it was changed from CR LF); a final line break adds no empty line.
  void SetText(std::string_view aText);
  const std::string& LineBreak() const noexcept { return FLineBreak; }
  void SetLineBreak(std::string aLineBreak) { FLineBreak = std::move(aLineBreak); }

  // DelimitedText with Delimiter "," and QuoteChar '"' and no strict delimiter.
  std::string CommaText() const;
  void SetCommaText(std::string_view aText);
  // The lines joined by Delimiter; a line that holds a blank or control
  // character (any character when StrictDelimiter), QuoteChar or Delimiter is
  // quoted. A single empty line is written as two quote characters.
  std::string DelimitedText() const;
  // Replaces the lines with the items of aText separated by Delimiter (and,
  // without StrictDelimiter, by blanks, which are also trimmed around items);
  // an item starting with QuoteChar runs to the closing quote, doubled quotes
  // standing for one; a trailing Delimiter adds an empty item.
  void SetDelimitedText(std::string_view aText);
  char Delimiter() const noexcept { return FDelimiter; }
  void SetDelimiter(char c) noexcept { FDelimiter = c; }
  char QuoteChar() const noexcept { return FQuoteChar; }
  void SetQuoteChar(char c) noexcept { FQuoteChar = c; }
  bool StrictDelimiter() const noexcept { return FStrictDelimiter; }
  void SetStrictDelimiter(bool b) noexcept { FStrictDelimiter = b; }

  // --- name=value view
  char NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) noexcept { FNameValueSeparator = c; }
  // The text before the first separator of line aIndex; empty when the line has none.
  std::string Names(int aIndex) const;
  // The text after the first separator of the first line named aName; empty when none.
  std::string Values(std::string_view aName) const;
  // Sets the value of the line named aName (adding "name=value" when there is
  // none); an empty value deletes the line.
  void SetValue(std::string_view aName, std::string_view aValue);
  // The text after the first separator of line aIndex (empty when it has none).
  std::string ValueFromIndex(int aIndex) const;
  void SetValueFromIndex(int aIndex, std::string_view aValue);

  // --- files
  // Replaces the lines with the text of the file (read by ReadTextFile).
  void LoadFromFile(const std::string& aFileName);
  // Writes Text to the file as UTF-8 without a byte-order mark.
  void SaveToFile(const std::string& aFileName) const;
  // The same for the rest of a stream from its position (Streams.h).
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;

  // Compares two strings the way this list's lookups do: ignoring letter
  // case like AnsiCompareText unless a descendant says otherwise.
  virtual int CompareStrings(std::string_view a, std::string_view b) const;
  // True when CompareStrings(a, b) would be 0 (cheaper).
  virtual bool SameStrings(std::string_view a, std::string_view b) const;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Raises EStringListError "Índice da lista fora dos limites (<i>)".
  [[noreturn]] void IndexError(int aIndex) const;
  // Notifies OnChanging / OnChange unless updates are suspended.
  virtual void Changing();
  virtual void Changed();
  // Called by BeginUpdate/EndUpdate when the suspension starts (Changing)
  // and ends (Changed).
  virtual void SetUpdateState(bool aUpdating);

 private:
  int FUpdateCount = 0;
  std::string FLineBreak = "\r\n";
  char FDelimiter = ',';
  char FQuoteChar = '"';
  char FNameValueSeparator = '=';
  bool FStrictDelimiter = false;
};

// Custom ordering for TStringList::CustomSort: <0, 0, >0 for the lines at aIndex1 and aIndex2.
class TStringList;
using TStringListSortCompare = std::function<int(TStringList& aList, int aIndex1, int aIndex2)>;

// The platform's string list: a TStrings held in memory, optionally sorted.
class TStringList : public TStrings {
 public:
  TStringList() = default;
  explicit TStringList(bool aOwnsObjects) : FOwnsObjects(aOwnsObjects) {}
  ~TStringList() override;
  std::string ClassName() const override { return "TStringList"; }

  int Count() const noexcept override { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int aIndex) const override;
  // Replaces line aIndex; EStringListError "Operação não permitida em uma lista ordenada" when sorted.
  void Put(int aIndex, std::string aValue) override;
  TObject* Objects(int aIndex) const override;
  void PutObject(int aIndex, TObject* aObject) override;
  // Inserts before aIndex; EStringListError when sorted.
  void Insert(int aIndex, std::string aValue) override;
  void InsertObject(int aIndex, std::string aValue, TObject* aObject) override;
  void Delete(int aIndex) override;
  void Clear() override;
  // Appends, or in a sorted list inserts in order honouring Duplicates
  // (dupError raises EStringListError "Lista de strings não permite duplicatas").
  int Add(std::string aValue) override;
  int AddObject(std::string aValue, TObject* aObject) override;
  // Sorted lists search by Find, others scan.
  int IndexOf(std::string_view s) const override;
  int IndexOfName(std::string_view aName) const override;
  void Exchange(int aIndex1, int aIndex2) override;
  // Moves line aCurIndex with its object to aNewIndex; EStringListError when sorted.
  void Move(int aCurIndex, int aNewIndex) override;

  // Binary search of a sorted list: true when s is there; aIndex receives its
  // (first) index, or the index where it would be inserted.
  bool Find(std::string_view s, int& aIndex) const;
  // Sorts by CompareStrings (the platform's quicksort: equal lines keep no
  // particular order).
  virtual void Sort();
  // Sorts by aCompare with the same algorithm; the list is not marked Sorted.
  void CustomSort(const TStringListSortCompare& aCompare);

  bool Sorted() const noexcept { return FSorted; }
  // Sorting on turns the list sorted at once.
  void SetSorted(bool aSorted);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates d) noexcept { FDuplicates = d; }
  // Whether lookups and sorting tell letter case apart (default false). A
  // sorted list is sorted again when this changes.
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  void SetCaseSensitive(bool b);
  // Whether the list frees its objects when lines are deleted or it is freed.
  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool b) noexcept { FOwnsObjects = b; }

  int CompareStrings(std::string_view a, std::string_view b) const override;
  bool SameStrings(std::string_view a, std::string_view b) const override;

 private:
  struct TItem {
    std::string FString;
    TObject* FObject = nullptr;
  };
  void InsertItem(int aIndex, std::string aValue, TObject* aObject);
  void CheckIndex(int aIndex) const;
  void QuickSort(int aL, int aR, const TStringListSortCompare& aCompare);
  std::vector<TItem> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = dupIgnore;
};

}  // namespace rtl

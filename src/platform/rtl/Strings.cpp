// TStrings and TStringList: line storage, whole-list texts, name=value view,
// sorting and files.
#include <algorithm>
#include <cstring>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace rtl {

namespace {

// The cast matters where char is signed: without it the bytes of UTF-8 letters from 0x80 up would
// be negative and count as blanks.
inline bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }
// Blanks skipped around items without StrictDelimiter. NUL counts as one
// too, so that an embedded NUL can never stop the reader from advancing.
inline bool IsSkippable(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// ---------------------------------------------------------------------------
// TStrings

void TStrings::IndexError(int aIndex) const {
  throw EStringListError(Format("Índice da lista fora dos limites (%d)", {aIndex}));
}

void TStrings::Changing() {
  // Silent while an update is open; BeginUpdate and EndUpdate send the one pair of events for the
  // whole batch.
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TStrings::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TStrings::SetUpdateState(bool aUpdating) {
  if (aUpdating) {
    Changing();
  } else {
    Changed();
  }
}

void TStrings::BeginUpdate() {
  // The state is set before the counter rises, because Changing fires only at count 0. EndUpdate
  // mirrors this by lowering the counter first. Nested updates therefore give one OnChanging and
  // one OnChange.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored, so the counter cannot go negative.
  if (FUpdateCount == 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::InsertObject(int aIndex, std::string aValue, TObject* aObject) {
  Insert(aIndex, std::move(aValue));
  PutObject(aIndex, aObject);
}

int TStrings::Add(std::string aValue) {
  const int i = Count();
  Insert(i, std::move(aValue));
  return i;
}

int TStrings::AddObject(std::string aValue, TObject* aObject) {
  const int i = Add(std::move(aValue));
  PutObject(i, aObject);
  return i;
}

void TStrings::AddStrings(const TStrings& aStrings) {
  BeginUpdate();
  try {
    const int n = aStrings.Count();  // fixed first: aStrings may be this list
    // AddObject takes the line by value, so the copy exists before the list grows, even when a
    // list is added to itself. Object pointers are copied, not the objects.
    for (int i = 0; i < n; ++i) AddObject(aStrings.Strings(i), aStrings.Objects(i));
  } catch (...) {
    // Every BeginUpdate needs its EndUpdate on the error path too, or the list would stay silent
    // from then on. The same pattern recurs in the methods below.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TPersistent& aSource) {
  const auto* src = dynamic_cast<const TStrings*>(&aSource);
  if (!src) {
    // A source that is not a string list is left to the base class.
    TPersistent::Assign(aSource);
    return;
  }
  // Without this test, assigning a list to itself would clear the lines before they could be
  // copied.
  if (src == this) return;
  BeginUpdate();
  try {
    Clear();
    FDelimiter = src->FDelimiter;
    FQuoteChar = src->FQuoteChar;
    FNameValueSeparator = src->FNameValueSeparator;
    FStrictDelimiter = src->FStrictDelimiter;
    FLineBreak = src->FLineBreak;
    AddStrings(*src);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The default ignores case; TStringList has its own version that follows FCaseSensitive.
int TStrings::CompareStrings(std::string_view a, std::string_view b) const { return AnsiCompareText(a, b); }

bool TStrings::SameStrings(std::string_view a, std::string_view b) const { return AnsiSameText(a, b); }

int TStrings::IndexOf(std::string_view s) const {
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (SameStrings(Strings(i), s)) return i;
  return -1;
}

int TStrings::IndexOfName(std::string_view aName) const {
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    const std::string& line = Strings(i);
    const std::size_t sep = line.find(FNameValueSeparator);
    // A line without a separator has no name and cannot match. The name ends at the first
    // separator, so "a=b=c" is found under "a".
    if (sep != std::string::npos && SameStrings(std::string_view(line).substr(0, sep), aName)) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* aObject) const {
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (Objects(i) == aObject) return i;
  return -1;
}

void TStrings::Exchange(int aIndex1, int aIndex2) {
  BeginUpdate();
  try {
    // The first line and object are saved before they are overwritten.
    std::string s1 = Strings(aIndex1);
    TObject* o1 = Objects(aIndex1);
    Put(aIndex1, Strings(aIndex2));
    PutObject(aIndex1, Objects(aIndex2));
    Put(aIndex2, std::move(s1));
    PutObject(aIndex2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int aCurIndex, int aNewIndex) {
  if (aCurIndex == aNewIndex) return;
  BeginUpdate();
  try {
    std::string s = Strings(aCurIndex);
    TObject* o = Objects(aCurIndex);
    // The object is detached first, because deleting a line from a list that owns its objects
    // would free it.
    PutObject(aCurIndex, nullptr);
    Delete(aCurIndex);
    // The new index counts in the list after the removal: moving 0 to 2 in A, B, C leaves B, C and
    // then gives B, C, A.
    InsertObject(aNewIndex, std::move(s), o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TStrings::Equals(const TStrings& aOther) const {
  const int n = Count();
  if (n != aOther.Count()) return false;
  for (int i = 0; i < n; ++i)
    if (Strings(i) != aOther.Strings(i)) return false;
  return true;
}

std::string TStrings::Text() const {
  const int n = Count();
  std::size_t size = 0;
  // A first pass adds up the length so that the text is built in one allocation. The last line
  // gets a line break as well.
  for (int i = 0; i < n; ++i) size += Strings(i).size() + FLineBreak.size();
  std::string r;
  r.reserve(size);
  for (int i = 0; i < n; ++i) {
    r += Strings(i);
    r += FLineBreak;
  }
  return r;
}

void TStrings::SetText(std::string_view aText) {
  BeginUpdate();
  try {
    // The old lines go first, so aText must not point into this list's own strings.
    Clear();
    std::size_t p = 0;
    const std::size_t n = aText.size();
    // With the CRLF setting, CR, LF and CRLF each end a line. "a\n\nb" gives "a", "" and "b",
    // while a break at the very end adds no empty line.
    if (FLineBreak == "\r\n") {
      while (p < n) {
        std::size_t e = p;
        while (e < n && aText[e] != '\r' && aText[e] != '\n') ++e;
        Add(std::string(aText.substr(p, e - p)));
        p = e;
        if (p < n && aText[p] == '\r') ++p;
        if (p < n && aText[p] == '\n') ++p;
      }
    } else if (!FLineBreak.empty()) {
      // Any other line break is matched as a whole, and a CR or LF outside it stays part of the
      // line.
      while (p < n) {
        const std::size_t e = aText.find(FLineBreak, p);
        if (e == std::string_view::npos) {
          Add(std::string(aText.substr(p)));
          break;
        }
        Add(std::string(aText.substr(p, e - p)));
        p = e + FLineBreak.size();
      }
    } else if (n > 0) {
      // With no line break set, the whole text is one line.
      Add(std::string(aText));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  const int n = Count();
  // One empty line is written as a pair of quotes, since an empty text would read back as a list
  // with no lines.
  if (n == 1 && Strings(0).empty()) return std::string(2, FQuoteChar);
  std::string r;
  for (int i = 0; i < n; ++i) {
    const std::string& s = Strings(i);
    bool quote = false;
    for (char c : s) {
      // Blanks force quotes only without StrictDelimiter, because only then does the reader split
      // at them.
      if (c == FQuoteChar || c == FDelimiter || (!FStrictDelimiter && IsBlank(c))) {
        quote = true;
        break;
      }
    }
    if (i > 0) r.push_back(FDelimiter);
    if (quote) {
      r += AnsiQuotedStr(s, FQuoteChar);
    } else {
      r += s;
    }
  }
  return r;
}

void TStrings::SetDelimitedText(std::string_view aText) {
  BeginUpdate();
  try {
    // With comma, double quote and no StrictDelimiter, the text [ x , "y ""z""" ,] gives three
    // items: [x], [y "z"] and an empty one. As in SetText, the input must not point into this
    // list.
    Clear();
    const std::size_t n = aText.size();
    std::size_t p = 0;
    if (!FStrictDelimiter)
      while (p < n && IsSkippable(aText[p])) ++p;
    while (p < n) {
      std::string item;
      if (aText[p] == FQuoteChar) {
        // Quoted item: doubled quotes stand for one; runs to the closing
        // quote, or to the end of the text when there is none.
        ++p;
        while (p < n) {
          if (aText[p] == FQuoteChar) {
            if (p + 1 < n && aText[p + 1] == FQuoteChar) {
              item.push_back(FQuoteChar);
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          item.push_back(aText[p++]);
        }
      } else {
        // An unquoted item ends at the delimiter, or without StrictDelimiter also at a blank: "a
        // b,c" gives three items then, but "a b" and "c" in strict mode.
        const std::size_t start = p;
        while (p < n && aText[p] != FDelimiter && (FStrictDelimiter || !IsBlank(aText[p]))) ++p;
        item.assign(aText.substr(start, p - start));
      }
      Add(std::move(item));
      if (!FStrictDelimiter)
        while (p < n && IsSkippable(aText[p])) ++p;
      if (p < n && aText[p] == FDelimiter) {
        // A delimiter as the last character stands for one more empty item. It must be added here,
        // because the outer loop ends once the text is used up.
        if (p + 1 == n) Add(std::string());
        // Steps over the delimiter once, then over blanks unless StrictDelimiter is set.
        do {
          ++p;
        } while (p < n && !FStrictDelimiter && IsSkippable(aText[p]));
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  // DelimitedText reads its settings from the fields, so they are swapped for the comma form and
  // put back on both ways out. Although the method is const, the fields do change while it runs.
  auto* self = const_cast<TStrings*>(this);
  const char d = FDelimiter, q = FQuoteChar;
  const bool strict = FStrictDelimiter;
  self->FDelimiter = ',';
  self->FQuoteChar = '"';
  self->FStrictDelimiter = false;
  std::string r;
  try {
    r = DelimitedText();
  } catch (...) {
    self->FDelimiter = d;
    self->FQuoteChar = q;
    self->FStrictDelimiter = strict;
    throw;
  }
  self->FDelimiter = d;
  self->FQuoteChar = q;
  self->FStrictDelimiter = strict;
  return r;
}

void TStrings::SetCommaText(std::string_view aText) {
  const char d = FDelimiter, q = FQuoteChar;
  const bool strict = FStrictDelimiter;
  FDelimiter = ',';
  FQuoteChar = '"';
  FStrictDelimiter = false;
  try {
    // The change events fire inside this call, so their handlers see the comma settings rather
    // than the list's own.
    SetDelimitedText(aText);
  } catch (...) {
    FDelimiter = d;
    FQuoteChar = q;
    FStrictDelimiter = strict;
    throw;
  }
  FDelimiter = d;
  FQuoteChar = q;
  FStrictDelimiter = strict;
}

std::string TStrings::Names(int aIndex) const {
  const std::string& line = Strings(aIndex);
  const std::size_t sep = line.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

std::string TStrings::Values(std::string_view aName) const {
  const int i = IndexOfName(aName);
  if (i < 0) return {};
  const std::string& line = Strings(i);
  // IndexOfName returns only lines that hold a separator, so find cannot fail here. Everything
  // after the first one is the value: "k=a=b" gives "a=b".
  return line.substr(line.find(FNameValueSeparator) + 1);
}

void TStrings::SetValue(std::string_view aName, std::string_view aValue) {
  const int i = IndexOfName(aName);
  // An empty value removes the line, and does nothing when the name is missing.
  if (aValue.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line;
  line.reserve(aName.size() + 1 + aValue.size());
  line.append(aName);
  line.push_back(FNameValueSeparator);
  line.append(aValue);
  const auto* sl = dynamic_cast<const TStringList*>(this);
  if (i < 0) {
    Add(std::move(line));
  } else if (sl && sl->Sorted()) {
    // a sorted list cannot be written in place: the line moves to its new order
    BeginUpdate();
    try {
      TObject* o = Objects(i);
      // Taking the object off the line keeps Delete from freeing it in an owning list; AddObject
      // then attaches it again.
      PutObject(i, nullptr);
      Delete(i);
      AddObject(std::move(line), o);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  } else {
    Put(i, std::move(line));
  }
}

std::string TStrings::ValueFromIndex(int aIndex) const {
  const std::string& line = Strings(aIndex);
  const std::size_t sep = line.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

void TStrings::SetValueFromIndex(int aIndex, std::string_view aValue) {
  // Empty means delete, as in SetValue.
  if (aValue.empty()) {
    Delete(aIndex);
    return;
  }
  std::string line = Names(aIndex);
  line.push_back(FNameValueSeparator);
  line.append(aValue);
  // Put keeps the line's object, but raises on a sorted TStringList.
  Put(aIndex, std::move(line));
}

void TStrings::LoadFromFile(const std::string& aFileName) { SetText(ReadTextFile(aFileName)); }

void TStrings::SaveToFile(const std::string& aFileName) const { WriteTextFile(aFileName, Text()); }

// ---------------------------------------------------------------------------
// TStringList

namespace {
[[noreturn]] void SortedListError() {
  throw EStringListError("Operação não permitida em uma lista ordenada");
}
}  // namespace

TStringList::~TStringList() {
  // The events are dropped first, so that no handler is called on a list being destroyed.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (TItem& item : FItems) delete item.FObject;
}

void TStringList::CheckIndex(int aIndex) const {
  // IndexError throws, so code after this call can rely on a valid index.
  if (aIndex < 0 || aIndex >= Count()) IndexError(aIndex);
}

const std::string& TStringList::Strings(int aIndex) const {
  CheckIndex(aIndex);
  // The reference points into the list's storage and holds only until the list changes.
  return FItems[static_cast<std::size_t>(aIndex)].FString;
}

void TStringList::Put(int aIndex, std::string aValue) {
  // Writing in place could break the order that Find relies on. The checks come before Changing,
  // so a refused call sends no event.
  if (FSorted) SortedListError();
  CheckIndex(aIndex);
  Changing();
  FItems[static_cast<std::size_t>(aIndex)].FString = std::move(aValue);
  Changed();
}

TObject* TStringList::Objects(int aIndex) const {
  CheckIndex(aIndex);
  return FItems[static_cast<std::size_t>(aIndex)].FObject;
}

void TStringList::PutObject(int aIndex, TObject* aObject) {
  CheckIndex(aIndex);
  Changing();
  // Allowed on sorted lists, since objects play no part in the order. The previous object is not
  // freed, even in an owning list; TStrings::SetValue depends on this to detach one.
  FItems[static_cast<std::size_t>(aIndex)].FObject = aObject;
  Changed();
}

void TStringList::InsertItem(int aIndex, std::string aValue, TObject* aObject) {
  // Makes no checks of its own: InsertObject and AddObject must pass an index from 0 to Count(),
  // and one that fits the order when the list is sorted.
  Changing();
  FItems.insert(FItems.begin() + aIndex, TItem{std::move(aValue), aObject});
  Changed();
}

void TStringList::Insert(int aIndex, std::string aValue) { InsertObject(aIndex, std::move(aValue), nullptr); }

void TStringList::InsertObject(int aIndex, std::string aValue, TObject* aObject) {
  if (FSorted) SortedListError();
  // An index equal to Count() is valid here and appends, which CheckIndex would refuse.
  if (aIndex < 0 || aIndex > Count()) IndexError(aIndex);
  InsertItem(aIndex, std::move(aValue), aObject);
}

void TStringList::Delete(int aIndex) {
  CheckIndex(aIndex);
  Changing();
  TObject* obj = FItems[static_cast<std::size_t>(aIndex)].FObject;
  FItems.erase(FItems.begin() + aIndex);
  // Freed after the line is gone, so a destructor that looks at the list no longer finds the
  // object there.
  if (FOwnsObjects) delete obj;
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list sends no events.
  if (FItems.empty()) return;
  Changing();
  std::vector<TItem> old;
  // The items are moved out before their objects are freed, so the list is already empty when
  // those destructors run.
  old.swap(FItems);
  if (FOwnsObjects)
    for (TItem& item : old) delete item.FObject;
  Changed();
}

int TStringList::Add(std::string aValue) { return AddObject(std::move(aValue), nullptr); }

int TStringList::AddObject(std::string aValue, TObject* aObject) {
  int index;
  if (!FSorted) {
    index = Count();
  } else if (Find(aValue, index)) {
    // Find has set the index whether or not it found the line. With dupIgnore the existing index
    // is returned and aObject is not stored, so it stays with the caller.
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EStringListError("Lista de strings não permite duplicatas");
  }
  // Calls InsertItem directly, because InsertObject refuses sorted lists. An accepted duplicate
  // goes in front of its equals.
  InsertItem(index, std::move(aValue), aObject);
  return index;
}

int TStringList::IndexOf(std::string_view s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  int index;
  // Binary search; when equal lines exist, the first is returned, as in the linear search.
  return Find(s, index) ? index : -1;
}

int TStringList::IndexOfName(std::string_view aName) const {
  const char sep = NameValueSeparator();
  // Goes through the lines in order even when the list is sorted, since Find compares whole lines,
  // not names.
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const std::string& line = FItems[i].FString;
    // Scans each line in place: no line is copied to take its name.
    const void* hit = line.empty() ? nullptr : std::memchr(line.data(), sep, line.size());
    if (!hit) continue;
    const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    if (SameStrings(std::string_view(line.data(), len), aName)) return static_cast<int>(i);
  }
  return -1;
}

void TStringList::Exchange(int aIndex1, int aIndex2) {
  CheckIndex(aIndex1);
  CheckIndex(aIndex2);
  Changing();
  // Line and object change places together, under one pair of events instead of the four Put and
  // PutObject calls of the base version.
  std::swap(FItems[static_cast<std::size_t>(aIndex1)], FItems[static_cast<std::size_t>(aIndex2)]);
  Changed();
}

void TStringList::Move(int aCurIndex, int aNewIndex) {
  if (aCurIndex == aNewIndex) return;
  if (FSorted) SortedListError();
  CheckIndex(aCurIndex);
  CheckIndex(aNewIndex);
  Changing();
  TItem item = std::move(FItems[static_cast<std::size_t>(aCurIndex)]);
  FItems.erase(FItems.begin() + aCurIndex);
  // The item moves as a whole, so an owned object is not freed. After the erase the largest valid
  // aNewIndex equals the size, which still is a valid place to insert.
  FItems.insert(FItems.begin() + aNewIndex, std::move(item));
  Changed();
}

bool TStringList::Find(std::string_view s, int& aIndex) const {
  // Needs lines already in CompareStrings order, and does not check FSorted itself.
  int l = 0, h = Count() - 1;
  bool found = false;
  while (l <= h) {
    const int i = (l + h) / 2;
    const int c = CompareStrings(FItems[static_cast<std::size_t>(i)].FString, s);
    if (c < 0) {
      l = i + 1;
    } else {
      // A match does not stop the search; it goes on to the left to reach the first equal line. In
      // a, b, b, c, "b" gives index 1. When nothing matches, l ends at the place to insert: "d"
      // gives 4 and false.
      h = i - 1;
      if (c == 0) found = true;
    }
  }
  aIndex = l;
  return found;
}

void TStringList::QuickSort(int aL, int aR, const TStringListSortCompare& aCompare) {
  int i, j;
  do {
    i = aL;
    j = aR;
    // The pivot is kept as an index because aCompare works on positions in the list. The
    // comparison must therefore not change the list.
    int p = (aL + aR) / 2;
    do {
      while (i < aR && aCompare(*this, i, p) < 0) ++i;
      while (j > aL && aCompare(*this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(FItems[static_cast<std::size_t>(i)], FItems[static_cast<std::size_t>(j)]);
        // When the swap moves the pivot line, p follows it. In c, a, b the pivot "a" is at 1;
        // swapping 0 and 1 gives a, c, b, and p becomes 0.
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part only, and the outer loop goes on with the right part. Equal
    // lines may change their relative order.
    if (aL < j) QuickSort(aL, j, aCompare);
    aL = i;
  } while (i < aR);
}

void TStringList::CustomSort(const TStringListSortCompare& aCompare) {
  // A sorted list is left alone, since another order would break Find. SetSorted and
  // SetCaseSensitive must therefore call Sort while FSorted is false.
  if (FSorted || Count() <= 1) return;
  Changing();
  QuickSort(0, Count() - 1, aCompare);
  Changed();
}

void TStringList::Sort() {
  CustomSort([](TStringList& l, int a, int b) {
    return l.CompareStrings(l.FItems[static_cast<std::size_t>(a)].FString, l.FItems[static_cast<std::size_t>(b)].FString);
  });
}

void TStringList::SetSorted(bool aSorted) {
  if (aSorted == FSorted) return;
  // Sorts before the flag is set, or CustomSort would return at once. Duplicates already in the
  // list stay, and switching off keeps the present order.
  if (aSorted) Sort();
  FSorted = aSorted;
}

void TStringList::SetCaseSensitive(bool b) {
  if (b == FCaseSensitive) return;
  FCaseSensitive = b;
  if (FSorted) {
    // The new setting changes what CompareStrings returns, so a sorted list must be put in order
    // again for Find. The flag is lowered only so that Sort will run.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  // Sort and Find both compare through here, so the stored order and the search agree.
  return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

bool TStringList::SameStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? a == b : AnsiSameText(a, b);
}

}  // namespace rtl

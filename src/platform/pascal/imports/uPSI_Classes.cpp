// Import plugin of the Classes unit: persistent objects, components, string
// lists, lists and streams.
#include "platform/pascal/imports/uPSI_Classes.h"

#include "platform/pascal/imports/ImportSupport.h"
#include "platform/rtl/Streams.h"

namespace ps {

using namespace ps::imports;

namespace {

// Gives scripts the runtime library's objects, components, lists and streams in two steps: Pascal
// declarations for the compiler, then callbacks registered under matching Class.Member names for
// the executor. A callback unpacks the script's arguments, calls the C++ object behind Self and
// packs the result. Constructors pass their new object to ReturnMade together with the shared
// ScriptObjects record, which the owning lists update as objects change hands. The two flags
// choose declarations and bindings alike, so a member added on one side needs its counterpart on
// the other.
const char* const kPersistentDecl = R"(
type
  EComponentError = class(Exception);
  EFOpenError = class(Exception);
  EFCreateError = class(Exception);
  TPersistent = class(TObject)
    procedure Assign(Source: TPersistent);
  end;
)";

// Buffers are strings here, used as plain byte containers, so Read takes a var string. The origins
// 0, 1 and 2 are exactly the range the Seek binding accepts. File modes combine by addition:
// fmOpenReadWrite + fmShareDenyNone is 2 + $40 = $42, which reaches the TFileStream constructor as
// one number.
const char* const kStreamDecl = R"(
type
  EStreamError = class(Exception);
  EReadError = class(EStreamError);
  EWriteError = class(EStreamError);
  TStream = class(TObject)
    function Read(var Buffer: string; Count: Integer): Integer;
    function Write(const Buffer: string; Count: Integer): Integer;
    procedure ReadBuffer(var Buffer: string; Count: Integer);
    procedure WriteBuffer(const Buffer: string; Count: Integer);
    function Seek(Offset: Int64; Origin: Word): Int64;
    function CopyFrom(Source: TStream; Count: Int64): Int64;
    property Position: Int64 read write;
    property Size: Int64 read write;
  end;
  TMemoryStream = class(TStream)
    constructor Create;
    procedure Clear;
    procedure LoadFromStream(Stream: TStream);
    procedure LoadFromFile(const FileName: string);
    procedure SaveToStream(Stream: TStream);
    procedure SaveToFile(const FileName: string);
  end;
  TStringStream = class(TMemoryStream)
    constructor Create(const AString: string);
    function ReadString(Count: Integer): string;
    procedure WriteString(const AString: string);
    property DataString: string read;
  end;
  TFileStream = class(TStream)
    constructor Create(const FileName: string; Mode: Word);
    property FileName: string read;
  end;
const
  soFromBeginning = 0;
  soFromCurrent = 1;
  soFromEnd = 2;
  soBeginning = 0;
  soCurrent = 1;
  soEnd = 2;
  fmCreate = $FF00;
  fmOpenRead = 0;
  fmOpenWrite = 1;
  fmOpenReadWrite = 2;
  fmShareCompat = 0;
  fmShareExclusive = $10;
  fmShareDenyWrite = $20;
  fmShareDenyRead = $30;
  fmShareDenyNone = $40;
)";

// Builds the text in pieces so that the two TStrings members that take a TStream appear only when
// streams are declared too; otherwise the text would name an undeclared type. BindStrings receives
// the same flag and leaves out the same two callbacks.
std::string ClassesDecl(bool aStreams) {
  std::string s = R"(
type
  TDuplicates = (dupIgnore, dupAccept, dupError);
  TComponent = class(TPersistent)
    constructor Create(AOwner: TComponent);
    function FindComponent(const AName: string): TComponent;
    property Components[Index: Integer]: TComponent read;
    property ComponentCount: Integer read;
    property Name: string read write;
    property Owner: TComponent read;
    property Tag: Integer read write;
  end;
  TStrings = class(TPersistent)
    function Add(const S: string): Integer;
    function AddObject(const S: string; AObject: TObject): Integer;
    procedure Append(const S: string);
    procedure AddStrings(Strings: TStrings);
    procedure Insert(Index: Integer; const S: string);
    procedure InsertObject(Index: Integer; const S: string; AObject: TObject);
    procedure Delete(Index: Integer);
    procedure Clear;
    procedure Exchange(Index1, Index2: Integer);
    procedure Move(CurIndex, NewIndex: Integer);
    function IndexOf(const S: string): Integer;
    function IndexOfName(const Name: string): Integer;
    function IndexOfObject(AObject: TObject): Integer;
    function Equals(Strings: TStrings): Boolean;
    procedure BeginUpdate;
    procedure EndUpdate;
    procedure LoadFromFile(const FileName: string);
    procedure SaveToFile(const FileName: string);
)";
  if (aStreams)
    s += R"(
    procedure LoadFromStream(Stream: TStream);
    procedure SaveToStream(Stream: TStream);
)";
  // The directive default makes Strings the property behind plain indexing, so L[0] in a script
  // means L.Strings[0]. TList does the same with Items.
  s += R"(
    property Count: Integer read;
    property Strings[Index: Integer]: string read write; default;
    property Objects[Index: Integer]: TObject read write;
    property Names[Index: Integer]: string read;
    property Values[const Name: string]: string read write;
    property ValueFromIndex[Index: Integer]: string read write;
    property Text: string read write;
    property CommaText: string read write;
    property DelimitedText: string read write;
    property Delimiter: Char read write;
    property QuoteChar: Char read write;
    property StrictDelimiter: Boolean read write;
    property NameValueSeparator: Char read write;
    property LineBreak: string read write;
  end;
  TStringList = class(TStrings)
    constructor Create;
    function Find(const S: string; var Index: Integer): Boolean;
    procedure Sort;
    property Sorted: Boolean read write;
    property Duplicates: TDuplicates read write;
    property CaseSensitive: Boolean read write;
    property OwnsObjects: Boolean read write;
  end;
  TList = class(TObject)
    constructor Create;
    function Add(Item: TObject): Integer;
    procedure Insert(Index: Integer; Item: TObject);
    procedure Delete(Index: Integer);
    function Remove(Item: TObject): Integer;
    function Extract(Item: TObject): TObject;
    function IndexOf(Item: TObject): Integer;
    procedure Clear;
    procedure Exchange(Index1, Index2: Integer);
    procedure Move(CurIndex, NewIndex: Integer);
    function First: TObject;
    function Last: TObject;
    procedure Pack;
    property Count: Integer read;
    property Items[Index: Integer]: TObject read write; default;
  end;
  TObjectList = class(TList)
    constructor Create(AOwnsObjects: Boolean = True);
    property OwnsObjects: Boolean read write;
  end;
)";
  return s;
}

// The single-byte character of a Char or one-letter string argument.
char ByteArg(Call& c, int i) {
  // Counts bytes, not letters: ';' passes with size 1, while an empty string or a character stored
  // in two bytes raises EConvertError. Without the check, s[0] would return just the first part of
  // such a character.
  std::string s = c.Str(i);
  if (s.size() != 1) c.Engine().Fail("EConvertError", "Caractere inválido: '" + s + "' (esperado um caractere ASCII)");
  return s[0];
}

// The object a list keeps, marked as held by the list when the list frees it.
void Holding(ScriptObjects& objs, rtl::TObject* aList, rtl::TObject* aItem, bool aOwns) {
  // Nil items and lists that own nothing leave the record untouched. Callers run this after the
  // list has taken the item, so if the insertion throws, no transfer is noted for an object the
  // list never received.
  if (aItem && aOwns) objs.HandOver(aItem, aList);
}

void BindPersistent(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  e.RegisterMethod("TObject.Create", [objs](Call& c) { ReturnMade(c, objs, new rtl::TObject()); });
  e.RegisterMethod("TPersistent.Create", [objs](Call& c) { ReturnMade(c, objs, new rtl::TPersistent()); });
  e.RegisterMethod("TPersistent.Assign", [](Call& c) {
    auto* src = ArgAs<rtl::TPersistent>(c, 1);
    // The C++ Assign takes a reference, so a nil source has to stop before the dereference. The
    // message names the target's actual class to help find the failing statement.
    if (!src) c.Engine().Fail("EConvertError", "Não é possível atribuir nil a " + SelfAs<rtl::TPersistent>(c).ClassName());
    SelfAs<rtl::TPersistent>(c).Assign(*src);
  });
}

void BindComponent(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  // A constructor call carries no Self, so its first parameter, the owner, is argument 0. In
  // methods and properties Self takes that place and the first parameter is argument 1, as in
  // FindComponent below. Mixing up the two numberings reads the wrong argument.
  e.RegisterMethod("TComponent.Create", [objs](Call& c) {
    ReturnMade(c, objs, new rtl::TComponent(ArgAs<rtl::TComponent>(c, 0)));
  });
  e.RegisterMethod("TComponent.FindComponent",
                   [](Call& c) { ReturnObject(c, SelfAs<rtl::TComponent>(c).FindComponent(c.Str(1))); });
  e.RegisterProperty("TComponent.Components",
                     [](Call& c) { ReturnObject(c, SelfAs<rtl::TComponent>(c).Components(IntArg(c, 1))); });
  e.RegisterProperty("TComponent.ComponentCount",
                     [](Call& c) { c.ReturnInt(SelfAs<rtl::TComponent>(c).ComponentCount()); });
  e.RegisterProperty(
      "TComponent.Name", [](Call& c) { c.ReturnStr(SelfAs<rtl::TComponent>(c).Name()); },
      [](Call& c) { SelfAs<rtl::TComponent>(c).SetName(c.Str(1)); });
  e.RegisterProperty("TComponent.Owner", [](Call& c) { ReturnObject(c, SelfAs<rtl::TComponent>(c).Owner()); });
  // Tag is a plain field of the component, not a getter and setter pair, so both callbacks touch
  // it directly. The cast narrows or keeps the script's 64-bit integer according to the platform's
  // pointer size.
  e.RegisterProperty(
      "TComponent.Tag", [](Call& c) { c.ReturnInt(SelfAs<rtl::TComponent>(c).Tag); },
      [](Call& c) { SelfAs<rtl::TComponent>(c).Tag = static_cast<intptr_t>(c.Int(1)); });
}

// The common members are registered under TStrings and reach the object as a TStrings, which lets
// one callback serve its descendants; what TStringList adds is bound at the end. For an indexed
// property argument 1 is the index and the assigned value follows as argument 2.
void BindStrings(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs, bool aStreams) {
  using S = rtl::TStrings;
  // OwnsObjects exists on TStringList but is not used through TStrings, hence the dynamic_cast;
  // another kind of TStrings counts as not owning. The answer is worked out at each call because a
  // script can switch the flag at run time.
  auto owns = [](S& s) {
    auto* l = dynamic_cast<rtl::TStringList*>(&s);
    return l && l->OwnsObjects();
  };
  e.RegisterMethod("TStrings.Add", [](Call& c) { c.ReturnInt(SelfAs<S>(c).Add(c.Str(1))); });
  e.RegisterMethod("TStrings.AddObject", [objs, owns](Call& c) {
    S& s = SelfAs<S>(c);
    rtl::TObject* o = ArgObject(c, 2);
    // The list takes the object first and Holding notes the transfer afterwards. InsertObject and
    // the Objects setter keep the same order, so an exception from the list leaves the record as
    // it was.
    c.ReturnInt(s.AddObject(c.Str(1), o));
    Holding(*objs, &s, o, owns(s));
  });
  e.RegisterMethod("TStrings.Append", [](Call& c) { SelfAs<S>(c).Append(c.Str(1)); });
  e.RegisterMethod("TStrings.AddStrings", [](Call& c) {
    S* src = ArgAs<S>(c, 1);
    // A nil source adds nothing and raises nothing, unlike TPersistent.Assign, which refuses nil.
    if (src) SelfAs<S>(c).AddStrings(*src);
  });
  e.RegisterMethod("TStrings.Insert", [](Call& c) { SelfAs<S>(c).Insert(IntArg(c, 1), c.Str(2)); });
  e.RegisterMethod("TStrings.InsertObject", [objs, owns](Call& c) {
    S& s = SelfAs<S>(c);
    rtl::TObject* o = ArgObject(c, 3);
    s.InsertObject(IntArg(c, 1), c.Str(2), o);
    Holding(*objs, &s, o, owns(s));
  });
  e.RegisterMethod("TStrings.Delete", [](Call& c) { SelfAs<S>(c).Delete(IntArg(c, 1)); });
  e.RegisterMethod("TStrings.Clear", [](Call& c) { SelfAs<S>(c).Clear(); });
  e.RegisterMethod("TStrings.Exchange", [](Call& c) { SelfAs<S>(c).Exchange(IntArg(c, 1), IntArg(c, 2)); });
  e.RegisterMethod("TStrings.Move", [](Call& c) { SelfAs<S>(c).Move(IntArg(c, 1), IntArg(c, 2)); });
  e.RegisterMethod("TStrings.IndexOf", [](Call& c) { c.ReturnInt(SelfAs<S>(c).IndexOf(c.Str(1))); });
  e.RegisterMethod("TStrings.IndexOfName", [](Call& c) { c.ReturnInt(SelfAs<S>(c).IndexOfName(c.Str(1))); });
  e.RegisterMethod("TStrings.IndexOfObject", [](Call& c) { c.ReturnInt(SelfAs<S>(c).IndexOfObject(ArgObject(c, 1))); });
  e.RegisterMethod("TStrings.Equals", [](Call& c) {
    S* o = ArgAs<S>(c, 1);
    // Nil compares as False: the && stops before o is dereferenced.
    c.ReturnBool(o && SelfAs<S>(c).Equals(*o));
  });
  e.RegisterMethod("TStrings.BeginUpdate", [](Call& c) { SelfAs<S>(c).BeginUpdate(); });
  e.RegisterMethod("TStrings.EndUpdate", [](Call& c) { SelfAs<S>(c).EndUpdate(); });
  e.RegisterMethod("TStrings.LoadFromFile", [](Call& c) { SelfAs<S>(c).LoadFromFile(c.Str(1)); });
  e.RegisterMethod("TStrings.SaveToFile", [](Call& c) { SelfAs<S>(c).SaveToFile(c.Str(1)); });
  // Must follow the same flag as ClassesDecl, which declares these two members only when streams
  // are enabled. A nil stream makes either call do nothing.
  if (aStreams) {
    e.RegisterMethod("TStrings.LoadFromStream", [](Call& c) {
      if (auto* st = ArgAs<rtl::TStream>(c, 1)) SelfAs<S>(c).LoadFromStream(*st);
    });
    e.RegisterMethod("TStrings.SaveToStream", [](Call& c) {
      if (auto* st = ArgAs<rtl::TStream>(c, 1)) SelfAs<S>(c).SaveToStream(*st);
    });
  }
  e.RegisterProperty("TStrings.Count", [](Call& c) { c.ReturnInt(SelfAs<S>(c).Count()); });
  e.RegisterProperty(
      "TStrings.Strings", [](Call& c) { c.ReturnStr(SelfAs<S>(c).Strings(IntArg(c, 1))); },
      [](Call& c) { SelfAs<S>(c).Put(IntArg(c, 1), c.Str(2)); });
  e.RegisterProperty(
      "TStrings.Objects", [](Call& c) { ReturnObject(c, SelfAs<S>(c).Objects(IntArg(c, 1))); },
      [objs, owns](Call& c) {
        S& s = SelfAs<S>(c);
        rtl::TObject* o = ArgObject(c, 2);
        s.PutObject(IntArg(c, 1), o);
        Holding(*objs, &s, o, owns(s));
      });
  e.RegisterProperty("TStrings.Names", [](Call& c) { c.ReturnStr(SelfAs<S>(c).Names(IntArg(c, 1))); });
  // Here the index is a string: argument 1 is the name to look up and argument 2, in the setter,
  // the value to store for it.
  e.RegisterProperty(
      "TStrings.Values", [](Call& c) { c.ReturnStr(SelfAs<S>(c).Values(c.Str(1))); },
      [](Call& c) { SelfAs<S>(c).SetValue(c.Str(1), c.Str(2)); });
  e.RegisterProperty(
      "TStrings.ValueFromIndex", [](Call& c) { c.ReturnStr(SelfAs<S>(c).ValueFromIndex(IntArg(c, 1))); },
      [](Call& c) { SelfAs<S>(c).SetValueFromIndex(IntArg(c, 1), c.Str(2)); });
  e.RegisterProperty(
      "TStrings.Text", [](Call& c) { c.ReturnStr(SelfAs<S>(c).Text()); },
      [](Call& c) { SelfAs<S>(c).SetText(c.Str(1)); });
  e.RegisterProperty(
      "TStrings.CommaText", [](Call& c) { c.ReturnStr(SelfAs<S>(c).CommaText()); },
      [](Call& c) { SelfAs<S>(c).SetCommaText(c.Str(1)); });
  e.RegisterProperty(
      "TStrings.DelimitedText", [](Call& c) { c.ReturnStr(SelfAs<S>(c).DelimitedText()); },
      [](Call& c) { SelfAs<S>(c).SetDelimitedText(c.Str(1)); });
  // The cast to unsigned char keeps bytes above 127 positive. Where char is signed, byte $A7 would
  // otherwise widen to -89 instead of 167. QuoteChar and NameValueSeparator need the cast for the
  // same reason.
  e.RegisterProperty(
      "TStrings.Delimiter", [](Call& c) { c.Return(Value::Char(static_cast<unsigned char>(SelfAs<S>(c).Delimiter()))); },
      [](Call& c) { SelfAs<S>(c).SetDelimiter(ByteArg(c, 1)); });
  e.RegisterProperty(
      "TStrings.QuoteChar", [](Call& c) { c.Return(Value::Char(static_cast<unsigned char>(SelfAs<S>(c).QuoteChar()))); },
      [](Call& c) { SelfAs<S>(c).SetQuoteChar(ByteArg(c, 1)); });
  e.RegisterProperty(
      "TStrings.StrictDelimiter", [](Call& c) { c.ReturnBool(SelfAs<S>(c).StrictDelimiter()); },
      [](Call& c) { SelfAs<S>(c).SetStrictDelimiter(c.Bool(1)); });
  e.RegisterProperty(
      "TStrings.NameValueSeparator",
      [](Call& c) { c.Return(Value::Char(static_cast<unsigned char>(SelfAs<S>(c).NameValueSeparator()))); },
      [](Call& c) { SelfAs<S>(c).SetNameValueSeparator(ByteArg(c, 1)); });
  e.RegisterProperty(
      "TStrings.LineBreak", [](Call& c) { c.ReturnStr(SelfAs<S>(c).LineBreak()); },
      [](Call& c) { SelfAs<S>(c).SetLineBreak(c.Str(1)); });

  using L = rtl::TStringList;
  e.RegisterMethod("TStringList.Create", [objs](Call& c) {
    ReturnMade(c, objs, new rtl::TStringList());
  });
  // Self is argument 0 and S argument 1, so the var parameter Index is argument 2. It is written
  // back whether or not the string was found, with 0 as its value if Find leaves idx alone.
  e.RegisterMethod("TStringList.Find", [](Call& c) {
    int idx = 0;
    bool found = SelfAs<L>(c).Find(c.Str(1), idx);
    c.VarArg(2) = Value::Int(idx);
    c.ReturnBool(found);
  });
  e.RegisterMethod("TStringList.Sort", [](Call& c) { SelfAs<L>(c).Sort(); });
  e.RegisterProperty(
      "TStringList.Sorted", [](Call& c) { c.ReturnBool(SelfAs<L>(c).Sorted()); },
      [](Call& c) { SelfAs<L>(c).SetSorted(c.Bool(1)); });
  e.RegisterProperty(
      "TStringList.Duplicates", [](Call& c) { c.ReturnInt(SelfAs<L>(c).Duplicates()); },
      [](Call& c) {
        int64_t d = c.Int(1);
        // The script passes the enumeration as an ordinal, so the range is checked before the
        // cast: 0, 1 and 2 stand for dupIgnore, dupAccept and dupError, and 3 raises. The order of
        // TDuplicates in ClassesDecl has to match the C++ enumeration.
        if (d < rtl::dupIgnore || d > rtl::dupError) c.Engine().Fail("ERangeError", "Valor de Duplicates fora do intervalo");
        SelfAs<L>(c).SetDuplicates(static_cast<rtl::TDuplicates>(d));
      });
  e.RegisterProperty(
      "TStringList.CaseSensitive", [](Call& c) { c.ReturnBool(SelfAs<L>(c).CaseSensitive()); },
      [](Call& c) { SelfAs<L>(c).SetCaseSensitive(c.Bool(1)); });
  e.RegisterProperty(
      "TStringList.OwnsObjects", [](Call& c) { c.ReturnBool(SelfAs<L>(c).OwnsObjects()); },
      [objs](Call& c) {
        L& l = SelfAs<L>(c);
        // Set before the loop, because the loop reads the flag back from the list to choose the
        // direction of the transfer.
        l.SetOwnsObjects(c.Bool(1));
        // Holding looks at the flag only when an object is put in, so objects already in the list
        // need their record changed here. With strings A, B and C where only B has no object,
        // turning the flag on hands over the objects of A and C, and turning it off takes those
        // two back.
        for (int i = 0; i < l.Count(); ++i) {
          if (!l.Objects(i)) continue;
          if (l.OwnsObjects()) objs->HandOver(l.Objects(i), &l);
          else objs->TakeBack(l.Objects(i));
        }
      });
}

void BindLists(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  using L = rtl::TList;
  // The TList callbacks serve TObjectList as well, and only the latter can own its items. A plain
  // TList fails the cast and so never causes a transfer to be recorded.
  auto owns = [](L& l) {
    auto* o = dynamic_cast<rtl::TObjectList*>(&l);
    return o && o->OwnsObjects();
  };
  // The list hands back untyped pointers. Casting them to TObject is valid because the Add, Insert
  // and Items callbacks store what ArgObject returned, a TObject pointer; storing a pointer of
  // another type would break this.
  auto item = [](void* p) { return static_cast<rtl::TObject*>(p); };
  e.RegisterMethod("TList.Create", [objs](Call& c) {
    ReturnMade(c, objs, new rtl::TList());
  });
  e.RegisterMethod("TObjectList.Create", [objs](Call& c) {
    // The bindings apply the declared default themselves: with no argument the list owns its
    // objects, and Create(False) makes one that does not.
    ReturnMade(c, objs, new rtl::TObjectList(c.Count() > 0 ? c.Bool(0) : true));
  });
  e.RegisterMethod("TList.Add", [objs, owns](Call& c) {
    L& l = SelfAs<L>(c);
    rtl::TObject* o = ArgObject(c, 1);
    // As with the string lists, the item goes in before the transfer is recorded. Insert and the
    // Items setter follow the same order.
    c.ReturnInt(l.Add(o));
    Holding(*objs, &l, o, owns(l));
  });
  e.RegisterMethod("TList.Insert", [objs, owns](Call& c) {
    L& l = SelfAs<L>(c);
    rtl::TObject* o = ArgObject(c, 2);
    l.Insert(IntArg(c, 1), o);
    Holding(*objs, &l, o, owns(l));
  });
  e.RegisterMethod("TList.Delete", [](Call& c) { SelfAs<L>(c).Delete(IntArg(c, 1)); });
  e.RegisterMethod("TList.Remove", [](Call& c) { c.ReturnInt(SelfAs<L>(c).Remove(ArgObject(c, 1))); });
  e.RegisterMethod("TList.Extract", [objs, item](Call& c) {
    rtl::TObject* o = item(SelfAs<L>(c).Extract(ArgObject(c, 1)));
    // Extraction removes the item from the list without giving up the object, so the record moves
    // back from the list before the object is returned to the script. A null result has no record
    // to change and is passed on as it is.
    if (o) objs->TakeBack(o);
    ReturnObject(c, o);
  });
  e.RegisterMethod("TList.IndexOf", [](Call& c) { c.ReturnInt(SelfAs<L>(c).IndexOf(ArgObject(c, 1))); });
  e.RegisterMethod("TList.Clear", [](Call& c) { SelfAs<L>(c).Clear(); });
  e.RegisterMethod("TList.Exchange", [](Call& c) { SelfAs<L>(c).Exchange(IntArg(c, 1), IntArg(c, 2)); });
  e.RegisterMethod("TList.Move", [](Call& c) { SelfAs<L>(c).Move(IntArg(c, 1), IntArg(c, 2)); });
  e.RegisterMethod("TList.First", [item](Call& c) { ReturnObject(c, item(SelfAs<L>(c).First())); });
  e.RegisterMethod("TList.Last", [item](Call& c) { ReturnObject(c, item(SelfAs<L>(c).Last())); });
  e.RegisterMethod("TList.Pack", [](Call& c) { SelfAs<L>(c).Pack(); });
  e.RegisterProperty("TList.Count", [](Call& c) { c.ReturnInt(SelfAs<L>(c).Count()); });
  e.RegisterProperty(
      "TList.Items", [item](Call& c) { ReturnObject(c, item(SelfAs<L>(c).Items(IntArg(c, 1)))); },
      [objs, owns](Call& c) {
        L& l = SelfAs<L>(c);
        rtl::TObject* o = ArgObject(c, 2);
        l.SetItems(IntArg(c, 1), o);
        Holding(*objs, &l, o, owns(l));
      });
  e.RegisterProperty(
      "TObjectList.OwnsObjects", [](Call& c) { c.ReturnBool(SelfAs<rtl::TObjectList>(c).OwnsObjects()); },
      [objs](Call& c) {
        auto& l = SelfAs<rtl::TObjectList>(c);
        // Works as the string list's setter does: first the flag, then one pass that moves the
        // record of every item that is not nil. Leaving out the pass would make the record
        // disagree with what the list now frees.
        l.SetOwnsObjects(c.Bool(1));
        for (int i = 0; i < l.Count(); ++i) {
          if (!l.Items(i)) continue;
          if (l.OwnsObjects()) objs->HandOver(l.Items(i), &l);
          else objs->TakeBack(l.Items(i));
        }
      });
}

// Bytes of a Buffer argument: at most Count of them, and no more than it holds.
int64_t ClampCount(Call& c, int64_t aCount, size_t aHave) {
  // Refused before the comparison with the buffer size, since a negative Count would win the
  // minimum below and travel on as the length. For valid input, Count 10 over a buffer of 3 bytes
  // gives 3.
  if (aCount < 0) c.Engine().Fail("EStreamError", "Quantidade de bytes negativa");
  return std::min<int64_t>(aCount, static_cast<int64_t>(aHave));
}

// Script strings act as byte buffers in these callbacks. They are handled with an explicit length,
// so zero bytes inside them survive. The checked forms ReadBuffer and WriteBuffer throw when the
// full count is not available, whereas Read and Write settle for fewer bytes and return the
// number.
void BindStreams(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  using T = rtl::TStream;
  e.RegisterMethod("TStream.Read", [](Call& c) {
    int64_t n = c.Int(2);
    if (n < 0) c.Engine().Fail("EStreamError", "Quantidade de bytes negativa");
    T& s = SelfAs<T>(c);
    // Sizes the buffer by what is left, not by what the script asked for, so a huge Count costs no
    // memory. With Size 10 and Position 7, a Count of 100 allocates 3 bytes; with Position 12 the
    // difference is -2 and the inner maximum turns it into 0.
    std::string buf(static_cast<size_t>(std::min<int64_t>(n, std::max<int64_t>(0, s.Size() - s.Position()))), '\0');
    int64_t got = s.Read(buf.data(), static_cast<int64_t>(buf.size()));
    // Read may deliver fewer bytes than the buffer holds, and the tail would then still be zero
    // fill. Trimming makes the string's length equal the returned count. The script's old string
    // is replaced as a whole, not overwritten in part.
    buf.resize(static_cast<size_t>(got));
    c.VarArg(1) = Value::Str(std::move(buf));
    c.ReturnInt(got);
  });
  e.RegisterMethod("TStream.ReadBuffer", [](Call& c) {
    int64_t n = c.Int(2);
    if (n < 0) c.Engine().Fail("EStreamError", "Quantidade de bytes negativa");
    T& s = SelfAs<T>(c);
    // Tested before allocating and before touching the var argument, so a failed call leaves the
    // script's string unchanged. With Size 10 and Position 7, a Count of 4 throws because only 3
    // bytes remain.
    if (s.Size() - s.Position() < n) throw rtl::EReadError("Erro de leitura do stream");
    std::string buf(static_cast<size_t>(n), '\0');
    s.ReadBuffer(buf.data(), n);
    c.VarArg(1) = Value::Str(std::move(buf));
  });
  e.RegisterMethod("TStream.Write", [](Call& c) {
    std::string b = c.Str(1);
    // Write shortens an excessive Count to the string's length: Write('abc', 10) passes 3 bytes
    // on. The stream's own result is returned, which may be smaller still.
    int64_t n = ClampCount(c, c.Int(2), b.size());
    c.ReturnInt(SelfAs<T>(c).Write(b.data(), n));
  });
  e.RegisterMethod("TStream.WriteBuffer", [](Call& c) {
    std::string b = c.Str(1);
    int64_t n = c.Int(2);
    // WriteBuffer does not shorten: WriteBuffer('abc', 10) throws. The comparison also protects
    // b.data(), which must not be read beyond the string's end.
    if (n < 0 || n > static_cast<int64_t>(b.size())) throw rtl::EWriteError("Erro de escrita do stream");
    SelfAs<T>(c).WriteBuffer(b.data(), n);
  });
  e.RegisterMethod("TStream.Seek", [](Call& c) {
    int64_t o = c.Int(2);
    // The origin arrives as any integer and has to be 0, 1 or 2 before it is cast to the
    // enumeration.
    if (o < rtl::soBeginning || o > rtl::soEnd) c.Engine().Fail("EStreamError", "Origem de Seek inválida");
    c.ReturnInt(SelfAs<T>(c).Seek(c.Int(1), static_cast<rtl::TSeekOrigin>(o)));
  });
  e.RegisterMethod("TStream.CopyFrom", [](Call& c) {
    T* src = ArgAs<T>(c, 1);
    // A copy without a source raises, while LoadFromStream and SaveToStream below quietly ignore
    // nil.
    if (!src) c.Engine().Fail("EStreamError", "Stream de origem nulo");
    c.ReturnInt(SelfAs<T>(c).CopyFrom(*src, c.Int(2)));
  });
  e.RegisterProperty(
      "TStream.Position", [](Call& c) { c.ReturnInt(SelfAs<T>(c).Position()); },
      [](Call& c) { SelfAs<T>(c).SetPosition(c.Int(1)); });
  e.RegisterProperty(
      "TStream.Size", [](Call& c) { c.ReturnInt(SelfAs<T>(c).Size()); },
      [](Call& c) {
        // Only negative sizes are refused here; the stream itself decides about the rest.
        if (c.Int(1) < 0) c.Engine().Fail("EStreamError", "Tamanho de stream negativo");
        SelfAs<T>(c).SetSize(c.Int(1));
      });

  using M = rtl::TMemoryStream;
  e.RegisterMethod("TMemoryStream.Create", [objs](Call& c) {
    ReturnMade(c, objs, new rtl::TMemoryStream());
  });
  e.RegisterMethod("TMemoryStream.Clear", [](Call& c) { SelfAs<M>(c).Clear(); });
  e.RegisterMethod("TMemoryStream.LoadFromStream", [](Call& c) {
    if (auto* s = ArgAs<T>(c, 1)) SelfAs<M>(c).LoadFromStream(*s);
  });
  e.RegisterMethod("TMemoryStream.SaveToStream", [](Call& c) {
    if (auto* s = ArgAs<T>(c, 1)) SelfAs<M>(c).SaveToStream(*s);
  });
  e.RegisterMethod("TMemoryStream.LoadFromFile", [](Call& c) { SelfAs<M>(c).LoadFromFile(c.Str(1)); });
  e.RegisterMethod("TMemoryStream.SaveToFile", [](Call& c) { SelfAs<M>(c).SaveToFile(c.Str(1)); });

  using SS = rtl::TStringStream;
  e.RegisterMethod("TStringStream.Create", [objs](Call& c) {
    // Without an argument the stream starts from an empty string.
    ReturnMade(c, objs, new rtl::TStringStream(c.Count() > 0 ? c.Str(0) : std::string()));
  });
  e.RegisterMethod("TStringStream.ReadString", [](Call& c) {
    if (c.Int(1) < 0) c.Engine().Fail("EStreamError", "Quantidade de bytes negativa");
    c.ReturnStr(SelfAs<SS>(c).ReadString(c.Int(1)));
  });
  e.RegisterMethod("TStringStream.WriteString", [](Call& c) { SelfAs<SS>(c).WriteString(c.Str(1)); });
  e.RegisterProperty("TStringStream.DataString", [](Call& c) { c.ReturnStr(SelfAs<SS>(c).DataString()); });

  // If the constructor throws, for instance because the file cannot be opened, ReturnMade is never
  // reached and no object is recorded.
  e.RegisterMethod("TFileStream.Create", [objs](Call& c) {
    ReturnMade(c, objs, new rtl::TFileStream(c.Str(0), static_cast<unsigned>(c.Int(1))));
  });
  e.RegisterProperty("TFileStream.FileName", [](Call& c) { c.ReturnStr(SelfAs<rtl::TFileStream>(c).FileName()); });
}

}  // namespace

// Order matters: TComponent and TStrings derive from TPersistent, and with streams on the class
// text names TStream, so both must be declared first. Set the flags before this call and leave
// them alone until ExecImport1 has run, which reads them again to bind the same members.
void TPSImport_Classes::CompileImport1(TPSPascalCompiler& aCompiler) {
  aCompiler.AddDeclarations(kPersistentDecl, "Classes");
  if (EnableStreams) aCompiler.AddDeclarations(kStreamDecl, "Classes.Streams");
  if (EnableClasses) aCompiler.AddDeclarations(ClassesDecl(EnableStreams), "Classes");
}

// Registers the ancestry of the declared classes, then the callbacks, then the pairs of C++ class
// and script name. Each flag is tested in the same way as in CompileImport1, so that what was
// declared is also bound.
void TPSImport_Classes::ExecImport1(TPSExec& aExec) {
  RegisterAncestry(kPersistentDecl);
  if (EnableStreams) RegisterAncestry(kStreamDecl);
  if (EnableClasses) {
    // both forms of the text made once, so that they are known by address
    static const std::string kWithStreams = ClassesDecl(true), kWithoutStreams = ClassesDecl(false);
    RegisterAncestry((EnableStreams ? kWithStreams : kWithoutStreams).c_str());
  }
  // The callbacks that create or transfer objects capture copies of this shared pointer, so the
  // record lives at least as long as they do.
  auto objs = ObjectsOf(aExec.Engine());
  BindFree(aExec, objs);
  BindPersistent(aExec, objs);
  if (EnableStreams) {
    BindStreams(aExec, objs);
    // The declaration gives TStream no constructor. The last argument names the classes a script
    // can create in its place, so extend that text when a new stream class is bound.
    BindAbstractConstructor(aExec, "TStream", "TMemoryStream, TStringStream ou TFileStream");
  }
  if (EnableClasses) {
    BindAbstractConstructor(aExec, "TStrings", "TStringList");
    BindComponent(aExec, objs);
    BindStrings(aExec, objs, EnableStreams);
    BindLists(aExec, objs);
  }
  // These pairs are registered whatever the flags say, so the C++ classes have their script names
  // even when their members are not bound.
  RegisterClassType<rtl::TPersistent>(aExec, "TPersistent");
  RegisterClassType<rtl::TComponent>(aExec, "TComponent");
  RegisterClassType<rtl::TStrings>(aExec, "TStrings");
  RegisterClassType<rtl::TStringList>(aExec, "TStringList");
  RegisterClassType<rtl::TList>(aExec, "TList");
  RegisterClassType<rtl::TObjectList>(aExec, "TObjectList");
}

}  // namespace ps

// Import plugin of the DB unit: fields, field lists and definitions,
// datasets, data sources.
#include "platform/pascal/imports/uPSI_DB.h"

#include "platform/db/DB.h"
#include "platform/pascal/imports/ImportSupport.h"

namespace ps {

using namespace ps::imports;

namespace {

// Gives scripts the dataset layer: fields, field lists and definitions, data sources and datasets.
// The one declaration text feeds the compiler, and later the executor's ancestry, while the
// callbacks translate between script values and the db classes. Enumerations cross as ordinals and
// option sets as bit masks, so the order of names in the text must match the C++ enumerations.
// Field lists and definitions have no script object of their own: their values carry the dataset.
// The text also names TComponent and TStrings, so the Classes declarations have to be in place
// first.
const char* const kDecl = R"(
type
  TFieldType = (ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
    ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo);
  TDataSetState = (dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter,
    dsNewValue, dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening);
  TFieldKind = (fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate);
  TLocateOption = (loCaseInsensitive, loPartialKey);
  TLocateOptions = set of TLocateOption;
  TFilterOption = (foCaseInsensitive, foNoPartialCompare);
  TFilterOptions = set of TFilterOption;
  TBookmark = Int64;
  EDatabaseError = class(Exception);
  TDataSet = class;
  TField = class(TComponent)
    constructor Create(AOwner: TComponent);
    procedure Clear;
    property AsString: string read write;
    property AsInteger: Integer read write;
    property AsLargeInt: Int64 read write;
    property AsFloat: Double read write;
    property AsCurrency: Currency read write;
    property AsDateTime: TDateTime read write;
    property AsBoolean: Boolean read write;
    property AsVariant: Variant read write;
    property Value: Variant read write;
    property Text: string read write;
    property DisplayText: string read;
    property IsNull: Boolean read;
    property FieldName: string read write;
    property DataType: TFieldType read;
    property DataSet: TDataSet read write;
    property FieldNo: Integer read;
    property Index: Integer read;
    property FieldKind: TFieldKind read write;
    property Size: Integer read write;
    property DisplayLabel: string read write;
    property DisplayName: string read;
    property DisplayWidth: Integer read write;
    property Visible: Boolean read write;
    property ReadOnly: Boolean read write;
    property Required: Boolean read write;
  end;
  TStringField = class(TField)
    constructor Create(AOwner: TComponent);
  end;
  TWideStringField = class(TStringField)
    constructor Create(AOwner: TComponent);
  end;
  TBlobField = class(TStringField)
    constructor Create(AOwner: TComponent);
  end;
  TMemoField = class(TBlobField)
    constructor Create(AOwner: TComponent);
  end;
  TNumericField = class(TField);
  TIntegerField = class(TNumericField)
    constructor Create(AOwner: TComponent);
  end;
  TSmallintField = class(TIntegerField)
    constructor Create(AOwner: TComponent);
  end;
  TWordField = class(TIntegerField)
    constructor Create(AOwner: TComponent);
  end;
  TAutoIncField = class(TIntegerField)
    constructor Create(AOwner: TComponent);
  end;
  TLargeintField = class(TIntegerField)
    constructor Create(AOwner: TComponent);
  end;
  TFloatField = class(TNumericField)
    constructor Create(AOwner: TComponent);
  end;
  TCurrencyField = class(TFloatField)
    constructor Create(AOwner: TComponent);
  end;
  TBCDField = class(TNumericField)
    constructor Create(AOwner: TComponent);
  end;
  TDateTimeField = class(TField)
    constructor Create(AOwner: TComponent);
  end;
  TDateField = class(TDateTimeField)
    constructor Create(AOwner: TComponent);
  end;
  TTimeField = class(TDateTimeField)
    constructor Create(AOwner: TComponent);
  end;
  TBooleanField = class(TField)
    constructor Create(AOwner: TComponent);
  end;
  TFields = class(TObject)
    function FindField(const FieldName: string): TField;
    function FieldByName(const FieldName: string): TField;
    function IndexOf(Field: TField): Integer;
    property Count: Integer read;
    property Fields[Index: Integer]: TField read; default;
  end;
  TFieldDefs = class(TObject)
    procedure Add(const Name: string; DataType: TFieldType; Size: Integer = 0; Required: Boolean = False);
    procedure Clear;
    function IndexOf(const Name: string): Integer;
    property Count: Integer read;
    property Names[Index: Integer]: string read;
    property DataTypes[Index: Integer]: TFieldType read;
    property Sizes[Index: Integer]: Integer read;
  end;
  TDataSource = class(TComponent)
    constructor Create(AOwner: TComponent);
    property DataSet: TDataSet read write;
    property Enabled: Boolean read write;
    property State: TDataSetState read;
  end;
  TDataSet = class(TComponent)
    procedure Open;
    procedure Close;
    procedure First;
    procedure Next;
    procedure Prior;
    procedure Last;
    function MoveBy(Distance: Integer): Integer;
    procedure Append;
    procedure Insert;
    procedure Edit;
    procedure Post;
    procedure Cancel;
    procedure Delete;
    procedure CheckBrowseMode;
    function IsEmpty: Boolean;
    function FieldByName(const FieldName: string): TField;
    function FindField(const FieldName: string): TField;
    procedure GetFieldNames(List: TStrings);
    function Locate(const KeyFields: string; const KeyValues: Variant; Options: TLocateOptions): Boolean;
    procedure SetKey;
    function GotoKey: Boolean;
    function FindKey(const KeyValues: array of Variant): Boolean;
    function GetBookmark: TBookmark;
    procedure GotoBookmark(Bookmark: TBookmark);
    procedure FreeBookmark(Bookmark: TBookmark);
    function BookmarkValid(Bookmark: TBookmark): Boolean;
    procedure DisableControls;
    procedure EnableControls;
    function ControlsDisabled: Boolean;
    property Active: Boolean read write;
    property State: TDataSetState read;
    property Eof: Boolean read;
    property Bof: Boolean read;
    property RecNo: Integer read write;
    property RecordCount: Integer read;
    property Modified: Boolean read;
    property Fields: TFields read;
    property FieldCount: Integer read;
    property FieldDefs: TFieldDefs read;
    property FieldValues[const FieldName: string]: Variant read write; default;
    property Filter: string read write;
    property Filtered: Boolean read write;
    property FilterOptions: TFilterOptions read write;
  end;
function VarArrayOf(const Values: array of Variant): Variant;
)";

using db::TDataSet;
using db::TField;

// Turns a script set into the bit mask the dataset takes, with element n becoming bit n. For
// Locate, [loPartialKey] gives 2 and both options together give 3. SetValue does the reverse.
unsigned SetArg(const Call& c, int i) {
  const Value& v = c.Arg(i);
  // A value that is not a set, or one without storage, counts as the empty set instead of raising.
  if (v.tag() != Tag::Set || !v.set()) return 0;
  unsigned r = 0;
  // Only elements 0 to 15 are looked at, which is plenty for the two-element option sets used
  // here. A set type with more than 16 elements would lose the rest silently.
  for (size_t b = 0; b < 16; ++b)
    if (v.set()->bits.test(b)) r |= 1u << b;
  return r;
}

// Builds a script set from a bit mask: 3 produces the set of elements 0 and 1. The new heap block
// goes straight into the returned Value, and this function keeps no pointer to it.
Value SetValue(unsigned aBits) {
  auto* h = new SetH();
  h->bits = std::bitset<256>(aBits);
  return Value::FromHeap(Tag::Set, h);
}

// The variants of an open array argument.
std::vector<rtl::Variant> ArrayArg(Call& c, int i) {
  std::vector<rtl::Variant> r;
  const Value& v = c.Arg(i);
  // Anything but an array yields an empty list, so the caller sees no values rather than an error.
  // Elements keep their order, which matters where they are matched to key fields by position.
  if (v.tag() == Tag::Arr && v.arr())
    for (const Value& e : v.arr()->v) r.push_back(ToVariant(e));
  return r;
}

// Binds the constructor of one field class. F needs a constructor that takes the owner component,
// and aClass must be spelled as in kDecl, since that name is what links the callback to the
// declaration.
template <class F>
void BindFieldClass(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs, const char* aClass) {
  // The name is built here and only objs goes into the callback, so aClass need not outlive this
  // call. The owner is argument 0 because a constructor has no Self.
  e.RegisterMethod(std::string(aClass) + ".Create", [objs](Call& c) {
    ReturnMade(c, objs, new F(ArgAs<rtl::TComponent>(c, 0)));
  });
}

// Only the constructors differ by class. The members are registered once under TField and reach
// the object as a TField, so a new field class needs its declaration, a line here and a
// RegisterClassType line in ExecImport1, but no copies of the properties.
void BindFields(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  BindFieldClass<db::TField>(e, objs, "TField");
  BindFieldClass<db::TStringField>(e, objs, "TStringField");
  BindFieldClass<db::TWideStringField>(e, objs, "TWideStringField");
  BindFieldClass<db::TBlobField>(e, objs, "TBlobField");
  BindFieldClass<db::TMemoField>(e, objs, "TMemoField");
  BindFieldClass<db::TIntegerField>(e, objs, "TIntegerField");
  BindFieldClass<db::TSmallintField>(e, objs, "TSmallintField");
  BindFieldClass<db::TWordField>(e, objs, "TWordField");
  BindFieldClass<db::TAutoIncField>(e, objs, "TAutoIncField");
  BindFieldClass<db::TLargeintField>(e, objs, "TLargeintField");
  BindFieldClass<db::TFloatField>(e, objs, "TFloatField");
  BindFieldClass<db::TCurrencyField>(e, objs, "TCurrencyField");
  BindFieldClass<db::TBCDField>(e, objs, "TBCDField");
  BindFieldClass<db::TDateTimeField>(e, objs, "TDateTimeField");
  BindFieldClass<db::TDateField>(e, objs, "TDateField");
  BindFieldClass<db::TTimeField>(e, objs, "TTimeField");
  BindFieldClass<db::TBooleanField>(e, objs, "TBooleanField");

  using F = TField;
  e.RegisterMethod("TField.Clear", [](Call& c) { SelfAs<F>(c).Clear(); });
  e.RegisterProperty(
      "TField.AsString", [](Call& c) { c.ReturnStr(SelfAs<F>(c).AsString()); },
      [](Call& c) { SelfAs<F>(c).SetAsString(c.Str(1)); });
  e.RegisterProperty(
      "TField.AsInteger", [](Call& c) { c.ReturnInt(SelfAs<F>(c).AsInteger()); },
      [](Call& c) {
        // Script integers arrive with 64 bits while the setter takes 32. Without the check
        // 3000000000 would be stored as -1294967296; it raises ERangeError instead, and AsLargeInt
        // is the way to store it.
        int64_t v = c.Int(1);
        if (v < INT32_MIN || v > INT32_MAX) c.Engine().Fail("ERangeError", "Valor " + std::to_string(v) + " fora do intervalo de AsInteger");
        SelfAs<F>(c).SetAsInteger(static_cast<int32_t>(v));
      });
  e.RegisterProperty(
      "TField.AsLargeInt", [](Call& c) { c.ReturnInt(SelfAs<F>(c).AsLargeInt()); },
      [](Call& c) { SelfAs<F>(c).SetAsLargeInt(c.Int(1)); });
  e.RegisterProperty(
      "TField.AsFloat", [](Call& c) { c.ReturnFloat(SelfAs<F>(c).AsFloat()); },
      [](Call& c) { SelfAs<F>(c).SetAsFloat(c.Float(1)); });
  // Both directions pass the scaled integer inside Currency rather than a Double, so reading an
  // amount adds no binary rounding.
  e.RegisterProperty(
      "TField.AsCurrency", [](Call& c) { c.Return(Value::Cur(SelfAs<F>(c).AsCurrency().Raw())); },
      [](Call& c) { SelfAs<F>(c).SetAsCurrency(rtl::Currency::FromRaw(ToCurScaled(c.Engine(), c.Arg(1)))); });
  // Dates travel as floating-point day counts, the usual TDateTime form: 1.5 is noon on 31
  // December 1899.
  e.RegisterProperty(
      "TField.AsDateTime", [](Call& c) { c.ReturnFloat(SelfAs<F>(c).AsDateTime()); },
      [](Call& c) { SelfAs<F>(c).SetAsDateTime(c.Float(1)); });
  e.RegisterProperty(
      "TField.AsBoolean", [](Call& c) { c.ReturnBool(SelfAs<F>(c).AsBoolean()); },
      [](Call& c) { SelfAs<F>(c).SetAsBoolean(c.Bool(1)); });
  // Value and AsVariant are two names for one property, so they share a single pair of callbacks
  // and cannot drift apart.
  auto getValue = [](Call& c) { c.ReturnVariant(SelfAs<F>(c).Value()); };
  auto setValue = [](Call& c) { SelfAs<F>(c).SetValue(c.Var(1)); };
  e.RegisterProperty("TField.AsVariant", getValue, setValue);
  e.RegisterProperty("TField.Value", getValue, setValue);
  e.RegisterProperty(
      "TField.Text", [](Call& c) { c.ReturnStr(SelfAs<F>(c).Text()); },
      [](Call& c) { SelfAs<F>(c).SetText(c.Str(1)); });
  e.RegisterProperty("TField.DisplayText", [](Call& c) { c.ReturnStr(SelfAs<F>(c).DisplayText()); });
  e.RegisterProperty("TField.IsNull", [](Call& c) { c.ReturnBool(SelfAs<F>(c).IsNull()); });
  e.RegisterProperty(
      "TField.FieldName", [](Call& c) { c.ReturnStr(SelfAs<F>(c).FieldName()); },
      [](Call& c) { SelfAs<F>(c).SetFieldName(c.Str(1)); });
  // Returned as an ordinal that the script reads through its own TFieldType: 3 is ftInteger
  // because ftUnknown is 0. Inserting a name in the middle of the declared list would shift the
  // ones after it.
  e.RegisterProperty("TField.DataType", [](Call& c) { c.ReturnInt(SelfAs<F>(c).DataType()); });
  // Assigning nil passes a null pointer to SetDataSet, so that method has to accept one.
  // TDataSource.DataSet below works the same way.
  e.RegisterProperty(
      "TField.DataSet", [](Call& c) { ReturnObject(c, SelfAs<F>(c).DataSet()); },
      [](Call& c) { SelfAs<F>(c).SetDataSet(ArgAs<TDataSet>(c, 1)); });
  e.RegisterProperty("TField.FieldNo", [](Call& c) { c.ReturnInt(SelfAs<F>(c).FieldNo()); });
  e.RegisterProperty("TField.Index", [](Call& c) { c.ReturnInt(SelfAs<F>(c).Index()); });
  e.RegisterProperty(
      "TField.FieldKind", [](Call& c) { c.ReturnInt(SelfAs<F>(c).FieldKind()); },
      [](Call& c) {
        int64_t k = c.Int(1);
        // Guards the cast: ordinals from fkData to fkAggregate, 0 to 4 in the declared order, are
        // accepted and 5 raises.
        if (k < db::fkData || k > db::fkAggregate) c.Engine().Fail("ERangeError", "Valor de FieldKind fora do intervalo");
        SelfAs<F>(c).SetFieldKind(static_cast<db::TFieldKind>(k));
      });
  e.RegisterProperty(
      "TField.Size", [](Call& c) { c.ReturnInt(SelfAs<F>(c).Size()); },
      [](Call& c) { SelfAs<F>(c).SetSize(IntArg(c, 1)); });
  e.RegisterProperty(
      "TField.DisplayLabel", [](Call& c) { c.ReturnStr(SelfAs<F>(c).DisplayLabel()); },
      [](Call& c) { SelfAs<F>(c).SetDisplayLabel(c.Str(1)); });
  e.RegisterProperty("TField.DisplayName", [](Call& c) { c.ReturnStr(SelfAs<F>(c).DisplayName()); });
  e.RegisterProperty(
      "TField.DisplayWidth", [](Call& c) { c.ReturnInt(SelfAs<F>(c).DisplayWidth()); },
      [](Call& c) { SelfAs<F>(c).SetDisplayWidth(IntArg(c, 1)); });
  e.RegisterProperty(
      "TField.Visible", [](Call& c) { c.ReturnBool(SelfAs<F>(c).Visible()); },
      [](Call& c) { SelfAs<F>(c).SetVisible(c.Bool(1)); });
  e.RegisterProperty(
      "TField.ReadOnly", [](Call& c) { c.ReturnBool(SelfAs<F>(c).ReadOnly()); },
      [](Call& c) { SelfAs<F>(c).SetReadOnly(c.Bool(1)); });
  e.RegisterProperty(
      "TField.Required", [](Call& c) { c.ReturnBool(SelfAs<F>(c).Required()); },
      [](Call& c) { SelfAs<F>(c).SetRequired(c.Bool(1)); });
}

// TFields and TFieldDefs are views of their dataset: the object value holds the dataset.
void BindViews(TPSExec& e) {
  // Self has the script class TFields but points to the dataset, so it must be read as TDataSet;
  // reading it as a field list would treat the dataset's memory as another type. Such a value is
  // usable only while its dataset exists.
  e.RegisterMethod("TFields.FindField", [](Call& c) { ReturnObject(c, SelfAs<TDataSet>(c).FindField(c.Str(1))); });
  e.RegisterMethod("TFields.FieldByName", [](Call& c) { ReturnObject(c, SelfAs<TDataSet>(c).FieldByName(c.Str(1))); });
  e.RegisterMethod("TFields.IndexOf", [](Call& c) { c.ReturnInt(SelfAs<TDataSet>(c).Fields().IndexOf(ArgAs<TField>(c, 1))); });
  e.RegisterProperty("TFields.Count", [](Call& c) { c.ReturnInt(SelfAs<TDataSet>(c).Fields().Count()); });
  e.RegisterProperty("TFields.Fields", [](Call& c) { ReturnObject(c, SelfAs<TDataSet>(c).Fields().Fields(IntArg(c, 1))); });

  e.RegisterMethod("TFieldDefs.Add", [](Call& c) {
    int64_t t = c.Int(2);
    // Checked before the cast, as any integer can arrive here. In the declared order the valid
    // ordinals run from 0 for ftUnknown to 39 for ftWideMemo.
    if (t < db::ftUnknown || t > db::ftWideMemo) c.Engine().Fail("ERangeError", "Tipo de campo fora do intervalo");
    // Supplies the declared defaults for arguments left out. Self, Name and DataType make a count
    // of 3, so Size is present from a count of 4 and Required from 5: Add('ID', ftInteger) passes
    // 0 and False.
    SelfAs<TDataSet>(c).FieldDefs().Add(c.Str(1), static_cast<db::TFieldType>(t), c.Count() > 3 ? IntArg(c, 3) : 0,
                                        c.Count() > 4 && c.Bool(4));
  });
  e.RegisterMethod("TFieldDefs.Clear", [](Call& c) { SelfAs<TDataSet>(c).FieldDefs().Clear(); });
  e.RegisterMethod("TFieldDefs.IndexOf", [](Call& c) { c.ReturnInt(SelfAs<TDataSet>(c).FieldDefs().IndexOf(c.Str(1))); });
  e.RegisterProperty("TFieldDefs.Count", [](Call& c) { c.ReturnInt(SelfAs<TDataSet>(c).FieldDefs().Count()); });
  // Names, DataTypes and Sizes each read one member of the definition at the given index. The
  // script gets the plain value and never a reference to the definition itself.
  e.RegisterProperty("TFieldDefs.Names", [](Call& c) { c.ReturnStr(SelfAs<TDataSet>(c).FieldDefs().Items(IntArg(c, 1)).Name); });
  e.RegisterProperty("TFieldDefs.DataTypes", [](Call& c) { c.ReturnInt(SelfAs<TDataSet>(c).FieldDefs().Items(IntArg(c, 1)).DataType); });
  e.RegisterProperty("TFieldDefs.Sizes", [](Call& c) { c.ReturnInt(SelfAs<TDataSet>(c).FieldDefs().Items(IntArg(c, 1)).Size); });
}

// A data source is an ordinary component that scripts can create, hence the objs parameter that
// BindDataSet does without.
void BindDataSource(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  using D = db::TDataSource;
  e.RegisterMethod("TDataSource.Create", [objs](Call& c) {
    ReturnMade(c, objs, new D(ArgAs<rtl::TComponent>(c, 0)));
  });
  e.RegisterProperty(
      "TDataSource.DataSet", [](Call& c) { ReturnObject(c, SelfAs<D>(c).DataSet()); },
      [](Call& c) { SelfAs<D>(c).SetDataSet(ArgAs<TDataSet>(c, 1)); });
  e.RegisterProperty(
      "TDataSource.Enabled", [](Call& c) { c.ReturnBool(SelfAs<D>(c).Enabled()); },
      [](Call& c) { SelfAs<D>(c).SetEnabled(c.Bool(1)); });
  // No setter is given, in keeping with the declaration, where State is read-only. The result is
  // the ordinal of a TDataSetState, so that list too must keep its order.
  e.RegisterProperty("TDataSource.State", [](Call& c) { c.ReturnInt(SelfAs<D>(c).State()); });
}

// Binds what every dataset offers and creates none, so it needs no object record. Callbacks work
// through TDataSet, and descendants made elsewhere can use them as they are.
void BindDataSet(TPSExec& e) {
  using D = TDataSet;
  // Shortens the binding of methods that take nothing and return nothing. The executor is captured
  // by reference, which is fine because the helper is only called inside this function; the
  // callback it registers copies the method pointer and can outlive it.
  auto proc = [&e](const char* name, void (D::*fn)()) {
    // Asks the engine first, so that for a name it does not want neither the full string nor the
    // callback is built.
    if (e.Engine().Wants("TDataSet.", name)) e.RegisterMethod(std::string("TDataSet.") + name, [fn](Call& c) { (SelfAs<D>(c).*fn)(); });
  };
  // Each text must match the declared method name, as it becomes the second half of the registered
  // name. A method with a parameter or a result does not fit the pointer type and needs its own
  // callback, like MoveBy below.
  proc("Open", &D::Open);
  proc("Close", &D::Close);
  proc("First", &D::First);
  proc("Next", &D::Next);
  proc("Prior", &D::Prior);
  proc("Last", &D::Last);
  proc("Append", &D::Append);
  proc("Insert", &D::Insert);
  proc("Edit", &D::Edit);
  proc("Post", &D::Post);
  proc("Cancel", &D::Cancel);
  proc("Delete", &D::Delete);
  proc("CheckBrowseMode", &D::CheckBrowseMode);
  proc("SetKey", &D::SetKey);
  proc("DisableControls", &D::DisableControls);
  proc("EnableControls", &D::EnableControls);
  e.RegisterMethod("TDataSet.MoveBy", [](Call& c) { c.ReturnInt(SelfAs<D>(c).MoveBy(IntArg(c, 1))); });
  e.RegisterMethod("TDataSet.IsEmpty", [](Call& c) { c.ReturnBool(SelfAs<D>(c).IsEmpty()); });
  e.RegisterMethod("TDataSet.FieldByName", [](Call& c) { ReturnObject(c, SelfAs<D>(c).FieldByName(c.Str(1))); });
  e.RegisterMethod("TDataSet.FindField", [](Call& c) { ReturnObject(c, SelfAs<D>(c).FindField(c.Str(1))); });
  e.RegisterMethod("TDataSet.GetFieldNames", [](Call& c) {
    // A nil list is ignored, and the dataset is then not asked for its names.
    if (auto* l = ArgAs<rtl::TStrings>(c, 1)) SelfAs<D>(c).GetFieldNames(*l);
  });
  e.RegisterMethod("TDataSet.Locate", [](Call& c) {
    const Value& v = c.Arg(2);
    std::vector<rtl::Variant> values;
    // Accepts both forms of KeyValues. Locate('ID', 7, []) arrives as a single value and becomes a
    // list of one; Locate('ID;Name', VarArrayOf([7, 'Ana']), []) arrives as an array and becomes a
    // list of two, in that order. VarArrayOf returns its array unchanged so that this tag test
    // recognises it.
    if (v.tag() == Tag::Arr) values = ArrayArg(c, 2);
    else values.push_back(c.Var(2));
    // Options is argument 3 and goes down as a bit mask: [] is 0 and [loCaseInsensitive] is 1.
    c.ReturnBool(SelfAs<D>(c).Locate(c.Str(1), values, SetArg(c, 3)));
  });
  e.RegisterMethod("TDataSet.GotoKey", [](Call& c) { c.ReturnBool(SelfAs<D>(c).GotoKey()); });
  // The declared parameter is an open array, so the values are always unpacked from argument 1 and
  // there is no single-value form as in Locate.
  e.RegisterMethod("TDataSet.FindKey", [](Call& c) { c.ReturnBool(SelfAs<D>(c).FindKey(ArrayArg(c, 1))); });
  // A bookmark is a plain Int64 to the script, so it is cast on the way out and cast back in
  // GotoBookmark and BookmarkValid.
  e.RegisterMethod("TDataSet.GetBookmark", [](Call& c) { c.ReturnInt(static_cast<int64_t>(SelfAs<D>(c).GetBookmark())); });
  e.RegisterMethod("TDataSet.GotoBookmark", [](Call& c) { SelfAs<D>(c).GotoBookmark(static_cast<db::TBookmark>(c.Int(1))); });
  // As the script holds only a number, there is nothing to release. Only Self is evaluated, and
  // the bookmark argument is never read.
  e.RegisterMethod("TDataSet.FreeBookmark", [](Call& c) { SelfAs<D>(c); });
  e.RegisterMethod("TDataSet.BookmarkValid", [](Call& c) { c.ReturnBool(SelfAs<D>(c).BookmarkValid(static_cast<db::TBookmark>(c.Int(1)))); });
  e.RegisterMethod("TDataSet.ControlsDisabled", [](Call& c) { c.ReturnBool(SelfAs<D>(c).ControlsDisabled()); });
  e.RegisterProperty(
      "TDataSet.Active", [](Call& c) { c.ReturnBool(SelfAs<D>(c).Active()); },
      [](Call& c) { SelfAs<D>(c).SetActive(c.Bool(1)); });
  e.RegisterProperty("TDataSet.State", [](Call& c) { c.ReturnInt(SelfAs<D>(c).State()); });
  e.RegisterProperty("TDataSet.Eof", [](Call& c) { c.ReturnBool(SelfAs<D>(c).Eof()); });
  e.RegisterProperty("TDataSet.Bof", [](Call& c) { c.ReturnBool(SelfAs<D>(c).Bof()); });
  e.RegisterProperty(
      "TDataSet.RecNo", [](Call& c) { c.ReturnInt(SelfAs<D>(c).RecNo()); },
      [](Call& c) { SelfAs<D>(c).SetRecNo(IntArg(c, 1)); });
  e.RegisterProperty("TDataSet.RecordCount", [](Call& c) { c.ReturnInt(SelfAs<D>(c).RecordCount()); });
  e.RegisterProperty("TDataSet.Modified", [](Call& c) { c.ReturnBool(SelfAs<D>(c).Modified()); });
  // Hands out the dataset's own address under the name TFields, which is what the callbacks in
  // BindViews expect. Passing the address of the field list instead would break them. FieldDefs is
  // built the same way.
  e.RegisterProperty("TDataSet.Fields", [](Call& c) { ReturnView(c, &SelfAs<D>(c), "TFields"); });
  e.RegisterProperty("TDataSet.FieldCount", [](Call& c) { c.ReturnInt(SelfAs<D>(c).FieldCount()); });
  e.RegisterProperty("TDataSet.FieldDefs", [](Call& c) { ReturnView(c, &SelfAs<D>(c), "TFieldDefs"); });
  // The default property, so DS['Name'] reads it and an assignment writes it with the value as
  // argument 2. The result of FieldByName is used without a null test, so this relies on an
  // unknown name raising there; FindField, whose result may be nil, could not take its place.
  e.RegisterProperty(
      "TDataSet.FieldValues", [](Call& c) { c.ReturnVariant(SelfAs<D>(c).FieldByName(c.Str(1))->Value()); },
      [](Call& c) { SelfAs<D>(c).FieldByName(c.Str(1))->SetValue(c.Var(2)); });
  e.RegisterProperty(
      "TDataSet.Filter", [](Call& c) { c.ReturnStr(SelfAs<D>(c).Filter()); },
      [](Call& c) { SelfAs<D>(c).SetFilter(c.Str(1)); });
  e.RegisterProperty(
      "TDataSet.Filtered", [](Call& c) { c.ReturnBool(SelfAs<D>(c).Filtered()); },
      [](Call& c) { SelfAs<D>(c).SetFiltered(c.Bool(1)); });
  // Getter and setter are exact opposites: a mask of 2 becomes the set [foNoPartialCompare], and
  // assigning that set gives 2 again.
  e.RegisterProperty(
      "TDataSet.FilterOptions", [](Call& c) { c.Return(SetValue(SelfAs<D>(c).FilterOptions())); },
      [](Call& c) { SelfAs<D>(c).SetFilterOptions(SetArg(c, 1)); });
}

}  // namespace

// The compiler must already know TComponent and TStrings when it gets this text, so the Classes
// import has to come earlier with its EnableClasses flag on.
void TPSImport_DB::CompileImport1(TPSPascalCompiler& aCompiler) { aCompiler.AddDeclarations(kDecl, "DB"); }

// Mirrors the declaration at run time: ancestry first, then constructors, members and class names.
// A class added to kDecl usually needs a line in more than one of these groups.
void TPSImport_DB::ExecImport1(TPSExec& aExec) {
  // Uses the very text given to the compiler, so both sides work from the same class tree. The
  // shared callbacks of TField and TDataSet depend on descendants being known as such.
  RegisterAncestry(kDecl);
  auto objs = ObjectsOf(aExec.Engine());
  BindFree(aExec, objs);
  BindFields(aExec, objs);
  // the number fields' base makes fields as TField does; a dataset is made
  // through TClientDataSet, and its field lists come with it
  BindFieldClass<db::TNumericField>(aExec, objs, "TNumericField");
  BindAbstractConstructor(aExec, "TDataSet", "TClientDataSet");
  // Field lists and definitions exist only as part of a dataset, so creating one is refused. The
  // last two texts state the reason and name the property to use instead.
  BindRefusedConstructor(aExec, "TFields", "O objeto TFields pertence ao seu dataset e não pode ser criado pelo script",
                         "a propriedade Fields do dataset");
  BindRefusedConstructor(aExec, "TFieldDefs",
                         "O objeto TFieldDefs pertence ao seu dataset e não pode ser criado pelo script",
                         "a propriedade FieldDefs do dataset");
  BindViews(aExec);
  BindDataSource(aExec, objs);
  BindDataSet(aExec);
  // Pairs each C++ class with its script name, the descendants as well as the bases, since a call
  // such as FieldByName returns a TField pointer to an object that may be of a more specific
  // class. TFields and TFieldDefs are absent because ReturnView is given their names directly.
  RegisterClassType<db::TField>(aExec, "TField");
  RegisterClassType<db::TStringField>(aExec, "TStringField");
  RegisterClassType<db::TWideStringField>(aExec, "TWideStringField");
  RegisterClassType<db::TBlobField>(aExec, "TBlobField");
  RegisterClassType<db::TMemoField>(aExec, "TMemoField");
  RegisterClassType<db::TNumericField>(aExec, "TNumericField");
  RegisterClassType<db::TIntegerField>(aExec, "TIntegerField");
  RegisterClassType<db::TSmallintField>(aExec, "TSmallintField");
  RegisterClassType<db::TWordField>(aExec, "TWordField");
  RegisterClassType<db::TAutoIncField>(aExec, "TAutoIncField");
  RegisterClassType<db::TLargeintField>(aExec, "TLargeintField");
  RegisterClassType<db::TFloatField>(aExec, "TFloatField");
  RegisterClassType<db::TCurrencyField>(aExec, "TCurrencyField");
  RegisterClassType<db::TBCDField>(aExec, "TBCDField");
  RegisterClassType<db::TDateTimeField>(aExec, "TDateTimeField");
  RegisterClassType<db::TDateField>(aExec, "TDateField");
  RegisterClassType<db::TTimeField>(aExec, "TTimeField");
  RegisterClassType<db::TBooleanField>(aExec, "TBooleanField");
  RegisterClassType<db::TDataSource>(aExec, "TDataSource");
  RegisterClassType<db::TDataSet>(aExec, "TDataSet");
  // the key values of a Locate on several fields; only Locate reads such a value
  aExec.RegisterFunction("VarArrayOf", [](Call& c) { c.Return(c.Arg(0)); });
}

}  // namespace ps

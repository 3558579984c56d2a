/*
 * Connects the dataset tree's classes to the script engine in two passes. CompileImport1 hands the
 * compiler the Pascal text in kDecl, and ExecImport1 registers C++ lambdas under the same class
 * and member names. The two sides meet only through those strings, so a name, parameter order or
 * result type changed on one side must be changed on the other. At run time a lambda reads its
 * arguments from the Call, forwards to the host object and puts the result back. The one piece of
 * shared state is the engine's ScriptObjects record, which follows the objects that scripts create
 * and is updated when a list takes one over.
 */
#include "script/uPSI_kvoXsdUtils.h"

#include "platform/db/DB.h"
#include "script/kvoPsXsdDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo {

namespace {

using ps::Call;
using ps::Value;
using ps::imports::ArgAs;
using ps::imports::ReturnObject;
using ps::imports::SelfAs;

// Declarations in the order scripts receive them. The error classes descend
// from Exception as the system's own family does, so that a handler for
// Exception (or for EkvoXSDException) also catches the narrower ones.
const char* const kDecl = R"(
const
  DEFAULTXMLHEADER = '<?xml version="1.0" encoding="utf-8"?>';
  MAPPING_COMANDOS = 'comandos';
  C_XMLENVIOSECTION = 'XMLENVIO';
  C_NSPREFIXFIELD = 'NsPrefix';
  C_NAMESPACEFIELD = 'Namespace';
  DEFNSPREFIX = 'default';
  C_SIGNATURE = 'Signature xmlns="http://www.w3.org/2000/09/xmldsig#"';
  NONAMESPACE = 'xmlns=""';
type
  TkvoFileType = ( ftTx2, ftRec, ftXml, ftDatabase );
  TkvoXSDFormDefaultType = ( fdtQualified, fdtUnqualified );
  EkvoXSDException = class(Exception) end;
  EkvoXSDEmptyParent = class(EkvoXSDException) end;
  EkvoXSDTx2EmptyParent = class(EkvoXSDEmptyParent) end;
  EkvoXSDFileNotFound = class(EkvoXSDException) end;
  EkvoXSDStartNodeNotFound = class(EkvoXSDException) end;
  IkvoXSDField = interface(IUNKNOWN)
    ['{18DEB6E2-4F00-43A5-A1FB-06FAC6F50C84}']
    Function GetXPath : TStringList;
    Procedure SetXPath( const Value : TStringList);
    Function GetGenerateFieldInXML : boolean;
    Procedure SetGenerateFieldInXML( const Value : boolean);
    Function GetXPathText : string;
  end;
  TKvoXSDClientDataSet = class;
  TkvoXsdDataSetNotifyEvent = Procedure ( aDataSet : TKvoXSDClientDataSet);
  TKvoXSDCustomField = class(TXMLField)
  end;
  TKvoXSDStringField = class(TKvoXSDCustomField, IkvoXSDField)
    property XPath : TStringList read write;
    property GenerateFieldInXML : boolean read write;
    property XPathText : string read;
  end;
  TKvoXSDIntegerField = class(TIntegerField, IkvoXSDField)
    property XPath : TStringList read write;
    property GenerateFieldInXML : boolean read write;
    property XPathText : string read;
  end;
  TKvoXSDCurrencyField = class(TCurrencyField, IkvoXSDField)
    property XPath : TStringList read write;
    property GenerateFieldInXML : boolean read write;
    property XPathText : string read;
  end;
  TKvoXSDDateTimeField = class(TDateTimeField, IkvoXSDField)
    property XPath : TStringList read write;
    property GenerateFieldInXML : boolean read write;
    property XPathText : string read;
  end;
  TKvoFieldLink = class(TKvoXSDStringField)
  end;
  TKvoHandleField = class(TKvoXSDIntegerField)
    property DataSetLink : TKvoXSDClientDataSet read write;
  end;
  TKvoXSDClientDataSet = class(TClientDataSet)
    Function FindFieldByXPath( const anXPath : string) : TField;
    property XPath : string read write;
    property LastHandle : integer read;
    property DataSource : TDataSource read write;
  end;
  TkvoXsdClientDatasetHandler = class(TObject)
    property Name : string read write;
    Function GetFieldList : string;
    Constructor Create( const AXsdClientDataSet : TKvoXSDClientDataSet);
    Function Campo( const ANome : string) : TKvoXSDCustomField;
    Function CampoExiste( const ANome : string) : Boolean;
    Procedure Incluir;
    Procedure Editar;
    Procedure Cancelar;
    Procedure Salvar;
    Procedure First;
    Procedure Next;
    Procedure Prior;
    Procedure Last;
    Function State : TDataSetState;
    Function Eof : boolean;
    Function Count : Integer;
  end;
  TkvoXsdClientDatasetHandlerList = class(TComponent)
    Procedure Clear;
    Function Load( const XSDClientDataset : TKvoXSDClientDataSet) : TkvoXsdClientDatasetHandler;
    Function Count : Integer;
    property HandlerByDataSet[ const AName : string] : TkvoXsdClientDatasetHandler read;
    property HandlerByName[ const AName : string] : TkvoXsdClientDatasetHandler read;
    property HandlerByIndex[ AIndex : Integer] : TkvoXsdClientDatasetHandler read;
  end;
  TkvoXsdStringList = class(TStringList)
    Function IndexOfValue( const Value : string) : Integer;
  end;
  TkvoMappingFile = class(TObject)
    Constructor Create;
    Procedure LoadMapping( FileName : string);
    Function FindFieldNameByXpath( const DatasetName : string; const Xpath : string) : string;
    Function IsEmpty : boolean;
    Procedure ReadSectionValues( const Section : string; Strings : TStringList);
  end;
  TkvoXmlNode = class(TObject)
    property Node : IXMLDOMNode read write;
  end;
  TkvoXsdDatasetList = class(TComponentList)
    Procedure CleanDataSetsInList;
    Procedure CancelDataSetsInList;
    Procedure PostDataSetsInList;
    Function Add( aXSDClientDataSet : TKvoXSDClientDataSet) : Integer;
    Function GetDataSetByName( const aDatasetName : string) : TKvoXSDClientDataSet;
    property Items[ Index : Integer] : TKvoXSDClientDataSet read write; default;
  end;
  TkvoXmlSchema = class(TkvoXPath)
    property XmlSchemaName : string read write;
    property NsPrefix : string read write;
    Function NamespaceByPrefix( aNsPrefix : string) : string;
    Function PrefixOfNamespace( aNamespace : string) : string;
    Function ElementFormDefault : TkvoXSDFormDefaultType;
    Function TargetNamespace : string;
  end;
  TkvoXmlSchemaList = class(TComponentList)
    Function Add( aSchemaXml : TkvoXmlSchema) : Integer;
    property Items[ Index : Integer] : TkvoXmlSchema read write; default;
  end;

Function ExtractXpathText( aXpathSl : TStringList) : string;
Function CheckFile( aFileName : string) : string;
)";

// Finds the field interface of the object in argument 0 by a cast across from rtl::TObject, so it
// works for field classes that share no field-specific base. A null pointer or an object without
// the interface gives a null cast and raises EIntfCastError. The dereference below depends on Fail
// not returning.
IkvoXSDField& FieldSelf(Call& c) {
  rtl::TObject* o = ps::imports::ArgObject(c, 0);
  auto* f = dynamic_cast<IkvoXSDField*>(o);
  if (!f) c.Engine().Fail("EIntfCastError", "Interface not supported");
  return *f;
}

// The three properties every XSD field class shows, bound through the field
// interface so that one binding serves every class.
void BindFieldProperties(ps::TPSExec& e, const std::string& aClass) {
  // The getter passes the address of the list that GetXPath refers to, not a copy, so a script
  // that edits the returned list edits that same list. In the setters the new value is argument 1,
  // because argument 0 is the field.
  e.RegisterProperty(
      aClass + ".XPath", [](Call& c) { ReturnObject(c, &FieldSelf(c).GetXPath()); },
      [](Call& c) { FieldSelf(c).SetXPath(StringsArg(c, 1)); });
  e.RegisterProperty(
      aClass + ".GenerateFieldInXML", [](Call& c) { c.ReturnBool(FieldSelf(c).GetGenerateFieldInXML()); },
      [](Call& c) { FieldSelf(c).SetGenerateFieldInXML(c.Bool(1)); });
  // Registered with a getter alone, matching the declaration, where XPathText is read without
  // write.
  e.RegisterProperty(aClass + ".XPathText", [](Call& c) { c.ReturnStr(FieldSelf(c).GetXPathText()); });
}

// Binds the same accessors under the interface's own method names, for scripts that hold a field
// as IkvoXSDField instead of as a class. They go through FieldSelf as the properties do, so both
// routes reach the same C++ methods.
void BindInterface(ps::TPSExec& e) {
  e.RegisterMethod("IkvoXSDField.GetXPath", [](Call& c) { ReturnObject(c, &FieldSelf(c).GetXPath()); });
  e.RegisterMethod("IkvoXSDField.SetXPath", [](Call& c) { FieldSelf(c).SetXPath(StringsArg(c, 1)); });
  e.RegisterMethod("IkvoXSDField.GetGenerateFieldInXML",
                   [](Call& c) { c.ReturnBool(FieldSelf(c).GetGenerateFieldInXML()); });
  e.RegisterMethod("IkvoXSDField.SetGenerateFieldInXML", [](Call& c) { FieldSelf(c).SetGenerateFieldInXML(c.Bool(1)); });
  e.RegisterMethod("IkvoXSDField.GetXPathText", [](Call& c) { c.ReturnStr(FieldSelf(c).GetXPathText()); });
}

// Binds the dataset's own additions, and the handle field's link to a dataset. Whatever a script
// uses from TClientDataSet or further up is not registered here.
void BindClientDataSet(ps::TPSExec& e) {
  using D = TKvoXSDClientDataSet;
  e.RegisterMethod("TKvoXSDClientDataSet.FindFieldByXPath",
                   [](Call& c) { ReturnObject(c, SelfAs<D>(c).FindFieldByXPath(c.Str(1))); });
  e.RegisterProperty(
      "TKvoXSDClientDataSet.XPath", [](Call& c) { c.ReturnStr(SelfAs<D>(c).GetXPath()); },
      [](Call& c) { SelfAs<D>(c).SetXPath(c.Str(1)); });
  // Scripts can read the last handle but not set it: there is no setter here and the declaration
  // says read only.
  e.RegisterProperty("TKvoXSDClientDataSet.LastHandle", [](Call& c) { c.ReturnInt(SelfAs<D>(c).GetLastHandle()); });
  // Object properties travel as pointers. ArgAs checks the assigned value against the C++ class
  // named in its template argument, and no HandOver takes place, so the assignment leaves the
  // ScriptObjects record as it was.
  e.RegisterProperty(
      "TKvoXSDClientDataSet.DataSource", [](Call& c) { ReturnObject(c, SelfAs<D>(c).GetDataSource()); },
      [](Call& c) { SelfAs<D>(c).SetDataSource(ArgAs<db::TDataSource>(c, 1)); });
  // Bound here and not with the other field properties because it belongs to TKvoHandleField alone
  // and refers to TKvoXSDClientDataSet.
  e.RegisterProperty(
      "TKvoHandleField.DataSetLink", [](Call& c) { ReturnObject(c, SelfAs<TKvoHandleField>(c).GetDataSetLink()); },
      [](Call& c) { SelfAs<TKvoHandleField>(c).SetDataSetLink(ArgAs<D>(c, 1)); });
}

// Binds the handler, a wrapper around one client dataset, and the list that gives out handlers.
// The objs record is needed only for the handler's constructor; the other bindings work on objects
// that already exist.
void BindHandlers(ps::TPSExec& e, const std::shared_ptr<ps::imports::ScriptObjects>& objs) {
  using H = TkvoXsdClientDatasetHandler;
  e.RegisterProperty(
      "TkvoXsdClientDatasetHandler.Name", [](Call& c) { c.ReturnStr(SelfAs<H>(c).Name()); },
      [](Call& c) { SelfAs<H>(c).SetName(c.Str(1)); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.GetFieldList", [](Call& c) { c.ReturnStr(SelfAs<H>(c).GetFieldList()); });
  // The lambda holds its own copy of the shared pointer, so the record lives at least as long as
  // this binding.
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Create", [objs](Call& c) {
    auto* ds = ArgAs<TKvoXSDClientDataSet>(c, 0);  // constructor arguments start at 0
    // The constructor would otherwise receive a null dataset, so nil is refused before anything is
    // allocated.
    if (!ds) c.Engine().Fail("EAccessViolation", "Access violation: nil object");
    // ReturnMade, unlike ReturnObject, also receives the objs record, because the script is the
    // creator of this handler.
    ps::imports::ReturnMade(c, objs, new H(ds));
  });
  // Declared to scripts as returning TKvoXSDCustomField, the name that BindClassTypes ties to the
  // C++ class TKvoXSDCustomStringField.
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Campo", [](Call& c) { ReturnObject(c, SelfAs<H>(c).Campo(c.Str(1))); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.CampoExiste",
                   [](Call& c) { c.ReturnBool(SelfAs<H>(c).CampoExiste(c.Str(1))); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Incluir", [](Call& c) { SelfAs<H>(c).Incluir(); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Editar", [](Call& c) { SelfAs<H>(c).Editar(); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Cancelar", [](Call& c) { SelfAs<H>(c).Cancelar(); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Salvar", [](Call& c) { SelfAs<H>(c).Salvar(); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.First", [](Call& c) { SelfAs<H>(c).First(); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Next", [](Call& c) { SelfAs<H>(c).Next(); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Prior", [](Call& c) { SelfAs<H>(c).Prior(); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Last", [](Call& c) { SelfAs<H>(c).Last(); });
  // The state crosses as its ordinal number, and the script reads that number as a TDataSetState.
  // The C++ enumerators must therefore keep the order of the type scripts know.
  e.RegisterMethod("TkvoXsdClientDatasetHandler.State", [](Call& c) { c.ReturnInt(static_cast<int64_t>(SelfAs<H>(c).State())); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Eof", [](Call& c) { c.ReturnBool(SelfAs<H>(c).Eof()); });
  e.RegisterMethod("TkvoXsdClientDatasetHandler.Count", [](Call& c) { c.ReturnInt(SelfAs<H>(c).Count()); });

  using L = TkvoXsdClientDatasetHandlerList;
  e.RegisterMethod("TkvoXsdClientDatasetHandlerList.Clear", [](Call& c) { SelfAs<L>(c).Clear(); });
  // The handler comes back through ReturnObject and is not entered in the record of script-made
  // objects, in contrast to one made with Create.
  e.RegisterMethod("TkvoXsdClientDatasetHandlerList.Load",
                   [](Call& c) { ReturnObject(c, SelfAs<L>(c).Load(ArgAs<TKvoXSDClientDataSet>(c, 1))); });
  e.RegisterMethod("TkvoXsdClientDatasetHandlerList.Count", [](Call& c) { c.ReturnInt(SelfAs<L>(c).Count()); });
  // For an indexed property the index is argument 1, after the object itself. The three lookups
  // differ only in their key: dataset name, handler name or position.
  e.RegisterProperty("TkvoXsdClientDatasetHandlerList.HandlerByDataSet",
                     [](Call& c) { ReturnObject(c, SelfAs<L>(c).HandlerByDataSet(c.Str(1))); });
  e.RegisterProperty("TkvoXsdClientDatasetHandlerList.HandlerByName",
                     [](Call& c) { ReturnObject(c, SelfAs<L>(c).HandlerByName(c.Str(1))); });
  e.RegisterProperty("TkvoXsdClientDatasetHandlerList.HandlerByIndex",
                     [](Call& c) { ReturnObject(c, SelfAs<L>(c).HandlerByIndex(static_cast<int>(c.Int(1)))); });
}

// Binds the string list's search and the two owning lists. It takes no objs parameter: the Add
// bindings look the record up from the calling engine when they run.
void BindLists(ps::TPSExec& e) {
  e.RegisterMethod("TkvoXsdStringList.IndexOfValue",
                   [](Call& c) { c.ReturnInt(SelfAs<TkvoXsdStringList>(c).IndexOfValue(c.Str(1))); });

  using L = TkvoXsdDatasetList;
  e.RegisterMethod("TkvoXsdDatasetList.CleanDataSetsInList", [](Call& c) { SelfAs<L>(c).CleanDataSetsInList(); });
  e.RegisterMethod("TkvoXsdDatasetList.CancelDataSetsInList", [](Call& c) { SelfAs<L>(c).CancelDataSetsInList(); });
  e.RegisterMethod("TkvoXsdDatasetList.PostDataSetsInList", [](Call& c) { SelfAs<L>(c).PostDataSetsInList(); });
  // The list owns what it holds: a dataset a script made passes to it (the
  // script's record no longer frees it).
  e.RegisterMethod("TkvoXsdDatasetList.Add", [](Call& c) {
    auto* ds = ArgAs<TKvoXSDClientDataSet>(c, 1);
    // Refused before HandOver and Add, so neither of them is given a null dataset.
    if (!ds) c.Engine().Fail("EAccessViolation", "Access violation: nil object");
    // The list is resolved before ownership moves, so a call that fails on its own object leaves
    // the ScriptObjects record unchanged.
    L& list = SelfAs<L>(c);
    ps::imports::ObjectsOf(c.Engine())->HandOver(ds, &list);
    c.ReturnInt(list.Add(ds));
  });
  e.RegisterMethod("TkvoXsdDatasetList.GetDataSetByName",
                   [](Call& c) { ReturnObject(c, SelfAs<L>(c).GetDataSetByName(c.Str(1))); });
  // Shared by the two Items getters. The index is compared while still 64 bits wide and narrowed
  // afterwards, so a huge value cannot wrap round into the valid range. With a count of 3, the
  // indexes 0 to 2 pass and 3 raises "List index out of bounds (3)"; an empty list refuses every
  // index.
  auto checkIndex = [](Call& c, int count) {
    const int64_t i = c.Int(1);
    if (i < 0 || i >= count) c.Engine().Fail("EListError", "List index out of bounds (" + std::to_string(i) + ")");
    return static_cast<int>(i);
  };
  e.RegisterProperty(
      "TkvoXsdDatasetList.Items",
      [checkIndex](Call& c) { L& l = SelfAs<L>(c); ReturnObject(c, l.Items(checkIndex(c, l.Count()))); },
      [](Call& c) {
        // Items is declared read write, so an assignment compiles and is then refused here at run
        // time, whatever its index or value. Scripts extend the list through Add.
        c.Engine().Fail("EInvalidOperation", "Os datasets da árvore não podem ser substituídos por scripts");
      });

  using S = TkvoXmlSchemaList;
  e.RegisterMethod("TkvoXmlSchemaList.Add", [](Call& c) {
    auto* s = ArgAs<TkvoXmlSchema>(c, 1);
    if (!s) c.Engine().Fail("EAccessViolation", "Access violation: nil object");
    S& list = SelfAs<S>(c);
    // The same transfer as for datasets: the schema list becomes the owner, and the record must be
    // told so that the schema is not freed twice.
    ps::imports::ObjectsOf(c.Engine())->HandOver(s, &list);
    c.ReturnInt(list.Add(s));
  });
  e.RegisterProperty(
      "TkvoXmlSchemaList.Items",
      [checkIndex](Call& c) { S& l = SelfAs<S>(c); ReturnObject(c, l.Items(checkIndex(c, l.Count()))); },
      [](Call& c) {
        // Assignment is refused for schemas in the same way as for datasets.
        c.Engine().Fail("EInvalidOperation", "Os esquemas da árvore não podem ser substituídos por scripts");
      });
}

// Binds the schema's names and namespace lookups and the mapping file. Only the mapping file gets
// a constructor here, which is what objs is for.
void BindSchemaAndMapping(ps::TPSExec& e, const std::shared_ptr<ps::imports::ScriptObjects>& objs) {
  using X = TkvoXmlSchema;
  // XmlSchemaName and NsPrefix are public data members of the C++ class, so these bindings read
  // and write them directly with no accessor between.
  e.RegisterProperty(
      "TkvoXmlSchema.XmlSchemaName", [](Call& c) { c.ReturnStr(SelfAs<X>(c).XmlSchemaName); },
      [](Call& c) { SelfAs<X>(c).XmlSchemaName = c.Str(1); });
  e.RegisterProperty(
      "TkvoXmlSchema.NsPrefix", [](Call& c) { c.ReturnStr(SelfAs<X>(c).NsPrefix); },
      [](Call& c) { SelfAs<X>(c).NsPrefix = c.Str(1); });
  e.RegisterMethod("TkvoXmlSchema.NamespaceByPrefix", [](Call& c) { c.ReturnStr(SelfAs<X>(c).NamespaceByPrefix(c.Str(1))); });
  e.RegisterMethod("TkvoXmlSchema.PrefixOfNamespace", [](Call& c) { c.ReturnStr(SelfAs<X>(c).PrefixOfNamespace(c.Str(1))); });
  // Crosses as an ordinal. The declaration lists fdtQualified first and fdtUnqualified second, so
  // scripts read 0 as qualified and 1 as unqualified, and the C++ enumeration has to keep that
  // order.
  e.RegisterMethod("TkvoXmlSchema.ElementFormDefault",
                   [](Call& c) { c.ReturnInt(static_cast<int64_t>(SelfAs<X>(c).ElementFormDefault())); });
  e.RegisterMethod("TkvoXmlSchema.TargetNamespace", [](Call& c) { c.ReturnStr(SelfAs<X>(c).TargetNamespace()); });

  using M = TkvoMappingFile;
  // The constructor takes no arguments, so a new mapping file starts without a file; scripts call
  // LoadMapping on it separately.
  e.RegisterMethod("TkvoMappingFile.Create", [objs](Call& c) { ps::imports::ReturnMade(c, objs, new M()); });
  e.RegisterMethod("TkvoMappingFile.LoadMapping", [](Call& c) { SelfAs<M>(c).LoadMapping(c.Str(1)); });
  // The dataset name comes first and the XPath second. Both are strings, so swapping them would
  // compile without complaint and look up the wrong thing.
  e.RegisterMethod("TkvoMappingFile.FindFieldNameByXpath",
                   [](Call& c) { c.ReturnStr(SelfAs<M>(c).FindFieldNameByXpath(c.Str(1), c.Str(2))); });
  e.RegisterMethod("TkvoMappingFile.IsEmpty", [](Call& c) { c.ReturnBool(SelfAs<M>(c).IsEmpty()); });
  e.RegisterMethod("TkvoMappingFile.ReadSectionValues", [](Call& c) {
    // The caller supplies the list to be filled. It is tested against TStrings, the wider base of
    // the declared TStringList, and nil is refused because ReadSectionValues takes a reference.
    auto* s = ArgAs<rtl::TStrings>(c, 2);
    if (!s) c.Engine().Fail("EAccessViolation", "Access violation: nil object");
    SelfAs<M>(c).ReadSectionValues(c.Str(1), *s);
  });
}

// How the declared classes map onto the host's: each declared class is tested
// against its C++ class, so an object keeps every real ancestor (a string field
// is a TField, although scripts know TKvoXSDCustomField as a root class), and
// each concrete class is made by its own constructor binding, also where the
// constructor is inherited (TComponent.Create(AOwner), TStringList.Create).
// The string field classes descend from TXMLField, which scripts do not know:
// they have no constructor to bind.
void BindClassTypes(ps::TPSExec& e, const std::shared_ptr<ps::imports::ScriptObjects>& objs) {
  using ps::imports::BindOwnedConstructor;
  using ps::imports::BindPlainConstructor;
  using ps::imports::RegisterClassType;
  // The first argument in each line is the C++ class tested, the string is the name scripts use.
  // They need not be spelled alike: TKvoXSDCustomField stands for TKvoXSDCustomStringField, and
  // TKvoXSDStringField for TkvoXSDStringField.
  RegisterClassType<IkvoXSDField>(e, "IkvoXSDField");
  RegisterClassType<TKvoXSDCustomStringField>(e, "TKvoXSDCustomField");
  RegisterClassType<TkvoXSDStringField>(e, "TKvoXSDStringField");
  RegisterClassType<TKvoXSDIntegerField>(e, "TKvoXSDIntegerField");
  RegisterClassType<TKvoXSDCurrencyField>(e, "TKvoXSDCurrencyField");
  RegisterClassType<TKvoXSDDateTimeField>(e, "TKvoXSDDateTimeField");
  RegisterClassType<TKvoFieldLink>(e, "TKvoFieldLink");
  RegisterClassType<TKvoHandleField>(e, "TKvoHandleField");
  RegisterClassType<TKvoXSDClientDataSet>(e, "TKvoXSDClientDataSet");
  RegisterClassType<TkvoXsdClientDatasetHandler>(e, "TkvoXsdClientDatasetHandler");
  RegisterClassType<TkvoXsdClientDatasetHandlerList>(e, "TkvoXsdClientDatasetHandlerList");
  RegisterClassType<TkvoXsdStringList>(e, "TkvoXsdStringList");
  RegisterClassType<TkvoMappingFile>(e, "TkvoMappingFile");
  RegisterClassType<TkvoXsdDatasetList>(e, "TkvoXsdDatasetList");
  RegisterClassType<TkvoXmlSchema>(e, "TkvoXmlSchema");
  RegisterClassType<TkvoXmlSchemaList>(e, "TkvoXmlSchemaList");
  // TkvoXsdClientDatasetHandler and TkvoMappingFile are not in this group because they declare a
  // Create of their own, bound in BindHandlers and BindSchemaAndMapping.
  BindOwnedConstructor<TKvoXSDIntegerField>(e, objs, "TKvoXSDIntegerField");
  BindOwnedConstructor<TKvoXSDCurrencyField>(e, objs, "TKvoXSDCurrencyField");
  BindOwnedConstructor<TKvoXSDDateTimeField>(e, objs, "TKvoXSDDateTimeField");
  BindOwnedConstructor<TKvoHandleField>(e, objs, "TKvoHandleField");
  BindOwnedConstructor<TKvoXSDClientDataSet>(e, objs, "TKvoXSDClientDataSet");
  BindOwnedConstructor<TkvoXsdClientDatasetHandlerList>(e, objs, "TkvoXsdClientDatasetHandlerList");
  BindPlainConstructor<TkvoXsdStringList>(e, objs, "TkvoXsdStringList");
}

}  // namespace

// Only declares: no host object is touched here. The second argument is the unit name given along
// with the declarations.
void TPSImport_kvoXsdUtils::CompileImport1(ps::TPSPascalCompiler& CompExec) {
  CompExec.AddDeclarations(kDecl, "kvoXsdUtils");
}

// Registers the run-time side of what CompileImport1 declares. A member that is added to kDecl
// needs its binding in one of the functions called here.
void TPSImport_kvoXsdUtils::ExecImport1(ps::TPSExec& CompExec) {
  // One record serves the whole engine. The constructor bindings receive it as a parameter, while
  // the Add bindings fetch it again through ObjectsOf.
  auto objs = ps::imports::ObjectsOf(CompExec.Engine());
  ps::imports::BindFree(CompExec, objs);
  BindClientDataSet(CompExec);
  BindInterface(CompExec);
  // TKvoFieldLink and TKvoHandleField are left out because they are declared as descendants of the
  // string and integer classes, which carry these properties.
  for (const char* cls : {"TKvoXSDStringField", "TKvoXSDIntegerField", "TKvoXSDCurrencyField", "TKvoXSDDateTimeField"})
    BindFieldProperties(CompExec, cls);
  BindHandlers(CompExec, objs);
  BindLists(CompExec);
  BindSchemaAndMapping(CompExec, objs);
  BindClassTypes(CompExec, objs);
  BindInheritedConstructors(CompExec, objs);
  // A plain function has no object in front, so its arguments start at 0. A nil list gives the
  // empty string instead of an error.
  CompExec.RegisterFunction("ExtractXpathText", [](Call& c) {
    auto* l = ArgAs<rtl::TStringList>(c, 0);
    c.ReturnStr(l ? ExtractXpathText(*l) : std::string());
  });
  CompExec.RegisterFunction("CheckFile", [](Call& c) { c.ReturnStr(CheckFile(c.Str(0))); });
}

}  // namespace kvo

/*
 * Makes the schema-driven dataset tree usable as a class in Pascal scripts. CompileImport1 gives
 * the compiler a class declaration, and ExecImport1 registers the C++ routines that answer its
 * methods and properties at run time. The two sides meet by name, under keys made of the class
 * name, a dot and the member name. A routine finds its tree through SelfAs, passes the script's
 * arguments on and returns either a plain value or a reference to an object. The two event
 * properties share one script epoch, so that handlers can cope with a change of script.
 */
#include "script/uPSI_kvoXsdCustomDataset.h"

#include "script/kvoPsXsdDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo {

namespace {

using ps::Call;
using ps::imports::ReturnObject;
using ps::imports::SelfAs;

// GetXPathNamespace and GetXPathNodePrefix reach the tree's namespace
// lookups (ObterNamespaceDoXPath, ObterPrefixoDoNode). OnBeforeGenerateNode
// has a type scripts do not know and is therefore not part of the class.
const char* const kDecl = R"(
type
  TkvoCustomXsdDataset = class(TComponent)
    Procedure CreateXsdDataSet( ElementName : string);
    property Log : string read;
    Function GetDataSetByName( const aName : string) : TKvoXSDClientDataSet;
    Function GetDataSetByXPath(const aXPath: string) : TKvoXSDClientDataSet;
    Function GetXPathNamespace( const aXPath : string) : string;
    Function GetXPathNodePrefix( const aXPath : string; BlankIfDefault : boolean) : string;
    Procedure RelateNodeToNsPrefix( aNodeName, aNsPrefix : string);
    Procedure RelateXPathToNamespace( const aXPath, aNamespace : string);
    property DataSetList : TkvoXsdDatasetList read;
    property DataSetsGerados : Boolean read;
    property DsPrincipal : TKvoXSDClientDataSet read;
    property RootAttributesText : string read;
    property RootAttributes : TStringList read write;
    property DebugMode : boolean read write;
    property XsdFile : string read write;
    property MappingFileName : string read write;
    property IgnoredXPaths : TStringList read write;
    property StartNode : string read write;
    property XMLHeader : string read write;
    property OnBeforeCreateNewDataSet : TkvoXsdDataSetNotifyEvent read write;
    property OnBeforeGenerateNode : TkvoXsdBeforeGenerateNode read write;
    property OnBeforeReadRecord : TkvoXsdDataSetNotifyEvent read write;
    property UseNamespacePrefixes : boolean read write;
    property IgnoreUnknownElements : boolean read write;
    property UsedNamespaces : TStringList read write;
    property XmlSchemas : TkvoXmlSchemaList read write;
  end;
)";

}  // namespace

// Tells the compiler the signatures alone; a member can be called once ExecImport1 has registered
// a routine for it. A change of name or parameters in kDecl therefore has to be repeated there.
void TPSImport_kvoXsdCustomDataset::CompileImport1(ps::TPSPascalCompiler& CompExec) {
  CompExec.AddDeclarations(kDecl, "kvoXsdCustomDataset");
}

// Argument 0 of a method or property call is the object itself, so the script's own arguments
// start at 1. For GetXPathNodePrefix('/a/b', True) the path is read at index 1 and the flag at
// index 2. For a property's write routine, index 1 holds the new value.
void TPSImport_kvoXsdCustomDataset::ExecImport1(ps::TPSExec& e) {
  using T = TkvoCustomXsdDataset;
  // The prefix of the keys below. It has to match the class name in kDecl and in the registration
  // of the class type.
  const std::string c = "TkvoCustomXsdDataset.";
  ps::imports::RegisterClassType<T>(e, "TkvoCustomXsdDataset");
  // The constructor is bound with the engine's own object registry, so trees made by a script are
  // tied to the engine that runs it.
  ps::imports::BindOwnedConstructor<T>(e, ps::imports::ObjectsOf(e.Engine()), "TkvoCustomXsdDataset");
  // The operations are virtual: a call reaches the override of the tree's class.
  e.RegisterMethod(c + "CreateXsdDataSet", [](Call& k) { SelfAs<T>(k).CreateXsdDataSet(k.Str(1)); });
  // Registered with a read routine and no write routine, in step with the "read" in kDecl.
  // DataSetList, DataSetsGerados, DsPrincipal and RootAttributesText follow the same pattern.
  e.RegisterProperty(c + "Log", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetLog()); });
  // Passes on the pointer that the tree's lookup returns; no new dataset is made here.
  e.RegisterMethod(c + "GetDataSetByName", [](Call& k) { ReturnObject(k, SelfAs<T>(k).GetDataSetByName(k.Str(1))); });
  e.RegisterMethod(c + "GetDataSetByXPath", [](Call& k) { ReturnObject(k, SelfAs<T>(k).GetDataSetByXPath(k.Str(1))); });
  e.RegisterMethod(c + "GetXPathNamespace", [](Call& k) { k.ReturnStr(SelfAs<T>(k).ObterNamespaceDoXPath(k.Str(1))); });
  e.RegisterMethod(c + "GetXPathNodePrefix",
                   [](Call& k) { k.ReturnStr(SelfAs<T>(k).ObterPrefixoDoNode(k.Str(1), k.Bool(2))); });
  e.RegisterMethod(c + "RelateNodeToNsPrefix", [](Call& k) { SelfAs<T>(k).RelateNodeToNsPrefix(k.Str(1), k.Str(2)); });
  e.RegisterMethod(c + "RelateXPathToNamespace",
                   [](Call& k) { SelfAs<T>(k).RelateXPathToNamespace(k.Str(1), k.Str(2)); });
  // The address of the list the tree refers to is returned, not a copy, so the script works on
  // that same list.
  e.RegisterProperty(c + "DataSetList", [](Call& k) { ReturnObject(k, &SelfAs<T>(k).GetDataSetList()); });
  e.RegisterProperty(c + "DataSetsGerados", [](Call& k) { k.ReturnBool(SelfAs<T>(k).GetDataSetsGerados()); });
  e.RegisterProperty(c + "DsPrincipal", [](Call& k) { ReturnObject(k, SelfAs<T>(k).GetDsPrincipal()); });
  e.RegisterProperty(c + "RootAttributesText", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetRootAttributesText()); });
  // Reading and writing differ here. Reading hands out the tree's list object itself, so a script
  // that changes its lines does so without passing through SetRootAttributes. Assigning the
  // property converts the new value with StringsArg and does go through the setter. IgnoredXPaths
  // and UsedNamespaces work the same way.
  e.RegisterProperty(
      c + "RootAttributes", [](Call& k) { ReturnObject(k, &SelfAs<T>(k).GetRootAttributes()); },
      [](Call& k) { SelfAs<T>(k).SetRootAttributes(StringsArg(k, 1)); });
  e.RegisterProperty(
      c + "DebugMode", [](Call& k) { k.ReturnBool(SelfAs<T>(k).GetDebugMode()); },
      [](Call& k) { SelfAs<T>(k).SetDebugMode(k.Bool(1)); });
  e.RegisterProperty(
      c + "XsdFile", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetXsdFile()); },
      [](Call& k) { SelfAs<T>(k).SetXsdFile(k.Str(1)); });
  e.RegisterProperty(
      c + "MappingFileName", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetMappingFileName()); },
      [](Call& k) { SelfAs<T>(k).SetMappingFileName(k.Str(1)); });
  e.RegisterProperty(
      c + "IgnoredXPaths", [](Call& k) { ReturnObject(k, &SelfAs<T>(k).GetIgnoredXPaths()); },
      [](Call& k) { SelfAs<T>(k).SetIgnoredXPaths(StringsArg(k, 1)); });
  e.RegisterProperty(
      c + "StartNode", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetStartNode()); },
      [](Call& k) { SelfAs<T>(k).SetStartNode(k.Str(1)); });
  e.RegisterProperty(
      c + "XMLHeader", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetXMLHeader()); },
      [](Call& k) { SelfAs<T>(k).SetXMLHeader(k.Str(1)); });
  // A script procedure set as an event runs in the script that set it; once
  // that script was replaced in the engine, the routine of the same name of
  // the running script, or else the handler it replaced (MakeScriptDataSetEvent).
  // Reading the property answers nil (a host handler is no script procedure).
  auto epoch = NewScriptEpoch(e);
  // The handler in force is fetched while the arguments are built, thus before the setter replaces
  // it, and goes into the new event as its fallback. Setting the property twice therefore gives
  // the second event the first one as its predecessor. The epoch is captured by value because
  // these routines outlive this call.
  e.RegisterProperty(
      c + "OnBeforeCreateNewDataSet", [epoch](Call& k) { k.Return(ps::Value::NilV()); },
      [epoch](Call& k) { SelfAs<T>(k).SetOnBeforeCreateNewDataSet(MakeScriptDataSetEvent(epoch, k.Arg(1), SelfAs<T>(k).GetOnBeforeCreateNewDataSet())); });
  // Uses the same epoch as the event above but falls back on its own former handler, so the two
  // events stay independent of each other.
  e.RegisterProperty(
      c + "OnBeforeReadRecord", [epoch](Call& k) { k.Return(ps::Value::NilV()); },
      [epoch](Call& k) { SelfAs<T>(k).SetOnBeforeReadRecord(MakeScriptDataSetEvent(epoch, k.Arg(1), SelfAs<T>(k).GetOnBeforeReadRecord())); });
  e.RegisterProperty(
      c + "UseNamespacePrefixes", [](Call& k) { k.ReturnBool(SelfAs<T>(k).GetUseNamespacePrefixes()); },
      [](Call& k) { SelfAs<T>(k).SetUseNamespacePrefixes(k.Bool(1)); });
  e.RegisterProperty(
      c + "IgnoreUnknownElements", [](Call& k) { k.ReturnBool(SelfAs<T>(k).GetIgnoreUnknownElements()); },
      [](Call& k) { SelfAs<T>(k).SetIgnoreUnknownElements(k.Bool(1)); });
  e.RegisterProperty(
      c + "UsedNamespaces", [](Call& k) { ReturnObject(k, &SelfAs<T>(k).GetUsedNamespaces()); },
      [](Call& k) { SelfAs<T>(k).SetUsedNamespaces(StringsArg(k, 1)); });
  // The tree owns its schema list; a script reads it and adds to it.
  e.RegisterProperty(
      c + "XmlSchemas", [](Call& k) { ReturnObject(k, &SelfAs<T>(k).GetXmlSchemas()); },
      [](Call& k) { k.Engine().Fail("EInvalidOperation", "A lista de esquemas da árvore não pode ser substituída por scripts"); });
}

}  // namespace kvo

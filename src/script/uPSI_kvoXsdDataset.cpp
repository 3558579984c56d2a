/*
 * Adds to the script's dataset tree the class that loads it from Tx2 or XML and writes it out as
 * XML. The class derives from TkvoCustomXsdDataset, so only its own members are declared and
 * registered here. ExecImport1 also ties two parts together: XML text loaded by a script is parsed
 * through the cache that the scripts' XML functions use.
 */
#include "script/uPSI_kvoXsdDataset.h"

#include "engines/kvoNFSeXsdCustomDatasetXmlReader.h"
#include "engines/kvoNFSeXsdDataset.h"
#include "script/kvoXsdHelpers.h"
#include "script/kvoPsXsdDataset.h"

namespace kvo {

namespace {

using ps::Call;
using ps::imports::ReturnObject;
using ps::imports::SelfAs;

// Pascal needs the parent class to be known when this text is compiled, so the declarations of
// TkvoCustomXsdDataset have to be added first.
const char* const kDecl = R"(
type
  TkvoXSDDataset = class(TkvoCustomXsdDataset)
    Constructor Criar2( AOwner : TComponent; aMappingFile : string; aConfigSection : string; ACreateDatasets : Boolean);
    Procedure CreateXSDDataset;
    Procedure LoadFromTx2( const Tx2FileName : string);
    procedure LoadFromTx2Content(const aTx2Content : string);
    Procedure LoadFromXMLFile( const XMLFileName : string);
    Procedure LoadFromXMLContent( const XML : WideString);
    Function AsXML : String;
    Function DataSetByName( const DataSetName : string) : TkvoXsdClientDatasetHandler;
    property XSDElementName : string read write;
    property XSDStartNode : string read write;
    property FileName : string read write;
    property FileContent : string read write;
    property ConfigSection : string read write;
    property FileType : TkvoFileType read write;
  end;
)";

}  // namespace

void TPSImport_kvoXsdDataset::CompileImport1(ps::TPSPascalCompiler& CompExec) {
  CompExec.AddDeclarations(kDecl, "kvoXsdDataset");
}

void TPSImport_kvoXsdDataset::ExecImport1(ps::TPSExec& e) {
  using T = TkvoXSDDataset;
  const std::string c = "TkvoXSDDataset.";
  // Both constructors use this registry. Criar2 captures it by value, since the registered routine
  // outlives this call.
  auto objs = ps::imports::ObjectsOf(e.Engine());
  ps::imports::RegisterClassType<T>(e, "TkvoXSDDataset");
  // TComponent.Create(AOwner), inherited: an empty configured tree
  ps::imports::BindOwnedConstructor<T>(e, objs, "TkvoXSDDataset");
  e.RegisterMethod(c + "Criar2", [objs](Call& k) {
    // a constructor's arguments start at 0 (there is no object yet)
    auto* owner = ps::imports::ArgAs<rtl::TComponent>(k, 0);
    // The arguments are therefore the owner at 0, the mapping file at 1, the section at 2 and the
    // flag at 3. ReturnMade takes the registry because the object is new; DataSetByName uses
    // ReturnObject for one that already exists.
    ps::imports::ReturnMade(k, objs, new T(owner, k.Str(1), k.Str(2), k.Bool(3)));
  });
  e.RegisterMethod(c + "CreateXSDDataset", [](Call& k) { SelfAs<T>(k).CreateXSDDataset(); });
  e.RegisterMethod(c + "LoadFromTx2", [](Call& k) { SelfAs<T>(k).LoadFromTx2(k.StrRef(1)); });
  e.RegisterMethod(c + "LoadFromTx2Content", [](Call& k) { SelfAs<T>(k).LoadFromTx2Content(k.StrRef(1)); });
  e.RegisterMethod(c + "LoadFromXMLFile", [](Call& k) { SelfAs<T>(k).LoadFromXMLFile(k.Str(1)); });
  // The answer is parsed once for the tree and the scripts' XML functions
  // (which usually go on to ask about the same text): the reader takes the
  // document the selection cache holds for it.
  e.RegisterMethod(c + "LoadFromXMLContent", [](Call& k) {
    const std::string& text = k.StrRef(1);
    // This local has to stay alive until LoadFromXMLContent returns, because the reader picks up
    // the shared document during that call. It is built from the same text that is loaded, so
    // document and text belong together. An empty text skips the cache and shares no document. The
    // sharing ends with the scope, also when loading throws.
    const TKvoConvertXMLToDataSet::TSharedDocument shared(
        text, text.empty() ? nullptr : XmlTextDocument(TXmlText{text, k.TextKey(1)}));
    SelfAs<T>(k).LoadFromXMLContent(text);
  });
  e.RegisterMethod(c + "AsXML", [](Call& k) { k.ReturnStr(SelfAs<T>(k).AsXML()); });
  e.RegisterMethod(c + "DataSetByName", [](Call& k) { ReturnObject(k, SelfAs<T>(k).DataSetByName(k.Str(1))); });
  e.RegisterProperty(
      c + "XSDElementName", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetXSDElementName()); },
      [](Call& k) { SelfAs<T>(k).SetXSDElementName(k.Str(1)); });
  e.RegisterProperty(
      c + "XSDStartNode", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetXSDStartNode()); },
      [](Call& k) { SelfAs<T>(k).SetXSDStartNode(k.Str(1)); });
  e.RegisterProperty(
      c + "FileName", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetFileName()); },
      [](Call& k) { SelfAs<T>(k).SetFileName(k.Str(1)); });
  e.RegisterProperty(
      c + "FileContent", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetFileContent()); },
      [](Call& k) { SelfAs<T>(k).SetFileContent(k.StrRef(1)); });
  e.RegisterProperty(
      c + "ConfigSection", [](Call& k) { k.ReturnStr(SelfAs<T>(k).GetConfigSection()); },
      [](Call& k) { SelfAs<T>(k).SetConfigSection(k.Str(1)); });
  e.RegisterProperty(
      c + "FileType", [](Call& k) { k.ReturnInt(static_cast<int64_t>(SelfAs<T>(k).GetFileType())); },
      [](Call& k) {
        // Scripts hand over the file type as a number, the form in which the read routine returns
        // it.
        const int64_t v = k.Int(1);
        // The range is tested on the wide integer, before the cast, so a value outside ftTx2 to
        // ftDatabase is reported instead of being turned into an enumerator that does not exist.
        if (v < ftTx2 || v > ftDatabase) k.Engine().Fail("ERangeError", "Tipo de arquivo inválido");
        SelfAs<T>(k).SetFileType(static_cast<TkvoFileType>(v));
      });
}

}  // namespace kvo

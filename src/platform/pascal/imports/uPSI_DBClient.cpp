// Import plugin of the DBClient unit: client datasets.
#include "platform/pascal/imports/uPSI_DBClient.h"

#include "platform/db/DBClient.h"
#include "platform/pascal/imports/ImportSupport.h"

namespace ps {

using namespace ps::imports;

namespace {

// Gives scripts the client dataset classes in two passes over one declaration text: the compiler
// takes kDecl, and the executor reads it again for ancestry before native handlers are bound under
// "Class.Member" names. A name or parameter changed in the text must change in its handler too,
// because handlers fetch arguments by position. TDataSet, TDataSource and TComponent are used but
// not declared here.
const char* const kDecl = R"(
type
  TCustomClientDataSet = class(TDataSet)
    procedure CreateDataSet;
    procedure EmptyDataSet;
    property MasterSource: TDataSource read write;
    property MasterFields: string read write;
    property IndexFieldNames: string read write;
  end;
  TClientDataSet = class(TCustomClientDataSet)
    constructor Create(AOwner: TComponent);
  end;
)";

}  // namespace

void TPSImport_DBClient::CompileImport1(TPSPascalCompiler& aCompiler) { aCompiler.AddDeclarations(kDecl, "DBClient"); }

void TPSImport_DBClient::ExecImport1(TPSExec& e) {
  using C = db::TCustomClientDataSet;
  RegisterAncestry(kDecl);
  auto objs = ObjectsOf(e.Engine());
  BindFree(e, objs);
  RegisterClassType<db::TCustomClientDataSet>(e, "TCustomClientDataSet");
  RegisterClassType<db::TClientDataSet>(e, "TClientDataSet");
  // The lambda copies objs, so the handler still holds it after this method returns. The owner is
  // argument 0, since no instance precedes it in a constructor call.
  e.RegisterMethod("TCustomClientDataSet.Create", [objs](Call& c) {
    ReturnMade(c, objs, new db::TCustomClientDataSet(ArgAs<rtl::TComponent>(c, 0)));
  });
  e.RegisterMethod("TClientDataSet.Create", [objs](Call& c) {
    ReturnMade(c, objs, new db::TClientDataSet(ArgAs<rtl::TComponent>(c, 0)));
  });
  e.RegisterMethod("TCustomClientDataSet.CreateDataSet", [](Call& c) { SelfAs<C>(c).CreateDataSet(); });
  e.RegisterMethod("TCustomClientDataSet.EmptyDataSet", [](Call& c) { SelfAs<C>(c).EmptyDataSet(); });
  // Setters take the new value from argument 1, because the instance comes ahead of it.
  e.RegisterProperty(
      "TCustomClientDataSet.MasterSource", [](Call& c) { ReturnObject(c, SelfAs<C>(c).MasterSource()); },
      [](Call& c) { SelfAs<C>(c).SetMasterSource(ArgAs<db::TDataSource>(c, 1)); });
  e.RegisterProperty(
      "TCustomClientDataSet.MasterFields", [](Call& c) { c.ReturnStr(SelfAs<C>(c).MasterFields()); },
      [](Call& c) { SelfAs<C>(c).SetMasterFields(c.Str(1)); });
  e.RegisterProperty(
      "TCustomClientDataSet.IndexFieldNames", [](Call& c) { c.ReturnStr(SelfAs<C>(c).IndexFieldNames()); },
      [](Call& c) { SelfAs<C>(c).SetIndexFieldNames(c.Str(1)); });
}

}  // namespace ps

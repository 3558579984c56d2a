// Import plugin of the Dialogs unit: message and file dialogs, without a
// screen (see docs/script-imports.md for what each answers).
#include "platform/pascal/imports/uPSI_Dialogs.h"

#include "platform/pascal/imports/ImportSupport.h"
#include "platform/rtl/Debug.h"

namespace ps {

using namespace ps::imports;

namespace {

// Declares the dialog types and routines to the script compiler and binds the routines to native
// handlers that answer at once. CompileImport1 gives this text to the compiler and ExecImport1
// gives it to RegisterAncestry, so a name changed here must change in the matching Register call
// too. File dialogs that scripts create are TFileDialog objects, handed over through ReturnMade
// together with the ScriptObjects of the engine.
const char* const kDecl = R"(
type
  TMsgDlgType = (mtWarning, mtError, mtInformation, mtConfirmation, mtCustom);
  TMsgDlgBtn = (mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp);
  TMsgDlgButtons = set of TMsgDlgBtn;
  TCommonDialog = class(TComponent)
    function Execute: Boolean;
    property Title: string read write;
  end;
  TOpenDialog = class(TCommonDialog)
    constructor Create(AOwner: TComponent);
    property FileName: string read write;
    property Filter: string read write;
    property FilterIndex: Integer read write;
    property InitialDir: string read write;
    property DefaultExt: string read write;
  end;
  TSaveDialog = class(TOpenDialog)
    constructor Create(AOwner: TComponent);
  end;
const
  mbYesNoCancel = [mbYes, mbNo, mbCancel];
  mbYesAllNoAllCancel = [mbYes, mbYesToAll, mbNo, mbNoToAll, mbCancel];
  mbOKCancel = [mbOK, mbCancel];
  mbAbortRetryIgnore = [mbAbort, mbRetry, mbIgnore];
  mbAbortIgnore = [mbAbort, mbIgnore];
procedure ShowMessage(const Msg: string);
function MessageDlg(const Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Integer): Integer;
function InputBox(const ACaption, APrompt, ADefault: string): string;
function InputQuery(const ACaption, APrompt: string; var Value: string): Boolean;
)";

// A file dialog without a window: it keeps its settings and is never confirmed.
class TFileDialog : public rtl::TComponent {
 public:
  // One native class stands for both TOpenDialog and TSaveDialog; aClass decides which name
  // ClassName reports.
  TFileDialog(rtl::TComponent* aOwner, const char* aClass) : rtl::TComponent(aOwner), FClass(aClass) {}
  std::string ClassName() const override { return FClass; }
  std::string Title, FileName, Filter, InitialDir, DefaultExt;
  int FilterIndex = 1;

 private:
  std::string FClass;
};

// Indexed by the ordinal of TMsgDlgType, so mtError (1) gives "Erro". The empty entry for mtCustom
// means that the message gets no prefix.
const char* const kTypeNames[] = {"Aviso", "Erro", "Informação", "Confirmação", ""};

// The button a dialog with these buttons would have focused: OK, else Yes,
// else Retry, else the first one listed; its modal result (mrNone without buttons).
int DefaultAnswer(const std::bitset<256>& aButtons) {
  // modal results of mbYes .. mbHelp
  static const int results[] = {6, 7, 1, 2, 3, 4, 5, 8, 9, 10, 0};
  // Ordinals of TMsgDlgBtn in the order kDecl declares them. They index both the bit set and
  // results, so mbRetry (5) answers 4; a change to the enumeration must be made in all three
  // places.
  enum { mbYes = 0, mbOK = 2, mbRetry = 5 };
  for (int b : {mbOK, mbYes, mbRetry})
    if (aButtons.test(static_cast<size_t>(b))) return results[b];
  // Goes by ordinal, not by the order the script wrote: mbAbortIgnore holds bits 4 and 6, so
  // mbAbort answers with 3.
  for (size_t b = 0; b < 11; ++b)
    if (aButtons.test(b)) return results[b];
  return 0;
}

// The handler keeps aClass as a bare pointer, so it must be a string literal or live as long as
// the engine's handlers. A constructor has its owner at argument 0, where methods have the object
// itself.
void BindDialog(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs, const char* aClass) {
  e.RegisterMethod(std::string(aClass) + ".Create", [objs, aClass](Call& c) {
    ReturnMade(c, objs, new TFileDialog(ArgAs<rtl::TComponent>(c, 0), aClass));
  });
}

}  // namespace

void TPSImport_Dialogs::CompileImport1(TPSPascalCompiler& aCompiler) { aCompiler.AddDeclarations(kDecl, "Dialogs"); }

void TPSImport_Dialogs::ExecImport1(TPSExec& e) {
  RegisterAncestry(kDecl);
  auto objs = ObjectsOf(e.Engine());
  BindFree(e, objs);
  BindAbstractConstructor(e, "TCommonDialog", "TOpenDialog ou TSaveDialog");
  e.RegisterFunction("ShowMessage", [](Call& c) { rtl::OutputDebugString(c.Str(0)); });
  e.RegisterFunction("MessageDlg", [](Call& c) {
    int64_t type = c.Int(1);
    // An ordinal outside 0..4 is treated like mtCustom instead of reading past the table.
    const char* name = type >= 0 && type < 5 ? kTypeNames[type] : "";
    rtl::OutputDebugString(*name ? std::string(name) + ": " + c.Str(0) : c.Str(0));
    // A value that is not a set, or a set without storage, answers 0, as an empty set does.
    const Value& b = c.Arg(2);
    c.ReturnInt(b.tag() == Tag::Set && b.set() ? DefaultAnswer(b.set()->bits) : 0);
  });
  e.RegisterFunction("InputBox", [](Call& c) {
    rtl::OutputDebugString(c.Str(0) + ": " + c.Str(1));
    c.ReturnStr(c.Str(2));
  });
  e.RegisterFunction("InputQuery", [](Call& c) {
    rtl::OutputDebugString(c.Str(0) + ": " + c.Str(1));
    // Argument 2, the var parameter, is not written, so the script's variable keeps its text.
    c.ReturnBool(false);
  });
  e.RegisterMethod("TCommonDialog.Execute", [](Call& c) {
    rtl::OutputDebugString("Execute: " + SelfAs<TFileDialog>(c).Title);
    c.ReturnBool(false);
  });
  BindDialog(e, objs, "TOpenDialog");
  BindDialog(e, objs, "TSaveDialog");
  // The reference to e serves only during this call; the registered handlers copy the member
  // pointer and outlive the lambda. Setters find the object at argument 0 and the new value at 1.
  auto prop = [&e](const char* name, std::string TFileDialog::*field) {
    e.RegisterProperty(
        name, [field](Call& c) { c.ReturnStr(SelfAs<TFileDialog>(c).*field); },
        [field](Call& c) { SelfAs<TFileDialog>(c).*field = c.Str(1); });
  };
  prop("TCommonDialog.Title", &TFileDialog::Title);
  prop("TOpenDialog.FileName", &TFileDialog::FileName);
  prop("TOpenDialog.Filter", &TFileDialog::Filter);
  prop("TOpenDialog.InitialDir", &TFileDialog::InitialDir);
  prop("TOpenDialog.DefaultExt", &TFileDialog::DefaultExt);
  e.RegisterProperty(
      "TOpenDialog.FilterIndex", [](Call& c) { c.ReturnInt(SelfAs<TFileDialog>(c).FilterIndex); },
      [](Call& c) { SelfAs<TFileDialog>(c).FilterIndex = static_cast<int>(c.Int(1)); });
}

}  // namespace ps

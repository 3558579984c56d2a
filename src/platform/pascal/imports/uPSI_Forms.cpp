// Import plugin of the Forms unit: forms, the application object and menus,
// without a screen.
#include "platform/pascal/imports/uPSI_Forms.h"

#include <memory>
#include <vector>

#include "platform/pascal/imports/ImportSupport.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/ThreadOwn.h"

namespace ps {

using namespace ps::imports;

namespace {

// Gives scripts forms, an application object and menus that hold state but have no window. This
// text and kMenusDecl are compiled by CompileImport1, and ExecImport1 then binds handlers to the
// same names through BindForms and BindMenus. Objects that a script constructs go through
// ReturnMade with the engine's ScriptObjects, while objects that belong to something else, such as
// the thread's application or a menu's root item, go through ReturnObject.
const char* const kFormsDecl = R"(
const
  mrNone = 0;
  mrOk = 1;
  mrCancel = 2;
  mrAbort = 3;
  mrRetry = 4;
  mrIgnore = 5;
  mrYes = 6;
  mrNo = 7;
  mrAll = 8;
  mrNoToAll = 9;
  mrYesToAll = 10;
type
  TModalResult = Integer;
  TForm = class(TComponent)
    constructor Create(AOwner: TComponent);
    procedure Show;
    function ShowModal: Integer;
    procedure Hide;
    procedure Close;
    property Caption: string read write;
    property Visible: Boolean read write;
    property ModalResult: Integer read write;
  end;
  TApplication = class(TComponent)
    procedure ProcessMessages;
    procedure Terminate;
    function MessageBox(const Text, Caption: string; Flags: Integer): Integer;
    property Title: string read write;
    property Terminated: Boolean read;
  end;
function Application: TApplication;
)";

// Kept apart from kFormsDecl so that each group can be switched on alone. TMenu declares no
// constructor: scripts create a TMainMenu or a TPopupMenu.
const char* const kMenusDecl = R"(
type
  TMenuItem = class(TComponent)
    constructor Create(AOwner: TComponent);
    procedure Add(Item: TMenuItem);
    procedure Clear;
    property Count: Integer read;
    property Items[Index: Integer]: TMenuItem read; default;
    property Caption: string read write;
    property Checked: Boolean read write;
    property Enabled: Boolean read write;
    property Visible: Boolean read write;
  end;
  TMenu = class(TComponent)
    property Items: TMenuItem read;
  end;
  TMainMenu = class(TMenu)
    constructor Create(AOwner: TComponent);
  end;
  TPopupMenu = class(TMenu)
    constructor Create(AOwner: TComponent);
  end;
)";

// A form without a window: it keeps what scripts set and shows nothing.
class TForm : public rtl::TComponent {
 public:
  using rtl::TComponent::TComponent;
  std::string ClassName() const override { return "TForm"; }
  std::string Caption;
  bool Visible = false;
  int ModalResult = 0;
};

// The application object of a non-visual component: nothing to pump, nothing to show.
class TApplication : public rtl::TComponent {
 public:
  using rtl::TComponent::TComponent;
  std::string ClassName() const override { return "TApplication"; }
  std::string Title;
  bool Terminated = false;
};

// A menu entry with its sub-entries (it owns them as a component owner).
class TMenuItem : public rtl::TComponent {
 public:
  using rtl::TComponent::TComponent;
  std::string ClassName() const override { return "TMenuItem"; }
  std::string Caption;
  bool Checked = false, Enabled = true, Visible = true;
  std::vector<TMenuItem*> Items;  // in order; each also owned as a component

 protected:
  // The base class sends opRemove when a sub-entry is freed or moves to another owner, and
  // dropping it here keeps Items from holding a dead pointer. Only the address is compared,
  // because the component may already be in its destructor. A component that was never in Items
  // changes nothing.
  void Notification(rtl::TComponent* aComponent, rtl::TOperation aOperation) override {
    rtl::TComponent::Notification(aComponent, aOperation);
    if (aOperation == rtl::opRemove) std::erase(Items, aComponent);
  }
};

class TMenu : public rtl::TComponent {
 public:
  // The root entry is created with the menu as its owner, so the TComponent destructor frees it
  // and this class needs no destructor of its own. Passing this is possible here because the base
  // part is already built.
  explicit TMenu(rtl::TComponent* aOwner, const char* aClass) : rtl::TComponent(aOwner), FClass(aClass), FItems(new TMenuItem(this)) {}
  std::string ClassName() const override { return FClass; }
  TMenuItem* Items() const { return FItems; }

 private:
  std::string FClass;
  TMenuItem* FItems;  // owned as a component
};

// One application object per thread, shared by the engines of that thread.
TApplication& TheApplication() {
  return rtl::ThreadOwn<TApplication>();
}

// In these handlers argument 0 is the object and the script's own arguments start at 1; in
// constructors argument 0 is the owner. Each constructor handler holds its own share of objs,
// which keeps it alive as long as the handler.
void BindForms(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  e.RegisterMethod("TForm.Create", [objs](Call& c) {
    ReturnMade(c, objs, new TForm(ArgAs<rtl::TComponent>(c, 0)));
  });
  e.RegisterMethod("TForm.Show", [](Call& c) { SelfAs<TForm>(c).Visible = true; });
  e.RegisterMethod("TForm.ShowModal", [](Call& c) {
    TForm& f = SelfAs<TForm>(c);
    rtl::OutputDebugString("ShowModal: " + f.Caption);
    // Overwrites whatever the script had put in ModalResult before the call. Visible is left as it
    // was.
    f.ModalResult = 2;  // mrCancel: nobody is there to answer
    c.ReturnInt(f.ModalResult);
  });
  e.RegisterMethod("TForm.Hide", [](Call& c) { SelfAs<TForm>(c).Visible = false; });
  // Close only hides the form; the object stays alive and can be shown again.
  e.RegisterMethod("TForm.Close", [](Call& c) { SelfAs<TForm>(c).Visible = false; });
  e.RegisterProperty(
      "TForm.Caption", [](Call& c) { c.ReturnStr(SelfAs<TForm>(c).Caption); },
      [](Call& c) { SelfAs<TForm>(c).Caption = c.Str(1); });
  e.RegisterProperty(
      "TForm.Visible", [](Call& c) { c.ReturnBool(SelfAs<TForm>(c).Visible); },
      [](Call& c) { SelfAs<TForm>(c).Visible = c.Bool(1); });
  e.RegisterProperty(
      "TForm.ModalResult", [](Call& c) { c.ReturnInt(SelfAs<TForm>(c).ModalResult); },
      [](Call& c) { SelfAs<TForm>(c).ModalResult = static_cast<int>(c.Int(1)); });

  // The object belongs to the thread, not to the script, so it is not returned through ReturnMade.
  // Title and Terminated therefore carry over between engines of the same thread.
  e.RegisterFunction("Application", [](Call& c) { ReturnObject(c, &TheApplication()); });
  // a script may make an application object of its own, as the platform lets it
  e.RegisterMethod("TApplication.Create", [objs](Call& c) {
    ReturnMade(c, objs, new TApplication(ArgAs<rtl::TComponent>(c, 0)));
  });
  e.RegisterMethod("TApplication.ProcessMessages", [](Call&) {});
  // Only sets the flag: a script loop ends when it reads Terminated itself.
  e.RegisterMethod("TApplication.Terminate", [](Call& c) { SelfAs<TApplication>(c).Terminated = true; });
  e.RegisterMethod("TApplication.MessageBox", [](Call& c) {
    // Text is argument 1 and Caption argument 2; the caption is written first, as a prefix.
    rtl::OutputDebugString(c.Str(2) + ": " + c.Str(1));
    // the first button of the box answers: IDOK for MB_OK/MB_OKCANCEL, IDABORT, IDYES, IDRETRY
    static const int first[] = {1, 1, 3, 6, 6, 4};
    // The low four bits of the flags hold the kind of box and the rest, such as the icon, is
    // dropped. MB_YESNO with MB_ICONQUESTION is 0x24, which leaves 4 and answers 6 (IDYES). The
    // mask also rules out a negative index; kinds above 5 answer 1.
    int64_t kind = c.Int(3) & 0xF;
    c.ReturnInt(kind < 6 ? first[kind] : 1);
  });
  e.RegisterProperty(
      "TApplication.Title", [](Call& c) { c.ReturnStr(SelfAs<TApplication>(c).Title); },
      [](Call& c) { SelfAs<TApplication>(c).Title = c.Str(1); });
  e.RegisterProperty("TApplication.Terminated", [](Call& c) { c.ReturnBool(SelfAs<TApplication>(c).Terminated); });
}

void BindMenus(TPSExec& e, const std::shared_ptr<ScriptObjects>& objs) {
  e.RegisterMethod("TMenuItem.Create", [objs](Call& c) {
    ReturnMade(c, objs, new TMenuItem(ArgAs<rtl::TComponent>(c, 0)));
  });
  e.RegisterMethod("TMenuItem.Add", [](Call& c) {
    TMenuItem& m = SelfAs<TMenuItem>(c);
    TMenuItem* item = ArgAs<TMenuItem>(c, 1);
    // Adding nil is ignored without an error.
    if (!item) return;
    if (item == &m) c.Engine().Fail("EInvalidOperation", "Um item de menu não pode conter a si mesmo");
    // InsertComponent comes first because it can throw on a duplicate name, and Items must then
    // stay unchanged. It also takes the item away from a previous owner, whose Notification drops
    // it from that menu. An item merely created with this one as owner is not listed until it is
    // added.
    m.InsertComponent(item);
    m.Items.push_back(item);
  });
  e.RegisterMethod("TMenuItem.Clear", [](Call& c) {
    TMenuItem& m = SelfAs<TMenuItem>(c);
    std::vector<TMenuItem*> items;
    // Each delete below makes the owner's Notification erase from m.Items, which would invalidate
    // a loop running over that vector. The swap empties it first and the loop walks a private
    // copy. Components that are owned but were never added are not freed here.
    items.swap(m.Items);
    for (TMenuItem* i : items) delete i;
  });
  e.RegisterProperty("TMenuItem.Count", [](Call& c) { c.ReturnInt(static_cast<int64_t>(SelfAs<TMenuItem>(c).Items.size())); });
  e.RegisterProperty("TMenuItem.Items", [](Call& c) {
    TMenuItem& m = SelfAs<TMenuItem>(c);
    int64_t i = c.Int(1);
    // Indexes count from zero: with 3 entries, 0 to 2 are valid and 3 raises EListError.
    if (i < 0 || i >= static_cast<int64_t>(m.Items.size()))
      throw rtl::EListError("Índice da lista fora dos limites (" + std::to_string(i) + ")");
    ReturnObject(c, m.Items[static_cast<size_t>(i)]);
  });
  e.RegisterProperty(
      "TMenuItem.Caption", [](Call& c) { c.ReturnStr(SelfAs<TMenuItem>(c).Caption); },
      [](Call& c) { SelfAs<TMenuItem>(c).Caption = c.Str(1); });
  e.RegisterProperty(
      "TMenuItem.Checked", [](Call& c) { c.ReturnBool(SelfAs<TMenuItem>(c).Checked); },
      [](Call& c) { SelfAs<TMenuItem>(c).Checked = c.Bool(1); });
  e.RegisterProperty(
      "TMenuItem.Enabled", [](Call& c) { c.ReturnBool(SelfAs<TMenuItem>(c).Enabled); },
      [](Call& c) { SelfAs<TMenuItem>(c).Enabled = c.Bool(1); });
  e.RegisterProperty(
      "TMenuItem.Visible", [](Call& c) { c.ReturnBool(SelfAs<TMenuItem>(c).Visible); },
      [](Call& c) { SelfAs<TMenuItem>(c).Visible = c.Bool(1); });
  e.RegisterProperty("TMenu.Items", [](Call& c) { ReturnObject(c, SelfAs<TMenu>(c).Items()); });
  // Both menu classes are the same native TMenu under different names; a bare TMenu gets no
  // constructor handler.
  e.RegisterMethod("TMainMenu.Create", [objs](Call& c) {
    ReturnMade(c, objs, new TMenu(ArgAs<rtl::TComponent>(c, 0), "TMainMenu"));
  });
  e.RegisterMethod("TPopupMenu.Create", [objs](Call& c) {
    ReturnMade(c, objs, new TMenu(ArgAs<rtl::TComponent>(c, 0), "TPopupMenu"));
  });
}

}  // namespace

void TPSImport_Forms::CompileImport1(TPSPascalCompiler& aCompiler) {
  // The switches are read here and again in ExecImport1, so they must keep the same values in
  // between; otherwise a script could compile against names that have no handler.
  if (EnableForms) aCompiler.AddDeclarations(kFormsDecl, "Forms");
  if (EnableMenus) aCompiler.AddDeclarations(kMenusDecl, "Menus");
}

void TPSImport_Forms::ExecImport1(TPSExec& aExec) {
  if (EnableForms) RegisterAncestry(kFormsDecl);
  if (EnableMenus) RegisterAncestry(kMenusDecl);
  auto objs = ObjectsOf(aExec.Engine());
  // Bound once for both groups, which share the same objs.
  BindFree(aExec, objs);
  if (EnableForms) BindForms(aExec, objs);
  if (EnableMenus) BindMenus(aExec, objs);
}

}  // namespace ps

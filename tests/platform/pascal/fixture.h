// A small host class and plugin used to exercise the host-import API, and a
// helper that compiles and runs a script printing through `Output`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pascal/PSScript.h"
#include "platform/rtl/Exception.h"

namespace pstest {

// A host object with a liveness flag that its destructor clears.
struct FakeList {
  std::vector<std::string> items;
  std::string name;
  // Holds whatever value the script assigned to OnChange, nil included; Fire looks at its tag
  // before calling it.
  ps::Value onChange;
  // Shared with the object values handed to the engine, so the flag can still be read after the
  // list itself is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  virtual ~FakeList() { *alive = false; }
  // This name, not the C++ type, is what goes to the engine with the object, and so it decides the
  // script's `is` and `as`.
  virtual const char* ClassName() const { return "TFakeList"; }
};

struct FakeChild : FakeList {
  const char* ClassName() const override { return "TFakeChild"; }
};

inline void ReturnList(ps::Call& c, FakeList* l) {
  if (!l) return c.Return(ps::Value::NilV());
  c.ReturnObject(l, l->ClassName(), l->alive);
}

// Declares TFakeList and binds it. Objects created by scripts are owned by
// `created` until a script frees them.
class FakePlugin : public ps::TPSPlugin {
 public:
  // Lists that no script frees stay here until the plugin is destroyed.
  std::vector<std::unique_ptr<FakeList>> created;
  // Read when ExecImport1 runs, so a test must clear it before it compiles or loads.
  // TFakeList.Count is then declared but has no binding.
  bool bindCount = true;
  // Set by Harness; Fire needs it to call back into the script.
  ps::TPSScript* engine = nullptr;

  // TFakeList is declared forward because TFakeEvent names it before its members are known. Items
  // is the default property, which is what lets a script write L[0]. Hidden has a type that is
  // declared nowhere, so that a test can see what happens to such a property.
  void CompileImport1(ps::TPSPascalCompiler& c) override {
    c.AddDeclarations(R"(
const
  FakeGreeting = 'hello';
  FakeTyped: string = 'typed';
  FakeDigits = ['0'..'9'];
type
  TFakeKind = (fkSmall, fkLarge);
  TFakeList = class;
  TFakeEvent = procedure(Sender: TFakeList) of object;
  TFakeList = class(TObject)
    constructor Create;
    procedure Add(const S: string);
    function Count: Integer;
    function Kind: TFakeKind;
    procedure Fail(const Msg: string);
    procedure Fire;
    property Items[Index: Integer]: string read write; default;
    property Name: string read write;
    property OnChange: TFakeEvent read write;
    property Hidden: TUndeclaredType read;
  end;
  TFakeChild = class(TFakeList)
    constructor Create;
  end;
function NewChild: TFakeList;
function FakeJoin(const A: string; const Sep: string = '-'): string;
)",
                      "FakeImport");
  }

  // Binds handlers to the declared names. In a method or property handler argument 0 is the object
  // and the declared parameters start at 1; in a plain function they start at 0. That is why Add
  // reads Str(1) while FakeJoin starts at Str(0).
  void ExecImport1(ps::TPSExec& e) override {
    // The handlers below copy this lambda, since they outlive the local variable. The copies hold
    // the plugin's address, so the plugin must outlive the engine.
    auto make = [this](ps::Call& c, bool child) {
      created.push_back(child ? std::make_unique<FakeChild>() : std::make_unique<FakeList>());
      ReturnList(c, created.back().get());
    };
    e.RegisterMethod("TFakeList.Create", [make](ps::Call& c) { make(c, false); });
    e.RegisterMethod("TFakeChild.Create", [make](ps::Call& c) { make(c, true); });
    e.RegisterFunction("NewChild", [make](ps::Call& c) { make(c, true); });
    e.RegisterFunction("FakeJoin", [](ps::Call& c) { c.ReturnStr(c.Str(0) + c.Str(1)); });
    e.RegisterMethod("TFakeList.Add", [](ps::Call& c) { c.Self<FakeList>()->items.push_back(c.Str(1)); });
    if (bindCount)
      e.RegisterMethod("TFakeList.Count", [](ps::Call& c) { c.ReturnInt(static_cast<int64_t>(c.Self<FakeList>()->items.size())); });
    // Returns the ordinal of TFakeKind: two items give 0 (fkSmall), three give 1 (fkLarge).
    e.RegisterMethod("TFakeList.Kind", [](ps::Call& c) { c.ReturnInt(c.Self<FakeList>()->items.size() > 2 ? 1 : 0); });
    e.RegisterMethod("TFakeList.Fail", [](ps::Call& c) { throw rtl::EConvertError(c.Str(1)); });
    e.RegisterMethod("TFakeList.Fire", [this](ps::Call& c) {
      FakeList* l = c.Self<FakeList>();
      // A cleared or never assigned handler is skipped. Argument 0, the list itself, is passed on
      // as Sender.
      if (l->onChange.tag() == ps::Tag::Proc) engine->CallProc(l->onChange, {c.Arg(0)});
    });
    e.RegisterProperty(
        "TFakeList.Items",
        [](ps::Call& c) {
          auto* l = c.Self<FakeList>();
          int64_t i = c.Int(1);
          // Checked while still signed: -1 cast to size_t first would become a huge index.
          if (i < 0 || i >= static_cast<int64_t>(l->items.size())) throw rtl::EListError("List index out of bounds (" + std::to_string(i) + ")");
          c.ReturnStr(l->items[static_cast<size_t>(i)]);
        },
        [](ps::Call& c) {
          auto* l = c.Self<FakeList>();
          int64_t i = c.Int(1);
          if (i < 0 || i >= static_cast<int64_t>(l->items.size())) throw rtl::EListError("List index out of bounds (" + std::to_string(i) + ")");
          // A setter gets its new value after the index, hence argument 2 here and argument 1 for
          // the properties without an index.
          l->items[static_cast<size_t>(i)] = c.Str(2);
        });
    e.RegisterProperty(
        "TFakeList.Name", [](ps::Call& c) { c.ReturnStr(c.Self<FakeList>()->name); },
        [](ps::Call& c) { c.Self<FakeList>()->name = c.Str(1); });
    e.RegisterProperty(
        "TFakeList.OnChange", [](ps::Call& c) { c.Return(c.Self<FakeList>()->onChange); },
        [](ps::Call& c) { c.Self<FakeList>()->onChange = c.Arg(1); });
    // Registered for the ancestor TObject, so it serves both fake classes. It erases by address,
    // and a list that is not in `created`, such as one owned by the host, is left alone.
    e.RegisterMethod("TObject.Free", [this](ps::Call& c) {
      auto* l = c.Self<FakeList>();
      for (auto it = created.begin(); it != created.end(); ++it)
        if (it->get() == l) {
          // Destroys the list and clears its flag. The erase also invalidates the iterator, so the
          // loop must end here.
          created.erase(it);
          return;
        }
    });
  }
};

// An engine with the fake plugin and an `Output` string variable.
struct Harness {
  // Declared before the engine, which keeps a raw pointer to it, so that it is destroyed after the
  // engine.
  FakePlugin plugin;
  ps::TPSScript script;
  std::string out;
  FakeList* shared = nullptr;  // bound to the script variable `Shared` when set

  // The callbacks capture `this`, so a Harness must stay where it was built and not be copied or
  // moved.
  Harness() {
    plugin.engine = &script;
    script.Plugins().Add()->Plugin = &plugin;
    script.MainFileName = "main";
    // A test that replaces this handler has to call the former one as well, or Output and Shared
    // are not declared.
    script.OnCompile = [this](ps::TPSScript& e) {
      e.AddRegisteredPTRVariable("Output", "string");
      e.AddRegisteredPTRVariable("Shared", "TFakeList");
    };
    script.OnExecute = [this](ps::TPSScript& e) {
      e.SetPointerToData("Output", &out);
      // Shared is bound through a reader and a writer instead of a plain pointer. Reading makes an
      // object value from the current host pointer, and writing anything but an object, such as
      // nil, sets that pointer to null.
      e.SetPointerToData("Shared", ps::ExtBinding{
                                       [this, &e] {
                                         if (!shared) return ps::Value::NilV();
                                         return e.Exec().MakeObject(shared, shared->ClassName(), shared->alive);
                                       },
                                       [this](const ps::Value& v) {
                                         shared = v.tag() == ps::Tag::Obj ? static_cast<FakeList*>(v.obj()->ptr) : nullptr;
                                       }});
    };
  }

  // Compile messages joined by new lines; empty when the compile succeeded.
  std::string CompileErrors(const std::string& src) {
    script.SetScript(src);
    if (script.Compile()) return "";
    std::string m;
    for (int i = 0; i < script.CompilerMessageCount(); ++i) m += script.CompilerMessageToString(i) + "\n";
    // A failure without messages must not look like success, which is the empty string.
    return m.empty() ? "failed" : m;
  }
  // Compiles and runs; returns "ok" or the run-time error with its position.
  std::string Run(const std::string& src) {
    std::string ce = CompileErrors(src);
    if (!ce.empty()) return "compile: " + ce;
    return Execute();
  }
  // Runs what is already compiled or loaded, so it also serves compiled forms and repeated runs.
  // `out` is not cleared here.
  std::string Execute() {
    if (script.Execute()) return "ok";
    return script.ExecErrorClassName() + ": " + script.ExecErrorToString() + " @" + std::to_string(script.ExecErrorRow()) + ":" +
           std::to_string(script.ExecErrorCol());
  }
};

}  // namespace pstest

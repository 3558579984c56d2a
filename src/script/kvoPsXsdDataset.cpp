/*
 * Lets a script procedure serve as a dataset event even after its script has been replaced.
 * MakeScriptDataSetEvent packs the procedure, its name and the earlier host handler into one
 * callable, which picks its target anew each time it fires. That choice depends on the epoch held
 * by the bindings and on the thread's current runtime, which TkvoRunningScript sets and restores.
 */
#include "script/kvoPsXsdDataset.h"

#include "platform/pascal/Program.h"
#include "platform/rtl/SysUtils.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo {

std::shared_ptr<TkvoScriptEpoch> NewScriptEpoch(ps::TPSExec& aExec) {
  auto epoch = std::make_shared<TkvoScriptEpoch>();
  // A plain address: the epoch does not keep the runtime alive, so its strong references must go
  // when the runtime does.
  epoch->FRuntime = &aExec.Engine();
  return epoch;
}

namespace {

thread_local ps::Runtime* tRunning = nullptr;

// The script routine of the event, with what it falls back to.
struct TScriptDataSetEvent {
  std::weak_ptr<TkvoScriptEpoch> FEpoch;
  ps::Value FProc;
  std::string FName;                     // the routine's name in the script that set it
  TkvoXsdDataSetNotifyEvent FPrevious;  // never another script event

  void operator()(TKvoXSDClientDataSet* aDataSet) const {
    if (std::shared_ptr<TkvoScriptEpoch> epoch = FEpoch.lock(); epoch && epoch->FRuntime) {
      ps::Runtime& rt = *epoch->FRuntime;
      rt.CallProc(FProc, {ps::imports::ObjectValue(rt, aDataSet, "TKvoXSDClientDataSet")});
      return;
    }
    // FProc belongs to the script that is gone, so only the name can be looked up here; an empty
    // name goes straight to FPrevious.
    if (ps::Runtime* rt = TkvoRunningScript::Current(); rt && !FName.empty() && HasRoutine(*rt)) {
      rt->CallByName(FName, {ps::imports::ObjectValue(*rt, aDataSet, "TKvoXSDClientDataSet")});
      return;
    }
    if (FPrevious) FPrevious(aDataSet);
  }

  bool HasRoutine(const ps::Runtime& aRuntime) const {
    const ps::Program* p = aRuntime.program();
    if (!p) return false;
    for (const ps::Func& f : p->funcs)
      if (f.nparams == 1 && rtl::SameText(f.name, FName)) return true;
    return false;
  }
};

}  // namespace

TkvoXsdDataSetNotifyEvent MakeScriptDataSetEvent(const std::shared_ptr<TkvoScriptEpoch>& aEpoch, const ps::Value& aProc,
                                                 TkvoXsdDataSetNotifyEvent aPrevious) {
  if (aProc.tag() != ps::Tag::Proc) return nullptr;
  TScriptDataSetEvent e;
  e.FEpoch = aEpoch;
  e.FProc = aProc;
  // A handler that replaces another script handler falls back to what that
  // one fell back to: the host's handler, not an older script routine.
  if (aPrevious) {
    if (const auto* older = aPrevious.target<TScriptDataSetEvent>()) e.FPrevious = older->FPrevious;
    else e.FPrevious = std::move(aPrevious);
  }
  if (aEpoch && aEpoch->FRuntime) {
    const ps::Program* p = aEpoch->FRuntime->program();
    const ps::ProcH* h = aProc.proc();
    // The index in h means something only within the program it came from, hence the id and range
    // checks; when they fail the name stays empty.
    if (p && h && h->program == p->id && h->func >= 0 && static_cast<size_t>(h->func) < p->funcs.size())
      e.FName = p->funcs[static_cast<size_t>(h->func)].name;
  }
  return e;
}

void BindInheritedConstructors(ps::TPSExec& aExec, const std::shared_ptr<ps::imports::ScriptObjects>& aObjects) {
  aExec.RegisterMethod("TkvoXmlNode.Create",
                       [aObjects](ps::Call& c) { ps::imports::ReturnMade(c, aObjects, new TkvoXmlNode()); });
}

// FPrevious takes the old value before the body overwrites it, so scopes must end in reverse order
// on the thread that opened them.
TkvoRunningScript::TkvoRunningScript(ps::Runtime& aRuntime) : FPrevious(tRunning) { tRunning = &aRuntime; }
TkvoRunningScript::~TkvoRunningScript() { tRunning = FPrevious; }
ps::Runtime* TkvoRunningScript::Current() { return tRunning; }

const rtl::TStrings& StringsArg(ps::Call& aCall, int i) {
  auto* s = ps::imports::ArgAs<rtl::TStrings>(aCall, i);
  // The dereference below relies on Fail not returning.
  if (!s) aCall.Engine().Fail("EAccessViolation", "Access violation: nil object");
  return *s;
}

}  // namespace kvo

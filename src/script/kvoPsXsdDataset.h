// kvoPsXsdDataset: what the three dataset plugins share: how dataset events
// set by scripts call back into the script that set them, and the argument
// helpers of their bindings.
#pragma once

#include <memory>
#include <string>

#include "platform/pascal/PSScript.h"
#include "platform/pascal/imports/ImportSupport.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"

namespace kvo {

// Keeps the runtime an event handler belongs to reachable for as long as
// the bindings of that runtime exist: the bindings hold the strong
// reference, handlers a weak one, so a handler whose script was replaced
// (the Output script after the Load script) does nothing instead of calling
// into a freed engine.
struct TkvoScriptEpoch {
  ps::Runtime* FRuntime = nullptr;
};

// A dataset event that calls the script procedure aProc of the runtime held
// by aEpoch with the dataset as argument; nil gives an empty event.
//
// A handler outlives the script that set it (the Load script's handler is
// still the tree's when the Output script writes it). Once that script is no
// longer loaded, the handler calls the routine of the same name and with one
// parameter of the script running on this thread, when it has one (a handler
// both scripts take from a shared include keeps working); otherwise the
// handler the tree had before the script set it runs (aPrevious: the
// system's rules), so a tree is never written without any.
TkvoXsdDataSetNotifyEvent MakeScriptDataSetEvent(const std::shared_ptr<TkvoScriptEpoch>& aEpoch, const ps::Value& aProc,
                                                 TkvoXsdDataSetNotifyEvent aPrevious = nullptr);

// While it lives, aRuntime is the script running on this thread (scopes nest:
// the innermost one counts). The converter opens one around every run.
class TkvoRunningScript {
 public:
  explicit TkvoRunningScript(ps::Runtime& aRuntime);
  ~TkvoRunningScript();
  TkvoRunningScript(const TkvoRunningScript&) = delete;
  TkvoRunningScript& operator=(const TkvoRunningScript&) = delete;
  // The innermost running script of this thread, or null.
  static ps::Runtime* Current();

 private:
  ps::Runtime* FPrevious;
};

// Binds the inherited constructors of system classes that the plugins' own
// class bindings leave out (TkvoXmlNode.Create): the compiler calls a
// constructor by the name of the class the script writes, so each class
// needs its own binding, making an object of that class.
void BindInheritedConstructors(ps::TPSExec& aExec, const std::shared_ptr<ps::imports::ScriptObjects>& aObjects);

// A new epoch for a runtime being bound.
std::shared_ptr<TkvoScriptEpoch> NewScriptEpoch(ps::TPSExec& aExec);

// The string list of argument i (EInvalidCast for another class,
// EAccessViolation for nil).
const rtl::TStrings& StringsArg(ps::Call& aCall, int i);

}  // namespace kvo

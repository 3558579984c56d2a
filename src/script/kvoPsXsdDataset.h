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
TkvoXsdDataSetNotifyEvent MakeScriptDataSetEvent(const std::shared_ptr<TkvoScriptEpoch>& aEpoch, const ps::Value& aProc);

// A new epoch for a runtime being bound.
std::shared_ptr<TkvoScriptEpoch> NewScriptEpoch(ps::TPSExec& aExec);

// The string list of argument i (EInvalidCast for another class,
// EAccessViolation for nil).
const rtl::TStrings& StringsArg(ps::Call& aCall, int i);

}  // namespace kvo

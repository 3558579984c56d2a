#include "script/kvoPsXsdDataset.h"

#include "xsd/kvoNFSeXsdUtils.h"

namespace kvo {

std::shared_ptr<TkvoScriptEpoch> NewScriptEpoch(ps::TPSExec& aExec) {
  auto epoch = std::make_shared<TkvoScriptEpoch>();
  epoch->FRuntime = &aExec.Engine();
  return epoch;
}

TkvoXsdDataSetNotifyEvent MakeScriptDataSetEvent(const std::shared_ptr<TkvoScriptEpoch>& aEpoch, const ps::Value& aProc) {
  if (aProc.tag() != ps::Tag::Proc) return nullptr;
  std::weak_ptr<TkvoScriptEpoch> weak = aEpoch;
  return [weak, aProc](TKvoXSDClientDataSet* aDataSet) {
    std::shared_ptr<TkvoScriptEpoch> epoch = weak.lock();
    if (!epoch || !epoch->FRuntime) return;
    ps::Runtime& rt = *epoch->FRuntime;
    rt.CallProc(aProc, {ps::imports::ObjectValue(rt, aDataSet, "TKvoXSDClientDataSet")});
  };
}

const rtl::TStrings& StringsArg(ps::Call& aCall, int i) {
  auto* s = ps::imports::ArgAs<rtl::TStrings>(aCall, i);
  if (!s) aCall.Engine().Fail("EAccessViolation", "Access violation: nil object");
  return *s;
}

}  // namespace kvo

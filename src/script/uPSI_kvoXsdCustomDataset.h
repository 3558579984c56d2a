// uPSI_kvoXsdCustomDataset: the plugin that shows scripts the schema-driven
// dataset tree TkvoCustomXsdDataset.
#pragma once

#include "platform/pascal/PSScript.h"

namespace kvo {

class TPSImport_kvoXsdCustomDataset : public ps::TPSPlugin {
 public:
  void CompileImport1(ps::TPSPascalCompiler& CompExec) override;
  void ExecImport1(ps::TPSExec& CompExec) override;
};

}  // namespace kvo

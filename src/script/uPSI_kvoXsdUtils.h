// uPSI_kvoXsdUtils: the plugin that shows scripts the dataset tree's fields,
// client datasets, handlers, lists, schema and mapping classes, the unit's
// constants, types and error classes, and ExtractXpathText and CheckFile.
#pragma once

#include "platform/pascal/PSScript.h"

namespace kvo {

class TPSImport_kvoXsdUtils : public ps::TPSPlugin {
 public:
  void CompileImport1(ps::TPSPascalCompiler& CompExec) override;
  void ExecImport1(ps::TPSExec& CompExec) override;
};

}  // namespace kvo

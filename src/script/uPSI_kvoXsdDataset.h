// uPSI_kvoXsdDataset: the plugin that shows scripts the configured dataset
// tree TkvoXSDDataset (the class of the converter's Datasets and MorvoNFSeDS).
#pragma once

#include "platform/pascal/PSScript.h"

namespace kvo {

class TPSImport_kvoXsdDataset : public ps::TPSPlugin {
 public:
  void CompileImport1(ps::TPSPascalCompiler& CompExec) override;
  void ExecImport1(ps::TPSExec& CompExec) override;
};

}  // namespace kvo

// The Classes import: the object model (TObject, TPersistent, TComponent), the
// string lists, the pointer and object lists and, with EnableStreams, the
// streams, over the runtime library's classes.
#pragma once

#include "platform/pascal/PSScript.h"

namespace ps {

class TPSImport_Classes : public TPSPlugin {
 public:
  // Streams (TStream, TMemoryStream, TStringStream, TFileStream) and the
  // string lists' stream members.
  bool EnableStreams = true;
  // Components, string lists and lists (TPersistent and TObject always).
  bool EnableClasses = true;

  void CompileImport1(TPSPascalCompiler& aCompiler) override;
  void ExecImport1(TPSExec& aExec) override;
};

}  // namespace ps

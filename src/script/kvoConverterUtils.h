// kvoConverterUtils: loading a named script into the script engine (source
// compiled at every load, or else its compiled form), reading and writing
// compiled forms, and the list of host functions a plugin declares to the
// compiler and binds in the runtime by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pascal/PSScript.h"
#include "platform/rtl/Classes.h"

namespace kvo {

// Loads scripts for the converter.
class TkvoConverterUtils : public rtl::TObject {
 public:
  std::string ClassName() const override { return "TkvoConverterUtils"; }

  // Loads aNameScript from the folder aPath (which ends with a path
  // delimiter) into aPSScript, ready to run: "<name>.txt" is compiled when it
  // exists; otherwise "<name>.bin" is loaded as a compiled form. Raises
  // rtl::Exception "Falha na compilação do script \"<name>\":\r\n<messages>"
  // (every compiler message, one per line), the engine's own text for a
  // compiled form it refuses, or "Arquivo de script não encontrado: <name>".
  void CarregarScript(ps::TPSScript& aPSScript, const std::string& aPath, const std::string& aNameScript);
  // The whole file as bytes, unchanged (a compiled form round-trips).
  virtual std::string LoadFromBinaryFile(const std::string& aFileName);
  // Creates or overwrites the file with the bytes of aStr.
  virtual void SaveToBinaryFile(const std::string& aStr, const std::string& aFileName);
};

// One host function offered to scripts.
struct TkvoPluginFunction {
  std::string NomeProc;    // name it is bound under (derived from the declaration)
  std::string Declaracao;  // the declaration the compiler receives, trimmed
  ps::HostFn ProcPtr;      // the host routine
};

// Ordered list of plugin functions; owns its items.
class TkvoPluginFunctionList : public rtl::TObject {
 public:
  std::string ClassName() const override { return "TkvoPluginFunctionList"; }
  virtual ~TkvoPluginFunctionList() = default;

  // The procedure name of a declaration: "procedure" and then "function"
  // removed once each (ignoring case), the text before the first "(" or ":"
  // (empty when there is neither), trimmed.
  virtual std::string ObterNomeProc(const std::string& aDeclaracao) const;
  // Appends an entry for aDeclaracao bound to aProcPtr; its index.
  int Add(const std::string& aDeclaracao, ps::HostFn aProcPtr);

  int Count() const { return static_cast<int>(FItems.size()); }
  TkvoPluginFunction& Items(int aIndex);
  const TkvoPluginFunction& Items(int aIndex) const;
  // Replaces the entry at aIndex.
  void SetItems(int aIndex, TkvoPluginFunction aItem);

 private:
  std::vector<std::unique_ptr<TkvoPluginFunction>> FItems;
};

}  // namespace kvo

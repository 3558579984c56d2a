// kvoConverter: one conversion run as a Load script and an Output script over
// shared variables (Input, Params, Output, the schema and mapping locations
// and two dataset trees).
//
// State of this unit: the public interface, the configuration checks and the
// setting of Params and Input are real. Loading and running the two scripts
// is NOT built yet: Execute hands that step to the script executor (see
// SetScriptExecutor), which the script engine will provide. Until then the
// default executor raises "Execução de scripts não disponível nesta versão",
// and tests install their own executor to observe what a caller hands over.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"

namespace kvo {

class TkvoXSDDataset;  // configured dataset tree, built by the engines layer

// Progress callback: receives one progress message of a running script.
using TOnProgressEvent = std::function<void(const std::string& aProgressMessage)>;

class TkvoConverter : public rtl::TComponent {
 public:
  // Runs the Load script aLoadScript and then the Output script aOutputScript
  // in aConverter (script names without folder and extension); the scripts
  // read and write the converter's variables (Input, Params, Output, trees).
  using TScriptExecutor =
      std::function<void(TkvoConverter& aConverter, const std::string& aLoadScript, const std::string& aOutputScript)>;

  explicit TkvoConverter(rtl::TComponent* AOwner = nullptr);
  ~TkvoConverter() override;
  std::string ClassName() const override { return "TkvoConverter"; }

  // Folder of the XSD schemas.
  virtual const std::string& GetPathXsd() const { return FPathXsd; }
  virtual void SetPathXsd(const std::string& aValue) { FPathXsd = aValue; }
  // Full path of the mapping file; may be empty.
  virtual const std::string& GetMappingXsdFileName() const { return FMappingXsdFileName; }
  virtual void SetMappingXsdFileName(const std::string& aValue) { FMappingXsdFileName = aValue; }
  // Folder of the script files; names are appended directly, so it ends with
  // a path delimiter.
  virtual const std::string& GetPathScript() const { return FPathScript; }
  virtual void SetPathScript(const std::string& aValue) { FPathScript = aValue; }
  // First dataset tree (script variable Datasets); owned by the converter.
  // Null until the configured dataset tree exists in the engines layer.
  virtual TkvoXSDDataset* GetDatasets() const { return FDatasets; }
  virtual void SetDatasets(TkvoXSDDataset* aValue) { FDatasets = aValue; }
  // Second dataset tree (script variable MorvoNFSeDS); owned, null for now.
  TkvoXSDDataset* GetMorvoNFSeDS() const { return FMorvoNFSeDS; }
  // Progress callback; may be unset.
  const TOnProgressEvent& GetOnProgress() const { return FOnProgress; }
  virtual void SetOnProgress(TOnProgressEvent aValue) { FOnProgress = std::move(aValue); }

  // Script variables.
  const std::string& Input() const { return FEntrada; }
  const std::string& Output() const { return FSaida; }
  void SetOutput(std::string aValue) { FSaida = std::move(aValue); }
  rtl::TStringList& Params() { return FParams; }
  const rtl::TStringList& Params() const { return FParams; }

  // What scripts call as Progress: "[" Cidade " - " Metodo "] " + the message,
  // with Cidade and Metodo from Params, handed to OnProgress when it is set.
  virtual void Progress(const std::string& aProgressMessage);
  // Calls OnProgress with aText when it is set.
  virtual void DoProgress(const std::string& aText);

  // Runs one conversion and returns Output. Checks, raising rtl::Exception:
  // PathScript is an existing directory ("Diretório dos scripts inválido ou
  // inexistente"), then PathXsd ("Diretório dos schemas XML inválido ou
  // inexistente"), then a non-blank MappingXsdFileName names an existing file
  // ("Arquivo de mapeamento não encontrado"). Then Params := the lines of
  // aParams, Input := aContent, and the script executor runs the pair.
  virtual std::string Execute(const std::string& aLoadScript, const std::string& aOutputScript,
                              const std::string& aContent, const std::string& aParams);

  // Replaces the process-wide script executor and returns the previous one;
  // an empty executor restores the default. Tests use it to observe a run.
  static TScriptExecutor SetScriptExecutor(TScriptExecutor aExecutor);

 private:
  std::string FPathScript;
  std::string FMappingXsdFileName;
  std::string FPathXsd;
  TkvoXSDDataset* FDatasets = nullptr;     // owned once the trees exist
  TkvoXSDDataset* FMorvoNFSeDS = nullptr;  // owned once the trees exist
  TOnProgressEvent FOnProgress;
  std::string FEntrada;
  std::string FSaida;
  rtl::TStringList FParams;
};

}  // namespace kvo

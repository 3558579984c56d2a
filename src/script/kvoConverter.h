// kvoConverter: one conversion run as a Load script and then an Output
// script, both in one script engine, over shared variables: Input, Params,
// Output, PathXsd, MappingXsdFileName and the two dataset trees Datasets and
// MorvoNFSeDS. Scripts reach the system's classes and helper functions
// through the eleven import plugins the converter adds to its engine.
//
//   TkvoConverter c;
//   c.SetPathScript("scripts/CURITIBA/");      // names are appended directly
//   c.SetPathXsd("esquemas/CURITIBA/");
//   c.SetMappingXsdFileName("esquemas/CURITIBA/Mapping.txt");
//   std::string xml = c.Execute("LoadEnvio", "OutputEnvio", tx2, params);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pascal/PSScript.h"
#include "platform/rtl/Classes.h"

namespace kvo {

class TkvoXSDDataset;
class TkvoConverterUtils;
class TkvoHelmUtils;

// Progress callback: receives one progress message of a running script.
using TOnProgressEvent = std::function<void(const std::string& aProgressMessage)>;

class TkvoConverter : public rtl::TComponent {
 public:
  // Replaces the script run of Execute (the loading and running of the two
  // scripts) for tests of the layers above, which observe what a caller
  // hands over without provider scripts.
  using TScriptExecutor =
      std::function<void(TkvoConverter& aConverter, const std::string& aLoadScript, const std::string& aOutputScript)>;

  // Params, the two empty trees, the engine, the loader; then the engine setup.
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
  // The tree the script variable Datasets holds: the converter's own first
  // tree, or the tree a script assigned (null once a script freed it).
  virtual TkvoXSDDataset* GetDatasets() const;
  virtual void SetDatasets(TkvoXSDDataset* aValue);
  // The script engine the converter loads and runs scripts in: its own, or
  // one a caller set (not owned; it must carry the plugins and events the
  // caller wants and outlive the converter's use of it). nullptr sets the
  // converter's own engine back.
  virtual ps::TPSScript* GetPSScript() const {
    const_cast<TkvoConverter*>(this)->EnsureSetUp();
    return FEngine;
  }
  virtual void SetPSScript(ps::TPSScript* aValue);
  // Progress callback; may be unset.
  const TOnProgressEvent& GetOnProgress() const { return FOnProgress; }
  virtual void SetOnProgress(TOnProgressEvent aValue) { FOnProgress = std::move(aValue); }
  // The tree the script variable MorvoNFSeDS holds.
  TkvoXSDDataset* GetMorvoNFSeDS() const;

  // Script variables.
  const std::string& Input() const { return FEntrada.Str(); }
  const std::string& Output() const { return FSaida.Str(); }
  void SetOutput(std::string aValue) { FSaida = std::move(aValue); }
  // The string list Params holds (the converter's own one while no script
  // assigned another, or after the assigned one was freed).
  rtl::TStringList& Params();
  const rtl::TStringList& Params() const { return const_cast<TkvoConverter*>(this)->Params(); }

  // Appends an entry for aPlugin to the engine's plugin list.
  virtual void AddPlugin(ps::TPSPlugin* aPlugin);
  // Compile event: declares the seven variables and Progress.
  virtual void ScriptCompile(ps::TPSScript& Sender);
  // Execute event: binds the seven variables to this converter's fields.
  virtual void ScriptExecute(ps::TPSScript& Sender);
  // Include request: PathScript + aFileName read as text; false when missing.
  virtual bool ScriptNeedFile(ps::TPSScript& Sender, const std::string& aOrginFileName, const std::string& aFileName,
                              std::string& aOutput);
  // The script loader this converter uses.
  virtual std::unique_ptr<TkvoConverterUtils> CreateUtils();
  // Creates the plugins in their order and configures the engine.
  virtual void SetupScriptEngine();
  // CreateUtils and SetupScriptEngine run once, at the first use of the
  // engine or the loader (not in the constructor, where a descendant's
  // overrides could not be reached): Execute, ExecuteScript, GetPSScript,
  // SetPSScript, AddPlugin, the binary-file operations and the plugin
  // accessors all run them first. A descendant may call it in its own
  // constructor to set up at once.
  void EnsureSetUp();

  // What scripts call as Progress: "[" Cidade " - " Metodo "] " + the message,
  // with Cidade and Metodo from Params, handed to OnProgress when it is set.
  virtual void Progress(const std::string& aProgressMessage);
  // Calls OnProgress with aText when it is set.
  virtual void DoProgress(const std::string& aText);

  // The loader's LoadFromBinaryFile / SaveToBinaryFile.
  virtual std::string LoadFromBinaryFile(const std::string& aFileName);
  virtual void SaveToBinaryFile(const std::string& aStr, const std::string& aFileName);

  // Runs one conversion and returns Output. Checks, raising rtl::Exception:
  // PathScript is an existing directory ("Diretório dos scripts inválido ou
  // inexistente"), then PathXsd ("Diretório dos schemas XML inválido ou
  // inexistente"), then a non-blank MappingXsdFileName names an existing file
  // ("Arquivo de mapeamento não encontrado"). Then Params := the lines of
  // aParams, Input := aContent, and the Load script and then the Output
  // script are loaded and run. A failed run raises "Erro durante a execução
  // do script. Mensagem do parser:\r\n<error>\r\nScript: <name>\r\nArquivo:
  // \"<file>\"\r\nLinha: <row> Coluna: <col>."
  virtual std::string Execute(const std::string& aLoadScript, const std::string& aOutputScript,
                              const std::string& aContent, const std::string& aParams);

  // Runs the one script aScript as Execute runs each of its two (same
  // checks, Params and Input set the same way) and returns Output. The tool
  // runs single scripts through it.
  virtual std::string ExecuteScript(const std::string& aScript, const std::string& aContent, const std::string& aParams);

  // Replaces the process-wide script executor and returns the previous one;
  // an empty executor restores the real script run.
  static TScriptExecutor SetScriptExecutor(TScriptExecutor aExecutor);

  // Number of plugins the engine received (eleven after the setup).
  int PluginCount() const {
    const_cast<TkvoConverter*>(this)->EnsureSetUp();
    return static_cast<int>(FPlugins.size());
  }
  // Class of plugin i, in the order they were added (for tests).
  const ps::TPSPlugin* Plugin(int i) const {
    const_cast<TkvoConverter*>(this)->EnsureSetUp();
    return FPlugins[static_cast<size_t>(i)].get();
  }

 private:
  // An object a script variable refers to, with its life token so that an
  // object a script freed is never used.
  struct TObjectRef {
    rtl::TObject* FObject = nullptr;
    std::shared_ptr<const rtl::TLifeToken> FLife;
    rtl::TObject* Get() const { return FObject && FLife && FLife->Alive() ? FObject : nullptr; }
    void Set(rtl::TObject* aObject);
  };
  void CheckConfiguration() const;
  void LoadAndRun(const std::string& aScript);
  // Binds an object variable; assigned script-made objects become the converter's.
  void BindObjectVariable(ps::TPSScript& aScript, const std::string& aName, TObjectRef& aRef,
                          const std::function<bool(rtl::TObject*)>& aAccepts);

  std::string FPathScript;
  std::string FMappingXsdFileName;
  std::string FPathXsd;
  TObjectRef FDatasets;
  TObjectRef FMorvoNFSeDS;
  std::unique_ptr<ps::TPSScript> FPSScript;
  ps::TPSScript* FEngine = nullptr;  // FPSScript, or the engine a caller set
  TOnProgressEvent FOnProgress;
  std::vector<std::unique_ptr<ps::TPSPlugin>> FPlugins;  // the eleven, in the order added
  // Input and Output: the scripts read them without a copy and append to Output in place
  ps::THostString FEntrada;
  ps::THostString FSaida;
  TObjectRef FParams;
  std::unique_ptr<TkvoConverterUtils> FUtils;
  std::unique_ptr<TkvoHelmUtils> FHelmUtils;
  bool FSetUp = false;  // CreateUtils and SetupScriptEngine have run
  // The converter's own objects, and the script-made ones scripts assigned
  // to its variables (freed at the end when still alive).
  std::unique_ptr<rtl::TStringList> FOwnParams;
  std::unique_ptr<TkvoXSDDataset> FOwnDatasets;
  std::unique_ptr<TkvoXSDDataset> FOwnMorvoNFSeDS;
  std::vector<TObjectRef> FAdopted;
};

}  // namespace kvo

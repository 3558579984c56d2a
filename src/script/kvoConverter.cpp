#include "script/kvoConverter.h"

#include <mutex>

#include "engines/kvoNFSeXsdDataset.h"
#include "platform/pascal/imports/ImportSupport.h"
#include "platform/pascal/imports/uPSI_Classes.h"
#include "platform/pascal/imports/uPSI_ComObj.h"
#include "platform/pascal/imports/uPSI_DB.h"
#include "platform/pascal/imports/uPSI_DBClient.h"
#include "platform/pascal/imports/uPSI_DateUtils.h"
#include "platform/pascal/imports/uPSI_Dialogs.h"
#include "platform/pascal/imports/uPSI_Forms.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "script/kvoConverterUtils.h"
#include "script/kvoPsXsdDataset.h"
#include "script/kvoXsdHelpers.h"
#include "script/uPSI_SysUtils.h"
#include "script/uPSI_kvoXsdCustomDataset.h"
#include "script/uPSI_kvoXsdDataset.h"
#include "script/uPSI_kvoXsdUtils.h"
#include "support/kvoHelmUtils.h"

namespace kvo {

namespace {

std::mutex gExecutorMutex;
TkvoConverter::TScriptExecutor gExecutor;  // empty: the real script run

TkvoConverter::TScriptExecutor CurrentExecutor() {
  std::lock_guard<std::mutex> lock(gExecutorMutex);
  return gExecutor;
}

// Frees the script helpers' per-thread selection cache when a conversion ends.
struct TReleaseSelection {
  ~TReleaseSelection() { ReleaseXmlSelectionCache(); }
};

const char* const kProgressDecl = "procedure Progress(const aProgressMessage: string);";

// The file an include names: aFileName (already joined to the including
// file's folder by the preprocessor, '/' separated) read from aDir, or taken as
// it is when absolute. Includes are the pack's own code, so ".." may climb to
// a folder shared by several packs. Each step is matched exactly first and
// otherwise ignoring case; empty when a step is missing.
std::string ResolveInclude(const std::string& aDir, const std::string& aFileName) {
  if (aFileName.empty()) return {};
  std::string path = aDir;
  size_t start = 0;
  if (ps::IsAbsoluteIncludeName(aFileName)) {
    start = aFileName.find_first_of("/\\");
    if (start == std::string::npos) return {};
    path = aFileName.substr(0, start + 1);
    ++start;
  }
  while (start <= aFileName.size()) {
    size_t end = aFileName.find_first_of("/\\", start);
    if (end == std::string::npos) end = aFileName.size();
    const std::string step = aFileName.substr(start, end - start);
    const bool last = end == aFileName.size();
    std::string found;
    if (step == ".." && !last) {
      found = step;
    } else {
      found = rtl::FindEntryIgnoreCase(path, step, last ? rtl::TEntryKind::ekFile : rtl::TEntryKind::ekDirectory);
    }
    if (found.empty()) return {};
    path += found;
    if (last) return path;
    path += rtl::PathDelim;
    start = end + 1;
  }
  return {};
}

}  // namespace

void TkvoConverter::TObjectRef::Set(rtl::TObject* aObject) {
  FObject = aObject;
  FLife = aObject ? aObject->LifeToken() : nullptr;
}

TkvoConverter::TkvoConverter(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {
  FOwnParams = std::make_unique<rtl::TStringList>();
  FParams.Set(FOwnParams.get());
  FOwnDatasets = std::make_unique<TkvoXSDDataset>(nullptr);
  FDatasets.Set(FOwnDatasets.get());
  FOwnMorvoNFSeDS = std::make_unique<TkvoXSDDataset>(nullptr);
  FMorvoNFSeDS.Set(FOwnMorvoNFSeDS.get());
  FPSScript = std::make_unique<ps::TPSScript>();
  FEngine = FPSScript.get();
  // CreateUtils and SetupScriptEngine are virtual: run from here they would
  // never reach a descendant's overrides. EnsureSetUp runs them at first use.
}

void TkvoConverter::EnsureSetUp() {
  if (FSetUp) return;
  FSetUp = true;
  FUtils = CreateUtils();
  if (!FUtils) FUtils = TkvoConverter::CreateUtils();
  SetupScriptEngine();
}

// The engine goes first: its runtime frees what scripts left behind and
// holds routines of the plugins; then the plugins, the objects scripts
// handed to the converter, and the converter's own objects.
TkvoConverter::~TkvoConverter() {
  FPSScript.reset();
  FPlugins.clear();
  for (auto it = FAdopted.rbegin(); it != FAdopted.rend(); ++it) {
    if (rtl::TObject* o = it->Get()) {
      auto* c = dynamic_cast<rtl::TComponent*>(o);
      if (!c || !c->Owner()) delete o;
    }
  }
  FAdopted.clear();
  FOwnParams.reset();
  FOwnDatasets.reset();
  FOwnMorvoNFSeDS.reset();
  FUtils.reset();
  FHelmUtils.reset();
}

TkvoXSDDataset* TkvoConverter::GetDatasets() const { return static_cast<TkvoXSDDataset*>(FDatasets.Get()); }
void TkvoConverter::SetDatasets(TkvoXSDDataset* aValue) { FDatasets.Set(aValue); }
TkvoXSDDataset* TkvoConverter::GetMorvoNFSeDS() const { return static_cast<TkvoXSDDataset*>(FMorvoNFSeDS.Get()); }

void TkvoConverter::SetPSScript(ps::TPSScript* aValue) {
  // The converter's own engine is set up before another takes its place.
  EnsureSetUp();
  FEngine = aValue ? aValue : FPSScript.get();
}

rtl::TStringList& TkvoConverter::Params() {
  if (auto* p = dynamic_cast<rtl::TStringList*>(FParams.Get())) return *p;
  FParams.Set(FOwnParams.get());
  return *FOwnParams;
}

void TkvoConverter::AddPlugin(ps::TPSPlugin* aPlugin) {
  EnsureSetUp();
  ps::TPSPluginItem* item = FEngine->Plugins().Add();
  if (!item) throw rtl::Exception("Erro ao adicionar plugin");
  item->Plugin = aPlugin;
}

std::unique_ptr<TkvoConverterUtils> TkvoConverter::CreateUtils() { return std::make_unique<TkvoConverterUtils>(); }

void TkvoConverter::SetupScriptEngine() {
  auto add = [this](std::unique_ptr<ps::TPSPlugin> aPlugin) {
    AddPlugin(aPlugin.get());
    FPlugins.push_back(std::move(aPlugin));
  };
  auto classes = std::make_unique<ps::TPSImport_Classes>();
  classes->EnableStreams = true;
  classes->EnableClasses = true;
  add(std::move(classes));
  add(std::make_unique<ps::TPSImport_DateUtils>());
  add(std::make_unique<ps::TPSImport_DB>());
  add(std::make_unique<ps::TPSImport_ComObj>());
  auto forms = std::make_unique<ps::TPSImport_Forms>();
  forms->EnableMenus = false;
  add(std::move(forms));
  add(std::make_unique<ps::TPSImport_DBClient>());
  add(std::make_unique<TPSImport_kvoXsdUtils>());
  add(std::make_unique<TPSImport_kvoXsdCustomDataset>());
  add(std::make_unique<TPSImport_kvoXsdDataset>());
  add(std::make_unique<TPSImport_SysUtils>());
  add(std::make_unique<ps::TPSImport_Dialogs>());
  FEngine->OnCompile = [this](ps::TPSScript& s) { ScriptCompile(s); };
  FEngine->OnExecute = [this](ps::TPSScript& s) { ScriptExecute(s); };
  FEngine->UsePreProcessor = true;
  FEngine->OnNeedFile = [this](ps::TPSScript& s, const std::string& o, const std::string& f, std::string& t) {
    return ScriptNeedFile(s, o, f, t);
  };
  FEngine->CompilerOptions = ps::icBooleanShortCircuit;
  // Compiled scripts are kept per process (checked against their includes' files).
  FEngine->UseProgramCache = true;
}

void TkvoConverter::ScriptCompile(ps::TPSScript& Sender) {
  Sender.AddRegisteredPTRVariable("PathXsd", "widestring");
  Sender.AddRegisteredPTRVariable("MappingXsdFileName", "widestring");
  Sender.AddRegisteredPTRVariable("Input", "widestring");
  Sender.AddRegisteredPTRVariable("Output", "widestring");
  Sender.AddRegisteredPTRVariable("Params", "TStringList");
  Sender.AddRegisteredPTRVariable("Datasets", "TkvoXSDDataset");
  Sender.AddRegisteredPTRVariable("MorvoNFSeDS", "TkvoXSDDataset");
  Sender.AddMethod(kProgressDecl, [this](ps::Call& c) { Progress(c.Str(0)); });
}

void TkvoConverter::BindObjectVariable(ps::TPSScript& aScript, const std::string& aName, TObjectRef& aRef,
                                       const std::function<bool(rtl::TObject*)>& aAccepts) {
  ps::Runtime* rt = &aScript.Exec();
  const int cls = rt->ExternalClass(aName);
  aScript.SetPointerToData(
      aName, ps::ExtBinding{[&aRef, rt, cls] { return rt->MakeObject(aRef.Get(), cls); },
                            [this, &aRef, rt, aAccepts](const ps::Value& v) {
                              // engine-owned objects (exceptions) are none of the accepted classes
                              rtl::TObject* o = ps::HostObjectOf(*rt, v);
                              if (!o) return aRef.Set(nullptr);
                              if (!aAccepts(o)) rt->Fail("EInvalidCast", "Invalid class typecast");
                              // A script-made object outlives the script that made it:
                              // the converter frees it (unless its owner does).
                              auto objects = ps::imports::ObjectsOf(*rt);
                              auto* comp = dynamic_cast<rtl::TComponent*>(o);
                              if (objects->Made(o) && !(comp && comp->Owner())) {
                                objects->HandOver(o, this);
                                TObjectRef kept;
                                kept.Set(o);
                                FAdopted.push_back(kept);
                              }
                              aRef.Set(o);
                            }});
}

void TkvoConverter::ScriptExecute(ps::TPSScript& Sender) {
  Sender.SetPointerToData("PathXsd", &FPathXsd);
  Sender.SetPointerToData("MappingXsdFileName", &FMappingXsdFileName);
  Sender.SetPointerToData("Input", &FEntrada);
  Sender.SetPointerToData("Output", &FSaida);
  BindObjectVariable(Sender, "Params", FParams, [](rtl::TObject* o) { return dynamic_cast<rtl::TStringList*>(o) != nullptr; });
  auto isTree = [](rtl::TObject* o) { return dynamic_cast<TkvoXSDDataset*>(o) != nullptr; };
  BindObjectVariable(Sender, "Datasets", FDatasets, isTree);
  BindObjectVariable(Sender, "MorvoNFSeDS", FMorvoNFSeDS, isTree);
}

bool TkvoConverter::ScriptNeedFile(ps::TPSScript& Sender, const std::string&, const std::string& aFileName,
                                   std::string& aOutput) {
  // A relative include is read from the including file's folder (the name
  // arrives joined to it, relative to the script folder).
  const std::string path = ResolveInclude(GetPathScript(), aFileName);
  if (path.empty()) return false;
  if (!FHelmUtils) FHelmUtils = std::make_unique<TkvoHelmUtils>();
  Sender.SetIncludeSource(path);
  aOutput = FHelmUtils->LoadFromFile(path);
  return true;
}

void TkvoConverter::Progress(const std::string& aProgressMessage) {
  const rtl::TStringList& p = Params();
  DoProgress("[" + p.Values("Cidade") + " - " + p.Values("Metodo") + "] " + aProgressMessage);
}

void TkvoConverter::DoProgress(const std::string& aText) {
  if (FOnProgress) FOnProgress(aText);
}

std::string TkvoConverter::LoadFromBinaryFile(const std::string& aFileName) {
  EnsureSetUp();
  return FUtils->LoadFromBinaryFile(aFileName);
}

void TkvoConverter::SaveToBinaryFile(const std::string& aStr, const std::string& aFileName) {
  EnsureSetUp();
  FUtils->SaveToBinaryFile(aStr, aFileName);
}

void TkvoConverter::LoadAndRun(const std::string& aScript) {
  EnsureSetUp();
  // Progress is bound for compiled forms too (a source compile declares
  // and binds it again in the compile event).
  FEngine->AddMethod(kProgressDecl, [this](ps::Call& c) { Progress(c.Str(0)); });
  // includes are read from the script folder: equal scripts of two folders differ
  FEngine->ProgramCacheScope = GetPathScript();
  FUtils->CarregarScript(*FEngine, GetPathScript(), aScript);
  // Dataset events set by an earlier script find their routine in this one.
  TkvoRunningScript running(FEngine->Exec());
  if (!FEngine->Execute()) {
    throw rtl::Exception(rtl::Format(
        "Erro durante a execução do script. Mensagem do parser:\r\n%s\r\nScript: %s\r\nArquivo: \"%s\"\r\nLinha: %d Coluna: %d.",
        {FEngine->ExecErrorToString(), aScript, FEngine->ExecErrorFileName(), FEngine->ExecErrorRow(),
         FEngine->ExecErrorCol()}));
  }
}

void TkvoConverter::CheckConfiguration() const {
  if (!rtl::DirectoryExists(GetPathScript())) throw rtl::Exception("Diretório dos scripts inválido ou inexistente");
  if (!rtl::DirectoryExists(GetPathXsd())) throw rtl::Exception("Diretório dos schemas XML inválido ou inexistente");
  if (!rtl::Trim(GetMappingXsdFileName()).empty() && !rtl::FileExists(GetMappingXsdFileName())) {
    throw rtl::Exception("Arquivo de mapeamento não encontrado");
  }
}

std::string TkvoConverter::ExecuteScript(const std::string& aScript, const std::string& aContent,
                                         const std::string& aParams) {
  EnsureSetUp();
  CheckConfiguration();
  TReleaseSelection release;
  Params().SetText(aParams);
  FEntrada = aContent;
  LoadAndRun(aScript);
  return FSaida.Str();
}

std::string TkvoConverter::Execute(const std::string& aLoadScript, const std::string& aOutputScript,
                                   const std::string& aContent, const std::string& aParams) {
  EnsureSetUp();
  CheckConfiguration();
  TReleaseSelection release;
  Params().SetText(aParams);
  FEntrada = aContent;
  if (TScriptExecutor executor = CurrentExecutor()) {
    executor(*this, aLoadScript, aOutputScript);
  } else {
    LoadAndRun(aLoadScript);
    LoadAndRun(aOutputScript);
  }
  return FSaida.Str();
}

TkvoConverter::TScriptExecutor TkvoConverter::SetScriptExecutor(TScriptExecutor aExecutor) {
  std::lock_guard<std::mutex> lock(gExecutorMutex);
  TScriptExecutor previous = std::move(gExecutor);
  gExecutor = std::move(aExecutor);
  return previous;
}

}  // namespace kvo

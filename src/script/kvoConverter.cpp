// kvoConverter: configuration checks, script variables and progress of one
// conversion run. The script run itself goes through the script executor.
#include "script/kvoConverter.h"

#include <mutex>

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace kvo {

namespace {

std::mutex gExecutorMutex;
TkvoConverter::TScriptExecutor gExecutor;  // empty: the default

// Default executor while the script engine is not part of the build.
void ScriptEngineMissing(TkvoConverter&, const std::string&, const std::string&) {
  throw rtl::Exception("Execução de scripts não disponível nesta versão");
}

TkvoConverter::TScriptExecutor CurrentExecutor() {
  std::lock_guard<std::mutex> lock(gExecutorMutex);
  if (gExecutor) return gExecutor;
  return ScriptEngineMissing;
}

}  // namespace

TkvoConverter::TkvoConverter(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

// The dataset trees are created and freed here once the engines layer offers
// them; until then both stay null.
TkvoConverter::~TkvoConverter() = default;

void TkvoConverter::Progress(const std::string& aProgressMessage) {
  DoProgress("[" + FParams.Values("Cidade") + " - " + FParams.Values("Metodo") + "] " + aProgressMessage);
}

void TkvoConverter::DoProgress(const std::string& aText) {
  if (FOnProgress) FOnProgress(aText);
}

std::string TkvoConverter::Execute(const std::string& aLoadScript, const std::string& aOutputScript,
                                   const std::string& aContent, const std::string& aParams) {
  if (!rtl::DirectoryExists(GetPathScript())) throw rtl::Exception("Diretório dos scripts inválido ou inexistente");
  if (!rtl::DirectoryExists(GetPathXsd())) throw rtl::Exception("Diretório dos schemas XML inválido ou inexistente");
  if (!rtl::Trim(GetMappingXsdFileName()).empty() && !rtl::FileExists(GetMappingXsdFileName())) {
    throw rtl::Exception("Arquivo de mapeamento não encontrado");
  }
  FParams.SetText(aParams);
  FEntrada = aContent;
  CurrentExecutor()(*this, aLoadScript, aOutputScript);
  return FSaida;
}

TkvoConverter::TScriptExecutor TkvoConverter::SetScriptExecutor(TScriptExecutor aExecutor) {
  std::lock_guard<std::mutex> lock(gExecutorMutex);
  TScriptExecutor previous = std::move(gExecutor);
  gExecutor = std::move(aExecutor);
  return previous;
}

}  // namespace kvo

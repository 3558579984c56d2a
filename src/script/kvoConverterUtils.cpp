/*
 * Turns a script name and folder into a program loaded in the engine, and keeps the ordered
 * entries that pair a host routine with its declaration and name. CarregarScript looks for source
 * text first and turns to the compiled form, read through the virtual LoadFromBinaryFile, only
 * when there is none; its failures leave as exceptions. The function list is independent of the
 * loading: Add cuts the name out of the declaration and stores both with the routine.
 */
#include "script/kvoConverterUtils.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace kvo {

void TkvoConverterUtils::CarregarScript(ps::TPSScript& aPSScript, const std::string& aPath,
                                        const std::string& aNameScript) {
  // A name is one entry of the folder, matched exactly first and otherwise
  // ignoring case (packs are made where names ignore case); a name holding
  // a path delimiter or ".." finds nothing, so no script lies outside aPath.
  auto localizar = [&](const char* aExtensao) {
    const std::string nome = rtl::Format("%s.%s", {aNameScript, aExtensao});
    const std::string achado = rtl::FindEntryIgnoreCase(aPath, nome, rtl::TEntryKind::ekFile);
    // The path uses the entry's name as the folder spells it: asking for "LoadEnvio" where
    // "loadenvio.TXT" exists gives aPath + "loadenvio.TXT". An empty result means not found.
    return achado.empty() ? std::string() : rtl::Format("%s%s", {aPath, achado});
  };
  const std::string fonte = localizar("txt");
  // The source always wins; a compiled form is used only without it.
  if (!fonte.empty()) {
    aPSScript.SetScript(rtl::ReadTextFile(fonte));
    aPSScript.MainFileName = aNameScript;
    const bool ok = aPSScript.Compile();
    if (!ok) {
      std::string mensagens;
      for (int i = 0; i < aPSScript.CompilerMessageCount(); ++i) mensagens += aPSScript.CompilerMessageToString(i) + "\r\n";
      throw rtl::Exception(rtl::Format("Falha na compilação do script \"%s\":\r\n%s", {aNameScript, mensagens}));
    }
    return;
  }
  const std::string compilado = localizar("bin");
  if (!compilado.empty()) {
    aPSScript.MainFileName = aNameScript;
    if (!aPSScript.SetCompiled(LoadFromBinaryFile(compilado))) throw rtl::Exception(aPSScript.ExecErrorToString());
    return;
  }
  throw rtl::Exception("Arquivo de script não encontrado: " + aNameScript);
}

std::string TkvoConverterUtils::LoadFromBinaryFile(const std::string& aFileName) { return rtl::ReadFileBytes(aFileName); }

void TkvoConverterUtils::SaveToBinaryFile(const std::string& aStr, const std::string& aFileName) {
  rtl::WriteTextFile(aFileName, aStr);
}

namespace {

// aText without the first occurrence of aWord, compared ignoring ASCII case.
std::string RemoveFirstIgnoringCase(const std::string& aText, const std::string& aWord) {
  const std::string upper = rtl::UpperCase(aText);
  // The position found in the uppercased copy is used to cut aText itself, which works because
  // changing the case of ASCII letters moves no byte.
  const size_t at = upper.find(rtl::UpperCase(aWord));
  if (at == std::string::npos) return aText;
  return aText.substr(0, at) + aText.substr(at + aWord.size());
}

}  // namespace

std::string TkvoPluginFunctionList::ObterNomeProc(const std::string& aDeclaracao) const {
  // "function Soma(A: Integer): Integer;" loses its keyword, is cut at the "(" and trimmed to
  // "Soma"; "function Agora: TDateTime;" is cut at the ":" and gives "Agora".
  std::string s = RemoveFirstIgnoringCase(aDeclaracao, "procedure");
  s = RemoveFirstIgnoringCase(s, "function");
  const size_t fim = s.find_first_of("(:");
  s = fim == std::string::npos ? std::string() : s.substr(0, fim);
  return rtl::Trim(s);
}

int TkvoPluginFunctionList::Add(const std::string& aDeclaracao, ps::HostFn aProcPtr) {
  auto item = std::make_unique<TkvoPluginFunction>();
  item->Declaracao = rtl::Trim(aDeclaracao);
  item->NomeProc = ObterNomeProc(aDeclaracao);
  item->ProcPtr = std::move(aProcPtr);
  // Each entry has its own allocation, so a reference obtained from Items stays valid when later
  // additions make the vector grow.
  FItems.push_back(std::move(item));
  return Count() - 1;
}

TkvoPluginFunction& TkvoPluginFunctionList::Items(int aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {aIndex}));
  return *FItems[static_cast<size_t>(aIndex)];
}

const TkvoPluginFunction& TkvoPluginFunctionList::Items(int aIndex) const {
  return const_cast<TkvoPluginFunctionList*>(this)->Items(aIndex);
}

void TkvoPluginFunctionList::SetItems(int aIndex, TkvoPluginFunction aItem) {
  // Items checks the index first, so an index equal to Count raises EListError instead of
  // appending. NomeProc is taken as aItem brings it, not derived again from Declaracao.
  Items(aIndex) = std::move(aItem);
}

}  // namespace kvo

// varnelx pascal / varnelx compilar: a script in a converter set up as a
// conversion sets it up (the eleven plugins, the seven variables, Progress,
// includes from the script's folder).
#include "cli/cmd_script.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Commands.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"
#include "script/kvoConverter.h"

namespace {

using varnelx_cli::TUsageError;

// The value following option aArgs[i]; TUsageError when it is missing.
std::string Value(const std::vector<std::string>& aArgs, size_t& i) {
  if (i + 1 >= aArgs.size()) throw TUsageError(aArgs[i] + " requer um valor");
  return aArgs[++i];
}

// The text of aArquivo, "-" for stdin, decoded as a text file is.
std::string ReadInput(const std::string& aArquivo) {
  if (aArquivo != "-") return rtl::ReadTextFile(aArquivo);
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return rtl::DecodeTextBytes(bytes);
}

// Folder of a script file, with its trailing delimiter ("./" for a bare name).
std::string ScriptFolder(const std::string& aArquivo) {
  const std::string dir = rtl::ExtractFilePath(rtl::ExpandFileName(aArquivo));
  return rtl::IncludeTrailingPathDelimiter(dir);
}

std::string ScriptName(const std::string& aArquivo) {
  return rtl::ChangeFileExt(rtl::ExtractFileName(aArquivo), "");
}

}  // namespace

int CmdPascal(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string arquivo, input, esquemas, mapeamento;
  bool hasInput = false, progresso = false;
  std::vector<std::string> params;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--input") {
      input = Value(args, i);
      hasInput = true;
    } else if (a == "--param") {
      const std::string p = Value(args, i);
      if (p.find('=') == std::string::npos) throw TUsageError("--param espera NOME=VALOR: " + p);
      params.push_back(p);
    } else if (a == "--esquemas") {
      esquemas = Value(args, i);
    } else if (a == "--mapeamento") {
      mapeamento = Value(args, i);
    } else if (a == "--progresso") {
      progresso = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw TUsageError("opção desconhecida: " + a);
    } else if (arquivo.empty()) {
      arquivo = a;
    } else {
      throw TUsageError("mais de um script: " + a);
    }
  }
  if (arquivo.empty()) throw TUsageError("falta o script");

  kvo::TkvoConverter converter;
  converter.SetPathScript(ScriptFolder(arquivo));
  converter.SetPathXsd(esquemas.empty() ? ScriptFolder(arquivo) : rtl::IncludeTrailingPathDelimiter(esquemas));
  converter.SetMappingXsdFileName(mapeamento);
  if (progresso) converter.SetOnProgress([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
  std::string linhas;
  for (size_t i = 0; i < params.size(); ++i) linhas += (i ? "\r\n" : "") + params[i];
  const std::string saida = converter.ExecuteScript(ScriptName(arquivo), hasInput ? ReadInput(input) : std::string(), linhas);
  std::fwrite(saida.data(), 1, saida.size(), stdout);
  return 0;
}

int CmdCompilar(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string arquivo, saida;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o") {
      saida = Value(args, i);
    } else if (a.size() > 1 && a[0] == '-') {
      throw TUsageError("opção desconhecida: " + a);
    } else if (arquivo.empty()) {
      arquivo = a;
    } else {
      throw TUsageError("mais de um script: " + a);
    }
  }
  if (arquivo.empty()) throw TUsageError("falta o script");
  if (saida.empty()) saida = rtl::ChangeFileExt(arquivo, ".bin");

  // The converter's engine declares what a conversion declares, so that the
  // compiled form loads where the converter runs it.
  kvo::TkvoConverter converter;
  converter.SetPathScript(ScriptFolder(arquivo));
  ps::TPSScript& engine = *converter.GetPSScript();
  const std::string nome = ScriptName(arquivo);
  engine.SetScript(rtl::ReadTextFile(arquivo));
  engine.MainFileName = nome;
  if (!engine.Compile()) {
    std::string mensagens;
    for (int i = 0; i < engine.CompilerMessageCount(); ++i) mensagens += engine.CompilerMessageToString(i) + "\r\n";
    throw rtl::Exception(rtl::Format("Falha na compilação do script \"%s\":\r\n%s", {nome, mensagens}));
  }
  std::string bytes;
  if (!engine.GetCompiled(bytes)) throw rtl::Exception("Falha na compilação do script \"" + nome + "\"");
  converter.SaveToBinaryFile(bytes, saida);
  return 0;
}

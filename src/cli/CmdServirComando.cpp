// The `servir` subcommand as both programs know it: its option table, and how
// it runs. varnelx-servir (built with VARNELX_SERVIR_PROGRAMA) serves in its
// own process. varnelx replaces itself with varnelx-servir, found beside its
// own executable, passing the options it has already checked: the process id,
// the standard streams and the signals stay the caller's, and the HTTP library
// with its TLS and compression libraries is loaded only by the service, never
// at the start of the other subcommands.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "Commands.h"
#include "platform/rtl/Exception.h"

namespace varnelx_cli {
namespace {

#ifndef VARNELX_SERVIR_PROGRAMA
// The folder of the running executable ("" when the system does not say).
std::string PastaDoExecutavel() {
  std::string caminho(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", caminho.data(), caminho.size());
  if (n <= 0 || static_cast<size_t>(n) >= caminho.size()) return std::string();
  caminho.resize(static_cast<size_t>(n));
  const size_t barra = caminho.rfind('/');
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra);
}
#endif

int Servir(const TArgs& aArgs) {
#ifdef VARNELX_SERVIR_PROGRAMA
  return ServirNestePrograma(aArgs);
#else
  const std::string programa = PastaDoExecutavel() + "/varnelx-servir";
  std::vector<std::string> palavras{programa, "servir"};
  for (const TOption& o : kCmdServir.FOptions)
    for (const std::string& valor : aArgs.Values(o.FName)) palavras.push_back(o.FValue ? std::string(o.FName) + "=" + valor : o.FName);
  std::vector<char*> argv;
  for (std::string& p : palavras) argv.push_back(p.data());
  argv.push_back(nullptr);
  execv(programa.c_str(), argv.data());
  if (errno == ENOENT)
    throw rtl::Exception("varnelx servir: o programa do serviço não está ao lado de varnelx (" + programa + ")");
  throw rtl::Exception("varnelx servir: não foi possível executar " + programa + " (" + std::strerror(errno) + ")");
#endif
}

}  // namespace

const TCommand kCmdServir = {
    "servir", "",
    "serviço HTTP local das conversões (POST /v1/converter/OPERACAO, GET /v1/cidades, GET /v1/saude)",
    {{"--esquemas", "DIR", "a raiz dos schemas (DiretorioEsquemas)", true},
     {"--scripts", "DIR", "a raiz dos scripts (DiretorioScripts)", true},
     {"--endereco", "IP", "o endereço em que ouvir (padrão 127.0.0.1)"},
     {"--porta", "N", "a porta TCP (padrão 8780; 0 escolhe uma livre)"},
     {"--trabalhadores", "N", "quantos trabalhadores, cada um com seu controle (padrão: um por núcleo)"},
     {"--limite-corpo", "BYTES", "o maior corpo de requisição aceito (padrão 33554432)"},
     {"--tempo-leitura", "S", "segundos para o cliente enviar a requisição (padrão 30)"},
     {"--limite-tempo", "S", "segundos que um script de uma conversão pode rodar (padrão 120; 0: sem limite)"}},
    Servir};

}  // namespace varnelx_cli

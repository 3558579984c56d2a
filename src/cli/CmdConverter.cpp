// varnelx converter OPERACAO ARQUIVO [options]: one conversion through the
// converter control (TkvoVarnelX), exactly as a host makes it; the text of the
// operation's method on stdout (docs/cli-control.md).
#include "Control.h"
#include "Io.h"

namespace varnelx_cli {
namespace {

const TOptions& Opcoes() {
  static const TOptions kProprias = {
      {"--params", "\"A=1;B=2\"", "parâmetros do envio, separados por ;"},
      {"--campos", "LISTA", "ListaCampos de uma resposta (vazia: a lista padrão da operação)"},
      {"--load", "NOME", "o script de Load (personalizado)"},
      {"--output", "NOME", "o script de Output (personalizado)"},
  };
  static const TOptions kTodas = Join({&ControlOptions(), &kProprias, &InputOptions()});
  return kTodas;
}

int Run(const TArgs& aArgs) {
  const TOperacao op = OperacaoPorNome(aArgs.Positional(0));
  // Options that the operation's method has no parameter for are refused
  // rather than silently ignored.
  if (aArgs.Has("--params") && op != TOperacao::Envio) throw TUsageError("--params vale só para envio");
  if (aArgs.Has("--campos") && (op == TOperacao::Envio || op == TOperacao::Personalizado)) {
    throw TUsageError("--campos vale só para as respostas (ret-...)");
  }
  if (op != TOperacao::Personalizado && (aArgs.Has("--load") || aArgs.Has("--output"))) {
    throw TUsageError("--load e --output valem só para personalizado");
  }
  TControleCli cli(aArgs);
  kvo::TkvoVarnelX& c = cli.Control();
  const std::string conteudo = ReadInput(aArgs, aArgs.Positional(1));
  const std::string campos = aArgs.Value("--campos");
  std::string saida;
  switch (op) {
    case TOperacao::Envio: saida = c.ConverterEnvioNFSe(conteudo, aArgs.Value("--params")); break;
    case TOperacao::RetEnvio: saida = c.ConverterRetEnvioNFSe(conteudo, campos); break;
    case TOperacao::RetConsulta: saida = c.ConverterRetConsultarNFSe(conteudo, campos); break;
    case TOperacao::RetLote: saida = c.ConverterRetConsultarLoteNFSe(conteudo, campos); break;
    case TOperacao::RetCancela: saida = c.ConverterRetCancelarNFSe(conteudo, campos); break;
    case TOperacao::RetRps: saida = c.ConverterRetConsultarNFSePorRPS(conteudo, campos); break;
    case TOperacao::RetSincrono: saida = c.ConverterRetEnvioSincronoNFSe(conteudo, campos); break;
    case TOperacao::Personalizado:
      saida = c.ConverterScriptPersonal(conteudo, aArgs.Value("--load"), aArgs.Value("--output"));
      break;
  }
  WriteOut(saida);
  return 0;
}

}  // namespace

const TCommand kCmdConverter = {
    "converter", "OPERACAO ARQUIVO",
    "converte pelo controle (OPERACAO: envio, ret-envio, ret-consulta, ret-lote, ret-cancela, ret-rps, "
    "ret-sincrono, personalizado); o texto na saída",
    Opcoes(), Run};

}  // namespace varnelx_cli

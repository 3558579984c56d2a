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
  TConversao conversao;
  conversao.FOperacao = OperacaoPorNome(aArgs.Positional(0));
  conversao.FParams = aArgs.Value("--params");
  conversao.FCampos = aArgs.Value("--campos");
  conversao.FLoad = aArgs.Value("--load");
  conversao.FOutput = aArgs.Value("--output");
  // Options that the operation's method has no parameter for are refused
  // rather than silently ignored.
  ConferirConversao(conversao, aArgs.Has("--params"), aArgs.Has("--campos"),
                    aArgs.Has("--load") || aArgs.Has("--output"), aArgs.Has("--validar"), aArgs.Positional(0));
  TControleCli cli(aArgs);
  const std::string conteudo = ReadInput(aArgs, aArgs.Positional(1));
  WriteOut(Executar(cli.Control(), conversao, conteudo));
  return 0;
}

}  // namespace

const TCommand kCmdConverter = {
    "converter", "OPERACAO ARQUIVO",
    "converte pelo controle (OPERACAO: envio, ret-envio, ret-consulta, ret-lote, ret-cancela, ret-rps, "
    "ret-sincrono, personalizado); o texto na saída",
    Opcoes(), Run};

}  // namespace varnelx_cli

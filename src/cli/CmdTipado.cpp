// varnelx tipado OPERACAO ARQUIVO [options]: the typed method of an answer
// operation through the converter control; one "Propriedade: valor" line per
// property on stdout (format in docs/cli-control.md).
#include "Control.h"
#include "Io.h"

namespace varnelx_cli {
namespace {

const TOptions& Opcoes() {
  static const TOptions kTodas = Join({&ControlOptions(), &InputOptions()});
  return kTodas;
}

int Run(const TArgs& aArgs) {
  TConversao conversao;
  conversao.FOperacao = OperacaoPorNome(aArgs.Positional(0));
  conversao.FTipado = true;
  ConferirConversao(conversao, false, false, false, aArgs.Has("--validar"), aArgs.Positional(0));
  TControleCli cli(aArgs);
  const std::string conteudo = ReadInput(aArgs, aArgs.Positional(1));
  WriteOut(Executar(cli.Control(), conversao, conteudo));
  return 0;
}

}  // namespace

const TCommand kCmdTipado = {
    "tipado", "OPERACAO ARQUIVO",
    "resultado tipado de uma resposta (ret-...), uma linha \"Propriedade: valor\" por propriedade; "
    "a lista de campos é sempre a padrão",
    Opcoes(), Run};

}  // namespace varnelx_cli

// varnelx tipado OPERACAO ARQUIVO [options]: the typed method of an answer
// operation through the converter control; one "Propriedade: valor" line per
// property on stdout (format in docs/cli-control.md).
#include <cstdio>

#include "Control.h"
#include "Io.h"

namespace varnelx_cli {
namespace {

void ImprimirPropriedades(const kvo::TRetCustom& aRet, const std::string& aPrefixo) {
  for (const kvo::TkvoPropriedade& p : aRet.Propriedades()) {
    std::printf("%s%s: %s\n", aPrefixo.c_str(), p.Nome.c_str(), OneLine(p.Valor, false).c_str());
  }
}

void ImprimirLista(kvo::TListRetConsultaNFSe& aLista) {
  std::printf("ListaDeNFes.Count: %d\n", aLista.Count());
  for (int i = 0; i < aLista.Count(); ++i) {
    ImprimirPropriedades(*aLista.Item(i), "ListaDeNFes[" + std::to_string(i) + "].");
  }
}

// A batch: its own Status and Motivo, then its list.
void ImprimirLote(kvo::TRetConsultaLoteNFSe& aLote) {
  ImprimirPropriedades(aLote, "");
  ImprimirLista(*aLote.ListaDeNFes());
}

// An NFS-e query: the first NFS-e's properties, then the list of all.
void ImprimirConsulta(kvo::TRetConsultaNFSe& aConsulta) {
  ImprimirPropriedades(aConsulta, "");
  ImprimirLista(*aConsulta.ListaDeNFes());
}

const TOptions& Opcoes() {
  static const TOptions kTodas = Join({&ControlOptions(), &InputOptions()});
  return kTodas;
}

int Run(const TArgs& aArgs) {
  const TOperacao op = OperacaoPorNome(aArgs.Positional(0));
  if (op == TOperacao::Envio || op == TOperacao::Personalizado) {
    throw TUsageError("a operação " + aArgs.Positional(0) + " não tem resultado tipado");
  }
  TControleCli cli(aArgs);
  kvo::TkvoVarnelX& c = cli.Control();
  const std::string conteudo = ReadInput(aArgs, aArgs.Positional(1));
  switch (op) {
    case TOperacao::RetEnvio: ImprimirPropriedades(*c.ConverterRetEnvioNFSeTipo(conteudo), ""); break;
    case TOperacao::RetConsulta: ImprimirConsulta(*c.ConverterRetConsultarNFSeTipo(conteudo)); break;
    case TOperacao::RetLote: ImprimirLote(*c.ConverterRetConsultarLoteNFSeTipo(conteudo)); break;
    case TOperacao::RetCancela: ImprimirPropriedades(*c.ConverterRetCancelarNFSeTipo(conteudo), ""); break;
    case TOperacao::RetRps: ImprimirConsulta(*c.ConverterRetConsultarNFSePorRpsTipo(conteudo)); break;
    case TOperacao::RetSincrono: ImprimirLote(*c.ConverterRetEnvioSincronoNFSeTipo(conteudo)); break;
    case TOperacao::Envio:
    case TOperacao::Personalizado: break;  // refused above
  }
  return 0;
}

}  // namespace

const TCommand kCmdTipado = {
    "tipado", "OPERACAO ARQUIVO",
    "resultado tipado de uma resposta (ret-...), uma linha \"Propriedade: valor\" por propriedade; "
    "a lista de campos é sempre a padrão",
    Opcoes(), Run};

}  // namespace varnelx_cli

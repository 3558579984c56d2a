// varnelx converter OPERACAO --cidade C --esquemas DIR --scripts DIR
//                   [--params "A=1;B=2"] [--campos LISTA] [--delim-linha TEXTO]
//                   [--delim-campo TEXTO] [--progresso] ARQUIVO
// varnelx converter personalizado --load NOME --output NOME ... ARQUIVO
// varnelx tipado OPERACAO ... ARQUIVO
//
// Both go through TkvoVarnelX as a host does: the options set the control's
// properties, ARQUIVO ("-" for stdin) is the TX2 batch or the provider's XML
// answer, and the control's method of the operation runs. Format of the typed
// output in docs/cli.md.
#include "cli/cmd_control.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "Commands.h"
#include "control/kvoVarnelImp.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Utf8.h"

namespace {

using varnelx_cli::TUsageError;

// The operations by their names on the command line.
enum class TOperacao { Envio, RetEnvio, RetConsulta, RetLote, RetCancela, RetRps, RetSincrono, Personalizado };

struct TNomeOperacao {
  const char* FNome;
  TOperacao FOperacao;
};

constexpr TNomeOperacao kOperacoes[] = {
    {"envio", TOperacao::Envio},         {"ret-envio", TOperacao::RetEnvio},
    {"ret-consulta", TOperacao::RetConsulta}, {"ret-lote", TOperacao::RetLote},
    {"ret-cancela", TOperacao::RetCancela}, {"ret-rps", TOperacao::RetRps},
    {"ret-sincrono", TOperacao::RetSincrono}, {"personalizado", TOperacao::Personalizado},
};

// What the command line asked for.
struct TPedido {
  TOperacao FOperacao = TOperacao::Envio;
  std::string FCidade, FEsquemas, FScripts, FParams, FCampos, FLoad, FOutput, FArquivo;
  std::string FDelimLinha, FDelimCampo;
  bool FTemParams = false, FTemCampos = false, FTemDelimLinha = false, FTemDelimCampo = false;
  bool FProgresso = false;
};

// A delimiter as typed: "\r", "\n", "\t" and "\\" stand for CR, LF, tab and
// a backslash, so that "\r\n" can be given in a shell.
std::string Escapes(const std::string& aTexto) {
  std::string r;
  for (size_t i = 0; i < aTexto.size(); ++i) {
    if (aTexto[i] == '\\' && i + 1 < aTexto.size()) {
      const char c = aTexto[i + 1];
      if (c == 'r' || c == 'n' || c == 't' || c == '\\') {
        r += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    r += aTexto[i];
  }
  return r;
}

TPedido LerArgumentos(int argc, char** argv, bool aTipado) {
  if (argc < 2) throw TUsageError("falta a operação");
  TPedido p;
  const std::string nome = argv[1];
  bool achou = false;
  for (const TNomeOperacao& o : kOperacoes) {
    if (nome == o.FNome) {
      p.FOperacao = o.FOperacao;
      achou = true;
    }
  }
  if (!achou) throw TUsageError("operação desconhecida: " + nome);
  if (aTipado && (p.FOperacao == TOperacao::Envio || p.FOperacao == TOperacao::Personalizado)) {
    throw TUsageError("a operação " + nome + " não tem resultado tipado");
  }
  bool temArquivo = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto valor = [&](std::string& aDestino) {
      if (i + 1 >= argc) throw TUsageError("falta o valor de " + a);
      aDestino = argv[++i];
    };
    if (a == "--cidade") valor(p.FCidade);
    else if (a == "--esquemas") valor(p.FEsquemas);
    else if (a == "--scripts") valor(p.FScripts);
    else if (a == "--params") { valor(p.FParams); p.FTemParams = true; }
    else if (a == "--campos") { valor(p.FCampos); p.FTemCampos = true; }
    else if (a == "--load") valor(p.FLoad);
    else if (a == "--output") valor(p.FOutput);
    else if (a == "--delim-linha") { valor(p.FDelimLinha); p.FTemDelimLinha = true; }
    else if (a == "--delim-campo") { valor(p.FDelimCampo); p.FTemDelimCampo = true; }
    else if (a == "--progresso") p.FProgresso = true;
    else if (a.size() > 1 && a[0] == '-' && a != "-") throw TUsageError("opção desconhecida: " + a);
    else if (temArquivo) throw TUsageError("mais de um arquivo: " + a);
    else {
      p.FArquivo = a;
      temArquivo = true;
    }
  }
  if (!temArquivo) throw TUsageError("falta o ARQUIVO");
  // Options that the operation's method has no parameter for are refused
  // rather than silently ignored.
  if (p.FTemParams && p.FOperacao != TOperacao::Envio) throw TUsageError("--params vale só para envio");
  if (p.FTemCampos && (aTipado || p.FOperacao == TOperacao::Envio || p.FOperacao == TOperacao::Personalizado)) {
    throw TUsageError(aTipado ? "o resultado tipado usa sempre a lista de campos padrão; --campos não se aplica"
                              : "--campos vale só para as respostas (ret-...)");
  }
  const bool personalizado = p.FOperacao == TOperacao::Personalizado;
  if (!personalizado && (!p.FLoad.empty() || !p.FOutput.empty())) {
    throw TUsageError("--load e --output valem só para personalizado");
  }
  return p;
}

// The text of ARQUIVO, "-" for stdin, decoded as a text file is.
std::string LerConteudo(const std::string& aArquivo) {
  if (aArquivo != "-") return rtl::ReadTextFile(aArquivo);
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return rtl::DecodeTextBytes(bytes);
}

// Prints progress messages on stderr.
struct TProgressoStderr : kvo::IkvoVarnelXEvents {
  void OnProgress(const std::string& aProgressMessage) override {
    std::fprintf(stderr, "%s\n", aProgressMessage.c_str());
  }
};

// A control with the properties the command line gives.
void Configurar(kvo::TkvoVarnelX& aControl, const TPedido& aPedido) {
  aControl.SetCidade(aPedido.FCidade);
  aControl.SetDiretorioEsquemas(aPedido.FEsquemas);
  aControl.SetDiretorioScripts(aPedido.FScripts);
  if (aPedido.FTemDelimLinha) aControl.SetDelimitadorDaLinha(Escapes(aPedido.FDelimLinha));
  if (aPedido.FTemDelimCampo) aControl.SetDelimitadorDoCampo(Escapes(aPedido.FDelimCampo));
}

// A value on one line: CR, LF and backslash written as \r, \n and \\.
std::string UmaLinha(const std::string& aValor) {
  std::string r;
  for (char c : aValor) {
    if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c == '\\') r += "\\\\";
    else r += c;
  }
  return r;
}

void ImprimirPropriedades(const kvo::TRetCustom& aRet, const std::string& aPrefixo) {
  for (const kvo::TkvoPropriedade& p : aRet.Propriedades()) {
    std::printf("%s%s: %s\n", aPrefixo.c_str(), p.Nome.c_str(), UmaLinha(p.Valor).c_str());
  }
}

void ImprimirLote(kvo::TRetConsultaLoteNFSe& aLote) {
  ImprimirPropriedades(aLote, "");
  kvo::TkvoRef<kvo::TListRetConsultaNFSe> lista = aLote.ListaDeNFes();
  std::printf("ListaDeNFes.Count: %d\n", lista->Count());
  for (int i = 0; i < lista->Count(); ++i) {
    ImprimirPropriedades(*lista->Item(i), "ListaDeNFes[" + std::to_string(i) + "].");
  }
}

}  // namespace

int CmdConverter(int argc, char** argv) {
  const TPedido p = LerArgumentos(argc, argv, false);
  kvo::TkvoVarnelX control;
  Configurar(control, p);
  TProgressoStderr progresso;
  if (p.FProgresso) control.SetEvents(&progresso);
  const std::string conteudo = LerConteudo(p.FArquivo);
  std::string saida;
  switch (p.FOperacao) {
    case TOperacao::Envio: saida = control.ConverterEnvioNFSe(conteudo, p.FParams); break;
    case TOperacao::RetEnvio: saida = control.ConverterRetEnvioNFSe(conteudo, p.FCampos); break;
    case TOperacao::RetConsulta: saida = control.ConverterRetConsultarNFSe(conteudo, p.FCampos); break;
    case TOperacao::RetLote: saida = control.ConverterRetConsultarLoteNFSe(conteudo, p.FCampos); break;
    case TOperacao::RetCancela: saida = control.ConverterRetCancelarNFSe(conteudo, p.FCampos); break;
    case TOperacao::RetRps: saida = control.ConverterRetConsultarNFSePorRPS(conteudo, p.FCampos); break;
    case TOperacao::RetSincrono: saida = control.ConverterRetEnvioSincronoNFSe(conteudo, p.FCampos); break;
    case TOperacao::Personalizado: saida = control.ConverterScriptPersonal(conteudo, p.FLoad, p.FOutput); break;
  }
  std::fwrite(saida.data(), 1, saida.size(), stdout);
  return 0;
}

int CmdTipado(int argc, char** argv) {
  const TPedido p = LerArgumentos(argc, argv, true);
  kvo::TkvoVarnelX control;
  Configurar(control, p);
  TProgressoStderr progresso;
  if (p.FProgresso) control.SetEvents(&progresso);
  const std::string conteudo = LerConteudo(p.FArquivo);
  switch (p.FOperacao) {
    case TOperacao::RetEnvio: ImprimirPropriedades(*control.ConverterRetEnvioNFSeTipo(conteudo), ""); break;
    case TOperacao::RetConsulta: ImprimirPropriedades(*control.ConverterRetConsultarNFSeTipo(conteudo), ""); break;
    case TOperacao::RetLote: ImprimirLote(*control.ConverterRetConsultarLoteNFSeTipo(conteudo)); break;
    case TOperacao::RetCancela: ImprimirPropriedades(*control.ConverterRetCancelarNFSeTipo(conteudo), ""); break;
    case TOperacao::RetRps: ImprimirPropriedades(*control.ConverterRetConsultarNFSePorRpsTipo(conteudo), ""); break;
    case TOperacao::RetSincrono: ImprimirLote(*control.ConverterRetEnvioSincronoNFSeTipo(conteudo)); break;
    case TOperacao::Envio:
    case TOperacao::Personalizado: break;  // refused by LerArgumentos
  }
  return 0;
}

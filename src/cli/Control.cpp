// Operations and control options of varnelx converter / tipado (Control.h).
#include "Control.h"

#include <cstdio>

#include "Io.h"

namespace varnelx_cli {
namespace {

struct TNomeOperacao {
  const char* FNome;
  TOperacao FOperacao;
};

constexpr TNomeOperacao kOperacoes[] = {
    {"envio", TOperacao::Envio},           {"ret-envio", TOperacao::RetEnvio},
    {"ret-consulta", TOperacao::RetConsulta}, {"ret-lote", TOperacao::RetLote},
    {"ret-cancela", TOperacao::RetCancela}, {"ret-rps", TOperacao::RetRps},
    {"ret-sincrono", TOperacao::RetSincrono}, {"personalizado", TOperacao::Personalizado},
};

// A control option and how its value reaches the control.
struct TOpcaoControle {
  TOption FOpcao;
  void (*FAplicar)(kvo::TkvoVarnelX& aControl, const std::string& aValor);
};

const std::vector<TOpcaoControle>& OpcoesControle() {
  static const std::vector<TOpcaoControle> kOpcoes = {
      {{"--cidade", "C", "a cidade (chave da tabela de cidades): propriedade Cidade"},
       [](kvo::TkvoVarnelX& c, const std::string& v) { c.SetCidade(v); }},
      {{"--esquemas", "DIR", "a raiz dos schemas e mapeamentos: DiretorioEsquemas"},
       [](kvo::TkvoVarnelX& c, const std::string& v) { c.SetDiretorioEsquemas(v); }},
      {{"--scripts", "DIR", "a raiz dos scripts: DiretorioScripts"},
       [](kvo::TkvoVarnelX& c, const std::string& v) { c.SetDiretorioScripts(v); }},
      {{"--delim-linha", "TEXTO", "DelimitadorDaLinha (\\r \\n \\t \\\\ como escapes)"},
       [](kvo::TkvoVarnelX& c, const std::string& v) { c.SetDelimitadorDaLinha(Unescape(v)); }},
      {{"--delim-campo", "TEXTO", "DelimitadorDoCampo (escapes como --delim-linha)"},
       [](kvo::TkvoVarnelX& c, const std::string& v) { c.SetDelimitadorDoCampo(Unescape(v)); }},
  };
  return kOpcoes;
}

}  // namespace

TOperacao OperacaoPorNome(const std::string& aNome) {
  for (const TNomeOperacao& o : kOperacoes) {
    if (aNome == o.FNome) return o.FOperacao;
  }
  throw TUsageError("operação desconhecida: " + aNome);
}

const TOptions& ControlOptions() {
  static const TOptions kOptions = [] {
    TOptions r;
    for (const TOpcaoControle& o : OpcoesControle()) r.push_back(o.FOpcao);
    r.push_back({"--progresso", nullptr, "mostra as mensagens de progresso em stderr"});
    return r;
  }();
  return kOptions;
}

void TControleCli::TProgressoStderr::OnProgress(const std::string& aProgressMessage) {
  std::fprintf(stderr, "%s\n", aProgressMessage.c_str());
}

TControleCli::TControleCli(const TArgs& aArgs) {
  for (const TOpcaoControle& o : OpcoesControle()) {
    if (aArgs.Has(o.FOpcao.FName)) o.FAplicar(FControl, aArgs.Value(o.FOpcao.FName));
  }
  if (aArgs.Has("--progresso")) FControl.SetEvents(&FProgresso);
}

}  // namespace varnelx_cli

// Operations and control options of varnelx converter / tipado (Control.h).
#include "Control.h"

#include <cstdio>
#include <cstdlib>

#include "Io.h"

namespace varnelx_cli {
namespace {

// Turns command-line words into calls on a TkvoVarnelX and its answers into printable text.
// OperacaoPorNome maps a word to a TOperacao, TControleCli applies the given options to the
// control it owns, ConferirConversao refuses combinations the operation has no use for, and
// Executar dispatches to the typed or the text method. Executar makes no such check itself, so
// ConferirConversao has to run before it. One option table feeds both ControlOptions and
// TControleCli, which keeps an option's name and its effect in the same row.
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
  // A plain function pointer, so the lambdas of the table must capture nothing; a switch receives
  // an empty aValor and ignores it.
  void (*FAplicar)(kvo::TkvoVarnelX& aControl, const std::string& aValor);
};

const std::vector<TOpcaoControle>& OpcoesControle() {
  // Built on the first call, so the table is ready even when that call comes while another file's
  // globals are being initialised.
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
      {{"--validar", nullptr, "valida o XML do envio contra o schema do pacote: ValidarXml"},
       [](kvo::TkvoVarnelX& c, const std::string&) { c.SetValidarXml(true); }},
      {{"--limite-tempo", "S", "segundos que um script pode rodar (padrão 120; 0: sem limite): LimiteTempoScript"},
       [](kvo::TkvoVarnelX& c, const std::string& v) { c.SetLimiteTempoScript(SegundosDoLimite(v)); }},
  };
  return kOpcoes;
}

std::string Propriedades(const kvo::TRetCustom& aRet, const std::string& aPrefixo) {
  std::string r;
  // One line per property, in the order the result lists them. OneLine keeps a value with line
  // breaks on its own line; tabs pass through unchanged because its second argument is false.
  for (const kvo::TkvoPropriedade& p : aRet.Propriedades()) r += aPrefixo + p.Nome + ": " + OneLine(p.Valor, false) + "\n";
  return r;
}

std::string Lista(kvo::TListRetConsultaNFSe& aLista) {
  // The count line is written for an empty list too. With two items, the lines that follow start
  // with "ListaDeNFes[0]." and "ListaDeNFes[1].".
  std::string r = "ListaDeNFes.Count: " + std::to_string(aLista.Count()) + "\n";
  for (int i = 0; i < aLista.Count(); ++i) r += Propriedades(*aLista.Item(i), "ListaDeNFes[" + std::to_string(i) + "].");
  return r;
}

// A batch: its own Status and Motivo, then its list.
std::string Lote(kvo::TRetConsultaLoteNFSe& aLote) { return Propriedades(aLote, "") + Lista(*aLote.ListaDeNFes()); }

// An NFS-e query: the first NFS-e's properties, then the list of all.
std::string Consulta(kvo::TRetConsultaNFSe& aConsulta) {
  return Propriedades(aConsulta, "") + Lista(*aConsulta.ListaDeNFes());
}

std::string Tipado(kvo::TkvoVarnelX& c, TOperacao aOperacao, const std::string& aConteudo) {
  // The result type decides the printer: plain properties for a send or cancel answer, Consulta
  // for the two queries, Lote for the batch and the synchronous send.
  switch (aOperacao) {
    case TOperacao::RetEnvio: return Propriedades(*c.ConverterRetEnvioNFSeTipo(aConteudo), "");
    case TOperacao::RetConsulta: return Consulta(*c.ConverterRetConsultarNFSeTipo(aConteudo));
    case TOperacao::RetLote: return Lote(*c.ConverterRetConsultarLoteNFSeTipo(aConteudo));
    case TOperacao::RetCancela: return Propriedades(*c.ConverterRetCancelarNFSeTipo(aConteudo), "");
    case TOperacao::RetRps: return Consulta(*c.ConverterRetConsultarNFSePorRpsTipo(aConteudo));
    case TOperacao::RetSincrono: return Lote(*c.ConverterRetEnvioSincronoNFSeTipo(aConteudo));
    case TOperacao::Envio:
    case TOperacao::Personalizado: break;  // refused by ConferirConversao
  }
  return {};
}

std::string Texto(kvo::TkvoVarnelX& c, const TConversao& p, const std::string& aConteudo) {
  // Each operation reads only its own fields of p: FParams for the send, FCampos for the answers,
  // FLoad and FOutput for the custom pair. Fields set for another operation are ignored here
  // without a message, which is why ConferirConversao refuses them beforehand.
  switch (p.FOperacao) {
    case TOperacao::Envio: return c.ConverterEnvioNFSe(aConteudo, p.FParams);
    case TOperacao::RetEnvio: return c.ConverterRetEnvioNFSe(aConteudo, p.FCampos);
    case TOperacao::RetConsulta: return c.ConverterRetConsultarNFSe(aConteudo, p.FCampos);
    case TOperacao::RetLote: return c.ConverterRetConsultarLoteNFSe(aConteudo, p.FCampos);
    case TOperacao::RetCancela: return c.ConverterRetCancelarNFSe(aConteudo, p.FCampos);
    case TOperacao::RetRps: return c.ConverterRetConsultarNFSePorRPS(aConteudo, p.FCampos);
    case TOperacao::RetSincrono: return c.ConverterRetEnvioSincronoNFSe(aConteudo, p.FCampos);
    case TOperacao::Personalizado: return c.ConverterScriptPersonal(aConteudo, p.FLoad, p.FOutput);
  }
  return {};
}

}  // namespace

void ConferirConversao(const TConversao& p, bool aTemParams, bool aTemCampos, bool aTemScripts, bool aTemValidar,
                       const std::string& aNomeOperacao) {
  // The two operations that have neither a typed method nor a field list; the flag serves both the
  // typed check and the --campos check.
  const bool semTipo = p.FOperacao == TOperacao::Envio || p.FOperacao == TOperacao::Personalizado;
  // Checked first, so that a typed send is reported as having no typed result even when --params
  // or --campos came with it.
  if (p.FTipado && semTipo) throw TUsageError("a operação " + aNomeOperacao + " não tem resultado tipado");
  if (aTemParams && p.FOperacao != TOperacao::Envio) throw TUsageError("--params vale só para envio");
  if (aTemCampos && p.FTipado) {
    throw TUsageError("o resultado tipado usa sempre a lista de campos padrão; --campos não se aplica");
  }
  // Typed conversions have already been refused above, so this message is reached only by text
  // conversions.
  if (aTemCampos && semTipo) throw TUsageError("--campos vale só para as respostas (ret-...)");
  if (aTemValidar && (p.FTipado || p.FOperacao != TOperacao::Envio)) {
    throw TUsageError("--validar vale só para envio (o XML produzido)");
  }
  if (aTemScripts && p.FOperacao != TOperacao::Personalizado) {
    throw TUsageError("--load e --output valem só para personalizado");
  }
}

std::string Executar(kvo::TkvoVarnelX& aControl, const TConversao& aConversao, const std::string& aConteudo) {
  return aConversao.FTipado ? Tipado(aControl, aConversao.FOperacao, aConteudo) : Texto(aControl, aConversao, aConteudo);
}

double SegundosDoLimite(const std::string& aTexto) {
  std::string t = aTexto;
  // A decimal comma becomes the point strtod reads in the C locale: "0,5" gives 0.5. Thousands
  // separators are not supported: "1.000,5" becomes "1.000.5", where strtod stops at the second
  // point and the text is refused.
  for (char& ch : t)
    if (ch == ',') ch = '.';
  char* end = nullptr;
  // Empty text is mapped to -1 because strtod would return 0 for it, and 0 means no limit.
  const double s = t.empty() ? -1 : std::strtod(t.c_str(), &end);
  // Written as !(s >= 0) rather than s < 0 so that NaN is refused as well. A non-null end that
  // does not point at the terminator means trailing text, as in "10s".
  if (!(s >= 0) || (end && *end)) throw TUsageError("--limite-tempo: número de segundos inválido: " + aTexto);
  return s;
}

TOperacao OperacaoPorNome(const std::string& aNome) {
  for (const TNomeOperacao& o : kOperacoes) {
    // The match is exact and case-sensitive; there are no abbreviations.
    if (aNome == o.FNome) return o.FOperacao;
  }
  throw TUsageError("operação desconhecida: " + aNome);
}

const TOptions& ControlOptions() {
  static const TOptions kOptions = [] {
    TOptions r;
    for (const TOpcaoControle& o : OpcoesControle()) r.push_back(o.FOpcao);
    // Kept out of OpcoesControle because it sets no property: it needs the FProgresso member,
    // which only the TControleCli constructor can reach.
    r.push_back({"--progresso", nullptr, "mostra as mensagens de progresso em stderr"});
    return r;
  }();
  return kOptions;
}

void TControleCli::TProgressoStderr::OnProgress(const std::string& aProgressMessage) {
  std::fprintf(stderr, "%s\n", aProgressMessage.c_str());
}

TControleCli::TControleCli(const TArgs& aArgs) {
  // Properties are applied in table order, whatever the order on the command line. An invalid
  // --limite-tempo makes this constructor raise TUsageError.
  for (const TOpcaoControle& o : OpcoesControle()) {
    if (aArgs.Has(o.FOpcao.FName)) o.FAplicar(FControl, aArgs.Value(o.FOpcao.FName));
  }
  if (aArgs.Has("--progresso")) FControl.SetEvents(&FProgresso);
}

}  // namespace varnelx_cli

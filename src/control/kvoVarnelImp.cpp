// kvoVarnelImp: the converter control over its driver.
#include "control/kvoVarnelImp.h"

#include <algorithm>

#include "driver/kvoNFSeUtils.h"
#include "driver/kvoVarnel.h"
#include "platform/pascal/PSScript.h"
#include "platform/pascal/Runtime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdTreeCache.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"
#include "xsd/kvoNFSeXsdValidacao.h"

namespace kvo {

namespace {

// Must match, letter for letter, the marker that TextoDoCampo turns back into CR LF. It contains
// no CR or LF itself, so the later passes of ProtegerQuebrasDeLinha cannot touch a marker an
// earlier pass wrote.
constexpr const char* kMarcaCRLF = "<!--CRLF-->";
constexpr const char* kMarcaCHR59 = "<!--CHR59-->";

// Matches case-sensitively, because only rfReplaceAll is passed. A marker written in lower case
// therefore stays in the text.
std::string TrocarTodos(const std::string& aTexto, const char* aDe, const char* aPara) {
  return rtl::StringReplace(aTexto, aDe, aPara, {rtl::rfReplaceAll});
}

// What a host needs to know when a conversion finds no mapping file: the
// folders searched, and what the city table says of the city.
std::string DetalheDoPacote(const TkvoVarnel& aDriver) {
  // The folder names below are appended to base with no separator in between, so base has to end
  // in one already.
  const std::string base = ExpandirPasta(aDriver.DiretorioEsquemas());
  const std::string cidade = aDriver.Cidade();
  const std::string provedor = aDriver.ObterProvedor(cidade);
  std::vector<std::string> lista = {rtl::IncludeTrailingPathDelimiter(rtl::GetCurrentDir())};
  // An empty city or provider is left out, since base + "" + PathDelim would list the schema
  // folder a second time with a doubled separator.
  for (const std::string& nome : {cidade, provedor}) {
    if (!nome.empty()) lista.push_back(base + nome + rtl::PathDelim);
  }
  lista.push_back(base);
  std::string pastas;
  for (size_t i = 0; i < lista.size(); ++i) {
    // Drops a folder that already stands earlier in the list, for instance when city and provider
    // share a name or the current directory is the schema folder. The first occurrence keeps its
    // place, so the message preserves the order of the list. With at most four entries the nested
    // loop costs nothing.
    bool repetida = false;
    for (size_t j = 0; j < i; ++j) repetida = repetida || lista[j] == lista[i];
    if (!repetida) pastas += (pastas.empty() ? "" : ", ") + lista[i];
  }
  std::string r = "\r\nProcurado em: " + pastas + ".";
  // Exactly one of three endings is added: no city set, a city for which ObterProvedor gave
  // nothing, or a city with its provider. Only the last also reports whether the provider's folder
  // was found under base.
  if (cidade.empty()) {
    r += "\r\nNenhuma cidade informada (propriedade Cidade).";
  } else if (provedor.empty()) {
    r += "\r\nA cidade \"" + cidade + "\" não está na tabela de cidades.";
  } else {
    r += "\r\nA cidade \"" + cidade + "\" é do provedor \"" + provedor + "\" na tabela de cidades";
    r += LocalizarPasta(base, provedor).empty() ? ", e não há pasta \"" + provedor + "\" em " + base + "." : ".";
  }
  return r;
}

// Recognises the error by its complete text, so the wording here and where the error is raised
// must stay identical. If either changes, the conversion still fails as before, but
// DetalheDoPacote is no longer added to the message.
bool EhMapeamentoAusente(const std::string& aMensagem) {
  for (const char* nome : {kMappingEnvio, kMappingEnvioSincrono, kMappingConverter}) {
    if (aMensagem == std::string("Arquivo não encontrado: \"") + nome + "\"") return true;
  }
  return false;
}

// Runs aCorpo under the control's error guard: the family's errors become a
// plain EkvoException with the same message (which writes no log line);
// everything else passes unchanged. With aDriver, a missing mapping file's
// message gets the folders searched and the city's provider added. The
// scripts the call runs are governed by aControle (its limits, and a cancel
// request made while the call runs; an older request is forgotten).
template <class F>
auto Guardar(const std::shared_ptr<ps::TRunControl>& aControle, F&& aCorpo, const TkvoVarnel* aDriver = nullptr)
    -> decltype(aCorpo()) {
  // Reset comes before the control is installed and the body runs, so a cancel request left from
  // an earlier call cannot stop this one. The scope object then lives until the function is left,
  // by return or by exception.
  aControle->Reset();
  ps::ScopedRunControl escopo(aControle);
  try {
    // Returning the call's result directly also works for the setters, whose lambdas return void.
    return aCorpo();
  } catch (const EkvoException& e) {
    if (aDriver && EhMapeamentoAusente(e.Message())) throw EkvoException(e.Message() + DetalheDoPacote(*aDriver));
    // A new object is thrown instead of rethrowing with a bare throw, because a rethrow would keep
    // the derived type of the caught error.
    throw EkvoException(e.Message());
  }
}

// A new result object of class T loaded with aTexto and aDelimitador.
template <class T>
TkvoRef<T> Carregar(const std::string& aTexto, const std::string& aDelimitador) {
  // The object is loaded before it is handed out, so an error from LoadFromCSV (unknown status
  // text, empty delimiter) reaches the caller instead of a half-filled result.
  TkvoRef<T> ret = MakeRef<T>();
  ret->LoadFromCSV(aTexto, aDelimitador);
  return ret;
}

}  // namespace

TkvoVarnelX::TkvoVarnelX()
    : FVarnel(std::make_unique<TkvoVarnel>(nullptr)), FRunControl(std::make_shared<ps::TRunControl>()) {
  // The callback captures this. That stays valid because the control owns the driver and can be
  // neither copied nor moved to another address.
  FVarnel->SetOnProgress([this](const std::string& aMensagem) { DoProgress(aMensagem); });
}

// Defined here and not in the header, because the header only forward-declares TkvoVarnel and
// unique_ptr needs the complete type to delete it.
TkvoVarnelX::~TkvoVarnelX() = default;

double TkvoVarnelX::LimiteTempoScript() const noexcept { return FRunControl->Limits.TimeSeconds; }
void TkvoVarnelX::SetLimiteTempoScript(double aSegundos) {
  // Written as a negated >= so that NaN is refused too: every comparison with NaN is false, and a
  // plain "aSegundos < 0" would let it through. The test precedes the assignment, so a refused
  // value leaves the old limit in place.
  if (!(aSegundos >= 0)) throw EkvoException("Limite de tempo do script inválido");
  FRunControl->Limits.TimeSeconds = aSegundos;
}
int64_t TkvoVarnelX::LimiteTamanhoTexto() const noexcept { return FRunControl->Limits.MaxStringBytes; }
void TkvoVarnelX::SetLimiteTamanhoTexto(int64_t aBytes) {
  if (aBytes < 0) throw EkvoException("Limite de tamanho de texto do script inválido");
  FRunControl->Limits.MaxStringBytes = aBytes;
}
int64_t TkvoVarnelX::LimiteTamanhoArray() const noexcept { return FRunControl->Limits.MaxArrayLength; }
void TkvoVarnelX::SetLimiteTamanhoArray(int64_t aElementos) {
  if (aElementos < 0) throw EkvoException("Limite de tamanho de array do script inválido");
  FRunControl->Limits.MaxArrayLength = aElementos;
}
void TkvoVarnelX::CancelarExecucao() noexcept { FRunControl->Cancel(); }

// Mapping files are cached as well as scripts and schema trees. After a pack is replaced on disk
// the three belong together: clearing only some could combine a new script with an old mapping or
// schema.
void TkvoVarnelX::LimparCaches() {
  ps::TPSProgramCache::Clear();
  TkvoXsdTreeCache::Clear();
  TkvoMappingFile::ClearCache();
}

void TkvoVarnelX::DoProgress(const std::string& aProgressMessage) {
  // The sink is looked up at each message, so connecting or disconnecting one takes effect from
  // the next message on, even during a conversion.
  if (FEvents) FEvents->OnProgress(aProgressMessage);
}

std::string TkvoVarnelX::ProtegerQuebrasDeLinha(const std::string& aXml) {
  // The two-character breaks go first so that a pair yields one marker; replacing single CR and LF
  // first would turn "\r\n" into two. For "\n\r\n" this pass takes the last two characters and the
  // remaining LF becomes a marker of its own, giving two markers for two breaks.
  std::string r = TrocarTodos(aXml, "\r\n", kMarcaCRLF);
  r = TrocarTodos(r, "\n\r", kMarcaCRLF);
  r = TrocarTodos(r, "\r", kMarcaCRLF);
  return TrocarTodos(r, "\n", kMarcaCRLF);
}

// Copies the text in one pass and rewrites only blank runs that directly follow markup. In
// "<a>\n<b>x\ny</b>\n</a>" the breaks after <a> and after </b> become markers, while the one
// between x and y stays, because the x has cleared aposMarcacao.
std::string TkvoVarnelX::ProtegerQuebrasEntreElementos(const std::string& aXml) {
  const size_t n = aXml.size();
  std::string r;
  // Only a guess at the growth caused by the markers, which are longer than the breaks they
  // replace; the string still grows if it is exceeded.
  r.reserve(n + n / 8);
  bool aposMarcacao = false;  // the last thing copied was a tag, comment or instruction
  bool ultimaFoiAbertura = false;  // and that was a start tag (not self-closing)
  // Copies aXml from i up to and including aFim (or to the end).
  auto copiarAte = [&](size_t& i, const char* aFim) {
    // Without the closing text the rest of aXml is copied unchanged and i reaches n, which ends
    // the main loop.
    const size_t p = aXml.find(aFim, i);
    const size_t fim = p == std::string::npos ? n : p + std::char_traits<char>::length(aFim);
    r.append(aXml, i, fim - i);
    i = fim;
  };
  size_t i = 0;
  while (i < n) {
    const char c = aXml[i];
    if (c == '<') {
      // Comments, CDATA sections and instructions are tested before the general tag case because
      // they may contain '>' or unpaired quotes, which would mislead the tag scan below.
      if (aXml.compare(i, 4, "<!--") == 0) {
        copiarAte(i, "-->");
        aposMarcacao = true;
        ultimaFoiAbertura = false;
      } else if (aXml.compare(i, 9, "<![CDATA[") == 0) {
        // ultimaFoiAbertura may keep an old value here. That is harmless: it is read only while
        // aposMarcacao is true, and each branch that sets aposMarcacao to true sets both.
        copiarAte(i, "]]>");
        aposMarcacao = false;  // a CDATA section is text of the element
      } else if (aXml.compare(i, 2, "<?") == 0) {
        copiarAte(i, "?>");
        aposMarcacao = true;
        ultimaFoiAbertura = false;
      } else {
        // A tag: up to its '>' outside quoted attribute values.
        const size_t inicio = i;
        // Holds the quote character that is open, or 0 outside a value. In <a t="x>y"> the first
        // '>' is skipped, and in <a t="it's"> the apostrophe does not close the value.
        char aspas = 0;
        for (++i; i < n; ++i) {
          if (aspas) {
            if (aXml[i] == aspas) aspas = 0;
          } else if (aXml[i] == '"' || aXml[i] == '\'') {
            aspas = aXml[i];
          } else if (aXml[i] == '>') {
            ++i;
            break;
          }
        }
        r.append(aXml, inicio, i - inicio);
        // An end tag or a "<!" declaration opens no element, so blank space after it can never be
        // an element's whole value.
        const bool fechamento = inicio + 1 < n && (aXml[inicio + 1] == '/' || aXml[inicio + 1] == '!');
        // i now stands just past the '>', so i - 2 is the character before it: for "<a/>" at
        // position 0, i is 4 and position 2 holds the '/'.
        const bool vazio = i >= 2 && aXml[i - 2] == '/';
        aposMarcacao = true;
        ultimaFoiAbertura = !fechamento && !vazio;
      }
      continue;
    }
    const bool espaco = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (espaco && aposMarcacao) {
      size_t j = i;
      while (j < n && (aXml[j] == ' ' || aXml[j] == '\t' || aXml[j] == '\r' || aXml[j] == '\n')) ++j;
      const std::string trecho = aXml.substr(i, j - i);
      // Blank space between two tags lays the document out, unless it is the
      // whole value of an element (a start tag, then its end tag).
      const bool entreElementos = j >= n || (aXml[j] == '<' && !(ultimaFoiAbertura && aXml.compare(j, 2, "</") == 0));
      // Only the breaks of the run change; its spaces and tabs stay, so "\n  " becomes a marker
      // and two spaces. "<a>\n</a>" keeps its break, whereas a run between two end tags or at the
      // end of the text is rewritten.
      r += entreElementos ? ProtegerQuebrasDeLinha(trecho) : trecho;
      i = j;
      if (!entreElementos) aposMarcacao = false;
      continue;
    }
    r += c;
    aposMarcacao = false;
    ++i;
  }
  return r;
}

// --- text methods

std::string TkvoVarnelX::ConverterEnvioNFSe(const std::string& aTX2Envio, const std::string& aParams) {
  return Guardar(FRunControl, [&] {
    std::string xml = FVarnel->ConverterEnvioNFSe(aTX2Envio, aParams);
    // Runs inside the guard, so a validation failure reaches the host as the same plain
    // EkvoException as a conversion error, and the XML is not returned.
    if (FValidarXml) ValidarSaida(xml);
    return xml;
  }, FVarnel.get());
}

void TkvoVarnelX::ValidarSaida(const std::string& aXml) const {
  // A send that gives one document per line (a pack that sends its receipts one document at a
  // time) is validated document by document; the error names the document.
  // The documents are separated by the control's line delimiter (or by line breaks).
  std::vector<std::string> linhas;
  const std::string delimitador = FVarnel->DelimitadorDaLinha();
  // A delimiter of CR LF, or one that does not occur in the text, is left to the line-break split
  // below, which accepts CR LF, CR and LF alike.
  if (!delimitador.empty() && delimitador != "\r\n" && aXml.find(delimitador) != std::string::npos) {
    for (size_t i = 0; i <= aXml.size();) {
      size_t fim = aXml.find(delimitador, i);
      if (fim == std::string::npos) fim = aXml.size();
      // Empty pieces are skipped, so a delimiter at the end or two in a row add no document and do
      // not shift the numbering of the error message.
      if (fim > i) linhas.push_back(aXml.substr(i, fim - i));
      i = fim + delimitador.size();
    }
  } else {
    for (size_t i = 0; i < aXml.size();) {
      // CR and LF are each a separator here. For "A\r\nB" the piece between CR and LF is empty and
      // is dropped, leaving A and B.
      size_t fim = aXml.find_first_of("\r\n", i);
      if (fim == std::string::npos) fim = aXml.size();
      if (fim > i) linhas.push_back(aXml.substr(i, fim - i));
      i = fim + 1;
    }
  }
  // Requiring each line to be well-formed by itself tells a list of documents from one document
  // laid out over several lines: "<a>\n<b/>\n</a>" also gives three lines, but "<a>" alone is not
  // well-formed, so that text is validated whole.
  if (linhas.size() > 1 &&
      std::all_of(linhas.begin(), linhas.end(), [](const std::string& l) { return IsWellFormedXml(l); })) {
    // Stops at the first document that fails; later ones are not examined. The number counts from
    // 1, as in "Documento 2 de 3".
    for (size_t n = 0; n < linhas.size(); ++n) {
      try {
        ValidarDocumento(linhas[n]);
      } catch (const EkvoException& e) {
        throw EkvoException("Documento " + std::to_string(n + 1) + " de " + std::to_string(linhas.size()) + ": " +
                            e.Message());
      }
    }
    return;
  }
  ValidarDocumento(aXml);
}

void TkvoVarnelX::ValidarDocumento(const std::string& aXml) const {
  std::string raiz, ns;
  ElementoRaiz(aXml, raiz, ns);
  const std::string pasta = FVarnel->ResolverDiretorio(FVarnel->DiretorioEsquemas());
  // Has to come before the schema search, which looks for the schema by the root element's name.
  if (raiz.empty()) throw EkvoException("O XML gerado não é um documento: não pôde ser validado.");
  const std::string xsd = LocalizarSchemaDoElemento(pasta, raiz, ns);
  // A document for which no schema is found is an error and not a pass, so with validation on the
  // caller never receives XML that was not checked.
  if (xsd.empty()) {
    throw EkvoException("Nenhum schema do pacote declara o elemento " + raiz +
                        (ns.empty() ? std::string() : " do namespace " + ns) + " (pasta \"" + pasta +
                        "\"): o XML gerado não pôde ser validado.");
  }
  // The faults found are gathered into one error, so the host sees them together.
  const std::vector<TkvoErroValidacao> erros = ValidarXmlContraSchema(aXml, xsd);
  if (!erros.empty()) {
    throw EkvoException("O XML gerado não é válido segundo o schema " + rtl::ExtractFileName(xsd) + ":\r\n" +
                        TextoDosErros(erros));
  }
}

std::string TkvoVarnelX::ConverterRetEnvioNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos) {
  // Passing the driver lets Guardar add the searched folders when a mapping file is missing. The
  // property accessors further down leave it out.
  return Guardar(FRunControl, [&] { return FVarnel->ConverterRetEnvioNFSe(aXmlRetorno, aListaDeCampos); }, FVarnel.get());
}

std::string TkvoVarnelX::ConverterRetConsultarNFSe(const std::string& aXmlRetorno,
                                                   const std::string& aListaDeCampos) {
  return Guardar(FRunControl, [&] {
    // The semicolons are restored in the finished text, so a value containing one can no longer be
    // told from a field boundary when the delimiter is ";". The "<!--CRLF-->" markers remain,
    // which keeps each record on its line.
    return TrocarTodos(FVarnel->ConverterRetConsultarNFSe(aXmlRetorno, aListaDeCampos), kMarcaCHR59, ";");
  }, FVarnel.get());
}

std::string TkvoVarnelX::ConverterRetConsultarLoteNFSe(const std::string& aXmlRetorno,
                                                       const std::string& aListaDeCampos) {
  return Guardar(FRunControl, [&] { return FVarnel->ConverterRetConsultarLoteNFSe(aXmlRetorno, aListaDeCampos); }, FVarnel.get());
}

std::string TkvoVarnelX::ConverterRetCancelarNFSe(const std::string& aXmlRetorno,
                                                  const std::string& aListaDeCampos) {
  return Guardar(FRunControl, [&] { return FVarnel->ConverterRetCancelarNFSe(aXmlRetorno, aListaDeCampos); }, FVarnel.get());
}

std::string TkvoVarnelX::ConverterRetConsultarNFSePorRPS(const std::string& aXmlRetorno,
                                                         const std::string& aListaDeCampos) {
  return Guardar(FRunControl, [&] { return FVarnel->ConverterRetConsultarNFSePorRPS(aXmlRetorno, aListaDeCampos); }, FVarnel.get());
}

// --- properties

std::string TkvoVarnelX::Cidade() const {
  return Guardar(FRunControl, [&] { return FVarnel->Cidade(); });
}
void TkvoVarnelX::SetCidade(const std::string& aValue) {
  Guardar(FRunControl, [&] { FVarnel->SetCidade(aValue); });
}
std::string TkvoVarnelX::DiretorioEsquemas() const {
  return Guardar(FRunControl, [&] { return FVarnel->DiretorioEsquemas(); });
}
void TkvoVarnelX::SetDiretorioEsquemas(const std::string& aValue) {
  Guardar(FRunControl, [&] { FVarnel->SetDiretorioEsquemas(aValue); });
}
std::string TkvoVarnelX::DiretorioScripts() const {
  return Guardar(FRunControl, [&] { return FVarnel->DiretorioScripts(); });
}
void TkvoVarnelX::SetDiretorioScripts(const std::string& aValue) {
  Guardar(FRunControl, [&] { FVarnel->SetDiretorioScripts(aValue); });
}
std::string TkvoVarnelX::DelimitadorDaLinha() const {
  return Guardar(FRunControl, [&] { return FVarnel->DelimitadorDaLinha(); });
}
void TkvoVarnelX::SetDelimitadorDaLinha(const std::string& aValue) {
  Guardar(FRunControl, [&] { FVarnel->SetDelimitadorDaLinha(aValue); });
}
std::string TkvoVarnelX::DelimitadorDoCampo() const {
  return Guardar(FRunControl, [&] { return FVarnel->DelimitadorDoCampo(); });
}
void TkvoVarnelX::SetDelimitadorDoCampo(const std::string& aValue) {
  Guardar(FRunControl, [&] { FVarnel->SetDelimitadorDoCampo(aValue); });
}

// --- typed methods

TkvoRef<TRetEnvioNFSe> TkvoVarnelX::ConverterRetEnvioNFSeTipo(const std::string& aTx2FileName) {
  return Guardar(FRunControl, [&] {
    // The empty field list selects the operation's default fields. The typed results read by
    // position, so a different list would put values into the wrong properties.
    return Carregar<TRetEnvioNFSe>(FVarnel->ConverterRetEnvioNFSe(aTx2FileName, ""), FVarnel->DelimitadorDoCampo());
  }, FVarnel.get());
}

TkvoRef<TRetConsultaNFSe> TkvoVarnelX::ConverterRetConsultarNFSeTipo(const std::string& aXmlRetorno) {
  return Guardar(FRunControl, [&] {
    // The layout breaks are replaced before the conversion because a raw break within the Xml
    // field would end the record's line early. The driver's text is loaded directly, not through
    // the text method above, since that one turns "<!--CHR59-->" into ";" and a value holding a
    // semicolon would then split into two fields.
    return Carregar<TRetConsultaNFSe>(FVarnel->ConverterRetConsultarNFSe(ProtegerQuebrasEntreElementos(aXmlRetorno), ""),
                                      FVarnel->DelimitadorDoCampo());
  }, FVarnel.get());
}

TkvoRef<TRetConsultaLoteNFSe> TkvoVarnelX::ConverterRetConsultarLoteNFSeTipo(const std::string& aXmlRetorno) {
  return Guardar(FRunControl, [&] {
    return Carregar<TRetConsultaLoteNFSe>(
        FVarnel->ConverterRetConsultarLoteNFSe(ProtegerQuebrasEntreElementos(aXmlRetorno), ""),
        FVarnel->DelimitadorDoCampo());
  }, FVarnel.get());
}

TkvoRef<TRetCancelaNFSe> TkvoVarnelX::ConverterRetCancelarNFSeTipo(const std::string& aXmlRetorno) {
  return Guardar(FRunControl, [&] {
    return Carregar<TRetCancelaNFSe>(FVarnel->ConverterRetCancelarNFSe(aXmlRetorno, ""),
                                     FVarnel->DelimitadorDoCampo());
  }, FVarnel.get());
}

TkvoRef<TRetConsultaNFSe> TkvoVarnelX::ConverterRetConsultarNFSePorRpsTipo(const std::string& aXmlRetorno) {
  return Guardar(FRunControl, [&] {
    // Needs the same preparation as ConverterRetConsultarNFSeTipo, since this record carries the
    // Xml field too.
    return Carregar<TRetConsultaNFSe>(
        FVarnel->ConverterRetConsultarNFSePorRPS(ProtegerQuebrasEntreElementos(aXmlRetorno), ""),
        FVarnel->DelimitadorDoCampo());
  }, FVarnel.get());
}

std::string TkvoVarnelX::ConverterScriptPersonal(const std::string& aXml, const std::string& aScriptLoad,
                                                 const std::string& aScriptOutput) {
  return Guardar(FRunControl, [&] { return FVarnel->ConverterScriptPersonalizado(aXml, aScriptLoad, aScriptOutput); }, FVarnel.get());
}

TkvoRef<TRetEnvioSincronoNFSe> TkvoVarnelX::ConverterRetEnvioSincronoNFSeTipo(const std::string& aXmlRetorno) {
  return Guardar(FRunControl, [&] {
    return Carregar<TRetEnvioSincronoNFSe>(
        FVarnel->ConverterRetEnvioSincronoNFSe(ProtegerQuebrasEntreElementos(aXmlRetorno), ""),
        FVarnel->DelimitadorDoCampo());
  }, FVarnel.get());
}

std::string TkvoVarnelX::ConverterRetEnvioSincronoNFSe(const std::string& aXmlRetorno,
                                                       const std::string& aListaDeCampos) {
  return Guardar(FRunControl, [&] {
    const std::string texto = FVarnel->ConverterRetEnvioSincronoNFSe(aXmlRetorno, aListaDeCampos);
    // Here the line-break markers are removed instead of being kept as in
    // ConverterRetConsultarNFSe: "a<!--CRLF-->b" becomes "ab". They are not turned into real
    // breaks, which would split a record over several lines.
    return TrocarTodos(TrocarTodos(texto, kMarcaCHR59, ";"), kMarcaCRLF, "");
  }, FVarnel.get());
}

}  // namespace kvo

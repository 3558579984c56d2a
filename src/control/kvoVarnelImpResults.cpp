/*
 * Wraps the typed results parsed from delimited answer text in reference-counted objects that a
 * host can read. Constructors hand a typed result to TRetCustom, LoadFromCSV fills it, and the
 * getters forward to it, so a load has to come before the getters show an answer's data. Query and
 * batch answers also feed a TListRetConsultaNFSe, which keeps raw lines plus their delimiter and
 * parses a line only when Item asks for it.
 */
#include "control/kvoVarnelImpResults.h"

#include "driver/kvoNFSeUtilsParse.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace kvo {

// Maps case by case; a value outside the three enumerators falls through the switch and comes back
// as SUCESSO.
kvoStatusProcess ToKvoStatusProcess(TkvoStatusProcess aStatus) {
  switch (aStatus) {
    case TkvoStatusProcess::SUCESSO: return kvoStatusProcess::SUCESSO;
    case TkvoStatusProcess::EMPROCESSAMENTO: return kvoStatusProcess::EMPROCESSAMENTO;
    case TkvoStatusProcess::ERRO: return kvoStatusProcess::ERRO;
  }
  return kvoStatusProcess::SUCESSO;
}

const char* StatusProcessToStr(kvoStatusProcess aStatus) {
  // The cast goes by number and picks the TkvoStatusProcess overload, so both enums must keep
  // equal values: ERRO is 2 in kvoStatusProcess and must be 2 there too.
  return StatusProcessToStr(static_cast<TkvoStatusProcess>(static_cast<int>(aStatus)));
}

std::vector<TkvoPropriedade> TRetCustom::Propriedades() const {
  return {{"Status", StatusProcessToStr(Status())}, {"Motivo", Motivo()}};
}

std::string TRetCustom::Motivo() const { return fkvoRetCustom ? fkvoRetCustom->Motivo() : std::string(); }

kvoStatusProcess TRetCustom::Status() const {
  return fkvoRetCustom ? ToKvoStatusProcess(fkvoRetCustom->Status()) : kvoStatusProcess::SUCESSO;
}

// Ret() downcasts fkvoRetCustom with an unchecked static_cast, so the type made here must match
// the one Ret() names. The same holds for the query and cancellation objects.
TRetEnvioNFSe::TRetEnvioNFSe() : TRetCustom(std::make_unique<TkvoRetEnvioNFSe>()) {}
std::string TRetEnvioNFSe::NumeroProtocolo() const { return Ret().NumeroProtocolo(); }
void TRetEnvioNFSe::LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo) {
  Ret().LoadFromCSV(aCSVContent, aDelimitadorCampo);
}

std::vector<TkvoPropriedade> TRetEnvioNFSe::Propriedades() const {
  auto list = TRetCustom::Propriedades();
  list.push_back({"NumeroProtocolo", NumeroProtocolo()});
  return list;
}

TRetConsultaNFSe::TRetConsultaNFSe() : TRetCustom(std::make_unique<TkvoRetConsultaNFSe>()) {}
TRetConsultaNFSe::~TRetConsultaNFSe() = default;

TkvoRef<TListRetConsultaNFSe> TRetConsultaNFSe::ListaDeNFes() const {
  // Created on first use and then kept, so references handed out earlier see the lines of a later
  // load.
  if (!fLista) fLista = MakeRef<TListRetConsultaNFSe>();
  return fLista;
}
std::string TRetConsultaNFSe::Cnpj() const { return Ret().Cnpj(); }
std::string TRetConsultaNFSe::InscMunicipal() const { return Ret().InscMunicipal(); }
std::string TRetConsultaNFSe::SerieRps() const { return Ret().SerieRps(); }
std::string TRetConsultaNFSe::NumeroRps() const { return Ret().NumeroRps(); }
std::string TRetConsultaNFSe::NumeroNFSe() const { return Ret().NumeroNFSe(); }
std::string TRetConsultaNFSe::DataEmissaoNFSe() const { return Ret().DataEmissaoNFSe(); }
std::string TRetConsultaNFSe::CodVerificacao() const { return Ret().CodVerificacao(); }
std::string TRetConsultaNFSe::Situacao() const { return Ret().Situacao(); }
std::string TRetConsultaNFSe::DataCancelamento() const { return Ret().DataCancelamento(); }
std::string TRetConsultaNFSe::ChaveCancelamento() const { return Ret().ChaveCancelamento(); }
std::string TRetConsultaNFSe::Xml() const { return Ret().Xml(); }
std::string TRetConsultaNFSe::Tipo() const { return Ret().Tipo(); }
std::string TRetConsultaNFSe::DataAutorizacao() const { return Ret().DataAutorizacao(); }
// Fills the object's own fields, then rebuilds the list from the same text. An item made by
// TListRetConsultaNFSe::Item passes through here too and gets a one-line list of its own; the
// nesting stops there because a list parses nothing while loading.
void TRetConsultaNFSe::LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo) {
  Ret().LoadFromCSV(aCSVContent, aDelimitadorCampo);
  std::string registros;
  if (!IsStatusOnlyAnswer(aCSVContent)) {
    for (const std::string& linha : SplitResultLines(aCSVContent)) {
      // Blank lines would count as records and shift the indexes: records A and B with an empty
      // line between them must give Count 2, with B at index 1.
      if (rtl::Trim(linha).empty()) continue;
      registros += linha + "\r\n";
    }
  }
  // Also runs with empty text after a status-only answer, which clears records left by an earlier
  // load.
  ListaDeNFes()->LoadFromCSV(registros, aDelimitadorCampo);
}

std::vector<TkvoPropriedade> TRetConsultaNFSe::Propriedades() const {
  auto list = TRetCustom::Propriedades();
  // Follows the three-part pattern of the other results: Status and Motivo from the base come
  // first, and this order is what the host sees.
  list.insert(list.end(), {{"Cnpj", Cnpj()},
                           {"InscMunicipal", InscMunicipal()},
                           {"SerieRps", SerieRps()},
                           {"NumeroRps", NumeroRps()},
                           {"NumeroNFSe", NumeroNFSe()},
                           {"DataEmissaoNFSe", DataEmissaoNFSe()},
                           {"CodVerificacao", CodVerificacao()},
                           {"Situacao", Situacao()},
                           {"DataCancelamento", DataCancelamento()},
                           {"ChaveCancelamento", ChaveCancelamento()},
                           {"Xml", Xml()},
                           {"Tipo", Tipo()},
                           {"DataAutorizacao", DataAutorizacao()}});
  return list;
}

TListRetConsultaNFSe::TListRetConsultaNFSe()
    : TRetCustom(nullptr), fListCSV(std::make_unique<rtl::TStringList>()) {}

TListRetConsultaNFSe::~TListRetConsultaNFSe() {
  fListCSV.reset();
  FSelectedItem.reset();
}

std::int32_t TListRetConsultaNFSe::Count() const { return fListCSV->Count(); }

// Drops the list's hold on the previous item, which lives on only while a caller still references
// it. The new item is stored after its load succeeds, so an index out of range leaves
// FSelectedItem null.
TkvoRef<TRetConsultaNFSe> TListRetConsultaNFSe::Item(std::int32_t aIndex) {
  FSelectedItem.reset();
  auto item = MakeRef<TRetConsultaNFSe>();
  item->LoadFromCSV(fListCSV->Strings(aIndex), _Delimitador);
  FSelectedItem = item;
  return item;
}

void TListRetConsultaNFSe::LoadFromCSV(const std::string& aCSVContent,
                                       const std::string& aDelimitadorCampo) {
  // Checked before either member changes, so an exception here keeps the old lines paired with
  // their old delimiter.
  CheckFieldDelimiter(aDelimitadorCampo);
  _Delimitador = aDelimitadorCampo;
  fListCSV->SetText(aCSVContent);
}

TRetConsultaLoteNFSe::TRetConsultaLoteNFSe()
    : TRetCustom(std::make_unique<TkvoRetConsultaLoteNFSe>()),
      fListRetConsultaNFSe(MakeRef<TListRetConsultaNFSe>()) {}

void TRetConsultaLoteNFSe::LoadFromCSV(const std::string& aCSVContent,
                                       const std::string& aDelimitadorCampo) {
  CheckFieldDelimiter(aDelimitadorCampo);
  // Each call fills one side and leaves the other as it was: a status-only text goes to the typed
  // result, records go to the list.
  if (IsStatusOnlyAnswer(aCSVContent))
    fkvoRetCustom->LoadFromCSV(aCSVContent, aDelimitadorCampo);
  else
    fListRetConsultaNFSe->LoadFromCSV(aCSVContent, aDelimitadorCampo);  // whole delimiter kept
}

TRetCancelaNFSe::TRetCancelaNFSe() : TRetCustom(std::make_unique<TkvoRetCancelaNFSe>()) {}
std::string TRetCancelaNFSe::DataCancelamento() const { return Ret().DataCancelamento(); }
std::vector<TkvoPropriedade> TRetCancelaNFSe::Propriedades() const {
  auto list = TRetCustom::Propriedades();
  list.push_back({"DataCancelamento", DataCancelamento()});
  return list;
}

void TRetCancelaNFSe::LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo) {
  Ret().LoadFromCSV(aCSVContent, aDelimitadorCampo);
}

}  // namespace kvo

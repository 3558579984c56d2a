// Typed results of the answer conversions: the status of a provider answer,
// its reason text and the fields of the operation, read from one record (or,
// for a batch, several records) of result text.
//
// Result text: one record per line; within a record the fields of the
// operation's field list, in order, separated by the field delimiter
// (default ";"). Field 1 is the status ("SUCESSO", "EMPROCESSAMENTO" or
// "ERRO"), field 2 the reason. Inside a field "<!--CRLF-->" stands for a line
// break and "<!--CHR59-->" for a semicolon (the markers the pack scripts write
// so that neither splits a record or a field); every text property of a typed
// result holds the value with both turned back (TextoDoCampo).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace kvo {

// Status of a provider answer.
enum class TkvoStatusProcess {
  SUCESSO = 0,          // the operation was accepted
  EMPROCESSAMENTO = 1,  // the provider is still processing it
  ERRO = 2,             // the provider refused it
};

// The status text of a status value ("SUCESSO", ...).
const char* StatusProcessToStr(TkvoStatusProcess aStatus);

// The status named by aText, compared exactly (case-sensitive); any other
// text raises rtl::Exception "Status %s não é permitido. Utilize
// [SUCESSO, EMPROCESSAMENTO ou ERRO.]".
TkvoStatusProcess StrToStatusProcess(const std::string& aText);

// The fields of one record, split once. The five entity sequences that carry
// a semicolon ("&amp;lt;br&amp;gt;", "&lt;br&gt;", "&amp;lt;br /&amp;gt;",
// "&lt;br /&gt;", "&amp;") are protected by placeholders before splitting and
// restored in each field afterwards, so that the semicolon of an entity never
// splits a field. A delimiter is never recognised inside a placeholder, so a
// delimiter such as "$" or "_" splits as correctly as ";".
class TkvoCamposCSV {
 public:
  // Raises the empty-delimiter error for an empty aDelimiter.
  TkvoCamposCSV(const std::string& aText, const std::string& aDelimiter);

  // Field aPosicao (from 1), restored; empty beyond the last field and for
  // zero or negative positions.
  std::string Campo(int aPosicao) const;
  // Number of fields found (a trailing delimiter closes the last field).
  int Count() const { return static_cast<int>(FCampos.size()); }

 private:
  std::vector<std::string> FCampos;  // protected (not yet restored) fields
};

// A field as the provider wrote it: every "<!--CRLF-->" becomes CR LF, then
// every "<!--CHR59-->" becomes ";" (markers compared with their case).
std::string TextoDoCampo(const std::string& aCampo);

// Field aPosicao (from 1) of aText split by aDelimiter, with the entity
// protection of TkvoCamposCSV.
std::string ObterCampoCSV(const std::string& aText, int aPosicao, const std::string& aDelimiter);

// Base of the typed results: status and reason.
class TkvoRetCustom : public rtl::TObject {
 public:
  std::string ClassName() const override { return "TkvoRetCustom"; }

  // Reads Status from field 1 and Motivo from field 2 (TextoDoCampo). An empty content
  // changes nothing; an empty delimiter raises an error; an unknown status
  // text raises the status error.
  virtual void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo);

  const std::string& Motivo() const { return FMotivo; }
  TkvoStatusProcess Status() const { return FStatus; }

 protected:
  // Status from field 1 and Motivo from field 2 of a record already split;
  // the descendants read their own fields from the same split.
  void LoadCampos(const TkvoCamposCSV& aCampos);

  std::string FMotivo;
  TkvoStatusProcess FStatus = TkvoStatusProcess::SUCESSO;
};

// Answer to a send: status, reason and protocol number (field 3).
class TkvoRetEnvioNFSe : public TkvoRetCustom {
 public:
  std::string ClassName() const override { return "TkvoRetEnvioNFSe"; }
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) override;
  const std::string& NumeroProtocolo() const { return FNumeroProtocolo; }

 private:
  std::string FNumeroProtocolo;
};

// One NFS-e of a query answer, in the fifteen-field layout: Status, Motivo,
// Cnpj, InscMunicipal, SerieRps, NumeroRps, NumeroNFSe, DataEmissaoNFSe,
// DataAutorizacao, CodVerificacao, Situacao, DataCancelamento,
// ChaveCancelamento, Xml, Tipo.
class TkvoRetConsultaNFSe : public TkvoRetCustom {
 public:
  std::string ClassName() const override { return "TkvoRetConsultaNFSe"; }
  // Inherited, then fields 3 to 15, each through TextoDoCampo. aCSVContent is
  // one record: with several lines only the first non-blank one is read
  // (the control's TRetConsultaNFSe gives every record in its ListaDeNFes).
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) override;

  const std::string& Cnpj() const { return FCnpj; }
  const std::string& InscMunicipal() const { return FInscMunicipal; }
  const std::string& SerieRps() const { return FSerieRps; }
  const std::string& NumeroRps() const { return FNumeroRps; }
  const std::string& NumeroNFSe() const { return FNumeroNFSe; }
  const std::string& DataEmissaoNFSe() const { return FDataEmissaoNFSe; }
  const std::string& DataAutorizacao() const { return FDataAutorizacao; }
  const std::string& CodVerificacao() const { return FCodVerificacao; }
  const std::string& Situacao() const { return FSituacao; }
  const std::string& DataCancelamento() const { return FDataCancelamento; }
  const std::string& ChaveCancelamento() const { return FChaveCancelamento; }
  const std::string& Xml() const { return FXml; }
  const std::string& Tipo() const { return fTipo; }

 private:
  std::string FInscMunicipal;
  std::string FCnpj;
  std::string FNumeroNFSe;
  std::string FDataEmissaoNFSe;
  std::string FDataAutorizacao;
  std::string FChaveCancelamento;
  std::string FDataCancelamento;
  std::string FCodVerificacao;
  std::string FSituacao;
  std::string FSerieRps;
  std::string FNumeroRps;
  std::string FXml;
  std::string fTipo;
};

// Answer to a batch query (and to a synchronous send): an error or
// in-processing answer sets Status and Motivo; any other answer is one
// record per NFS-e, each added to ListaDeNFes.
class TkvoRetConsultaLoteNFSe : public TkvoRetCustom {
 public:
  std::string ClassName() const override { return "TkvoRetConsultaLoteNFSe"; }
  using TListaDeNFes = std::vector<std::unique_ptr<TkvoRetConsultaNFSe>>;

  // Text beginning with "ERRO" or "EMPROCESSAMENTO" (case-sensitive) loads
  // as TkvoRetCustom. Otherwise the list is replaced by one item per
  // non-blank line (lines split at CR LF, CR or LF); Status and Motivo stay.
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) override;

  const TListaDeNFes& ListaDeNFes() const { return FListaDeNFes; }

 private:
  TListaDeNFes FListaDeNFes;
};

// Answer to a cancellation: status, reason and cancellation date (field 3).
class TkvoRetCancelaNFSe : public TkvoRetCustom {
 public:
  std::string ClassName() const override { return "TkvoRetCancelaNFSe"; }
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) override;
  const std::string& DataCancelamento() const { return FDataCancelamento; }

 private:
  std::string FDataCancelamento;
};

// The lines of a result text split at CR LF, CR or LF; a trailing line break
// adds no line, blank lines in between are kept.
std::vector<std::string> SplitResultLines(const std::string& aText);

// True when aText starts with "ERRO" or "EMPROCESSAMENTO" (case-sensitive):
// a batch answer that is a single status record instead of a list.
bool IsStatusOnlyAnswer(const std::string& aText);

}  // namespace kvo

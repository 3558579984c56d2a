// kvoVarnel: the conversion driver. It knows the NFS-e operations: for each
// call it picks the operation's Load and Output scripts, its mapping file and
// the first part of the parameter block, resolves the city's folders, runs the
// pair through a fresh TkvoConverter and repairs doubled ampersand entities in
// the result. It also holds the city table (city key = provider name).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Classes.h"
#include "script/kvoConverter.h"
#include "support/kvoHelmUtils.h"

namespace kvo {

class TKvoXSDClientDataSet;  // one dataset of a tree, built by the xsd layer
class TkvoCustomXsdDataset;  // a dataset tree, built by the xsd layer
}  // namespace kvo
namespace db {
class TCustomClientDataSet;
}  // namespace db
namespace kvo {

// Mapping file of the send batch.
inline constexpr const char* kMappingEnvio = "Mapping.txt";
// Mapping file of the synchronous send batch.
inline constexpr const char* kMappingEnvioSincrono = "MappingEnvioSincrono.txt";
// Mapping file of every answer conversion and of custom scripts.
inline constexpr const char* kMappingConverter = "MappingConverter.txt";
// Switch looked for (ignoring case) in the send parameters.
inline constexpr const char* kEnvioSincrono = "EnvioSincrono=true";
// Prefix of the field list line.
inline constexpr const char* kListaCampos = "ListaCampos=";
// Full field list of the query answers.
inline constexpr const char* kListaCompleta =
    "Status,Motivo,Cnpj,InscMunicipal,SerieRps,NumeroRps,NumeroNFSe,DataEmissaoNFSe,DataAutorizacao,"
    "CodVerificacao,Situacao,DataCancelamento,ChaveCancelamento,Xml,Tipo";

class TkvoVarnel : public rtl::TComponent {
 public:
  explicit TkvoVarnel(rtl::TComponent* AOwner = nullptr);
  ~TkvoVarnel() override;
  std::string ClassName() const override { return "TkvoVarnel"; }

  // --- properties: stored as given, never checked or normalised
  // Current city key, as the host wrote it (default empty).
  const std::string& Cidade() const noexcept { return FCidade; }
  void SetCidade(const std::string& aValue) { FCidade = aValue; }
  // Root of the schema tree (default empty: the current directory).
  const std::string& DiretorioEsquemas() const noexcept { return FDiretorioEsquemas; }
  void SetDiretorioEsquemas(const std::string& aValue) { FDiretorioEsquemas = aValue; }
  // Root of the script tree (default empty: the current directory).
  const std::string& DiretorioScripts() const noexcept { return FDiretorioScripts; }
  void SetDiretorioScripts(const std::string& aValue) { FDiretorioScripts = aValue; }
  // Line delimiter of the result text (default CR LF).
  const std::string& DelimitadorDaLinha() const noexcept { return FDelimitadorDaLinha; }
  void SetDelimitadorDaLinha(const std::string& aValue) { FDelimitadorDaLinha = aValue; }
  // Field delimiter of the result text (default ";").
  const std::string& DelimitadorDoCampo() const noexcept { return FDelimitadorDoCampo; }
  void SetDelimitadorDoCampo(const std::string& aValue) { FDelimitadorDoCampo = aValue; }
  // Progress callback handed to every converter (default unset).
  TOnProgressEvent OnProgress() const { return FOnProgress; }
  void SetOnProgress(TOnProgressEvent aValue) { FOnProgress = std::move(aValue); }

  // --- operations; each returns the Output script's text after the repair
  // TX2 batch to the provider's XML. aParams: "name=value" pairs joined by ";".
  std::string ConverterEnvioNFSe(const std::string& aTX2Envio, const std::string& aParams);
  // Provider answers to result text; an empty aListaDeCampos takes the
  // operation's default field list.
  std::string ConverterRetEnvioNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  std::string ConverterRetConsultarNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  std::string ConverterRetConsultarLoteNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  std::string ConverterRetCancelarNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  std::string ConverterRetConsultarNFSePorRPS(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  // Uses the city's synchronous scripts when their sources exist, else the
  // ordinary send answer's, each of the two names on its own.
  std::string ConverterRetEnvioSincronoNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  // A host-named script pair. EkvoNFSeExecScript for a blank Load name, Output
  // name or XML (in that order), and for a script name that is not a plain
  // file name (a path delimiter, "..", ":").
  std::string ConverterScriptPersonalizado(const std::string& aXml, const std::string& aScriptLoad,
                                           const std::string& aScriptOutput);

  // --- city registry
  // The city table: "CITYKEY=Provider" lines in table order (340 lines).
  const rtl::TStringList& PadroesCidades() const noexcept { return *FPadroesCidades; }
  // The provider of aCidade (ignoring case), spelled as stored; empty for a
  // city that is not in the table.
  std::string ObterProvedor(std::string_view aCidade) const;
  // The current city's folder below aDiretorio when it exists, else its
  // provider's folder (not checked); a full path ending in a delimiter.
  std::string ResolverDiretorio(const std::string& aDiretorio) const;

  // The converter of the running call; null between calls.
  TkvoConverter* Converter() const noexcept { return FConverter; }

  // Hook the driver attaches to both dataset trees, run just before a tree
  // creates the in-memory table of aDataSet: the free-text field lengths
  // (TkvoNFSeUtil::RedimensionaCampo); while a call runs, the mandatory flags
  // of the tree the running converter's Datasets holds at that moment
  // (TkvoNFSeUtil::ChecarObrigatoriedade; none once a script freed it); then
  // CortarNomesDeCampos.
  virtual void DoBeforeCreateNewDataSet(TKvoXSDClientDataSet* aDataSet);
  // Attaches the driver's dataset hooks to aDatasets and then aMorvoNFSeDS
  // (either may be null): OnBeforeCreateNewDataSet to DoBeforeCreateNewDataSet
  // and OnBeforeReadRecord to TkvoNFSeUtil::DoBeforeReadRecord. Every call
  // attaches them to the converter's two trees before the scripts run.
  void AnexarGanchos(TkvoCustomXsdDataset* aDatasets, TkvoCustomXsdDataset* aMorvoNFSeDS);

  // The name a dataset field keeps: names of 32 characters or more are cut to
  // their first 30 characters; shorter names stay.
  static std::string CortarNomeDeCampo(const std::string& aNome);
  // For each field of the closed aDataSet, in field order, whose name is cut
  // by CortarNomeDeCampo: gives the field the cut name as field name and as
  // component name, and an index on exactly (case-sensitive) the old name
  // follows to the new one.
  static void CortarNomesDeCampos(db::TCustomClientDataSet& aDataSet);

 private:
  std::string ExecutarScripts(const std::string& aScriptLoad, const std::string& aScriptOutput,
                              const std::string& aConteudo, const std::string& aArquivoMapeamento,
                              const std::string& aPrimeiraParte);
  std::string MontarParametros(const std::string& aPrimeiraParte, const std::string& aScriptLoad);
  static std::string ObterMetodo(const std::string& aScriptLoad);
  static std::string LinhaListaCampos(const std::string& aListaDeCampos, const std::string& aPadrao);
  TkvoHelmUtils& ObterUtils();
  // The script folder of the current city for the synchronous-send check.
  std::string PastaScriptsDaCidade();

  std::string FDelimitadorDaLinha;
  std::string FDiretorioEsquemas;
  std::string FDiretorioScripts;
  std::string FCidade;
  std::string FDelimitadorDoCampo;
  TOnProgressEvent FOnProgress;
  TkvoConverter* FConverter = nullptr;  // owned by ExecutarScripts while a call runs
  std::unique_ptr<TkvoHelmUtils> FUtils;
  std::unique_ptr<rtl::TStringList> FPadroesCidades;
};

}  // namespace kvo

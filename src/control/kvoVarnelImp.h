// kvoVarnelImp: TkvoVarnelX, the converter control. It is the system's one
// entry point for hosts: five text properties and one method per NFS-e
// operation, each forwarded to the conversion driver it owns; typed methods
// that read the answer into result objects; a relay of the scripts' progress
// messages to the host's event sink; and the translation of errors.
//
// Texts are UTF-8. The COM layer converts them from and to wide strings and
// turns every error into a failing call with the message as description.
//
//   TkvoVarnelX control;
//   control.SetCidade("CURITIBA");
//   control.SetDiretorioEsquemas("/dados/esquemas");
//   control.SetDiretorioScripts("/dados/scripts");
//   std::string xml = control.ConverterEnvioNFSe(tx2, "EnvioSincrono=false");
//   TkvoRef<TRetConsultaLoteNFSe> lote = control.ConverterRetConsultarLoteNFSeTipo(resposta);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/kvoVarnelImpResults.h"

namespace kvo {

class TkvoVarnel;
}  // namespace kvo
namespace ps {
class TRunControl;
}  // namespace ps
namespace kvo {

// The host's event sink: OnProgress receives each progress message of the
// running conversion, on the calling thread, inside the call.
class IkvoVarnelXEvents {
 public:
  virtual ~IkvoVarnelXEvents() = default;
  virtual void OnProgress(const std::string& aProgressMessage) = 0;
};

class TkvoVarnelX {
 public:
  // Creates the driver and routes its progress messages to the relay.
  TkvoVarnelX();
  // Frees the driver.
  ~TkvoVarnelX();
  TkvoVarnelX(const TkvoVarnelX&) = delete;
  TkvoVarnelX& operator=(const TkvoVarnelX&) = delete;

  // Every member below runs under the error guard: an error of the
  // EkvoException family is raised again as a plain EkvoException with the
  // same message; every other error passes unchanged. A failed call returns
  // nothing and leaves the properties as they were.

  // --- text methods (the driver's operation of the same name)
  // TX2 batch to the provider's XML; aParams "name=value" pairs joined by ";".
  std::string ConverterEnvioNFSe(const std::string& aTX2Envio, const std::string& aParams);
  // Provider answers to result text; an empty aListaDeCampos takes the
  // operation's default field list.
  std::string ConverterRetEnvioNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  // Every "<!--CHR59-->" of the result becomes ";".
  std::string ConverterRetConsultarNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  std::string ConverterRetConsultarLoteNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  std::string ConverterRetCancelarNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);
  std::string ConverterRetConsultarNFSePorRPS(const std::string& aXmlRetorno, const std::string& aListaDeCampos);

  // --- properties: the driver's, stored as given (defaults: delimiters CR LF
  // and ";", the others empty)
  std::string Cidade() const;
  void SetCidade(const std::string& aValue);
  std::string DiretorioEsquemas() const;
  void SetDiretorioEsquemas(const std::string& aValue);
  std::string DiretorioScripts() const;
  void SetDiretorioScripts(const std::string& aValue);
  std::string DelimitadorDaLinha() const;
  void SetDelimitadorDaLinha(const std::string& aValue);
  std::string DelimitadorDoCampo() const;
  void SetDelimitadorDoCampo(const std::string& aValue);
  // Validation of the produced XML (default off, so existing hosts see no
  // change): when on, ConverterEnvioNFSe validates the XML it produced
  // against the pack's schema (the .xsd of the city's schema folder that
  // declares the XML's root element in its namespace) and fails with
  // EkvoException "O XML gerado não é válido segundo o schema <arquivo>:"
  // followed by one line per fault ("<caminho>: <regra>", see
  // kvoNFSeXsdValidacao.h); a pack without such a schema fails with
  // "Nenhum schema do pacote declara o elemento <raiz> ...".
  bool ValidarXml() const noexcept { return FValidarXml; }
  void SetValidarXml(bool aValue) noexcept { FValidarXml = aValue; }

  // --- typed methods: the answer converted with the operation's default
  // field list and loaded into a new result object with DelimitadorDoCampo.
  // aTx2FileName is the provider's XML answer text (no file is read). Every
  // text property of the result holds the provider's value with its line
  // breaks and semicolons (the markers of the result text turned back,
  // TextoDoCampo). The methods whose records carry an Xml field first write
  // the line breaks that lay the answer out (between tags) as "<!--CRLF-->"
  // (ProtegerQuebrasEntreElementos), so that the NFS-e's XML keeps its layout;
  // line breaks inside values reach the scripts as they are.
  TkvoRef<TRetEnvioNFSe> ConverterRetEnvioNFSeTipo(const std::string& aTx2FileName);
  // The first NFS-e on the object itself, every NFS-e in its ListaDeNFes.
  TkvoRef<TRetConsultaNFSe> ConverterRetConsultarNFSeTipo(const std::string& aXmlRetorno);
  TkvoRef<TRetConsultaLoteNFSe> ConverterRetConsultarLoteNFSeTipo(const std::string& aXmlRetorno);
  TkvoRef<TRetCancelaNFSe> ConverterRetCancelarNFSeTipo(const std::string& aXmlRetorno);
  // As ConverterRetConsultarNFSeTipo.
  TkvoRef<TRetConsultaNFSe> ConverterRetConsultarNFSePorRpsTipo(const std::string& aXmlRetorno);

  // A host-named script pair run over aXml: the driver's
  // ConverterScriptPersonalizado (blank arguments refused, field list
  // "ListaCampos=Result"), its text returned with only the driver's
  // ampersand repair.
  std::string ConverterScriptPersonal(const std::string& aXml, const std::string& aScriptLoad,
                                      const std::string& aScriptOutput);
  TkvoRef<TRetEnvioSincronoNFSe> ConverterRetEnvioSincronoNFSeTipo(const std::string& aXmlRetorno);
  // Every "<!--CHR59-->" becomes ";", then every "<!--CRLF-->" is removed.
  std::string ConverterRetEnvioSincronoNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos);

  // --- event sink
  // Connects aSink (not owned; it must stay alive while connected), or
  // disconnects with nullptr. Without a sink progress messages are dropped.
  void SetEvents(IkvoVarnelXEvents* aSink) noexcept { FEvents = aSink; }
  IkvoVarnelXEvents* Events() const noexcept { return FEvents; }

  // --- run limits of the scripts of a conversion (a script that passes one
  // ends the conversion with a script error naming it)
  // Seconds one script may run (default 120; 0: no limit).
  double LimiteTempoScript() const noexcept;
  void SetLimiteTempoScript(double aSegundos);
  // Bytes of one script string (default 256 MiB; 0: no limit).
  int64_t LimiteTamanhoTexto() const noexcept;
  void SetLimiteTamanhoTexto(int64_t aBytes);
  // Elements of one script array (default 16 Mi; 0: no limit).
  int64_t LimiteTamanhoArray() const noexcept;
  void SetLimiteTamanhoArray(int64_t aElementos);
  // Ends the conversion running in this control, from any thread: its script
  // stops with "Execução do script cancelada". A request made while no
  // conversion runs is forgotten when the next call starts.
  void CancelarExecucao() noexcept;

  // --- caches of the process (shared by every control on every thread)
  // Empties them: the compiled scripts kept per process (each script and
  // include is compiled again at its next use) and the built schema trees
  // (each tree is built from its schema again). Conversions running meanwhile
  // finish with what they hold.
  static void LimparCaches();

  // Every line break of aXml (CR LF, then LF CR, then CR, then LF) as
  // "<!--CRLF-->". Kept for hosts that call it; the typed methods no longer
  // apply it to a whole answer (the XML reader drops comments, so a line
  // break inside a value was lost and its words glued together).
  static std::string ProtegerQuebrasDeLinha(const std::string& aXml);
  // The line breaks of aXml's blank runs between two tags (after a tag,
  // comment or instruction, up to the next tag) as "<!--CRLF-->"; a blank
  // run that is the whole value of an element (its start tag, then its end
  // tag), text, CDATA sections, comments and attribute values stay as they are.
  static std::string ProtegerQuebrasEntreElementos(const std::string& aXml);

 private:
  // The relay the driver calls with each progress message.
  void DoProgress(const std::string& aProgressMessage);

  // Raises the validation error when ValidarXml is on and aXml breaks the schema.
  void ValidarSaida(const std::string& aXml) const;
  void ValidarDocumento(const std::string& aXml) const;

  std::unique_ptr<TkvoVarnel> FVarnel;
  IkvoVarnelXEvents* FEvents = nullptr;
  std::shared_ptr<ps::TRunControl> FRunControl;
  bool FValidarXml = false;
};

}  // namespace kvo

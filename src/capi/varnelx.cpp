// C interface over the converter control: handles, UTF-8 texts allocated for
// the caller, status codes with the message kept per handle.
#define VARNELX_BUILDING 1
#include "capi/varnelx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "control/kvoVarnelImp.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Utf8.h"

#ifndef VARNELX_VERSION
// Used when the build does not define a version itself.
#define VARNELX_VERSION "0.0.0"
#endif

namespace {

using namespace kvo;

// An argument the caller got wrong; reported as VX_ARGUMENTO_INVALIDO.
struct TArgumentoInvalido {
  // It does not derive from std::exception, so Executar needs a separate catch for it. Throw it
  // only from code that runs inside Executar.
  std::string FMensagem;
};

// The last error of a handle.
struct TErro {
  std::string FMensagem;
  std::string FClasse;
  void Limpar() {
    FMensagem.clear();
    FClasse.clear();
  }
};

// Declared ahead because TSinkC and Executar call it before its definition.
std::string Utf8Seguro(const std::string& aTexto);

// Relays the control's progress messages to a C callback.
struct TSinkC : IkvoVarnelXEvents {
  vx_progresso_fn FCallback = nullptr;
  void* FUser = nullptr;
  void OnProgress(const std::string& aProgressMessage) override {
    // The converted text is a temporary that lives until the callback returns; a host that wants
    // to keep the message must copy it.
    if (FCallback) FCallback(FUser, Utf8Seguro(aProgressMessage).c_str());
  }
};

// Runs aCorpo, turning every error into a status and aErro's message.
template <class F>
vx_status Executar(TErro& aErro, F&& aCorpo) noexcept {
  // Clearing first means that whatever the handle reports afterwards belongs to this call. The
  // order of the handlers matters too: std::bad_alloc derives from std::exception, so it must be
  // caught before the general handler to give VX_SEM_MEMORIA rather than VX_ERRO.
  aErro.Limpar();
  try {
    aCorpo();
    // A call made from inside a progress callback may have left its own
    // error here: a call that succeeds reports none.
    aErro.Limpar();
    return VX_OK;
  } catch (const TArgumentoInvalido& e) {
    aErro.FMensagem = e.FMensagem;
    aErro.FClasse = "ArgumentoInvalido";
    return VX_ARGUMENTO_INVALIDO;
  } catch (const std::bad_alloc&) {
    aErro.FMensagem = "Memória insuficiente";
    aErro.FClasse = "EOutOfMemory";
    return VX_SEM_MEMORIA;
  } catch (const rtl::Exception& e) {
    // Building the message allocates and may throw in turn. Executar is noexcept, so an exception
    // leaving this handler would end the process; the inner try turns it into VX_SEM_MEMORIA.
    try {
      aErro.FMensagem = Utf8Seguro(e.Message());
      aErro.FClasse = e.ClassName();
    } catch (...) {
      return VX_SEM_MEMORIA;
    }
    return VX_ERRO;
  } catch (const std::exception& e) {
    try {
      aErro.FMensagem = Utf8Seguro(e.what());
      aErro.FClasse = "Exception";
    } catch (...) {
      return VX_SEM_MEMORIA;
    }
    return VX_ERRO;
  } catch (...) {
    aErro.FMensagem = "Erro desconhecido";
    aErro.FClasse = "Exception";
    return VX_ERRO;
  }
}

// An input text: NULL is the empty text; anything else must be UTF-8.
std::string Texto(const char* aTexto, const char* aNome) {
  if (!aTexto) return {};
  // The length comes from the terminator, so bytes after a first NUL are not seen.
  std::string s(aTexto);
  if (!rtl::IsValidUtf8(s)) throw TArgumentoInvalido{std::string("Texto não é UTF-8 válido: ") + aNome};
  return s;
}

// aTexto as UTF-8 a C caller reads whole: bytes that are not UTF-8 and NULs
// (which would end the text early) become U+FFFD. For messages and property
// values, which are shown, not processed.
std::string Utf8Seguro(const std::string& aTexto) {
  // Most work is avoided for text that is already fit to hand out, which is returned as it is.
  if (rtl::IsValidUtf8(aTexto) && aTexto.find('\0') == std::string::npos) return aTexto;
  std::string r;
  r.reserve(aTexto.size());
  for (std::size_t i = 0; i < aTexto.size();) {
    const std::size_t n = rtl::Utf8SeqLen(aTexto, i);
    // A sequence length of 1 is right only for ASCII, so a byte of 0x80 or more with that length
    // stands alone and is replaced. For the bytes 61 E9 62, the 61 is copied, the lone E9 becomes
    // U+FFFD and the 62 is copied.
    if (aTexto[i] == '\0' || (n == 1 && static_cast<unsigned char>(aTexto[i]) >= 0x80)) {
      rtl::Utf8Append(r, rtl::kReplacementChar);
      ++i;
    } else {
      r.append(aTexto, i, n);
      i += n;
    }
  }
  return r;
}

// A copy of aTexto that the caller frees with vx_free (always UTF-8).
char* Copia(const std::string& aTexto) {
  const std::string seguro = Utf8Seguro(aTexto);
  // Allocated with malloc because vx_free releases it with free; the extra byte is for the
  // terminator, which the memcpy below copies along with the text.
  char* p = static_cast<char*>(std::malloc(seguro.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, seguro.c_str(), seguro.size() + 1);
  return p;
}

// The text of a conversion for the caller. A character XML cannot hold (a NUL
// would cut the text where the caller reads it, a byte that is not UTF-8
// breaks the header's promise) fails the call instead of reaching the host
// changed.
char* CopiaSaida(const std::string& aTexto) {
  std::size_t pos = 0;
  std::string what;
  if (rtl::FindXmlInvalidChar(aTexto, &pos, &what)) {
    const std::size_t linha = 1 + static_cast<std::size_t>(std::count(aTexto.begin(), aTexto.begin() + pos, '\n'));
    throw rtl::EConvertError("A saída da conversão contém um caractere que não pode ser entregue (" + what +
                             ", linha " + std::to_string(linha) + ", caractere " +
                             std::to_string(rtl::Utf8Length(std::string_view(aTexto).substr(0, pos)) + 1) + ").");
  }
  return Copia(aTexto);
}

// The bytes of a batch read as the control's VX_CODIFICACAO_TX2 says.
std::string TextoTx2(const char* aTexto, rtl::TForcedEncoding aCodificacao) {
  // A NULL content takes the Texto path whatever the encoding, so it gives the empty text. With
  // the UTF-8 setting the bytes are only checked; with the others they are decoded from the raw
  // bytes, and a decoding error reaches Executar as an exception.
  if (!aTexto || aCodificacao == rtl::TForcedEncoding::feUtf8) return Texto(aTexto, "content");
  return rtl::DecodeTextBytesStrict(aTexto, aCodificacao);
}

const char* NomeCodificacao(rtl::TForcedEncoding aCodificacao) {
  // The setting is stored as an enum value, so vx_control_get answers one of these three names,
  // the same ones the error message in vx_control_set offers.
  switch (aCodificacao) {
    case rtl::TForcedEncoding::feAuto: return "auto";
    case rtl::TForcedEncoding::feWin1252: return "windows-1252";
    default: return "utf-8";
  }
}

template <class T>
void Exigir(T* aPonteiro, const char* aNome) {
  // Called at the start of a body, before any conversion work, so a call with nowhere to put its
  // answer fails early. It throws, so it belongs inside Executar.
  if (!aPonteiro) throw TArgumentoInvalido{std::string("Ponteiro nulo: ") + aNome};
}

}  // namespace

// The state behind a control handle. FSink lives here so that the address given to SetEvents stays
// good for as long as the handle exists, and FErro keeps the message that vx_control_last_error
// points into.
struct vx_control {
  TkvoVarnelX FControl;
  TSinkC FSink;
  TErro FErro;
  // Applies to the content of VX_ENVIO alone; the other texts a caller passes must be UTF-8.
  rtl::TForcedEncoding FCodificacaoTx2 = rtl::TForcedEncoding::feUtf8;
};

// A typed result with its kind. FTipo must name the class FRet really holds: Lista and Carregar
// pick a static_cast by it, and nothing checks the cast at run time.
struct vx_resultado {
  vx_tipo_resultado FTipo;
  TkvoRef<TRetCustom> FRet;
  TErro FErro;

  // The NFS-e list of a batch, or of an NFS-e query (every NFS-e it holds).
  TkvoRef<TListRetConsultaNFSe> Lista() {
    if (FTipo == VX_TIPO_RET_CONSULTA) return static_cast<TRetConsultaNFSe&>(*FRet).ListaDeNFes();
    // A synchronous send shares the batch path, which relies on TRetEnvioSincronoNFSe being a
    // TRetConsultaLoteNFSe. Send and cancel results have no list and are refused here, which
    // Executar reports as VX_ARGUMENTO_INVALIDO.
    if (FTipo != VX_TIPO_RET_CONSULTA_LOTE && FTipo != VX_TIPO_RET_ENVIO_SINCRONO) {
      throw TArgumentoInvalido{"O resultado não é uma lista de NFS-e"};
    }
    return static_cast<TRetConsultaLoteNFSe&>(*FRet).ListaDeNFes();
  }
};

namespace {

// The caller vouches that aTipo matches the object in aRet. The new handle starts with an empty
// error.
vx_resultado* NovoResultado(vx_tipo_resultado aTipo, TkvoRef<TRetCustom> aRet) {
  auto* r = new vx_resultado{aTipo, std::move(aRet), {}};
  return r;
}

// Creates the empty object for a kind. The kind comes from C, where any integer can be passed, so
// values outside the list must reach the throw at the end.
TkvoRef<TRetCustom> CriarRet(vx_tipo_resultado aTipo) {
  switch (aTipo) {
    case VX_TIPO_RET_ENVIO: return MakeRef<TRetEnvioNFSe>();
    case VX_TIPO_RET_CONSULTA: return MakeRef<TRetConsultaNFSe>();
    case VX_TIPO_RET_CONSULTA_LOTE: return MakeRef<TRetConsultaLoteNFSe>();
    case VX_TIPO_RET_CANCELA: return MakeRef<TRetCancelaNFSe>();
    case VX_TIPO_RET_ENVIO_SINCRONO: return MakeRef<TRetEnvioSincronoNFSe>();
    default: break;
  }
  throw TArgumentoInvalido{"Tipo de resultado desconhecido"};
}

// LoadFromCSV is called on the concrete class, hence one case per kind. A kind added to CriarRet
// needs a case here as well, or its handles could be created but not loaded.
void Carregar(vx_resultado& aRes, const std::string& aCsv, const std::string& aDelimitador) {
  switch (aRes.FTipo) {
    case VX_TIPO_RET_ENVIO: static_cast<TRetEnvioNFSe&>(*aRes.FRet).LoadFromCSV(aCsv, aDelimitador); return;
    case VX_TIPO_RET_CONSULTA: static_cast<TRetConsultaNFSe&>(*aRes.FRet).LoadFromCSV(aCsv, aDelimitador); return;
    case VX_TIPO_RET_CONSULTA_LOTE:
    case VX_TIPO_RET_ENVIO_SINCRONO:
      static_cast<TRetConsultaLoteNFSe&>(*aRes.FRet).LoadFromCSV(aCsv, aDelimitador);
      return;
    case VX_TIPO_RET_CANCELA: static_cast<TRetCancelaNFSe&>(*aRes.FRet).LoadFromCSV(aCsv, aDelimitador); return;
    default: throw TArgumentoInvalido{"Tipo de resultado desconhecido"};
  }
}

}  // namespace

extern "C" {

// The text is a string literal, so it must not be passed to vx_free.
const char* vx_version(void) { return VARNELX_VERSION; }

// Releases the texts made by Copia; NULL is accepted, as free ignores it. The pointers from
// vx_version and the last_error functions are not the caller's to free.
void vx_free(char* text) { std::free(text); }

// --- controls

vx_status vx_control_new(vx_control** out) {
  // There is no handle yet to keep a message, so a failure here is told by the status alone.
  if (!out) return VX_ARGUMENTO_INVALIDO;
  try {
    *out = new vx_control();
    return VX_OK;
  } catch (const std::bad_alloc&) {
    return VX_SEM_MEMORIA;
  } catch (...) {
    return VX_ERRO;
  }
}

// Deleting NULL does nothing, so a host may free a handle that was not created.
void vx_control_free(vx_control* control) { delete control; }

const char* vx_control_last_error(const vx_control* control) {
  // The pointer goes into the handle's own string. The next call that clears or sets the error may
  // change or move that text, so the host should copy it before using the handle again.
  return control ? control->FErro.FMensagem.c_str() : "";
}

const char* vx_control_last_error_class(const vx_control* control) {
  // Holds "ArgumentoInvalido", "EOutOfMemory", "Exception" or the class name of the platform's
  // exception, and is empty after a success. It has the same lifetime as the message.
  return control ? control->FErro.FClasse.c_str() : "";
}

vx_status vx_control_get(vx_control* control, vx_propriedade property, char** out) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    Exigir(out, "out");
    TkvoVarnelX& c = control->FControl;
    std::string valor;
    // The value is collected first and *out is assigned last, so a call that fails leaves the
    // caller's pointer as it was.
    switch (property) {
      case VX_CIDADE: valor = c.Cidade(); break;
      case VX_DIRETORIO_ESQUEMAS: valor = c.DiretorioEsquemas(); break;
      case VX_DIRETORIO_SCRIPTS: valor = c.DiretorioScripts(); break;
      case VX_DELIMITADOR_DA_LINHA: valor = c.DelimitadorDaLinha(); break;
      case VX_DELIMITADOR_DO_CAMPO: valor = c.DelimitadorDoCampo(); break;
      case VX_CODIFICACAO_TX2: valor = NomeCodificacao(control->FCodificacaoTx2); break;
      default: throw TArgumentoInvalido{"Propriedade desconhecida"};
    }
    *out = Copia(valor);
  });
}

vx_status vx_control_set(vx_control* control, vx_propriedade property, const char* value) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    // NULL is passed on as the empty text.
    const std::string valor = Texto(value, "value");
    TkvoVarnelX& c = control->FControl;
    switch (property) {
      case VX_CIDADE: c.SetCidade(valor); break;
      case VX_DIRETORIO_ESQUEMAS: c.SetDiretorioEsquemas(valor); break;
      case VX_DIRETORIO_SCRIPTS: c.SetDiretorioScripts(valor); break;
      case VX_DELIMITADOR_DA_LINHA: c.SetDelimitadorDaLinha(valor); break;
      case VX_DELIMITADOR_DO_CAMPO: c.SetDelimitadorDoCampo(valor); break;
      case VX_CODIFICACAO_TX2:
        // The parser writes straight into the handle's setting, which vx_converter reads on its
        // next VX_ENVIO call.
        if (!rtl::ParseForcedEncoding(valor, control->FCodificacaoTx2))
          throw TArgumentoInvalido{"Codificação desconhecida: " + valor + " (use utf-8, windows-1252 ou auto)"};
        break;
      default: throw TArgumentoInvalido{"Propriedade desconhecida"};
    }
  });
}

vx_status vx_control_set_validar_xml(vx_control* control, int32_t value) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  control->FErro.Limpar();
  // Anything other than zero turns validation on: setting 2 reads back as 1.
  control->FControl.SetValidarXml(value != 0);
  return VX_OK;
}

vx_status vx_control_get_validar_xml(const vx_control* control, int32_t* out) {
  // The handle is const here, so a refused call leaves the stored message alone; the caller has
  // only the status to go by.
  if (!control || !out) return VX_ARGUMENTO_INVALIDO;
  *out = control->FControl.ValidarXml() ? 1 : 0;
  return VX_OK;
}

vx_status vx_control_set_progress(vx_control* control, vx_progresso_fn callback, void* user) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  control->FErro.Limpar();
  control->FSink.FCallback = callback;
  control->FSink.FUser = user;
  // The sink gets its callback and user pointer before it is attached. A NULL callback detaches
  // it, so the control no longer has an event receiver.
  control->FControl.SetEvents(callback ? &control->FSink : nullptr);
  return VX_OK;
}

vx_status vx_control_set_limits(vx_control* control, double seconds, int64_t max_string_bytes, int64_t max_array_length) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  control->FErro.Limpar();
  // Everything is checked before anything is set, so a refused call changes none of the three
  // limits. Writing !(seconds >= 0) also refuses NaN, which seconds < 0 would let through. The
  // error was cleared just above, so a refusal here leaves an empty message.
  if (!(seconds >= 0) || max_string_bytes < 0 || max_array_length < 0) return VX_ARGUMENTO_INVALIDO;
  control->FControl.SetLimiteTempoScript(seconds);
  control->FControl.SetLimiteTamanhoTexto(max_string_bytes);
  control->FControl.SetLimiteTamanhoArray(max_array_length);
  return VX_OK;
}

vx_status vx_control_get_limits(const vx_control* control, double* seconds, int64_t* max_string_bytes,
                                int64_t* max_array_length) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  // Each output is optional: a host that wants one limit passes NULL for the others.
  if (seconds) *seconds = control->FControl.LimiteTempoScript();
  if (max_string_bytes) *max_string_bytes = control->FControl.LimiteTamanhoTexto();
  if (max_array_length) *max_array_length = control->FControl.LimiteTamanhoArray();
  return VX_OK;
}

vx_status vx_control_cancel(vx_control* control) {
  // touches nothing but the control's cancel request: another thread may be
  // inside a conversion of this control
  if (!control) return VX_ARGUMENTO_INVALIDO;
  // Executar is not used and FErro is not cleared, unlike in the setters, because the converting
  // thread may be writing that error at the same moment.
  control->FControl.CancelarExecucao();
  return VX_OK;
}

vx_status vx_limpar_caches(void) {
  try {
    // The caches belong to the class, not to one control, so there is no handle and no message for
    // a failure.
    kvo::TkvoVarnelX::LimparCaches();
  } catch (...) {
    return VX_ERRO;
  }
  return VX_OK;
}

// --- conversions

vx_status vx_converter(vx_control* control, vx_operacao operation, const char* content, const char* parameter,
                       char** out) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    Exigir(out, "out");
    // Only the batch text of VX_ENVIO follows the encoding setting; answers to convert and the
    // parameter must be UTF-8, or the call ends with VX_ARGUMENTO_INVALIDO before any conversion
    // starts.
    const std::string conteudo =
        operation == VX_ENVIO ? TextoTx2(content, control->FCodificacaoTx2) : Texto(content, "content");
    const std::string parametro = Texto(parameter, "parameter");
    TkvoVarnelX& c = control->FControl;
    std::string r;
    switch (operation) {
      case VX_ENVIO: r = c.ConverterEnvioNFSe(conteudo, parametro); break;
      case VX_RET_ENVIO: r = c.ConverterRetEnvioNFSe(conteudo, parametro); break;
      case VX_RET_CONSULTA: r = c.ConverterRetConsultarNFSe(conteudo, parametro); break;
      case VX_RET_LOTE: r = c.ConverterRetConsultarLoteNFSe(conteudo, parametro); break;
      case VX_RET_CANCELA: r = c.ConverterRetCancelarNFSe(conteudo, parametro); break;
      case VX_RET_RPS: r = c.ConverterRetConsultarNFSePorRPS(conteudo, parametro); break;
      case VX_RET_SINCRONO: r = c.ConverterRetEnvioSincronoNFSe(conteudo, parametro); break;
      default: throw TArgumentoInvalido{"Operação desconhecida"};
    }
    *out = CopiaSaida(r);
  });
}

vx_status vx_converter_tipo(vx_control* control, vx_operacao operation, const char* xml, vx_resultado** out) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    Exigir(out, "out");
    const std::string texto = Texto(xml, "xml");
    TkvoVarnelX& c = control->FControl;
    vx_tipo_resultado tipo;
    TkvoRef<TRetCustom> ret;
    // Each case sets the kind together with the object, because the static_casts made later on the
    // handle trust that pair. VX_ENVIO yields a text and no typed result, so it falls to the
    // default.
    switch (operation) {
      case VX_RET_ENVIO: tipo = VX_TIPO_RET_ENVIO; ret = c.ConverterRetEnvioNFSeTipo(texto); break;
      case VX_RET_CONSULTA: tipo = VX_TIPO_RET_CONSULTA; ret = c.ConverterRetConsultarNFSeTipo(texto); break;
      case VX_RET_LOTE: tipo = VX_TIPO_RET_CONSULTA_LOTE; ret = c.ConverterRetConsultarLoteNFSeTipo(texto); break;
      case VX_RET_CANCELA: tipo = VX_TIPO_RET_CANCELA; ret = c.ConverterRetCancelarNFSeTipo(texto); break;
      // A query by RPS gives the same kind of result as a plain NFS-e query, so its handle is read
      // in the same way.
      case VX_RET_RPS: tipo = VX_TIPO_RET_CONSULTA; ret = c.ConverterRetConsultarNFSePorRpsTipo(texto); break;
      case VX_RET_SINCRONO: tipo = VX_TIPO_RET_ENVIO_SINCRONO; ret = c.ConverterRetEnvioSincronoNFSeTipo(texto); break;
      default: throw TArgumentoInvalido{"Operação sem resultado tipado"};
    }
    *out = NovoResultado(tipo, std::move(ret));
  });
}

vx_status vx_converter_script_personal(vx_control* control, const char* xml, const char* script_load,
                                       const char* script_output, char** out) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    Exigir(out, "out");
    // C++ does not fix the order in which these arguments are evaluated, so when several texts are
    // not UTF-8, which of them the message names may vary.
    const std::string r = control->FControl.ConverterScriptPersonal(
        Texto(xml, "xml"), Texto(script_load, "script_load"), Texto(script_output, "script_output"));
    *out = CopiaSaida(r);
  });
}

// --- typed results

vx_status vx_resultado_new(vx_tipo_resultado kind, vx_resultado** out) {
  if (!out) return VX_ARGUMENTO_INVALIDO;
  // A local error stands in for the handle that does not exist yet. Its message is dropped on
  // return, so an unknown kind shows only as VX_ARGUMENTO_INVALIDO.
  TErro erro;
  return Executar(erro, [&] { *out = NovoResultado(kind, CriarRet(kind)); });
}

vx_status vx_resultado_load(vx_resultado* result, const char* csv, const char* field_delimiter) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  return Executar(result->FErro, [&] {
    // Both texts are checked before Carregar starts, so one that is not UTF-8 leaves the result's
    // data untouched.
    Carregar(*result, Texto(csv, "csv"), Texto(field_delimiter, "field_delimiter"));
  });
}

void vx_resultado_free(vx_resultado* result) { delete result; }

const char* vx_resultado_last_error(const vx_resultado* result) {
  // Valid until the next call on this result that clears or sets its error.
  return result ? result->FErro.FMensagem.c_str() : "";
}

vx_status vx_resultado_kind(const vx_resultado* result, vx_tipo_resultado* out) {
  if (!result || !out) return VX_ARGUMENTO_INVALIDO;
  *out = result->FTipo;
  return VX_OK;
}

vx_status vx_resultado_status(const vx_resultado* result, int32_t* out) {
  if (!result || !out) return VX_ARGUMENTO_INVALIDO;
  *out = static_cast<int32_t>(result->FRet->Status());
  return VX_OK;
}

vx_status vx_resultado_get(vx_resultado* result, const char* name, char** out) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  return Executar(result->FErro, [&] {
    Exigir(out, "out");
    Exigir(name, "name");
    // Names are compared exactly, case included, and the first match wins. An empty value is still
    // a success and gives an allocated empty text, which the caller frees.
    for (const TkvoPropriedade& p : result->FRet->Propriedades()) {
      if (p.Nome == name) {
        *out = Copia(p.Valor);
        return;
      }
    }
    throw TArgumentoInvalido{std::string("Propriedade desconhecida: ") + name};
  });
}

vx_status vx_resultado_property_count(const vx_resultado* result, int32_t* out) {
  if (!result || !out) return VX_ARGUMENTO_INVALIDO;
  // Listing the properties may allocate, and the handle is const, so an exception becomes a bare
  // status with no message stored.
  try {
    *out = static_cast<int32_t>(result->FRet->Propriedades().size());
    return VX_OK;
  } catch (...) {
    return VX_SEM_MEMORIA;
  }
}

vx_status vx_resultado_property_name(vx_resultado* result, int32_t index, char** out) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  return Executar(result->FErro, [&] {
    Exigir(out, "out");
    const auto props = result->FRet->Propriedades();
    // With three properties, indexes 0 to 2 are accepted while -1 and 3 are refused. The negative
    // test comes first, so the cast to size_t is made only on values it keeps unchanged.
    if (index < 0 || static_cast<size_t>(index) >= props.size()) {
      throw TArgumentoInvalido{"Índice de propriedade fora dos limites (" + std::to_string(index) + ")"};
    }
    *out = Copia(props[static_cast<size_t>(index)].Nome);
  });
}

vx_status vx_resultado_count(vx_resultado* result, int32_t* out) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  // On a send or cancel result Lista throws, so the call fails rather than answering zero.
  return Executar(result->FErro, [&] {
    Exigir(out, "out");
    *out = result->Lista()->Count();
  });
}

vx_status vx_resultado_item(vx_resultado* result, int32_t index, vx_resultado** out) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  return Executar(result->FErro, [&] {
    Exigir(out, "out");
    // The items of a list are NFS-e query results, so the new handle gets that kind and can be
    // read with the same property functions. The caller frees it with vx_resultado_free,
    // separately from the list's handle.
    TkvoRef<TRetCustom> item = result->Lista()->Item(index);
    *out = NovoResultado(VX_TIPO_RET_CONSULTA, std::move(item));
  });
}

}  // extern "C"

// C interface over the converter control: handles, UTF-8 texts allocated for
// the caller, status codes with the message kept per handle.
#define VARNELX_BUILDING 1
#include "capi/varnelx.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "control/kvoVarnelImp.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Utf8.h"

#ifndef VARNELX_VERSION
#define VARNELX_VERSION "0.0.0"
#endif

namespace {

using namespace kvo;

// An argument the caller got wrong; reported as VX_ARGUMENTO_INVALIDO.
struct TArgumentoInvalido {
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

// Relays the control's progress messages to a C callback.
struct TSinkC : IkvoVarnelXEvents {
  vx_progresso_fn FCallback = nullptr;
  void* FUser = nullptr;
  void OnProgress(const std::string& aProgressMessage) override {
    if (FCallback) FCallback(FUser, aProgressMessage.c_str());
  }
};

// Runs aCorpo, turning every error into a status and aErro's message.
template <class F>
vx_status Executar(TErro& aErro, F&& aCorpo) noexcept {
  aErro.Limpar();
  try {
    aCorpo();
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
    try {
      aErro.FMensagem = e.Message();
      aErro.FClasse = e.ClassName();
    } catch (...) {
      return VX_SEM_MEMORIA;
    }
    return VX_ERRO;
  } catch (const std::exception& e) {
    try {
      aErro.FMensagem = e.what();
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
  std::string s(aTexto);
  if (!rtl::IsValidUtf8(s)) throw TArgumentoInvalido{std::string("Texto não é UTF-8 válido: ") + aNome};
  return s;
}

// A copy of aTexto that the caller frees with vx_free.
char* Copia(const std::string& aTexto) {
  char* p = static_cast<char*>(std::malloc(aTexto.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, aTexto.c_str(), aTexto.size() + 1);
  return p;
}

template <class T>
void Exigir(T* aPonteiro, const char* aNome) {
  if (!aPonteiro) throw TArgumentoInvalido{std::string("Ponteiro nulo: ") + aNome};
}

}  // namespace

struct vx_control {
  TkvoVarnelX FControl;
  TSinkC FSink;
  TErro FErro;
};

struct vx_resultado {
  vx_tipo_resultado FTipo;
  TkvoRef<TRetCustom> FRet;
  TErro FErro;

  // The NFS-e list of a batch, or of an NFS-e query (every NFS-e it holds).
  TkvoRef<TListRetConsultaNFSe> Lista() {
    if (FTipo == VX_TIPO_RET_CONSULTA) return static_cast<TRetConsultaNFSe&>(*FRet).ListaDeNFes();
    if (FTipo != VX_TIPO_RET_CONSULTA_LOTE && FTipo != VX_TIPO_RET_ENVIO_SINCRONO) {
      throw TArgumentoInvalido{"O resultado não é uma lista de NFS-e"};
    }
    return static_cast<TRetConsultaLoteNFSe&>(*FRet).ListaDeNFes();
  }
};

namespace {

vx_resultado* NovoResultado(vx_tipo_resultado aTipo, TkvoRef<TRetCustom> aRet) {
  auto* r = new vx_resultado{aTipo, std::move(aRet), {}};
  return r;
}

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

const char* vx_version(void) { return VARNELX_VERSION; }

void vx_free(char* text) { std::free(text); }

// --- controls

vx_status vx_control_new(vx_control** out) {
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

void vx_control_free(vx_control* control) { delete control; }

const char* vx_control_last_error(const vx_control* control) {
  return control ? control->FErro.FMensagem.c_str() : "";
}

const char* vx_control_last_error_class(const vx_control* control) {
  return control ? control->FErro.FClasse.c_str() : "";
}

vx_status vx_control_get(vx_control* control, vx_propriedade property, char** out) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    Exigir(out, "out");
    TkvoVarnelX& c = control->FControl;
    std::string valor;
    switch (property) {
      case VX_CIDADE: valor = c.Cidade(); break;
      case VX_DIRETORIO_ESQUEMAS: valor = c.DiretorioEsquemas(); break;
      case VX_DIRETORIO_SCRIPTS: valor = c.DiretorioScripts(); break;
      case VX_DELIMITADOR_DA_LINHA: valor = c.DelimitadorDaLinha(); break;
      case VX_DELIMITADOR_DO_CAMPO: valor = c.DelimitadorDoCampo(); break;
      default: throw TArgumentoInvalido{"Propriedade desconhecida"};
    }
    *out = Copia(valor);
  });
}

vx_status vx_control_set(vx_control* control, vx_propriedade property, const char* value) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    const std::string valor = Texto(value, "value");
    TkvoVarnelX& c = control->FControl;
    switch (property) {
      case VX_CIDADE: c.SetCidade(valor); break;
      case VX_DIRETORIO_ESQUEMAS: c.SetDiretorioEsquemas(valor); break;
      case VX_DIRETORIO_SCRIPTS: c.SetDiretorioScripts(valor); break;
      case VX_DELIMITADOR_DA_LINHA: c.SetDelimitadorDaLinha(valor); break;
      case VX_DELIMITADOR_DO_CAMPO: c.SetDelimitadorDoCampo(valor); break;
      default: throw TArgumentoInvalido{"Propriedade desconhecida"};
    }
  });
}

vx_status vx_control_set_validar_xml(vx_control* control, int32_t value) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  control->FErro.Limpar();
  control->FControl.SetValidarXml(value != 0);
  return VX_OK;
}

vx_status vx_control_get_validar_xml(const vx_control* control, int32_t* out) {
  if (!control || !out) return VX_ARGUMENTO_INVALIDO;
  *out = control->FControl.ValidarXml() ? 1 : 0;
  return VX_OK;
}

vx_status vx_control_set_progress(vx_control* control, vx_progresso_fn callback, void* user) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  control->FErro.Limpar();
  control->FSink.FCallback = callback;
  control->FSink.FUser = user;
  control->FControl.SetEvents(callback ? &control->FSink : nullptr);
  return VX_OK;
}

// --- conversions

vx_status vx_converter(vx_control* control, vx_operacao operation, const char* content, const char* parameter,
                       char** out) {
  if (!control) return VX_ARGUMENTO_INVALIDO;
  return Executar(control->FErro, [&] {
    Exigir(out, "out");
    const std::string conteudo = Texto(content, "content");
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
    *out = Copia(r);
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
    switch (operation) {
      case VX_RET_ENVIO: tipo = VX_TIPO_RET_ENVIO; ret = c.ConverterRetEnvioNFSeTipo(texto); break;
      case VX_RET_CONSULTA: tipo = VX_TIPO_RET_CONSULTA; ret = c.ConverterRetConsultarNFSeTipo(texto); break;
      case VX_RET_LOTE: tipo = VX_TIPO_RET_CONSULTA_LOTE; ret = c.ConverterRetConsultarLoteNFSeTipo(texto); break;
      case VX_RET_CANCELA: tipo = VX_TIPO_RET_CANCELA; ret = c.ConverterRetCancelarNFSeTipo(texto); break;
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
    const std::string r = control->FControl.ConverterScriptPersonal(
        Texto(xml, "xml"), Texto(script_load, "script_load"), Texto(script_output, "script_output"));
    *out = Copia(r);
  });
}

// --- typed results

vx_status vx_resultado_new(vx_tipo_resultado kind, vx_resultado** out) {
  if (!out) return VX_ARGUMENTO_INVALIDO;
  TErro erro;
  return Executar(erro, [&] { *out = NovoResultado(kind, CriarRet(kind)); });
}

vx_status vx_resultado_load(vx_resultado* result, const char* csv, const char* field_delimiter) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  return Executar(result->FErro, [&] {
    Carregar(*result, Texto(csv, "csv"), Texto(field_delimiter, "field_delimiter"));
  });
}

void vx_resultado_free(vx_resultado* result) { delete result; }

const char* vx_resultado_last_error(const vx_resultado* result) {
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
    if (index < 0 || static_cast<size_t>(index) >= props.size()) {
      throw TArgumentoInvalido{"Índice de propriedade fora dos limites (" + std::to_string(index) + ")"};
    }
    *out = Copia(props[static_cast<size_t>(index)].Nome);
  });
}

vx_status vx_resultado_count(vx_resultado* result, int32_t* out) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  return Executar(result->FErro, [&] {
    Exigir(out, "out");
    *out = result->Lista()->Count();
  });
}

vx_status vx_resultado_item(vx_resultado* result, int32_t index, vx_resultado** out) {
  if (!result) return VX_ARGUMENTO_INVALIDO;
  return Executar(result->FErro, [&] {
    Exigir(out, "out");
    TkvoRef<TRetCustom> item = result->Lista()->Item(index);
    *out = NovoResultado(VX_TIPO_RET_CONSULTA, std::move(item));
  });
}

}  // extern "C"

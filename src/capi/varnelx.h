/* varnelx.h: C interface of the VarnelX converter control.
 *
 * A control converts TX2 batches of service receipts into a city hall's XML
 * and the city hall's XML answers into result text or typed results. Create
 * one with vx_control_new, set its city and folders, call one conversion per
 * operation, and free it with vx_control_free.
 *
 * Texts: every text in and out is UTF-8 and NUL-terminated. A NULL input
 * text is taken as the empty text; an input that is not valid UTF-8 is
 * refused with VX_ARGUMENTO_INVALIDO. Every text the library hands out
 * (char **out) is allocated by the library and freed with vx_free.
 *
 * Errors: every function returns a vx_status. On VX_ERRO the control's
 * message (vx_control_last_error) says what failed, in the system's own
 * Portuguese words; on failure no output is written (*out stays as it was).
 *
 * Threads: a control serves one call at a time. Use each control from one
 * thread at a time; separate controls are fully independent and may run on
 * separate threads at once. Result handles are independent of their control.
 * See docs/capi.md.
 */
#ifndef VARNELX_H
#define VARNELX_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VARNELX_BUILDING)
#    define VX_API __declspec(dllexport)
#  else
#    define VX_API __declspec(dllimport)
#  endif
#else
#  define VX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every call. */
typedef enum vx_status {
  VX_OK = 0,                 /* done */
  VX_ERRO = 1,               /* the operation failed; see the handle's last error */
  VX_ARGUMENTO_INVALIDO = 2, /* a NULL handle or output, an unknown value, text not UTF-8 */
  VX_SEM_MEMORIA = 3         /* out of memory */
} vx_status;

/* The five properties of a control (values of vx_propriedade). */
enum {
  VX_CIDADE = 0,               /* city key, as written (default empty) */
  VX_DIRETORIO_ESQUEMAS = 1,   /* schema root (default empty: current directory) */
  VX_DIRETORIO_SCRIPTS = 2,    /* script root (default empty: current directory) */
  VX_DELIMITADOR_DA_LINHA = 3, /* line delimiter of result text (default CR LF) */
  VX_DELIMITADOR_DO_CAMPO = 4  /* field delimiter of result text (default ";") */
};
/* Settings of the C library itself (not properties of the control); they
 * start at 16. VX_CODIFICACAO_TX2: how vx_converter reads the bytes of a
 * VX_ENVIO batch: "utf-8" (default: valid UTF-8 only), "windows-1252" (every
 * byte one Windows-1252 character) or "auto" (UTF-8 when valid, else plain
 * Windows-1252 text; a UTF-8 text with a stray byte fails naming line and byte). */
enum { VX_CODIFICACAO_TX2 = 16 };
/* Property, operation and result kinds travel as 32-bit integers, so that
 * any value a caller passes is well defined (unknown ones are refused). */
typedef int32_t vx_propriedade;

/* The conversions. Text method / typed method of the control:
 *   VX_ENVIO        ConverterEnvioNFSe (text only; the parameter is aParams)
 *   VX_RET_ENVIO    ConverterRetEnvioNFSe / ...Tipo        -> VX_TIPO_RET_ENVIO
 *   VX_RET_CONSULTA ConverterRetConsultarNFSe / ...Tipo    -> VX_TIPO_RET_CONSULTA
 *   VX_RET_LOTE     ConverterRetConsultarLoteNFSe / ...Tipo -> VX_TIPO_RET_CONSULTA_LOTE
 *   VX_RET_CANCELA  ConverterRetCancelarNFSe / ...Tipo     -> VX_TIPO_RET_CANCELA
 *   VX_RET_RPS      ConverterRetConsultarNFSePorRPS / ConverterRetConsultarNFSePorRpsTipo
 *                                                          -> VX_TIPO_RET_CONSULTA
 *   VX_RET_SINCRONO ConverterRetEnvioSincronoNFSe / ...Tipo -> VX_TIPO_RET_ENVIO_SINCRONO */
enum {
  VX_ENVIO = 0,
  VX_RET_ENVIO = 1,
  VX_RET_CONSULTA = 2,
  VX_RET_LOTE = 3,
  VX_RET_CANCELA = 4,
  VX_RET_RPS = 5,
  VX_RET_SINCRONO = 6
};
typedef int32_t vx_operacao;

/* Kinds of typed result (values of vx_tipo_resultado). */
enum {
  VX_TIPO_RET_ENVIO = 0,          /* Status, Motivo, NumeroProtocolo */
  VX_TIPO_RET_CONSULTA = 1,       /* Status, Motivo and the thirteen NFS-e fields */
  VX_TIPO_RET_CONSULTA_LOTE = 2,  /* Status, Motivo and a list of VX_TIPO_RET_CONSULTA items */
  VX_TIPO_RET_CANCELA = 3,        /* Status, Motivo, DataCancelamento */
  VX_TIPO_RET_ENVIO_SINCRONO = 4  /* as VX_TIPO_RET_CONSULTA_LOTE */
};
typedef int32_t vx_tipo_resultado;

/* Status of a typed result (same values as the system's status). */
#define VX_SUCESSO 0
#define VX_EMPROCESSAMENTO 1
#define VX_STATUS_ERRO 2

typedef struct vx_control vx_control;
typedef struct vx_resultado vx_resultado;

/* Receives each progress message of a running conversion, on the calling
 * thread, inside the call. message is valid only during the callback. */
typedef void (*vx_progresso_fn)(void *user, const char *message);

/* Version of the library, e.g. "0.1.0" (static text, not to be freed). */
VX_API const char *vx_version(void);

/* Frees a text handed out by the library; NULL is allowed. */
VX_API void vx_free(char *text);

/* --- controls */

/* Creates a control with the default properties. */
VX_API vx_status vx_control_new(vx_control **out);
/* Frees a control; NULL is allowed. Result handles stay valid. */
VX_API void vx_control_free(vx_control *control);
/* Message of the last failed call on this control, "" after a call that
 * succeeded. Valid until the next call on the control. */
VX_API const char *vx_control_last_error(const vx_control *control);
/* Class of that error: "EkvoException" for the system's own errors,
 * "Exception" (or another platform class) for the script host's. */
VX_API const char *vx_control_last_error_class(const vx_control *control);

VX_API vx_status vx_control_get(vx_control *control, vx_propriedade property, char **out);
VX_API vx_status vx_control_set(vx_control *control, vx_propriedade property, const char *value);
/* ValidarXml (default 0): when non-zero, the send validates the XML it
 * produced against the pack's schema and fails (VX_ERRO) with one line per
 * fault ("<path>: <rule>") after "O XML gerado não é válido segundo o schema ...". */
VX_API vx_status vx_control_set_validar_xml(vx_control *control, int32_t value);
VX_API vx_status vx_control_get_validar_xml(const vx_control *control, int32_t *out);

/* Connects a progress callback (NULL disconnects); user is handed back to it. */
VX_API vx_status vx_control_set_progress(vx_control *control, vx_progresso_fn callback, void *user);

/* --- conversions */

/* Run limits of the scripts a conversion runs: seconds one script may run
 * (default 120; 0: no limit), bytes of one script string (default 268435456;
 * 0: no limit) and elements of one script array (default 16777216; 0: no
 * limit). A script that passes one ends the conversion with VX_ERRO and a
 * message naming the limit ("Tempo limite de execução do script excedido
 * (120 s)"). A negative value is VX_ARGUMENTO_INVALIDO. */
VX_API vx_status vx_control_set_limits(vx_control *control, double seconds, int64_t max_string_bytes,
                                       int64_t max_array_length);
VX_API vx_status vx_control_get_limits(const vx_control *control, double *seconds, int64_t *max_string_bytes,
                                       int64_t *max_array_length);
/* Ends the conversion running in control: its script stops with
 * "Execução do script cancelada" and the conversion returns VX_ERRO. The one
 * call that another thread may make while a conversion runs; a request made
 * while none runs is forgotten when the next call starts. */
VX_API vx_status vx_control_cancel(vx_control *control);

/* Empties the caches of the process that every control shares (the compiled
 * scripts; each is compiled again at its next use). Safe at any time, from
 * any thread; conversions running meanwhile finish with what they hold. */
VX_API vx_status vx_limpar_caches(void);

/* Text method of operation: content is the TX2 batch (VX_ENVIO) or the
 * provider's XML answer; parameter is aParams ("A=1;B=2") for VX_ENVIO and
 * the field list for the answers (NULL or "" for the operation's default). */
VX_API vx_status vx_converter(vx_control *control, vx_operacao operation, const char *content,
                              const char *parameter, char **out);
/* Typed method of operation (every operation but VX_ENVIO): a new result
 * handle, freed with vx_resultado_free. */
VX_API vx_status vx_converter_tipo(vx_control *control, vx_operacao operation, const char *xml,
                                   vx_resultado **out);
/* ConverterScriptPersonal: runs the host's Load and Output scripts (names
 * without folder and extension) over xml and returns the Output text. */
VX_API vx_status vx_converter_script_personal(vx_control *control, const char *xml, const char *script_load,
                                              const char *script_output, char **out);

/* --- typed results */

/* A new empty result of the given kind (status SUCESSO, texts empty), to be
 * loaded by the host with vx_resultado_load. */
VX_API vx_status vx_resultado_new(vx_tipo_resultado kind, vx_resultado **out);
/* Loads result text into the result (LoadFromCSV): one record, or for the
 * batch kinds one record per NFS-e or a single ERRO/EMPROCESSAMENTO record. */
VX_API vx_status vx_resultado_load(vx_resultado *result, const char *csv, const char *field_delimiter);
/* Frees a result handle; NULL is allowed. Items taken from a batch stay valid. */
VX_API void vx_resultado_free(vx_resultado *result);
/* Message of the last failed call on this handle, "" after success. */
VX_API const char *vx_resultado_last_error(const vx_resultado *result);

VX_API vx_status vx_resultado_kind(const vx_resultado *result, vx_tipo_resultado *out);
/* VX_SUCESSO, VX_EMPROCESSAMENTO or VX_STATUS_ERRO. */
VX_API vx_status vx_resultado_status(const vx_resultado *result, int32_t *out);
/* The text property named name (exact case: "Motivo", "NumeroProtocolo",
 * "Cnpj", "Xml", ...; "Status" gives the status name). Unknown names are
 * VX_ARGUMENTO_INVALIDO. */
VX_API vx_status vx_resultado_get(vx_resultado *result, const char *name, char **out);
/* Number of text properties of the result, and the name of property index
 * (from 0), in the order of the result's interface. */
VX_API vx_status vx_resultado_property_count(const vx_resultado *result, int32_t *out);
VX_API vx_status vx_resultado_property_name(vx_resultado *result, int32_t index, char **out);

/* Batch kinds and VX_TIPO_RET_CONSULTA (an NFS-e query or a query by RPS,
 * whose own properties are its first NFS-e): number of NFS-e records, and a
 * new handle for record index (from 0). An index out of range is VX_ERRO with
 * the list's message. */
VX_API vx_status vx_resultado_count(vx_resultado *result, int32_t *out);
VX_API vx_status vx_resultado_item(vx_resultado *result, int32_t index, vx_resultado **out);

#ifdef __cplusplus
}
#endif

#endif /* VARNELX_H */

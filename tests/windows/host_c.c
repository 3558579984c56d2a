/* A C host of the control, run under Wine by tests/windows/run.sh:
 *   host_c.exe ESQUEMAS LOTE.tx2 LOTE_RESPOSTA.xml SAIDA_DIR
 * Checks, each printing "ok <name>" or "FALHA <name>: ...":
 *  - the dual interface through its function table and IDispatch::Invoke by
 *    dispatch identifier give the same texts and typed results;
 *  - OnProgress reaches a sink connected through the connection point (the
 *    messages are written to SAIDA_DIR/eventos.txt for comparison with Linux);
 *  - errors are failing results with IErrorInfo / EXCEPINFO carrying the
 *    message (written to SAIDA_DIR/erro_vtable.txt and erro_invoke.txt, UTF-8);
 *  - texts outside the Basic Multilingual Plane survive a property round trip;
 *  - the result classes are creatable and load their text; ListaDeNFes is the
 *    same object at every call, Item a new one;
 *  - two controls on two threads convert at the same time with identical results;
 *  - the members added after the first release: the run limits and ValidarXml
 *    through the function table and by dispatch identifier, ListaDeNFes of an
 *    NFS-e query, LoadFromCSV of the query results, and CancelarExecucao called
 *    from the main (single-threaded) apartment through a proxy while another
 *    apartment's thread runs an endless script in the control.
 * Arguments after SAIDA_DIR: CONSULTA.xml (an NFS-e query answer with two
 * NFS-e), LONGO.tx2 (a batch the schema refuses) and LIMITES_DIR (a city
 * CURITIBA with the scripts Laco, Bom and Sai).
 * Exit status 0 when every check passed. */
#define COBJMACROS
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "VarnelX_h.h"

/* Number of failed checks, which decides the exit status. Just the main thread calls check, so a
   plain int is enough. */
static int falhas = 0;
/* A failed check is counted and the run goes on, so code after a check must itself guard pointers
   that may be null. */
static void check(int ok, const char *name, const char *detail) {
  if (ok)
    printf("ok %s\n", name);
  else {
    printf("FALHA %s: %s\n", name, detail ? detail : "");
    ++falhas;
  }
}

/* Whole file as a BSTR (the file is UTF-8). */
static BSTR read_utf8(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  /* The size comes from seeking to the end; binary mode makes it the exact byte count, so CR LF
     pairs arrive in the BSTR unchanged. */
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *buf = (char *)malloc(n + 1);
  fread(buf, 1, n, f);
  fclose(f);
  /* The first call has no buffer and returns the number of UTF-16 units needed. With an explicit
     byte count no terminator is included; SysAllocStringLen adds one itself. */
  int w = MultiByteToWideChar(CP_UTF8, 0, buf, (int)n, NULL, 0);
  BSTR b = SysAllocStringLen(NULL, w);
  MultiByteToWideChar(CP_UTF8, 0, buf, (int)n, b, w);
  free(buf);
  return b;
}

static BSTR from_utf8(const char *s) {
  /* Length -1 makes the count include the terminator: "abc" gives w = 4, hence a BSTR of 3 units.
     The second call may still write 4, because the allocation has room for the terminator. */
  int w = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
  BSTR b = SysAllocStringLen(NULL, w - 1);
  MultiByteToWideChar(CP_UTF8, 0, s, -1, b, w);
  return b;
}

/* Writes len UTF-16 units as UTF-8. The mode is the caller's: "wb" replaces the file, "ab" adds to
   it. When the file cannot be opened it returns without reporting. */
static void write_utf8(const char *dir, const char *name, const WCHAR *text, UINT len, const char *mode) {
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\%s", dir, name);
  FILE *f = fopen(path, mode);
  if (!f) return;
  int n = WideCharToMultiByte(CP_UTF8, 0, text, (int)len, NULL, 0, NULL, NULL);
  char *buf = (char *)malloc(n + 1);
  WideCharToMultiByte(CP_UTF8, 0, text, (int)len, buf, n, NULL, NULL);
  fwrite(buf, 1, n, f);
  free(buf);
  fclose(f);
}

/* Compares by stored length and not up to the first zero unit, so embedded zeros count.
   SysStringLen gives 0 for a null BSTR, which therefore equals an empty one. */
static int same_bstr(BSTR a, BSTR b) {
  return SysStringLen(a) == SysStringLen(b) && memcmp(a, b, SysStringLen(a) * sizeof(WCHAR)) == 0;
}

/* --- IDispatch helpers --------------------------------------------------- */

static HRESULT put_prop(IDispatch *d, DISPID id, BSTR v) {
  VARIANT arg;
  /* A property put through IDispatch must name its value argument DISPID_PROPERTYPUT. The variant
     merely borrows v: it is not cleared, and the caller still frees the string. */
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS p = {&arg, &named, 1, 1};
  VariantInit(&arg);
  V_VT(&arg) = VT_BSTR;
  V_BSTR(&arg) = v;
  return IDispatch_Invoke(d, id, &IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, NULL, NULL, NULL);
}

/* Calls method/property id with up to two BSTR arguments (first to last). */
static HRESULT call(IDispatch *d, DISPID id, WORD flags, int argc, BSTR a1, BSTR a2, VARIANT *result,
                    EXCEPINFO *ex) {
  VARIANT args[2];
  DISPPARAMS p = {args, NULL, (UINT)argc, 0};
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  /* IDispatch takes arguments last to first, so with two of them a1 goes to args[1] and a2 to
     args[0]. Both are borrowed from the caller. */
  if (argc == 2) {
    V_VT(&args[1]) = VT_BSTR;
    V_BSTR(&args[1]) = a1;
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = a2;
  } else if (argc == 1) {
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = a1;
  }
  /* The result is initialised, not cleared: whatever it held before is dropped without being
     freed, so callers must clear a variant before passing it again. */
  VariantInit(result);
  return IDispatch_Invoke(d, id, &IID_NULL, 0, flags, &p, result, ex, NULL);
}

/* Same as call, for a method with one LONG argument; used for the list's Item, whose index must
   travel as VT_I4. */
static HRESULT call_long(IDispatch *d, DISPID id, LONG v, VARIANT *result) {
  VARIANT arg;
  DISPPARAMS p = {&arg, NULL, 1, 0};
  VariantInit(&arg);
  V_VT(&arg) = VT_I4;
  V_I4(&arg) = v;
  VariantInit(result);
  return IDispatch_Invoke(d, id, &IID_NULL, 0, DISPATCH_METHOD, &p, result, NULL, NULL);
}

/* --- event sink ------------------------------------------------------------ */

typedef struct {
  /* Must stay the first member: the callbacks receive an IDispatch pointer and cast it back to
     Sink. */
  IDispatch iface;
  LONG refs;
  const char *dir;
  int count;
  int wrong;
} Sink;

/* The events interface is a dispinterface, so it has no table of its own and the same IDispatch
   pointer answers for it. A successful answer adds a reference, as COM requires. */
static HRESULT STDMETHODCALLTYPE sink_qi(IDispatch *This, REFIID riid, void **ppv) {
  if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IDispatch) ||
      IsEqualIID(riid, &DIID_IkvoVarnelXEvents)) {
    *ppv = This;
    IDispatch_AddRef(This);
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE sink_addref(IDispatch *This) { return InterlockedIncrement(&((Sink *)This)->refs); }
/* Reaching zero frees nothing, because the sink is a local variable of main. */
static ULONG STDMETHODCALLTYPE sink_release(IDispatch *This) { return InterlockedDecrement(&((Sink *)This)->refs); }
static HRESULT STDMETHODCALLTYPE sink_count(IDispatch *This, UINT *n) {
  *n = 0;
  /* Zero tells callers that no type information is offered, in line with the E_NOTIMPL of the next
     two functions. */
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE sink_info(IDispatch *This, UINT i, LCID l, ITypeInfo **t) { return E_NOTIMPL; }
static HRESULT STDMETHODCALLTYPE sink_ids(IDispatch *This, REFIID r, LPOLESTR *n, UINT c, LCID l, DISPID *d) {
  return E_NOTIMPL;
}
static HRESULT STDMETHODCALLTYPE sink_invoke(IDispatch *This, DISPID id, REFIID r, LCID l, WORD flags,
                                             DISPPARAMS *p, VARIANT *res, EXCEPINFO *ex, UINT *err) {
  Sink *s = (Sink *)This;
  /* Accepts just identifier eb with one BSTR argument. Anything else is counted in wrong, which
     main later requires to be 0, so an event of another shape fails the run. */
  if (id != 0xeb || !p || p->cArgs != 1 || V_VT(&p->rgvarg[0]) != VT_BSTR) {
    ++s->wrong;
    return DISP_E_MEMBERNOTFOUND;
  }
  ++s->count;
  BSTR m = V_BSTR(&p->rgvarg[0]);
  /* The string belongs to the caller of Invoke, so it is written out and not freed. Messages
     accumulate in the file, one per line. */
  write_utf8(s->dir, "eventos.txt", m, SysStringLen(m), "ab");
  write_utf8(s->dir, "eventos.txt", L"\n", 1, "ab");
  return S_OK;
}
/* The order is that of the interface: the three IUnknown methods, GetTypeInfoCount, GetTypeInfo,
   GetIDsOfNames, Invoke. */
static IDispatchVtbl sink_vtbl = {sink_qi, sink_addref, sink_release, sink_count, sink_info, sink_ids, sink_invoke};

/* --- the checks -------------------------------------------------------------- */

static IkvoVarnelX *novo_controle(BSTR esquemas) {
  /* Returns a control set to the example city, with one directory serving both schemas and
     scripts, or NULL when creation fails. The caller releases it. */
  IkvoVarnelX *c = NULL;
  if (FAILED(CoCreateInstance(&CLSID_kvoVarnelX, NULL, CLSCTX_INPROC_SERVER, &IID_IkvoVarnelX, (void **)&c)))
    return NULL;
  BSTR cidade = SysAllocString(L"JOAOPESSOA");
  IkvoVarnelX_put_Cidade(c, cidade);
  IkvoVarnelX_put_DiretorioEsquemas(c, esquemas);
  IkvoVarnelX_put_DiretorioScripts(c, esquemas);
  SysFreeString(cidade);
  return c;
}

/* The description of the thread's error information ("" when there is none). */
static BSTR descricao_do_erro(void) {
  IErrorInfo *ei = NULL;
  BSTR desc = NULL;
  /* GetErrorInfo hands over the thread's error object and clears it, so this must run on the
     thread of the failed call, before another call replaces it; a second reading finds nothing.
     The caller frees the returned string. */
  if (GetErrorInfo(0, &ei) == S_OK) {
    IErrorInfo_GetDescription(ei, &desc);
    IErrorInfo_Release(ei);
  }
  return desc ? desc : SysAllocString(L"");
}

/* --- cancelling from another apartment ----------------------------------------- */

typedef struct {
  /* Borrowed from main, as the structure itself is: it lives on main's stack, so main waits for
     the thread to end before leaving the block. */
  BSTR limites;
  IStream *controle; /* the control, marshalled for the main thread */
  HANDLE pronto;     /* set once the stream is ready */
  HANDLE terminou;   /* set once both conversions returned */
  HANDLE liberado;   /* set once the main thread released its proxy */
  HRESULT laco;      /* the endless script's call */
  BSTR laco_erro;
  BSTR bom;          /* the next conversion's text */
} Cancelamento;

/* Thread that owns the control being cancelled. It publishes the control through a stream, runs
   the endless script, then a normal one on the same control, and stays until main has dropped its
   proxy. */
static DWORD WINAPI converter_sem_fim(void *arg) {
  Cancelamento *k = (Cancelamento *)arg;
  CoInitializeEx(NULL, COINIT_MULTITHREADED);
  IkvoVarnelX *c = NULL;
  CoCreateInstance(&CLSID_kvoVarnelX, NULL, CLSCTX_INPROC_SERVER, &IID_IkvoVarnelX, (void **)&c);
  if (c) {
    BSTR cidade = SysAllocString(L"CURITIBA");
    IkvoVarnelX_put_Cidade(c, cidade);
    IkvoVarnelX_put_DiretorioEsquemas(c, k->limites);
    IkvoVarnelX_put_DiretorioScripts(c, k->limites);
    /* a bound in case the cancel never arrives: the message tells which ended it */
    IkvoVarnelX_put_LimiteTempoScript(c, 20);
    /* An interface pointer may not be passed to another apartment as it is. Marshalling runs here,
       on the owning side; main turns the stream into a proxy. */
    CoMarshalInterThreadInterfaceInStream(&IID_IkvoVarnelX, (IUnknown *)c, &k->controle);
    SysFreeString(cidade);
  }
  /* Set even when no control was created, so main does not sit out its timeout; it then finds a
     null stream, gets no proxy and skips the cancel loop. */
  SetEvent(k->pronto);
  if (c) {
    BSTR xml = SysAllocString(L"<x/>"), laco = SysAllocString(L"Laco"), bom = SysAllocString(L"Bom"),
         sai = SysAllocString(L"Sai"), r = NULL;
    k->laco = IkvoVarnelX_ConverterScriptPersonal(c, xml, laco, sai, &r);
    /* Read straight after the failing call, since the next conversion on this thread could replace
       the error information. */
    k->laco_erro = descricao_do_erro();
    SysFreeString(r);
    /* A second conversion on the same control shows that the cancellation does not stay in force
       after the script it ended. */
    IkvoVarnelX_ConverterScriptPersonal(c, xml, bom, sai, &k->bom);
    SetEvent(k->terminou);
    /* the apartment keeps the control while the main thread holds its proxy */
    WaitForSingleObject(k->liberado, 60000);
    SysFreeString(xml);
    SysFreeString(laco);
    SysFreeString(bom);
    SysFreeString(sai);
    IkvoVarnelX_Release(c);
  }
  CoUninitialize();
  return 0;
}

typedef struct {
  /* The strings are shared by both workers and just read. Each worker has its own structure, so
     its counter iguais needs no lock; main reads it after both threads ended. */
  BSTR esquemas, tx2, esperado;
  int iguais, vezes;
} Trabalho;

static DWORD WINAPI trabalhar(void *arg) {
  Trabalho *t = (Trabalho *)arg;
  CoInitializeEx(NULL, COINIT_MULTITHREADED);
  /* Each worker creates its control in its own thread. If that fails the loop does not run, iguais
     stays 0 and main's check reports it. */
  IkvoVarnelX *c = novo_controle(t->esquemas);
  BSTR vazio = SysAllocString(L"");
  for (int i = 0; c && i < t->vezes; ++i) {
    BSTR r = NULL;
    /* Counts a conversion that succeeded with exactly the text main got earlier on its own
       control; main then expects iguais to equal vezes. */
    if (SUCCEEDED(IkvoVarnelX_ConverterEnvioNFSe(c, t->tx2, vazio, &r)) && same_bstr(r, t->esperado)) ++t->iguais;
    SysFreeString(r);
  }
  SysFreeString(vazio);
  if (c) IkvoVarnelX_Release(c);
  CoUninitialize();
  return 0;
}

int main(int argc, char **argv) {
  /* Seven arguments are needed, argv[1] to argv[7]. Status 2 marks a run that could not start, as
     opposed to 1 for a failed check. */
  if (argc < 8) {
    fprintf(stderr, "uso: host_c ESQUEMAS LOTE.tx2 RESPOSTA_LOTE.xml SAIDA_DIR CONSULTA.xml LONGO.tx2 LIMITES_DIR\n");
    return 2;
  }
  const char *dir = argv[4];
  /* The host's main thread is a single-threaded apartment, as in a form-based
   * program; the two worker threads below join the multithreaded apartment. */
  CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  BSTR esquemas = from_utf8(argv[1]);
  BSTR tx2 = read_utf8(argv[2]);
  BSTR lote = read_utf8(argv[3]);
  BSTR consulta = read_utf8(argv[5]);
  BSTR longo = read_utf8(argv[6]);
  BSTR limites = from_utf8(argv[7]);
  BSTR vazio = SysAllocString(L"");
  if (!tx2 || !lote || !consulta || !longo) {
    fprintf(stderr, "entrada ilegível\n");
    return 2;
  }

  IkvoVarnelX *c = novo_controle(esquemas);
  check(c != NULL, "CoCreateInstance kvoVarnelX / IkvoVarnelX", "não criou");
  if (!c) return 1;
  IDispatch *d = NULL;
  /* The same object seen as IDispatch: c is used for calls through the function table and d for
     calls by identifier, so the two paths can be compared. */
  IkvoVarnelX_QueryInterface(c, &IID_IDispatch, (void **)&d);

  /* defaults and a property through both paths */
  BSTR s = NULL;
  IkvoVarnelX_get_DelimitadorDaLinha(c, &s);
  check(s && wcscmp(s, L"\r\n") == 0, "DelimitadorDaLinha CR LF", NULL);
  SysFreeString(s);
  VARIANT v;
  call(d, 0xd3, DISPATCH_PROPERTYGET, 0, NULL, NULL, &v, NULL);
  check(V_VT(&v) == VT_BSTR && wcscmp(V_BSTR(&v), L";") == 0, "DelimitadorDoCampo por Invoke (d3)", NULL);
  VariantClear(&v);

  /* a text outside the BMP and a lone surrogate-free mix survive the round trip */
  BSTR fora = SysAllocString(L"S\u00e3o \U0001F600 \U00010348 \u20ac");
  /* Written by identifier and read back through the table. The city serves as a plain text
     property here; characters such as U+1F600 take two UTF-16 units, which both directions must
     preserve. */
  put_prop(d, 0xcf, fora);
  IkvoVarnelX_get_Cidade(c, &s);
  check(same_bstr(s, fora), "BSTR fora do BMP ida e volta", NULL);
  SysFreeString(s);
  SysFreeString(fora);
  BSTR cidade = SysAllocString(L"JOAOPESSOA");
  /* Puts the example's city back, since the conversions below depend on it. */
  IkvoVarnelX_put_Cidade(c, cidade);

  /* the batch through the function table and through Invoke (c9) */
  BSTR xml_vt = NULL;
  /* This text is the reference for the rest of the run: the Invoke path, the run with a sink, the
     validated run and the two worker threads are compared with it. It is freed at the very end. */
  HRESULT hr = IkvoVarnelX_ConverterEnvioNFSe(c, tx2, vazio, &xml_vt);
  check(SUCCEEDED(hr) && SysStringLen(xml_vt) > 0, "ConverterEnvioNFSe pela tabela", NULL);
  hr = call(d, 0xc9, DISPATCH_METHOD, 2, tx2, vazio, &v, NULL);
  check(SUCCEEDED(hr) && V_VT(&v) == VT_BSTR && same_bstr(V_BSTR(&v), xml_vt),
        "ConverterEnvioNFSe por Invoke (c9) igual à tabela", NULL);
  VariantClear(&v);
  if (xml_vt) write_utf8(dir, "envio.xml", xml_vt, SysStringLen(xml_vt), "wb");

  /* the batch answer, typed, both paths */
  IkvoRetConsultaLoteNFSe *r = NULL;
  hr = IkvoVarnelX_ConverterRetConsultarLoteNFSeTipo(c, lote, &r);
  check(SUCCEEDED(hr) && r, "ConverterRetConsultarLoteNFSeTipo pela tabela", NULL);
  hr = call(d, 0xe7, DISPATCH_METHOD, 1, lote, NULL, &v, NULL);
  check(SUCCEEDED(hr) && V_VT(&v) == VT_DISPATCH, "ConverterRetConsultarLoteNFSeTipo por Invoke (e7)", NULL);
  if (r && V_VT(&v) == VT_DISPATCH) {
    /* Borrowed from v without a reference of its own, so v must not be cleared before the last use
       of rd. */
    IDispatch *rd = V_DISPATCH(&v);
    IkvoListRetConsultaNFSe *l1 = NULL, *l2 = NULL;
    IkvoRetConsultaLoteNFSe_get_ListaDeNFes(r, &l1);
    /* Each getter call returns a reference of its own even when the object is the same, so l1 and
       l2 are both released below. */
    IkvoRetConsultaLoteNFSe_get_ListaDeNFes(r, &l2);
    check(l1 && l1 == l2, "ListaDeNFes é o mesmo objeto a cada chamada", NULL);
    LONG n1 = -1;
    IkvoListRetConsultaNFSe_Count(l1, &n1);
    VARIANT lv, cv;
    /* Reaches the list by identifiers alone: property e4 of the answer gives the list in lv, then
       method e7 of that list gives the count in cv. The example answer holds three NFS-e. */
    call(rd, 0xe4, DISPATCH_PROPERTYGET, 0, NULL, NULL, &lv, NULL);
    call(V_DISPATCH(&lv), 0xe7, DISPATCH_METHOD, 0, NULL, NULL, &cv, NULL);
    check(n1 == 3 && V_VT(&cv) == VT_I4 && V_I4(&cv) == n1, "Count pela tabela e por Invoke (e4, e7)", NULL);
    int iguais = 1;
    for (LONG i = 0; i < n1; ++i) {
      IkvoRetConsultaNFSe *a = NULL, *b = NULL;
      IkvoListRetConsultaNFSe_Item(l1, i, &a);
      IkvoListRetConsultaNFSe_Item(l1, i, &b);
      /* Both objects are still held when compared, so different addresses prove different objects;
         had a been released first, b could have reused its address. */
      if (!a || !b || a == b) iguais = 0;
      VARIANT iv;
      call_long(V_DISPATCH(&lv), 0xe6, i, &iv);
      /* every property by its dispid against the table's getter */
      static const DISPID ids[] = {0xd5, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf, 0xe0, 0xe1, 0xe2, 0xe3, 0x12d};
      /* Matched with ids by position, so both arrays must keep the same order: index 5 is dc and
         get_NumeroNFSe. Status (d6) is left out because it is an enumeration and not a BSTR; it is
         compared after the loop. */
      HRESULT(STDMETHODCALLTYPE * getters[14])(IkvoRetConsultaNFSe *, BSTR *) = {
          a->lpVtbl->get_Motivo,           a->lpVtbl->get_Cnpj,         a->lpVtbl->get_InscMunicipal,
          a->lpVtbl->get_SerieRps,         a->lpVtbl->get_NumeroRps,    a->lpVtbl->get_NumeroNFSe,
          a->lpVtbl->get_DataEmissaoNFSe,  a->lpVtbl->get_CodVerificacao, a->lpVtbl->get_Situacao,
          a->lpVtbl->get_DataCancelamento, a->lpVtbl->get_ChaveCancelamento, a->lpVtbl->get_Xml,
          a->lpVtbl->get_Tipo,             a->lpVtbl->get_DataAutorizacao};
      for (int k = 0; k < 14; ++k) {
        BSTR x = NULL;
        VARIANT y;
        getters[k](a, &x);
        call(V_DISPATCH(&iv), ids[k], DISPATCH_PROPERTYGET, 0, NULL, NULL, &y, NULL);
        if (V_VT(&y) != VT_BSTR || !same_bstr(x, V_BSTR(&y))) iguais = 0;
        if (k == 5 && SysStringLen(x) == 0) iguais = 0; /* NumeroNFSe is filled */
        SysFreeString(x);
        VariantClear(&y);
      }
      /* Starts at ERRO so that a getter which writes nothing fails the comparison with SUCESSO.
         Through Invoke the enumeration arrives as VT_I4. */
      kvoStatusProcess st = ERRO;
      VARIANT y;
      IkvoRetConsultaNFSe_get_Status(a, &st);
      call(V_DISPATCH(&iv), 0xd6, DISPATCH_PROPERTYGET, 0, NULL, NULL, &y, NULL);
      if (st != SUCESSO || V_VT(&y) != VT_I4 || V_I4(&y) != SUCESSO) iguais = 0;
      VariantClear(&iv);
      IkvoRetConsultaNFSe_Release(a);
      IkvoRetConsultaNFSe_Release(b);
    }
    check(iguais, "itens: objetos novos a cada Item, propriedades iguais pela tabela e por Invoke", NULL);
    IkvoRetConsultaNFSe *fora = NULL;
    /* Indexes run from 0 to Count-1, so n1, here 3, is the first one outside. The call must fail,
       leave the pointer null and name the index in its message. */
    hr = IkvoListRetConsultaNFSe_Item(l1, n1, &fora);
    IErrorInfo *ie = NULL;
    BSTR id = NULL;
    if (FAILED(hr) && GetErrorInfo(0, &ie) == S_OK) {
      IErrorInfo_GetDescription(ie, &id);
      IErrorInfo_Release(ie);
    }
    check(FAILED(hr) && !fora && id && wcscmp(id, L"\x00cdndice da lista fora dos limites (3)") == 0,
          "Item fora de 0..Count-1: erro de índice da lista", NULL);
    SysFreeString(id);
    VariantClear(&cv);
    VariantClear(&lv);
    IkvoListRetConsultaNFSe_Release(l1);
    IkvoListRetConsultaNFSe_Release(l2);
  }
  VariantClear(&v);
  if (r) IkvoRetConsultaLoteNFSe_Release(r);

  /* an NFS-e query: the first NFS-e on the object, every one in ListaDeNFes */
  IkvoRetConsultaNFSe *q = NULL;
  hr = IkvoVarnelX_ConverterRetConsultarNFSeTipo(c, consulta, &q);
  check(SUCCEEDED(hr) && q, "ConverterRetConsultarNFSeTipo", NULL);
  if (q) {
    IkvoListRetConsultaNFSe *l1 = NULL, *l2 = NULL;
    IkvoRetConsultaNFSe_get_ListaDeNFes(q, &l1);
    IDispatch *qd = NULL;
    IkvoRetConsultaNFSe_QueryInterface(q, &IID_IDispatch, (void **)&qd);
    VARIANT lv;
    call(qd, 0x134, DISPATCH_PROPERTYGET, 0, NULL, NULL, &lv, NULL);
    /* The variant holds an IDispatch pointer. It is queried for the list interface first, so that
       the comparison with l1 is between pointers of the same interface. */
    if (V_VT(&lv) == VT_DISPATCH && V_DISPATCH(&lv))
      IDispatch_QueryInterface(V_DISPATCH(&lv), &IID_IkvoListRetConsultaNFSe, (void **)&l2);
    check(l1 && l1 == l2, "consulta: ListaDeNFes pela tabela e por Invoke (134), o mesmo objeto", NULL);
    LONG n = -1;
    if (l1) IkvoListRetConsultaNFSe_Count(l1, &n);
    BSTR primeira = NULL, segunda = NULL, propria = NULL;
    IkvoRetConsultaNFSe *a = NULL, *b = NULL;
    if (l1) IkvoListRetConsultaNFSe_Item(l1, 0, &a);
    if (l1) IkvoListRetConsultaNFSe_Item(l1, 1, &b);
    if (a) IkvoRetConsultaNFSe_get_NumeroNFSe(a, &primeira);
    if (b) IkvoRetConsultaNFSe_get_NumeroNFSe(b, &segunda);
    IkvoRetConsultaNFSe_get_NumeroNFSe(q, &propria);
    /* The second number must differ from the object's own; otherwise a list repeating the first
       NFS-e twice would pass too. */
    check(n == 2 && primeira && propria && SysStringLen(propria) > 0 && same_bstr(primeira, propria) && segunda &&
              !same_bstr(segunda, propria),
          "consulta: duas NFS-e na lista, a primeira é a do próprio objeto", NULL);
    SysFreeString(primeira);
    SysFreeString(segunda);
    SysFreeString(propria);
    if (a) IkvoRetConsultaNFSe_Release(a);
    if (b) IkvoRetConsultaNFSe_Release(b);
    if (l1) IkvoListRetConsultaNFSe_Release(l1);
    if (l2) IkvoListRetConsultaNFSe_Release(l2);
    VariantClear(&lv);
    if (qd) IDispatch_Release(qd);
    IkvoRetConsultaNFSe_Release(q);
  }
  /* LoadFromCSV of host-created query results fills their lists */
  {
    IkvoRetConsultaNFSe *nq = NULL;
    IkvoRetConsultaLoteNFSe *nl = NULL;
    CoCreateInstance(&CLSID_kvoRetConsultaNFSe, NULL, CLSCTX_INPROC_SERVER, &IID_IkvoRetConsultaNFSe, (void **)&nq);
    CoCreateInstance(&CLSID_kvoRetConsultaLoteNFSe, NULL, CLSCTX_INPROC_SERVER, &IID_IkvoRetConsultaLoteNFSe,
                     (void **)&nl);
    /* Two records separated by CR LF, with seven fields each. The last field of the first record,
       321, is expected back as NumeroNFSe of the query object, and both records must appear in
       each list. */
    BSTR csv = SysAllocString(L"SUCESSO;;1;2;A;101;321\r\nSUCESSO;;1;2;A;102;322\r\n"), dl = SysAllocString(L";");
    LONG nn = -1, nlote = -1;
    IkvoListRetConsultaNFSe *lq = NULL, *ll = NULL;
    BSTR num = NULL;
    /* E_FAIL stands in for an object that could not be created, so the check fails without a call
       through a null pointer. */
    HRESULT h1 = nq ? IkvoRetConsultaNFSe_LoadFromCSV(nq, csv, dl) : E_FAIL;
    HRESULT h2 = nl ? IkvoRetConsultaLoteNFSe_LoadFromCSV(nl, csv, dl) : E_FAIL;
    if (nq) IkvoRetConsultaNFSe_get_ListaDeNFes(nq, &lq);
    if (nl) IkvoRetConsultaLoteNFSe_get_ListaDeNFes(nl, &ll);
    if (lq) IkvoListRetConsultaNFSe_Count(lq, &nn);
    if (ll) IkvoListRetConsultaNFSe_Count(ll, &nlote);
    if (nq) IkvoRetConsultaNFSe_get_NumeroNFSe(nq, &num);
    check(SUCCEEDED(h1) && SUCCEEDED(h2) && nn == 2 && nlote == 2 && num && wcscmp(num, L"321") == 0,
          "LoadFromCSV de kvoRetConsultaNFSe e kvoRetConsultaLoteNFSe enche ListaDeNFes", NULL);
    SysFreeString(num);
    SysFreeString(csv);
    SysFreeString(dl);
    if (lq) IkvoListRetConsultaNFSe_Release(lq);
    if (ll) IkvoListRetConsultaNFSe_Release(ll);
    if (nq) IkvoRetConsultaNFSe_Release(nq);
    if (nl) IkvoRetConsultaLoteNFSe_Release(nl);
  }

  /* run limits and ValidarXml: defaults, by dispatch identifier and by the table */
  {
    /* The starting values differ from the expected defaults, so a getter that leaves its output
       untouched is noticed. */
    double tempo = -1;
    LONG texto = -1, array = -1;
    VARIANT_BOOL validar = VARIANT_TRUE;
    IkvoVarnelX_get_LimiteTempoScript(c, &tempo);
    IkvoVarnelX_get_LimiteTamanhoTexto(c, &texto);
    IkvoVarnelX_get_LimiteTamanhoArray(c, &array);
    IkvoVarnelX_get_ValidarXml(c, &validar);
    /* 268435456 is 256 times 1024 times 1024, and 16777216 is 16 times 1024 times 1024. */
    check(tempo == 120 && texto == 268435456 && array == 16777216 && validar == VARIANT_FALSE,
          "limites e ValidarXml: valores padrão", NULL);
    VARIANT arg, res;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p = {&arg, &named, 1, 1};
    /* One variant serves the three puts by changing its type. None of the types used owns memory,
       so no clearing is needed between them. */
    VariantInit(&arg);
    V_VT(&arg) = VT_R8;
    V_R8(&arg) = 2.5;
    HRESULT h1 = IDispatch_Invoke(d, 0x12e, &IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, NULL, NULL, NULL);
    V_VT(&arg) = VT_I4;
    V_I4(&arg) = 4096;
    HRESULT h2 = IDispatch_Invoke(d, 0x130, &IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, NULL, NULL, NULL);
    V_VT(&arg) = VT_BOOL;
    V_BOOL(&arg) = VARIANT_TRUE;
    HRESULT h3 = IDispatch_Invoke(d, 0x133, &IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, NULL, NULL, NULL);
    IkvoVarnelX_get_LimiteTempoScript(c, &tempo);
    IkvoVarnelX_get_LimiteTamanhoArray(c, &array);
    IkvoVarnelX_get_ValidarXml(c, &validar);
    /* The opposite direction: written through the table, then read by identifier 12f. */
    IkvoVarnelX_put_LimiteTamanhoTexto(c, 65536);
    call(d, 0x12f, DISPATCH_PROPERTYGET, 0, NULL, NULL, &res, NULL);
    check(SUCCEEDED(h1) && SUCCEEDED(h2) && SUCCEEDED(h3) && tempo == 2.5 && array == 4096 &&
              validar == VARIANT_TRUE && V_VT(&res) == VT_I4 && V_I4(&res) == 65536,
          "limites e ValidarXml gravados por Invoke (12e, 130, 133) e lidos pela tabela, e vice-versa", NULL);
    /* The refusal must leave the earlier value: 4096, written through Invoke above, is read again
       after the failed put. */
    hr = IkvoVarnelX_put_LimiteTamanhoArray(c, -1);
    BSTR desc = descricao_do_erro();
    IkvoVarnelX_get_LimiteTamanhoArray(c, &array);
    check(FAILED(hr) && wcscmp(desc, L"Limite de tamanho de array do script inv\x00e1lido") == 0 && array == 4096,
          "limite negativo recusado com a mensagem, o valor anterior fica", NULL);
    SysFreeString(desc);
    /* The small limits are undone before the next conversions, which would otherwise run under
       2.5, 65536 and 4096. */
    IkvoVarnelX_put_LimiteTempoScript(c, 120);
    IkvoVarnelX_put_LimiteTamanhoTexto(c, 268435456);
    IkvoVarnelX_put_LimiteTamanhoArray(c, 16777216);

    /* ValidarXml on: the example converts as before, a name too long is refused */
    BSTR bom = NULL, ruim = NULL;
    BSTR cidade_ok = SysAllocString(L"JOAOPESSOA");
    IkvoVarnelX_put_Cidade(c, cidade_ok);
    SysFreeString(cidade_ok);
    HRESULT hb = IkvoVarnelX_ConverterEnvioNFSe(c, tx2, vazio, &bom);
    /* ValidarXml is still on from the put through identifier 133. The failing conversion comes
       second, so the error read next is its own and not affected by a later call. */
    HRESULT hm = IkvoVarnelX_ConverterEnvioNFSe(c, longo, vazio, &ruim);
    desc = descricao_do_erro();
    check(SUCCEEDED(hb) && same_bstr(bom, xml_vt), "ValidarXml: o documento válido sai igual", NULL);
    check(FAILED(hm) && !ruim && wcsstr(desc, L"Tomador/RazaoSocial: 160 caracteres, m\x00e1ximo 150"),
          "ValidarXml: o documento inválido falha com a mensagem do campo", NULL);
    SysFreeString(desc);
    SysFreeString(bom);
    /* Converting the same batch with the property off shows that the refusal came from the
       validation and not from the conversion itself. */
    IkvoVarnelX_put_ValidarXml(c, VARIANT_FALSE);
    hm = IkvoVarnelX_ConverterEnvioNFSe(c, longo, vazio, &ruim);
    check(SUCCEEDED(hm) && ruim, "ValidarXml desligado: o mesmo lote converte", NULL);
    SysFreeString(ruim);
    check(SUCCEEDED(IkvoVarnelX_LimparCaches(c)) && SUCCEEDED(call(d, 0x132, DISPATCH_METHOD, 0, NULL, NULL, &res, NULL)),
          "LimparCaches pela tabela e por Invoke (132)", NULL);
    VariantClear(&res);
  }

  /* CancelarExecucao from this single-threaded apartment, through a proxy, while a
   * thread of the multithreaded apartment runs an endless script in the control */
  {
    /* The events are manual-reset and start unset. Once set they stay so, which lets a wait
       succeed even if it begins after the other thread signalled. */
    Cancelamento k = {limites, NULL, CreateEventW(NULL, TRUE, FALSE, NULL), CreateEventW(NULL, TRUE, FALSE, NULL),
                      CreateEventW(NULL, TRUE, FALSE, NULL), S_OK, NULL, NULL};
    HANDLE t = CreateThread(NULL, 0, converter_sem_fim, &k, 0, NULL);
    WaitForSingleObject(k.pronto, 60000);
    IkvoVarnelX *proxy = NULL;
    /* Turns the stream into a pointer valid in this apartment and releases the stream, so it can
       be done once. */
    if (k.controle) CoGetInterfaceAndReleaseStream(k.controle, &IID_IkvoVarnelX, (void **)&proxy);
    check(proxy != NULL, "controle de outro apartamento por um proxy", NULL);
    /* a request that arrives before the conversion starts is forgotten: ask
     * again until the conversion has ended */
    int pedidos = 0;
    HRESULT hc = S_OK;
    /* Each round waits up to 100 ms for the thread to finish and then asks for cancellation again.
       The cap of 1000 requests bounds the waiting to roughly 100 seconds plus the time of the
       calls. */
    while (proxy && WaitForSingleObject(k.terminou, 100) == WAIT_TIMEOUT && pedidos < 1000) {
      hc = IkvoVarnelX_CancelarExecucao(proxy);
      if (FAILED(hc)) break;
      ++pedidos;
    }
    /* The proxy goes first and the event after it: on that event the thread releases the control
       and leaves the apartment the proxy depends on. */
    if (proxy) IkvoVarnelX_Release(proxy);
    SetEvent(k.liberado);
    /* The thread writes into k until it ends, so its results are read and its events closed after
       this wait. */
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    char detalhe[512] = "";
    /* The script's message becomes the detail of a failed check, which shows whether something
       other than the cancellation, such as the time limit, ended it. */
    if (k.laco_erro) WideCharToMultiByte(CP_UTF8, 0, k.laco_erro, -1, detalhe, sizeof detalhe, NULL, NULL);
    check(SUCCEEDED(hc) && FAILED(k.laco) && k.laco_erro &&
              wcsstr(k.laco_erro, L"Execu\x00e7\x00e3o do script cancelada") != NULL,
          "CancelarExecucao por proxy encerra o script sem fim", detalhe);
    check(k.bom && wcscmp(k.bom, L"bom") == 0, "o controle cancelado converte de novo", NULL);
    SysFreeString(k.laco_erro);
    SysFreeString(k.bom);
    CloseHandle(k.pronto);
    CloseHandle(k.terminou);
    CloseHandle(k.liberado);
  }

  /* events through the connection point */
  IConnectionPointContainer *cpc = NULL;
  IConnectionPoint *cp = NULL;
  /* Starts with one reference, main's own, and both counters at 0. */
  Sink sink = {{&sink_vtbl}, 1, dir, 0, 0};
  DWORD cookie = 0;
  IkvoVarnelX_QueryInterface(c, &IID_IConnectionPointContainer, (void **)&cpc);
  if (cpc) IConnectionPointContainer_FindConnectionPoint(cpc, &DIID_IkvoVarnelXEvents, &cp);
  /* The connection point receives the sink as IUnknown and returns in cookie the number that
     Unadvise needs to end this connection. */
  hr = cp ? IConnectionPoint_Advise(cp, (IUnknown *)&sink.iface, &cookie) : E_FAIL;
  check(SUCCEEDED(hr), "Advise no ponto de conexão IkvoVarnelXEvents", NULL);
  BSTR x2 = NULL;
  IkvoVarnelX_ConverterEnvioNFSe(c, tx2, vazio, &x2);
  check(sink.count > 0 && sink.wrong == 0, "OnProgress (eb) chega ao coletor", NULL);
  /* Having a listener must not alter the converted text. */
  check(same_bstr(x2, xml_vt), "conversão com coletor igual à sem coletor", NULL);
  SysFreeString(x2);
  if (cp) {
    IConnectionPoint_Unadvise(cp, cookie);
    /* The count is taken after Unadvise, so a message from the next conversion that still reached
       the sink would show as a difference. */
    int antes = sink.count;
    IkvoVarnelX_ConverterEnvioNFSe(c, tx2, vazio, &x2);
    SysFreeString(x2);
    check(sink.count == antes, "sem coletor as mensagens são descartadas", NULL);
    IConnectionPoint_Release(cp);
  }
  if (cpc) IConnectionPointContainer_Release(cpc);
  IProvideClassInfo2 *pci = NULL;
  GUID src;
  IkvoVarnelX_QueryInterface(c, &IID_IProvideClassInfo2, (void **)&pci);
  /* The order of the conditions matters: src is compared after GetGUID succeeded, because until
     then it is not initialised. */
  check(pci && SUCCEEDED(IProvideClassInfo2_GetGUID(pci, GUIDKIND_DEFAULT_SOURCE_DISP_IID, &src)) &&
            IsEqualGUID(&src, &DIID_IkvoVarnelXEvents),
        "IProvideClassInfo2 indica IkvoVarnelXEvents", NULL);
  if (pci) IProvideClassInfo2_Release(pci);

  /* errors: failing result, IErrorInfo (table) and EXCEPINFO (Invoke) */
  BSTR inexistente = SysAllocString(L"CIDADEINEXISTENTE");
  IkvoVarnelX_put_Cidade(c, inexistente);
  BSTR nada = NULL;
  /* The city set above has no schemas, so the conversion must fail, with the output pointer still
     null and the reason in the thread's error information. */
  hr = IkvoVarnelX_ConverterEnvioNFSe(c, tx2, vazio, &nada);
  IErrorInfo *ei = NULL;
  BSTR desc = NULL;
  if (FAILED(hr) && GetErrorInfo(0, &ei) == S_OK) {
    IErrorInfo_GetDescription(ei, &desc);
    IErrorInfo_Release(ei);
  }
  check(FAILED(hr) && nada == NULL && desc, "erro pela tabela: HRESULT de falha e IErrorInfo", NULL);
  if (desc) write_utf8(dir, "erro_vtable.txt", desc, SysStringLen(desc), "wb");
  EXCEPINFO ex;
  /* Zeroed so that the strings can be tested and freed below even if Invoke does not fill them;
     SysFreeString accepts null. */
  memset(&ex, 0, sizeof ex);
  hr = call(d, 0xc9, DISPATCH_METHOD, 2, tx2, vazio, &v, &ex);
  check(hr == DISP_E_EXCEPTION && ex.bstrDescription && desc && same_bstr(ex.bstrDescription, desc),
        "erro por Invoke: DISP_E_EXCEPTION com a mesma descrição", NULL);
  if (ex.bstrDescription) write_utf8(dir, "erro_invoke.txt", ex.bstrDescription, SysStringLen(ex.bstrDescription), "wb");
  /* The caller of Invoke owns the three strings of EXCEPINFO and must free them. */
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrHelpFile);
  SysFreeString(desc);
  BSTR depois = NULL;
  IkvoVarnelX_get_Cidade(c, &depois);
  check(depois && wcscmp(depois, L"CIDADEINEXISTENTE") == 0, "propriedades intactas após o erro", NULL);
  SysFreeString(depois);
  SysFreeString(inexistente);

  /* creatable result classes */
  IkvoRetEnvioNFSe *env = NULL;
  hr = CoCreateInstance(&CLSID_kvoRetEnvioNFSe, NULL, CLSCTX_INPROC_SERVER, &IID_IkvoRetEnvioNFSe, (void **)&env);
  if (env) {
    BSTR csv = SysAllocString(L"SUCESSO;;20240305001"), dl = SysAllocString(L";"), p = NULL;
    kvoStatusProcess st = ERRO;
    IkvoRetEnvioNFSe_LoadFromCSV(env, csv, dl);
    IkvoRetEnvioNFSe_get_NumeroProtocolo(env, &p);
    IkvoRetEnvioNFSe_get_Status(env, &st);
    check(p && wcscmp(p, L"20240305001") == 0 && st == SUCESSO, "kvoRetEnvioNFSe criável, LoadFromCSV", NULL);
    SysFreeString(p);
    SysFreeString(csv);
    /* Status names are matched with their case: "SUCESSO" loaded above, while "sucesso" must be
       refused with a message. */
    csv = SysAllocString(L"sucesso;x;1");
    hr = IkvoRetEnvioNFSe_LoadFromCSV(env, csv, dl);
    desc = NULL;
    /* Error information is asked for after a failure alone; E_FAIL marks that it was not obtained
       and appears in the detail printed by the check. */
    HRESULT got = FAILED(hr) ? GetErrorInfo(0, &ei) : E_FAIL;
    if (got == S_OK) {
      IErrorInfo_GetDescription(ei, &desc);
      IErrorInfo_Release(ei);
    }
    char d[64];
    snprintf(d, sizeof d, "hr=%08lx GetErrorInfo=%08lx", (unsigned long)hr, (unsigned long)got);
    check(FAILED(hr) && desc, "status desconhecido: erro com mensagem", d);
    if (desc) write_utf8(dir, "erro_status.txt", desc, SysStringLen(desc), "wb");
    SysFreeString(desc);
    SysFreeString(csv);
    SysFreeString(dl);
    IkvoRetEnvioNFSe_Release(env);
  } else {
    check(0, "kvoRetEnvioNFSe criável, LoadFromCSV", "CoCreateInstance falhou");
  }
  /* Paired by index with itfs below: each class is created directly with its own interface. An
     addition needs an entry in both arrays and a larger loop bound. */
  static const CLSID *const classes[] = {&CLSID_kvoRetCustom, &CLSID_kvoRetConsultaNFSe, &CLSID_kvoRetConsultaLoteNFSe,
                                          &CLSID_kvoRetCancelaNFSe, &CLSID_kvoListRetConsultaNFSe,
                                          &CLSID_kvoRetEnvioSincronoNFSe};
  static const IID *const itfs[] = {&IID_IkvoRetCustom, &IID_IkvoRetConsultaNFSe, &IID_IkvoRetConsultaLoteNFSe,
                                     &IID_IkvoRetCancelaNFSe, &IID_IkvoListRetConsultaNFSe,
                                     &IID_IkvoRetEnvioSincronoNFSe};
  int criadas = 1;
  for (int i = 0; i < 6; ++i) {
    IUnknown *u = NULL;
    if (FAILED(CoCreateInstance(classes[i], NULL, CLSCTX_INPROC_SERVER, itfs[i], (void **)&u)) || !u)
      criadas = 0;
    else
      IUnknown_Release(u);
  }
  check(criadas, "as demais classes de resultado são criáveis com a sua interface", NULL);
  IkvoRetEnvioSincronoNFSe *sinc = NULL;
  IkvoRetConsultaLoteNFSe *comolote = NULL;
  CoCreateInstance(&CLSID_kvoRetEnvioSincronoNFSe, NULL, CLSCTX_INPROC_SERVER, &IID_IkvoRetEnvioSincronoNFSe,
                   (void **)&sinc);
  /* The synchronous answer must also be usable where a batch query answer is expected, so it is
     asked for that interface. */
  if (sinc) IkvoRetEnvioSincronoNFSe_QueryInterface(sinc, &IID_IkvoRetConsultaLoteNFSe, (void **)&comolote);
  check(comolote != NULL, "IkvoRetEnvioSincronoNFSe responde como IkvoRetConsultaLoteNFSe", NULL);
  if (comolote) IkvoRetConsultaLoteNFSe_Release(comolote);
  if (sinc) IkvoRetEnvioSincronoNFSe_Release(sinc);

  /* two controls on two threads at the same time */
  Trabalho t[2] = {{esquemas, tx2, xml_vt, 0, 8}, {esquemas, tx2, xml_vt, 0, 8}};
  HANDLE h[2];
  /* Both threads are started before the wait, so the two controls convert side by side. The input
     strings they share stay allocated until the end of main. */
  for (int i = 0; i < 2; ++i) h[i] = CreateThread(NULL, 0, trabalhar, &t[i], 0, NULL);
  WaitForMultipleObjects(2, h, TRUE, INFINITE);
  CloseHandle(h[0]);
  CloseHandle(h[1]);
  check(t[0].iguais == 8 && t[1].iguais == 8, "dois controles em duas threads: resultados idênticos", NULL);

  /* Main's last references to the control. They must go before the unload check below, which
     expects S_OK with no object left. */
  IDispatch_Release(d);
  IkvoVarnelX_Release(c);

  /* every object released: the server may be unloaded; a locked factory keeps it */
  HMODULE ocx = GetModuleHandleA("VarnelX.ocx");
  HRESULT(STDAPICALLTYPE * can_unload)(void) =
      ocx ? (HRESULT(STDAPICALLTYPE *)(void))(void *)GetProcAddress(ocx, "DllCanUnloadNow") : NULL;
  IClassFactory *cf = NULL;
  HRESULT livre = can_unload ? can_unload() : E_FAIL, travado = E_FAIL, solto = E_FAIL;
  if (can_unload && SUCCEEDED(CoGetClassObject(&CLSID_kvoVarnelX, CLSCTX_INPROC_SERVER, NULL, &IID_IClassFactory,
                                               (void **)&cf))) {
    IClassFactory_LockServer(cf, TRUE);
    /* The factory is released while the lock stays, so the S_FALSE expected next can come from the
       lock alone. A new factory is then obtained to undo it. */
    IClassFactory_Release(cf);
    travado = can_unload();
    if (SUCCEEDED(CoGetClassObject(&CLSID_kvoVarnelX, CLSCTX_INPROC_SERVER, NULL, &IID_IClassFactory,
                                   (void **)&cf))) {
      IClassFactory_LockServer(cf, FALSE);
      IClassFactory_Release(cf);
      solto = can_unload();
    }
  }
  check(livre == S_OK && travado == S_FALSE && solto == S_OK,
        "DllCanUnloadNow: S_OK sem objetos, S_FALSE enquanto LockServer trava", NULL);
  SysFreeString(xml_vt);
  SysFreeString(cidade);
  SysFreeString(esquemas);
  SysFreeString(tx2);
  SysFreeString(lote);
  SysFreeString(consulta);
  SysFreeString(longo);
  SysFreeString(limites);
  SysFreeString(vazio);
  CoUninitialize();
  /* Under Wine this process now and then does not finish after main returns
   * (every check above already done and printed); the verdict is handed to
   * the system directly. See docs/windows.md. */
  fflush(stdout);
  /* TerminateProcess skips the C runtime's own flushing of its streams, hence the explicit flush
     just before it. The return below matters just if the call fails. */
  TerminateProcess(GetCurrentProcess(), falhas ? 1 : 0);
  return falhas ? 1 : 0;
}

// COM classes of the control and of the result objects.
#ifdef _WIN32

#include "control/com/kvoVarnelXCom.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "control/kvoVarnelImp.h"

namespace kvo::com_surface {

namespace {

using ::com::FromBstr;
using ::com::Guard;
using ::com::ToBstr;

// --- one member, from COM to C++ and back ------------------------------------------
//
// Every member of every class below goes through Answer: the out parameter is
// checked and emptied, the body runs under the error guard (an error becomes a
// failing result with IErrorInfo), and what the body returns is handed out in
// the out parameter's type. Forward and ForwardValue build the body from a
// member of the C++ object, with the COM arguments converted by In.

// Where an error of a member is reported from: the interface and the ProgID.
struct TSource {
  const IID& Iid;
  const wchar_t* Name;
};

// A COM argument as the C++ members take it.
std::string In(BSTR aValue) { return FromBstr(aValue); }
bool In(VARIANT_BOOL aValue) { return aValue != VARIANT_FALSE; }
template <class T>
  requires std::is_arithmetic_v<T>
T In(T aValue) {
  return aValue;
}

// A C++ value into an out parameter.
void Out(BSTR* aOut, const std::string& aText) {
  *aOut = ToBstr(aText);
  if (!*aOut) throw std::bad_alloc();  // E_OUTOFMEMORY
}
void Out(VARIANT_BOOL* aOut, bool aValue) { *aOut = aValue ? VARIANT_TRUE : VARIANT_FALSE; }
void Out(double* aOut, double aValue) { *aOut = aValue; }
void Out(LONG* aOut, std::int64_t aValue) {
  if (aValue < std::numeric_limits<LONG>::min() || aValue > std::numeric_limits<LONG>::max())
    throw std::out_of_range("Valor " + std::to_string(aValue) + " fora do intervalo de um inteiro de 32 bits");
  *aOut = static_cast<LONG>(aValue);
}
void Out(::kvoStatusProcess* aOut, kvo::kvoStatusProcess aValue) {
  *aOut = static_cast<::kvoStatusProcess>(aValue);
}
// An object this server keeps (a list handed out at every call): one more reference.
template <class Itf>
void Out(Itf** aOut, Itf* aObject) {
  aObject->AddRef();
  *aOut = aObject;
}
// A C++ result object: a new COM object over it, owned by the host (Wrap, below).
IkvoRetEnvioNFSe* Wrap(TkvoRef<TRetEnvioNFSe> aRet);
IkvoRetConsultaNFSe* Wrap(TkvoRef<TRetConsultaNFSe> aRet);
IkvoRetConsultaLoteNFSe* Wrap(TkvoRef<TRetConsultaLoteNFSe> aRet);
IkvoRetEnvioSincronoNFSe* Wrap(TkvoRef<TRetEnvioSincronoNFSe> aRet);
IkvoRetCancelaNFSe* Wrap(TkvoRef<TRetCancelaNFSe> aRet);
template <class Itf, class R>
void Out(Itf** aOut, TkvoRef<R> aRet) {
  *aOut = Wrap(std::move(aRet));
}

// A member that hands out a value.
template <class O, class F>
HRESULT Answer(const TSource& aSource, O* aOut, F&& aBody) noexcept {
  if (!aOut) return E_POINTER;
  *aOut = O{};
  return Guard(aSource.Iid, aSource.Name, [&] { Out(aOut, aBody()); });
}
// A member without a value.
template <class F>
HRESULT Answer(const TSource& aSource, F&& aBody) noexcept {
  return Guard(aSource.Iid, aSource.Name, std::forward<F>(aBody));
}
// aMember of aObject with the arguments converted; its value to *aOut.
template <class O, class C, class M, class... A>
HRESULT ForwardValue(const TSource& aSource, O* aOut, C& aObject, M aMember, A... aArgs) noexcept {
  return Answer(aSource, aOut, [&] { return std::invoke(aMember, aObject, In(aArgs)...); });
}
// aMember of aObject with the arguments converted, nothing handed out.
template <class C, class M, class... A>
HRESULT Forward(const TSource& aSource, C& aObject, M aMember, A... aArgs) noexcept {
  return Answer(aSource, [&] { std::invoke(aMember, aObject, In(aArgs)...); });
}

// --- result objects ---------------------------------------------------------------

// Base of the result classes: a dual interface Itf (descending from
// IkvoRetCustom) over a counted C++ result object R. Every interface of Itf's
// chain is answered with Itf itself.
template <class Itf, class R>
class TComRet : public ::com::TComObject, public ::com::TDispatchImpl<Itf>, public ISupportErrorInfo {
 public:
  explicit TComRet(TkvoRef<R> aRet, const wchar_t* aSource) : FRet(std::move(aRet)), FSource{__uuidof(Itf), aSource} {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aIid, void** aObject) override {
    if (!aObject) return E_POINTER;
    if (IsEqualIID(aIid, IID_IUnknown) || IsEqualIID(aIid, IID_IDispatch) || IsChain(aIid)) {
      *aObject = static_cast<Itf*>(this);
    } else if (IsEqualIID(aIid, IID_ISupportErrorInfo)) {
      *aObject = static_cast<ISupportErrorInfo*>(this);
    } else {
      *aObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID aIid) override {
    return IsChain(aIid) ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE get_Motivo(BSTR* aValue) override {
    return Answer(FSource, aValue, [&] { return FRet ? FRet->Motivo() : std::string(); });
  }
  HRESULT STDMETHODCALLTYPE get_Status(::kvoStatusProcess* aValue) override {
    return Answer(FSource, aValue, [&] { return FRet ? FRet->Status() : kvo::kvoStatusProcess::SUCESSO; });
  }

 protected:
  // True for Itf and the interfaces it descends from (IkvoRetCustom up).
  virtual bool IsChain(REFIID aIid) const { return IsEqualIID(aIid, IID_IkvoRetCustom) || IsEqualIID(aIid, __uuidof(Itf)); }

  // A member of the C++ object, with a value or without.
  template <class O, class M, class... A>
  HRESULT Value(O* aOut, M aMember, A... aArgs) {
    return ForwardValue(FSource, aOut, *FRet, aMember, aArgs...);
  }
  template <class M, class... A>
  HRESULT Do(M aMember, A... aArgs) {
    return Forward(FSource, *FRet, aMember, aArgs...);
  }

  TkvoRef<R> FRet;
  TSource FSource;
};

// kvoRetCustom: a result without a typed answer of its own (status SUCESSO,
// empty reason) that a host may create through the class.
class TComRetCustom final : public TComRet<IkvoRetCustom, TRetCustom> {
 public:
  TComRetCustom() : TComRet(nullptr, L"VarnelX.kvoRetCustom") {}
};

class TComRetEnvioNFSe final : public TComRet<IkvoRetEnvioNFSe, TRetEnvioNFSe> {
 public:
  explicit TComRetEnvioNFSe(TkvoRef<TRetEnvioNFSe> aRet = MakeRef<TRetEnvioNFSe>())
      : TComRet(std::move(aRet), L"VarnelX.kvoRetEnvioNFSe") {}
  HRESULT STDMETHODCALLTYPE get_NumeroProtocolo(BSTR* v) override { return Value(v, &TRetEnvioNFSe::NumeroProtocolo); }
  HRESULT STDMETHODCALLTYPE LoadFromCSV(BSTR aCSVContent, BSTR aDelimitadorCampo) override {
    return Do(&TRetEnvioNFSe::LoadFromCSV, aCSVContent, aDelimitadorCampo);
  }
};

class TComListRetConsultaNFSe;

class TComRetConsultaNFSe final : public TComRet<IkvoRetConsultaNFSe, TRetConsultaNFSe> {
 public:
  explicit TComRetConsultaNFSe(TkvoRef<TRetConsultaNFSe> aRet = MakeRef<TRetConsultaNFSe>())
      : TComRet(std::move(aRet), L"VarnelX.kvoRetConsultaNFSe") {}
  ~TComRetConsultaNFSe() override;
  HRESULT STDMETHODCALLTYPE get_Cnpj(BSTR* v) override { return Value(v, &TRetConsultaNFSe::Cnpj); }
  HRESULT STDMETHODCALLTYPE get_InscMunicipal(BSTR* v) override { return Value(v, &TRetConsultaNFSe::InscMunicipal); }
  HRESULT STDMETHODCALLTYPE get_SerieRps(BSTR* v) override { return Value(v, &TRetConsultaNFSe::SerieRps); }
  HRESULT STDMETHODCALLTYPE get_NumeroRps(BSTR* v) override { return Value(v, &TRetConsultaNFSe::NumeroRps); }
  HRESULT STDMETHODCALLTYPE get_NumeroNFSe(BSTR* v) override { return Value(v, &TRetConsultaNFSe::NumeroNFSe); }
  HRESULT STDMETHODCALLTYPE get_DataEmissaoNFSe(BSTR* v) override {
    return Value(v, &TRetConsultaNFSe::DataEmissaoNFSe);
  }
  HRESULT STDMETHODCALLTYPE get_CodVerificacao(BSTR* v) override { return Value(v, &TRetConsultaNFSe::CodVerificacao); }
  HRESULT STDMETHODCALLTYPE get_Situacao(BSTR* v) override { return Value(v, &TRetConsultaNFSe::Situacao); }
  HRESULT STDMETHODCALLTYPE get_DataCancelamento(BSTR* v) override {
    return Value(v, &TRetConsultaNFSe::DataCancelamento);
  }
  HRESULT STDMETHODCALLTYPE get_ChaveCancelamento(BSTR* v) override {
    return Value(v, &TRetConsultaNFSe::ChaveCancelamento);
  }
  HRESULT STDMETHODCALLTYPE get_Xml(BSTR* v) override { return Value(v, &TRetConsultaNFSe::Xml); }
  HRESULT STDMETHODCALLTYPE get_Tipo(BSTR* v) override { return Value(v, &TRetConsultaNFSe::Tipo); }
  HRESULT STDMETHODCALLTYPE get_DataAutorizacao(BSTR* v) override {
    return Value(v, &TRetConsultaNFSe::DataAutorizacao);
  }
  // The same list object at every call, made at the first (an item of a list
  // seldom has its own list asked for).
  HRESULT STDMETHODCALLTYPE get_ListaDeNFes(IkvoListRetConsultaNFSe** v) override;
  HRESULT STDMETHODCALLTYPE LoadFromCSV(BSTR aCSVContent, BSTR aDelimitadorCampo) override {
    return Do(&TRetConsultaNFSe::LoadFromCSV, aCSVContent, aDelimitadorCampo);
  }

 private:
  std::mutex FListaLock;
  TComListRetConsultaNFSe* FLista = nullptr;
};

// The list of a batch answer. Not an IkvoRetCustom: its own dual interface.
class TComListRetConsultaNFSe final : public ::com::TComObject,
                                      public ::com::TDispatchImpl<IkvoListRetConsultaNFSe>,
                                      public ISupportErrorInfo {
 public:
  explicit TComListRetConsultaNFSe(TkvoRef<TListRetConsultaNFSe> aList = MakeRef<TListRetConsultaNFSe>())
      : FList(std::move(aList)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aIid, void** aObject) override {
    if (!aObject) return E_POINTER;
    if (IsEqualIID(aIid, IID_IUnknown) || IsEqualIID(aIid, IID_IDispatch) ||
        IsEqualIID(aIid, IID_IkvoListRetConsultaNFSe)) {
      *aObject = static_cast<IkvoListRetConsultaNFSe*>(this);
    } else if (IsEqualIID(aIid, IID_ISupportErrorInfo)) {
      *aObject = static_cast<ISupportErrorInfo*>(this);
    } else {
      *aObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID aIid) override {
    return IsEqualIID(aIid, IID_IkvoListRetConsultaNFSe) ? S_OK : S_FALSE;
  }

  // A new object for line aIndex at every call; the host owns it.
  HRESULT STDMETHODCALLTYPE Item(LONG aIndex, IkvoRetConsultaNFSe** aValue) override {
    return ForwardValue(kSource, aValue, *FList, &TListRetConsultaNFSe::Item, aIndex);
  }
  HRESULT STDMETHODCALLTYPE Count(LONG* aValue) override {
    return ForwardValue(kSource, aValue, *FList, &TListRetConsultaNFSe::Count);
  }

 private:
  static inline const TSource kSource{IID_IkvoListRetConsultaNFSe, L"VarnelX.kvoListRetConsultaNFSe"};
  TkvoRef<TListRetConsultaNFSe> FList;
};

TComRetConsultaNFSe::~TComRetConsultaNFSe() {
  if (FLista) FLista->Release();
}

HRESULT TComRetConsultaNFSe::get_ListaDeNFes(IkvoListRetConsultaNFSe** aValue) {
  return Answer(FSource, aValue, [&]() -> IkvoListRetConsultaNFSe* {
    std::lock_guard<std::mutex> lock(FListaLock);
    if (!FLista) {
      auto* lista = new TComListRetConsultaNFSe(FRet->ListaDeNFes());
      lista->AddRef();
      FLista = lista;
    }
    return FLista;
  });
}

// Batch answers: the list object is made once and handed out at every call.
template <class Itf, class R>
class TComRetLote : public TComRet<Itf, R> {
 public:
  TComRetLote(TkvoRef<R> aRet, const wchar_t* aSource) : TComRet<Itf, R>(std::move(aRet), aSource) {
    FLista = new TComListRetConsultaNFSe(this->FRet->ListaDeNFes());
    FLista->AddRef();
  }
  ~TComRetLote() override { FLista->Release(); }
  HRESULT STDMETHODCALLTYPE get_ListaDeNFes(IkvoListRetConsultaNFSe** aValue) override {
    return Answer(this->FSource, aValue, [&]() -> IkvoListRetConsultaNFSe* { return FLista; });
  }
  HRESULT STDMETHODCALLTYPE LoadFromCSV(BSTR aCSVContent, BSTR aDelimitadorCampo) override {
    return this->Do(&R::LoadFromCSV, aCSVContent, aDelimitadorCampo);
  }

 protected:
  bool IsChain(REFIID aIid) const override {
    return IsEqualIID(aIid, IID_IkvoRetConsultaLoteNFSe) || TComRet<Itf, R>::IsChain(aIid);
  }

 private:
  TComListRetConsultaNFSe* FLista;
};

class TComRetConsultaLoteNFSe final : public TComRetLote<IkvoRetConsultaLoteNFSe, TRetConsultaLoteNFSe> {
 public:
  explicit TComRetConsultaLoteNFSe(TkvoRef<TRetConsultaLoteNFSe> aRet = MakeRef<TRetConsultaLoteNFSe>())
      : TComRetLote(std::move(aRet), L"VarnelX.kvoRetConsultaLoteNFSe") {}
};

class TComRetEnvioSincronoNFSe final : public TComRetLote<IkvoRetEnvioSincronoNFSe, TRetEnvioSincronoNFSe> {
 public:
  explicit TComRetEnvioSincronoNFSe(TkvoRef<TRetEnvioSincronoNFSe> aRet = MakeRef<TRetEnvioSincronoNFSe>())
      : TComRetLote(std::move(aRet), L"VarnelX.kvoRetEnvioSincronoNFSe") {}
};

class TComRetCancelaNFSe final : public TComRet<IkvoRetCancelaNFSe, TRetCancelaNFSe> {
 public:
  explicit TComRetCancelaNFSe(TkvoRef<TRetCancelaNFSe> aRet = MakeRef<TRetCancelaNFSe>())
      : TComRet(std::move(aRet), L"VarnelX.kvoRetCancelaNFSe") {}
  HRESULT STDMETHODCALLTYPE get_DataCancelamento(BSTR* v) override {
    return Value(v, &TRetCancelaNFSe::DataCancelamento);
  }
  HRESULT STDMETHODCALLTYPE LoadFromCSV(BSTR aCSVContent, BSTR aDelimitadorCampo) override {
    return Do(&TRetCancelaNFSe::LoadFromCSV, aCSVContent, aDelimitadorCampo);
  }
};

template <class C, class Itf, class R>
Itf* WrapIn(TkvoRef<R> aRet) {
  auto* object = new C(std::move(aRet));
  object->AddRef();
  return object;
}
IkvoRetEnvioNFSe* Wrap(TkvoRef<TRetEnvioNFSe> aRet) {
  return WrapIn<TComRetEnvioNFSe, IkvoRetEnvioNFSe>(std::move(aRet));
}
IkvoRetConsultaNFSe* Wrap(TkvoRef<TRetConsultaNFSe> aRet) {
  return WrapIn<TComRetConsultaNFSe, IkvoRetConsultaNFSe>(std::move(aRet));
}
IkvoRetConsultaLoteNFSe* Wrap(TkvoRef<TRetConsultaLoteNFSe> aRet) {
  return WrapIn<TComRetConsultaLoteNFSe, IkvoRetConsultaLoteNFSe>(std::move(aRet));
}
IkvoRetEnvioSincronoNFSe* Wrap(TkvoRef<TRetEnvioSincronoNFSe> aRet) {
  return WrapIn<TComRetEnvioSincronoNFSe, IkvoRetEnvioSincronoNFSe>(std::move(aRet));
}
IkvoRetCancelaNFSe* Wrap(TkvoRef<TRetCancelaNFSe> aRet) {
  return WrapIn<TComRetCancelaNFSe, IkvoRetCancelaNFSe>(std::move(aRet));
}

// --- the control -------------------------------------------------------------------

// kvoVarnelX: the dual interface IkvoVarnelX over one TkvoVarnelX, the event
// interface IkvoVarnelXEvents through a connection point, class information
// for hosts that bind events by the type library.
class TComVarnelX final : public ::com::TComObject,
                          public ::com::TDispatchImpl<IkvoVarnelX>,
                          public IConnectionPointContainer,
                          public IProvideClassInfo2,
                          public ISupportErrorInfo,
                          public kvo::IkvoVarnelXEvents {
 public:
  TComVarnelX() : FEventos(this, DIID_IkvoVarnelXEvents) { FControl.SetEvents(this); }
  ~TComVarnelX() override { FControl.SetEvents(nullptr); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aIid, void** aObject) override {
    if (!aObject) return E_POINTER;
    if (IsEqualIID(aIid, IID_IUnknown) || IsEqualIID(aIid, IID_IDispatch) || IsEqualIID(aIid, IID_IkvoVarnelX)) {
      *aObject = static_cast<IkvoVarnelX*>(this);
    } else if (IsEqualIID(aIid, IID_IConnectionPointContainer)) {
      *aObject = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(aIid, IID_IProvideClassInfo) || IsEqualIID(aIid, IID_IProvideClassInfo2)) {
      *aObject = static_cast<IProvideClassInfo2*>(this);
    } else if (IsEqualIID(aIid, IID_ISupportErrorInfo)) {
      *aObject = static_cast<ISupportErrorInfo*>(this);
    } else {
      *aObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID aIid) override {
    return IsEqualIID(aIid, IID_IkvoVarnelX) ? S_OK : S_FALSE;
  }

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** aEnum) override {
    return ::com::EnumOneConnectionPoint(&FEventos, aEnum);
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID aIid, IConnectionPoint** aPoint) override {
    if (!aPoint) return E_POINTER;
    *aPoint = nullptr;
    if (!IsEqualIID(aIid, DIID_IkvoVarnelXEvents)) return CONNECT_E_NOCONNECTION;
    FEventos.AddRef();
    *aPoint = &FEventos;
    return S_OK;
  }

  // IProvideClassInfo2
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** aInfo) override {
    return ::com::GetTypeInfoOf(CLSID_kvoVarnelX, aInfo);
  }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD aKind, GUID* aGuid) override {
    if (!aGuid) return E_POINTER;
    if (aKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *aGuid = DIID_IkvoVarnelXEvents;
    return S_OK;
  }

  // The progress relay: each connected sink's OnProgress (dispid eb), in the call.
  void OnProgress(const std::string& aProgressMessage) override {
    for (IDispatch* sink : FEventos.Sinks()) {
      ::com::InvokeSink(sink, 0xeb, {aProgressMessage});
      sink->Release();
    }
  }

  // --- IkvoVarnelX
  HRESULT STDMETHODCALLTYPE ConverterEnvioNFSe(BSTR aTX2Envio, BSTR aParams, BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterEnvioNFSe, aTX2Envio, aParams);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetEnvioNFSe(BSTR aXml, BSTR aCampos, BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterRetEnvioNFSe, aXml, aCampos);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSe(BSTR aXml, BSTR aCampos, BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterRetConsultarNFSe, aXml, aCampos);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarLoteNFSe(BSTR aXml, BSTR aCampos, BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterRetConsultarLoteNFSe, aXml, aCampos);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetCancelarNFSe(BSTR aXml, BSTR aCampos, BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterRetCancelarNFSe, aXml, aCampos);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSePorRPS(BSTR aXml, BSTR aCampos, BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterRetConsultarNFSePorRPS, aXml, aCampos);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetEnvioSincronoNFSe(BSTR aXml, BSTR aCampos, BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterRetEnvioSincronoNFSe, aXml, aCampos);
  }
  HRESULT STDMETHODCALLTYPE ConverterScriptPersonal(BSTR aXml, BSTR aScriptLoad, BSTR aScriptOutput,
                                                    BSTR* v) override {
    return Value(v, &TkvoVarnelX::ConverterScriptPersonal, aXml, aScriptLoad, aScriptOutput);
  }

  HRESULT STDMETHODCALLTYPE get_Cidade(BSTR* v) override { return Value(v, &TkvoVarnelX::Cidade); }
  HRESULT STDMETHODCALLTYPE put_Cidade(BSTR v) override { return Do(&TkvoVarnelX::SetCidade, v); }
  HRESULT STDMETHODCALLTYPE get_DiretorioEsquemas(BSTR* v) override { return Value(v, &TkvoVarnelX::DiretorioEsquemas); }
  HRESULT STDMETHODCALLTYPE put_DiretorioEsquemas(BSTR v) override { return Do(&TkvoVarnelX::SetDiretorioEsquemas, v); }
  HRESULT STDMETHODCALLTYPE get_DiretorioScripts(BSTR* v) override { return Value(v, &TkvoVarnelX::DiretorioScripts); }
  HRESULT STDMETHODCALLTYPE put_DiretorioScripts(BSTR v) override { return Do(&TkvoVarnelX::SetDiretorioScripts, v); }
  HRESULT STDMETHODCALLTYPE get_DelimitadorDaLinha(BSTR* v) override {
    return Value(v, &TkvoVarnelX::DelimitadorDaLinha);
  }
  HRESULT STDMETHODCALLTYPE put_DelimitadorDaLinha(BSTR v) override {
    return Do(&TkvoVarnelX::SetDelimitadorDaLinha, v);
  }
  HRESULT STDMETHODCALLTYPE get_DelimitadorDoCampo(BSTR* v) override {
    return Value(v, &TkvoVarnelX::DelimitadorDoCampo);
  }
  HRESULT STDMETHODCALLTYPE put_DelimitadorDoCampo(BSTR v) override {
    return Do(&TkvoVarnelX::SetDelimitadorDoCampo, v);
  }

  HRESULT STDMETHODCALLTYPE ConverterRetEnvioNFSeTipo(BSTR aTx2FileName, IkvoRetEnvioNFSe** v) override {
    return Value(v, &TkvoVarnelX::ConverterRetEnvioNFSeTipo, aTx2FileName);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSeTipo(BSTR aXml, IkvoRetConsultaNFSe** v) override {
    return Value(v, &TkvoVarnelX::ConverterRetConsultarNFSeTipo, aXml);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarLoteNFSeTipo(BSTR aXml, IkvoRetConsultaLoteNFSe** v) override {
    return Value(v, &TkvoVarnelX::ConverterRetConsultarLoteNFSeTipo, aXml);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetCancelarNFSeTipo(BSTR aXml, IkvoRetCancelaNFSe** v) override {
    return Value(v, &TkvoVarnelX::ConverterRetCancelarNFSeTipo, aXml);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSePorRpsTipo(BSTR aXml, IkvoRetConsultaNFSe** v) override {
    return Value(v, &TkvoVarnelX::ConverterRetConsultarNFSePorRpsTipo, aXml);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetEnvioSincronoNFSeTipo(BSTR aXml, IkvoRetEnvioSincronoNFSe** v) override {
    return Value(v, &TkvoVarnelX::ConverterRetEnvioSincronoNFSeTipo, aXml);
  }

  // Run limits of the conversion's scripts; the sizes travel as 32-bit
  // integers (Long in Basic), which every automation host reads.
  HRESULT STDMETHODCALLTYPE get_LimiteTempoScript(double* v) override {
    return Value(v, &TkvoVarnelX::LimiteTempoScript);
  }
  HRESULT STDMETHODCALLTYPE put_LimiteTempoScript(double v) override {
    return Do(&TkvoVarnelX::SetLimiteTempoScript, v);
  }
  HRESULT STDMETHODCALLTYPE get_LimiteTamanhoTexto(LONG* v) override {
    return Value(v, &TkvoVarnelX::LimiteTamanhoTexto);
  }
  HRESULT STDMETHODCALLTYPE put_LimiteTamanhoTexto(LONG v) override {
    return Do(&TkvoVarnelX::SetLimiteTamanhoTexto, v);
  }
  HRESULT STDMETHODCALLTYPE get_LimiteTamanhoArray(LONG* v) override {
    return Value(v, &TkvoVarnelX::LimiteTamanhoArray);
  }
  HRESULT STDMETHODCALLTYPE put_LimiteTamanhoArray(LONG v) override {
    return Do(&TkvoVarnelX::SetLimiteTamanhoArray, v);
  }
  // Outside the control's lock: it is the call another thread makes while a
  // conversion holds the lock.
  HRESULT STDMETHODCALLTYPE CancelarExecucao() override {
    return Forward(kSource, FControl, &TkvoVarnelX::CancelarExecucao);
  }
  // The caches are the process's, with a lock of their own.
  HRESULT STDMETHODCALLTYPE LimparCaches() override {
    return Answer(kSource, [] { TkvoVarnelX::LimparCaches(); });
  }
  HRESULT STDMETHODCALLTYPE get_ValidarXml(VARIANT_BOOL* v) override { return Value(v, &TkvoVarnelX::ValidarXml); }
  HRESULT STDMETHODCALLTYPE put_ValidarXml(VARIANT_BOOL v) override { return Do(&TkvoVarnelX::SetValidarXml, v); }

 private:
  static inline const TSource kSource{IID_IkvoVarnelX, L"VarnelX.kvoVarnelX"};

  // A member of the C++ control, one call at a time per control: a host that
  // shares one control between threads gets its calls serialised instead of
  // racing on the driver. The lock is recursive so that an OnProgress handler
  // may read the control.
  template <class O, class M, class... A>
  HRESULT Value(O* aOut, M aMember, A... aArgs) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return ForwardValue(kSource, aOut, FControl, aMember, aArgs...);
  }
  template <class M, class... A>
  HRESULT Do(M aMember, A... aArgs) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return Forward(kSource, FControl, aMember, aArgs...);
  }

  std::recursive_mutex FLock;
  TkvoVarnelX FControl;
  ::com::TConnectionPoint FEventos;
};

template <class T>
HRESULT Create(REFIID aIid, void** aObject) noexcept {
  return ::com::CreateObject<T>(aIid, aObject);
}

}  // namespace

HRESULT CreateVarnelX(REFIID aIid, void** aObject) noexcept { return Create<TComVarnelX>(aIid, aObject); }
HRESULT CreateRetCustom(REFIID aIid, void** aObject) noexcept { return Create<TComRetCustom>(aIid, aObject); }
HRESULT CreateRetEnvioNFSe(REFIID aIid, void** aObject) noexcept { return Create<TComRetEnvioNFSe>(aIid, aObject); }
HRESULT CreateRetConsultaNFSe(REFIID aIid, void** aObject) noexcept {
  return Create<TComRetConsultaNFSe>(aIid, aObject);
}
HRESULT CreateRetConsultaLoteNFSe(REFIID aIid, void** aObject) noexcept {
  return Create<TComRetConsultaLoteNFSe>(aIid, aObject);
}
HRESULT CreateRetCancelaNFSe(REFIID aIid, void** aObject) noexcept {
  return Create<TComRetCancelaNFSe>(aIid, aObject);
}
HRESULT CreateListRetConsultaNFSe(REFIID aIid, void** aObject) noexcept {
  return Create<TComListRetConsultaNFSe>(aIid, aObject);
}
HRESULT CreateRetEnvioSincronoNFSe(REFIID aIid, void** aObject) noexcept {
  return Create<TComRetEnvioSincronoNFSe>(aIid, aObject);
}

}  // namespace kvo::com_surface

#endif  // _WIN32

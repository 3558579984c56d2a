// COM classes of the control and of the result objects.
#ifdef _WIN32

#include "control/com/kvoVarnelXCom.h"

#include <mutex>
#include <new>

#include "control/kvoVarnelImp.h"

namespace kvo::com_surface {

namespace {

using ::com::FromBstr;
using ::com::Guard;
using ::com::ToBstr;

// Hands a new BSTR to an out parameter; a failed allocation is E_OUTOFMEMORY.
void Out(BSTR* aValue, const std::string& aText) {
  *aValue = ToBstr(aText);
  if (!*aValue) throw std::bad_alloc();
}

// --- result objects ---------------------------------------------------------------

// Base of the result classes: a dual interface Itf (descending from
// IkvoRetCustom) over a counted C++ result object R. Every interface of Itf's
// chain is answered with Itf itself.
template <class Itf, class R>
class TComRet : public ::com::TComObject, public ::com::TDispatchImpl<Itf>, public ISupportErrorInfo {
 public:
  explicit TComRet(TkvoRef<R> aRet, const wchar_t* aSource) : FRet(std::move(aRet)), FSource(aSource) {}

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
    if (!aValue) return E_POINTER;
    *aValue = nullptr;
    return Call([&] { Out(aValue, FRet ? FRet->Motivo() : std::string()); });
  }
  HRESULT STDMETHODCALLTYPE get_Status(::kvoStatusProcess* aValue) override {
    if (!aValue) return E_POINTER;
    return Call([&] {
      *aValue = static_cast<::kvoStatusProcess>(FRet ? FRet->Status() : kvo::kvoStatusProcess::SUCESSO);
    });
  }

  R* Ret() const noexcept { return FRet.get(); }

 protected:
  // True for Itf and the interfaces it descends from (IkvoRetCustom up).
  virtual bool IsChain(REFIID aIid) const { return IsEqualIID(aIid, IID_IkvoRetCustom) || IsEqualIID(aIid, __uuidof(Itf)); }

  template <class F>
  HRESULT Call(F&& aBody) {
    return Guard(__uuidof(Itf), FSource, std::forward<F>(aBody));
  }

  // A text property of the C++ object.
  HRESULT Text(BSTR* aValue, std::string (R::*aGetter)() const) {
    if (!aValue) return E_POINTER;
    *aValue = nullptr;
    return Call([&] { Out(aValue, ((*FRet).*aGetter)()); });
  }

  TkvoRef<R> FRet;
  const wchar_t* FSource;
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
  HRESULT STDMETHODCALLTYPE get_NumeroProtocolo(BSTR* aValue) override {
    return Text(aValue, &TRetEnvioNFSe::NumeroProtocolo);
  }
  HRESULT STDMETHODCALLTYPE LoadFromCSV(BSTR aCSVContent, BSTR aDelimitadorCampo) override {
    return Call([&] { FRet->LoadFromCSV(FromBstr(aCSVContent), FromBstr(aDelimitadorCampo)); });
  }
};

class TComRetConsultaNFSe final : public TComRet<IkvoRetConsultaNFSe, TRetConsultaNFSe> {
 public:
  explicit TComRetConsultaNFSe(TkvoRef<TRetConsultaNFSe> aRet = MakeRef<TRetConsultaNFSe>())
      : TComRet(std::move(aRet), L"VarnelX.kvoRetConsultaNFSe") {}
  HRESULT STDMETHODCALLTYPE get_Cnpj(BSTR* v) override { return Text(v, &TRetConsultaNFSe::Cnpj); }
  HRESULT STDMETHODCALLTYPE get_InscMunicipal(BSTR* v) override { return Text(v, &TRetConsultaNFSe::InscMunicipal); }
  HRESULT STDMETHODCALLTYPE get_SerieRps(BSTR* v) override { return Text(v, &TRetConsultaNFSe::SerieRps); }
  HRESULT STDMETHODCALLTYPE get_NumeroRps(BSTR* v) override { return Text(v, &TRetConsultaNFSe::NumeroRps); }
  HRESULT STDMETHODCALLTYPE get_NumeroNFSe(BSTR* v) override { return Text(v, &TRetConsultaNFSe::NumeroNFSe); }
  HRESULT STDMETHODCALLTYPE get_DataEmissaoNFSe(BSTR* v) override {
    return Text(v, &TRetConsultaNFSe::DataEmissaoNFSe);
  }
  HRESULT STDMETHODCALLTYPE get_CodVerificacao(BSTR* v) override { return Text(v, &TRetConsultaNFSe::CodVerificacao); }
  HRESULT STDMETHODCALLTYPE get_Situacao(BSTR* v) override { return Text(v, &TRetConsultaNFSe::Situacao); }
  HRESULT STDMETHODCALLTYPE get_DataCancelamento(BSTR* v) override {
    return Text(v, &TRetConsultaNFSe::DataCancelamento);
  }
  HRESULT STDMETHODCALLTYPE get_ChaveCancelamento(BSTR* v) override {
    return Text(v, &TRetConsultaNFSe::ChaveCancelamento);
  }
  HRESULT STDMETHODCALLTYPE get_Xml(BSTR* v) override { return Text(v, &TRetConsultaNFSe::Xml); }
  HRESULT STDMETHODCALLTYPE get_Tipo(BSTR* v) override { return Text(v, &TRetConsultaNFSe::Tipo); }
  HRESULT STDMETHODCALLTYPE get_DataAutorizacao(BSTR* v) override {
    return Text(v, &TRetConsultaNFSe::DataAutorizacao);
  }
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
    if (!aValue) return E_POINTER;
    *aValue = nullptr;
    return Guard(IID_IkvoListRetConsultaNFSe, L"VarnelX.kvoListRetConsultaNFSe", [&] {
      auto* item = new TComRetConsultaNFSe(FList->Item(aIndex));
      item->AddRef();
      *aValue = item;
    });
  }
  HRESULT STDMETHODCALLTYPE Count(LONG* aValue) override {
    if (!aValue) return E_POINTER;
    return Guard(IID_IkvoListRetConsultaNFSe, L"VarnelX.kvoListRetConsultaNFSe", [&] { *aValue = FList->Count(); });
  }

 private:
  TkvoRef<TListRetConsultaNFSe> FList;
};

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
    if (!aValue) return E_POINTER;
    FLista->AddRef();
    *aValue = FLista;
    return S_OK;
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
    return Text(v, &TRetCancelaNFSe::DataCancelamento);
  }
};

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
  HRESULT STDMETHODCALLTYPE ConverterEnvioNFSe(BSTR aTX2Envio, BSTR aParams, BSTR* aValue) override {
    return Text2(aTX2Envio, aParams, aValue, &TkvoVarnelX::ConverterEnvioNFSe);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetEnvioNFSe(BSTR aXml, BSTR aCampos, BSTR* aValue) override {
    return Text2(aXml, aCampos, aValue, &TkvoVarnelX::ConverterRetEnvioNFSe);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSe(BSTR aXml, BSTR aCampos, BSTR* aValue) override {
    return Text2(aXml, aCampos, aValue, &TkvoVarnelX::ConverterRetConsultarNFSe);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarLoteNFSe(BSTR aXml, BSTR aCampos, BSTR* aValue) override {
    return Text2(aXml, aCampos, aValue, &TkvoVarnelX::ConverterRetConsultarLoteNFSe);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetCancelarNFSe(BSTR aXml, BSTR aCampos, BSTR* aValue) override {
    return Text2(aXml, aCampos, aValue, &TkvoVarnelX::ConverterRetCancelarNFSe);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSePorRPS(BSTR aXml, BSTR aCampos, BSTR* aValue) override {
    return Text2(aXml, aCampos, aValue, &TkvoVarnelX::ConverterRetConsultarNFSePorRPS);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetEnvioSincronoNFSe(BSTR aXml, BSTR aCampos, BSTR* aValue) override {
    return Text2(aXml, aCampos, aValue, &TkvoVarnelX::ConverterRetEnvioSincronoNFSe);
  }
  HRESULT STDMETHODCALLTYPE ConverterScriptPersonal(BSTR aXml, BSTR aScriptLoad, BSTR aScriptOutput,
                                                    BSTR* aValue) override {
    if (!aValue) return E_POINTER;
    *aValue = nullptr;
    return Call([&] {
      Out(aValue, FControl.ConverterScriptPersonal(FromBstr(aXml), FromBstr(aScriptLoad), FromBstr(aScriptOutput)));
    });
  }

  HRESULT STDMETHODCALLTYPE get_Cidade(BSTR* v) override { return Get(v, &TkvoVarnelX::Cidade); }
  HRESULT STDMETHODCALLTYPE put_Cidade(BSTR v) override { return Set(v, &TkvoVarnelX::SetCidade); }
  HRESULT STDMETHODCALLTYPE get_DiretorioEsquemas(BSTR* v) override { return Get(v, &TkvoVarnelX::DiretorioEsquemas); }
  HRESULT STDMETHODCALLTYPE put_DiretorioEsquemas(BSTR v) override { return Set(v, &TkvoVarnelX::SetDiretorioEsquemas); }
  HRESULT STDMETHODCALLTYPE get_DiretorioScripts(BSTR* v) override { return Get(v, &TkvoVarnelX::DiretorioScripts); }
  HRESULT STDMETHODCALLTYPE put_DiretorioScripts(BSTR v) override { return Set(v, &TkvoVarnelX::SetDiretorioScripts); }
  HRESULT STDMETHODCALLTYPE get_DelimitadorDaLinha(BSTR* v) override {
    return Get(v, &TkvoVarnelX::DelimitadorDaLinha);
  }
  HRESULT STDMETHODCALLTYPE put_DelimitadorDaLinha(BSTR v) override {
    return Set(v, &TkvoVarnelX::SetDelimitadorDaLinha);
  }
  HRESULT STDMETHODCALLTYPE get_DelimitadorDoCampo(BSTR* v) override {
    return Get(v, &TkvoVarnelX::DelimitadorDoCampo);
  }
  HRESULT STDMETHODCALLTYPE put_DelimitadorDoCampo(BSTR v) override {
    return Set(v, &TkvoVarnelX::SetDelimitadorDoCampo);
  }

  HRESULT STDMETHODCALLTYPE ConverterRetEnvioNFSeTipo(BSTR aTx2FileName, IkvoRetEnvioNFSe** aValue) override {
    return Typed<TComRetEnvioNFSe>(aTx2FileName, aValue, &TkvoVarnelX::ConverterRetEnvioNFSeTipo);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSeTipo(BSTR aXml, IkvoRetConsultaNFSe** aValue) override {
    return Typed<TComRetConsultaNFSe>(aXml, aValue, &TkvoVarnelX::ConverterRetConsultarNFSeTipo);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarLoteNFSeTipo(BSTR aXml, IkvoRetConsultaLoteNFSe** aValue) override {
    return Typed<TComRetConsultaLoteNFSe>(aXml, aValue, &TkvoVarnelX::ConverterRetConsultarLoteNFSeTipo);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetCancelarNFSeTipo(BSTR aXml, IkvoRetCancelaNFSe** aValue) override {
    return Typed<TComRetCancelaNFSe>(aXml, aValue, &TkvoVarnelX::ConverterRetCancelarNFSeTipo);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetConsultarNFSePorRpsTipo(BSTR aXml, IkvoRetConsultaNFSe** aValue) override {
    return Typed<TComRetConsultaNFSe>(aXml, aValue, &TkvoVarnelX::ConverterRetConsultarNFSePorRpsTipo);
  }
  HRESULT STDMETHODCALLTYPE ConverterRetEnvioSincronoNFSeTipo(BSTR aXml, IkvoRetEnvioSincronoNFSe** aValue) override {
    return Typed<TComRetEnvioSincronoNFSe>(aXml, aValue, &TkvoVarnelX::ConverterRetEnvioSincronoNFSeTipo);
  }

 private:
  // One call at a time per control: a host that shares one control between
  // threads gets its calls serialised instead of racing on the driver. The
  // lock is recursive so that an OnProgress handler may read the control.
  template <class F>
  HRESULT Call(F&& aBody) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return Guard(IID_IkvoVarnelX, L"VarnelX.kvoVarnelX", std::forward<F>(aBody));
  }

  using TTextMethod = std::string (TkvoVarnelX::*)(const std::string&, const std::string&);
  HRESULT Text2(BSTR a1, BSTR a2, BSTR* aValue, TTextMethod aMethod) {
    if (!aValue) return E_POINTER;
    *aValue = nullptr;
    return Call([&] { Out(aValue, (FControl.*aMethod)(FromBstr(a1), FromBstr(a2))); });
  }
  HRESULT Get(BSTR* aValue, std::string (TkvoVarnelX::*aGetter)() const) {
    if (!aValue) return E_POINTER;
    *aValue = nullptr;
    return Call([&] { Out(aValue, (FControl.*aGetter)()); });
  }
  HRESULT Set(BSTR aValue, void (TkvoVarnelX::*aSetter)(const std::string&)) {
    return Call([&] { (FControl.*aSetter)(FromBstr(aValue)); });
  }
  template <class C, class Itf, class R>
  HRESULT Typed(BSTR aXml, Itf** aValue, TkvoRef<R> (TkvoVarnelX::*aMethod)(const std::string&)) {
    if (!aValue) return E_POINTER;
    *aValue = nullptr;
    return Call([&] {
      auto* object = new C((FControl.*aMethod)(FromBstr(aXml)));
      object->AddRef();
      *aValue = object;
    });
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

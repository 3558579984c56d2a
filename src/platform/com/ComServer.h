// COM in-process server plumbing (Windows only): the module's lock count and
// handle, wide string (BSTR) conversion, error information, type information
// of the module's own type library, IDispatch through that type information,
// class factories, connection points and registration of classes.
// Nothing here knows the system's classes; src/control/com builds the control
// and the result objects on it.
#pragma once

#ifdef _WIN32

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace com {

// --- module ------------------------------------------------------------------

// The server module's handle (set by DllMain).
void SetModuleHandle(HINSTANCE aModule) noexcept;
HINSTANCE ModuleHandle() noexcept;
// Full path of the server module (wide).
std::wstring ModulePath();
// Objects alive and LockServer calls keep the module loaded.
void LockModule() noexcept;
void UnlockModule() noexcept;
bool CanUnloadNow() noexcept;

// --- text --------------------------------------------------------------------

// UTF-16 (a BSTR, null meaning empty) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string FromBstr(BSTR aValue);
// UTF-8 to a new BSTR owned by the caller; null only when memory runs out.
BSTR ToBstr(std::string_view aValue);
// UTF-8 to wide text.
std::wstring ToWide(std::string_view aValue);

// --- errors --------------------------------------------------------------------

// Failing result code that the members return for an error of the system.
inline constexpr HRESULT kErrorResult = E_FAIL;
// Sets the thread's error information (description aMessage, source aSource,
// interface aIid) and returns kErrorResult.
HRESULT SetError(std::string_view aMessage, REFIID aIid, const wchar_t* aSource) noexcept;
// Runs aBody; an exception becomes SetError with its message (a std::bad_alloc
// becomes E_OUTOFMEMORY). Success clears any stale error information.
template <class F>
HRESULT Guard(REFIID aIid, const wchar_t* aSource, F&& aBody) noexcept;

// --- type information ------------------------------------------------------------

// The type information for aGuid from the module's own type library
// (resource 1), loaded once. The caller releases what it receives.
HRESULT GetTypeInfoOf(REFGUID aGuid, ITypeInfo** aTypeInfo) noexcept;
// The module's type library; the caller releases it.
HRESULT GetTypeLib(ITypeLib** aTypeLib) noexcept;

// --- objects -----------------------------------------------------------------

// Reference count shared by the server's objects; each live object holds the module.
class TComObject {
 public:
  TComObject() noexcept { LockModule(); }
  virtual ~TComObject() { UnlockModule(); }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

 protected:
  ULONG AddRefImpl() noexcept { return ++FRefs; }
  ULONG ReleaseImpl() noexcept {
    const ULONG n = --FRefs;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> FRefs{0};
};

// IDispatch of a dual interface Itf through the type information of Itf:
// names and dispatch identifiers come from the type library, calls go through
// the function table.
template <class Itf>
class TDispatchImpl : public Itf {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* aCount) override {
    if (!aCount) return E_POINTER;
    *aCount = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT aIndex, LCID, ITypeInfo** aInfo) override {
    if (!aInfo) return E_POINTER;
    *aInfo = nullptr;
    if (aIndex != 0) return DISP_E_BADINDEX;
    return GetTypeInfoOf(__uuidof(Itf), aInfo);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* aNames, UINT aCount, LCID, DISPID* aIds) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfoOf(__uuidof(Itf), &info);
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(info, aNames, aCount, aIds);
    info->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID aId, REFIID, LCID, WORD aFlags, DISPPARAMS* aParams, VARIANT* aResult,
                                   EXCEPINFO* aExcep, UINT* aArgErr) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfoOf(__uuidof(Itf), &info);
    if (FAILED(hr)) return hr;
    hr = DispInvoke(static_cast<Itf*>(this), info, aId, aFlags, aParams, aResult, aExcep, aArgErr);
    info->Release();
    return hr;
  }
};

// --- class factories -------------------------------------------------------------

// Creates one new object per request. aCreate makes the object and queries it
// for the interface asked for.
using TCreateFunction = HRESULT (*)(REFIID aIid, void** aObject);

class TClassFactory final : public TComObject, public IClassFactory {
 public:
  explicit TClassFactory(TCreateFunction aCreate) noexcept : FCreate(aCreate) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aIid, void** aObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* aOuter, REFIID aIid, void** aObject) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL aLock) override;

 private:
  TCreateFunction FCreate;
};

// New object of T (a TComObject with QueryInterface) queried for aIid.
template <class T>
HRESULT CreateObject(REFIID aIid, void** aObject) noexcept;

// --- connection points ----------------------------------------------------------

// One outgoing interface (a dispatch interface) with its connected sinks.
// The container object owns it and is its IConnectionPointContainer.
class TConnectionPoint final : public IConnectionPoint {
 public:
  TConnectionPoint(IConnectionPointContainer* aContainer, REFIID aIid) noexcept
      : FContainer(aContainer), FIid(aIid) {}
  ~TConnectionPoint();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aIid, void** aObject) override;
  // Lifetime follows the container.
  ULONG STDMETHODCALLTYPE AddRef() override { return FContainer->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return FContainer->Release(); }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* aIid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** aContainer) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* aSink, DWORD* aCookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD aCookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** aEnum) override;

  // The connected sinks' dispatch interfaces, each with a reference the caller releases.
  std::vector<IDispatch*> Sinks() const;
  // True when at least one sink is connected.
  bool HasSinks() const;
  REFIID Iid() const noexcept { return FIid; }

 private:
  struct TConnection {
    DWORD Cookie;
    IDispatch* Sink;
  };
  IConnectionPointContainer* FContainer;
  IID FIid;
  mutable std::mutex FLock;
  std::vector<TConnection> FConnections;
  DWORD FNextCookie = 1;
};

// IEnumConnectionPoints over a single connection point.
HRESULT EnumOneConnectionPoint(IConnectionPoint* aPoint, IEnumConnectionPoints** aEnum) noexcept;

// Calls method aDispId of aSink with the arguments in order (given first to last).
HRESULT InvokeSink(IDispatch* aSink, DISPID aDispId, const std::vector<std::string>& aArguments) noexcept;

// --- registration -------------------------------------------------------------

struct TClassRegistration {
  const CLSID* Clsid;
  const wchar_t* ProgId;          // "Library.Class"
  const wchar_t* Description;     // default value of the class key
  const wchar_t* ThreadingModel;  // "Both", "Neutral", ...
  bool Control;                   // ActiveX control: Control key, toolbox bitmap, category
  int ToolboxBitmap;              // bitmap resource of a control
};

// Writes the classes and registers the type library of the module. Machine-wide
// (HKEY_LOCAL_MACHINE\Software\Classes) when the process may write there,
// otherwise for the current user (HKEY_CURRENT_USER\Software\Classes).
HRESULT RegisterServer(const TClassRegistration* aClasses, std::size_t aCount) noexcept;
// Removes what RegisterServer wrote, in both places.
HRESULT UnregisterServer(const TClassRegistration* aClasses, std::size_t aCount) noexcept;

// --- implementation of the templates ----------------------------------------------

std::string ExceptionMessage(const std::exception& aError);

template <class F>
HRESULT Guard(REFIID aIid, const wchar_t* aSource, F&& aBody) noexcept {
  try {
    aBody();
    SetErrorInfo(0, nullptr);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return SetError(ExceptionMessage(e), aIid, aSource);
  } catch (...) {
    return SetError("Erro desconhecido", aIid, aSource);
  }
}

template <class T>
HRESULT CreateObject(REFIID aIid, void** aObject) noexcept {
  if (!aObject) return E_POINTER;
  *aObject = nullptr;
  T* object = nullptr;
  try {
    object = new T();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return SetError(ExceptionMessage(e), IID_IUnknown, L"VarnelX");
  }
  object->AddRef();
  const HRESULT hr = object->QueryInterface(aIid, aObject);
  object->Release();
  return hr;
}

}  // namespace com

#endif  // _WIN32

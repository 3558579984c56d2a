// The library's entry module VarnelX (VarnelX.ocx): the four entry points of
// an in-process COM server, the class table of the control and of the seven
// result classes, and their registration.
#ifdef _WIN32

#include "control/com/kvoVarnelXCom.h"

namespace {

using namespace kvo::com_surface;

struct TClassEntry {
  com::TClassRegistration Registration;
  com::TCreateFunction Create;
};

// The control is an ActiveX control usable from any apartment; the result
// objects are creatable classes that need no apartment of their own.
const TClassEntry kClasses[] = {
    {{&CLSID_kvoVarnelX, L"VarnelX.kvoVarnelX", L"kvoZivererozO Control", L"Both", true, 1}, CreateVarnelX},
    {{&CLSID_kvoRetCustom, L"VarnelX.kvoRetCustom", L"kvoRetCustom", L"Neutral", false, 0}, CreateRetCustom},
    {{&CLSID_kvoRetEnvioNFSe, L"VarnelX.kvoRetEnvioNFSe", L"kvoRetEnvioNFSe", L"Neutral", false, 0},
     CreateRetEnvioNFSe},
    {{&CLSID_kvoRetConsultaNFSe, L"VarnelX.kvoRetConsultaNFSe", L"kvoRetConsultaNFSe", L"Neutral", false, 0},
     CreateRetConsultaNFSe},
    {{&CLSID_kvoRetConsultaLoteNFSe, L"VarnelX.kvoRetConsultaLoteNFSe", L"kvoRetConsultaLoteNFSe", L"Neutral", false,
      0},
     CreateRetConsultaLoteNFSe},
    {{&CLSID_kvoRetCancelaNFSe, L"VarnelX.kvoRetCancelaNFSe", L"kvoRetCancelaNFSe", L"Neutral", false, 0},
     CreateRetCancelaNFSe},
    {{&CLSID_kvoListRetConsultaNFSe, L"VarnelX.kvoListRetConsultaNFSe", L"kvoListRetConsultaNFSe", L"Neutral", false,
      0},
     CreateListRetConsultaNFSe},
    {{&CLSID_kvoRetEnvioSincronoNFSe, L"VarnelX.kvoRetEnvioSincronoNFSe", L"kvoRetEnvioSincronoNFSe", L"Neutral",
      false, 0},
     CreateRetEnvioSincronoNFSe},
};
constexpr std::size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

std::vector<com::TClassRegistration> Registrations() {
  std::vector<com::TClassRegistration> r;
  for (const TClassEntry& c : kClasses) r.push_back(c.Registration);
  return r;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE aInstance, DWORD aReason, LPVOID) {
  // Thread notifications stay on: the statically linked C++ runtime frees the
  // per-thread state (format settings, thread_local objects) when a thread ends.
  if (aReason == DLL_PROCESS_ATTACH) com::SetModuleHandle(aInstance);
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID aClsid, REFIID aIid, void** aObject) {
  if (!aObject) return E_POINTER;
  *aObject = nullptr;
  for (const TClassEntry& c : kClasses) {
    if (!IsEqualCLSID(aClsid, *c.Registration.Clsid)) continue;
    auto* factory = new (std::nothrow) com::TClassFactory(c.Create);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(aIid, aObject);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return com::CanUnloadNow() ? S_OK : S_FALSE; }

HRESULT STDAPICALLTYPE DllRegisterServer() {
  try {
    const std::vector<com::TClassRegistration> r = Registrations();
    return com::RegisterServer(r.data(), r.size());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
  try {
    const std::vector<com::TClassRegistration> r = Registrations();
    return com::UnregisterServer(r.data(), r.size());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // extern "C"

#endif  // _WIN32

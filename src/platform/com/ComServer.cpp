// COM in-process server plumbing.
#ifdef _WIN32

#include "platform/com/ComServer.h"

#include <new>

#include "platform/rtl/Utf8.h"

// Per-user type library registration (oleaut32, Windows Vista and later); the
// declarations are missing from the mingw-w64 headers.
extern "C" {
// Supplies what an in-process COM server needs around its objects: the lock count behind
// unloading, string and error conversion, a shared type library, class factories, connection
// points for events, and writing or removing the registry entries. SetModuleHandle has to run
// first, since the module's path is where the type library is loaded from and what registration
// records. Interface pointers handed out carry a reference that the caller releases. Event sinks
// live in TConnectionPoint under its lock; Sinks gives a referenced copy of the list, and
// InvokeSink calls one of them.
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* aLib, OLECHAR* aPath, OLECHAR* aHelpDir);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID aLibId, WORD aMajor, WORD aMinor, LCID aLcid, SYSKIND aSysKind);
}

namespace com {

namespace {

// While this is null, GetModuleFileNameW reports the host executable, so ModulePath would name the
// wrong file for the type library and the registration.
HINSTANCE gModule = nullptr;
std::atomic<long> gLocks{0};

std::mutex gTypeLibLock;
ITypeLib* gTypeLib = nullptr;  // loaded once, kept while the module is loaded

}  // namespace

void SetModuleHandle(HINSTANCE aModule) noexcept { gModule = aModule; }
HINSTANCE ModuleHandle() noexcept { return gModule; }

std::wstring ModulePath() {
  // Room for the longest extended path, 32767 characters and the terminator. The call returns 0 on
  // failure, which makes the result an empty string.
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(gModule, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return buf;
}

void LockModule() noexcept { ++gLocks; }
void UnlockModule() noexcept { --gLocks; }
// Every LockModule needs one matching UnlockModule; a lost unlock keeps the count above zero and
// the module loaded.
bool CanUnloadNow() noexcept { return gLocks.load() == 0; }

std::string FromBstr(BSTR aValue) {
  // A null BSTR stands for the empty string in COM. SysStringLen takes the stored length, so
  // embedded null characters are not taken for the end.
  if (!aValue) return {};
  return rtl::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(aValue), SysStringLen(aValue)));
}

// The caller owns the result and frees it with SysFreeString. Empty text gives an allocated BSTR
// of length 0; a null result means that memory ran out.
BSTR ToBstr(std::string_view aValue) {
  const std::u16string w = rtl::Utf8ToUtf16(aValue);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(w.data()), static_cast<UINT>(w.size()));
}

std::wstring ToWide(std::string_view aValue) {
  const std::u16string w = rtl::Utf8ToUtf16(aValue);
  // wchar_t is 16 bits wide on Windows, so each UTF-16 unit is copied as it is and surrogate pairs
  // stay whole.
  return std::wstring(w.begin(), w.end());
}

std::string ExceptionMessage(const std::exception& aError) { return aError.what(); }

// Attaches the message to the calling thread as COM error information, on a best-effort basis: if
// an allocation or a COM call fails, the message is lost but the result is still kErrorResult, so
// a method can return this call directly.
HRESULT SetError(std::string_view aMessage, REFIID aIid, const wchar_t* aSource) noexcept {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    try {
      const std::wstring text = ToWide(aMessage);
      create->SetGUID(aIid);
      create->SetSource(const_cast<LPOLESTR>(aSource));
      create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
      }
    } catch (...) {
    }
    create->Release();
  }
  return kErrorResult;
}

// Loads the library on first use and then hands out the same one. gTypeLib keeps a reference that
// is not given back; the caller gets its own and must release it. A failed load leaves the cache
// empty, so the next call tries again.
HRESULT GetTypeLib(ITypeLib** aTypeLib) noexcept {
  if (!aTypeLib) return E_POINTER;
  *aTypeLib = nullptr;
  std::lock_guard<std::mutex> lock(gTypeLibLock);
  if (!gTypeLib) {
    try {
      const std::wstring path = ModulePath();
      const HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &gTypeLib);
      if (FAILED(hr)) return hr;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  gTypeLib->AddRef();
  *aTypeLib = gTypeLib;
  return S_OK;
}

HRESULT GetTypeInfoOf(REFGUID aGuid, ITypeInfo** aTypeInfo) noexcept {
  if (!aTypeInfo) return E_POINTER;
  *aTypeInfo = nullptr;
  ITypeLib* lib = nullptr;
  HRESULT hr = GetTypeLib(&lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(aGuid, aTypeInfo);
  lib->Release();
  return hr;
}

// --- class factory -----------------------------------------------------------------

HRESULT TClassFactory::QueryInterface(REFIID aIid, void** aObject) {
  if (!aObject) return E_POINTER;
  if (IsEqualIID(aIid, IID_IUnknown) || IsEqualIID(aIid, IID_IClassFactory)) {
    *aObject = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *aObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT TClassFactory::CreateInstance(IUnknown* aOuter, REFIID aIid, void** aObject) {
  if (!aObject) return E_POINTER;
  *aObject = nullptr;
  if (aOuter) return CLASS_E_NOAGGREGATION;
  return FCreate(aIid, aObject);
}

HRESULT TClassFactory::LockServer(BOOL aLock) {
  if (aLock)
    LockModule();
  else
    UnlockModule();
  return S_OK;
}

// --- connection points ----------------------------------------------------------------

namespace {

// Snapshot enumerator of connections.
class TEnumConnections final : public TComObject, public IEnumConnections {
 public:
  explicit TEnumConnections(std::vector<CONNECTDATA> aItems) : FItems(std::move(aItems)) {
    // CONNECTDATA holds a raw pointer, so each sink gets a reference for the enumerator's
    // lifetime, matched in the destructor. Clone goes through here too, which gives the copy its
    // own references.
    for (CONNECTDATA& c : FItems) c.pUnk->AddRef();
  }
  ~TEnumConnections() override {
    for (CONNECTDATA& c : FItems) c.pUnk->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aIid, void** aObject) override {
    if (!aObject) return E_POINTER;
    if (IsEqualIID(aIid, IID_IUnknown) || IsEqualIID(aIid, IID_IEnumConnections)) {
      *aObject = static_cast<IEnumConnections*>(this);
      AddRef();
      return S_OK;
    }
    *aObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG aCount, CONNECTDATA* aOut, ULONG* aFetched) override {
    if (!aOut) return E_POINTER;
    ULONG n = 0;
    while (n < aCount && FPos < FItems.size()) {
      aOut[n] = FItems[FPos++];
      aOut[n].pUnk->AddRef();
      ++n;
    }
    if (aFetched) *aFetched = n;
    // S_FALSE marks a short batch: with 3 connections, Next(2) gives 2 and S_OK, and the following
    // Next(2) gives 1 and S_FALSE.
    return n == aCount ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG aCount) override {
    FPos += aCount;
    if (FPos > FItems.size()) {
      FPos = FItems.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    FPos = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** aEnum) override {
    if (!aEnum) return E_POINTER;
    auto* copy = new (std::nothrow) TEnumConnections(FItems);
    if (!copy) return E_OUTOFMEMORY;
    copy->FPos = FPos;
    copy->AddRef();
    *aEnum = copy;
    return S_OK;
  }

 private:
  std::vector<CONNECTDATA> FItems;
  std::size_t FPos = 0;
};

// Enumerator of the one connection point of a container.
class TEnumOnePoint final : public TComObject, public IEnumConnectionPoints {
 public:
  explicit TEnumOnePoint(IConnectionPoint* aPoint) : FPoint(aPoint) { FPoint->AddRef(); }
  ~TEnumOnePoint() override { FPoint->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID aIid, void** aObject) override {
    if (!aObject) return E_POINTER;
    if (IsEqualIID(aIid, IID_IUnknown) || IsEqualIID(aIid, IID_IEnumConnectionPoints)) {
      *aObject = static_cast<IEnumConnectionPoints*>(this);
      AddRef();
      return S_OK;
    }
    *aObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG aCount, IConnectionPoint** aOut, ULONG* aFetched) override {
    if (!aOut) return E_POINTER;
    ULONG n = 0;
    // FPos is 0 before the point and 1 after it. Next(5) at the start gives one item and S_FALSE;
    // a request for 0 items gives S_OK at either position.
    if (aCount > 0 && FPos == 0) {
      aOut[0] = FPoint;
      FPoint->AddRef();
      FPos = 1;
      n = 1;
    }
    if (aFetched) *aFetched = n;
    return n == aCount ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG aCount) override {
    if (aCount == 0) return S_OK;
    // Only a skip of exactly one from the start stays inside the list; Skip(2) there returns
    // S_FALSE and still moves behind the point.
    const bool ok = FPos == 0 && aCount == 1;
    FPos = 1;
    return ok ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    FPos = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** aEnum) override {
    if (!aEnum) return E_POINTER;
    auto* copy = new (std::nothrow) TEnumOnePoint(FPoint);
    if (!copy) return E_OUTOFMEMORY;
    copy->FPos = FPos;
    copy->AddRef();
    *aEnum = copy;
    return S_OK;
  }

 private:
  IConnectionPoint* FPoint;
  std::size_t FPos = 0;
};

}  // namespace

TConnectionPoint::~TConnectionPoint() {
  for (TConnection& c : FConnections) c.Sink->Release();
}

HRESULT TConnectionPoint::QueryInterface(REFIID aIid, void** aObject) {
  if (!aObject) return E_POINTER;
  if (IsEqualIID(aIid, IID_IUnknown) || IsEqualIID(aIid, IID_IConnectionPoint)) {
    *aObject = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *aObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT TConnectionPoint::GetConnectionInterface(IID* aIid) {
  if (!aIid) return E_POINTER;
  *aIid = FIid;
  return S_OK;
}

HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** aContainer) {
  if (!aContainer) return E_POINTER;
  FContainer->AddRef();
  *aContainer = FContainer;
  return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* aSink, DWORD* aCookie) {
  if (!aSink || !aCookie) return E_POINTER;
  *aCookie = 0;
  // A sink implements the outgoing dispatch interface, or at least IDispatch
  // (script hosts hand out a generic dispatch object).
  IDispatch* sink = nullptr;
  // The sink's own event interface is tried first. Whichever query succeeds leaves one reference
  // in sink, which the connection then owns.
  if (FAILED(aSink->QueryInterface(FIid, reinterpret_cast<void**>(&sink))) &&
      FAILED(aSink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink))))
    return CONNECT_E_CANNOTCONNECT;
  try {
    std::lock_guard<std::mutex> lock(FLock);
    // The cookie advances only after the entry is stored; if push_back throws, the list is
    // unchanged and the reference is released below.
    FConnections.push_back({FNextCookie, sink});
    *aCookie = FNextCookie++;
  } catch (...) {
    sink->Release();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT TConnectionPoint::Unadvise(DWORD aCookie) {
  IDispatch* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto it = FConnections.begin(); it != FConnections.end(); ++it) {
      if (it->Cookie == aCookie) {
        sink = it->Sink;
        FConnections.erase(it);
        break;
      }
    }
  }
  if (!sink) return CONNECT_E_NOCONNECTION;
  // Released after the lock is gone: the last Release may run code of the sink that calls back
  // into this point, and one thread must not lock a std::mutex twice.
  sink->Release();
  return S_OK;
}

HRESULT TConnectionPoint::EnumConnections(IEnumConnections** aEnum) {
  if (!aEnum) return E_POINTER;
  *aEnum = nullptr;
  try {
    std::vector<CONNECTDATA> items;
    {
      std::lock_guard<std::mutex> lock(FLock);
      for (const TConnection& c : FConnections) items.push_back({c.Sink, c.Cookie});
    }
    auto* e = new TEnumConnections(std::move(items));
    e->AddRef();
    *aEnum = e;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Each sink in the copy has an extra reference, so events can be fired without holding the lock
// and a sink that is unadvised meanwhile stays alive. The caller must release each pointer.
std::vector<IDispatch*> TConnectionPoint::Sinks() const {
  std::lock_guard<std::mutex> lock(FLock);
  std::vector<IDispatch*> r;
  // Reserved up front so that push_back cannot throw after an AddRef and leak references.
  r.reserve(FConnections.size());
  for (const TConnection& c : FConnections) {
    c.Sink->AddRef();
    r.push_back(c.Sink);
  }
  return r;
}

bool TConnectionPoint::HasSinks() const {
  std::lock_guard<std::mutex> lock(FLock);
  return !FConnections.empty();
}

HRESULT EnumOneConnectionPoint(IConnectionPoint* aPoint, IEnumConnectionPoints** aEnum) noexcept {
  if (!aEnum) return E_POINTER;
  auto* e = new (std::nothrow) TEnumOnePoint(aPoint);
  *aEnum = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}

// Calls one event method with string arguments only. The reference count of aSink is left alone,
// so a caller that got it from Sinks still has to release it. The event's return value and
// exception details are not asked for; only the HRESULT comes back.
HRESULT InvokeSink(IDispatch* aSink, DISPID aDispId, const std::vector<std::string>& aArguments) noexcept {
  std::vector<VARIANT> args(aArguments.size());
  // DISPPARAMS holds the arguments last to first.
  for (std::size_t i = 0; i < aArguments.size(); ++i) {
    // With three arguments, the first (i = 0) goes to slot 3 - 1 - 0 = 2 and the last (i = 2) to
    // slot 0.
    VARIANT& v = args[aArguments.size() - 1 - i];
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = ToBstr(aArguments[i]);
  }
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  const HRESULT hr = aSink->Invoke(aDispId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                   nullptr, nullptr);
  // In Invoke the argument strings stay the caller's property, so they are freed here whatever the
  // sink answered.
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

// --- registration ------------------------------------------------------------------

namespace {

std::wstring GuidText(const GUID& aGuid) {
  wchar_t buf[64];
  const int n = StringFromGUID2(aGuid, buf, 64);
  return n > 0 ? std::wstring(buf) : std::wstring();
}

LSTATUS SetValue(HKEY aRoot, const std::wstring& aKey, const wchar_t* aName, const std::wstring& aValue) {
  HKEY key = nullptr;
  LSTATUS s = RegCreateKeyExW(aRoot, aKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  // REG_SZ data is sized in bytes with its terminator: abc gives (3 + 1) * 2 = 8. A null aName
  // writes the key's default value.
  s = RegSetValueExW(key, aName, 0, REG_SZ, reinterpret_cast<const BYTE*>(aValue.c_str()),
                     static_cast<DWORD>((aValue.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return s;
}

LSTATUS MakeKey(HKEY aRoot, const std::wstring& aKey) {
  HKEY key = nullptr;
  const LSTATUS s = RegCreateKeyExW(aRoot, aKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (s == ERROR_SUCCESS) RegCloseKey(key);
  return s;
}

// The classes root to write: the machine's when writable, else the user's.
HKEY OpenClassesRoot(bool& aPerUser) {
  HKEY key = nullptr;
  // Write access here normally needs administrator rights; without it the entries go to the
  // current user. RegisterServer also uses aPerUser to choose how the type library is registered,
  // so both end up on the same side.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_WRITE | KEY_READ, &key) == ERROR_SUCCESS) {
    aPerUser = false;
    return key;
  }
  aPerUser = true;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_WRITE | KEY_READ, nullptr, &key,
                      nullptr) == ERROR_SUCCESS)
    return key;
  return nullptr;
}

// Category of ActiveX controls.
const GUID kCatidControl = {0x40FC6ED4, 0x2438, 0x11CF, {0xA3, 0xDB, 0x08, 0x00, 0x36, 0xF1, 0x25, 0x02}};

HRESULT FromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(s); }

// Deletes the whole subtree of each class's CLSID and ProgID. Results are ignored, so keys that do
// not exist are no obstacle. ProgId must not be null: RegDeleteTreeW would then empty aRoot
// itself.
void RemoveClasses(HKEY aRoot, const TClassRegistration* aClasses, std::size_t aCount) {
  for (std::size_t i = 0; i < aCount; ++i) {
    const TClassRegistration& c = aClasses[i];
    RegDeleteTreeW(aRoot, (L"CLSID\\" + GuidText(*c.Clsid)).c_str());
    RegDeleteTreeW(aRoot, c.ProgId);
  }
}

}  // namespace

// Writes to one root only, machine or user, and stops at the first error. If a step fails, the
// keys of all listed classes are removed, including those left by an earlier successful
// registration.
HRESULT RegisterServer(const TClassRegistration* aClasses, std::size_t aCount) noexcept {
  try {
    bool perUser = false;
    HKEY root = OpenClassesRoot(perUser);
    if (!root) return SELFREG_E_CLASS;
    ITypeLib* lib = nullptr;
    HRESULT hr = GetTypeLib(&lib);
    TLIBATTR* attr = nullptr;
    std::wstring libid, libVersion;
    if (SUCCEEDED(hr)) hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
      libid = GuidText(attr->guid);
      libVersion = std::to_wstring(attr->wMajorVerNum) + L"." + std::to_wstring(attr->wMinorVerNum);
      lib->ReleaseTLibAttr(attr);
    }
    const std::wstring path = ModulePath();
    for (std::size_t i = 0; SUCCEEDED(hr) && i < aCount; ++i) {
      const TClassRegistration& c = aClasses[i];
      const std::wstring clsid = GuidText(*c.Clsid);
      const std::wstring key = L"CLSID\\" + clsid;
      const std::wstring prog(c.ProgId);
      // s keeps the first error: ERROR_SUCCESS is 0, so each later write runs only while those
      // before it worked.
      LSTATUS s = SetValue(root, key, nullptr, c.Description);
      if (!s) s = SetValue(root, key + L"\\InprocServer32", nullptr, path);
      if (!s) s = SetValue(root, key + L"\\InprocServer32", L"ThreadingModel", c.ThreadingModel);
      if (!s) s = SetValue(root, key + L"\\ProgID", nullptr, prog);
      if (!s) s = SetValue(root, key + L"\\TypeLib", nullptr, libid);
      if (!s) s = SetValue(root, key + L"\\Version", nullptr, libVersion);
      if (!s) s = SetValue(root, prog, nullptr, c.Description);
      if (!s) s = SetValue(root, prog + L"\\CLSID", nullptr, clsid);
      if (c.Control) {
        if (!s) s = MakeKey(root, key + L"\\Control");
        if (!s) s = SetValue(root, key + L"\\ToolboxBitmap32", nullptr, path + L"," + std::to_wstring(c.ToolboxBitmap));
        if (!s) s = SetValue(root, key + L"\\MiscStatus", nullptr, L"0");
        if (!s) s = MakeKey(root, key + L"\\Implemented Categories\\" + GuidText(kCatidControl));
      } else {
        if (!s) s = MakeKey(root, key + L"\\Programmable");
      }
      hr = FromStatus(s);
    }
    if (SUCCEEDED(hr)) {
      hr = perUser ? RegisterTypeLibForUser(lib, const_cast<OLECHAR*>(path.c_str()), nullptr)
                   : RegisterTypeLib(lib, const_cast<OLECHAR*>(path.c_str()), nullptr);
    }
    if (lib) lib->Release();
    if (FAILED(hr)) RemoveClasses(root, aClasses, aCount);
    RegCloseKey(root);
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Covers both the machine's and the user's entries, as nothing records which root RegisterServer
// used. Each step's failure is ignored, so S_OK also comes back when nothing was registered. If
// the type library cannot be loaded, the class keys are still removed.
HRESULT UnregisterServer(const TClassRegistration* aClasses, std::size_t aCount) noexcept {
  try {
    ITypeLib* lib = nullptr;
    if (SUCCEEDED(GetTypeLib(&lib))) {
      TLIBATTR* attr = nullptr;
      if (SUCCEEDED(lib->GetLibAttr(&attr))) {
        UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
        UnRegisterTypeLibForUser(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
        lib->ReleaseTLibAttr(attr);
      }
      lib->Release();
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RemoveClasses(key, aClasses, aCount);
      RegCloseKey(key);
    }
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RemoveClasses(key, aClasses, aCount);
      RegCloseKey(key);
    }
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace com

#endif  // _WIN32

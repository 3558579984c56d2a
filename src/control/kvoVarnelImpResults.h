// The result objects a host receives from the control's typed methods. Each
// wraps one typed result of kvoNFSeTypeConverter and is reference-counted, so
// that a COM object, a C handle or a C++ caller can share it; the batch
// objects hand out their list and its items the same way.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/kvoNFSeTypeConverter.h"
#include "platform/rtl/Classes.h"

namespace kvo {

// Status as the host sees it; same names and values as TkvoStatusProcess.
enum class kvoStatusProcess : std::int32_t {
  SUCESSO = 0,
  EMPROCESSAMENTO = 1,
  ERRO = 2,
};

// An object that lives as long as someone holds a reference. Created with a
// count of 0; the first TkvoRef (or _AddRef) takes it to 1, and the _Release
// that brings it back to 0 deletes it. The count is atomic.
class TkvoInterfacedObject {
 public:
  TkvoInterfacedObject() = default;
  TkvoInterfacedObject(const TkvoInterfacedObject&) = delete;
  TkvoInterfacedObject& operator=(const TkvoInterfacedObject&) = delete;
  virtual ~TkvoInterfacedObject() = default;

  // Adds a reference; returns the new count.
  std::int32_t _AddRef() noexcept { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Drops a reference and deletes the object at 0; returns the new count.
  std::int32_t _Release() noexcept {
    std::int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  // Current number of references.
  std::int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_acquire); }

 private:
  std::atomic<std::int32_t> FRefCount{0};
};

// A counted reference to a TkvoInterfacedObject descendant (null allowed).
template <class T>
class TkvoRef {
 public:
  TkvoRef() noexcept = default;
  TkvoRef(std::nullptr_t) noexcept {}
  explicit TkvoRef(T* aObject) noexcept : FObject(aObject) { if (FObject) FObject->_AddRef(); }
  TkvoRef(const TkvoRef& aOther) noexcept : TkvoRef(aOther.FObject) {}
  TkvoRef(TkvoRef&& aOther) noexcept : FObject(std::exchange(aOther.FObject, nullptr)) {}
  template <class U>
  TkvoRef(const TkvoRef<U>& aOther) noexcept : TkvoRef(aOther.get()) {}
  ~TkvoRef() { reset(); }
  TkvoRef& operator=(TkvoRef aOther) noexcept {
    std::swap(FObject, aOther.FObject);
    return *this;
  }

  T* get() const noexcept { return FObject; }
  T* operator->() const noexcept { return FObject; }
  T& operator*() const noexcept { return *FObject; }
  explicit operator bool() const noexcept { return FObject != nullptr; }
  // Drops the reference held (if any).
  void reset() noexcept {
    if (FObject) std::exchange(FObject, nullptr)->_Release();
  }
  friend bool operator==(const TkvoRef& a, const TkvoRef& b) noexcept { return a.FObject == b.FObject; }

 private:
  T* FObject = nullptr;
};

// Creates a T and returns the first reference to it.
template <class T, class... A>
TkvoRef<T> MakeRef(A&&... aArgs) {
  return TkvoRef<T>(new T(std::forward<A>(aArgs)...));
}

// One readable property of a result object: its name and its value as text.
struct TkvoPropriedade {
  std::string Nome;
  std::string Valor;
  friend bool operator==(const TkvoPropriedade&, const TkvoPropriedade&) = default;
};

// Base of the result objects: status and reason of the typed result held.
class TRetCustom : public TkvoInterfacedObject {
 public:
  // The reason text; empty for an object without a typed result.
  std::string Motivo() const;
  // The status; SUCESSO for an object without a typed result.
  kvoStatusProcess Status() const;
  // The text properties of the object in the order of its interface, the
  // status as its name ("SUCESSO", ...): Status, Motivo, then the object's
  // own. Lets a tool or a foreign-language binding show any result the same
  // way. The batch list answers none (its items are read with Item).
  virtual std::vector<TkvoPropriedade> Propriedades() const;

 protected:
  explicit TRetCustom(std::unique_ptr<TkvoRetCustom> aRetCustom) : fkvoRetCustom(std::move(aRetCustom)) {}
  std::unique_ptr<TkvoRetCustom> fkvoRetCustom;  // owned typed result (null for the list)
};

// Answer to a send.
class TRetEnvioNFSe : public TRetCustom {
 public:
  TRetEnvioNFSe();
  std::string NumeroProtocolo() const;
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo);
  std::vector<TkvoPropriedade> Propriedades() const override;

 private:
  TkvoRetEnvioNFSe& Ret() const { return static_cast<TkvoRetEnvioNFSe&>(*fkvoRetCustom); }
};

class TListRetConsultaNFSe;

// One NFS-e of a query answer; for the answer of an NFS-e query or a query by
// RPS, also the list of every NFS-e it holds.
class TRetConsultaNFSe : public TRetCustom {
 public:
  TRetConsultaNFSe();
  ~TRetConsultaNFSe() override;
  std::string Cnpj() const;
  std::string InscMunicipal() const;
  std::string SerieRps() const;
  std::string NumeroRps() const;
  std::string NumeroNFSe() const;
  std::string DataEmissaoNFSe() const;
  std::string CodVerificacao() const;
  std::string Situacao() const;
  std::string DataCancelamento() const;
  std::string ChaveCancelamento() const;
  std::string Xml() const;
  std::string Tipo() const;
  std::string DataAutorizacao() const;
  // Every record of the text loaded, one item per NFS-e (the first is the
  // one the object's own properties show); empty for an ERRO or
  // EMPROCESSAMENTO answer. The same list object at every call.
  TkvoRef<TListRetConsultaNFSe> ListaDeNFes() const;
  // The first record's fields on the object; every non-blank record to
  // ListaDeNFes (none when the text is a status-only answer).
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo);
  std::vector<TkvoPropriedade> Propriedades() const override;

 private:
  TkvoRetConsultaNFSe& Ret() const { return static_cast<TkvoRetConsultaNFSe&>(*fkvoRetCustom); }
  mutable TkvoRef<TListRetConsultaNFSe> fLista;  // made when first asked for or loaded
};

// The NFS-e records of a batch answer, kept as lines and parsed only when an
// item is asked for. Holds no typed result of its own.
class TListRetConsultaNFSe : public TRetCustom {
 public:
  TListRetConsultaNFSe();
  ~TListRetConsultaNFSe() override;

  // A new object loaded from line aIndex (from 0) with the stored delimiter;
  // every call makes a new object. An index outside 0..Count()-1 raises the
  // string list's rtl::EStringListError "Índice da lista fora dos limites (%d)".
  TkvoRef<TRetConsultaNFSe> Item(std::int32_t aIndex);
  // Number of lines, blank lines included.
  std::int32_t Count() const;
  // Stores the delimiter and the lines of aCSVContent (split at CR LF, CR or LF).
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo);
  std::vector<TkvoPropriedade> Propriedades() const override { return {}; }

 private:
  std::unique_ptr<rtl::TStringList> fListCSV;  // the records, one per line
  TkvoRef<TRetConsultaNFSe> FSelectedItem;            // last item handed out
  std::string _Delimitador;
};

// Answer to a batch query.
class TRetConsultaLoteNFSe : public TRetCustom {
 public:
  TRetConsultaLoteNFSe();
  // The list object; the same one at every call.
  TkvoRef<TListRetConsultaNFSe> ListaDeNFes() const { return fListRetConsultaNFSe; }
  // An error or in-processing answer sets Status and Motivo; any other text
  // goes to the list with the same delimiter.
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo);

 private:
  TkvoRef<TListRetConsultaNFSe> fListRetConsultaNFSe;
};

// Answer to a synchronous send: read as a batch answer.
class TRetEnvioSincronoNFSe : public TRetConsultaLoteNFSe {};

// Answer to a cancellation.
class TRetCancelaNFSe : public TRetCustom {
 public:
  TRetCancelaNFSe();
  std::string DataCancelamento() const;
  void LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimitadorCampo);
  std::vector<TkvoPropriedade> Propriedades() const override;

 private:
  TkvoRetCancelaNFSe& Ret() const { return static_cast<TkvoRetCancelaNFSe&>(*fkvoRetCustom); }
};

// The host-visible status of a typed status.
kvoStatusProcess ToKvoStatusProcess(TkvoStatusProcess aStatus);
// The name of a status ("SUCESSO", "EMPROCESSAMENTO", "ERRO").
const char* StatusProcessToStr(kvoStatusProcess aStatus);

}  // namespace kvo

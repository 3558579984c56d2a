// Shared machinery of the standard import plugins: how platform objects travel
// through script values, the record of objects that scripts create (so that
// Free works and nothing a script forgets outlives its engine), and the
// conversions between script values and variants.
//
// Objects travel as the engine's platform-object values (rtl::TObject* with
// its life token). Host code that hands platform objects to scripts uses
// ObjectValue / ReturnObject below, which also make the runtime know the
// object's declared ancestors.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/pascal/PSScript.h"
#include "platform/rtl/Classes.h"

namespace ps::imports {

// A script value referring to `aObject` (nil for nullptr). Its class is the
// object's ClassName(); a class the script does not know is taken as a
// descendant of `aDeclaredClass`.
Value ObjectValue(Runtime& aRuntime, rtl::TObject* aObject, const std::string& aDeclaredClass);
// Sets the call's result to `aObject` (nil for nullptr).
void ReturnObject(Call& aCall, rtl::TObject* aObject);
// The same for an object the host has as a T: the result already knows
// itself as a T, so the first method of T called on it casts nothing.
template <class T>
  requires(std::is_base_of_v<rtl::TObject, T> && !std::is_same_v<T, rtl::TObject>)
void ReturnObject(Call& aCall, T* aObject) {
  ReturnObject(aCall, static_cast<rtl::TObject*>(aObject));
  if (aObject && aCall.Result().tag() == Tag::Obj) aCall.Result().obj()->keepCast(aObject);
}
// A view of `aObject` under another script class (TFields, TFieldDefs of a dataset).
void ReturnView(Call& aCall, rtl::TObject* aObject, const std::string& aViewClass);

// Tells the runtime that a platform object is, in the host, of the declared class
// `aName` when it is a T (see Runtime::RegisterClassTest): member calls, `is`,
// `as` and casts then follow the object's real C++ class where the declared
// ancestry leaves it out.
template <class T>
void RegisterClassType(TPSExec& aExec, const std::string& aName) {
  aExec.Engine().RegisterClassTest(aName, [](rtl::TObject* o) { return dynamic_cast<T*>(o) != nullptr; });
}

// Binds "aName.Create" (arguments as the constructor the class inherits):
// with an owner for components, without arguments otherwise. A class that
// inherits its constructor is still made under its own name, so every concrete
// class a plugin declares binds one.
template <class T>
void BindOwnedConstructor(TPSExec& aExec, const std::shared_ptr<class ScriptObjects>& aObjects, const std::string& aName);
template <class T>
void BindPlainConstructor(TPSExec& aExec, const std::shared_ptr<class ScriptObjects>& aObjects, const std::string& aName);

// Binds "aName.Create" of a class scripts cannot make an object of: an abstract
// class (whose objects would fail on their first call) or a part of another
// object. The call is the script error EInvalidOperation "aWhy; use aInstead".
inline void BindRefusedConstructor(TPSExec& aExec, const std::string& aName, const std::string& aWhy,
                                   const std::string& aInstead) {
  aExec.RegisterMethod(aName + ".Create", [msg = aWhy + "; use " + aInstead](Call& c) {
    c.Engine().Fail("EInvalidOperation", msg);
  });
}
// The same for an abstract class.
inline void BindAbstractConstructor(TPSExec& aExec, const std::string& aName, const std::string& aInstead) {
  BindRefusedConstructor(aExec, aName, "A classe " + aName + " é abstrata e não pode ser criada pelo script", aInstead);
}

// The platform object of argument i, or nullptr for nil.
inline rtl::TObject* ArgObject(const Call& aCall, int i) { return aCall.TObjectArg(i); }
// Argument i as a T; nullptr for nil; EInvalidCast when it is another class.
template <class T>
T* ArgAs(const Call& aCall, int i) {
  return aCall.Object<T>(i);
}
// Integer argument i as an int; ERangeError when it does not fit (an index of
// 2^32 must not wrap round to 0).
int IntArg(const Call& aCall, int i);

// The object a method was called on, as a T.
template <class T>
T& SelfAs(const Call& aCall) {
  T* t = ArgAs<T>(aCall, 0);
  if (!t) const_cast<Call&>(aCall).Engine().Fail("EAccessViolation", "Access to a nil object");
  return *t;
}

// The objects scripts created through the imports' constructors. Free frees
// only these; what a script leaves behind is freed with its engine, except
// objects that something else frees (a component with an owner, a field of a
// dataset, an object held by an owning list).
class ScriptObjects {
 public:
  ScriptObjects() = default;
  ScriptObjects(const ScriptObjects&) = delete;
  ScriptObjects& operator=(const ScriptObjects&) = delete;
  ~ScriptObjects();

  // Records an object a script constructor made.
  void Adopt(rtl::TObject* aObject);
  // True when a script made aObject and it still exists.
  bool Made(const rtl::TObject* aObject) const;
  // aHolder (an owning list) now frees aObject; nothing for objects scripts did not make.
  void HandOver(rtl::TObject* aObject, rtl::TObject* aHolder);
  // The owning list let aObject go without freeing it.
  void TakeBack(rtl::TObject* aObject);
  // Frees aObject for a script: it leaves the owning list that held it first.
  // EInvalidOperation when a script did not make it.
  void Free(rtl::TObject* aObject);
  // Number of recorded objects still alive (for tests).
  int LiveCount() const;

 private:
  struct TEntry {
    uint64_t Seq = 0;
    std::shared_ptr<const rtl::TLifeToken> Life;
    rtl::TObject* Holder = nullptr;
    std::shared_ptr<const rtl::TLifeToken> HolderLife;
  };
  void Prune();
  friend std::shared_ptr<ScriptObjects> ObjectsOf(Runtime& aRuntime);
  const Runtime* FRuntime = nullptr;
  std::unordered_map<const rtl::TObject*, TEntry> FEntries;
  uint64_t FSeq = 0;
  size_t FPruneAt = 64;
};

// The record of script-made objects of an engine: one per runtime, shared by
// every plugin bound in it and freed with it.
std::shared_ptr<ScriptObjects> ObjectsOf(Runtime& aRuntime);
// Binds TObject.Free (and Destroy) to the engine's record; every plugin that
// makes objects calls it.
void BindFree(TPSExec& aExec, const std::shared_ptr<ScriptObjects>& aObjects);
// Returns a freshly made object as the constructor's result and records it.
void ReturnMade(Call& aCall, const std::shared_ptr<ScriptObjects>& aObjects, rtl::TObject* aObject);

template <class T>
void BindOwnedConstructor(TPSExec& aExec, const std::shared_ptr<ScriptObjects>& aObjects, const std::string& aName) {
  // a constructor's arguments start at 0 (there is no object yet)
  aExec.RegisterMethod(aName + ".Create", [aObjects](Call& c) { ReturnMade(c, aObjects, new T(ArgAs<rtl::TComponent>(c, 0))); });
}
template <class T>
void BindPlainConstructor(TPSExec& aExec, const std::shared_ptr<ScriptObjects>& aObjects, const std::string& aName) {
  aExec.RegisterMethod(aName + ".Create", [aObjects](Call& c) { ReturnMade(c, aObjects, new T()); });
}

// Records the ancestors named in declaration text ("TB = class(TA)"), so that
// an object whose class a script never names still answers `is` for every
// declared ancestor. Each text is scanned once per process.
void RegisterAncestry(const std::string& aDeclarations);
// The same for a text with static storage (a declaration constant), known
// again by its address without hashing it.
void RegisterAncestry(const char* aDeclarations);
// The (class, parent) pairs "TB = class(TA)" of declaration text, in order, as
// written (what RegisterAncestry records). A plain scan: no regular expression.
std::vector<std::pair<std::string, std::string>> ScanAncestry(const std::string& aDeclarations);
// Makes the runtime know `aClassName` with its declared ancestors before an
// object of that class is handed to the script (ObjectValue and ReturnObject do it).
void PrepareClass(Runtime& aRuntime, const std::string& aClassName);


}  // namespace ps::imports

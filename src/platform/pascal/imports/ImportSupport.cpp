// Shared machinery of the standard import plugins: platform objects as script
// values, declared ancestry of classes, the record of objects scripts made.
#include "platform/pascal/imports/ImportSupport.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/ThreadOwn.h"

namespace ps::imports {

// ---------------------------------------------------------------------------
// Declared ancestry

namespace {

std::string LowerAscii(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

struct TAncestry {
  std::mutex Mutex;
  std::unordered_set<const char*> ScannedTexts;  // static texts already read, by address
  std::unordered_map<std::string, std::string> Parent;  // lower-case class -> parent as declared
  std::unordered_set<size_t> Scanned;                   // hashes of the texts already read
  std::vector<const char*> Pending;  // static texts registered but not read yet, in order

  // Reads the static texts registered so far (the caller holds Mutex). They are
  // read when an ancestry is first needed, not when an engine binds its
  // plugins: a script that never meets an undeclared class costs nothing.
  void ReadPending();
};

TAncestry& Ancestry() {
  static TAncestry a;
  return a;
}

// Classes already prepared for one runtime and program of this thread.
struct TPrepared {
  const Runtime* Rt = nullptr;
  const Program* Prog = nullptr;
  std::unordered_set<std::string> Names;
};
TPrepared& ThreadPrepared() { return rtl::ThreadOwn<TPrepared>(); }

}  // namespace

namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::vector<std::pair<std::string, std::string>> ScanAncestry(const std::string& aDeclarations) {
  // "Name = class ( Parent", blanks optional around each token, "class" in any
  // case. Each run of identifier characters is one candidate, starting at its
  // first letter or underscore; after a match the scan goes on past the parent.
  std::vector<std::pair<std::string, std::string>> found;
  const std::string& s = aDeclarations;
  const size_t n = s.size();
  auto skipBlanks = [&](size_t i) {
    while (i < n && IsBlank(s[i])) ++i;
    return i;
  };
  size_t i = 0;
  while (i < n) {
    if (!IsIdentChar(s[i])) {
      ++i;
      continue;
    }
    size_t runEnd = i;
    while (runEnd < n && IsIdentChar(s[runEnd])) ++runEnd;
    size_t start = i;
    while (start < runEnd && !IsIdentStart(s[start])) ++start;
    i = runEnd;
    if (start == runEnd) continue;
    size_t j = skipBlanks(runEnd);
    if (j >= n || s[j] != '=') continue;
    j = skipBlanks(j + 1);
    static const char kClass[] = "class";
    bool isClass = j + 5 <= n;
    for (size_t k = 0; isClass && k < 5; ++k) isClass = (s[j + k] | 0x20) == kClass[k];
    if (!isClass) continue;
    j = skipBlanks(j + 5);
    if (j >= n || s[j] != '(') continue;
    j = skipBlanks(j + 1);
    if (j >= n || !IsIdentStart(s[j])) continue;
    size_t parentEnd = j;
    while (parentEnd < n && IsIdentChar(s[parentEnd])) ++parentEnd;
    found.push_back({s.substr(start, runEnd - start), s.substr(j, parentEnd - j)});
    i = parentEnd;
  }
  return found;
}

void TAncestry::ReadPending() {
  for (const char* text : Pending) {
    const std::string t(text);
    const size_t h = std::hash<std::string>{}(t);
    if (!Scanned.insert(h).second) continue;
    for (auto& [cls, parent] : ScanAncestry(t)) Parent[LowerAscii(cls)] = parent;
  }
  Pending.clear();
}

void RegisterAncestry(const char* aDeclarations) {
  // A static declaration text is read once per process, when an ancestry is
  // first needed; later calls (every engine binding its plugins) cost one
  // lookup of its address.
  TAncestry& a = Ancestry();
  std::lock_guard<std::mutex> lock(a.Mutex);
  if (a.ScannedTexts.insert(aDeclarations).second) a.Pending.push_back(aDeclarations);
}

void RegisterAncestry(const std::string& aDeclarations) {
  TAncestry& a = Ancestry();
  size_t h = std::hash<std::string>{}(aDeclarations);
  std::lock_guard<std::mutex> lock(a.Mutex);
  a.ReadPending();  // the texts registered before this one first: a later text wins
  if (a.Scanned.count(h)) return;
  for (auto& [cls, parent] : ScanAncestry(aDeclarations)) a.Parent[LowerAscii(cls)] = parent;
  a.Scanned.insert(h);
}

void PrepareClass(Runtime& aRuntime, const std::string& aClassName) {
  const Program* prog = aRuntime.program();
  if (!prog) return;
  TPrepared& tPrepared = ThreadPrepared();
  if (tPrepared.Rt != &aRuntime || tPrepared.Prog != prog) {
    tPrepared.Rt = &aRuntime;
    tPrepared.Prog = prog;
    tPrepared.Names.clear();
  }
  if (!tPrepared.Names.insert(aClassName).second) return;
  if (prog->FindClass(aClassName) >= 0) return;
  // the chain of undeclared-to-the-program ancestors up to the first one the program knows
  std::vector<std::string> chain{aClassName};
  int known = -1;
  {
    TAncestry& a = Ancestry();
    std::lock_guard<std::mutex> lock(a.Mutex);
    a.ReadPending();
    std::string cur = aClassName;
    for (int guard = 0; guard < 64; ++guard) {
      auto it = a.Parent.find(LowerAscii(cur));
      if (it == a.Parent.end()) break;
      cur = it->second;
      known = prog->FindClass(cur);
      if (known >= 0) break;
      chain.push_back(cur);
    }
  }
  if (known < 0) return;  // no declared ancestor: the static type of the call decides
  int parent = known;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Value probe = aRuntime.MakeObject(nullptr, *it, nullptr, parent);
    parent = probe.obj()->cls;
  }
}

// ---------------------------------------------------------------------------
// Object values

int IntArg(const Call& aCall, int i) {
  int64_t v = aCall.Int(i);
  if (v < INT32_MIN || v > INT32_MAX)
    const_cast<Call&>(aCall).Engine().Fail("ERangeError", "Valor fora do intervalo: " + std::to_string(v));
  return static_cast<int>(v);
}

Value ObjectValue(Runtime& aRuntime, rtl::TObject* aObject, const std::string& aDeclaredClass) {
  if (!aObject) return Value::NilV();
  PrepareClass(aRuntime, aObject->ClassName());
  return aRuntime.MakeObject(aObject, aRuntime.ClassIndex(aDeclaredClass));
}

void ReturnObject(Call& aCall, rtl::TObject* aObject) {
  if (!aObject) return aCall.Return(Value::NilV());
  const std::string name = aObject->ClassName();
  PrepareClass(aCall.Engine(), name);
  aCall.ReturnObject(aObject, name);
}

void ReturnView(Call& aCall, rtl::TObject* aObject, const std::string& aViewClass) {
  if (!aObject) return aCall.Return(Value::NilV());
  // made under the view's class directly, so that the object's own class is
  // never registered here with a guessed ancestor
  Runtime& rt = aCall.Engine();
  Value v = rt.MakeObject(static_cast<void*>(aObject), aViewClass, nullptr, rt.ClassIndex("TObject"));
  v.obj()->token = aObject->LifeToken();
  v.obj()->tobject = true;
  aCall.Return(std::move(v));
}

// ---------------------------------------------------------------------------
// Script-made objects

namespace {

// Whether something other than the record frees aObject.
bool FreedElsewhere(rtl::TObject* aObject) {
  if (auto* f = dynamic_cast<db::TField*>(aObject); f && f->DataSet()) return true;
  if (auto* c = dynamic_cast<rtl::TComponent*>(aObject); c && c->Owner()) return true;
  return false;
}

// Takes aObject out of the owning list aHolder without freeing it.
void Detach(rtl::TObject* aObject, rtl::TObject* aHolder) {
  if (auto* l = dynamic_cast<rtl::TObjectList*>(aHolder)) {
    while (l->IndexOf(aObject) >= 0) l->Extract(aObject);
  } else if (auto* s = dynamic_cast<rtl::TStringList*>(aHolder)) {
    bool owns = s->OwnsObjects();
    s->SetOwnsObjects(false);
    for (int i = s->IndexOfObject(aObject); i >= 0; i = s->IndexOfObject(aObject)) s->PutObject(i, nullptr);
    s->SetOwnsObjects(owns);
  }
}

}  // namespace

ScriptObjects::~ScriptObjects() {
  if (TPrepared& prepared = ThreadPrepared(); prepared.Rt == FRuntime) prepared = TPrepared{};
  std::vector<std::pair<uint64_t, rtl::TObject*>> order;
  for (auto& [obj, e] : FEntries)
    if (e.Life->Alive()) order.push_back({e.Seq, const_cast<rtl::TObject*>(obj)});
  std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
  // newest first, re-checking each: freeing one may have freed others
  for (auto& [seq, obj] : order) {
    auto it = FEntries.find(obj);
    if (it == FEntries.end() || !it->second.Life->Alive()) continue;
    if (it->second.HolderLife && it->second.HolderLife->Alive()) continue;
    if (FreedElsewhere(obj)) continue;
    delete obj;
  }
}

void ScriptObjects::Prune() {
  for (auto it = FEntries.begin(); it != FEntries.end();)
    it = it->second.Life->Alive() ? std::next(it) : FEntries.erase(it);
  FPruneAt = std::max<size_t>(64, FEntries.size() * 2);
}

void ScriptObjects::Adopt(rtl::TObject* aObject) {
  if (FEntries.size() >= FPruneAt) Prune();
  TEntry& e = FEntries[aObject];  // an entry of a dead object at the same address is replaced
  e = TEntry{};
  e.Seq = ++FSeq;
  e.Life = aObject->LifeToken();
}

bool ScriptObjects::Made(const rtl::TObject* aObject) const {
  auto it = FEntries.find(aObject);
  return it != FEntries.end() && it->second.Life->Alive();
}

void ScriptObjects::HandOver(rtl::TObject* aObject, rtl::TObject* aHolder) {
  auto it = FEntries.find(aObject);
  if (it == FEntries.end() || !it->second.Life->Alive()) return;
  it->second.Holder = aHolder;
  it->second.HolderLife = aHolder->LifeToken();
}

void ScriptObjects::TakeBack(rtl::TObject* aObject) {
  auto it = FEntries.find(aObject);
  if (it == FEntries.end()) return;
  it->second.Holder = nullptr;
  it->second.HolderLife.reset();
}

void ScriptObjects::Free(rtl::TObject* aObject) {
  auto it = FEntries.find(aObject);
  if (it == FEntries.end() || !it->second.Life->Alive())
    throw rtl::EInvalidOperation("O objeto " + aObject->ClassName() +
                                 " pertence ao programa hospedeiro e não pode ser liberado pelo script");
  if (it->second.HolderLife && it->second.HolderLife->Alive()) Detach(aObject, it->second.Holder);
  FEntries.erase(it);
  delete aObject;
}

int ScriptObjects::LiveCount() const {
  int n = 0;
  for (auto& [obj, e] : FEntries) n += e.Life->Alive() ? 1 : 0;
  return n;
}

std::shared_ptr<ScriptObjects> ObjectsOf(Runtime& aRuntime) {
  // Weak entries: the record lives as long as the bindings that captured it,
  // which the runtime owns.
  static std::mutex mutex;
  static std::unordered_map<const Runtime*, std::weak_ptr<ScriptObjects>> records;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = records.begin(); it != records.end();) it = it->second.expired() ? records.erase(it) : std::next(it);
  std::weak_ptr<ScriptObjects>& slot = records[&aRuntime];
  std::shared_ptr<ScriptObjects> r = slot.lock();
  if (!r) {
    r = std::make_shared<ScriptObjects>();
    r->FRuntime = &aRuntime;
    slot = r;
  }
  return r;
}

void BindFree(TPSExec& aExec, const std::shared_ptr<ScriptObjects>& aObjects) {
  aExec.RegisterMethod("TObject.Free", [aObjects](Call& c) {
    rtl::TObject* o = ArgObject(c, 0);
    if (!o) return;
    // the field list and definitions of a dataset are views of it, not objects of their own
    const std::string& cls = c.Engine().ClassName(c.Arg(0).obj()->cls);
    if (cls == "TFields" || cls == "TFieldDefs")
      c.Engine().Fail("EInvalidOperation", "O objeto " + cls + " pertence ao seu dataset e não pode ser liberado pelo script");
    // the engine's Free reports platform exceptions without their class: raise as script errors
    try {
      aObjects->Free(o);
    } catch (const rtl::Exception& e) {
      c.Engine().Fail(e.ClassName(), e.Message());
    }
  });
}

void ReturnMade(Call& aCall, const std::shared_ptr<ScriptObjects>& aObjects, rtl::TObject* aObject) {
  aObjects->Adopt(aObject);
  ReturnObject(aCall, aObject);
}

}  // namespace ps::imports

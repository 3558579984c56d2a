// Stage 4, the evaluator (interface in Runtime.h). In: a loaded Program.
// Binds it to host routines by name, runs it (statements, expressions, calls of
// script and host routines, exceptions), and enforces the run limits and the
// host-object checks. Eval/Exec hold the operations of inner loops; EvalCold/
// ExecCold the rest, and between them name every operation of the table. They
// are the general entries of the nodes; the entries made for the shapes of
// inner loops are in FastPaths.cpp, and every path reaches a child through its
// entry (ifn, cfn, xfn).
#include "platform/pascal/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/pascal/Convert.h"
#include "platform/pascal/Utf8.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ThreadOwn.h"

namespace ps {

// Position of index `i` in an array whose first element has index `lo` and
// that holds `size` elements, or -1 when `i` lies outside. The difference is
// taken without sign, so indexes and bounds far apart cannot overflow.
static int64_t ElementOffset(int64_t i, int64_t lo, size_t size) {
  const uint64_t k = static_cast<uint64_t>(i) - static_cast<uint64_t>(lo);
  return k < size ? static_cast<int64_t>(k) : -1;
}

bool DecodeOneChar(const std::string& s, uint32_t& cp, size_t& len) {
  if (s.empty()) return false;
  cp = utf8::Decode(s, 0, len);
  return true;
}

std::string CharToUtf8(uint32_t cp) {
  std::string r;
  utf8::Append(r, cp);
  return r;
}

// A copy that shares no mutable cell with `v`: templates of the program stay untouched.
Value FreshValue(const Value& v) {
  if (v.tag() != Tag::Arr || !v.arr()) return v;
  auto* h = new ArrH();
  h->lo = v.arr()->lo;
  h->valueType = v.arr()->valueType;
  h->v.reserve(v.arr()->v.size());
  for (auto& e : v.arr()->v) h->v.push_back(FreshValue(e));
  return Value::FromHeap(Tag::Arr, h);
}

Value CopyValue(const Value& v) {
  if (v.tag() != Tag::Arr || !v.arr() || !v.arr()->valueType) return v;
  auto* h = new ArrH();
  h->lo = v.arr()->lo;
  h->valueType = true;
  h->v.reserve(v.arr()->v.size());
  for (auto& e : v.arr()->v) h->v.push_back(CopyValue(e));
  return Value::FromHeap(Tag::Arr, h);
}

// ---------------------------------------------------------------------------
// Call

const Value& Call::Arg(int i) const {
  const Value& v = args_[i];
  if (v.tag() == Tag::Ref) {
    Value* p = v.ref()->Get();
    if (!p) rt_.Fail("ERangeError", "Invalid reference");
    return *p;
  }
  return v;
}

Value& Call::VarArg(int i) {
  Value& v = args_[i];
  if (v.tag() == Tag::Ref) {
    Value* p = v.ref()->Get();
    if (!p) rt_.Fail("ERangeError", "Invalid reference");
    return *p;
  }
  return v;
}

int64_t Call::Int(int i) const { return ToInt(rt_, Arg(i)); }
double Call::Float(int i) const { return ToFloat(rt_, Arg(i)); }
bool Call::Bool(int i) const { return ToBool(rt_, Arg(i)); }
std::string Call::Str(int i) const {
  const Value& v = Arg(i);
  if (v.tag() == Tag::Str) return v.str()->s;
  return ToStr(rt_, v);
}

const std::string& Call::StrRef(int i) const {
  const Value& v = Arg(i);
  if (v.tag() == Tag::Str && v.str()) return v.str()->s;
  scratch_.push_front(ToStr(rt_, v));
  return scratch_.front();
}

uint64_t Call::TextKey(int i) const {
  const Value& v = Arg(i);
  return v.tag() == Tag::Str && v.str() ? TextIdentity(v.str()) : 0;
}

uint64_t TextIdentity(StrH* h) {
  static std::atomic<uint64_t> next{0};
  if (!h->id) h->id = next.fetch_add(1, std::memory_order_relaxed) + 1;
  return h->id;
}

void* Call::ObjPtr(int i) const {
  const Value& v = Arg(i);
  if (v.tag() == Tag::Nil || v.tag() == Tag::Empty) return nullptr;
  if (v.tag() != Tag::Obj || !v.obj()) rt_.Fail("EInvalidCast", "Object expected");
  if (!v.obj()->isAlive()) rt_.Fail("EAccessViolation", "Access to a freed object");
  return v.obj()->ptr;
}

void Call::ReturnObject(rtl::TObject* p) { result_ = rt_.MakeObject(p, retClass_); }
void Call::ReturnObject(rtl::TObject* p, const std::string& className) { result_ = rt_.MakeObject(p, className, retClass_); }

rtl::TObject* Call::TObjectArg(int i) const {
  void* p = ObjPtr(i);
  if (!p) return nullptr;
  const Value& v = Arg(i);
  if (!v.obj()->tobject) WrongClass(i);
  return static_cast<rtl::TObject*>(p);
}

void Call::WrongClass(int i) const {
  const Value& v = Arg(i);
  int cls = v.tag() == Tag::Obj && v.obj() ? v.obj()->cls : -1;
  rt_.Fail("EInvalidCast", "Invalid class typecast: argument " + std::to_string(i) + " of class " + rt_.ClassName(cls));
}

rtl::Variant Call::Var(int i) const { return ToVariant(Arg(i)); }
void Call::ReturnVariant(const rtl::Variant& v) { result_ = FromVariant(rt_, v); }

rtl::Variant ToVariant(const Value& v) {
  switch (v.tag()) {
    case Tag::Null: return rtl::Variant::Null();
    case Tag::Int: return rtl::Variant(static_cast<int64_t>(v.i()));
    case Tag::Float: return rtl::Variant(v.d());
    case Tag::Cur: return rtl::Variant(rtl::Currency::FromRaw(v.i()));
    case Tag::Bool: return rtl::Variant(v.b());
    case Tag::Char: return rtl::Variant(CharToUtf8(static_cast<uint32_t>(v.i())));
    case Tag::Str: return rtl::Variant(v.str()->s);
    case Tag::Obj: return v.obj() && v.obj()->isAlive() ? rtl::Variant::FromObject(v.obj()->ptr) : rtl::Variant();
    default: return rtl::Variant();
  }
}

Value FromVariant(Runtime& rt, const rtl::Variant& v) {
  switch (v.VarType()) {
    case rtl::varEmpty: return Value();
    case rtl::varNull: return Value::Null();
    case rtl::varSmallint: case rtl::varInteger: case rtl::varByte: case rtl::varWord:
    case rtl::varLongWord: case rtl::varInt64: return Value::Int(v.AsInt64());
    case rtl::varSingle: case rtl::varDouble: case rtl::varDate: return Value::Float(v.AsDouble());
    case rtl::varCurrency: return Value::Cur(v.AsCurrency().Raw());
    case rtl::varBoolean: return Value::Bool(v.AsBoolean());
    case rtl::varString: return Value::Str(v.AsString());
    default: {
      void* p = v.AsObject();
      return p ? rt.MakeObject(p, "", nullptr) : Value::NilV();
    }
  }
}

void Call::ReturnObject(void* p, const std::string& className, std::shared_ptr<const bool> alive) {
  if (!p) { result_ = Value::NilV(); return; }
  result_ = rt_.MakeObject(p, className, std::move(alive), retClass_);
}

// ---------------------------------------------------------------------------
// Runtime

namespace {

// Stacks of runtimes that ended, for the next ones: an engine made per
// conversion neither allocates nor clears 512 KiB each time.
struct StackPool {
  std::mutex mu;
  std::vector<Value*> free;
  static constexpr size_t kMaxFree = 8;
};

StackPool& Stacks() {
  static StackPool* pool = new StackPool;  // never freed: runtimes may end during exit
  return *pool;
}

}  // namespace

// Zero bytes are the Empty value (tag Empty, payload 0), so a new stack comes
// from calloc: its pages stay the system's zero pages until a run reaches them,
// and a short script touches a few of them instead of all 128. Between runs
// every slot of a stack is Empty (the slots a run used are cleared when it ends
// and when the stack is handed back), so a stack from the pool is as new.
static_assert(static_cast<int>(Tag::Empty) == 0 && sizeof(Value) == 16, "a zeroed slot must be an Empty value");

Value* Runtime::TakeStack() {
  StackPool& pool = Stacks();
  {
    std::lock_guard<std::mutex> lock(pool.mu);
    if (!pool.free.empty()) {
      Value* s = pool.free.back();
      pool.free.pop_back();
      return s;
    }
  }
  void* p = std::calloc(kStackSlots, sizeof(Value));
  if (!p) throw std::bad_alloc();
  return static_cast<Value*>(p);
}

void Runtime::GiveBackStack() noexcept {
  if (!stk_) return;
  // slots above the high-water mark are emptied by the calls that used them
  for (size_t i = 0; i < highWater_ && i < kStackSlots; ++i) stk_[i].Clear();
  highWater_ = 0;
#ifndef NDEBUG
  for (size_t i = 0; i < kStackSlots; ++i)
    if (stk_[i].tag() != Tag::Empty) std::abort();  // a slot left filled would leak into the next runtime
#endif
  StackPool& pool = Stacks();
  {
    std::lock_guard<std::mutex> lock(pool.mu);
    if (pool.free.size() < StackPool::kMaxFree) {
      pool.free.push_back(stk_);
      stk_ = nullptr;
      return;
    }
  }
  std::free(stk_);
  stk_ = nullptr;
}

Runtime::Runtime() = default;
Runtime::~Runtime() {
  // release values before the program they came from
  globals_.clear();
  GiveBackStack();
  excStack_.clear();
}

struct Runtime::BindPlan {
  uint64_t progId = 0;
  std::vector<std::string> names;     // distinct wanted names, lower case
  std::vector<int> slot, fallback;    // per import: its name, the exception fallback's (-1: none)
  std::vector<int> importClass;       // per import: class of a method import, or -1
  int freeSlot = -1;                  // "tobject.free"
  std::vector<uint64_t> lasts;        // by length: the last characters of the wanted names (bit ch & 63)
  std::vector<uint64_t> table;        // open addressing by NameHash (0: free), a power of two long
  std::vector<int> tableName;         // the name of each used place
  std::vector<uint64_t> classes;      // NameHash of the program's class names, sorted
  // Whether a wanted name has this length and last character (lower case).
  bool MayWant(size_t length, char last) const {
    return length < lasts.size() && (lasts[length] >> (static_cast<unsigned char>(last) & 63) & 1);
  }
  int Find(uint64_t h) const {
    const size_t mask = table.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      if (table[i] == 0) return -1;
      if (table[i] == h) return tableName[i];
    }
  }
};

namespace {

// FNV-1a of the lower-case text of a + b, never 0 (0 marks a free place).
char LowerChar(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

uint64_t NameHash(std::string_view a, std::string_view b = {}) {
  uint64_t h = 1469598103934665603ull;
  for (std::string_view part : {a, b})
    for (char ch : part) {
      const char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
      h = (h ^ static_cast<unsigned char>(lower)) * 1099511628211ull;
    }
  return h ? h : 1;
}

bool EqualsLower(std::string_view text, const std::string& lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (ch != lower[i]) return false;
  }
  return true;
}

std::shared_ptr<const Runtime::BindPlan> MakePlan(const Program& prog) {
  auto plan = std::make_shared<Runtime::BindPlan>();
  plan->progId = prog.id;
  std::unordered_map<std::string, int> classByName;
  for (size_t i = 0; i < prog.classes.size(); ++i) classByName[Lower(prog.classes[i].name)] = static_cast<int>(i);
  auto isA = [&prog](int cls, int ancestor) {
    // the walk of Runtime::IsA over the program's classes (parents have lower indices)
    const int n = static_cast<int>(prog.classes.size());
    std::vector<int> todo{cls};
    while (!todo.empty()) {
      int c = todo.back();
      todo.pop_back();
      while (c >= 0 && c < n) {
        if (c == ancestor) return true;
        const ClassRt& k = prog.classes[static_cast<size_t>(c)];
        for (int i : k.interfaces)
          if (i < c) todo.push_back(i);
        if (k.parent >= c) break;
        c = k.parent;
      }
    }
    return false;
  };
  std::unordered_map<std::string, int> index;
  auto name = [&](std::string low) {
    auto [it, fresh] = index.emplace(low, static_cast<int>(plan->names.size()));
    if (fresh) plan->names.push_back(std::move(low));
    return it->second;
  };
  for (const ClassRt& c : prog.classes) plan->classes.push_back(NameHash(c.name));
  std::sort(plan->classes.begin(), plan->classes.end());
  plan->freeSlot = name("tobject.free");
  const size_t n = prog.imports.size();
  plan->slot.resize(n);
  plan->fallback.assign(n, -1);
  plan->importClass.assign(n, -1);
  auto e = classByName.find("exception");
  for (size_t i = 0; i < n; ++i) {
    const std::string low = Lower(prog.imports[i].name);
    plan->slot[i] = name(low);
    const size_t dot = low.find('.');
    if (dot == std::string::npos) continue;
    auto c = classByName.find(low.substr(0, dot));
    if (c == classByName.end()) continue;
    plan->importClass[i] = c->second;
    // constructors of exception classes share the base exception constructor
    if (e != classByName.end() && isA(c->second, e->second)) plan->fallback[i] = name("exception" + low.substr(dot));
  }
  // most registrations are of names the program does not use: their length
  // alone rules many out, the hash table the others
  size_t size = 16;
  while (size < plan->names.size() * 2) size *= 2;
  plan->table.assign(size, 0);
  plan->tableName.assign(size, -1);
  for (size_t k = 0; k < plan->names.size(); ++k) {
    const std::string& nm = plan->names[k];
    if (plan->lasts.size() <= nm.size()) plan->lasts.resize(nm.size() + 1, 0);
    if (!nm.empty()) plan->lasts[nm.size()] |= uint64_t{1} << (static_cast<unsigned char>(nm.back()) & 63);
    const uint64_t h = NameHash(nm);
    size_t i = static_cast<size_t>(h) & (size - 1);
    while (plan->table[i] != 0 && plan->table[i] != h) i = (i + 1) & (size - 1);
    if (plan->table[i] == h) continue;  // two names of one hash: Load tells them apart by text
    plan->table[i] = h;
    plan->tableName[i] = static_cast<int>(k);
  }
  return plan;
}

// The plans of the programs bound lately: the instances of a cached program
// come back bind after bind, and their plan is made once.
struct RecentPlans {
  std::mutex mu;
  std::vector<std::shared_ptr<const Runtime::BindPlan>> plans;  // newest last
};

RecentPlans& Plans() {
  static RecentPlans* p = new RecentPlans;  // never freed: runtimes may bind during exit
  return *p;
}

std::shared_ptr<const Runtime::BindPlan> PlanOf(const Program& prog) {
  std::mutex& mu = Plans().mu;
  std::vector<std::shared_ptr<const Runtime::BindPlan>>* recent = &Plans().plans;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (size_t i = recent->size(); i-- > 0;)
      if ((*recent)[i]->progId == prog.id) return (*recent)[i];
  }
  std::shared_ptr<const Runtime::BindPlan> plan = MakePlan(prog);
  std::lock_guard<std::mutex> lock(mu);
  if (recent->size() >= 64) recent->erase(recent->begin());
  recent->push_back(plan);
  return plan;
}

}  // namespace

void Runtime::ClearProcessTables() noexcept {
  {
    std::vector<std::shared_ptr<const BindPlan>> gone;
    std::lock_guard<std::mutex> lock(Plans().mu);
    gone.swap(Plans().plans);
  }
  std::vector<Value*> stacks;
  {
    std::lock_guard<std::mutex> lock(Stacks().mu);
    stacks.swap(Stacks().free);
  }
  for (Value* s : stacks) std::free(s);  // spare stacks are all empty values
}

void Runtime::Register(std::string name, HostFn fn) {
  if (plan_ && !Wants(name)) return;
  registry_.emplace_back(std::move(name), std::move(fn));
}

void Runtime::Expect(const std::shared_ptr<const Program>& prog) { plan_ = prog ? PlanOf(*prog) : nullptr; }

bool Runtime::Wants(std::string_view name, std::string_view suffix) {
  if (!plan_) return true;
  const size_t n = name.size() + suffix.size();
  if (n == 0 || !plan_->MayWant(n, LowerChar(suffix.empty() ? name.back() : suffix.back()))) return false;
  // a hash shared with a wanted name keeps a registration Load then passes over
  return plan_->Find(NameHash(name, suffix)) >= 0;
}

int Runtime::ClassIndex(const std::string& name) {
  std::string low = Lower(name);
  auto it = classByName_.find(low);
  if (it != classByName_.end()) return it->second;
  int parent = -1;
  if (low != "exception" && !low.empty() && (low[0] == 'e')) parent = ClassIndex("Exception");
  else if (low != "tobject") {
    auto t = classByName_.find("tobject");
    if (t != classByName_.end()) parent = t->second;
  }
  int idx = static_cast<int>(classes_.size());
  classes_.push_back({name, parent, false, {}});
  classByName_[low] = idx;
  return idx;
}

bool Runtime::IsEngineException(const ObjH* o, int cls) const {
  // every error the engine carries is an Exception, whatever class the imports
  // declared for its name (host error classes may be declared as plain objects)
  if (!o->owned) return false;
  auto it = classByName_.find("exception");
  return it != classByName_.end() && it->second == cls;
}

bool Runtime::IsA(int cls, int ancestor) const {
  // parents and interfaces always have lower indices than the class (the
  // loader checks it for compiled forms), so the walk ends
  const int n = static_cast<int>(classes_.size());
  for (int c = cls; c >= 0 && c < n;) {
    if (c == ancestor) return true;
    const ClassRt& k = classes_[static_cast<size_t>(c)];
    for (int i : k.interfaces)
      if (i < c && IsA(i, ancestor)) return true;
    if (k.parent >= c) break;
    c = k.parent;
  }
  return false;
}

void Runtime::RegisterClassTest(const std::string& name, std::function<bool(rtl::TObject*)> test) {
  // class tests answer for the classes a program names (is, as, method receivers):
  // while a program is being bound, those of other classes are not kept
  if (plan_ && !std::binary_search(plan_->classes.begin(), plan_->classes.end(), NameHash(name))) return;
  classTests_[Lower(name)] = std::move(test);
}

bool Runtime::HostIsA(const ObjH* o, int cls) const {
  if (!o->tobject || !o->ptr || cls < 0 || cls >= static_cast<int>(classes_.size()) || classTests_.empty()) return false;
  auto it = classTests_.find(Lower(classes_[static_cast<size_t>(cls)].name));
  return it != classTests_.end() && it->second(static_cast<rtl::TObject*>(o->ptr));
}

const std::string& Runtime::ClassName(int cls) const {
  static const std::string none = "TObject";
  if (cls < 0 || cls >= static_cast<int>(classes_.size())) return none;
  return classes_[static_cast<size_t>(cls)].name;
}

Value Runtime::MakeObject(void* p, const std::string& className, std::shared_ptr<const bool> alive, int fallbackClass) {
  auto* h = new ObjH();
  h->ptr = p;
  h->alive = std::move(alive);
  h->cls = ObjectClass(className, fallbackClass);
  return Value::FromHeap(Tag::Obj, h);
}

int Runtime::ObjectClass(const std::string& className, int fallbackClass) {
  if (className.empty()) return fallbackClass;
  // a name keeps its class once found or added (host routines hand out many objects of one class)
  if (lastClass_ >= 0 && className == lastClassName_) return lastClass_;
  std::string low = Lower(className);
  auto it = classByName_.find(low);
  int cls;
  if (it != classByName_.end()) {
    cls = it->second;
  } else {
    cls = static_cast<int>(classes_.size());
    classes_.push_back({className, fallbackClass, false, {}});
    classByName_[low] = cls;
  }
  lastClassName_ = className;
  lastClass_ = cls;
  return cls;
}

Value Runtime::MakeObject(rtl::TObject* p, int fallbackClass) {
  if (!p) return Value::NilV();
  return MakeObject(p, p->ClassName(), fallbackClass);
}

Value Runtime::MakeObject(rtl::TObject* p, const std::string& className, int fallbackClass) {
  if (!p) return Value::NilV();
  Value v = MakeObject(static_cast<void*>(p), className, nullptr, fallbackClass);
  v.obj()->token = p->LifeToken();
  v.obj()->tobject = true;
  return v;
}

Value Runtime::MakeException(const std::string& className, const std::string& message) {
  auto* h = new ObjH();
  auto data = std::make_shared<ExcData>();
  data->message = message;
  h->ptr = data.get();
  h->owned = data;
  h->cls = ClassIndex(className.empty() ? "Exception" : className);
  return Value::FromHeap(Tag::Obj, h);
}

void Runtime::Fail(const std::string& className, const std::string& msg) {
  throw ScriptError{MakeException(className, msg), curPos_};
}

void Runtime::Error(Pos at, const std::string& cls, const std::string& msg) {
  throw ScriptError{MakeException(cls, msg), at};
}

bool Runtime::Load(std::shared_ptr<const Program> prog, std::string& error) {
  prog_ = std::move(prog);
  std::call_once(prog_->prepared, [this] { PrepareProgram(*prog_); });
  funcs_ = prog_->funcs.data();
  classes_ = prog_->classes;
  classByName_.clear();
  for (size_t i = 0; i < classes_.size(); ++i) classByName_[Lower(classes_[i].name)] = static_cast<int>(i);
  lastClassName_.clear();
  lastClass_ = -1;
  bound_.assign(prog_->imports.size(), nullptr);
  const auto& natives = NativeRoutines();
  // The names this program may bind (its imports and, for methods of exception
  // classes, the base exception's; Expect announced them before the
  // registrations), then one pass over the registrations from the latest: the
  // first registration met for a name is the one that counts.
  std::shared_ptr<const BindPlan> plan = plan_ && plan_->progId == prog_->id ? plan_ : PlanOf(*prog_);
  plan_.reset();  // registrations after the bind are kept whole again
  const std::vector<std::string>& names = plan->names;
  std::vector<const HostFn*> found(names.size(), nullptr);
  size_t open = names.size();
  for (auto r = registry_.rbegin(); r != registry_.rend() && open > 0; ++r) {
    const std::string& nm = r->first;
    if (nm.empty() || !plan->MayWant(nm.size(), LowerChar(nm.back()))) continue;
    int k = plan->Find(NameHash(nm));
    if (k < 0) continue;
    if (!EqualsLower(nm, names[static_cast<size_t>(k)])) {
      // another name of the same hash (or none): the names are few, look them over
      k = -1;
      for (size_t j = 0; j < names.size() && k < 0; ++j)
        if (EqualsLower(nm, names[j])) k = static_cast<int>(j);
      if (k < 0) continue;
    }
    if (!found[static_cast<size_t>(k)]) {
      found[static_cast<size_t>(k)] = &r->second;
      --open;
    }
  }
  auto find = [&](int k) -> const HostFn* {
    if (k < 0) return nullptr;
    if (const HostFn* fn = found[static_cast<size_t>(k)]) return fn;
    auto nt = natives.find(names[static_cast<size_t>(k)]);
    if (nt != natives.end()) return &nt->second;
    return nullptr;
  };
  freeFn_ = found[static_cast<size_t>(plan->freeSlot)];
  std::vector<std::string> missing;
  for (size_t i = 0; i < prog_->imports.size(); ++i) {
    const HostFn* fn = find(plan->slot[i]);
    if (!fn) fn = find(plan->fallback[i]);
    if (!fn) missing.push_back(prog_->imports[i].name);
    bound_[i] = fn;
  }
  importClass_ = plan->importClass;
  if (!missing.empty()) {
    error = "Unable to bind imported routine";
    error += missing.size() > 1 ? "s: " : ": ";
    for (size_t i = 0; i < missing.size(); ++i) error += (i ? ", " : "") + missing[i];
    return false;
  }
  ext_.assign(prog_->externals.size(), ExtBinding{});
  return true;
}

int Runtime::ExternalIndex(const std::string& name) const {
  if (!prog_) return -1;
  const std::string low = Lower(name);
  for (size_t i = 0; i < prog_->externals.size(); ++i)
    if (Lower(prog_->externals[i]) == low) return static_cast<int>(i);
  return -1;
}

int Runtime::ExternalClass(const std::string& name) const {
  const int i = ExternalIndex(name);
  return i >= 0 && static_cast<size_t>(i) < prog_->externalClass.size() ? prog_->externalClass[static_cast<size_t>(i)] : -1;
}

void Runtime::DetachSlots() noexcept {
  for (ExtBinding& b : ext_) {
    if (!b.slot) continue;
    Value& v = *b.slot;
    if (v.tag() != Tag::Str || !v.str()) {
      v = Value::Str(std::string());
    } else if (v.str()->rc > 1) {
      // shared with a global, a constant of the program, ...: the host gets its own
      try {
        v = Value::Str(v.str()->s);
      } catch (...) {
        v = Value::Str(std::string());
      }
    }
  }
}

bool Runtime::BindExternal(const std::string& name, ExtBinding b) {
  if (!prog_) return false;
  for (size_t i = 0; i < prog_->externals.size(); ++i) {
    if (Lower(prog_->externals[i]) == Lower(name)) {
      ext_[i] = std::move(b);
      return true;
    }
  }
  return false;
}

void Runtime::StackError(const Node* n) {
  Error(n->pos, "EStackOverflow", "Estouro da pilha do script: expressão ou chamadas aninhadas demais");
}

namespace {
// The control set on this thread (ScopedRunControl), null when none is.
std::shared_ptr<TRunControl>& ThreadRunControl() { return rtl::ThreadOwn<std::shared_ptr<TRunControl>>(); }

std::string SecondsText(double s) {
  char b[32];
  if (s == static_cast<double>(static_cast<int64_t>(s))) std::snprintf(b, sizeof b, "%lld", static_cast<long long>(s));
  else std::snprintf(b, sizeof b, "%.3g", s);
  std::string r = b;
  for (auto& c : r)
    if (c == '.') c = ',';
  return r;
}
}  // namespace

ScopedRunControl::ScopedRunControl(std::shared_ptr<TRunControl> aControl) : prev_(std::move(ThreadRunControl())) {
  ThreadRunControl() = std::move(aControl);
}
ScopedRunControl::~ScopedRunControl() { ThreadRunControl() = std::move(prev_); }
std::shared_ptr<TRunControl> CurrentRunControl() { return ThreadRunControl(); }

void Runtime::LimitError(Pos at, const std::string& msg) {
  limitHit_ = true;
  Error(at, "EScriptLimit", msg);
}

void Runtime::TickSlow(Pos at) {
  ticks_ = kTickPeriod;
  if (control_ && control_->Cancelled()) LimitError(at, "Execução do script cancelada");
  if (hasDeadline_ && std::chrono::steady_clock::now() >= deadline_)
    LimitError(at, "Tempo limite de execução do script excedido (" + SecondsText(limits_.TimeSeconds) + " s)");
}

void Runtime::StringLimitError(Pos at) {
  LimitError(at, "Tamanho máximo de texto do script excedido (" + std::to_string(limits_.MaxStringBytes) + " bytes)");
}

void Runtime::ArrayLimitError(Pos at) {
  LimitError(at, "Tamanho máximo de array do script excedido (" + std::to_string(limits_.MaxArrayLength) + " elementos)");
}

void Runtime::SetStackLimit() {
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  stackLimit_ = here > reinterpret_cast<const char*>(kStackBudget) ? here - kStackBudget : nullptr;
}

bool Runtime::Run(RunError& err, std::shared_ptr<TRunControl> control) {
  if (!prog_) {
    err.message = "No program loaded";
    return false;
  }
  if (running_) {
    // a host routine asked for a new run while this one is going on
    err.className = "EInvalidOperation";
    err.message = "The script is already running";
    return false;
  }
  struct Running { bool& r; explicit Running(bool& x) : r(x) { r = true; } ~Running() { r = false; } } running(running_);
  EnsureStack();
  globals_.assign(static_cast<size_t>(prog_->nglobals), Value());
  for (size_t i = 0; i < prog_->ginitSlots.size(); ++i)
    globals_[static_cast<size_t>(prog_->ginitSlots[i])] = FreshValue(prog_->ginitValues[i]);
  sp_ = fp_ = 0;
  depth_ = 0;
  excStack_.clear();
  SetStackLimit();
  control_ = std::move(control);
  limits_ = control_ ? control_->Limits : RunLimits{};
  hasDeadline_ = limits_.TimeSeconds > 0;
  if (hasDeadline_)
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limits_.TimeSeconds));
  maxStr_ = limits_.MaxStringBytes > 0 ? static_cast<size_t>(limits_.MaxStringBytes) : SIZE_MAX;
  maxArr_ = limits_.MaxArrayLength > 0 ? static_cast<size_t>(limits_.MaxArrayLength) : SIZE_MAX;
  limitHit_ = false;
  ticks_ = kTickPeriod;
  // the limits govern this run only (events the host calls later are not timed)
  struct EndLimits {
    Runtime& rt;
    ~EndLimits() {
      rt.hasDeadline_ = false;
      rt.limitHit_ = false;
      rt.control_.reset();
      rt.maxStr_ = rt.maxArr_ = SIZE_MAX;
      rt.DetachSlots();
    }
  } endLimits{*this};
  try {
    try {
      for (size_t i = 0; i < ext_.size(); ++i)
        if (!ext_[i].get && !ext_[i].slot) Error(Pos{}, "Exception", "Variable " + prog_->externals[i] + " is not bound to host storage");
      prog_->main->xfn(*this, prog_->main);
    } catch (const std::bad_alloc&) {
      // memory ran out (a string or array the limits allow but the machine cannot hold)
      throw ScriptError{MakeException("EOutOfMemory", "Memória insuficiente para executar o script"), curPos_};
    } catch (const std::length_error&) {
      // a string or vector past what the library can hold
      throw ScriptError{MakeException("EOutOfMemory", "Memória insuficiente para executar o script"), curPos_};
    } catch (const ScriptError&) {
      throw;
    } catch (const std::exception& e) {
      // nothing a run meets leaves Execute as a C++ exception
      throw ScriptError{MakeException("Exception", e.what()), curPos_};
    }
    // frames abandoned by exceptions that the script handled
    for (size_t i = 0; i < highWater_ && i < kStackSlots; ++i) stk_[i].Clear();
    highWater_ = 0;
  } catch (ScriptError& e) {
    ObjH* o = e.exc.tag() == Tag::Obj ? e.exc.obj() : nullptr;
    err.className = o ? ClassName(o->cls) : "Exception";
    if (o && o->owned && o->isAlive()) err.message = static_cast<ExcData*>(o->ptr)->message;
    else err.message = err.className;
    err.file = e.pos.file < prog_->files.size() ? prog_->files[e.pos.file] : std::string();
    err.row = e.pos.line;
    err.col = e.pos.col;
    for (size_t i = 0; i < highWater_ && i < kStackSlots; ++i) stk_[i].Clear();
    highWater_ = 0;
    sp_ = fp_ = 0;
    depth_ = 0;
    excStack_.clear();
    return false;
  }
  return true;
}

ObjH* Runtime::CheckObj(const Value& v, Pos at) {
  if (v.tag() != Tag::Obj || !v.obj()) Error(at, "EAccessViolation", "Access violation: nil object");
  ObjH* o = v.obj();
  if (!o->isAlive()) Error(at, "EAccessViolation", "Access violation: object already freed");
  return o;
}

Value Runtime::ExtLoadV(int idx, Pos at) {
  auto& b = ext_[static_cast<size_t>(idx)];
  if (b.slot) return *b.slot;
  if (!b.get) Error(at, "Exception", "Variable " + prog_->externals[static_cast<size_t>(idx)] + " is not bound");
  curPos_ = at;
  try {
    return b.get();
  } catch (ScriptError&) {
    throw;
  } catch (const rtl::Exception& e) {
    Error(at, e.ClassName(), e.Message());
  } catch (const std::bad_alloc&) {
    Error(at, "EOutOfMemory", "Memória insuficiente para executar o script");
  } catch (const std::exception& e) {
    Error(at, "Exception", e.what());
  }
}

void Runtime::ExtStoreV(int idx, const Value& v, Pos at) {
  auto& b = ext_[static_cast<size_t>(idx)];
  if (b.slot) {
    // the variable is a string: a value of another type is stored as its text
    if (v.tag() == Tag::Str) *b.slot = v;
    else *b.slot = Value::Str(ToStr(*this, v));
    return;
  }
  if (!b.set) Error(at, "Exception", "Variable " + prog_->externals[static_cast<size_t>(idx)] + " is read-only");
  curPos_ = at;
  try {
    b.set(v);
  } catch (ScriptError&) {
    throw;
  } catch (const rtl::Exception& e) {
    Error(at, e.ClassName(), e.Message());
  } catch (const std::bad_alloc&) {
    Error(at, "EOutOfMemory", "Memória insuficiente para executar o script");
  } catch (const std::exception& e) {
    Error(at, "Exception", e.what());
  }
}

Value* Runtime::LRef(Node* n) {
  switch (n->op) {
    case Op::LLoad: return &stk_[fp_ + static_cast<size_t>(n->a)];
    case Op::GLoad: return &globals_[static_cast<size_t>(n->a)];
    case Op::RLoad: {
      Value& r = stk_[fp_ + static_cast<size_t>(n->a)];
      Value* p = r.tag() == Tag::Ref ? r.ref()->Get() : nullptr;
      if (!p) Error(n->pos, "ERangeError", "Invalid reference");
      return p;
    }
    case Op::Field: {
      Value* c = LRef(n->kids[0]);
      if (c->tag() != Tag::Arr || !c->arr() || static_cast<size_t>(n->a) >= c->arr()->v.size())
        Error(n->pos, "EAccessViolation", "Invalid record access");
      return &c->arr()->v[static_cast<size_t>(n->a)];
    }
    case Op::Index: {
      const int64_t i = IntLeaf(n->kids[1]);  // an ordinal (the compiler converts a variant index)
      Node* cn = n->kids[0];
      Value* c;
      Value& keep = rtl::ThreadOwn<Value, struct IndexBaseTag>();  // the container of an element of a computed value
      if (cn->op == Op::LLoad || cn->op == Op::GLoad || cn->op == Op::RLoad || cn->op == Op::Field || cn->op == Op::Index) {
        c = LRef(cn);
      } else {
        keep = Eval(cn);
        c = &keep;
      }
      if (c->tag() != Tag::Arr || !c->arr()) Error(n->pos, "ERangeError", "Index out of range (" + std::to_string(i) + ")");
      ArrH* a = c->arr();
      int64_t k = ElementOffset(i, a->lo, a->v.size());
      if (k < 0) Error(n->pos, "ERangeError", "Index out of range (" + std::to_string(i) + ")");
      return &a->v[static_cast<size_t>(k)];
    }
    default:
      Error(n->pos, "Exception", "Cannot assign to this expression");
  }
}

Value Runtime::MakeRef(Node* n) {
  auto* r = new RefH();
  Value rv = Value::FromHeap(Tag::Ref, r);
  switch (n->op) {
    case Op::RefL: r->slot = &stk_[fp_ + static_cast<size_t>(n->a)]; break;
    case Op::RefG: r->slot = &globals_[static_cast<size_t>(n->a)]; break;
    case Op::RefR: {
      Value& v = stk_[fp_ + static_cast<size_t>(n->a)];
      if (v.tag() != Tag::Ref) Error(n->pos, "ERangeError", "Invalid reference");
      return v;
    }
    case Op::RefExt:
      if (Value* slot = ExtSlot(n->a)) {
        // a host string is passed as itself
        r->slot = slot;
        break;
      }
      r->cont = ExtLoadV(n->a, n->pos);
      r->slot = nullptr;
      // an external is passed by copy and written back after the call
      {
        auto* h = new ArrH();
        h->v.push_back(r->cont);
        r->cont = Value::FromHeap(Tag::Arr, h);
        r->idx = 0;
      }
      break;
    case Op::RefIndex: {
      int64_t i = ToInt(*this, Eval(n->kids[1]));
      Value c;
      Node* cn = n->kids[0];
      if (cn->op == Op::LLoad || cn->op == Op::GLoad || cn->op == Op::RLoad || cn->op == Op::Field || cn->op == Op::Index)
        c = *LRef(cn);
      else
        c = Eval(cn);
      if (c.tag() != Tag::Arr || !c.arr()) Error(n->pos, "ERangeError", "Index out of range (" + std::to_string(i) + ")");
      int64_t k = ElementOffset(i, c.arr()->lo, c.arr()->v.size());
      if (k < 0) Error(n->pos, "ERangeError", "Index out of range (" + std::to_string(i) + ")");
      r->cont = c;
      r->idx = k;
      break;
    }
    case Op::RefField: {
      Node* cn = n->kids[0];
      Value c = (cn->op == Op::LLoad || cn->op == Op::GLoad || cn->op == Op::RLoad || cn->op == Op::Field || cn->op == Op::Index) ? *LRef(cn) : Eval(cn);
      if (c.tag() != Tag::Arr || !c.arr()) Error(n->pos, "EAccessViolation", "Invalid record access");
      r->cont = c;
      r->idx = n->a;
      break;
    }
    default:
      Error(n->pos, "Exception", "Variable expected");
  }
  return rv;
}

namespace {
}  // namespace

// Runs function `fi` whose arguments are already at stk_[sp_ - nargs ..]. On
// return, normal or by an exception, the frame (arguments included) is cleared
// and sp_ is back at the first argument.
void Runtime::FieldError(const Node* n) { Error(n->pos, "EAccessViolation", "Invalid record access"); }
void Runtime::DivError(const Node* n) { Error(n->pos, "EDivByZero", "Division by zero"); }

void Runtime::CallLimitError(Pos at) {
  if (depth_ >= kMaxDepth)
    Error(at, "EStackOverflow", "Limite de chamadas aninhadas do script excedido (" + std::to_string(kMaxDepth) + ")");
  Error(at, "EStackOverflow", "Estouro da pilha do script");
}

// Runs function `fi` whose arguments are already at stk_[sp_ - nargs ..]. On a
// normal return the frame (arguments included) is cleared and sp_ is back at the
// first argument. When an exception passes, whoever catches it (a try statement,
// the host entry points) restores sp_, fp_ and the depth; the abandoned slots are
// cleared when they are next used or when the run ends.
inline size_t Runtime::EnterFrame(const Func& f, int nargs, Pos at) {
  const size_t base = sp_ - static_cast<size_t>(nargs);
  const size_t nl = static_cast<size_t>(f.nlocals);
  if (depth_ >= kMaxDepth || base + nl + 16 > kStackSlots) CallLimitError(at);
  Tick(at);
  ++depth_;
  Value* frame = stk_ + base;
  if (base + nl > highWater_) highWater_ = base + nl;
  // locals start empty (variants) or from their templates, whatever the slot held before
  if (f.frameStartPlain) {
    const Value* start = f.frameStart.data();
    Value* locals = frame + nargs;
    for (size_t i = 0, n = nl - static_cast<size_t>(nargs); i < n; ++i) {
      locals[i].Clear();
      locals[i].SetScalar(start[i]);
    }
  } else {
    for (size_t i = static_cast<size_t>(nargs); i < nl; ++i) frame[i].Clear();
    const size_t ninit = f.initSlots.size();
    for (size_t i = 0; i < ninit; ++i) {
      const Value& tv = f.initValues[i];
      Value& slot = frame[f.initSlots[i]];
      if (!tv.isHeap()) slot.SetScalar(tv);
      else if (tv.tag() == Tag::Arr) slot = FreshValue(tv);
      else slot = tv;
    }
  }
  sp_ = base + nl;
  fp_ = base;
  return base;
}

inline void Runtime::LeaveFrame(const Func& f, size_t base, size_t oldFp) {
  Value* frame = stk_ + base;
  for (size_t i = 0, nl = static_cast<size_t>(f.nlocals); i < nl; ++i) frame[i].Clear();
  sp_ = base;
  fp_ = oldFp;
  --depth_;
}

inline Value Runtime::Invoke(int fi, Value* /*args*/, int nargs, Pos at) {
  const Func& f = funcs_[fi];
  const size_t oldFp = fp_;
  const size_t base = EnterFrame(f, nargs, at);
  f.body->xfn(*this, f.body);
  Value r;
  if (f.resultSlot >= 0) r = std::move(stk_[base + static_cast<size_t>(f.resultSlot)]);
  LeaveFrame(f, base, oldFp);
  return r;
}

int64_t Runtime::CallUserInt(Node* n) {
  if (!(n->facts & kFactIntArgs)) return CallUser(n).i();
  // every argument is an integer computed in place (no copies, no externals)
  const size_t base = sp_;
  const size_t nk = n->kids.size();
  if (base + nk + 16 > kStackSlots) CallLimitError(n->pos);
  if (base + nk > highWater_) highWater_ = base + nk;  // as CallUser
  Node* const* kids = n->kids.data();
  for (size_t i = 0; i < nk; ++i) {
    Node* k = kids[i];
    const int64_t v = k->ifn(*this, k);
    stk_[base + i].setInt(v);
    sp_ = base + i + 1;
  }
  sp_ = base + nk;
  const Func& f = funcs_[n->a];
  const size_t oldFp = fp_;
  EnterFrame(f, static_cast<int>(nk), n->pos);
  f.body->xfn(*this, f.body);
  const int64_t r = f.resultSlot >= 0 ? stk_[base + static_cast<size_t>(f.resultSlot)].i() : 0;
  LeaveFrame(f, base, oldFp);
  return r;
}

Value Runtime::InvokeFunc(int fi, Value* args, int nargs, Pos at) { return Invoke(fi, args, nargs, at); }

Value Runtime::CallUser(Node* n) {
  const Func& f = funcs_[n->a];
  size_t base = sp_;
  size_t nk = n->kids.size();
  if (base + nk + 16 > kStackSlots) CallLimitError(n->pos);
  if (base + nk > highWater_) highWater_ = base + nk;  // arguments an exception may abandon are cleared with the frames
  Node* const* kids = n->kids.data();
  for (size_t i = 0; i < nk; ++i) {
    Node* k = kids[i];
    if (k->facts & kFactIntValue) {  // integer arithmetic, or a narrow value parameter
      stk_[base + i].setInt(k->ifn(*this, k));
    } else {
      stk_[base + i] = Eval(k);
      if (f.copyArg[i]) stk_[base + i] = CopyValue(stk_[base + i]);
    }
    sp_ = base + i + 1;
  }
  sp_ = base + nk;
  if (!(n->facts & kFactExtRefs)) return Invoke(n->a, &stk_[base], static_cast<int>(nk), n->pos);
  ExtRefs back;
  CollectExtRefs(n, 0, base, back);
  if (back.empty()) return Invoke(n->a, &stk_[base], static_cast<int>(nk), n->pos);
  Value r = Invoke(n->a, &stk_[base], static_cast<int>(nk), n->pos);
  WriteBackExtRefs(back, n->pos);
  return r;
}

void Runtime::CollectExtRefs(const Node* n, size_t first, size_t base, ExtRefs& out) const {
  for (size_t i = first; i < n->kids.size(); ++i) {
    const Value& v = stk_[base + i - first];
    if (n->kids[i]->op == Op::RefExt && v.tag() == Tag::Ref && !v.ref()->slot) out.emplace_back(n->kids[i]->a, v);
  }
}

void Runtime::WriteBackExtRefs(const ExtRefs& refs, Pos at) {
  for (const auto& [ext, ref] : refs)
    if (Value* p = ref.ref()->Get()) ExtStoreV(ext, *p, at);
}

Value Runtime::CallHost(Node* n) {
  const HostFn* fn = bound_[static_cast<size_t>(n->a)];
  size_t base = sp_;
  size_t nk = n->kids.size();
  if (base + nk + 16 > kStackSlots) Error(n->pos, "EStackOverflow", "Estouro da pilha do script");
  struct Cleanup {
    Runtime& rt;
    size_t base, top;
    ~Cleanup() {
      for (size_t i = base; i < top; ++i) rt.stk_[i] = Value();
      rt.sp_ = base;
    }
  } cleanup{*this, base, base + nk};
  for (size_t i = 0; i < nk; ++i) {
    stk_[base + i] = Eval(n->kids[i]);
    sp_ = base + i + 1;
  }
  if (n->k.tag() == Tag::Int && (n->k.i() & 1) && nk > 0) {
    ObjH* o = CheckObj(stk_[base], n->kids[0]->pos);
    int want = importClass_[static_cast<size_t>(n->a)];
    if (want >= 0 && !ObjIsA(o, want) && !IsEngineException(o, want))
      Error(n->pos, "EInvalidCast", "Object of class " + ClassName(o->cls) + " has no member " + prog_->imports[static_cast<size_t>(n->a)].name);
  }
  Call c(*this, &stk_[base], static_cast<int>(nk), n->b);
  curPos_ = n->pos;
  try {
    (*fn)(c);
  } catch (ScriptError&) {
    throw;
  } catch (const rtl::Exception& e) {
    Error(n->pos, e.ClassName(), e.Message());
  } catch (const std::bad_alloc&) {
    Error(n->pos, "EOutOfMemory", "Memória insuficiente para executar o script");
  } catch (const std::exception& e) {
    Error(n->pos, "Exception", e.what());
  }
  ExtRefs back;
  CollectExtRefs(n, 0, base, back);
  WriteBackExtRefs(back, n->pos);
  return std::move(c.Result());
}

Value Runtime::CallProc(const Value& proc, std::vector<Value> args) {
  if (proc.tag() != Tag::Proc || !proc.proc()) Fail("EAccessViolation", "Access violation: nil procedure");
  int fi = proc.proc()->func;
  // a handler taken from a script that this engine no longer holds must not run
  // whatever routine now has its number
  if (proc.proc()->program != prog_->id || fi < 0 || fi >= static_cast<int>(prog_->funcs.size()))
    Fail("EInvalidOperation", "The event handler belongs to a script that is no longer loaded");
  EnsureStack();
  if (depth_ == 0 && sp_ == 0) SetStackLimit();
  size_t base = sp_;
  size_t savedFp = fp_;
  int savedDepth = depth_;
  const Func& f = prog_->funcs[static_cast<size_t>(fi)];
  size_t np = static_cast<size_t>(f.nparams);
  if (base + np + 16 > kStackSlots) Fail("EStackOverflow", "Estouro da pilha do script");
  if (base + np > highWater_) highWater_ = base + np;  // as CallUser
  for (size_t i = 0; i < np; ++i) stk_[base + i] = i < args.size() ? std::move(args[i]) : Value();
  sp_ = base + np;
  // a handler the host calls outside a run leaves the host strings as a run does
  struct Detach {
    Runtime& rt;
    bool outside;
    ~Detach() {
      if (outside) rt.DetachSlots();
    }
  } detach{*this, !running_};
  try {
    return InvokeFunc(fi, &stk_[base], f.nparams, curPos_);
  } catch (...) {
    sp_ = base;
    fp_ = savedFp;
    depth_ = savedDepth;
    throw;
  }
}

Value Runtime::CallByName(const std::string& name, std::vector<Value> args) {
  std::string low = Lower(name);
  for (size_t i = 0; i < prog_->funcs.size(); ++i) {
    if (Lower(prog_->funcs[i].name) == low) {
      auto* h = new ProcH();
      h->func = static_cast<int>(i);
      h->program = prog_->id;
      return CallProc(Value::FromHeap(Tag::Proc, h), std::move(args));
    }
  }
  throw std::runtime_error("Unknown script routine: " + name);
}

// ---------------------------------------------------------------------------
// Evaluation

static inline int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

[[gnu::always_inline]] static inline bool Compare(CmpOp op, int c) {
  switch (op) {
    case CmpOp::Eq: return c == 0;
    case CmpOp::Ne: return c != 0;
    case CmpOp::Lt: return c < 0;
    case CmpOp::Le: return c <= 0;
    case CmpOp::Gt: return c > 0;
    case CmpOp::Ge: return c >= 0;
  }
  return false;
}



// The storage a Field/Index chain over a variable denotes, without copying the
// containers; nullptr when the chain does not start at a variable (then the
// caller evaluates normally).
const Value* Runtime::PeekSlot(Node* k) {
  switch (k->op) {
    case Op::LLoad: return &stk_[fp_ + static_cast<size_t>(k->a)];
    case Op::GLoad: return &globals_[static_cast<size_t>(k->a)];
    case Op::Field: {
      const Value* c = PeekSlot(k->kids[0]);
      if (!c) return nullptr;
      if (c->tag() != Tag::Arr || !c->arr() || static_cast<size_t>(k->a) >= c->arr()->v.size())
        FieldError(k);
      return &c->arr()->v[static_cast<size_t>(k->a)];
    }
    case Op::Index: {
      int64_t i = IntLeaf(k->kids[1]);
      const Value* c = PeekSlot(k->kids[0]);
      if (!c) return nullptr;
      if (c->tag() != Tag::Arr || !c->arr()) RangeError(k->pos, "Index", i);
      ArrH* a = c->arr();
      int64_t j = ElementOffset(i, a->lo, a->v.size());
      if (j < 0) RangeError(k->pos, "Index", i);
      return &a->v[static_cast<size_t>(j)];
    }
    default: return nullptr;
  }
}

// Integer, float and condition evaluation without building Values: leaves and
// arithmetic of inner loops are computed directly, the rest goes through Eval.
int64_t Runtime::IntOf(Node* k) {
  CheckStack(k);
  switch (k->op) {
    case Op::Const: return k->k.i();
    case Op::LLoad: return stk_[fp_ + static_cast<size_t>(k->a)].i();
    case Op::GLoad: return globals_[static_cast<size_t>(k->a)].i();
    case Op::IAdd: { int64_t a = IntOperand(k->kids[0]); return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(IntOperand(k->kids[1]))); }
    case Op::ISub: { int64_t a = IntOperand(k->kids[0]); return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(IntOperand(k->kids[1]))); }
    case Op::IMul: { int64_t a = IntOperand(k->kids[0]); return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(IntOperand(k->kids[1]))); }
    case Op::IAnd: { int64_t a = IntOperand(k->kids[0]); return a & IntOperand(k->kids[1]); }
    case Op::IOr: { int64_t a = IntOperand(k->kids[0]); return a | IntOperand(k->kids[1]); }
    case Op::IDiv:
    case Op::IMod: {
      int64_t a = IntOperand(k->kids[0]);
      int64_t b = IntOperand(k->kids[1]);
      if (b == 0) DivError(k);
      if (b == -1) return k->op == Op::IDiv ? Wrap(0 - static_cast<uint64_t>(a)) : 0;
      return k->op == Op::IDiv ? a / b : a % b;
    }
    case Op::CallUser: return CallUserInt(k);
    case Op::Field:
    case Op::Index:
      // chains over a variable are read in place; others go through Eval
      if (IsVarChain(k)) return PeekSlot(k)->i();
      return Eval(k).i();
    case Op::StrIndex: {
      // read the character straight from the variable, without copying the string
      Node* sn = k->kids[0];
      const Value* sv;
      Value tmp;
      if (sn->op == Op::LLoad) sv = &stk_[fp_ + static_cast<size_t>(sn->a)];
      else if (sn->op == Op::GLoad) sv = &globals_[static_cast<size_t>(sn->a)];
      else { tmp = Eval(sn); sv = &tmp; }
      int64_t i = IntLeaf(k->kids[1]);
      if (sv->tag() != Tag::Str) RangeError(k->pos, "String index", i);
      StrH* h = sv->str();
      if (i < 1 || i > utf8::Length(h)) RangeError(k->pos, "String index", i);
      if (h->ascii) return static_cast<unsigned char>(h->s[static_cast<size_t>(i - 1)]);
      size_t off = utf8::Offset(h->s, i - 1), len;
      return utf8::Decode(h->s, off, len);
    }
    case Op::Conv:
      if (IsWrap(k)) return WrapInt(WrapWidth(static_cast<ConvKind>(k->a)), IntOf(k->kids[0]));
      return Eval(k).i();
    default: return Eval(k).i();
  }
}

double Runtime::FloatOf(Node* k) {
  CheckStack(k);
  switch (k->op) {
    case Op::Const: return k->k.d();
    case Op::LLoad: return stk_[fp_ + static_cast<size_t>(k->a)].d();
    case Op::GLoad: return globals_[static_cast<size_t>(k->a)].d();
    case Op::FAdd: { double a = FloatOf(k->kids[0]); return a + FloatOf(k->kids[1]); }
    case Op::FSub: { double a = FloatOf(k->kids[0]); return a - FloatOf(k->kids[1]); }
    case Op::FMul: { double a = FloatOf(k->kids[0]); return a * FloatOf(k->kids[1]); }
    case Op::Conv:
      if (static_cast<ConvKind>(k->a) == ConvKind::IntToFloat) return static_cast<double>(IntLeaf(k->kids[0]));
      return Eval(k).d();
    case Op::Field:
    case Op::Index:
      if (IsVarChain(k)) return PeekSlot(k)->d();
      return Eval(k).d();
    default: return Eval(k).d();
  }
}

bool Runtime::CondOf(Node* k) {
  CheckStack(k);
  switch (k->op) {
    case Op::Const: case Op::LLoad: case Op::GLoad: return IntOf(k) != 0;
    case Op::ICmp: {
      int64_t a = IntLeaf(k->kids[0]);
      int64_t b = IntLeaf(k->kids[1]);
      return Compare(static_cast<CmpOp>(k->a), a < b ? -1 : a > b ? 1 : 0);
    }
    case Op::FCmp: {
      double a = FloatOf(k->kids[0]);
      double b = FloatOf(k->kids[1]);
      return Compare(static_cast<CmpOp>(k->a), a < b ? -1 : a > b ? 1 : 0);
    }
    case Op::LAnd:
      if (k->b) return CondOf(k->kids[0]) && CondOf(k->kids[1]);
      { bool a = CondOf(k->kids[0]); bool b = CondOf(k->kids[1]); return a && b; }
    case Op::LOr:
      if (k->b) return CondOf(k->kids[0]) || CondOf(k->kids[1]);
      { bool a = CondOf(k->kids[0]); bool b = CondOf(k->kids[1]); return a || b; }
    case Op::Not:
      if (k->kids[0]->op == Op::ICmp || k->kids[0]->op == Op::LAnd || k->kids[0]->op == Op::LOr) return !CondOf(k->kids[0]);
      return Eval(k).b();
    default: return Eval(k).b();
  }
}

void Runtime::RangeError(Pos at, const char* what, int64_t i) {
  Error(at, "ERangeError", std::string(what) + " out of range (" + std::to_string(i) + ")");
}

// The operations of inner loops; everything else is in EvalCold, which keeps
// this function's frame small.
Value Runtime::Eval(Node* n) {
  CheckStack(n);
  switch (n->op) {
    case Op::Const: return n->k;
    case Op::GLoad: return globals_[static_cast<size_t>(n->a)];
    case Op::LLoad: return stk_[fp_ + static_cast<size_t>(n->a)];
    case Op::Field: {
      Value c = Eval(n->kids[0]);
      if (c.tag() != Tag::Arr || !c.arr() || static_cast<size_t>(n->a) >= c.arr()->v.size())
        FieldError(n);
      return c.arr()->v[static_cast<size_t>(n->a)];
    }
    case Op::Index: {
      Value c = Eval(n->kids[0]);
      int64_t i = IntLeaf(n->kids[1]);
      if (c.tag() != Tag::Arr || !c.arr()) RangeError(n->pos, "Index", i);
      ArrH* a = c.arr();
      int64_t k = ElementOffset(i, a->lo, a->v.size());
      if (k < 0) RangeError(n->pos, "Index", i);
      return a->v[static_cast<size_t>(k)];
    }
    case Op::StrIndex: {
      Value s = Eval(n->kids[0]);
      int64_t i = IntLeaf(n->kids[1]);
      if (s.tag() != Tag::Str) RangeError(n->pos, "String index", i);
      StrH* h = s.str();
      int64_t len = utf8::Length(h);
      if (i < 1 || i > len) RangeError(n->pos, "String index", i);
      if (h->ascii) return Value::Char(static_cast<unsigned char>(h->s[static_cast<size_t>(i - 1)]));
      size_t off = utf8::Offset(h->s, i - 1), len2;
      return Value::Char(utf8::Decode(h->s, off, len2));
    }
    case Op::IAdd: { int64_t a = IntLeaf(n->kids[0]); return Value::Int(Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(IntLeaf(n->kids[1])))); }
    case Op::ISub: { int64_t a = IntLeaf(n->kids[0]); return Value::Int(Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(IntLeaf(n->kids[1])))); }
    case Op::IMul: { int64_t a = IntLeaf(n->kids[0]); return Value::Int(Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(IntLeaf(n->kids[1])))); }
    case Op::IDiv:
    case Op::IMod: return Value::Int(IntOf(n));
    case Op::IAnd: { int64_t a = IntLeaf(n->kids[0]); return Value::Int(a & IntLeaf(n->kids[1])); }
    case Op::IOr: { int64_t a = IntLeaf(n->kids[0]); return Value::Int(a | IntLeaf(n->kids[1])); }
    case Op::FAdd: { double a = FloatOf(n->kids[0]); return Value::Float(a + FloatOf(n->kids[1])); }
    case Op::FSub: { double a = FloatOf(n->kids[0]); return Value::Float(a - FloatOf(n->kids[1])); }
    case Op::FMul: { double a = FloatOf(n->kids[0]); return Value::Float(a * FloatOf(n->kids[1])); }
    case Op::LAnd:
      if (n->b) {
        if (!CondOf(n->kids[0])) return Value::Bool(false);
        return Value::Bool(CondOf(n->kids[1]));
      }
      return EvalCold(n);
    case Op::LOr:
      if (n->b) {
        if (CondOf(n->kids[0])) return Value::Bool(true);
        return Value::Bool(CondOf(n->kids[1]));
      }
      return EvalCold(n);
    case Op::ICmp: {
      int64_t a = IntLeaf(n->kids[0]);
      int64_t b = IntLeaf(n->kids[1]);
      return Value::Bool(Compare(static_cast<CmpOp>(n->a), a < b ? -1 : a > b ? 1 : 0));
    }
    case Op::FCmp: {
      double a = FloatOf(n->kids[0]);
      double b = FloatOf(n->kids[1]);
      return Value::Bool(Compare(static_cast<CmpOp>(n->a), a < b ? -1 : a > b ? 1 : 0));
    }
    case Op::CallUser: return CallUser(n);
    case Op::CallHost: return CallHost(n);
    case Op::CallBuiltin: return CallBuiltin(n);
    case Op::Conv:
      if (IsWrap(n)) return Value::Int(WrapInt(WrapWidth(static_cast<ConvKind>(n->a)), IntOf(n->kids[0])));
      return EvalCold(n);
    default: return EvalCold(n);
  }
}

Runtime::Flow Runtime::Exec(Node* n) {
  CheckStack(n);
  switch (n->op) {
    case Op::Block: return ExecBlock(n);
    case Op::Assign: {
      if (n->b) return ExecCold(n);
      Node* t = n->kids[0];
      if (IntAssign(n)) return Normal;
      Value v = Eval(n->kids[1]);
      if (t->op == Op::LLoad) stk_[fp_ + static_cast<size_t>(t->a)] = std::move(v);
      else if (t->op == Op::GLoad) globals_[static_cast<size_t>(t->a)] = std::move(v);
      else *LRef(t) = std::move(v);
      return Normal;
    }
    case Op::Eval: {
      Node* k = n->kids[0];
      // Inc/Dec of an integer variable, the commonest statement of counting loops
      if (k->op == Op::CallBuiltin && (k->a == static_cast<int32_t>(Bi::Inc) || k->a == static_cast<int32_t>(Bi::Dec)) &&
          (k->b == 0 || k->b > 2) && (k->kids[0]->op == Op::LLoad || k->kids[0]->op == Op::GLoad) &&
          (k->kids[1]->op == Op::Const || k->kids[1]->op == Op::LLoad || k->kids[1]->op == Op::GLoad)) {
        int64_t by = IntLeaf(k->kids[1]);
        Node* lv = k->kids[0];
        Value& v = lv->op == Op::LLoad ? stk_[fp_ + static_cast<size_t>(lv->a)] : globals_[static_cast<size_t>(lv->a)];
        if (v.tag() == Tag::Int) {
          uint64_t d = static_cast<uint64_t>(by);
          int64_t r = static_cast<int64_t>(k->a == static_cast<int32_t>(Bi::Inc) ? static_cast<uint64_t>(v.i()) + d : static_cast<uint64_t>(v.i()) - d);
          v.setInt(k->b > 2 ? WrapInt(static_cast<IntWidth>(k->b - 2), r) : r);
          return Normal;
        }
      }
      Eval(k);
      return Normal;
    }
    case Op::AppendStr: return ExecCold(n);
    case Op::If:
    {
      Node* branch = Cond(n->kids[0]) ? n->kids[1] : n->kids.size() > 2 ? n->kids[2] : nullptr;
      if (!branch) return Normal;
      return static_cast<Flow>(branch->xfn(*this, branch));
    }
    case Op::While: {
      Node* body = n->kids[1];
      while (Cond(n->kids[0])) {
        Tick(n->pos);
        const Flow f = static_cast<Flow>(body->xfn(*this, body));
        if (f == BreakF) break;
        if (f == ExitF) return f;
      }
      return Normal;
    }
    case Op::For: {
      if (n->b != 0 || n->a != 0) return ExecCold(n);
      int64_t from = IntLeaf(n->kids[1]);
      int64_t to = Eval(n->kids[2]).i();
      Node* body = n->kids[3];
      if (n->a == 0 && from <= to) {
        // the loop variable is a plain variable: its slot does not move during the loop
        Value* var = LRef(n->kids[0]);
        // turns run in chunks of kTickPeriod with the run limits looked at
        // between chunks: the turn itself costs what it did without limits
        int64_t i = from;
        for (;;) {
          const uint64_t left = static_cast<uint64_t>(to) - static_cast<uint64_t>(i);
          const int64_t end = left >= kTickPeriod ? i + static_cast<int64_t>(kTickPeriod - 1) : to;
          for (;; ++i) {
            var->setInt(i);
            const Flow f = static_cast<Flow>(body->xfn(*this, body));
            if (f == BreakF) return Normal;
            if (f == ExitF) return f;
            if (i == end) break;
          }
          if (end == to) break;
          ++i;
          TickSlow(n->pos);
        }
      }
      return Normal;
    }
    case Op::Break: return BreakF;
    case Op::Continue: return ContinueF;
    case Op::Exit: return ExitF;
    default: return ExecCold(n);
  }
}

Value Runtime::EvalCold(Node* n) {
  switch (n->op) {
    case Op::Const: return n->k;
    case Op::GLoad: return globals_[static_cast<size_t>(n->a)];
    case Op::LLoad: return stk_[fp_ + static_cast<size_t>(n->a)];
    case Op::RLoad: {
      Value& r = stk_[fp_ + static_cast<size_t>(n->a)];
      Value* p = r.tag() == Tag::Ref ? r.ref()->Get() : &r;
      if (!p) Error(n->pos, "ERangeError", "Invalid reference");
      return *p;
    }
    case Op::ExtLoad: return ExtLoadV(n->a, n->pos);
    case Op::Field: {
      Value c = Eval(n->kids[0]);
      if (c.tag() != Tag::Arr || !c.arr() || static_cast<size_t>(n->a) >= c.arr()->v.size())
        Error(n->pos, "EAccessViolation", "Invalid record access");
      return c.arr()->v[static_cast<size_t>(n->a)];
    }
    case Op::Index: {
      Value c = Eval(n->kids[0]);
      int64_t i = Eval(n->kids[1]).i();
      if (c.tag() != Tag::Arr || !c.arr()) Error(n->pos, "ERangeError", "Index out of range (" + std::to_string(i) + ")");
      ArrH* a = c.arr();
      int64_t k = ElementOffset(i, a->lo, a->v.size());
      if (k < 0) Error(n->pos, "ERangeError", "Index out of range (" + std::to_string(i) + ")");
      return a->v[static_cast<size_t>(k)];
    }
    case Op::StrIndex: {
      Value s = Eval(n->kids[0]);
      int64_t i = Eval(n->kids[1]).i();
      if (s.tag() != Tag::Str) Error(n->pos, "ERangeError", "String index out of range (" + std::to_string(i) + ")");
      StrH* h = s.str();
      int64_t len = utf8::Length(h);
      if (i < 1 || i > len) Error(n->pos, "ERangeError", "String index out of range (" + std::to_string(i) + ")");
      if (h->ascii) return Value::Char(static_cast<unsigned char>(h->s[static_cast<size_t>(i - 1)]));
      size_t off = utf8::Offset(h->s, i - 1), len2;
      return Value::Char(utf8::Decode(h->s, off, len2));
    }
    case Op::Neg: {
      Value v = Eval(n->kids[0]);
      switch (v.tag()) {
        case Tag::Int: return Value::Int(Wrap(0 - static_cast<uint64_t>(v.i())));
        case Tag::Float: return Value::Float(-v.d());
        case Tag::Cur: return Value::Cur(-v.i());
        default: return Value::Float(-ToFloat(*this, v));
      }
    }
    case Op::Not: {
      Value v = Eval(n->kids[0]);
      if (v.tag() == Tag::Int) return Value::Int(~v.i());
      return Value::Bool(!ToBool(*this, v));
    }
    case Op::BitNot: return Value::Int(~Eval(n->kids[0]).i());
    case Op::IAdd: { int64_t a = Eval(n->kids[0]).i(); return Value::Int(Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(Eval(n->kids[1]).i()))); }
    case Op::ISub: { int64_t a = Eval(n->kids[0]).i(); return Value::Int(Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(Eval(n->kids[1]).i()))); }
    case Op::IMul: { int64_t a = Eval(n->kids[0]).i(); return Value::Int(Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(Eval(n->kids[1]).i()))); }
    case Op::IDiv:
    case Op::IMod: {
      int64_t a = Eval(n->kids[0]).i();
      int64_t b = Eval(n->kids[1]).i();
      if (b == 0) Error(n->pos, "EDivByZero", "Division by zero");
      if (b == -1) return Value::Int(n->op == Op::IDiv ? Wrap(0 - static_cast<uint64_t>(a)) : 0);
      return Value::Int(n->op == Op::IDiv ? a / b : a % b);
    }
    case Op::IAnd: { int64_t a = Eval(n->kids[0]).i(); return Value::Int(a & Eval(n->kids[1]).i()); }
    case Op::IOr: { int64_t a = Eval(n->kids[0]).i(); return Value::Int(a | Eval(n->kids[1]).i()); }
    case Op::IXor: { int64_t a = Eval(n->kids[0]).i(); return Value::Int(a ^ Eval(n->kids[1]).i()); }
    case Op::IShl: { int64_t a = Eval(n->kids[0]).i(); int64_t b = Eval(n->kids[1]).i(); return Value::Int(b < 0 || b > 63 ? 0 : Wrap(static_cast<uint64_t>(a) << b)); }
    case Op::IShr: { int64_t a = Eval(n->kids[0]).i(); int64_t b = Eval(n->kids[1]).i(); return Value::Int(b < 0 || b > 63 ? 0 : Wrap(static_cast<uint64_t>(a) >> b)); }
    case Op::FAdd: { double a = Eval(n->kids[0]).d(); return Value::Float(a + Eval(n->kids[1]).d()); }
    case Op::FSub: { double a = Eval(n->kids[0]).d(); return Value::Float(a - Eval(n->kids[1]).d()); }
    case Op::FMul: { double a = Eval(n->kids[0]).d(); return Value::Float(a * Eval(n->kids[1]).d()); }
    case Op::FDiv: {
      double a = Eval(n->kids[0]).d();
      double b = Eval(n->kids[1]).d();
      if (b == 0) Error(n->pos, "EZeroDivide", "Floating point division by zero");
      return Value::Float(a / b);
    }
    case Op::SConcat: {
      Value a = Eval(n->kids[0]);
      Value b = Eval(n->kids[1]);
      const std::string& x = a.tag() == Tag::Str ? a.str()->s : ToStrRef(*this, a);
      std::string r;
      if (b.tag() == Tag::Str) {
        if (x.size() + b.str()->s.size() > maxStr_) StringLimitError(n->pos);
        r.reserve(x.size() + b.str()->s.size());
        r = x;
        r += b.str()->s;
      } else {
        r = x + ToStr(*this, b);
        if (r.size() > maxStr_) StringLimitError(n->pos);
      }
      return Value::Str(std::move(r));
    }
    case Op::LAnd: {
      if (n->b) {
        if (!Eval(n->kids[0]).b()) return Value::Bool(false);
        return Value::Bool(Eval(n->kids[1]).b());
      }
      bool a = Eval(n->kids[0]).b();
      bool b = Eval(n->kids[1]).b();
      return Value::Bool(a && b);
    }
    case Op::LOr: {
      if (n->b) {
        if (Eval(n->kids[0]).b()) return Value::Bool(true);
        return Value::Bool(Eval(n->kids[1]).b());
      }
      bool a = Eval(n->kids[0]).b();
      bool b = Eval(n->kids[1]).b();
      return Value::Bool(a || b);
    }
    case Op::BXor: { bool a = Eval(n->kids[0]).b(); return Value::Bool(a != Eval(n->kids[1]).b()); }
    case Op::ICmp: {
      int64_t a = Eval(n->kids[0]).i();
      int64_t b = Eval(n->kids[1]).i();
      return Value::Bool(Compare(static_cast<CmpOp>(n->a), a < b ? -1 : a > b ? 1 : 0));
    }
    case Op::FCmp: {
      double a = Eval(n->kids[0]).d();
      double b = Eval(n->kids[1]).d();
      return Value::Bool(Compare(static_cast<CmpOp>(n->a), a < b ? -1 : a > b ? 1 : 0));
    }
    case Op::SCmp: {
      Value a = Eval(n->kids[0]);
      Value b = Eval(n->kids[1]);
      int c = ToStrRef(*this, a).compare(ToStrRef(*this, b));
      return Value::Bool(Compare(static_cast<CmpOp>(n->a), c));
    }
    case Op::Generic: {
      Value a = Eval(n->kids[0]);
      Value b = Eval(n->kids[1]);
      curPos_ = n->pos;
      return GenericOp(*this, static_cast<GenOp>(n->a), a, b);
    }
    case Op::GenCmp: {
      Value a = Eval(n->kids[0]);
      Value b = Eval(n->kids[1]);
      curPos_ = n->pos;
      return Value::Bool(GenericCmp(*this, static_cast<CmpOp>(n->a), a, b));
    }
    case Op::InSet: {
      Value a = Eval(n->kids[0]);
      Value s = Eval(n->kids[1]);
      int64_t i = a.tag() == Tag::Int || a.tag() == Tag::Char || a.tag() == Tag::Bool ? a.i() : ToInt(*this, a);
      if (s.tag() != Tag::Set || i < 0 || i > 255) return Value::Bool(false);
      return Value::Bool(s.set()->bits.test(static_cast<size_t>(i)));
    }
    case Op::SetCons: {
      auto* h = new SetH();
      Value r = Value::FromHeap(Tag::Set, h);
      for (Node* k : n->kids) {
        if (k->op == Op::Range) {
          int64_t lo = Eval(k->kids[0]).i(), hi = Eval(k->kids[1]).i();
          if (lo < 0 || hi > 255) Error(k->pos, "ERangeError", "Set element out of range");
          for (int64_t i = lo; i <= hi; ++i) h->bits.set(static_cast<size_t>(i));
        } else {
          int64_t i = Eval(k).i();
          if (i < 0 || i > 255) Error(k->pos, "ERangeError", "Set element out of range");
          h->bits.set(static_cast<size_t>(i));
        }
      }
      return r;
    }
    case Op::ArrCons: {
      auto* h = new ArrH();
      Value r = Value::FromHeap(Tag::Arr, h);
      h->v.reserve(n->kids.size());
      for (Node* k : n->kids) h->v.push_back(Eval(k));
      return r;
    }
    case Op::IsOp: {
      Value v = Eval(n->kids[0]);
      if (v.tag() != Tag::Obj || !v.obj()) return Value::Bool(false);
      if (!v.obj()->isAlive()) Error(n->pos, "EAccessViolation", "Access violation: object already freed");
      return Value::Bool(ObjIsA(v.obj(), n->a));
    }
    case Op::AsOp: {
      Value v = Eval(n->kids[0]);
      if (v.tag() == Tag::Nil || v.tag() == Tag::Empty) return Value::NilV();
      if (v.tag() != Tag::Obj || !v.obj()) Error(n->pos, "EInvalidCast", "Invalid class typecast");
      if (!v.obj()->isAlive()) Error(n->pos, "EAccessViolation", "Access violation: object already freed");
      if (!ObjIsA(v.obj(), n->a)) {
        if (n->a >= 0 && n->a < static_cast<int>(classes_.size()) && classes_[static_cast<size_t>(n->a)].isInterface)
          Error(n->pos, "EIntfCastError", "Interface not supported");
        Error(n->pos, "EInvalidCast", "Invalid class typecast");
      }
      return v;
    }
    case Op::Conv: {
      Value v = Eval(n->kids[0]);
      curPos_ = n->pos;
      return ConvertValue(*this, static_cast<ConvKind>(n->a), v);
    }
    case Op::CallUser: return CallUser(n);
    case Op::CallHost: return CallHost(n);
    case Op::CallBuiltin: return CallBuiltin(n);
    case Op::CallProcVar: {
      Value p = Eval(n->kids[0]);
      if (p.tag() != Tag::Proc || !p.proc()) Error(n->pos, "EAccessViolation", "Access violation: nil procedure");
      if (p.proc()->program != prog_->id) Error(n->pos, "EInvalidOperation", "The procedure belongs to a script that is no longer loaded");
      int fi = p.proc()->func;
      const Func& f = prog_->funcs[static_cast<size_t>(fi)];
      size_t base = sp_;
      size_t nk = n->kids.size() - 1;
      if (static_cast<int>(nk) != f.nparams) Error(n->pos, "Exception", "Wrong number of arguments for " + f.name);
      if (base + nk + 16 > kStackSlots) CallLimitError(n->pos);  // the arguments must fit, as in CallUser
      if (base + nk > highWater_) highWater_ = base + nk;  // as CallUser
      for (size_t i = 0; i < nk; ++i) {
        Value v = Eval(n->kids[i + 1]);
        if (i < f.copyArg.size() && f.copyArg[i]) v = CopyValue(v);
        stk_[base + i] = std::move(v);
        sp_ = base + i + 1;
      }
      sp_ = base + nk;
      ExtRefs back;
      CollectExtRefs(n, 1, base, back);
      Value r;
      try {
        r = InvokeFunc(fi, &stk_[base], static_cast<int>(nk), n->pos);
      } catch (...) {
        for (size_t i = base; i < base + nk; ++i) stk_[i] = Value();
        sp_ = base;
        throw;
      }
      sp_ = base;
      WriteBackExtRefs(back, n->pos);
      return r;
    }
    case Op::ProcRef: {
      auto* h = new ProcH();
      h->func = n->a;
      h->program = prog_->id;
      return Value::FromHeap(Tag::Proc, h);
    }
    case Op::RefG: case Op::RefL: case Op::RefR: case Op::RefExt: case Op::RefIndex: case Op::RefField:
      return MakeRef(n);
    // statements and parts have no value: only a forged compiled form puts one here
    case Op::Block: case Op::Assign: case Op::AppendStr: case Op::ExtStore: case Op::PropSet:
    case Op::StrSetChar: case Op::Eval: case Op::If: case Op::While: case Op::Repeat: case Op::For:
    case Op::Case: case Op::CaseArm: case Op::Break: case Op::Continue: case Op::Exit:
    case Op::TryExcept: case Op::OnArm: case Op::TryFinally: case Op::Raise: case Op::Nop: case Op::Range:
      break;
  }
  Error(n->pos, "Exception", "Invalid expression");
}

void Runtime::AppendParts(Value* s, Node* n, bool hold, Pos at) {
  // n is an AppendStr (kids[0] the target, kids[1] the parts) or an appending
  // ExtStore (kids[0] the parts; the target is `s`)
  Node* rhs = n->op == Op::AppendStr ? n->kids[1] : n->kids[0];
  Value held;
  if (hold) held = s ? *s : *LRef(n->kids[0]);
  Value parts[8];
  int np = 0;
  if (rhs->op == Op::SConcat && rhs->kids.size() == 2) {
    // s := s + a + b: evaluate the parts, then append them without a temporary
    Node* chain[8];
    int nc = 0;
    Node* c = rhs;
    while (c->op == Op::SConcat && c->kids.size() == 2 && nc < 7) {
      chain[nc++] = c->kids[1];
      c = c->kids[0];
    }
    parts[np++] = Eval(c);
    for (int i = nc; i-- > 0;) parts[np++] = Eval(chain[i]);
  } else {
    parts[np++] = Eval(rhs);
  }
  if (!s) s = LRef(n->kids[0]);
  if (hold) {
    if (held.tag() == s->tag() && (held.heap() ? held.heap() == s->heap() : held.i() == s->i())) {
      held.Clear();  // unchanged: append to it (in place when nothing else holds it)
    } else {
      // the parts replaced the target: the result starts from the value read first
      std::string r = ToStr(*this, held);
      for (int i = 0; i < np; ++i) r += ToStrRef(*this, parts[i]);
      if (r.size() > maxStr_) StringLimitError(at);
      *s = Value::Str(std::move(r));
      return;
    }
  }
  if (s->tag() == Tag::Str && s->str()->rc == 1) {
    StrH* h = s->str();
    size_t total = h->s.size();
    for (int i = 0; i < np; ++i) total += ToStrRef(*this, parts[i]).size();
    if (total > maxStr_) StringLimitError(at);
    for (int i = 0; i < np; ++i) h->s += ToStrRef(*this, parts[i]);
    h->Changed();
  } else {
    std::string r = s->tag() == Tag::Str ? s->str()->s : ToStr(*this, *s);
    for (int i = 0; i < np; ++i) r += ToStrRef(*this, parts[i]);
    if (r.size() > maxStr_) StringLimitError(at);
    *s = Value::Str(std::move(r));
  }
}

Runtime::Flow Runtime::ExecCold(Node* n) {
  switch (n->op) {
    case Op::Block:
      for (Node* k : n->kids) {
        Flow f = Exec(k);
        if (f != Normal) return f;
      }
      return Normal;
    case Op::Assign: {
      Value v = Eval(n->kids[1]);
      if (n->b) v = CopyValue(v);
      *LRef(n->kids[0]) = std::move(v);
      return Normal;
    }
    case Op::AppendStr: {
      // b=1: the parts may change the target (they call routines): its value is
      // held while they run, so that the result is the value read first
      AppendParts(nullptr, n, n->b != 0, n->pos);
      return Normal;
    }
    case Op::ExtStore: {
      if (n->b == 1) {
        // Variable := Variable + parts: in place for a host string, else read, join, store
        if (Value* slot = ExtSlot(n->a)) {
          AppendParts(slot, n, true, n->pos);
        } else {
          Value cur = ExtLoadV(n->a, n->pos);
          AppendParts(&cur, n, false, n->pos);
          ExtStoreV(n->a, cur, n->pos);
        }
        return Normal;
      }
      Value v = Eval(n->kids[0]);
      ExtStoreV(n->a, v, n->pos);
      return Normal;
    }
    case Op::PropSet: {
      const HostFn* fn = bound_[static_cast<size_t>(n->a)];
      size_t base = sp_;
      size_t nk = n->kids.size();
      if (base + nk + 16 > kStackSlots) Error(n->pos, "EStackOverflow", "Estouro da pilha do script");  // the arguments must fit
      struct Cleanup {
        Runtime& rt;
        size_t base, top;
        ~Cleanup() {
          for (size_t i = base; i < top; ++i) rt.stk_[i] = Value();
          rt.sp_ = base;
        }
      } cleanup{*this, base, base + nk};
      for (size_t i = 0; i < nk; ++i) {
        stk_[base + i] = Eval(n->kids[i]);
        sp_ = base + i + 1;
      }
      ObjH* o = CheckObj(stk_[base], n->kids[0]->pos);
      int want = importClass_[static_cast<size_t>(n->a)];
      if (want >= 0 && !ObjIsA(o, want) && !IsEngineException(o, want))
        Error(n->pos, "EInvalidCast", "Object of class " + ClassName(o->cls) + " has no member " + prog_->imports[static_cast<size_t>(n->a)].name);
      Call c(*this, &stk_[base], static_cast<int>(nk), -1);
      curPos_ = n->pos;
      try {
        (*fn)(c);
      } catch (ScriptError&) {
        throw;
      } catch (const rtl::Exception& e) {
        Error(n->pos, e.ClassName(), e.Message());
      } catch (const std::bad_alloc&) {
        Error(n->pos, "EOutOfMemory", "Memória insuficiente para executar o script");
      } catch (const std::exception& e) {
        Error(n->pos, "Exception", e.what());
      }
      return Normal;
    }
    case Op::StrSetChar: {
      int64_t i = Eval(n->kids[1]).i();
      Value c = Eval(n->kids[2]);
      WithLValue(n->kids[0], [&](Value& s) {
        if (s.tag() != Tag::Str) Error(n->pos, "ERangeError", "String index out of range (" + std::to_string(i) + ")");
        int64_t len = utf8::Length(s.str());
        if (i < 1 || i > len) Error(n->pos, "ERangeError", "String index out of range (" + std::to_string(i) + ")");
        if (s.str()->rc > 1) s = Value::Str(s.str()->s);
        StrH* h = s.str();
        h->id = 0;  // changed in place: the text gets a new identity
        utf8::Length(h);
        std::string ch = CharToUtf8(static_cast<uint32_t>(c.i()));
        if (h->ascii && ch.size() == 1) {
          h->s[static_cast<size_t>(i - 1)] = ch[0];
        } else {
          size_t off = utf8::Offset(h->s, i - 1), l;
          utf8::Decode(h->s, off, l);
          h->s.replace(off, l, ch);
          h->nchars = -1;
        }
      });
      return Normal;
    }
    case Op::Eval: Eval(n->kids[0]); return Normal;
    case Op::If:
      if (Eval(n->kids[0]).b()) return Exec(n->kids[1]);
      if (n->kids.size() > 2) return Exec(n->kids[2]);
      return Normal;
    case Op::While:
      while (Eval(n->kids[0]).b()) {
        Tick(n->pos);
        Flow f = Exec(n->kids[1]);
        if (f == BreakF) break;
        if (f == ExitF) return f;
      }
      return Normal;
    case Op::Repeat:
      for (;;) {
        Tick(n->pos);
        Flow f = Exec(n->kids[0]);
        if (f == BreakF) break;
        if (f == ExitF) return f;
        if (Eval(n->kids[1]).b()) break;
      }
      return Normal;
    case Op::For: {
      int64_t from = Eval(n->kids[1]).i();
      int64_t to = Eval(n->kids[2]).i();
      auto mk = [&](int64_t v) { return n->b == 1 ? Value::Char(static_cast<uint32_t>(v)) : n->b == 2 ? Value::Bool(v != 0) : Value::Int(v); };
      if (n->a == 0) {
        for (int64_t i = from; i <= to; ++i) {
          Tick(n->pos);
          *LRef(n->kids[0]) = mk(i);
          Flow f = Exec(n->kids[3]);
          if (f == BreakF) break;
          if (f == ExitF) return f;
          if (i == INT64_MAX) break;
        }
      } else {
        for (int64_t i = from; i >= to; --i) {
          Tick(n->pos);
          *LRef(n->kids[0]) = mk(i);
          Flow f = Exec(n->kids[3]);
          if (f == BreakF) break;
          if (f == ExitF) return f;
          if (i == INT64_MIN) break;
        }
      }
      return Normal;
    }
    case Op::Case: {
      Value sel = Eval(n->kids[0]);
      size_t arms = n->kids.size() - (n->b ? 1 : 0);
      bool isStr = n->a == 1;
      if (isStr && sel.tag() != Tag::Str) sel = Value::Str(ToStr(*this, sel));
      for (size_t i = 1; i < arms; ++i) {
        Node* arm = n->kids[i];
        for (size_t j = 0; j + 1 < arm->kids.size(); ++j) {
          Node* l = arm->kids[j];
          bool hit;
          if (isStr) {
            hit = l->op == Op::Range ? (sel.str()->s >= l->kids[0]->k.str()->s && sel.str()->s <= l->kids[1]->k.str()->s)
                                     : sel.str()->s == l->k.str()->s;
          } else if (l->op == Op::Range) {
            hit = sel.i() >= l->kids[0]->k.i() && sel.i() <= l->kids[1]->k.i();
          } else {
            hit = sel.i() == l->k.i();
          }
          if (hit) return Exec(arm->kids.back());
        }
      }
      if (n->b) return Exec(n->kids.back());
      return Normal;
    }
    case Op::Break: return BreakF;
    case Op::Continue: return ContinueF;
    case Op::Exit: return ExitF;
    case Op::TryExcept: {
      size_t savedSp = sp_, savedFp = fp_;
      int savedDepth = depth_;
      try {
        return Exec(n->kids[0]);
      } catch (ScriptError& e) {
        if (limitHit_) throw;  // a run limit ends the run whatever handlers say
        sp_ = savedSp;
        fp_ = savedFp;
        depth_ = savedDepth;
        ObjH* o = e.exc.tag() == Tag::Obj ? e.exc.obj() : nullptr;
        int cls = o ? o->cls : -1;
        size_t arms = n->kids.size() - (n->b ? 1 : 0);
        for (size_t i = 1; i < arms; ++i) {
          Node* arm = n->kids[i];
          if (arm->a >= 0 && !IsA(cls, arm->a) && !(o && IsEngineException(o, arm->a))) continue;
          if (arm->b >= 0) {
            if (arm->k.tag() == Tag::Int && arm->k.i() == 1) globals_[static_cast<size_t>(arm->b)] = e.exc;
            else stk_[fp_ + static_cast<size_t>(arm->b)] = e.exc;
          }
          excStack_.push_back(e.exc);
          excPos_.push_back(e.pos);
          struct Pop { Runtime& rt; ~Pop() { rt.excStack_.pop_back(); rt.excPos_.pop_back(); } } pop{*this};
          return Exec(arm->kids[0]);
        }
        if (n->b) {
          excStack_.push_back(e.exc);
          excPos_.push_back(e.pos);
          struct Pop { Runtime& rt; ~Pop() { rt.excStack_.pop_back(); rt.excPos_.pop_back(); } } pop{*this};
          return Exec(n->kids.back());
        }
        throw;
      }
    }
    case Op::TryFinally: {
      Flow f;
      size_t savedSp = sp_, savedFp = fp_;
      int savedDepth = depth_;
      try {
        f = Exec(n->kids[0]);
      } catch (ScriptError&) {
        sp_ = savedSp;
        fp_ = savedFp;
        depth_ = savedDepth;
        Exec(n->kids[1]);
        throw;
      }
      Flow g = Exec(n->kids[1]);
      return g != Normal ? g : f;
    }
    case Op::Raise: {
      if (n->kids.empty()) {
        if (excStack_.empty()) Error(n->pos, "Exception", "Re-raise outside an exception handler");
        throw ScriptError{excStack_.back(), excPos_.back()};
      }
      Value v = Eval(n->kids[0]);
      CheckObj(v, n->pos);
      throw ScriptError{v, n->pos};
    }
    case Op::Nop: return Normal;
    // an expression in a statement's place is evaluated for its effect; a part
    // (label, arm) outside its parent only comes from a forged form and is an error there
    case Op::Const: case Op::GLoad: case Op::LLoad: case Op::RLoad: case Op::ExtLoad: case Op::Field:
    case Op::Index: case Op::StrIndex: case Op::Neg: case Op::Not: case Op::BitNot: case Op::IAdd:
    case Op::ISub: case Op::IMul: case Op::IDiv: case Op::IMod: case Op::IAnd: case Op::IOr: case Op::IXor:
    case Op::IShl: case Op::IShr: case Op::FAdd: case Op::FSub: case Op::FMul: case Op::FDiv:
    case Op::SConcat: case Op::LAnd: case Op::LOr: case Op::BXor: case Op::ICmp: case Op::FCmp:
    case Op::SCmp: case Op::Generic: case Op::GenCmp: case Op::InSet: case Op::SetCons: case Op::ArrCons:
    case Op::IsOp: case Op::AsOp: case Op::Conv: case Op::CallUser: case Op::CallHost:
    case Op::CallBuiltin: case Op::CallProcVar: case Op::ProcRef: case Op::RefG: case Op::RefL:
    case Op::RefR: case Op::RefExt: case Op::RefIndex: case Op::RefField:
      Eval(n);
      return Normal;
    case Op::Range: case Op::CaseArm: case Op::OnArm:
      Eval(n);
      return Normal;
  }
  return Normal;
}

}  // namespace ps

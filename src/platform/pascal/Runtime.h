// Stage 4, the runtime. In: a loaded Program and the host routines registered
// by name. Out: the effects of the run, or a RunError with its position. Here:
// the VM, the host call interface (Call), run limits and cancelling, and the
// registry of host routines bound by name.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <forward_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pascal/Program.h"
#include "platform/pascal/Value.h"
#include "platform/rtl/Variants.h"

namespace ps {

class Runtime;

// A script exception in flight: the exception object and where it was raised.
struct ScriptError {
  Value exc;
  Pos pos;
};

// Payload of the engine's own exception objects.
struct ExcData {
  std::string message;
  // The error kind RaiseException gave it (a TIFException ordinal), or -1.
  int kind = -1;
};

// Arguments and result of a host routine call. For methods and property
// accessors argument 0 is the object; its liveness is checked before the call.
class Call {
 public:
  Call(Runtime& rt, Value* args, int n, int retClass) : rt_(rt), args_(args), n_(n), retClass_(retClass) {}

  Runtime& Engine() { return rt_; }
  // Number of arguments (the object of a method included).
  int Count() const { return n_; }
  // Argument i, with var parameters dereferenced.
  const Value& Arg(int i) const;
  // Writable storage of a var/out argument i (any argument may be written to; value
  // arguments are the callee's copies).
  Value& VarArg(int i);
  int64_t Int(int i) const;
  double Float(int i) const;
  bool Bool(int i) const;
  std::string Str(int i) const;
  // Argument i as text without a copy when it is a string (the reference is
  // valid for the rest of the call).
  const std::string& StrRef(int i) const;
  // The identity of argument i's text (TextIdentity), or 0 when it is not a string.
  uint64_t TextKey(int i) const;
  // The host object of argument i (nullptr for nil); a freed object is a run-time error.
  void* ObjPtr(int i) const;
  template <class T> T* Obj(int i) const { return static_cast<T*>(ObjPtr(i)); }
  // The object a method was called on (never nil).
  template <class T> T* Self() const { return static_cast<T*>(ObjPtr(0)); }

  void Return(Value v) { result_ = std::move(v); }
  void ReturnInt(int64_t v) { result_ = Value::Int(v); }
  void ReturnFloat(double v) { result_ = Value::Float(v); }
  void ReturnBool(bool v) { result_ = Value::Bool(v); }
  void ReturnStr(std::string v) { result_ = Value::Str(std::move(v)); }
  // Returns a host object; `className` is its actual class, `alive` its liveness
  // flag (null when the object cannot be freed while the script runs).
  void ReturnObject(void* p, const std::string& className, std::shared_ptr<const bool> alive);
  // Returns a platform object (nil for nullptr); its class name and life token come from it.
  void ReturnObject(rtl::TObject* p);
  // The same with the object's ClassName() already at hand.
  void ReturnObject(rtl::TObject* p, const std::string& className);
  // The platform object of argument i as a T (nullptr for nil); an object of another
  // class is a run-time error, never a wrong cast.
  template <class T> T* Object(int i) const {
    rtl::TObject* o = TObjectArg(i);
    if (!o) return nullptr;
    ObjH* h = Arg(i).obj();
    if (T* kept = h->keptCast<T>()) return kept;
    T* t = dynamic_cast<T*>(o);
    if (!t) WrongClass(i);
    h->keepCast(t);
    return t;
  }
  rtl::TObject* TObjectArg(int i) const;
  // Argument i as a platform variant, and a variant result.
  rtl::Variant Var(int i) const;
  void ReturnVariant(const rtl::Variant& v);
  Value& Result() { return result_; }
  [[noreturn]] void WrongClass(int i) const;
  // Class index of the object a constructor call creates (-1 otherwise).
  int ResultClass() const { return retClass_; }

 private:
  Runtime& rt_;
  Value* args_;
  int n_;
  int retClass_;
  Value result_;
  mutable std::forward_list<std::string> scratch_;  // StrRef of arguments that are not strings
};

using HostFn = std::function<void(Call&)>;

// Host routines of the engine itself (built-ins), bound by name.
const std::unordered_map<std::string, HostFn>& NativeRoutines();
// Declaration text of the engine's base routines and classes.
const std::string& BaseDeclarations();

// Accessors of a pointer-bound variable: `get` and `set`, or `slot`, the
// variable's own value held by the host (a THostString's cell), which the
// engine reads and writes in place.
struct ExtBinding {
  std::function<Value()> get;
  std::function<void(const Value&)> set;
  Value* slot = nullptr;
};

// Error of a run, with its position.
struct RunError {
  std::string message;
  std::string className;
  std::string file;
  uint32_t row = 0, col = 0;
};

// Limits of one run, set by the host. A run that passes one ends with the
// script error EScriptLimit naming it; scripts cannot catch it (finally parts
// still run, and end the same way if they run on).
struct RunLimits {
  // Seconds a run may take; 0: no limit.
  double TimeSeconds = 120;
  // Bytes of one string; 0: no limit.
  int64_t MaxStringBytes = int64_t(256) << 20;
  // Elements of one array; 0: no limit.
  int64_t MaxArrayLength = int64_t(16) << 20;
};

// The limits of the runs it governs, and a cancel request that any thread may
// make while one of them runs (it ends with "Execução do script cancelada").
class TRunControl {
 public:
  RunLimits Limits;
  void Cancel() noexcept { cancel_.store(true, std::memory_order_relaxed); }
  // Forgets an earlier cancel request (before a new piece of work starts).
  void Reset() noexcept { cancel_.store(false, std::memory_order_relaxed); }
  bool Cancelled() const noexcept { return cancel_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancel_{false};
};

// While it lives, the runs that start on this thread are governed by `aControl`
// instead of by their engine's own control: a host whose engines are created
// deep inside its calls (the converter of each conversion) governs them from
// outside. Nests; restores the previous one.
class ScopedRunControl {
 public:
  explicit ScopedRunControl(std::shared_ptr<TRunControl> aControl);
  ~ScopedRunControl();
  ScopedRunControl(const ScopedRunControl&) = delete;
  ScopedRunControl& operator=(const ScopedRunControl&) = delete;

 private:
  std::shared_ptr<TRunControl> prev_;
};
// The control set on this thread by a ScopedRunControl, or null.
std::shared_ptr<TRunControl> CurrentRunControl();

class Runtime {
 public:
  Runtime();
  ~Runtime();

  // Registers a host routine under a name ("Name" or "Class.Member"; a property
  // setter is "Class.Prop="). A later registration replaces an earlier one.
  // Registration only appends; names are resolved once, by Load, for the
  // routines the program imports.
  void Register(std::string name, HostFn fn);
  // Room for `n` registrations (an engine re-registering its plugins knows how many).
  void ReserveRegistrations(size_t n) { registry_.reserve(n); }
  size_t RegistrationCount() const { return registry_.size(); }
  // Announces the program the next Load binds: from now until that Load,
  // registrations of names it cannot bind are dropped (Wants), so that a bind
  // costs what the program imports, not what the plugins offer.
  void Expect(const std::shared_ptr<const Program>& prog);
  // Whether a registration of name + suffix can matter to the announced
  // program (always true when none is announced).
  bool Wants(std::string_view name, std::string_view suffix = {});
  // The names a program binds: its imports in lower case, the base exception's
  // members for those of exception classes, TObject.Free. Made once per program
  // (Runtime.cpp keeps the plans of recent programs) and read by every bind of it.
  struct BindPlan;
  // Empties the process's tables of the runtimes: the bind plans kept for
  // recent programs and the spare VM stacks (TPSProgramCache::Clear calls it).
  static void ClearProcessTables() noexcept;
  // Binds a program: every import, class and external must resolve. Returns false
  // with `error` naming what is missing.
  bool Load(std::shared_ptr<const Program> prog, std::string& error);
  // Binds pointer-bound variable `name`; false if the program has no such variable.
  bool BindExternal(const std::string& name, ExtBinding b);
  // Index of pointer-bound variable `name` in the loaded program (case-insensitive), or -1.
  int ExternalIndex(const std::string& name) const;
  // The class index an object variable was declared with, or -1 (not an object
  // variable, or no such variable).
  int ExternalClass(const std::string& name) const;
  // Runs the main block under `control` (its limits and cancel request; null:
  // the default limits); false with `err` filled on a run-time error.
  bool Run(RunError& err, std::shared_ptr<TRunControl> control = nullptr);
  // A string of `bytes` bytes is about to be made: fails with EScriptLimit past the limit.
  void CheckStringSize(size_t bytes) {
    if (__builtin_expect(bytes > maxStr_, 0)) StringLimitError(curPos_);
  }
  void CheckArrayLength(size_t n) {
    if (__builtin_expect(n > maxArr_, 0)) ArrayLimitError(curPos_);
  }
  // Calls a procedure value (for events) with arguments; throws ScriptError.
  Value CallProc(const Value& proc, std::vector<Value> args);
  // Calls a script routine by name; throws ScriptError, or rtl-free std::runtime_error if unknown.
  Value CallByName(const std::string& name, std::vector<Value> args);

  // Object helpers for host code.
  Value MakeObject(void* p, const std::string& className, std::shared_ptr<const bool> alive, int fallbackClass = -1);
  // A platform object as a script value (nil for nullptr); `className` is
  // p->ClassName() when the caller has it already.
  Value MakeObject(rtl::TObject* p, int fallbackClass = -1);
  Value MakeObject(rtl::TObject* p, const std::string& className, int fallbackClass);
  Value MakeException(const std::string& className, const std::string& message);
  int ClassIndex(const std::string& name);  // adds unknown exception classes
  bool IsA(int cls, int ancestor) const;
  // Registers how to tell whether a platform object is, in the host, of the
  // declared class `name` (a dynamic_cast). Declarations may leave a host class's
  // real ancestry out (an ancestor unknown to scripts makes a root class, and an
  // object travels under its own class name); member checks, `is`, `as` and class
  // casts ask the test when the declared ancestry does not answer.
  void RegisterClassTest(const std::string& name, std::function<bool(rtl::TObject*)> test);
  // Whether object `o` is of class `cls`: by declared ancestry, else, for a
  // platform object, by the host's test for `cls`.
  bool ObjIsA(const ObjH* o, int cls) const { return IsA(o->cls, cls) || HostIsA(o, cls); }
  // The host's test for `cls` on platform object `o` (false without one).
  bool HostIsA(const ObjH* o, int cls) const;
  // True when `o` is one of the engine's exception objects and `cls` is Exception.
  bool IsEngineException(const ObjH* o, int cls) const;
  const std::string& ClassName(int cls) const;
  [[noreturn]] void Fail(const std::string& className, const std::string& msg);
  // RaiseLastException: raises the exception being handled again, where it was
  // first raised; does nothing outside a handler.
  void RaiseLast() {
    if (!excStack_.empty()) throw ScriptError{excStack_.back(), excPos_.back()};
  }
  // The exception being handled (innermost handler), or nullptr outside one.
  const Value* HandledException() const { return excStack_.empty() ? nullptr : &excStack_.back(); }

  // Maximum depth of script routine calls.
  static constexpr int kMaxDepth = 400;
  // Native stack the VM may use below the point where a run starts; deeper
  // recursion (very long expressions, deep calls) is a run-time error.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
  static constexpr size_t kStackBudget = 6u << 20;  // unoptimised frames are several times larger
#else
  static constexpr size_t kStackBudget = 640u << 10;
#endif

  const Program* program() const { return prog_.get(); }

 private:
  friend class Call;
  friend bool EvalConstant(Node* n, Value& out, std::string& err);
  friend struct FastPaths;  // the entries PrepareProgram gives nodes (FastPaths.cpp)
  friend int64_t GeneralInt(Runtime&, Node*);
  friend bool GeneralCond(Runtime&, Node*);
  friend int GeneralExec(Runtime&, Node*);
  Value Eval(Node* n);
  Value EvalCold(Node* n);
  int64_t IntOf(Node* n);
  // IntOf with constants and locals read in place, saving a call for the leaves.
  [[gnu::always_inline]] int64_t IntLeaf(Node* k) {
    if (k->op == Op::Const) return k->k.i();
    if (k->op == Op::LLoad) return stk_[fp_ + static_cast<size_t>(k->a)].i();
    if (k->op == Op::GLoad) return globals_[static_cast<size_t>(k->a)].i();
    return k->ifn(*this, k);
  }
  // IntLeaf that also computes +, - and * of two leaves in place: the operands
  // of integer arithmetic are often such a pair (i * i mod 7).
  [[gnu::always_inline]] int64_t IntOperand(Node* k) {
    if (k->op == Op::Const) return k->k.i();
    if (k->op == Op::LLoad) return stk_[fp_ + static_cast<size_t>(k->a)].i();
    if (k->op == Op::GLoad) return globals_[static_cast<size_t>(k->a)].i();
    if (k->op >= Op::IAdd && k->op <= Op::IMul) {
      Node* x = k->kids[0];
      Node* y = k->kids[1];
      if (IsLeaf(x) && IsLeaf(y)) {
        const uint64_t a = static_cast<uint64_t>(IntLeaf(x)), b = static_cast<uint64_t>(IntLeaf(y));
        return static_cast<int64_t>(k->op == Op::IAdd ? a + b : k->op == Op::ISub ? a - b : a * b);
      }
    }
    return k->ifn(*this, k);
  }
  static bool IsLeaf(const Node* k) { return k->op == Op::Const || k->op == Op::LLoad || k->op == Op::GLoad; }
  double FloatOf(Node* n);
  const Value* PeekSlot(Node* k);
  static bool IsIntOp(Op op) { return op >= Op::IAdd && op <= Op::IShr; }
  // a store into a narrow integer location (its operand is an integer)
  static bool IsWrap(const Node* n) {
    return n->op == Op::Conv && n->a >= static_cast<int32_t>(ConvKind::WrapS8) && n->a <= static_cast<int32_t>(ConvKind::WrapU32);
  }
  static bool IsVarChain(const Node* k) {
    while (k->op == Op::Field || k->op == Op::Index) k = k->kids[0];
    return k->op == Op::LLoad || k->op == Op::GLoad;
  }
  bool CondOf(Node* n);
  enum Flow { Normal, BreakF, ContinueF, ExitF };
  Flow Exec(Node* n);
  Flow ExecCold(Node* n);
  // The statements of a Block in order, run in the caller's frame (loops run
  // their body this way, one call less per turn).
  [[gnu::always_inline]] Flow ExecBlock(Node* n) {
    for (Node* k : n->kids) {
      const Flow f = static_cast<Flow>(k->xfn(*this, k));
      if (f != Normal) return f;
    }
    return Normal;
  }
  // An integer stored into a plain variable (`n` an Assign without copy):
  // computed without building a Value. False when `n` has another shape.
  [[gnu::always_inline]] bool IntAssign(Node* n) {
    Node* t = n->kids[0];
    Node* rhs = n->kids[1];
    if ((t->op != Op::LLoad && t->op != Op::GLoad) || !(IsIntOp(rhs->op) || IsWrap(rhs))) return false;
    // v := v + c and v := v - c, the counters of loops, in place
    if ((rhs->op == Op::IAdd || rhs->op == Op::ISub) && rhs->kids[1]->op == Op::Const && rhs->kids[0]->op == t->op &&
        rhs->kids[0]->a == t->a) {
      Value& slot = t->op == Op::LLoad ? stk_[fp_ + static_cast<size_t>(t->a)] : globals_[static_cast<size_t>(t->a)];
      const uint64_t c = static_cast<uint64_t>(rhs->kids[1]->k.i());
      const uint64_t v = static_cast<uint64_t>(slot.i());
      slot.setInt(static_cast<int64_t>(rhs->op == Op::IAdd ? v + c : v - c));
      return true;
    }
    const int64_t iv = rhs->ifn(*this, rhs);
    (t->op == Op::LLoad ? stk_[fp_ + static_cast<size_t>(t->a)] : globals_[static_cast<size_t>(t->a)]).setInt(iv);
    return true;
  }
  // CondOf with a comparison of two leaves done in place.
  [[gnu::always_inline]] bool Cond(Node* k) {
    if (k->op == Op::ICmp && IsLeaf(k->kids[0]) && IsLeaf(k->kids[1])) {
      const int64_t a = IntLeaf(k->kids[0]), b = IntLeaf(k->kids[1]);
      switch (static_cast<CmpOp>(k->a)) {
        case CmpOp::Eq: return a == b;
        case CmpOp::Ne: return a != b;
        case CmpOp::Lt: return a < b;
        case CmpOp::Le: return a <= b;
        case CmpOp::Gt: return a > b;
        case CmpOp::Ge: return a >= b;
      }
    }
    return k->cfn(*this, k);
  }
  [[noreturn, gnu::cold, gnu::noinline]] void RangeError(Pos at, const char* what, int64_t i);
  Value* LRef(Node* n);
  Value CallUser(Node* n);
  Value InvokeFunc(int fi, Value* args, int nargs, Pos at);
  [[gnu::always_inline]] inline Value Invoke(int fi, Value* args, int nargs, Pos at);
  // The frame of a call of `f` whose arguments are at stk_[sp_ - nargs ..]: set
  // up (returns its base, fp_ and sp_ moved to it) and left (cleared, restored).
  [[gnu::always_inline]] inline size_t EnterFrame(const Func& f, int nargs, Pos at);
  [[gnu::always_inline]] inline void LeaveFrame(const Func& f, size_t base, size_t oldFp);
  // CallUser(n).i(), for a call in an integer expression.
  int64_t CallUserInt(Node* n);
  [[noreturn, gnu::cold, gnu::noinline]] void CallLimitError(Pos at);
  [[noreturn, gnu::cold, gnu::noinline]] void FieldError(const Node* n);
  [[noreturn, gnu::cold, gnu::noinline]] void DivError(const Node* n);
  Value CallHost(Node* n);
  Value CallBuiltin(Node* n);
  Value MakeRef(Node* n);
  void ExtStoreV(int idx, const Value& v, Pos at);
  // Externals bound by copy reach a var parameter as a copy of their own
  // (MakeRef). The calls collect those references from the argument slots
  // before the call (kids[first..] at stk_[base..]) and write them back when
  // it returns; host strings are passed as themselves and need nothing.
  using ExtRefs = std::vector<std::pair<int32_t, Value>>;
  void CollectExtRefs(const Node* n, size_t first, size_t base, ExtRefs& out) const;
  void WriteBackExtRefs(const ExtRefs& refs, Pos at);
  Value ExtLoadV(int idx, Pos at);
  // The host's value of a slot-bound variable, or nullptr for accessors.
  Value* ExtSlot(int idx) const { return ext_[static_cast<size_t>(idx)].slot; }
  // Appends the parts of `n` (an AppendStr, or an appending ExtStore whose
  // target is `s`; an SConcat chain is taken part by part) to the target, in
  // place when nothing else holds its cell. With `hold` the target's value is
  // held while the parts run: if they replace it, the result is the value read
  // first followed by the parts, as a plain concatenation would give.
  void AppendParts(Value* s, Node* n, bool hold, Pos at);
  // Leaves every slot-bound variable's text unshared with the script (end of a run).
  void DetachSlots() noexcept;
  [[noreturn, gnu::cold, gnu::noinline]] void Error(Pos at, const std::string& cls, const std::string& msg);
  template <class F> void WithLValue(Node* n, F&& f);
  ObjH* CheckObj(const Value& v, Pos at);

  std::shared_ptr<const Program> prog_;
  const Func* funcs_ = nullptr;  // prog_->funcs, for the call path
  std::vector<std::pair<std::string, HostFn>> registry_;  // in registration order
  std::shared_ptr<const BindPlan> plan_;  // announced by Expect, until Load
  std::vector<const HostFn*> bound_;
  const HostFn* freeFn_ = nullptr;  // the host's "TObject.Free", for Obj.Free on host objects
  std::unordered_map<std::string, std::function<bool(rtl::TObject*)>> classTests_;  // by lower-case name
  std::vector<int> importClass_;  // class of a method import (the receiver must be one), or -1
  std::vector<ExtBinding> ext_;
  std::vector<ClassRt> classes_;
  std::unordered_map<std::string, int> classByName_;
  // The class of a host object named className (added, under fallbackClass, when unknown).
  int ObjectClass(const std::string& className, int fallbackClass);
  std::string lastClassName_;  // the name ObjectClass last looked up (as given) and its class
  int lastClass_ = -1;
  std::vector<Value> globals_;
  // The VM stack: kStackSlots values, taken at the first run and never moved
  // (see TakeStack); null until then.
  Value* stk_ = nullptr;
  static constexpr size_t kStackSlots = 32768;
  void EnsureStack() {
    if (!stk_) stk_ = TakeStack();
  }
  static Value* TakeStack();
  // Clears what the runs left in the stack and hands it back for another runtime.
  void GiveBackStack() noexcept;
  size_t sp_ = 0;
  size_t highWater_ = 0;
  bool running_ = false;  // top of the highest frame used (slots to clear after an error)
  size_t fp_ = 0;
  int depth_ = 0;
  std::vector<Value> excStack_;  // exceptions being handled (for bare raise)
  std::vector<Pos> excPos_;
  Pos curPos_;
  const char* stackLimit_ = nullptr;  // lowest native stack address the VM may reach
  [[gnu::always_inline]] void CheckStack(const Node* n) {
    if (__builtin_expect(StackHere() < stackLimit_, 0)) StackError(n);
  }
  // The native stack's current depth. Read from the stack pointer where the
  // machine allows, so that the small functions that check it need no frame.
  [[gnu::always_inline]] static const char* StackHere() {
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
    const char* sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    return sp;
#else
    return static_cast<const char*>(__builtin_frame_address(0));
#endif
  }
  [[noreturn, gnu::cold, gnu::noinline]] void StackError(const Node* n);
  void SetStackLimit();

  // Run limits: loops and calls count down `ticks_`; every kTickPeriod ticks
  // the clock and the cancel request are looked at.
  static constexpr uint32_t kTickPeriod = 4096;
  uint32_t ticks_ = kTickPeriod;
  [[gnu::always_inline]] void Tick(Pos at) {
    if (__builtin_expect(--ticks_ == 0, 0)) TickSlow(at);
  }
  [[gnu::cold, gnu::noinline]] void TickSlow(Pos at);
  [[noreturn, gnu::cold, gnu::noinline]] void LimitError(Pos at, const std::string& msg);
  [[noreturn, gnu::cold, gnu::noinline]] void StringLimitError(Pos at);
  [[noreturn, gnu::cold, gnu::noinline]] void ArrayLimitError(Pos at);
  std::shared_ptr<TRunControl> control_;
  RunLimits limits_;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_;
  size_t maxStr_ = SIZE_MAX, maxArr_ = SIZE_MAX;
  bool limitHit_ = false;  // a limit ended the run: no handler may catch it
};

template <class F>
inline void Runtime::WithLValue(Node* n, F&& f) {
  if (n->op == Op::ExtLoad) {
    if (Value* slot = ExtSlot(n->a)) {
      f(*slot);  // string built-ins (SetLength, Delete, Insert, ...) leave a string
      return;
    }
    Value tmp = ExtLoadV(n->a, n->pos);
    f(tmp);
    ExtStoreV(n->a, tmp, n->pos);
  } else {
    f(*LRef(n));
  }
}

// Helpers shared by the compiler and the VM.
bool DecodeOneChar(const std::string& s, uint32_t& cp, size_t& len);
std::string CharToUtf8(uint32_t cp);
// Deep copy of records and static arrays; other values are returned as they are.
Value CopyValue(const Value& v);
// A copy that shares no array cell with `v` at any depth.
Value FreshValue(const Value& v);
// Evaluates a node made of constants and operators; false when it is not constant.
bool EvalConstant(Node* n, Value& out, std::string& err);
// Conversions at the variant boundary. Records, arrays, sets and procedure
// values have no variant form and convert to Empty; objects travel as
// varUnknown pointers (platform objects as their rtl::TObject*).
rtl::Variant ToVariant(const Value& v);
Value FromVariant(Runtime& rt, const rtl::Variant& v);

// Text form of a value (used by conversions to string).
std::string ValueToStr(const Value& v);

}  // namespace ps

// Value: the compact tagged value the script VM computes with. Sixteen bytes:
// a tag and either an immediate (integer, float, currency, boolean, char) or a
// pointer to a reference-counted heap cell (string, array/record, set, object,
// procedure value). Counting is not atomic: an engine runs on one thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"

namespace ps {

// Tag of a Value.
enum class Tag : uint8_t {
  Empty,   // unassigned variant
  Null,    // variant Null
  Nil,     // nil object / procedure value
  Int,     // 64-bit integer (every integer type, enumerations)
  Float,   // double (Single, Double, Extended, TDateTime)
  Cur,     // currency: 64-bit integer of ten-thousandths
  Bool,    // boolean
  Char,    // one code point
  Str,     // UTF-8 string (heap)
  Arr,     // array or record (heap)
  Set,     // set of ordinals 0..255 (heap)
  Obj,     // object reference (heap)
  Proc,    // procedure value, optionally bound to a method (heap)
  Ref,     // reference to storage, for var parameters (heap)
};

// Base of every heap cell.
struct Heap {
  int32_t rc = 0;
  virtual ~Heap() = default;
};

struct StrH;
struct ArrH;
struct SetH;
struct ObjH;
struct ProcH;
struct RefH;

class Value {
 public:
  Value() noexcept : t_(Tag::Empty) { u_.i = 0; }
  ~Value() { release(); }
  Value(const Value& o) noexcept : t_(o.t_), u_(o.u_) { retain(); }
  Value(Value&& o) noexcept : t_(o.t_), u_(o.u_) { o.t_ = Tag::Empty; }
  Value& operator=(const Value& o) noexcept {
    if (this != &o) {
      if (o.isHeap() && o.u_.h) ++o.u_.h->rc;
      release();
      t_ = o.t_;
      u_ = o.u_;
    }
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      release();
      t_ = o.t_;
      u_ = o.u_;
      o.t_ = Tag::Empty;
    }
    return *this;
  }

  static Value Int(int64_t v) { Value r; r.t_ = Tag::Int; r.u_.i = v; return r; }
  static Value Float(double v) { Value r; r.t_ = Tag::Float; r.u_.d = v; return r; }
  static Value Cur(int64_t scaled) { Value r; r.t_ = Tag::Cur; r.u_.i = scaled; return r; }
  static Value Bool(bool v) { Value r; r.t_ = Tag::Bool; r.u_.i = v ? 1 : 0; return r; }
  static Value Char(uint32_t cp) { Value r; r.t_ = Tag::Char; r.u_.i = cp; return r; }
  static Value Null() { Value r; r.t_ = Tag::Null; return r; }
  static Value NilV() { Value r; r.t_ = Tag::Nil; return r; }
  static Value Str(std::string s);
  static Value FromHeap(Tag t, Heap* h) { Value r; r.t_ = t; r.u_.h = h; if (h) ++h->rc; return r; }

  Tag tag() const { return t_; }
  bool isHeap() const { return t_ >= Tag::Str; }
  int64_t i() const { return u_.i; }
  double d() const { return u_.d; }
  bool b() const { return u_.i != 0; }
  Heap* heap() const { return isHeap() ? u_.h : nullptr; }
  [[gnu::always_inline]] void setInt(int64_t v) {
    if (isHeap()) release();
    t_ = Tag::Int;
    u_.i = v;
  }
  // Empties the value, releasing its cell.
  void Clear() noexcept {
    if (isHeap()) release();
    t_ = Tag::Empty;
  }
  // Stores a value without a cell into an empty slot (no counting needed).
  void SetScalar(const Value& o) noexcept {
    t_ = o.t_;
    u_ = o.u_;
  }

  // Typed heap access; only valid for the matching tag.
  StrH* str() const { return reinterpret_cast<StrH*>(u_.h); }
  ArrH* arr() const { return reinterpret_cast<ArrH*>(u_.h); }
  SetH* set() const { return reinterpret_cast<SetH*>(u_.h); }
  ObjH* obj() const { return reinterpret_cast<ObjH*>(u_.h); }
  ProcH* proc() const { return reinterpret_cast<ProcH*>(u_.h); }
  RefH* ref() const { return reinterpret_cast<RefH*>(u_.h); }

 private:
  void retain() noexcept { if (isHeap() && u_.h) ++u_.h->rc; }
  void release() noexcept {
    if (isHeap() && u_.h && --u_.h->rc == 0) Destroy(u_.h);
  }
  [[gnu::noinline]] static void Destroy(Heap* h) noexcept { delete h; }
  Tag t_;
  union { int64_t i; double d; Heap* h; } u_;
};

// A string cell. Characters are counted lazily and cached until the text changes.
// `id` names the text while it stays unchanged (0: not asked for yet; see
// TextIdentity): code that changes a cell in place resets it.
struct StrH : Heap {
  std::string s;
  int64_t nchars = -1;  // -1: not counted yet
  bool ascii = false;   // valid when nchars >= 0
  uint64_t id = 0;
  explicit StrH(std::string v) : s(std::move(v)) {}
  // The text was changed in place.
  void Changed() {
    nchars = -1;
    id = 0;
  }
};

// A process-wide identity of the text a string cell holds now: two calls give
// the same number only when the text is the same cell, unchanged in between.
// Cells are never given a number of another, so a cached result of work on
// a text (a parsed document) can be found again without comparing texts.
uint64_t TextIdentity(StrH* h);

// An array or record: its elements or fields in order. `lo` is the low bound of
// a static array (0 for dynamic arrays and records).
struct ArrH : Heap {
  std::vector<Value> v;
  int64_t lo = 0;
  bool valueType = false;  // records and static arrays copy on assignment
};

struct SetH : Heap {
  std::bitset<256> bits;
};

// An object reference. Host objects carry a liveness flag that their owner
// clears when it frees them; a null flag means the engine owns the object
// (exception objects, for instance) through `owned`.
struct ObjH : Heap {
  void* ptr = nullptr;
  int cls = -1;                          // index of the script class in the runtime
  std::shared_ptr<const bool> alive;     // host objects: *alive is false once freed
  std::shared_ptr<const rtl::TLifeToken> token;  // platform objects: the object's life token
  std::shared_ptr<void> owned;           // engine-owned payload, kept while referenced
  bool freed = false;                    // set when a script frees an engine-owned object
  bool tobject = false;                  // ptr is an rtl::TObject*
  // The last cast of ptr a host routine asked for (Call::Object): ptr never
  // changes and neither does its object's class, so the same cast gives the
  // same pointer again (methods are called on one object over and over).
  const std::type_info* castType = nullptr;
  void* castPtr = nullptr;
  template <class T> T* keptCast() const { return castType == &typeid(T) ? static_cast<T*>(castPtr) : nullptr; }
  template <class T> void keepCast(T* p) {
    castType = &typeid(T);
    castPtr = p;
  }
  bool isAlive() const { return !freed && (!alive || *alive) && (!token || token->Alive()); }
};

// A procedure value: a script routine, possibly with the object it was taken from.
struct ProcH : Heap {
  int func = -1;
  uint64_t program = 0;  // id of the program the routine belongs to
  Value self;
};

// A reference: either a slot that outlives the call (a global, or a local of a
// calling frame) or an element of a container that the reference keeps alive
// and whose bounds it checks on every use.
struct RefH : Heap {
  Value* slot = nullptr;
  Value cont;           // Tag::Arr when the reference is to an element
  int64_t idx = 0;
  Value* Get() const;   // nullptr when the element no longer exists
};

inline Value* RefH::Get() const {
  if (slot) return slot;
  if (cont.tag() != Tag::Arr || !cont.arr()) return nullptr;
  auto& v = reinterpret_cast<ArrH*>(cont.heap())->v;
  if (idx < 0 || static_cast<size_t>(idx) >= v.size()) return nullptr;
  return &v[static_cast<size_t>(idx)];
}

inline Value Value::Str(std::string s) { return FromHeap(Tag::Str, new StrH(std::move(s))); }

// A string that a host shares with the scripts it runs (bound with
// TPSScript::SetPointerToData(name, THostString*)): scripts read it without a
// copy and append to it in place. The engine holds its text while a run goes
// on; the host reads it at any time and changes it between runs. Copies are
// deep, and at the end of every run the engine leaves the text to the host
// alone (shared with nothing of the script), so a host may keep it and use it
// on another thread.
class THostString {
 public:
  THostString() : v_(Value::Str(std::string())) {}
  explicit THostString(std::string aText) : v_(Value::Str(std::move(aText))) {}
  THostString(const THostString& o) : v_(Value::Str(o.Str())) {}
  THostString& operator=(const THostString& o) {
    if (this != &o) Assign(o.Str());
    return *this;
  }
  THostString& operator=(std::string aText) {
    Assign(std::move(aText));
    return *this;
  }
  const std::string& Str() const {
    static const std::string kEmpty;
    return v_.tag() == Tag::Str && v_.str() ? v_.str()->s : kEmpty;
  }
  operator const std::string&() const { return Str(); }
  bool operator==(const std::string& o) const { return Str() == o; }
  void Assign(std::string aText) { v_ = Value::Str(std::move(aText)); }
  // The text, moved out when nothing else holds it; leaves the string empty.
  std::string Take() {
    std::string r = v_.tag() == Tag::Str && v_.str() && v_.str()->rc == 1 ? std::move(v_.str()->s) : Str();
    v_ = Value::Str(std::string());
    return r;
  }
  // The engine's access: the value the script variable is.
  Value& Cell() { return v_; }

 private:
  Value v_;
};

}  // namespace ps

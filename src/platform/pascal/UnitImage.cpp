// Declaration unit images (UnitImage.h). Layout, little-endian:
//   "VXUI" u32 version
//   u32 texts, each: str label, str text         (what the image was made from)
//   u32 base types, classes, sigs                (the base unit it refers to)
//   u32 types, classes, sigs                     (this unit's objects, in order)
//   types, classes, sigs: their fields
//   u32 syms, each: str name, the symbol
// A reference to a type, class or signature is i32: -1 for none, the index in
// this unit's list, or kBase + the index in the base unit's list. Values are
// written as the compiled form writes constants.
#include "platform/pascal/UnitImage.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/pascal/Runtime.h"

namespace ps {

namespace {

// Turns a parsed declaration unit into a flat byte string and rebuilds an equal unit from such
// bytes, so a process can skip parsing. Save numbers the unit's objects by address and lets Writer
// put out each field; Load drives Reader through the same fields in the same order, so the two
// must change together. Load first checks the header, texts and base counts, then creates the
// objects, then fills them in. Registered images sit in one process-wide list behind a mutex, and
// the lookup functions try them in order until one loads. A failed load gives a null pointer,
// while an unwritable unit throws.
constexpr char kMagic[4] = {'V', 'X', 'U', 'I'};
// Raise this when the field order or the number of an enumerator written as a byte changes. Load
// compares nothing else about the format, so an older image with the same texts would otherwise be
// read with the new meaning.
constexpr uint32_t kVersion = 1;
// Splits the non-negative range in two: own indexes must stay below it, and base indexes are added
// to it. Base type 3 is stored as 1073741827, own type 3 as 3.
constexpr int32_t kBase = 1 << 30;

// Keys are element addresses, so both deques must stay alive and unchanged while the map is in
// use.
template <class T>
std::unordered_map<const T*, int32_t> IndexOf(const std::deque<T>& own, const std::deque<T>& base) {
  std::unordered_map<const T*, int32_t> m;
  for (size_t i = 0; i < own.size(); ++i) m[&own[i]] = static_cast<int32_t>(i);
  for (size_t i = 0; i < base.size(); ++i) m[&base[i]] = kBase + static_cast<int32_t>(i);
  return m;
}

struct Writer {
  std::string out;
  std::unordered_map<const Type*, int32_t> types;
  std::unordered_map<const ClassInfo*, int32_t> classes;
  std::unordered_map<const Sig*, int32_t> sigs;

  void U8(uint8_t v) { out += static_cast<char>(v); }
  void U32(uint32_t v) {
    // Lowest byte first whatever the machine: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  // The length is in bytes and comes first, so a text may contain zero bytes.
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    out += s;
  }
  template <class T>
  void Ref(const std::unordered_map<const T*, int32_t>& m, const T* p) {
    if (!p) return I32(-1);
    auto it = m.find(p);
    // A pointer into a third unit has no index in either list. Throwing here stops the save
    // instead of leaving a reference that Load would resolve to something else.
    if (it == m.end()) throw std::runtime_error("declaration unit refers to an object of no unit");
    I32(it->second);
  }
  // Writes the tag, then a payload whose size follows from the tag alone or from a count inside
  // it. Empty, Null and Nil are complete with the tag byte. Reader::Val must take back the same
  // payload for each tag.
  void Val(const Value& v) {
    U8(static_cast<uint8_t>(v.tag()));
    switch (v.tag()) {
      case Tag::Empty: case Tag::Null: case Tag::Nil: break;
      case Tag::Int: case Tag::Cur: case Tag::Bool: case Tag::Char: I64(v.i()); break;
      case Tag::Float: {
        int64_t b;
        const double d = v.d();
        // Copies the bit pattern, so negative zero and NaN bits come back unchanged.
        std::memcpy(&b, &d, 8);
        I64(b);
        break;
      }
      case Tag::Str: Str(v.str()->s); break;
      case Tag::Arr:
        I64(v.arr()->lo);
        U8(v.arr()->valueType ? 1 : 0);
        U32(static_cast<uint32_t>(v.arr()->v.size()));
        for (const Value& e : v.arr()->v) Val(e);
        break;
      case Tag::Set:
        // Packs the 256 possible members into 32 bytes. Member 10 is bit 2 of the second byte (i =
        // 8, k = 2).
        for (size_t i = 0; i < 256; i += 8) {
          uint8_t b = 0;
          for (size_t k = 0; k < 8; ++k)
            if (v.set()->bits.test(i + k)) b |= static_cast<uint8_t>(1u << k);
          U8(b);
        }
        break;
      default: throw std::runtime_error("declaration unit holds a value an image cannot carry");
    }
  }
  void SigOf(const Sig& s) {
    U32(static_cast<uint32_t>(s.params.size()));
    for (const Param& p : s.params) {
      Str(p.name);
      Ref(types, p.t);
      U8(static_cast<uint8_t>(p.mode));
      U8(p.hasDefault ? 1 : 0);
      // Written even when hasDefault is false, so the layout of a parameter does not depend on the
      // flag.
      Val(p.def);
    }
    Ref(types, s.result);
  }
};

// Reads with a failure flag instead of exceptions: once ok is false it stays false, p stops moving
// and numbers, counts and strings come back as zero or empty. Callers can therefore read several
// fields and test ok afterwards, but must discard the result if it is false. own and base have to
// be set before the first reference is read.
struct Reader {
  const unsigned char* p;
  const unsigned char* end;
  bool ok = true;
  Unit* own = nullptr;
  const Unit* base = nullptr;

  bool Need(size_t n) {
    // Compares with the bytes left rather than forming p + n, which could overflow for a large n.
    if (!ok || static_cast<size_t>(end - p) < n) ok = false;
    return ok;
  }
  uint8_t U8() { return Need(1) ? *p++ : 0; }
  // little-endian integers, read in one step on a little-endian machine
  template <class T>
  T Fixed() {
    if (!Need(sizeof(T))) return 0;
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // memcpy because p can have any alignment inside the image.
      std::memcpy(&v, p, sizeof(T));
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
    }
    p += sizeof(T);
    return v;
  }
  uint32_t U32() { return Fixed<uint32_t>(); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(Fixed<uint64_t>()); }
  // Limits what a damaged image can make the caller allocate. A count of 4000000000 with 100 bytes
  // left fails here and yields 0, before any resize sees it.
  size_t Count() {
    const uint32_t n = U32();
    if (n > static_cast<size_t>(end - p)) ok = false;  // every item takes a byte at least
    return ok ? n : 0;
  }
  std::string Str() {
    const size_t n = Count();
    // After a failed Count n is 0, but Need still returns false because ok is already cleared.
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
  // Compares a stored text with `want` without copying it.
  bool SameStr(const std::string& want) {
    const size_t n = Count();
    if (!Need(n)) return false;
    const bool same = n == want.size() && std::memcmp(p, want.data(), n) == 0;
    p += n;
    return same;
  }
  // Turns a stored number back into a pointer; any number outside both lists, such as -2, fails
  // the read. After an earlier failure the number reads as 0 and may give the first own object,
  // which does no harm as long as the unit is thrown away.
  template <class T>
  T* Ref(std::deque<T>& mine, const std::deque<T>& theirs) {
    const int32_t r = I32();
    if (r == -1) return nullptr;
    if (r >= kBase) {
      const size_t i = static_cast<size_t>(r - kBase);
      // The cast only fits the non-const pointer fields of a unit. The base unit is held as const
      // and must not be changed through the result.
      if (i < theirs.size()) return const_cast<T*>(&theirs[i]);
    } else if (r >= 0 && static_cast<size_t>(r) < mine.size()) {
      return &mine[static_cast<size_t>(r)];
    }
    ok = false;
    return nullptr;
  }
  Type* TypeRef() { return Ref(own->types, base->types); }
  ClassInfo* ClassRef() { return Ref(own->classes, base->classes); }
  Sig* SigRef() { return Ref(own->sigs, base->sigs); }
  Value Val(int depth = 0) {
    // Bounds the recursion, so that deeply nested arrays in an image cannot exhaust the stack. The
    // outermost value has depth 0, and one at depth 65 fails the read.
    if (depth > 64) {
      ok = false;
      return Value();
    }
    const Tag t = static_cast<Tag>(U8());
    switch (t) {
      case Tag::Empty: return Value();
      case Tag::Null: return Value::Null();
      case Tag::Nil: return Value::NilV();
      case Tag::Int: return Value::Int(I64());
      case Tag::Cur: return Value::Cur(I64());
      case Tag::Bool: return Value::Bool(I64() != 0);
      case Tag::Char: return Value::Char(static_cast<uint32_t>(I64()));
      case Tag::Float: {
        const int64_t b = I64();
        double d;
        std::memcpy(&d, &b, 8);
        return Value::Float(d);
      }
      case Tag::Str: return Value::Str(Str());
      case Tag::Arr: {
        auto* h = new ArrH();
        Value r = Value::FromHeap(Tag::Arr, h);
        h->lo = I64();
        h->valueType = U8() != 0;
        const size_t n = Count();
        // Stops at the first element that fails; the partly filled array is returned, and ok tells
        // the caller to drop it.
        for (size_t i = 0; i < n && ok; ++i) h->v.push_back(Val(depth + 1));
        return r;
      }
      case Tag::Set: {
        auto* h = new SetH();
        Value r = Value::FromHeap(Tag::Set, h);
        for (size_t i = 0; i < 256; i += 8) {
          const uint8_t b = U8();
          for (size_t k = 0; k < 8; ++k)
            if (b & (1u << k)) h->bits.set(i + k);
        }
        return r;
      }
      default: ok = false; return Value();
    }
  }
  // Mirrors Writer::SigOf field by field. The loop does not test ok, but n is bounded by Count and
  // the reads after a failure do nothing.
  void SigOf(Sig& s) {
    const size_t n = Count();
    s.params.resize(n);
    for (Param& prm : s.params) {
      prm.name = Str();
      prm.t = TypeRef();
      prm.mode = static_cast<PMode>(U8());
      prm.hasDefault = U8() != 0;
      prm.def = Val();
    }
    s.result = TypeRef();
  }
};

// mu guards images. The entries are plain pointers to bytes owned elsewhere.
struct Registered {
  std::mutex mu;
  std::vector<std::pair<const unsigned char*, size_t>> images;
};

// The list is created on the first call, so an image can be registered from a static initialiser
// in another source file whatever the initialisation order.
Registered& Images() {
  static Registered* r = new Registered;  // never freed: compiles may run during exit
  return *r;
}

}  // namespace

namespace {

// The image of `u`, made from `texts`, whose references outside it go to `b`.
std::string Save(const DeclarationTexts& texts, const Unit& u, const Unit& b) {
  Writer w;
  w.types = IndexOf(u.types, b.types);
  w.classes = IndexOf(u.classes, b.classes);
  w.sigs = IndexOf(u.sigs, b.sigs);
  w.out.append(kMagic, 4);
  w.U32(kVersion);
  w.U32(static_cast<uint32_t>(texts.size()));
  for (const auto& [label, text] : texts) {
    w.Str(label);
    w.Str(text);
  }
  // Base counts go first, because Load compares them before it reads this unit's own counts.
  for (size_t n : {b.types.size(), b.classes.size(), b.sigs.size(), u.types.size(), u.classes.size(), u.sigs.size()})
    w.U32(static_cast<uint32_t>(n));
  for (const Type& t : u.types) {
    w.U8(static_cast<uint8_t>(t.k));
    w.Str(t.name);
    w.I64(t.lo);
    w.I64(t.hi);
    w.U8(static_cast<uint8_t>(t.width));
    w.Ref(w.types, t.elem);
    w.U32(static_cast<uint32_t>(t.fields.size()));
    for (const auto& [name, ft] : t.fields) {
      w.Str(name);
      w.Ref(w.types, ft);
    }
    w.U32(static_cast<uint32_t>(t.fieldNames.size()));
    for (const std::string& n : t.fieldNames) w.Str(n);
    w.Ref(w.classes, t.cls);
    w.Ref(w.sigs, t.sig);
    w.U8(t.ofObject ? 1 : 0);
  }
  for (const ClassInfo& c : u.classes) {
    w.Str(c.name);
    w.Ref(w.classes, c.parent);
    w.U8(c.isInterface ? 1 : 0);
    w.U8(c.forward ? 1 : 0);
    w.U32(static_cast<uint32_t>(c.interfaces.size()));
    for (const ClassInfo* i : c.interfaces) w.Ref(w.classes, i);
    w.U32(static_cast<uint32_t>(c.members.size()));
    for (const auto& [key, m] : c.members) {
      w.Str(key);
      w.U8(static_cast<uint8_t>(m.kind));
      w.Str(m.name);
      w.Ref(w.sigs, m.sig);
      w.Ref(w.types, m.propType);
      // Four flags in one byte: a readable default property gives 1 + 4 = 5. Load tests the same
      // bits.
      w.U8(static_cast<uint8_t>((m.canRead ? 1 : 0) | (m.canWrite ? 2 : 0) | (m.isDefault ? 4 : 0) | (m.isClassMethod ? 8 : 0)));
      w.Str(m.bind);
    }
    w.Str(c.defaultProp);
    w.Ref(w.types, c.type);
  }
  for (const Sig& s : u.sigs) w.SigOf(s);
  w.U32(static_cast<uint32_t>(u.syms.size()));
  for (const auto& [name, s] : u.syms) {
    w.Str(name);
    w.U8(static_cast<uint8_t>(s.k));
    w.Ref(w.types, s.t);
    w.I32(s.index);
    w.Val(s.cval);
    w.Ref(w.sigs, s.sig);
    w.Str(s.bind);
    w.U8(s.global ? 1 : 0);
    w.U8(static_cast<uint8_t>(s.mode));
  }
  return w.out;
}

// The unit of an image made from `texts` on top of `base` (null: the base unit itself).
std::shared_ptr<Unit> Load(const unsigned char* data, size_t size, const DeclarationTexts& texts,
                           std::shared_ptr<const Unit> base) {
  Reader r{data, data + size};
  // Eight bytes cover the magic and the version, so both can be read without a further size check.
  if (size < 8 || std::memcmp(data, kMagic, 4) != 0) return nullptr;
  r.p += 4;
  if (r.U32() != kVersion) return nullptr;
  // The texts are compared before a unit is allocated, which keeps trying an image made from other
  // texts cheap.
  if (r.Count() != texts.size()) return nullptr;
  for (const auto& [label, text] : texts)
    if (!r.SameStr(label) || !r.SameStr(text)) return nullptr;
  // Stands in for the base when there is none, so the stored base counts must then all be zero.
  static const Unit kNone;
  auto u = std::make_shared<Unit>();
  // The loaded unit holds pointers into the base unit's lists, and prev keeps that unit alive for
  // them.
  u->prev = std::move(base);
  const Unit& b = u->prev ? *u->prev : kNone;
  // References to the base are bare indexes, so an image saved against a base with a different
  // number of objects is refused.
  if (r.U32() != b.types.size() || r.U32() != b.classes.size() || r.U32() != b.sigs.size()) return nullptr;
  const size_t ntypes = r.Count(), nclasses = r.Count(), nsigs = r.Count();
  if (!r.ok) return nullptr;
  r.own = u.get();
  r.base = &b;
  // every object first, so that references between them resolve
  u->types.resize(ntypes);
  u->classes.resize(nclasses);
  u->sigs.resize(nsigs);
  for (Type& t : u->types) {
    t.k = static_cast<TK>(r.U8());
    t.name = r.Str();
    t.lo = r.I64();
    t.hi = r.I64();
    t.width = static_cast<IntWidth>(r.U8());
    t.elem = r.TypeRef();
    t.fields.resize(r.Count());
    for (auto& [name, ft] : t.fields) {
      name = r.Str();
      ft = r.TypeRef();
    }
    t.fieldNames.resize(r.Count());
    for (std::string& n : t.fieldNames) n = r.Str();
    t.cls = r.ClassRef();
    t.sig = r.SigRef();
    t.ofObject = r.U8() != 0;
    // Checked once per object, so a damaged image stops here instead of running through the
    // remaining types.
    if (!r.ok) return nullptr;
  }
  for (ClassInfo& c : u->classes) {
    c.name = r.Str();
    c.parent = r.ClassRef();
    c.isInterface = r.U8() != 0;
    c.forward = r.U8() != 0;
    c.interfaces.resize(r.Count());
    for (ClassInfo*& i : c.interfaces) i = r.ClassRef();
    const size_t nmembers = r.Count();
    c.members.reserve(nmembers);
    for (size_t i = 0; i < nmembers && r.ok; ++i) {
      std::string key = r.Str();
      Member m;
      m.kind = static_cast<Member::Kind>(r.U8());
      m.name = r.Str();
      m.sig = r.SigRef();
      m.propType = r.TypeRef();
      const uint8_t flags = r.U8();
      m.canRead = flags & 1;
      m.canWrite = flags & 2;
      m.isDefault = flags & 4;
      m.isClassMethod = flags & 8;
      m.bind = r.Str();
      c.members.emplace(std::move(key), std::move(m));
    }
    c.defaultProp = r.Str();
    c.type = r.TypeRef();
    if (!r.ok) return nullptr;
  }
  for (Sig& s : u->sigs) {
    r.SigOf(s);
    if (!r.ok) return nullptr;
  }
  const size_t nsyms = r.Count();
  u->syms.reserve(nsyms);
  for (size_t i = 0; i < nsyms && r.ok; ++i) {
    std::string name = r.Str();
    Sym s;
    s.k = static_cast<SymK>(r.U8());
    s.t = r.TypeRef();
    s.index = r.I32();
    s.cval = r.Val();
    s.sig = r.SigRef();
    s.bind = r.Str();
    s.global = r.U8() != 0;
    s.mode = static_cast<PMode>(r.U8());
    u->syms.emplace(std::move(name), std::move(s));
  }
  // The image must also end exactly here; bytes left over mean it does not have the expected
  // layout.
  if (!r.ok || r.p != r.end) return nullptr;
  return u;
}

// Used both to save and to load the base unit, so the label and text match whenever
// BaseDeclarations() is unchanged.
const DeclarationTexts& BaseTexts() {
  static const DeclarationTexts texts{{"System", BaseDeclarations()}};
  return texts;
}

}  // namespace

std::string SaveUnitImage(const DeclarationTexts& texts) {
  std::shared_ptr<const Unit> parsed = ParseImportUnit(texts);
  // The base must be the parsed unit's own prev, since references are matched by address; an equal
  // unit at other addresses would make Ref throw. prev must not be null.
  return Save(texts, *parsed, *parsed->prev);
}

std::string SaveBaseUnitImage() {
  static const Unit kNone;
  // The temporary from ParseBaseUnit lives until the full expression ends, so the unit outlasts
  // Save.
  return Save(BaseTexts(), *ParseBaseUnit(), kNone);
}

std::shared_ptr<const Unit> LoadUnitImage(const unsigned char* data, size_t size, const DeclarationTexts& texts) {
  return Load(data, size, texts, BaseUnit());
}

// Loads with a null base rather than through LoadUnitImage, which would call BaseUnit() and so ask
// for the very unit being looked for.
std::shared_ptr<const Unit> BaseUnitFromImages() {
  std::vector<std::pair<const unsigned char*, size_t>> images;
  {
    Registered& reg = Images();
    std::lock_guard<std::mutex> lock(reg.mu);
    // Only the pointer list is copied under the lock. Loading then runs without it, so registering
    // an image does not wait for a load.
    images = reg.images;
  }
  for (const auto& [data, size] : images)
    if (std::shared_ptr<Unit> u = Load(data, size, BaseTexts(), nullptr)) return u;
  return nullptr;
}

// Nothing is checked here; an image that cannot be read is passed over when a lookup tries it.
void RegisterUnitImage(const unsigned char* data, size_t size) {
  Registered& reg = Images();
  std::lock_guard<std::mutex> lock(reg.mu);
  reg.images.emplace_back(data, size);
}

std::shared_ptr<const Unit> UnitFromImages(const DeclarationTexts& texts) {
  std::vector<std::pair<const unsigned char*, size_t>> images;
  {
    Registered& reg = Images();
    std::lock_guard<std::mutex> lock(reg.mu);
    images = reg.images;
  }
  // The first image in registration order that loads for these texts wins, and each call builds a
  // new unit.
  for (const auto& [data, size] : images)
    if (std::shared_ptr<const Unit> u = LoadUnitImage(data, size, texts)) return u;
  return nullptr;
}

}  // namespace ps

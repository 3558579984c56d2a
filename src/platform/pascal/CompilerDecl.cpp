// Compiler stage: scopes and declarations (types, classes and interfaces,
// const/type/var sections, routine headers and bodies, the program).
#include "platform/pascal/Parser.h"

namespace ps::compiler {

// Resolves a lower-case name from the inside out: the routine's scopes from last to first, then
// own_, then base_. The first hit wins, so a local hides a global and a script's name hides one
// from base_. The result points into the table itself and is no copy; with no base_ set, a name
// found nowhere gives null.
const Sym* Parser::Lookup(const std::string& lower) const {
  if (fn_) {
    for (auto it = fn_->scopes.rbegin(); it != fn_->scopes.rend(); ++it) {
      auto f = it->find(lower);
      if (f != it->end()) return &f->second;
    }
  }
  auto it = own_->syms.find(lower);
  if (it != own_->syms.end()) return &it->second;
  return base_ ? base_->Find(lower) : nullptr;
}

// Adds the symbol to the innermost routine scope, or to own_ while no routine is being compiled.
// Letter case is dropped from the key but kept in the message. Only that one table is checked for
// duplicates, so a local may reuse the name of a global.
void Parser::Declare(const std::string& name, Sym s, Pos at) {
  std::string low = Lower(name);
  if (fn_ && !fn_->scopes.empty()) {
    auto& sc = fn_->scopes.back();
    if (sc.count(low)) FailAt("Duplicate identifier '" + name + "'", at);
    sc[low] = std::move(s);
    return;
  }
  // Names that live in base_ are not checked here, so a script may redefine them; Lookup then
  // finds the script's symbol first.
  if (!import_ && own_->syms.count(low)) {
    const Sym& old = own_->syms[low];
    if (!(old.k == SymK::Func && s.k == SymK::Func)) FailAt("Duplicate identifier '" + name + "'", at);
  }
  own_->syms[low] = std::move(s);  // in imports a later declaration wins
}

void Parser::AddBaseTypes(Unit& u) {
  auto add = [&](const char* name, TK k, int64_t lo = 0, int64_t hi = 0) {
    u.types.emplace_back();
    // Symbols and other types keep this address while more types are appended, so the container
    // must leave its elements in place as it grows.
    Type* t = &u.types.back();
    t->k = k;
    t->name = name;
    t->lo = lo;
    t->hi = hi;
    Sym s;
    s.k = SymK::TypeSym;
    s.t = t;
    u.syms[Lower(name)] = s;
    return t;
  };
  // The range and the width serve different checks: Store compares ranges to see whether a value
  // already fits, and uses the width to wrap one that may not.
  add("Integer", TK::Int, INT32_MIN, INT32_MAX)->width = IntWidth::S32;
  add("LongInt", TK::Int, INT32_MIN, INT32_MAX)->width = IntWidth::S32;
  add("Cardinal", TK::Int, 0, UINT32_MAX)->width = IntWidth::U32;
  add("LongWord", TK::Int, 0, UINT32_MAX)->width = IntWidth::U32;
  add("SmallInt", TK::Int, INT16_MIN, INT16_MAX)->width = IntWidth::S16;
  add("ShortInt", TK::Int, INT8_MIN, INT8_MAX)->width = IntWidth::S8;
  add("Byte", TK::Int, 0, 255)->width = IntWidth::U8;
  add("Word", TK::Int, 0, 65535)->width = IntWidth::U16;
  // No width is given for the two 64-bit types: their range is all that an integer value can hold,
  // so there is nothing to wrap.
  add("Int64", TK::Int, INT64_MIN, INT64_MAX);
  add("NativeInt", TK::Int, INT64_MIN, INT64_MAX);
  add("Boolean", TK::Bool, 0, 1);
  add("Char", TK::Char, 0, 0x10FFFF);
  add("WideChar", TK::Char, 0, 0x10FFFF);
  add("AnsiChar", TK::Char, 0, 0x10FFFF);
  Type* str = add("string", TK::Str);
  // These names share the one string Type instead of getting their own. Coerce sees identical
  // pointers and adds no conversion between them, and messages call each of them "string".
  for (const char* n : {"AnsiString", "WideString", "UnicodeString", "ShortString", "PChar", "TComponentName"}) {
    Sym s;
    s.k = SymK::TypeSym;
    s.t = str;
    u.syms[Lower(n)] = s;
  }
  add("Single", TK::Float);
  Type* dbl = add("Double", TK::Float);
  add("Extended", TK::Float);
  add("Real", TK::Float);
  add("Currency", TK::Cur);
  add("Variant", TK::Variant);
  add("OleVariant", TK::Variant);
  add("$nil", TK::Nil);
  (void)dbl;
  Type* boolT = u.syms["boolean"].t;
  // The keys are written in lower case because they go into the table without passing through
  // Lower(), while lookups use lower-case names.
  for (auto [name, v] : {std::pair<const char*, bool>{"true", true}, {"false", false}}) {
    Sym s;
    s.k = SymK::Const;
    s.t = boolT;
    s.cval = Value::Bool(v);
    u.syms[name] = s;
  }
}

// ---------------------------------------------------------------------------
// Declarations

int Parser::ClassIndex(ClassInfo* c) {
  // Gives a class its number in prog_->classes, adding it on first use. The key is the lower-case
  // name, so two ClassInfo objects with the same name share one entry.
  std::string low = Lower(c->name);
  auto it = classIdx_.find(low);
  if (it != classIdx_.end()) return it->second;
  // The parent is numbered before the class itself, so a parent's index is lower than its child's.
  // With an empty table, TB descending from TA gives TA 0 and TB 1; a root class has parent -1.
  int parent = c->parent ? ClassIndex(c->parent) : -1;
  std::vector<int> intfs;
  for (ClassInfo* i : c->interfaces) intfs.push_back(ClassIndex(i));
  // indexing an interface indexes the classes implementing it, maybe this one
  it = classIdx_.find(low);
  // Without this second look, a class that was added while its own interfaces were being indexed
  // would be pushed twice and its first index lost from the map.
  if (it != classIdx_.end()) return it->second;
  int idx = static_cast<int>(prog_->classes.size());
  prog_->classes.push_back({c->name, parent, c->isInterface, std::move(intfs)});
  // The index has to be recorded before the scan below. The scan calls ClassIndex for implementing
  // classes, which ask for this interface again; finding it in the map is what ends that
  // recursion.
  classIdx_[low] = idx;
  if (c->isInterface) {
    // objects arrive with their own class name: every declared class that
    // implements the interface must be known to the run time for is/as and
    // calls through the interface to accept them
    auto scan = [&](const Unit* u) {
      for (const ClassInfo& k : u->classes) {
        if (k.isInterface || k.forward) continue;
        // An import may declare a class name more than once, and the older ClassInfo stays in the
        // list. Going through Lookup picks the class the name stands for now, which is the one
        // that gets tested and indexed.
        const Sym* s = Lookup(Lower(k.name));
        ClassInfo* winner = s && s->k == SymK::TypeSym && s->t && s->t->cls ? s->t->cls : nullptr;
        if (winner && !winner->isInterface && winner->DescendsFrom(c)) ClassIndex(winner);
      }
    };
    // Both chains are walked through prev, so implementing classes are found in the earlier units
    // behind own_ and base_ too.
    for (const Unit* u = own_; u; u = u->prev.get()) scan(u);
    for (const Unit* u = base_; u; u = u->prev.get()) scan(u);
  }
  return idx;
}

int Parser::ImportIndex(const std::string& name, int nargs) {
  std::string low = Lower(name);
  auto it = importIdx_.find(low);
  // Calls to the same host routine share one entry, whatever letter case they use. The argument
  // count stored is the one given by the first call, and it includes self where the caller passes
  // one.
  if (it != importIdx_.end()) return it->second;
  int idx = static_cast<int>(prog_->imports.size());
  prog_->imports.push_back({name, nargs});
  importIdx_[low] = idx;
  return idx;
}

// Builds the initial value for a location of type t. Records and static arrays are filled
// recursively, so a variable of such a type has all its cells before the first assignment. A null
// type gives an empty Value.
Value Parser::DefaultValue(Type* t) {
  if (!t) return Value();
  switch (t->k) {
    case TK::Int: case TK::Enum: return Value::Int(t->k == TK::Enum ? 0 : 0);
    case TK::Float: return Value::Float(0);
    case TK::Cur: return Value::Cur(0);
    case TK::Bool: return Value::Bool(false);
    case TK::Char: return Value::Char(0);
    case TK::Str: return Value::Str("");
    case TK::Set: { auto* h = new SetH(); return Value::FromHeap(Tag::Set, h); }
    case TK::Record: {
      auto* h = new ArrH();
      // Records and static arrays are marked as value types; the dynamic array further down is
      // created without the mark.
      h->valueType = true;
      for (auto& f : t->fields) h->v.push_back(DefaultValue(f.second));
      return Value::FromHeap(Tag::Arr, h);
    }
    case TK::SArray: {
      auto* h = new ArrH();
      h->valueType = true;
      h->lo = t->lo;
      // Both bounds count: array[3..5] has 5 - 3 + 1 = 3 elements. The lower bound is kept in the
      // heap object because the cells themselves are stored from 0.
      int64_t n = t->hi - t->lo + 1;
      if (n < 0 || n > 10'000'000) throw CompileError{"Array too large", Cur().pos};
      Value d = DefaultValue(t->elem);
      h->v.reserve(static_cast<size_t>(n));
      // An aggregate element is copied for each slot. Pushing the same value would make all slots
      // refer to one heap object, and changing a field of one element would change the others.
      for (int64_t i = 0; i < n; ++i) h->v.push_back(IsValueAggregate(t->elem) ? CopyValue(d) : d);
      return Value::FromHeap(Tag::Arr, h);
    }
    case TK::DArray: { auto* h = new ArrH(); return Value::FromHeap(Tag::Arr, h); }
    case TK::Class: case TK::Intf: case TK::ProcT: case TK::Nil: return Value::NilV();
    default: return Value();
  }
}

// Reserves the next slot, in the current routine or among the globals, and queues its default
// value. Slots and values sit in two parallel lists, so they must be appended together.
int Parser::NewLocal(Type* t) {
  int slot;
  if (fn_) {
    slot = fn_->nlocals++;
    if (IsValueAggregate(t) || t->k == TK::Str || t->k == TK::DArray || t->k == TK::Set ||
        t->k == TK::Float || t->k == TK::Bool || t->k == TK::Char || t->k == TK::Int ||
        t->k == TK::Class || t->k == TK::Cur || t->k == TK::Enum || t->k == TK::ProcT) {
      fn_->f->initSlots.push_back(slot);
      fn_->f->initValues.push_back(DefaultValue(t));
    }
  } else {
    slot = prog_->nglobals++;
    prog_->ginitSlots.push_back(slot);
    prog_->ginitValues.push_back(DefaultValue(t));
  }
  return slot;
}

Type* Parser::ParseType(const std::string& name, bool allowUnknown, bool* unknown) {
  // The counter is shared with the expression parser, so types inside expressions and bounds
  // inside types add up to one limit. The destructor takes the level back on each way out,
  // exceptions included.
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Type nested too deeply");
  Pos at = Cur().pos;
  if (IsKw(Kw::Packed)) Adv();
  if (IsSym("(")) {  // enumeration
    Adv();
    Type* t = NewType(TK::Enum, name);
    int64_t v = 0;
    for (;;) {
      Pos ep = Cur().pos;
      std::string id = Ident();
      t->fieldNames.push_back(id);
      Sym s;
      s.k = SymK::Const;
      s.t = t;
      // Members become constants in the scope where the type is written, numbered from 0: (Red,
      // Green, Blue) declares 0, 1 and 2 and leaves v at 3, from which the high bound 2 is taken.
      s.cval = Value::Int(v++);
      Declare(id, s, ep);
      if (!AcceptSym(",")) break;
    }
    Expect(")");
    t->lo = 0;
    t->hi = v - 1;
    return t;
  }
  if (IsKw(Kw::String)) {
    Adv();
    if (AcceptSym("[")) {  // string[N]: the length is not enforced
      Expression();
      Expect("]");
    }
    return tStr_;
  }
  if (IsKw(Kw::Array)) {
    Adv();
    if (AcceptSym("[")) {
      std::vector<std::pair<int64_t, int64_t>> dims;
      for (;;) {
        Ex lo = Expression();
        int64_t l, h;
        // A type name alone serves as the bounds, so array[Boolean] runs from 0 to 1. Anything
        // else must be a pair of constants joined by two dots.
        if (lo.kind == Ex::TypeRef && lo.t && IsOrdinal(lo.t)) {
          l = lo.t->lo;
          h = lo.t->hi;
        } else {
          Expect("..");
          Ex hi = Expression();
          l = ConstValue(lo, at).i();
          h = ConstValue(hi, at).i();
        }
        // This test comes before the span check because the unsigned difference is the true
        // distance only when the high bound is not below the low one.
        if (h < l) FailAt("High bound below low bound", at);
        // the span taken without sign: bounds as wide as Int64 overflow a signed difference
        if (static_cast<uint64_t>(h) - static_cast<uint64_t>(l) > 10'000'000) FailAt("Array too large", at);
        dims.push_back({l, h});
        if (!AcceptSym(",")) break;
      }
      Expect("]");
      ExpectKw(Kw::Of, "of");
      Type* elem = ParseType("", allowUnknown, unknown);
      // Dimensions are wrapped from the last to the first, so array[0..1, 0..2] of T becomes an
      // array 0..1 whose elements are arrays 0..2 of T. Postfix relies on this when it takes a[i,
      // j] one index at a time.
      for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
        Type* a = NewType(TK::SArray, name);
        a->lo = it->first;
        a->hi = it->second;
        a->elem = elem;
        elem = a;
      }
      return elem;
    }
    ExpectKw(Kw::Of, "of");
    if (AcceptKw(Kw::Const)) return NewType(TK::ArrayOfConst, name);
    Type* a = NewType(TK::DArray, name);
    a->elem = ParseType("", allowUnknown, unknown);
    return a;
  }
  if (IsKw(Kw::Set)) {
    Adv();
    ExpectKw(Kw::Of, "of");
    Type* base = ParseType("", allowUnknown, unknown);
    // A set base may not reach below 0 or, except for characters, above 255. Byte is accepted,
    // while Integer fails on its negative low bound and Word on its high bound of 65535.
    if (!IsOrdinal(base) || base->lo < 0 || (base->k != TK::Char && base->hi > 255))
      FailAt("Set base type out of range", at);
    Type* t = NewType(TK::Set, name);
    t->elem = base;
    return t;
  }
  if (IsKw(Kw::Record)) {
    Adv();
    Type* t = NewType(TK::Record, name);
    while (!IsKw(Kw::End)) {
      std::vector<std::string> names;
      for (;;) {
        names.push_back(Ident());
        if (!AcceptSym(",")) break;
      }
      Expect(":");
      Type* ft = ParseType("", allowUnknown, unknown);
      for (auto& n : names) {
        for (auto& f : t->fields)
          if (f.first == Lower(n)) Fail("Duplicate field '" + n + "'");
        // fields and fieldNames grow together, the first in lower case for searching and the
        // second as written. The position is the field's number: DefaultValue creates the cells in
        // this order and field nodes refer to them by it.
        t->fields.push_back({Lower(n), ft});
        t->fieldNames.push_back(n);
      }
      if (!AcceptSym(";")) break;
    }
    ExpectKw(Kw::End, "end");
    return t;
  }
  if (IsKw(Kw::Procedure) || IsKw(Kw::Function)) {
    bool isFunc = IsKw(Kw::Function);
    Adv();
    Type* t = NewType(TK::ProcT, name);
    t->sig = ParseParams(allowUnknown, unknown);
    if (isFunc) {
      Expect(":");
      t->sig->result = ParseType("", allowUnknown, unknown);
    }
    if (AcceptKw(Kw::Of)) {
      if (!IsId("object")) Fail("'object' expected");
      Adv();
      t->ofObject = true;
    }
    return t;
  }
  if (IsKw(Kw::Class)) {
    Adv();
    return ParseClass(name, false);
  }
  if (IsKw(Kw::Interface)) {
    Adv();
    return ParseClass(name, true);
  }
  // named type or subrange
  if (Cur().kind == TokKind::Ident && Cur().kw == Kw::None && !(Peek().kind == TokKind::Sym && Peek().text == "..")) {
    const Sym* s = Lookup(Cur().lower);
    // A name that is known but is no type falls through to the subrange code below, where it can
    // be the start of a constant expression such as Min + 1..Max.
    if (s && s->k == SymK::TypeSym) {
      Adv();
      return s->t;
    }
    // With allowUnknown the name is consumed and a variant stands in for it, so the parser can go
    // on to the end of the declaration. The caller looks at the flag and drops what it was
    // declaring.
    if (!s && allowUnknown) {
      if (unknown) *unknown = true;
      Adv();
      return tVar_;
    }
    if (!s) Fail("Unknown type '" + Cur().text + "'");
  }
  // subrange of constants
  Ex lo = SimpleExpr();
  Expect("..");
  // Bounds are read without relational operators. In "const N: 1..5 = 3" a full expression would
  // take "5 = 3" as a comparison and swallow the initial value.
  Ex hi = SimpleExpr();
  Value l = ConstValue(lo, at), h = ConstValue(hi, at);
  // The low bound decides the kind: 'a'..'z' gives a character type with the range 97 to 122, a
  // bound of an enumeration gives an enumeration, and the rest become integers.
  Type* t = NewType(lo.t && lo.t->k == TK::Char ? TK::Char : (lo.t && lo.t->k == TK::Enum ? TK::Enum : TK::Int), name);
  t->lo = l.i();
  t->hi = h.i();
  if (t->hi < t->lo) FailAt("High bound below low bound", at);
  return t;
}

Sig* Parser::ParseParams(bool allowUnknown, bool* unknown) {
  // The signature is stored in the unit, and types, members and symbols hold its address, so it
  // must stay in place while further signatures are added.
  own_->sigs.emplace_back();
  Sig* sig = &own_->sigs.back();
  if (!AcceptSym("(")) return sig;
  if (AcceptSym(")")) return sig;
  for (;;) {
    PMode mode = PMode::Val;
    if (AcceptKw(Kw::Var)) mode = PMode::Var;
    else if (AcceptKw(Kw::Const)) mode = PMode::Const;
    else if (AcceptKw(Kw::Out)) mode = PMode::Out;
    std::vector<std::string> names;
    for (;;) {
      names.push_back(Ident());
      if (!AcceptSym(",")) break;
    }
    Type* t = nullptr;
    if (AcceptSym(":")) {
      // Written directly as a parameter type, "array of T" is an open array, which also takes
      // static arrays. ParseType would turn the same words into a dynamic array, so the case is
      // caught before calling it.
      if (IsKw(Kw::Array) && Peek().kind == TokKind::Ident && Peek().kw == Kw::Of) {
        Adv();
        Adv();
        if (AcceptKw(Kw::Const)) {
          t = NewType(TK::ArrayOfConst);
        } else {
          t = NewType(TK::OpenArray);
          t->elem = ParseType("", allowUnknown, unknown);
        }
      } else {
        t = ParseType("", allowUnknown, unknown);
      }
    } else if (mode == PMode::Val) {
      Fail("':' expected");
    } else {
      t = tVar_;  // untyped var/const parameter: takes any value
    }
    bool hasDef = false;
    Value def;
    if (AcceptSym("=")) {
      Pos dp = Cur().pos;
      Ex d = Expression();
      def = ConstValue(d, dp);
      hasDef = true;
    }
    // A group such as "a, b: Integer = 1" becomes two parameters, each with the same type, mode
    // and default, so that arguments can be matched by position.
    for (auto& n : names) {
      Param p;
      p.name = n;
      p.t = t;
      p.mode = mode;
      p.hasDefault = hasDef;
      p.def = def;
      sig->params.push_back(p);
    }
    if (!AcceptSym(";")) break;
  }
  Expect(")");
  return sig;
}

Type* Parser::ParseClass(const std::string& name, bool isInterface) {
  std::string low = Lower(name);
  // forward declaration: "TFoo = class;"
  if (IsSym(";")) {
    const Sym* s = Lookup(low);
    // A class already known under this name is returned as it is, so repeating the forward line
    // creates no second ClassInfo.
    if (s && s->k == SymK::TypeSym && s->t->cls) return s->t;
    own_->classes.emplace_back();
    ClassInfo* c = &own_->classes.back();
    c->name = name;
    c->forward = true;
    c->isInterface = isInterface;
    Type* t = NewType(isInterface ? TK::Intf : TK::Class, name);
    t->cls = c;
    c->type = t;
    return t;
  }
  ClassInfo* c = nullptr;
  Type* t = nullptr;
  // Completes a forward class in place: pointers taken since the forward line stay valid and now
  // see the members. Only own_ is searched, so a class of the same name in base_ is left alone and
  // hidden by the new one.
  if (const Sym* s = own_->syms.count(low) ? &own_->syms[low] : nullptr;
      s && s->k == SymK::TypeSym && s->t->cls && s->t->cls->forward) {
    t = s->t;
    c = t->cls;
    c->forward = false;
  } else {
    own_->classes.emplace_back();
    c = &own_->classes.back();
    c->name = name;
    c->isInterface = isInterface;
    t = NewType(isInterface ? TK::Intf : TK::Class, name);
    t->cls = c;
    c->type = t;
  }
  // register the name first so that members may refer to the class itself
  {
    Sym s;
    s.k = SymK::TypeSym;
    s.t = t;
    own_->syms[low] = s;
  }
  if (AcceptSym("(")) {
    std::string parent = Ident();
    std::vector<std::pair<std::string, Pos>> intfNames;
    while (AcceptSym(",")) {
      Pos ip = Cur().pos;
      intfNames.push_back({Ident(), ip});
    }
    Expect(")");
    const Sym* ps = Lookup(Lower(parent));
    if (ps && ps->k == SymK::TypeSym && ps->t->cls) {
      if (ps->t->cls->isInterface && !isInterface) {
        // "class(IFoo)": a root class implementing IFoo
        intfNames.insert(intfNames.begin(), {parent, Pos{}});
        // TObject itself must not be given TObject as its ancestor.
        if (low != "tobject")
          if (const Sym* to = Lookup("tobject"); to && to->t && to->t->cls) c->parent = to->t->cls;
      } else {
        // an ancestor chain through forward declarations must not lead back here
        bool cycle = false;
        // Walks up from the proposed parent. With TA declared forward, TB = class(TA) and then TA
        // = class(TB), the walk goes from TB to TA, which is the class being defined, and stops
        // with an error instead of leaving an endless chain.
        for (const ClassInfo* a = ps->t->cls; a && !cycle; a = a->parent) cycle = a == c;
        if (cycle) FailAt("Class '" + name + "' cannot descend from itself", Cur().pos);
        c->parent = ps->t->cls;
      }
    } else if (!import_) {
      Fail("Unknown class '" + parent + "'");
    }  // in imports an unknown ancestor makes a root class
    for (auto& [iname, ip] : intfNames) {
      const Sym* is = Lookup(Lower(iname));
      if (is && is->k == SymK::TypeSym && is->t->cls && is->t->cls->isInterface) {
        if (!isInterface) c->interfaces.push_back(is->t->cls);
      } else if (!import_) {
        FailAt("Interface type expected", ip);
      }  // in imports an unknown interface is left out
    }
  } else if (!isInterface && low != "tobject") {
    const Sym* ps = Lookup("tobject");
    if (ps && ps->t && ps->t->cls) c->parent = ps->t->cls;
  }
  if (IsSym(";")) return t;  // "class(TParent);" without members
  if (IsSym("[")) {          // interface GUID
    while (!IsSym("]") && Cur().kind != TokKind::End) Adv();
    Expect("]");
  }
  while (!IsKw(Kw::End)) {
    if (Cur().kind == TokKind::End) Fail("'end' expected");
    // Visibility words are skipped and not recorded, so members of all sections can be used alike.
    if (IsId("private") || IsId("protected") || IsId("public") || IsId("published")) { Adv(); continue; }
    bool classMethod = false;
    if (IsKw(Kw::Class)) { Adv(); classMethod = true; }
    Pos at = Cur().pos;
    if (IsKw(Kw::Procedure) || IsKw(Kw::Function) || IsKw(Kw::Constructor) || IsKw(Kw::Destructor)) {
      Kw k = Cur().kw;
      Adv();
      std::string mname = MemberIdent();
      bool unknown = false;
      Sig* sig = ParseParams(import_, &unknown);
      if (k == Kw::Function) {
        Expect(":");
        sig->result = ParseType("", import_, &unknown);
      }
      AcceptSym(";");
      // Directives are read past in any number and order, each with an optional semicolon; they
      // change nothing in the member that is recorded.
      while (IsId("virtual") || IsId("override") || IsId("abstract") || IsId("overload") ||
             IsId("dynamic") || IsId("reintroduce") || IsId("stdcall") || IsId("register") ||
             IsId("cdecl") || IsId("pascal") || IsId("safecall") || IsId("static") || IsId("inline")) {
        Adv();
        AcceptSym(";");
      }
      if (unknown) continue;  // a member with an unknown type is dropped
      ps::Member m;
      // A destructor is recorded as an ordinary method. Constructors stay apart because Postfix
      // calls them on the class name, and Member refuses them on an instance.
      m.kind = k == Kw::Constructor ? Member::Ctor : Member::Method;
      m.name = mname;
      m.sig = sig;
      m.isClassMethod = classMethod;
      // The qualified name, such as "TFoo.Bar", is what calls pass to ImportIndex. The member
      // table is keyed by the lower-case short name, and a later member with the same name
      // replaces the earlier one.
      m.bind = name + "." + mname;
      c->members[Lower(mname)] = m;
      continue;
    }
    if (IsKw(Kw::Property)) {
      Adv();
      std::string pname = MemberIdent();
      bool unknown = false;
      own_->sigs.emplace_back();
      Sig* idx = &own_->sigs.back();
      if (AcceptSym("[")) {
        for (;;) {
          AcceptKw(Kw::Const);
          std::vector<std::string> names;
          for (;;) {
            names.push_back(Ident());
            if (!AcceptSym(",")) break;
          }
          Expect(":");
          Type* it = ParseType("", import_, &unknown);
          for (auto& n : names) {
            Param p;
            p.name = n;
            p.t = it;
            idx->params.push_back(p);
          }
          if (!AcceptSym(";")) break;
        }
        Expect("]");
      }
      Expect(":");
      Type* pt = ParseType("", import_, &unknown);
      bool rd = false, wr = false;
      for (;;) {
        // Only the presence of read and write matters; the accessor's name is skipped. The tests
        // keep a directive that follows at once, as in "read write", from being taken for that
        // name.
        if (IsId("read")) { Adv(); rd = true; if (Cur().kind == TokKind::Ident && !IsId("write") && !IsId("default") && !IsId("stored")) Adv(); }
        else if (IsId("write")) { Adv(); wr = true; if (Cur().kind == TokKind::Ident && !IsId("read") && !IsId("default") && !IsId("stored")) Adv(); }
        else if (IsId("stored") || IsId("index")) { Adv(); Adv(); }
        else break;
      }
      bool isDefault = false;
      // The word has two uses. Followed by a semicolon it marks the default property; followed by
      // a value, as in "default 5", it is a stored default and the value is skipped. The next line
      // accepts the marker after a semicolon as well.
      if (IsId("default")) { Adv(); if (!IsSym(";")) Adv(); else isDefault = true; }
      AcceptSym(";");
      if (IsId("default")) { Adv(); isDefault = true; AcceptSym(";"); }
      // A property listed without accessors counts as readable and writable.
      if (!rd && !wr) rd = wr = true;
      if (unknown) continue;  // a property whose type is unknown is dropped
      ps::Member m;
      m.kind = Member::Prop;
      m.name = pname;
      m.sig = idx;
      m.propType = pt;
      m.canRead = rd;
      m.canWrite = wr;
      m.isDefault = isDefault;
      m.bind = name + "." + pname;
      c->members[Lower(pname)] = m;
      if (isDefault) c->defaultProp = Lower(pname);
      continue;
    }
    // plain fields are not supported on host classes: skip "a, b: T;"
    if (Cur().kind == TokKind::Ident) {
      while (!IsSym(";") && Cur().kind != TokKind::End) Adv();
      AcceptSym(";");
      continue;
    }
    FailAt("Member declaration expected", at);
  }
  ExpectKw(Kw::End, "end");
  return t;
}

void Parser::TypeSection() {
  while (Cur().kind == TokKind::Ident && Cur().kw == Kw::None) {
    Pos at = Cur().pos;
    std::string name = Ident();
    Expect("=");
    bool unknown = false;
    AcceptKw(Kw::Type);
    Type* t = ParseType(name, import_, &unknown);
    Expect(";");
    // The class test keeps a class or interface type, which is registered by ParseClass even when
    // parts of it were dropped.
    if (unknown && !t->cls) continue;  // an alias of an unknown type is dropped in imports
    Sym s;
    s.k = SymK::TypeSym;
    s.t = t;
    // An alias of a named type keeps the original name, so after TCount = Integer messages still
    // say Integer.
    if (t->name.empty()) t->name = name;
    Declare(name, s, at);
  }
}

Value Parser::TypedConstValue(Type* t) {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Expression nested too deeply");
  Pos at = Cur().pos;
  if (t && t->k == TK::SArray && IsSym("(")) {
    Adv();
    // Starts from a complete default value, so the heap object has the right size and bounds and
    // the loop only replaces cells.
    Value v = DefaultValue(t);
    const int64_t n = t->hi - t->lo + 1;
    for (int64_t i = 0; i < n; ++i) {
      // The list must match the array exactly: for array[0..2] two commas are demanded and then
      // the closing parenthesis, so both a missing and an extra element are errors.
      if (i) Expect(",");
      v.arr()->v[static_cast<size_t>(i)] = TypedConstValue(t->elem);
    }
    Expect(")");
    return v;
  }
  if (t && t->k == TK::Record && IsSym("(")) {
    Adv();
    Value v = DefaultValue(t);
    while (!IsSym(")")) {
      Pos fp = Cur().pos;
      const std::string f = Lower(Ident());
      size_t idx = 0;
      while (idx < t->fields.size() && t->fields[idx].first != f) ++idx;
      if (idx == t->fields.size()) FailAt("Unknown field '" + f + "'", fp);
      Expect(":");
      v.arr()->v[idx] = TypedConstValue(t->fields[idx].second);
      if (!AcceptSym(";")) break;
    }
    Expect(")");
    return v;
  }
  Ex e = Expression();
  // Goes through Store to get the same conversion as an assignment: 300 given for a Byte is
  // wrapped to 44. ConstValue then demands that the converted expression is constant.
  return ConstValue(Ex{Store(e, t, at), t}, at);
}

void Parser::ConstSection() {
  while (Cur().kind == TokKind::Ident && Cur().kw == Kw::None) {
    Pos at = Cur().pos;
    std::string name = Ident();
    Type* declared = nullptr;
    if (AcceptSym(":")) declared = ParseType("", false);
    Expect("=");
    Pos vp = Cur().pos;
    if (IsValueAggregate(declared)) {
      // typed array or record constant: an initialised variable of a script,
      // a read-only constant of host declarations
      Value cv = TypedConstValue(declared);
      Expect(";");
      Sym s;
      s.t = declared;
      if (import_) {
        s.k = SymK::Const;
        s.cval = cv;
      } else {
        s.k = SymK::Var;
        s.index = NewLocal(declared);
        s.global = fn_ == nullptr;
        // NewLocal has just queued a default for this slot, as it does for each aggregate, so the
        // last entry is the one to replace with the given value.
        if (fn_) fn_->f->initValues.back() = cv;
        else prog_->ginitValues.back() = cv;
      }
      // The name is declared after its value has been read, so a constant cannot refer to itself.
      Declare(name, s, at);
      continue;
    }
    Ex e = Expression();
    Expect(";");
    Sym s;
    if (declared && import_) {
      // typed constant of host declarations: the declaring unit has no
      // variables of its own (every script gets its own globals), so it is
      // a read-only constant of the declared type
      Node* v = Store(e, declared, vp);
      s.k = SymK::Const;
      s.t = declared;
      s.cval = ConstValue(Ex{v, declared}, vp);
    } else if (declared) {
      // typed constant of a script: an initialised variable
      Node* v = Store(e, declared, vp);
      Value cv = ConstValue(Ex{v, declared}, vp);
      s.k = SymK::Var;
      s.t = declared;
      s.index = NewLocal(declared);
      s.global = fn_ == nullptr;
      if (fn_) fn_->f->initValues.back() = cv;
      else prog_->ginitValues.back() = cv;
    } else {
      s.k = SymK::Const;
      s.t = e.t;
      s.cval = ConstValue(e, vp);
    }
    Declare(name, s, at);
  }
}

void Parser::VarSection(bool global) {
  while (Cur().kind == TokKind::Ident && Cur().kw == Kw::None) {
    std::vector<std::pair<std::string, Pos>> names;
    for (;;) {
      Pos at = Cur().pos;
      names.push_back({Ident(), at});
      if (!AcceptSym(",")) break;
    }
    Expect(":");
    Type* t = ParseType("", false);
    Value init;
    bool hasInit = false;
    if (AcceptSym("=")) {
      init = TypedConstValue(t);
      hasInit = true;
    }
    Expect(";");
    for (auto& [n, at] : names) {
      Sym s;
      s.k = SymK::Var;
      s.t = t;
      s.index = NewLocal(t);
      s.global = fn_ == nullptr;
      if (hasInit) {
        if (fn_) fn_->f->initValues.back() = init;
        else prog_->ginitValues.back() = init;
      }
      // Records the owner as the routine's index, or -1 for the program. HintUnused is called with
      // the same numbers, once a body has been compiled.
      declaredVars_.push_back({n, at, fn_ ? fn_->index : -1, s.index});
      Declare(n, s, at);
    }
  }
}

// Routine declaration: header, then (scripts) local declarations and body, or forward.
void Parser::RoutineDecl(bool import) {
  bool isFunc = IsKw(Kw::Function);
  Adv();
  Pos at = Cur().pos;
  std::string name = Ident();
  if (IsSym(".")) Fail("Methods cannot be declared in scripts");
  bool unknown = false;
  Sig* sig = ParseParams(import, &unknown);
  if (isFunc) {
    // A script function may leave its result type out here, since a body that follows a forward
    // declaration can take it from there.
    if (AcceptSym(":")) sig->result = ParseType("", import, &unknown);
    else if (import) Fail("':' expected");
  }
  AcceptSym(";");
  while (IsId("stdcall") || IsId("register") || IsId("overload") || IsId("cdecl") || IsId("pascal") ||
         IsId("safecall") || IsId("inline")) {
    Adv();
    AcceptSym(";");
  }
  std::string low = Lower(name);
  if (import) {
    // A header with an unknown type declares nothing, so a call to that routine is later reported
    // as an unknown identifier.
    if (unknown) return;
    Sym s;
    s.k = SymK::Host;
    s.sig = sig;
    s.t = sig->result;
    s.bind = name;
    Declare(name, s, at);
    return;
  }
  bool isForward = false;
  if (IsKw(Kw::Forward)) {
    Adv();
    AcceptSym(";");
    isForward = true;
  }
  int index;
  auto fw = forwards_.find(low);
  if (fw != forwards_.end()) {
    index = fw->second.index;
    // Only the number of parameters is compared. A body may also repeat the bare name: "procedure
    // P;" after a forward P(a: Integer) takes over the parameters and the result type of the
    // forward declaration.
    if (fw->second.sig->params.size() != sig->params.size() && !sig->params.empty())
      FailAt("Declaration of '" + name + "' differs from its forward declaration", at);
    if (sig->params.empty() && !fw->second.sig->params.empty()) sig = fw->second.sig;
    if (!sig->result) sig->result = fw->second.sig->result;
    if (isForward) FailAt("Duplicate forward declaration of '" + name + "'", at);
    // What is left in this table at the end of the program are forward declarations without a
    // body, which ParseProgram reports.
    forwards_.erase(fw);
  } else {
    if (own_->syms.count(low)) FailAt("Duplicate identifier '" + name + "'", at);
    index = static_cast<int>(prog_->funcs.size());
    prog_->funcs.emplace_back();
    prog_->funcs.back().name = name;
    Sym s;
    s.k = SymK::Func;
    s.index = index;
    s.sig = sig;
    s.t = sig->result;
    // The symbol is entered before the body is compiled, so the routine can call itself. It holds
    // an index and not an address because funcs may grow.
    own_->syms[low] = s;
  }
  if (isForward) {
    forwards_[low] = {index, sig, at};
    return;
  }
  if (fn_) FailAt("Nested routines are not supported", at);
  FuncCtx ctx;
  ctx.index = index;
  ctx.sig = sig;
  ctx.lowerName = low;
  ctx.f = &prog_->funcs[static_cast<size_t>(index)];
  ctx.f->pos = at;
  ctx.scopes.emplace_back();
  // From here on Lookup, Declare and NewLocal work on this routine's scopes and slots.
  fn_ = &ctx;
  Func& f = *ctx.f;
  f.nparams = static_cast<int>(sig->params.size());
  for (auto& p : sig->params) {
    Sym s;
    s.k = SymK::Var;
    s.t = p.t;
    s.global = false;
    s.mode = p.mode;
    // Parameters take the first slots, in order, then the result, then the locals: for F(a, b)
    // these are 0, 1, 2 and from 3 on. NewLocal is not used for parameters because it would queue
    // a default value for a slot that holds an argument.
    s.index = ctx.nlocals++;
    f.modes.push_back(p.mode);
    // Records and static arrays passed by value are flagged for copying, so that changes in the
    // routine do not reach the caller's variable.
    f.copyArg.push_back(p.mode == PMode::Val && IsValueAggregate(p.t) ? 1 : 0);
    Declare(p.name, s, at);
  }
  if (sig->result) {
    f.resultSlot = NewLocal(sig->result);
    Sym s;
    s.k = SymK::Var;
    s.t = sig->result;
    s.global = false;
    s.index = f.resultSlot;
    ctx.scopes.back()["result"] = s;
  }
  for (;;) {
    if (AcceptKw(Kw::Var)) VarSection(false);
    else if (AcceptKw(Kw::Const)) ConstSection();
    else if (AcceptKw(Kw::Type)) TypeSection();
    else if (IsKw(Kw::Procedure) || IsKw(Kw::Function)) FailAt("Nested routines are not supported", Cur().pos);
    else break;
  }
  if (!IsKw(Kw::Begin)) Fail("'begin' expected");
  Node* body = Compound();
  Expect(";");
  // the context's Func may have moved if funcs grew; look it up again
  Func& g = prog_->funcs[static_cast<size_t>(index)];
  g.body = body;
  // The count is taken after the body, so slots reserved while compiling it are included.
  g.nlocals = ctx.nlocals;
  HintUnused(index);
  // ctx lives on this function's stack, so the pointer must be cleared before returning; it also
  // puts later declarations back at program level.
  fn_ = nullptr;
}

void Parser::ParseImport() {
  Init();
  while (Cur().kind != TokKind::End) {
    if (AcceptKw(Kw::Type)) TypeSection();
    else if (AcceptKw(Kw::Const)) ConstSection();
    else if (IsKw(Kw::Procedure) || IsKw(Kw::Function)) RoutineDecl(true);
    else if (AcceptSym(";")) continue;
    else Fail("Declaration expected");
  }
}

void Parser::ParseProgram(const std::vector<LocalDecl>& locals) {
  Init();
  for (auto& d : locals) {
    // A host variable becomes an external symbol. The names and class indexes are parallel lists
    // with the symbol's index as position, and -1 stands for a type without a class.
    if (d.kind == LocalDecl::PtrVar) {
      const Sym* ts = Lookup(Lower(d.text));
      if (!ts || ts->k != SymK::TypeSym) FailAt("Unknown type '" + d.text + "' of variable " + d.name, Pos{});
      Sym s;
      s.k = SymK::Ext;
      s.t = ts->t;
      s.index = static_cast<int>(prog_->externals.size());
      prog_->externals.push_back(d.name);
      prog_->externalClass.push_back(ts->t->cls ? ClassIndex(ts->t->cls) : -1);
      own_->syms[Lower(d.name)] = s;
    } else {
      Lexer lx(d.text, prog_->files, false, nullptr);
      auto toks = lx.Tokenize();
      // The text of any other local is a routine header. A second parser in import mode reads it
      // into the same unit and program, so the script sees it as a host routine.
      Parser sub(std::move(toks), own_, base_, prog_, true);
      sub.Init();
      sub.RoutineDecl(true);
    }
  }
  if (AcceptKw(Kw::Program)) {
    Ident();
    Expect(";");
  }
  if (AcceptKw(Kw::Uses)) {
    for (;;) {
      // Unit names are read and dropped; what a script can use comes from base_ and the given
      // locals.
      Ident();
      if (!AcceptSym(",")) break;
    }
    Expect(";");
  }
  for (;;) {
    if (AcceptKw(Kw::Var)) VarSection(true);
    else if (AcceptKw(Kw::Const)) ConstSection();
    else if (AcceptKw(Kw::Type)) TypeSection();
    else if (IsKw(Kw::Procedure) || IsKw(Kw::Function)) RoutineDecl(false);
    else break;
  }
  // Checked after the last section, since a forward routine may get its body anywhere among the
  // declarations.
  if (!forwards_.empty()) {
    auto& f = *forwards_.begin();
    FailAt("Unsatisfied forward declaration '" + prog_->funcs[static_cast<size_t>(f.second.index)].name + "'", f.second.at);
  }
  if (!IsKw(Kw::Begin)) Fail("'begin' expected");
  prog_->main = Compound();
  // The final dot is tested but not consumed, and text after it is not read by this function.
  if (!IsSym(".")) Fail("'.' expected");
  HintUnused(-1);
}

}  // namespace ps::compiler

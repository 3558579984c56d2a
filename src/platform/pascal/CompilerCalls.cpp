// Compiler stage: the built-in routines compiled to CallBuiltin nodes or
// folded when their arguments are constant.
#include "platform/pascal/Parser.h"

namespace ps::compiler {

namespace {

// Size and alignment in bytes of a value of type t as the platform lays it out
// (32-bit: strings, objects, dynamic arrays and procedures are one pointer of 4
// bytes, Char is UTF-16, records are aligned to 8). SizeOf answers with these
// whatever the engine keeps inside; size 0: the type has no static size.
struct Layout { int64_t size = 0, align = 1; };

// Recurses through records and static arrays down to scalars, whose alignment equals their size.
// Kinds not handled here, such as open arrays, come back with size 0, and the SizeOf branch of
// CallBuiltin turns that into a compile error.
Layout LayoutOf(const Type* t) {
  auto scalar = [](int64_t n) { return Layout{n, n}; };
  switch (t->k) {
    case TK::Int: {
      if (t->name == "Int64") return scalar(8);
      if (t->name == "NativeInt") return scalar(4);
      // A declared storage width decides before the range does; only Full goes on to the range
      // tests below.
      switch (t->width) {
        case IntWidth::S8: case IntWidth::U8: return scalar(1);
        case IntWidth::S16: case IntWidth::U16: return scalar(2);
        case IntWidth::S32: case IntWidth::U32: return scalar(4);
        case IntWidth::Full: break;
      }
      // a subrange takes the smallest integer that holds it
      if (t->lo >= INT8_MIN && t->hi <= UINT8_MAX && (t->lo >= 0 || t->hi <= INT8_MAX)) return scalar(1);
      // The last condition keeps mixed ranges out of a size that holds them neither signed nor
      // unsigned. 0..40000 fits 2 bytes as unsigned, while -1..40000 fails here and takes 4.
      if (t->lo >= INT16_MIN && t->hi <= UINT16_MAX && (t->lo >= 0 || t->hi <= INT16_MAX)) return scalar(2);
      if (t->lo >= INT32_MIN && t->hi <= UINT32_MAX && (t->lo >= 0 || t->hi <= INT32_MAX)) return scalar(4);
      return scalar(8);
    }
    // Only the highest ordinal counts: hi 255 still fits 1 byte, 256 needs 2.
    case TK::Enum: return scalar(t->hi < 256 ? 1 : t->hi < 65536 ? 2 : 4);
    case TK::Bool: return scalar(1);
    case TK::Char: return scalar(t->name == "AnsiChar" ? 1 : 2);
    case TK::Float:
      if (t->name == "Single") return scalar(4);
      if (t->name == "Extended") return Layout{10, 8};
      return scalar(8);
    case TK::Cur: return scalar(8);
    case TK::Variant: return Layout{16, 8};
    case TK::Set: {
      const Type* b = t->elem;
      const int64_t lo = b ? b->lo : 0, hi = b ? std::min<int64_t>(b->hi, 255) : 255;
      // Counts the bytes touched by bits lo to hi, without the whole bytes below lo. A base of
      // 5..20 gives 2 - 0 + 1 = 3, which is widened to 4; 8..15 gives 1; the full 0..255 gives 32
      // with alignment 1.
      int64_t n = hi / 8 - lo / 8 + 1;
      if (n == 3) n = 4;
      return Layout{n, n == 1 || n == 2 || n == 4 ? n : 1};
    }
    case TK::Record: {
      Layout r;
      for (const auto& f : t->fields) {
        const Layout l = LayoutOf(f.second);
        // One field without a static size leaves the whole record without one.
        if (l.size == 0) return Layout{};
        const int64_t a = std::min<int64_t>(l.align, 8);
        // Rounds the offset up to the field's alignment before adding the field. A 1-byte field
        // followed by an Int64 gives (1 + 7) / 8 * 8 + 8 = 16.
        r.size = (r.size + a - 1) / a * a + l.size;
        r.align = std::max(r.align, a);
      }
      // Pads the tail so that consecutive array elements stay aligned: fields of 1, 2 and 1 bytes
      // end at 5 and are rounded to 6.
      r.size = (r.size + r.align - 1) / r.align * r.align;
      return r;
    }
    case TK::SArray: {
      const Layout e = LayoutOf(t->elem);
      // An element of size 0 makes the product 0, so a missing size carries through arrays too.
      // Bounds 1..10 of a 2-byte element give 20.
      return Layout{e.size * (t->hi - t->lo + 1), e.align};
    }
    // A method pointer takes two 4-byte pointers, code and object, hence 8 bytes aligned to 4.
    case TK::ProcT: return t->ofObject ? Layout{8, 4} : scalar(4);
    case TK::Str: case TK::DArray: case TK::Class: case TK::Intf: case TK::Nil: return scalar(4);
    default: return Layout{};
  }
}

}  // namespace

// The node is made first and filled in by the branch for id; branches that fold return a constant
// and leave it unused. The code relies on FailAt not returning, since the lines after each check
// assume it passed.
Ex Parser::CallBuiltin(Bi id, const std::string& name, Pos at) {
  Node* n = prog_->NewNode(Op::CallBuiltin, at);
  n->a = static_cast<int32_t>(id);
  // Returns the argument with its start position, so that later type errors point at the argument
  // and not at the call. Only Low and High accept a type name here; SizeOf parses its own operand.
  auto arg = [&]() {
    Pos ap = Cur().pos;
    Ex e = Expression();
    if (e.kind == Ex::TypeRef && id != Bi::Low && id != Bi::High) FailAt("Value expected", ap);
    return std::make_pair(e, ap);
  };
  // Yields the node of a variable the routine will write to, without passing it through Rval. A
  // single character of a string is refused, although it can be indexed like an array element.
  auto lvalue = [&](Ex e, Pos ap) {
    if (e.kind == Ex::Prop) FailAt("A property cannot be passed as a var parameter", ap);
    if (!(e.lv || e.ext) || !e.n || e.n->op == Op::StrIndex) FailAt("Variable expected", ap);
    return e.n;
  };
  if (id == Bi::SizeOf) {
    // a type or an expression, which is not evaluated: only its type counts
    Expect("(");
    Pos ap = Cur().pos;
    Ex e = Expression();
    Expect(")");
    if (e.kind != Ex::TypeRef) e = Rval(e);
    if (!e.t) FailAt("Expression has no value", ap);
    if (e.kind != Ex::TypeRef && (e.t->k == TK::OpenArray || e.t->k == TK::ArrayOfConst)) {
      // an open array parameter: its elements, counted when the routine runs
      const Layout el = e.t->elem ? LayoutOf(e.t->elem) : Layout{16, 8};
      if (el.size == 0) FailAt("Type has no size", ap);
      // The node is reused as a Length call and multiplied by the element size: five Int64
      // elements give 5 * 8 = 40.
      n->a = static_cast<int32_t>(Bi::Length);
      n->kids.push_back(e.n);
      Node* m = prog_->NewNode(Op::IMul, at);
      m->kids = {n, ConstNode(Value::Int(el.size), at)};
      return Ex{m, tInt_};
    }
    const Layout l = LayoutOf(e.t);
    if (l.size == 0) FailAt("Type has no size", ap);
    return ConstEx(Value::Int(l.size), tInt_, at);
  }
  if (id == Bi::Assigned || id == Bi::Length || id == Bi::Low || id == Bi::High || id == Bi::Chr ||
      id == Bi::Ord || id == Bi::Succ || id == Bi::Pred || id == Bi::Abs || id == Bi::Sqr) {
    Expect("(");
    auto [e, ap] = arg();
    Expect(")");
    if (e.kind != Ex::TypeRef) e = Rval(e);
    Type* t = e.t;
    if (!t) FailAt("Expression has no value", ap);
    switch (id) {
      case Bi::Assigned:
        if (t->k != TK::Class && t->k != TK::Intf && t->k != TK::ProcT && t->k != TK::Nil && t->k != TK::Variant && t->k != TK::DArray)
          FailAt("Object expected", ap);
        n->kids.push_back(e.n);
        return Ex{n, tBool_};
      case Bi::Length:
        // The bounds are static, so 1..10 folds to 10 and the argument's node is dropped.
        if (t->k == TK::SArray) return ConstEx(Value::Int(t->hi - t->lo + 1), tInt_, at);
        if (t->k == TK::Char) return ConstEx(Value::Int(1), tInt_, at);
        if (t->k != TK::Str && t->k != TK::DArray && t->k != TK::OpenArray && t->k != TK::ArrayOfConst && t->k != TK::Variant)
          FailAt("String or array expected", ap);
        n->kids.push_back(e.n);
        // The argument is attached first because EvalConstant works on the whole call. If it
        // fails, err is ignored and the call stays for run time.
        if (e.n->op == Op::Const) {
          Value v;
          std::string err;
          if (EvalConstant(n, v, err)) return ConstEx(v, tInt_, at);
        }
        return Ex{n, tInt_};
      case Bi::Low:
      case Bi::High: {
        bool hi = id == Bi::High;
        if (t->k == TK::SArray || IsOrdinal(t)) {
          // A value of an ordinal type stands for its type here, but an integer value whose type
          // has no name is refused.
          if (e.kind != Ex::TypeRef && IsOrdinal(t) && t->k == TK::Int && t->name.empty()) FailAt("Type or array expected", ap);
          int64_t v = hi ? t->hi : t->lo;
          if (t->k == TK::Char) return ConstEx(Value::Char(static_cast<uint32_t>(v)), t, at);
          if (t->k == TK::Bool) return ConstEx(Value::Bool(v != 0), t, at);
          // The result keeps the ordinal type, so Low of an enumeration is still of that
          // enumeration; array bounds are plain integers.
          return ConstEx(Value::Int(v), t->k == TK::SArray ? tInt_ : t, at);
        }
        if (e.kind == Ex::TypeRef) FailAt("Ordinal type or array expected", ap);
        if (t->k == TK::Str) {
          if (!hi) return ConstEx(Value::Int(1), tInt_, at);
          // Strings are indexed from 1, so High equals the length and the node becomes a Length
          // call.
          n->a = static_cast<int32_t>(Bi::Length);
          n->kids.push_back(e.n);
          return Ex{n, tInt_};
        }
        if (t->k == TK::DArray || t->k == TK::OpenArray || t->k == TK::ArrayOfConst) {
          // These arrays start at 0, so Low is constant and only High needs the array at run time.
          if (!hi) return ConstEx(Value::Int(0), tInt_, at);
          n->kids.push_back(e.n);
          return Ex{n, tInt_};
        }
        FailAt("Ordinal type or array expected", ap);
      }
      case Bi::Chr:
        if (t->k != TK::Int && t->k != TK::Variant) FailAt("Integer expected", ap);
        if (e.n->op == Op::Const) {
          // A constant code is checked while compiling and folded, so Chr(65) becomes the
          // character 'A'; other codes are left to the run-time call.
          if (!utf8::IsScalar(e.n->k.i())) FailAt("Character code out of range (" + std::to_string(e.n->k.i()) + ")", ap);
          return ConstEx(Value::Char(static_cast<uint32_t>(e.n->k.i())), tChar_, at);
        }
        n->kids.push_back(t->k == TK::Variant ? Convert(e.n, ConvKind::ToInt, ap) : e.n);
        return Ex{n, tChar_};
      case Bi::Ord:
        if (!IsOrdinal(t) && t->k != TK::Variant) FailAt("Ordinal expected", ap);
        if (e.n->op == Op::Const) return ConstEx(Value::Int(e.n->k.i()), tInt_, at);
        n->kids.push_back(e.n);
        return Ex{n, tInt_};
      case Bi::Succ:
      case Bi::Pred:
        if (!IsOrdinal(t)) FailAt("Ordinal expected", ap);
        n->kids.push_back(e.n);
        // Tells the run-time routine the kind of ordinal: 1 for Char, 2 for Bool, 0 for the rest.
        // Inc and Dec use the same codes.
        n->b = t->k == TK::Char ? 1 : t->k == TK::Bool ? 2 : 0;
        return Ex{n, t};
      case Bi::Abs:
      case Bi::Sqr:
        if (!IsNumeric(t) && t->k != TK::Variant) FailAt("Number expected", ap);
        n->kids.push_back(e.n);
        // A Variant's number type is unknown until run time, so the result is typed as float;
        // other arguments keep their own type.
        return Ex{n, t->k == TK::Variant ? tFloat_ : t};
      default: break;
    }
  }
  Expect("(");
  switch (id) {
    case Bi::SetLength: {
      auto [v, ap] = arg();
      Node* lv = lvalue(v, ap);
      if (v.t->k != TK::Str && v.t->k != TK::DArray) FailAt("String or dynamic array expected", ap);
      Expect(",");
      auto [len, lp] = arg();
      n->kids = {lv, Coerce(len, tInt_, lp)};
      n->b = v.t->k == TK::Str ? 0 : 1;
      // The node carries the element type's default value, since the Type itself is not passed on
      // in the call.
      if (v.t->k == TK::DArray) n->k = DefaultValue(v.t->elem);
      Expect(")");
      // A null type marks a call that yields no value, the condition the "Expression has no value"
      // checks look for.
      return Ex{n, nullptr};
    }
    case Bi::Copy: {
      auto [s, sp] = arg();
      Expect(",");
      auto [i, ip] = arg();
      // Without a third argument the count is the largest 32-bit integer, which asks for
      // everything from the index on.
      Node* cnt = ConstNode(Value::Int(INT32_MAX), at);
      if (AcceptSym(",")) {
        auto [c, cp] = arg();
        cnt = Coerce(c, tInt_, cp);
      }
      Expect(")");
      // Rval comes first because the resulting type picks the form: dynamic arrays keep their type
      // and set b to 1, anything else must coerce to a string.
      Ex sv = Rval(s);
      if (sv.t && sv.t->k == TK::DArray) {
        n->kids = {sv.n, Coerce(i, tInt_, ip), cnt};
        n->b = 1;
        return Ex{n, sv.t};
      }
      n->kids = {Coerce(sv, tStr_, sp), Coerce(i, tInt_, ip), cnt};
      return Ex{n, tStr_};
    }
    case Bi::Pos: {
      auto [a, ap] = arg();
      Expect(",");
      auto [b, bp] = arg();
      Expect(")");
      n->kids = {Coerce(a, tStr_, ap), Coerce(b, tStr_, bp)};
      return Ex{n, tInt_};
    }
    case Bi::Delete: {
      auto [s, sp] = arg();
      Node* lv = lvalue(s, sp);
      if (s.t->k != TK::Str) FailAt("String variable expected", sp);
      Expect(",");
      auto [i, ip] = arg();
      Expect(",");
      auto [c, cp] = arg();
      Expect(")");
      n->kids = {lv, Coerce(i, tInt_, ip), Coerce(c, tInt_, cp)};
      return Ex{n, nullptr};
    }
    case Bi::Insert: {
      auto [sub, bp] = arg();
      Expect(",");
      auto [s, sp] = arg();
      // The target is the second argument here, unlike in Delete, and the children keep that
      // source order.
      Node* lv = lvalue(s, sp);
      if (s.t->k != TK::Str) FailAt("String variable expected", sp);
      Expect(",");
      auto [i, ip] = arg();
      Expect(")");
      n->kids = {Coerce(sub, tStr_, bp), lv, Coerce(i, tInt_, ip)};
      return Ex{n, nullptr};
    }
    case Bi::Inc:
    case Bi::Dec: {
      auto [v, vp] = arg();
      Node* lv = lvalue(v, vp);
      if (!IsOrdinal(v.t)) FailAt("Ordinal variable expected", vp);
      Node* by = ConstNode(Value::Int(1), at);
      if (AcceptSym(",")) {
        auto [d, dp] = arg();
        by = Coerce(d, tInt_, dp);
      }
      Expect(")");
      n->kids = {lv, by};
      n->b = v.t->k == TK::Char ? 1 : v.t->k == TK::Bool ? 2 : 0;
      // Integers with a narrower width are coded as 2 plus the width's enumerator, so renumbering
      // IntWidth changes these codes. Full-width integers keep 0.
      if (v.t->k == TK::Int && v.t->width != IntWidth::Full) n->b = 2 + static_cast<int32_t>(v.t->width);
      return Ex{n, nullptr};
    }
    case Bi::Include:
    case Bi::Exclude: {
      auto [v, vp] = arg();
      Node* lv = lvalue(v, vp);
      if (v.t->k != TK::Set) FailAt("Set variable expected", vp);
      Expect(",");
      auto [e, ep] = arg();
      Expect(")");
      n->kids = {lv, Rval(e).n};
      return Ex{n, nullptr};
    }
    default: break;
  }
  // Reached by an id that has no case above.
  FailAt("Unsupported built-in '" + name + "'", at);
}

}  // namespace ps::compiler

// Stage 2, compiler: expressions. In: tokens from an expression's start. Out:
// nodes with their static types. Operators go through the operator table
// (kind -> priority, associativity, node) by precedence climbing; then
// conversions and stores, names, members, properties, calls of routines.
#include "platform/pascal/Parser.h"

#include <iterator>

namespace ps::compiler {

// ---------------------------------------------------------------------------
// Expressions

Value Parser::ConstValue(Ex e, Pos at) {
  // Type names and unread properties are refused here. A literal is returned at once and other
  // nodes are evaluated. An empty error text means that the node is not constant; a filled one
  // says why the calculation failed, such as a division by zero.
  if (e.kind != Ex::Val || !e.n) FailAt("Constant expression expected", at);
  if (e.n->op == Op::Const) return e.n->k;
  Value v;
  std::string err;
  if (!EvalConstant(e.n, v, err)) FailAt(err.empty() ? "Constant expression expected" : err, at);
  return v;
}

// A value stored into a location of type `target`: converted as by Coerce and,
// for a narrow integer type, wrapped to the type's width. Constants are wrapped
// here; a variable or routine result of a narrow type that fits the target is
// already in range and is stored as it is, so copies between such locations and
// every Int64 or untyped store cost nothing.
Node* Parser::Store(Ex e, Type* target, Pos at) {
  e = Rval(std::move(e));
  // The source type is noted after Rval, which may turn a property into a read call, and before
  // Coerce, which returns only a node.
  Type* s = e.t;
  Node* n = Coerce(e, target, at);
  if (!target || target->k != TK::Int || target->width == IntWidth::Full) return n;
  if (n->op == Op::Const) {
    if (n->k.tag() != Tag::Int) return n;
    // For a Byte target the constant 300 becomes 44, and no conversion is left for run time.
    return ConstNode(Value::Int(WrapInt(target->width, n->k.i())), at);
  }
  // var parameters may alias a location of another integer type, so only plain
  // variables, record fields, array elements and routine results are trusted
  bool trusted = n->op == Op::GLoad || n->op == Op::LLoad || n->op == Op::Field || n->op == Op::Index ||
                 n->op == Op::CallUser;
  // A Byte variable stored into a Word passes unchanged because 0..255 lies within 0..65535; the
  // other way round the range does not fit and the value is converted.
  if (trusted && s && s->k == TK::Int && s->width != IntWidth::Full && s->lo >= target->lo && s->hi <= target->hi)
    return n;
  return Convert(n, WrapConv(target->width), at);
}

Node* Parser::Coerce(Ex e, Type* target, Pos at, const char* what) {
  e = Rval(std::move(e));
  if (e.kind == Ex::TypeRef) FailAt("Value expected, found type '" + (e.t ? e.t->name : std::string()) + "'", at);
  Type* s = e.t;
  // A null target accepts a value of any type, so this test has to come before the source type is
  // looked at.
  if (!target) return e.n;  // untyped parameter
  auto mismatch = [&]() -> Node* {
    std::string from = s ? (s->name.empty() ? "expression" : s->name) : "procedure";
    std::string to = target->name.empty() ? "target" : target->name;
    FailAt(std::string("Type mismatch") + (what ? std::string(" in ") + what : std::string()) + ": " + from + " vs " + to, at);
  };
  if (!s) {
    // a procedure call without a result used as a value
    FailAt("Expression has no value", at);
  }
  // The same Type object on both sides needs no conversion. This is the common case, and it also
  // covers the string names that share one Type.
  if (s == target) return e.n;
  TK sk = s->k, tk = target->k;
  switch (tk) {
    case TK::Variant:
      // arrays stay out of variants: they could then contain themselves
      if (sk == TK::Record || sk == TK::SArray || sk == TK::Set || sk == TK::DArray || sk == TK::OpenArray) return mismatch();
      if (sk == TK::Char) return Coerce(e, tStr_, at);  // a char in a variant is a string
      return e.n;
    case TK::Int:
      // Integers of different widths pass without a check; bringing the value into the target's
      // range is the work of Store.
      if (sk == TK::Int) return e.n;
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToInt, at);
      return mismatch();
    case TK::Enum:
      // Two enumerations match by name or by equal member lists. A subrange such as Red..Green
      // carries no member list, so an empty list on either side is accepted too.
      if (sk == TK::Enum && (s->name == target->name || s->fieldNames == target->fieldNames || s->fieldNames.empty() || target->fieldNames.empty())) return e.n;
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToInt, at);
      return mismatch();
    case TK::Float:
      if (sk == TK::Float) return e.n;
      if (sk == TK::Int) {
        // An integer constant becomes a float constant here, so that 1 + 0.5 can still be folded
        // by the operator code.
        if (e.n->op == Op::Const) return ConstNode(Value::Float(static_cast<double>(e.n->k.i())), at);
        return Convert(e.n, ConvKind::IntToFloat, at);
      }
      if (sk == TK::Cur) return Convert(e.n, ConvKind::CurToFloat, at);
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToFloat, at);
      return mismatch();
    case TK::Cur:
      if (sk == TK::Cur) return e.n;
      if (sk == TK::Int) return Convert(e.n, ConvKind::IntToCur, at);
      if (sk == TK::Float) return Convert(e.n, ConvKind::FloatToCur, at);
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToCur, at);
      return mismatch();
    case TK::Bool:
      if (sk == TK::Bool) return e.n;
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToBool, at);
      return mismatch();
    case TK::Char:
      if (sk == TK::Char) return e.n;
      if (sk == TK::Str && e.n->op == Op::Const) {
        const std::string& v = e.n->k.str()->s;
        uint32_t cp = 0;
        size_t len = 0;
        // The decoded character must use up the entire string. A letter of two UTF-8 bytes is
        // accepted, while 'ab' has a byte left over and an empty string has no character.
        if (!DecodeOneChar(v, cp, len) || len != v.size()) return mismatch();
        return ConstNode(Value::Char(cp), at);
      }
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToChar, at);
      return mismatch();
    case TK::Str:
      if (sk == TK::Str) return e.n;
      if (sk == TK::Char) {
        if (e.n->op == Op::Const) return ConstNode(Value::Str(CharToUtf8(static_cast<uint32_t>(e.n->k.i()))), at);
        return Convert(e.n, ConvKind::CharToStr, at);
      }
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToStr, at);
      return mismatch();
    case TK::Class:
    case TK::Intf:
      if (sk == TK::Nil) return e.n;
      if ((sk == TK::Class || sk == TK::Intf) && s->cls && target->cls) {
        if (s->cls->DescendsFrom(target->cls)) return e.n;
        // If either side is an interface the assignment is accepted without proof, since the
        // declared types need not show what the actual object implements.
        if (sk == TK::Intf || tk == TK::Intf) return e.n;
        return mismatch();
      }
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToObj, at);
      return mismatch();
    case TK::ProcT:
      if (sk == TK::Nil || sk == TK::ProcT) return e.n;
      return mismatch();
    case TK::DArray:
      // Nil given for a dynamic array becomes an empty array, so the variable holds an array
      // object as it does after its default initialisation.
      if (sk == TK::Nil) return ConstNode(DefaultValue(target), at);
      if (sk == TK::DArray && (s->elem == target->elem || (s->elem && target->elem && s->elem->k == target->elem->k))) return e.n;
      // Factor builds a bracket list of ordinals as a set because it does not know the target.
      // Here the target is known, so the same node is turned into an array constructor in place.
      if (e.n->op == Op::ArrCons || e.n->op == Op::SetCons) {
        e.n->op = Op::ArrCons;
        return e.n;
      }
      return mismatch();
    case TK::OpenArray:
      if (e.n->op == Op::ArrCons) {
        // elements were compiled untyped; convert each to the element type
        return e.n;
      }
      if ((sk == TK::DArray || sk == TK::SArray || sk == TK::OpenArray) && s->elem && target->elem &&
          (s->elem == target->elem || s->elem->k == target->elem->k)) {
        if (sk == TK::SArray && s->lo != 0) {
          // an open array counts from 0: a static array with other bounds goes as a copy that does
          Node* c = prog_->NewNode(Op::CallBuiltin, at);
          c->a = static_cast<int32_t>(Bi::Copy);
          c->b = 1;
          c->kids = {e.n, ConstNode(Value::Int(0), at), ConstNode(Value::Int(INT32_MAX), at)};
          return c;
        }
        return e.n;
      }
      return mismatch();
    case TK::ArrayOfConst:
      if (e.n->op == Op::ArrCons) return e.n;
      if (sk == TK::DArray || sk == TK::OpenArray || sk == TK::ArrayOfConst) return e.n;
      return mismatch();
    case TK::Set:
      if (sk == TK::Set) return e.n;
      return mismatch();
    case TK::Record:
    case TK::SArray:
      if (sk == tk && (s->name == target->name || s->fields.size() == target->fields.size())) return e.n;
      return mismatch();
    default:
      return mismatch();
  }
}

// Turns the node that loads a variable into one that refers to its location, for passing by
// reference. Expressions without a location end in "Variable expected"; a single character of a
// string is among them.
Node* Parser::RefOf(Ex e, Pos at) {
  if (e.kind == Ex::Prop) FailAt("A property cannot be passed as a var parameter", at);
  if (!e.n) FailAt("Variable expected", at);
  Node* r = nullptr;
  switch (e.n->op) {
    case Op::LLoad: r = prog_->NewNode(Op::RefL, at); r->a = e.n->a; return r;
    case Op::GLoad: r = prog_->NewNode(Op::RefG, at); r->a = e.n->a; return r;
    // A var parameter that is passed on gets a reference node of its own kind, different from the
    // one for a plain local.
    case Op::RLoad: r = prog_->NewNode(Op::RefR, at); r->a = e.n->a; return r;
    case Op::ExtLoad: r = prog_->NewNode(Op::RefExt, at); r->a = e.n->a; return r;
    case Op::Index:
      // An element of something that is not itself assignable, such as a static array returned by
      // a function, leaves the switch and is reported as an error.
      if (!e.lv) break;
      r = prog_->NewNode(Op::RefIndex, at);
      r->kids = {e.n->kids[0], e.n->kids[1]};
      return r;
    case Op::Field:
      if (!e.lv) break;
      r = prog_->NewNode(Op::RefField, at);
      r->a = e.n->a;
      r->kids = {e.n->kids[0]};
      return r;
    default: break;
  }
  FailAt("Variable expected", at);
}

// ---------------------------------------------------------------------------
// Operators: one row per binary operator, indexed by BinOp. `prec` is its
// priority (relational 1 < additive 2 < multiplicative 3); every operator of
// the dialect is left-associative. `form` says how Binary builds its node, and
// the node columns name the operations for each operand kind.

namespace {

// Rows must stand in the order of BinOp, because OperatorOf uses the enumerator as the index.
// Columns that a row's form does not use hold fillers, such as the Add in the comparison rows, and
// Binary does not read them for that form.
constexpr OperatorInfo kOperators[] = {
    //  text   prec assoc form                 int        float      boolean    runtime-typed     comparison
    {"",    0, false, OperatorForm::None,    Op::Nop,   Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Eq},   // None
    {"=",   1, false, OperatorForm::Compare, Op::Nop,   Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Eq},
    {"<>",  1, false, OperatorForm::Compare, Op::Nop,   Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Ne},
    {"<",   1, false, OperatorForm::Compare, Op::Nop,   Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Lt},
    {"<=",  1, false, OperatorForm::Compare, Op::Nop,   Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Le},
    {">",   1, false, OperatorForm::Compare, Op::Nop,   Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Gt},
    {">=",  1, false, OperatorForm::Compare, Op::Nop,   Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Ge},
    {"in",  1, false, OperatorForm::In,      Op::InSet, Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Eq},
    {"is",  1, false, OperatorForm::Is,      Op::IsOp,  Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Eq},
    {"+",   2, false, OperatorForm::Arith,   Op::IAdd,  Op::FAdd,  Op::Nop,   GenOp::Add,    CmpOp::Eq},
    {"-",   2, false, OperatorForm::Arith,   Op::ISub,  Op::FSub,  Op::Nop,   GenOp::Sub,    CmpOp::Eq},
    {"or",  2, false, OperatorForm::Logical, Op::IOr,   Op::Nop,   Op::LOr,   GenOp::Or,     CmpOp::Eq},
    {"xor", 2, false, OperatorForm::Logical, Op::IXor,  Op::Nop,   Op::BXor,  GenOp::Xor,    CmpOp::Eq},
    {"*",   3, false, OperatorForm::Arith,   Op::IMul,  Op::FMul,  Op::Nop,   GenOp::Mul,    CmpOp::Eq},
    {"/",   3, false, OperatorForm::Divide,  Op::Nop,   Op::FDiv,  Op::Nop,   GenOp::Div,    CmpOp::Eq},
    {"div", 3, false, OperatorForm::Integer, Op::IDiv,  Op::Nop,   Op::Nop,   GenOp::IntDiv, CmpOp::Eq},
    {"mod", 3, false, OperatorForm::Integer, Op::IMod,  Op::Nop,   Op::Nop,   GenOp::Mod,    CmpOp::Eq},
    {"and", 3, false, OperatorForm::Logical, Op::IAnd,  Op::Nop,   Op::LAnd,  GenOp::And,    CmpOp::Eq},
    {"shl", 3, false, OperatorForm::Integer, Op::IShl,  Op::Nop,   Op::Nop,   GenOp::Shl,    CmpOp::Eq},
    {"shr", 3, false, OperatorForm::Integer, Op::IShr,  Op::Nop,   Op::Nop,   GenOp::Shr,    CmpOp::Eq},
    {"as",  3, false, OperatorForm::As,      Op::AsOp,  Op::Nop,   Op::Nop,   GenOp::Add,    CmpOp::Eq},
};
// This catches a missing or surplus row, but not two rows in the wrong order.
static_assert(std::size(kOperators) == static_cast<size_t>(BinOp::As) + 1, "one row per BinOp");

constexpr int kAdditive = 2;
constexpr int kMultiplicative = 3;

}  // namespace

// A token that is no operator leads to row None, whose priority 0 ends the loop in Climb.
const OperatorInfo& OperatorOf(BinOp op) { return kOperators[static_cast<size_t>(op)]; }

Ex Parser::Expression() {
  // Parentheses, indexes and arguments come back here recursively. The limit turns very deep input
  // into a compile error before the stack runs out, and the guard lowers the count even when an
  // error is thrown.
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Expression nested too deeply");
  return Climb(1);
}

// Starts at the additive level, so "=" and the other relational operators are left for the caller.
Ex Parser::SimpleExpr() { return Climb(kAdditive); }

// Precedence climbing: an operand, then every operator of priority `minPrec`
// or above, each taking as its right operand what binds tighter than itself.
// A sign may open an additive-level operand (-a * b is -(a * b)); a
// multiplicative operator's right operand may carry its own sign (a * -b).
Ex Parser::Climb(int minPrec) {
  Ex l;
  Pos at = Cur().pos;
  if (minPrec <= kAdditive && (IsSym(Punct::Minus) || IsSym(Punct::Plus))) {
    const bool neg = IsSym(Punct::Minus);
    Adv();
    // The sign covers a whole product but not a sum: -a * b is read as -(a * b), while in -a + b
    // the loop below adds b to the negated a.
    l = Climb(kMultiplicative);
    if (neg) l = Negate(Rval(l), at);
  } else if (minPrec <= kMultiplicative) {
    // Asking for a priority above the highest operator leads straight to Factor, so this reads one
    // operand and the loop takes the operators after it.
    l = Climb(kMultiplicative + 1);
  } else {
    return Factor();
  }
  for (;;) {
    const BinOp op = Cur().op;
    const OperatorInfo& info = OperatorOf(op);
    // An operator that binds more loosely than asked is left for the calling level. In 2 * 3 + 1
    // the plus is not taken while the level for products is being read.
    if (info.prec == 0 || info.prec < minPrec) break;
    at = Cur().pos;
    Adv();
    // The right side of "is" and "as" is a class name and not an expression, so it must not go
    // through the operand code below.
    if (info.form == OperatorForm::Is || info.form == OperatorForm::As) {
      l = ClassOperator(info, Rval(l), at);
      continue;
    }
    // The right operand takes only operators that bind tighter: in 1 + 2 * 3 it is read from
    // priority 3 and becomes 6, giving 7. In a - b - c it is just b, and the loop then subtracts c
    // from the result.
    Ex r = info.prec == kMultiplicative ? SignedFactor() : Climb(info.prec + (info.rightAssoc ? 0 : 1));
    l = Binary(op, Rval(l), Rval(r), at);
  }
  return l;
}

// `x is TClass` (a boolean) and `x as TClass` (x seen as that class, members may follow).
Ex Parser::ClassOperator(const OperatorInfo& info, Ex l, Pos at) {
  std::string cn = Ident();
  const Sym* cs = Lookup(Lower(cn));
  if (!cs || cs->k != SymK::TypeSym || !cs->t->cls) FailAt("Class type expected", at);
  if (info.form == OperatorForm::Is &&
      (!l.t || (l.t->k != TK::Class && l.t->k != TK::Intf && l.t->k != TK::Variant)))
    FailAt("Object expected before 'is'", at);
  Node* n = prog_->NewNode(info.intOp, at);
  // The node carries the class by its index, and asking for the index also makes the class, its
  // parents and its interfaces known to the program.
  n->a = ClassIndex(cs->t->cls);
  n->kids.push_back(l.n);
  if (info.form == OperatorForm::Is) return Ex{n, tBool_};
  // Postfix goes on from here, so "x as TFoo.Bar" reads Bar as a member of the converted object.
  return Postfix(Ex{n, cs->t});
}

Ex Parser::Negate(Ex l, Pos at) {
  l = Rval(l);
  if (!IsNumeric(l.t) && !(l.t && l.t->k == TK::Variant)) FailAt("Numeric expression expected", at);
  // Folding literals here makes -5 one constant, so it can serve as an array bound or a case of
  // typed constant without further evaluation.
  if (l.n->op == Op::Const && l.t->k == TK::Int) return ConstEx(Value::Int(-l.n->k.i()), l.t, at);
  if (l.n->op == Op::Const && l.t->k == TK::Float) return ConstEx(Value::Float(-l.n->k.d()), l.t, at);
  Node* n = prog_->NewNode(Op::Neg, at);
  n->kids.push_back(l.n);
  l.n = n;
  // The result is a new value and no longer a place to assign to. Its type stays that of the
  // operand, so a negated Byte may lie outside the range of Byte; Store converts it because Neg is
  // not among the nodes it trusts.
  l.lv = false;
  l.isConst = false;
  return l;
}

Ex Parser::SignedFactor() {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Expression nested too deeply");
  Pos at = Cur().pos;
  if (IsSym(Punct::Minus)) {
    Adv();
    // The recursion accepts several signs in a row, so in a * - -b the value is negated twice.
    return Negate(SignedFactor(), at);
  }
  if (IsSym(Punct::Plus)) {
    Adv();
    // A plus adds no node, but the operand must still be a number or a variant.
    Ex l = Rval(SignedFactor());
    if (!IsNumeric(l.t) && !(l.t && l.t->k == TK::Variant)) FailAt("Numeric expression expected", at);
    return l;
  }
  return Factor();
}

Ex Parser::Factor() {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Expression nested too deeply");
  Pos at = Cur().pos;
  // Values are copied out of the token before Adv in the cases below. The last test of this
  // function still uses it, because none of the branches passed by then has consumed anything.
  const Token& t = Cur();
  switch (t.kind) {
    case TokKind::Int: { Value v = Value::Int(t.ival); Adv(); return ConstEx(v, tInt_, at); }
    case TokKind::Float: { Value v = Value::Float(t.fval); Adv(); return ConstEx(v, tFloat_, at); }
    case TokKind::String: {
      std::string s = t.text;
      Adv();
      uint32_t cp;
      size_t len;
      // A literal of exactly one character is typed Char, counted in characters and not in bytes.
      // Coerce turns it back into a string where one is needed; the empty literal stays a string.
      if (!s.empty() && DecodeOneChar(s, cp, len) && len == s.size()) return ConstEx(Value::Char(cp), tChar_, at);
      return ConstEx(Value::Str(s), tStr_, at);
    }
    default: break;
  }
  if (AcceptKw(Kw::Not)) {
    // "not" takes a single factor, so "not a = b" means (not a) = b, and comparing inside needs
    // parentheses.
    Ex e = Rval(Factor());
    Node* n;
    if (e.t && e.t->k == TK::Bool) {
      n = prog_->NewNode(Op::Not, at);
    } else if (e.t && (e.t->k == TK::Int || e.t->k == TK::Variant)) {
      n = prog_->NewNode(e.t->k == TK::Int ? Op::BitNot : Op::Not, at);
    } else {
      FailAt("Boolean or integer expression expected after 'not'", at);
    }
    n->kids.push_back(e.n);
    return Ex{n, e.t};
  }
  if (AcceptKw(Kw::Nil)) return ConstEx(Value::NilV(), tNil_, at);
  if (AcceptSym(Punct::At)) {
    Pos ip = Cur().pos;
    std::string name = Ident();
    const Sym* s = Lookup(Lower(name));
    // Only routines written in the script are accepted; host routines and built-ins have no script
    // function index to refer to.
    if (!s || s->k != SymK::Func) FailAt("Script procedure expected after '@'", ip);
    Node* n = prog_->NewNode(Op::ProcRef, at);
    n->a = s->index;
    own_->types.emplace_back();
    Type* pt = &own_->types.back();
    pt->k = TK::ProcT;
    pt->name = "procedure";
    // The type is created for this expression and shares the routine's signature, so a call
    // through the value is checked like a direct one.
    pt->sig = s->sig;
    return Ex{n, pt};
  }
  if (AcceptSym(Punct::LParen)) {
    Ex e = Expression();
    Expect(Punct::RParen);
    // A parenthesised variable counts as a value, and RefOf cannot be reached with it as an
    // assignable element or field.
    e.lv = false;
    return Postfix(Rval(e));
  }
  if (AcceptSym(Punct::LBracket)) {
    // The brackets start out as a set and turn into an array when an element is not ordinal: [1,
    // 2] stays a set, [1, 'ab'] becomes an array. The empty pair stays a set without an element
    // type.
    Node* n = prog_->NewNode(Op::SetCons, at);
    Type* elemT = nullptr;
    bool allOrdinal = true;
    std::vector<Ex> elems;
    if (!IsSym(Punct::RBracket)) {
      for (;;) {
        Pos ep = Cur().pos;
        Ex a = Rval(Expression());
        if (a.kind == Ex::TypeRef) FailAt("Value expected", ep);
        if (AcceptSym(Punct::DotDot)) {
          Ex b = Rval(Expression());
          if (!IsOrdinal(a.t) || !IsOrdinal(b.t)) FailAt("Ordinal expected in set range", ep);
          Node* r = prog_->NewNode(Op::Range, ep);
          r->kids = {a.n, b.n};
          n->kids.push_back(r);
          // Ranges take the type of their lower end, and both ends must be ordinal because the set
          // is made of the values between them.
          elemT = a.t;
        } else {
          if (!IsOrdinal(a.t)) allOrdinal = false;
          if (!elemT) elemT = a.t;
          n->kids.push_back(a.n);
          elems.push_back(a);
        }
        if (!AcceptSym(Punct::Comma)) break;
      }
    }
    Expect(Punct::RBracket);
    if (!allOrdinal) {
      // an open array constructor
      n->op = Op::ArrCons;
      // Ranges were accepted while the list could still be a set, so they have to be looked for
      // once it is known to be an array.
      for (auto& k : n->kids)
        if (k->op == Op::Range) FailAt("Range in an array constructor", at);
      own_->types.emplace_back();
      Type* at2 = &own_->types.back();
      at2->k = TK::OpenArray;
      at2->elem = elemT;
      at2->name = "array";
      return Ex{n, at2};
    }
    own_->types.emplace_back();
    Type* st = &own_->types.back();
    st->k = TK::Set;
    st->elem = elemT;
    st->name = "set";
    return Ex{n, st};
  }
  // The keyword "string" is let through for typecasts such as string(x), and "inherited" so that
  // Designator can give its own message.
  if (t.kind == TokKind::Ident && (t.kw == Kw::None || t.kw == Kw::String || t.kw == Kw::Inherited)) return Designator();
  Fail("Expression expected");
}

Ex Parser::Binary(BinOp opKind, Ex l, Ex r, Pos at) {
  const OperatorInfo& info = OperatorOf(opKind);
  const std::string op = info.text;
  if (l.kind == Ex::TypeRef || r.kind == Ex::TypeRef) FailAt("Value expected", at);
  if (!l.t || !r.t) FailAt("Expression has no value", at);
  TK a = l.t->k, b = r.t->k;
  // A variant on either side decides most cases below, since the actual type of its value is known
  // only at run time.
  bool var = a == TK::Variant || b == TK::Variant;
  auto mk = [&](Op o, Node* x, Node* y, Type* t) {
    Node* n = prog_->NewNode(o, at);
    n->kids = {x, y};
    Ex e{n, t};
    // Two constant operands are folded at once. If folding fails without a message the node is
    // kept as it is; with a message it is a compile error.
    if (x->op == Op::Const && y->op == Op::Const) {
      Value v;
      std::string err;
      if (EvalConstant(n, v, err)) return ConstEx(v, t, at);
      if (!err.empty()) FailAt(err, at);  // e.g. a constant division by zero
    }
    return e;
  };
  // the runtime-typed operation (variants, currency, sets, mixed operands)
  auto gen = [&](Type* t) {
    Node* n = prog_->NewNode(Op::Generic, at);
    n->a = static_cast<int32_t>(info.gen);
    n->kids = {l.n, r.n};
    if (l.n->op == Op::Const && r.n->op == Op::Const) {
      Value v;
      std::string err;
      // Unlike above, a failure here is not reported: the node stays and the operation is left to
      // run time.
      if (EvalConstant(n, v, err)) return ConstEx(v, t, at);
    }
    return Ex{n, t};
  };
  auto numType = [&]() -> Type* {
    // Float wins over currency and currency over integer, so one Double operand makes the whole
    // operation a float one.
    if (a == TK::Float || b == TK::Float) return tFloat_;
    if (a == TK::Cur || b == TK::Cur) return tCur_;
    return tInt_;
  };
  switch (info.form) {
    case OperatorForm::Arith: {
      // With a string or character on one side the other must be one too; two characters join to a
      // string. Variants are left out because a plus with one may mean a sum or a concatenation.
      if (opKind == BinOp::Add && (IsStrLike(l.t) || IsStrLike(r.t)) && !var) {
        if (!IsStrLike(l.t) || !IsStrLike(r.t)) FailAt("Type mismatch in '+'", at);
        return mk(Op::SConcat, Coerce(l, tStr_, at), Coerce(r, tStr_, at), tStr_);
      }
      // The type is taken from the side that knows its elements, so [] + s has the type of s.
      if (a == TK::Set && b == TK::Set) return gen(l.t->elem ? l.t : r.t);
      if (var) {
        if (!(IsNumeric(l.t) || IsStrLike(l.t) || a == TK::Variant) || !(IsNumeric(r.t) || IsStrLike(r.t) || b == TK::Variant))
          FailAt("Type mismatch in '" + op + "'", at);
        return gen(tVar_);
      }
      if (!IsNumeric(l.t) || !IsNumeric(r.t)) FailAt("Type mismatch in '" + op + "'", at);
      Type* t = numType();
      if (t == tInt_) return mk(info.intOp, l.n, r.n, tInt_);
      if (t == tFloat_) return mk(info.floatOp, Coerce(l, tFloat_, at), Coerce(r, tFloat_, at), tFloat_);
      return gen(tCur_);
    }
    case OperatorForm::Divide:
      if (var) return gen(tVar_);
      if (!IsNumeric(l.t) || !IsNumeric(r.t)) FailAt("Type mismatch in '/'", at);
      // Currency divided by a float is typed float; with an integer or another currency value the
      // result stays currency.
      if (a == TK::Cur || b == TK::Cur) return gen(a == TK::Float || b == TK::Float ? tFloat_ : tCur_);
      // Both sides become floats even if they are integers, so 7 / 2 gives 3.5; the whole quotient
      // is what "div" is for.
      return mk(info.floatOp, Coerce(l, tFloat_, at), Coerce(r, tFloat_, at), tFloat_);
    case OperatorForm::Integer:
      if (var) return gen(tVar_);
      if (a != TK::Int || b != TK::Int) FailAt("Integer operands expected for '" + op + "'", at);
      return mk(info.intOp, l.n, r.n, tInt_);
    case OperatorForm::Logical: {
      // "xor" needs both operands to know its result, so the short-circuit setting applies to
      // "and" and "or" alone.
      const bool shortCircuits = info.boolOp != Op::BXor;
      if (a == TK::Bool && b == TK::Bool) {
        Ex e = mk(info.boolOp, l.n, r.n, tBool_);
        // A folded result is a constant node of another kind, which must not get the flag.
        if (e.n->op != Op::Const && shortCircuits) e.n->b = shortCircuit_ ? 1 : 0;
        return e;
      }
      if (a == TK::Int && b == TK::Int) return mk(info.intOp, l.n, r.n, tInt_);
      // One Boolean operand settles that a logical operation is meant, so the variant is converted
      // to Boolean. A variant with an integer or another variant is decided at run time.
      if (var && (a == TK::Bool || b == TK::Bool)) {
        Ex e = mk(info.boolOp, Coerce(l, tBool_, at), Coerce(r, tBool_, at), tBool_);
        if (e.n->op != Op::Const && shortCircuits) e.n->b = shortCircuit_ ? 1 : 0;
        return e;
      }
      if (var) return gen(tVar_);
      FailAt("Type mismatch in '" + op + "'", at);
    }
    case OperatorForm::In:
      if (!IsOrdinal(l.t) && a != TK::Variant) FailAt("Ordinal expected before 'in'", at);
      if (b != TK::Set) FailAt("Set expected after 'in'", at);
      return mk(info.intOp, l.n, r.n, tBool_);
    case OperatorForm::Compare: break;
    default: FailAt("Expression expected", at);
  }
  const CmpOp c = info.cmp;
  auto cmp = [&](Op o, Node* x, Node* y) {
    Node* n = prog_->NewNode(o, at);
    n->a = static_cast<int32_t>(c);
    n->kids = {x, y};
    if (x->op == Op::Const && y->op == Op::Const) {
      Value v;
      std::string err;
      if (EvalConstant(n, v, err)) return ConstEx(v, tBool_, at);
    }
    return Ex{n, tBool_};
  };
  // This must come before the float comparison: a currency value next to a float is numeric too
  // and would otherwise be compared as a float.
  if (var || a == TK::Cur || b == TK::Cur) return cmp(Op::GenCmp, l.n, r.n);
  if (IsStrLike(l.t) && IsStrLike(r.t)) {
    // Two characters are compared by their codes as integers, so 'a' < 'b' is 97 < 98. As soon as
    // one side is a string, the character is converted and text is compared.
    if (a == TK::Char && b == TK::Char) return cmp(Op::ICmp, l.n, r.n);
    return cmp(Op::SCmp, Coerce(l, tStr_, at), Coerce(r, tStr_, at));
  }
  if ((a == TK::Float || b == TK::Float) && IsNumeric(l.t) && IsNumeric(r.t))
    return cmp(Op::FCmp, Coerce(l, tFloat_, at), Coerce(r, tFloat_, at));
  if (IsOrdinal(l.t) && IsOrdinal(r.t)) {
    // Each test is true when just one side has that kind, so Boolean compares only with Boolean
    // and Char only with Char, while an enumeration may meet an integer.
    if ((a == TK::Bool) != (b == TK::Bool) || (a == TK::Char) != (b == TK::Char)) FailAt("Type mismatch in comparison", at);
    return cmp(Op::ICmp, l.n, r.n);
  }
  bool lo = a == TK::Class || a == TK::Intf || a == TK::Nil || a == TK::ProcT;
  bool ro = b == TK::Class || b == TK::Intf || b == TK::Nil || b == TK::ProcT;
  // Objects, interfaces, nil and procedure values can be tested for equality but have no order, so
  // the other comparisons reach the error at the end.
  if (lo && ro && (c == CmpOp::Eq || c == CmpOp::Ne)) return cmp(Op::GenCmp, l.n, r.n);
  if (a == TK::Set && b == TK::Set) return cmp(Op::GenCmp, l.n, r.n);
  FailAt("Type mismatch in comparison", at);
}

Ex Parser::Designator() {
  const Token& id = t_[p_];  // tokens do not move once lexed
  if (id.kw == Kw::Inherited) Fail("'inherited' is not supported in scripts");
  Adv();
  Ex e = IdentExpr(id);
  return Postfix(std::move(e));
}

Ex Parser::ReadProp(Ex e) {
  const ps::Member* m = e.prop;
  if (!m->canRead) FailAt("Property '" + m->name + "' is write-only", e.n ? e.n->pos : Cur().pos);
  Node* n = prog_->NewNode(Op::CallHost, e.n ? e.n->pos : Cur().pos);
  // The object is the first argument and index values follow. Reading Items[2] passes the object
  // and 2, so the import is registered with two arguments.
  n->kids = e.propArgs;
  n->a = ImportIndex(m->bind, static_cast<int>(n->kids.size()));
  n->b = m->propType && m->propType->cls ? ClassIndex(m->propType->cls) : -1;
  n->k = Value::Int(1);  // has self
  return Ex{n, m->propType};
}

namespace {
// Element types an array passed by reference to an open array must share: the
// same type, or one the engine stores alike (an integer of the same range).
bool SameElement(const Type* a, const Type* b) {
  if (a == b) return true;
  if (!a || !b || a->k != b->k) return false;
  switch (a->k) {
    // Integer and LongInt are separate Type objects but equal here. Byte and ShortInt are not: the
    // routine would write through the reference with the other type's range.
    case TK::Int: return a->width == b->width && a->lo == b->lo && a->hi == b->hi;
    case TK::Str: case TK::Char: case TK::Bool: case TK::Float: case TK::Cur: case TK::Variant: return true;
    // Classes, records, enumerations and arrays have passed only if they are the very same Type.
    default: return false;
  }
}

// A constant's value with cells of its own. The declarations of a unit are
// shared by every compile of the process, on any thread, and reference counts
// are not atomic: a program that held the unit's own string or set cell would
// count it from its thread while another program did the same from another.
Value UnsharedConst(const Value& v) {
  switch (v.tag()) {
    case Tag::Str: return Value::Str(v.str()->s);
    case Tag::Set: {
      auto* h = new SetH();
      h->bits = v.set()->bits;
      return Value::FromHeap(Tag::Set, h);
    }
    case Tag::Arr: {
      if (!v.arr()) return v;
      auto* h = new ArrH();
      h->lo = v.arr()->lo;
      h->valueType = v.arr()->valueType;
      h->v.reserve(v.arr()->v.size());
      // Elements are copied recursively, because an array may hold strings or further arrays whose
      // cells would otherwise still be shared.
      for (const Value& e : v.arr()->v) h->v.push_back(UnsharedConst(e));
      return Value::FromHeap(Tag::Arr, h);
    }
    default: return v;
  }
}
}  // namespace

std::vector<Node*> Parser::Args(const Sig& sig, Pos at, std::vector<Node*> pre) {
  // The nodes handed in come first: self for methods, the procedure value for a call through a
  // variable. They are not counted against the parameters.
  std::vector<Node*> out = std::move(pre);
  std::vector<std::pair<Ex, Pos>> given;
  if (AcceptSym(Punct::LParen)) {
    if (!IsSym(Punct::RParen)) {
      for (;;) {
        Pos ap = Cur().pos;
        // All arguments are parsed before any is matched, so too many of them can be reported
        // first. Without parentheses the list is empty and the defaults fill in.
        given.push_back({Expression(), ap});
        if (!AcceptSym(Punct::Comma)) break;
      }
    }
    Expect(Punct::RParen);
  }
  if (given.size() > sig.params.size()) FailAt("Too many actual parameters", at);
  for (size_t i = 0; i < sig.params.size(); ++i) {
    const Param& p = sig.params[i];
    if (i >= given.size()) {
      if (!p.hasDefault) FailAt("Not enough actual parameters", at);
      out.push_back(ConstNode(UnsharedConst(p.def), at));  // a routine of a unit: its default is shared
      continue;
    }
    Ex& g = given[i].first;
    Pos ap = given[i].second;
    if (p.mode == PMode::Var || p.mode == PMode::Out) {
      if (g.kind == Ex::Prop) FailAt("A property cannot be passed as a var parameter", ap);
      // An untyped or variant var parameter takes any variable. Otherwise the types are compared,
      // because the routine will write into the caller's location.
      if (p.t && g.t && p.t != g.t && p.t->k != TK::Variant) {
        bool ok = g.t->k == p.t->k && (g.t->k != TK::Class || (g.t->cls && p.t->cls && g.t->cls->DescendsFrom(p.t->cls)));
        // Integer variables of different widths may be passed by reference. Store does not trust
        // loads through var parameters for this reason.
        if (g.t->k == TK::Int && p.t->k == TK::Int) ok = true;
        // an array variable passed to a var open array: the routine works on its elements
        if (p.t->k == TK::OpenArray && (g.t->k == TK::DArray || g.t->k == TK::SArray || g.t->k == TK::OpenArray))
          ok = !p.t->elem || SameElement(g.t->elem, p.t->elem);
        // When passed by value, such an array is replaced by a copy that counts from 0. By
        // reference a copy is no use, as changes to it would not reach the variable.
        if (ok && p.t->k == TK::OpenArray && g.t->k == TK::SArray && g.t->lo != 0)
          FailAt("A static array passed to a var open array parameter must start at index 0", ap);
        if (!ok) FailAt("Types of actual and formal var parameters must be identical", ap);
      }
      out.push_back(RefOf(g, ap));
      continue;
    }
    if (p.t && (p.t->k == TK::OpenArray || p.t->k == TK::ArrayOfConst) && g.n && g.n->op == Op::SetCons) {
      g.n->op = Op::ArrCons;  // [a, b] given for an open array
    }
    if (p.t && p.t->k == TK::OpenArray && g.n && g.n->op == Op::ArrCons && p.t->elem) {
      for (auto*& k : g.n->kids) {
        Ex ke{k, nullptr};
        ke.t = nullptr;
        // element types were not kept; convert numbers for float arrays and chars for strings
        if (p.t->elem->k == TK::Str && k->op == Op::Const && k->k.tag() == Tag::Char)
          k = ConstNode(Value::Str(CharToUtf8(static_cast<uint32_t>(k->k.i()))), ap);
        else if (p.t->elem->k == TK::Str && k->op != Op::Const)
          k = Convert(k, ConvKind::ToStr, ap);
        else if (p.t->elem->k == TK::Float)
          k = Convert(k, ConvKind::ToFloat, ap);
      }
      out.push_back(g.n);
      continue;
    }
    // Arguments passed by value are stored like assignments, so 300 given to a Byte parameter
    // arrives as 44.
    out.push_back(Store(g, p.t, ap));
  }
  return out;
}

Ex Parser::CallRoutine(const Sym& s, const std::string& name, Pos at, bool) {
  std::vector<Node*> args = Args(*s.sig, at);
  Node* n;
  if (s.k == SymK::Func) {
    n = prog_->NewNode(Op::CallUser, at);
    n->a = s.index;
  } else {
    n = prog_->NewNode(Op::CallHost, at);
    // Defaults have been filled in by now, so the count covers all parameters even when the call
    // leaves some out.
    n->a = ImportIndex(s.bind, static_cast<int>(args.size()));
    n->b = s.sig->result && s.sig->result->cls ? ClassIndex(s.sig->result->cls) : -1;
    // Marks a call without self, in contrast to the 1 set for methods and property reads.
    n->k = Value::Int(0);
  }
  n->kids = std::move(args);
  return Ex{n, s.sig->result};
}

Ex Parser::IdentExpr(const Token& id) {
  Pos at = id.pos;
  const std::string& low = id.lower;
  // members of 'with' scopes come first, innermost scope first
  for (auto it = withs_.rbegin(); it != withs_.rend(); ++it) {
    if (it->t->k == TK::Record) {
      for (size_t i = 0; i < it->t->fields.size(); ++i) {
        if (it->t->fields[i].first != low) continue;
        Node* n = prog_->NewNode(Op::Field, at);
        n->a = static_cast<int32_t>(i);
        // The node of the "with" object becomes the child of each field access in its body, so it
        // is one node with several parents.
        n->kids.push_back(it->base);
        Ex e{n, it->t->fields[i].second};
        e.lv = it->lv;
        return e;
      }
    } else if (it->t->cls && (it->t->cls->Find(low) || low == "free" || low == "classname")) {
      return Member(Ex{it->base, it->t}, id.text, at);
    }
  }
  // the function's own name inside it stands for its result
  if (fn_ && fn_->f->resultSlot >= 0 && low == fn_->lowerName && !IsSym(Punct::LParen)) {
    Node* n = prog_->NewNode(Op::LLoad, at);
    n->a = fn_->f->resultSlot;
    Ex e{n, fn_->sig->result};
    e.lv = true;
    return e;
  }
  const Sym* s = Lookup(low);
  if (!s) FailAt("Unknown identifier '" + id.text + "'", at);
  switch (s->k) {
    case SymK::Var: {
      MarkUsed(*s);
      // The slot of a var or out parameter holds a reference, so it needs a load that follows it.
      // Const parameters are loaded like plain locals.
      Node* n = prog_->NewNode(s->global ? Op::GLoad : ((s->mode == PMode::Var || s->mode == PMode::Out) ? Op::RLoad : Op::LLoad), at);
      n->a = s->index;
      Ex e{n, s->t};
      e.lv = s->mode != PMode::Const;
      return e;
    }
    case SymK::Ext: {
      Node* n = prog_->NewNode(Op::ExtLoad, at);
      n->a = s->index;
      Ex e{n, s->t};
      e.ext = true;
      return e;
    }
    case SymK::Const: return ConstEx(UnsharedConst(s->cval), s->t, at);
    case SymK::TypeSym: {
      Ex e;
      e.kind = Ex::TypeRef;
      e.t = s->t;
      e.n = prog_->NewNode(Op::Nop, at);
      // A type name followed by a parenthesis is a typecast. Without one the type itself is
      // returned, for a constructor call, a class method or an array bound.
      if (IsSym(Punct::LParen)) {  // typecast
        Adv();
        Pos vp = Cur().pos;
        Ex v = Rval(Expression());
        Expect(Punct::RParen);
        Type* t = s->t;
        Ex r;
        r.t = t;
        if (!v.t) FailAt("Expression has no value", vp);
        if (t->k == TK::Class || t->k == TK::Intf) {
          if (v.t->k != TK::Class && v.t->k != TK::Intf && v.t->k != TK::Nil && v.t->k != TK::Variant) FailAt("Invalid typecast", vp);
          // A class typecast builds the same node as the "as" operator, so both behave alike at
          // run time.
          Node* n = prog_->NewNode(Op::AsOp, at);
          n->a = ClassIndex(t->cls);
          n->kids.push_back(v.n);
          r.n = n;
        } else if (t->k == TK::Int || t->k == TK::Enum) {
          if (IsOrdinal(v.t)) r.n = v.n->op == Op::Const ? ConstNode(Value::Int(v.n->k.i()), at) : Convert(v.n, ConvKind::ToInt, at);
          else if (v.t->k == TK::Variant) r.n = Convert(v.n, ConvKind::ToInt, at);
          else if (v.t->k == TK::Class || v.t->k == TK::Nil) FailAt("Invalid typecast", vp);
          else FailAt("Invalid typecast", vp);
        } else if (t->k == TK::Char) {
          // A constant code must be a Unicode scalar value: surrogates (0xD800 to 0xDFFF) and
          // codes above 0x10FFFF are refused while compiling.
          if (v.n->op == Op::Const && v.t->k == TK::Int && !utf8::IsScalar(v.n->k.i()))
            FailAt("Character code out of range (" + std::to_string(v.n->k.i()) + ")", at);
          if (IsOrdinal(v.t) || v.t->k == TK::Variant) r.n = v.n->op == Op::Const && v.t->k != TK::Variant ? ConstNode(Value::Char(static_cast<uint32_t>(v.n->k.i())), at) : Convert(v.n, ConvKind::ToChar, at);
          else FailAt("Invalid typecast", vp);
        } else if (t->k == TK::Bool) {
          if (IsOrdinal(v.t) || v.t->k == TK::Variant) r.n = Convert(v.n, ConvKind::ToBool, at);
          else FailAt("Invalid typecast", vp);
        } else if (t->k == TK::Str) {
          if (IsStrLike(v.t) || v.t->k == TK::Variant) r.n = Coerce(v, tStr_, vp);
          else FailAt("Invalid typecast", vp);
        } else if (t->k == TK::Float || t->k == TK::Cur) {
          if (IsNumeric(v.t) || v.t->k == TK::Variant) r.n = Coerce(v, t, vp);
          else FailAt("Invalid typecast", vp);
        } else if (t->k == TK::Variant) {
          r.n = Coerce(v, tVar_, vp);
        } else {
          r.n = Coerce(v, t, vp);
        }
        return r;
      }
      return e;
    }
    case SymK::Func:
    case SymK::Host:
      // Naming a routine calls it, with or without parentheses; "@" is the way to get the routine
      // as a value.
      return CallRoutine(*s, id.text, at, IsSym(Punct::LParen));
    case SymK::Builtin:
      return CallBuiltin(static_cast<Bi>(s->index), id.text, at);
  }
  FailAt("Unknown identifier '" + id.text + "'", at);
}

Ex Parser::Member(Ex obj, const std::string& name, Pos at) {
  ClassInfo* c = obj.t->cls;
  // The class of an object whose member is used is registered even if the member turns out to be a
  // built-in one.
  if (c) ClassIndex(c);
  std::string low = Lower(name);
  const ps::Member* m = c ? c->Find(low) : nullptr;
  if (!m) {
    // Reached only when the class declares no such member, so a declared one takes precedence. The
    // call has no type and therefore cannot be used as a value.
    if (low == "free" || low == "destroy") {
      Node* n = prog_->NewNode(Op::CallBuiltin, at);
      n->a = static_cast<int32_t>(Bi::FreeObj);
      n->kids.push_back(obj.n);
      if (AcceptSym(Punct::LParen)) Expect(Punct::RParen);
      return Ex{n, nullptr};
    }
    if (low == "classname") {
      Node* n = prog_->NewNode(Op::CallBuiltin, at);
      n->a = static_cast<int32_t>(Bi::ClassNameOf);
      n->kids.push_back(obj.n);
      return Ex{n, tStr_};
    }
    FailAt("Unknown identifier '" + name + "' of class " + (c ? c->name : std::string("?")), at);
  }
  if (m->kind == Member::Prop) {
    Ex e;
    // Reading or writing is not decided yet, so the object and the index values are only
    // collected. ReadProp later makes the read call from them.
    e.kind = Ex::Prop;
    e.prop = m;
    e.t = m->propType;
    e.n = prog_->NewNode(Op::Nop, at);
    e.propArgs.push_back(obj.n);
    if (!m->sig->params.empty()) {
      Expect(Punct::LBracket);
      for (size_t i = 0; i < m->sig->params.size(); ++i) {
        Pos ip = Cur().pos;
        Ex ix = Rval(Expression());
        // Index values are converted to the declared parameter types one by one; all of them must
        // be given, since defaults do not apply here.
        e.propArgs.push_back(Coerce(ix, m->sig->params[i].t, ip));
        if (i + 1 < m->sig->params.size()) Expect(Punct::Comma);
      }
      Expect(Punct::RBracket);
    }
    return e;
  }
  if (m->kind == Member::Ctor) {
    // a constructor called on an instance re-initialises nothing here: not supported
    FailAt("Constructor '" + name + "' must be called on a class", at);
  }
  // The object goes in front of the arguments, so the import's count is one more than the number
  // of declared parameters.
  std::vector<Node*> args = Args(*m->sig, at, {obj.n});
  Node* n = prog_->NewNode(Op::CallHost, at);
  n->a = ImportIndex(m->bind, static_cast<int>(args.size()));
  n->b = m->sig->result && m->sig->result->cls ? ClassIndex(m->sig->result->cls) : -1;
  n->k = Value::Int(1);
  n->kids = std::move(args);
  return Ex{n, m->sig->result};
}

Ex Parser::Postfix(Ex e) {
  for (;;) {
    Pos at = Cur().pos;
    if (IsSym(Punct::Dot)) {
      Adv();
      Pos mp = Cur().pos;
      std::string name = MemberIdent();
      if (e.kind == Ex::TypeRef) {
        if (!e.t || !e.t->cls) FailAt("Class type expected before '.'", at);
        ClassInfo* c = e.t->cls;
        const ps::Member* m = c->Find(Lower(name));
        if (!m) FailAt("Unknown identifier '" + name + "' of class " + c->name, mp);
        if (m->kind == Member::Ctor) {
          std::vector<Node*> args = Args(*m->sig, mp);
          Node* n = prog_->NewNode(Op::CallHost, mp);
          // The name is built from the class in the call and not from where the constructor is
          // declared: TChild.Create is imported under that name even if Create comes from TParent,
          // so the host can tell which class to make.
          n->a = ImportIndex(c->name + "." + m->name, static_cast<int>(args.size()));
          n->b = ClassIndex(c);
          n->k = Value::Int(0);
          n->kids = std::move(args);
          e = Ex{n, e.t};
          continue;
        }
        if (m->kind == Member::Method && m->isClassMethod) {
          // Nil takes the place of self, which keeps the argument positions the same as for an
          // ordinary method.
          std::vector<Node*> args = Args(*m->sig, mp, {ConstNode(Value::NilV(), mp)});
          Node* n = prog_->NewNode(Op::CallHost, mp);
          n->a = ImportIndex(m->bind, static_cast<int>(args.size()));
          n->b = m->sig->result && m->sig->result->cls ? ClassIndex(m->sig->result->cls) : -1;
          n->k = Value::Int(0);
          n->kids = std::move(args);
          e = Ex{n, m->sig->result};
          continue;
        }
        FailAt("Method '" + name + "' needs an object", mp);
      }
      e = Rval(std::move(e));
      if (!e.t) FailAt("Expression has no value", at);
      if (e.t->k == TK::Record) {
        std::string low = Lower(name);
        size_t i = 0;
        for (; i < e.t->fields.size(); ++i)
          if (e.t->fields[i].first == low) break;
        if (i == e.t->fields.size()) FailAt("Unknown record field '" + name + "'", mp);
        Node* n = prog_->NewNode(Op::Field, mp);
        n->a = static_cast<int32_t>(i);
        n->kids.push_back(e.n);
        // Saved before e is replaced: a field can be assigned to only if its record can, so a
        // field of a function result cannot.
        bool lv = e.lv;
        e = Ex{n, e.t->fields[i].second};
        e.lv = lv;
        continue;
      }
      if (e.t->k == TK::Class || e.t->k == TK::Intf) {
        e = Member(std::move(e), name, mp);
        continue;
      }
      FailAt("Record or object expected before '.'", at);
    }
    if (IsSym(Punct::LBracket)) {
      if (e.kind == Ex::TypeRef) FailAt("Value expected before '['", at);
      e = Rval(std::move(e));
      if (!e.t) FailAt("Expression has no value", at);
      if (e.t->k == TK::Class || e.t->k == TK::Intf) {
        if (e.t->cls) ClassIndex(e.t->cls);
      // Brackets after an object stand for its default property, so list[i] means the same as
      // naming that property with the index i.
      const ps::Member* m = e.t->cls ? e.t->cls->Default() : nullptr;
        if (!m) FailAt("Class " + (e.t->cls ? e.t->cls->name : std::string()) + " has no default property", at);
        Ex pe;
        pe.kind = Ex::Prop;
        pe.prop = m;
        pe.t = m->propType;
        pe.n = prog_->NewNode(Op::Nop, at);
        pe.propArgs.push_back(e.n);
        Adv();
        for (size_t i = 0; i < m->sig->params.size(); ++i) {
          Pos ip = Cur().pos;
          Ex ix = Rval(Expression());
          pe.propArgs.push_back(Coerce(ix, m->sig->params[i].t, ip));
          if (i + 1 < m->sig->params.size()) Expect(Punct::Comma);
        }
        Expect(Punct::RBracket);
        e = std::move(pe);
        continue;
      }
      Adv();
      // Each pass replaces e with the element, so a[i, j] builds the same nodes as a[i][j], and
      // the next index is checked against the type of that element.
      for (;;) {
        Pos ip = Cur().pos;
        Ex ix = Rval(Expression());
        if (e.t->k == TK::Str || e.t->k == TK::Variant) {
          if (e.t->k == TK::Variant) FailAt("Indexing a variant is not supported", at);
          Node* n = prog_->NewNode(Op::StrIndex, at);
          n->kids = {e.n, Coerce(ix, tInt_, ip)};
          // A character of a string is assignable when the string is, so s[1] can be changed for a
          // variable but not for a call result.
          bool lv = e.lv;
          e = Ex{n, tChar_};
          e.lv = lv;
        } else if (e.t->k == TK::SArray || e.t->k == TK::DArray || e.t->k == TK::OpenArray) {
          if (!IsOrdinal(ix.t) && !(ix.t && ix.t->k == TK::Variant)) FailAt("Ordinal index expected", ip);
          Node* n = prog_->NewNode(Op::Index, at);
          n->kids = {e.n, ix.t->k == TK::Variant ? Convert(ix.n, ConvKind::ToInt, ip) : ix.n};
          // Elements of a dynamic array stay assignable even when the array comes from a call,
          // because the value refers to shared storage. A static array passes on what holds for
          // the whole.
          bool lv = e.lv || e.t->k == TK::DArray;
          Type* el = e.t->elem;
          e = Ex{n, el};
          e.lv = lv;
        } else {
          FailAt("Array or string expected before '['", at);
        }
        if (!AcceptSym(Punct::Comma)) break;
      }
      Expect(Punct::RBracket);
      continue;
    }
    // Without a parenthesis a procedure variable stays a value that can be assigned or compared.
    // The last test keeps the result of such a call from being called again at once.
    if (IsSym(Punct::LParen) && e.kind == Ex::Val && e.t && e.t->k == TK::ProcT && e.n && e.n->op != Op::CallProcVar) {
      Node* n = prog_->NewNode(Op::CallProcVar, at);
      // The procedure value becomes the first child and the arguments follow it.
      std::vector<Node*> args = Args(*e.t->sig, at, {e.n});
      n->kids = std::move(args);
      e = Ex{n, e.t->sig->result};
      continue;
    }
    // A caret is skipped without effect, so p^.Name and p.Name give the same nodes.
    if (IsSym(Punct::Caret)) { Adv(); continue; }
    return e;
  }
}

}  // namespace ps::compiler

// Compiler stage: statements (assignment, if, case, loops, try, raise, with).
#include "platform/pascal/Parser.h"

namespace ps::compiler {

// ---------------------------------------------------------------------------
// Statements

Node* Parser::Compound() {
  ExpectKw(Kw::Begin, "begin");
  Node* b = StatementList(Kw::End);
  ExpectKw(Kw::End, "end");
  if (b->kids.size() == 1) return b->kids[0];  // a block of one statement is that statement
  // An empty `begin end` returns an empty Block rather than null, so callers get a real node for
  // it.
  return b;
}

// Collects statements up to end1 or end2 and leaves that keyword unread: the caller takes it with
// ExpectKw or, as in TryStmt, looks at which of the two it was. The result is a Block even for
// zero or one statement.
Node* Parser::StatementList(Kw end1, Kw end2) {
  Node* b = prog_->NewNode(Op::Block, Cur().pos);
  for (;;) {
    if (IsKw(end1) || (end2 != Kw::None && IsKw(end2))) break;
    // Semicolons are eaten here, both separators and empty statements, so `a;;b` yields two kids
    // and a semicolon before the closing keyword does no harm.
    if (AcceptSym(";")) continue;
    // Tested before Statement is called, so that a text that stops early is reported by the
    // keyword it lacks. A try body, which ends with except or finally, also gets the 'end'
    // message.
    if (Cur().kind == TokKind::End) Fail(end1 == Kw::Until ? "'until' expected" : "'end' expected");
    Node* s = Statement();
    if (s) b->kids.push_back(s);
    if (IsKw(end1) || (end2 != Kw::None && IsKw(end2))) break;
    // The semicolon is only checked here; the next turn of the loop consumes it.
    if (!IsSym(";")) Fail("';' expected");
  }
  return b;
}

// Parses one statement and returns null when it is empty, that is when a semicolon comes at once.
// Callers that need a kid at a fixed place put a Nop there instead of the null.
Node* Parser::Statement() {
  // The destructor lowers nest_ on each return and also when Fail throws. The bound of 200 limits
  // the recursion of the parser itself, which Compound, StatementList and the branches below enter
  // again for each inner statement.
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Statements nested too deeply");
  Pos at = Cur().pos;
  if (IsSym(";")) return nullptr;
  if (IsKw(Kw::Begin)) return Compound();
  if (AcceptKw(Kw::If)) {
    Node* n = prog_->NewNode(Op::If, at);
    Pos cp = Cur().pos;
    n->kids.push_back(Coerce(Rval(Expression()), tBool_, cp, "condition"));
    ExpectKw(Kw::Then, "then");
    // In `if c then else b` the first branch is empty without a semicolon, so Statement must not
    // be called on the `else`. The Nop keeps kids as condition, then-part and, when present,
    // else-part.
    Node* th = IsKw(Kw::Else) ? prog_->NewNode(Op::Nop, at) : Statement();
    n->kids.push_back(th ? th : prog_->NewNode(Op::Nop, at));
    // An inner `if` has already taken its own `else` by now: in `if a then if b then x else y` the
    // recursive call reads `else y`, so y belongs to the test of b.
    if (AcceptKw(Kw::Else)) {
      Node* el = Statement();
      n->kids.push_back(el ? el : prog_->NewNode(Op::Nop, at));
    }
    return n;
  }
  if (AcceptKw(Kw::While)) {
    Node* n = prog_->NewNode(Op::While, at);
    Pos cp = Cur().pos;
    n->kids.push_back(Coerce(Rval(Expression()), tBool_, cp, "condition"));
    ExpectKw(Kw::Do, "do");
    // loopDepth_ is raised for the body alone. It is what lets `break` and `continue` through
    // further down.
    ++loopDepth_;
    Node* body = Statement();
    --loopDepth_;
    n->kids.push_back(body ? body : prog_->NewNode(Op::Nop, at));
    return n;
  }
  if (AcceptKw(Kw::Repeat)) {
    Node* n = prog_->NewNode(Op::Repeat, at);
    ++loopDepth_;
    // The body is a list ended by `until`, so it needs no begin and end. The kids are body then
    // condition, the reverse of a While node, in the order in which they run.
    n->kids.push_back(StatementList(Kw::Until));
    --loopDepth_;
    ExpectKw(Kw::Until, "until");
    Pos cp = Cur().pos;
    n->kids.push_back(Coerce(Rval(Expression()), tBool_, cp, "condition"));
    return n;
  }
  if (IsKw(Kw::For)) return ForStmt();
  if (IsKw(Kw::Case)) return CaseStmt();
  if (IsKw(Kw::Try)) return TryStmt();
  if (AcceptKw(Kw::Raise)) {
    Node* n = prog_->NewNode(Op::Raise, at);
    // These tokens can follow a bare `raise`; with another token an exception object must come.
    // The bare form has no kid and needs exceptDepth_ above zero, which TryStmt sets while it
    // parses handlers.
    if (!IsSym(";") && !IsKw(Kw::End) && !IsKw(Kw::Else) && !IsKw(Kw::Except) && !IsKw(Kw::Finally) && !IsKw(Kw::Until)) {
      Pos ep = Cur().pos;
      Ex e = Rval(Expression());
      if (!e.t || e.t->k != TK::Class) FailAt("Exception object expected", ep);
      n->kids.push_back(e.n);
    } else if (exceptDepth_ == 0) {
      FailAt("Re-raising an exception only allowed in exception handlers", at);
    }
    return n;
  }
  if (AcceptKw(Kw::With)) {
    // with A, B do S: members of the objects and fields of the records are in scope in S
    Node* blk = prog_->NewNode(Op::Block, at);
    // Counts the entries this statement puts on withs_, so that the same number comes off after
    // the body and those of an enclosing `with` stay.
    size_t pushed = 0;
    for (;;) {
      Pos ep = Cur().pos;
      Ex e = Rval(Expression());
      if (!e.t || (e.t->k != TK::Class && e.t->k != TK::Intf && e.t->k != TK::Record))
        FailAt("Record or object expected in 'with'", ep);
      WithEntry w;
      w.t = e.t;
      if (e.t->k == TK::Record) {
        // A record gets no hidden variable: its own node becomes the base, so an assignment to a
        // field in the body reaches the record itself. A record that is merely a function result
        // has no such place and is refused.
        if (!e.lv) FailAt("Variable expected in 'with'", ep);
        w.base = e.n;  // a record is reached through its variable
        w.lv = true;
      } else {
        // an object is evaluated once, into a hidden variable
        int slot = NewLocal(e.t);
        // fn_ is null in the main block, where the slot from NewLocal is a global one. The same
        // node is the target of the assignment and, as w.base, the object that members are read
        // from.
        Node* store = prog_->NewNode(fn_ ? Op::LLoad : Op::GLoad, ep);
        store->a = slot;
        Node* as = prog_->NewNode(Op::Assign, ep);
        as->kids = {store, e.n};
        blk->kids.push_back(as);
        w.base = store;
      }
      // The entry is in place before the next item is parsed, so in `with A, B do` the expression
      // B is already read with A on the stack.
      withs_.push_back(w);
      ++pushed;
      if (!AcceptSym(",")) break;
    }
    ExpectKw(Kw::Do, "do");
    Node* body = Statement();
    withs_.resize(withs_.size() - pushed);
    // With an empty body the Block still holds the assignments, so the objects are evaluated all
    // the same.
    if (body) blk->kids.push_back(body);
    return blk;
  }
  if (IsKw(Kw::Goto) || IsKw(Kw::Label)) Fail("'goto' is not supported");
  // `break`, `continue` and `exit` are plain identifiers here, not keywords. A symbol of that name
  // declared by the script is found by Lookup and wins; the statement then goes on to Designator.
  if (Cur().kind == TokKind::Ident && Cur().kw == Kw::None) {
    const std::string& low = Cur().lower;
    if ((low == "break" || low == "continue") && !Lookup(low)) {
      if (loopDepth_ == 0) Fail(std::string("'") + Cur().text + "' outside a loop");
      Adv();
      return prog_->NewNode(low == "break" ? Op::Break : Op::Continue, at);
    }
    if (low == "exit" && !Lookup(low)) {
      Adv();
      Node* blk = prog_->NewNode(Op::Block, at);
      if (AcceptSym("(")) {
        // A negative resultSlot means that the routine has no result. `Exit(v)` becomes a Block of
        // two steps, v assigned to the result slot and then the Exit node; plain `Exit` yields a
        // Block with the Exit alone.
        if (!fn_ || fn_->f->resultSlot < 0) Fail("Exit with a value outside a function");
        Pos vp = Cur().pos;
        Ex v = Rval(Expression());
        Expect(")");
        Node* as = prog_->NewNode(Op::Assign, at);
        Node* lv = prog_->NewNode(Op::LLoad, at);
        lv->a = fn_->f->resultSlot;
        as->kids = {lv, Store(v, fn_->sig->result, vp)};
        as->b = IsValueAggregate(fn_->sig->result) ? 1 : 0;
        blk->kids.push_back(as);
      }
      blk->kids.push_back(prog_->NewNode(Op::Exit, at));
      return blk;
    }
  }
  // An assignment and a call begin alike, so the left part is parsed first and the next symbol
  // decides. Without `:=` the designator must itself be something that runs.
  Ex e = Designator();
  if (IsSym(":=")) {
    Adv();
    return Assignment(std::move(e), at);
  }
  if (e.kind == Ex::TypeRef) FailAt("Statement expected", at);
  if (e.kind == Ex::Prop) FailAt("Statement expected (property read is not a statement)", at);
  // Of the finished nodes, calls and Blocks may stand alone as statements. For a variable x, `x;`
  // is refused, unless x is of a procedure type: then a call without arguments is built around it.
  if (!e.n || (e.n->op != Op::CallUser && e.n->op != Op::CallHost && e.n->op != Op::CallBuiltin &&
               e.n->op != Op::CallProcVar && e.n->op != Op::Block)) {
    // a procedure variable named alone is a call
    if (e.t && e.t->k == TK::ProcT && e.n) {
      Node* c = prog_->NewNode(Op::CallProcVar, at);
      c->kids.push_back(e.n);
      Node* ev = prog_->NewNode(Op::Eval, at);
      ev->kids.push_back(c);
      return ev;
    }
    FailAt("Statement expected", at);
  }
  Node* ev = prog_->NewNode(Op::Eval, at);
  ev->kids.push_back(e.n);
  return ev;
}

namespace {

// Whether evaluating n may run a routine (script, host or built-in), which
// could change a variable on the way.
bool CallsAny(const Node* n) {
  // The answer leans towards yes: a built-in without side effects, such as Length, counts as well.
  if (n->op == Op::CallUser || n->op == Op::CallProcVar || n->op == Op::CallHost || n->op == Op::CallBuiltin) return true;
  for (const Node* k : n->kids)
    if (CallsAny(k)) return true;
  return false;
}

// For `target := target + a + b ...` (v the value, the target read as `op`
// with index `slot`): the parts appended, a + b ..., as one SConcat chain;
// null when v is not such a concatenation.
Node* AppendedParts(Program& prog, Node* v, Op op, int32_t slot) {
  // This early return also guarantees that the loop below runs at least once, so rights.back() has
  // an element.
  if (v->op != Op::SConcat || v->kids.size() != 2) return nullptr;
  std::vector<Node*> rights;
  Node* l = v;
  // Concatenation leans left: `s + a + b` is ((s + a) + b). Walking down the left side collects
  // rights = {b, a} and stops with l at s. `a + s` stops at a instead, and the assignment stays an
  // ordinary one.
  while (l->op == Op::SConcat && l->kids.size() == 2) {
    rights.push_back(l->kids[1]);
    l = l->kids[0];
  }
  // Both op and slot must match, since a local and a global variable can have the same slot
  // number.
  if (l->op != op || l->a != slot) return nullptr;
  Node* rest = rights.back();
  // Rebuilds the chain from the back of rights: rest starts as a, then i = 0 gives a + b. For `s +
  // a` there is one part, the loop does not run and a itself is returned.
  for (size_t i = rights.size() - 1; i-- > 0;) {
    Node* c = prog.NewNode(Op::SConcat, v->pos);
    c->kids = {rest, rights[i]};
    rest = c;
  }
  return rest;
}

}  // namespace

// Called with the `:=` already consumed. The kind of the left side picks the node: property
// setter, host variable, character of a string, append, or plain Assign. The special kinds must be
// tested before the general one at the end.
Node* Parser::Assignment(Ex lhs, Pos at) {
  Pos vp = Cur().pos;
  if (lhs.kind == Ex::Prop) {
    if (!lhs.prop->canWrite) FailAt("Property '" + lhs.prop->name + "' is read-only", at);
    Ex v = Rval(Expression());
    Node* n = prog_->NewNode(Op::PropSet, at);
    n->kids = lhs.propArgs;
    n->kids.push_back(Coerce(v, lhs.prop->propType, vp));
    // The setter is imported under the bound name with "=" added. The count covers the property's
    // arguments and the new value, so two propArgs give 3.
    n->a = ImportIndex(lhs.prop->bind + "=", static_cast<int>(n->kids.size()));
    return n;
  }
  if (lhs.kind == Ex::TypeRef) FailAt("Cannot assign to a type", at);
  if (lhs.ext) {
    Ex v = Rval(Expression());
    Node* n = prog_->NewNode(Op::ExtStore, at);
    n->a = lhs.n->a;
    // Variable := Variable + a + b appends a + b to the host's string in place
    if (Node* rest = lhs.t->k == TK::Str ? AppendedParts(*prog_, v.n, Op::ExtLoad, lhs.n->a) : nullptr) {
      // b = 1 marks the kid as text to append; otherwise the kid is the whole new value, converted
      // to the variable's type.
      n->b = 1;
      n->kids.push_back(rest);
      return n;
    }
    n->kids.push_back(Coerce(v, lhs.t, vp));
    return n;
  }
  // The left side was parsed as a read of one character. Its two kids, string and index, are taken
  // over into a node that writes, with the value converted to Char as the third.
  if (lhs.n && lhs.n->op == Op::StrIndex) {
    if (!lhs.lv) FailAt("Left side cannot be assigned to", at);
    Ex v = Rval(Expression());
    Node* n = prog_->NewNode(Op::StrSetChar, at);
    n->kids = {lhs.n->kids[0], lhs.n->kids[1], Coerce(v, tChar_, vp)};
    return n;
  }
  if (!lhs.lv) FailAt("Left side cannot be assigned to", at);
  Ex v = Rval(Expression());
  // s := s + a + b appends a + b in place
  if (lhs.t->k == TK::Str && (lhs.n->op == Op::LLoad || lhs.n->op == Op::GLoad || lhs.n->op == Op::RLoad)) {
    if (Node* rest = AppendedParts(*prog_, v.n, lhs.n->op, lhs.n->a)) {
      Node* n = prog_->NewNode(Op::AppendStr, at);
      n->kids = {lhs.n, rest};
      // a routine called by the parts may change the variable (a var parameter,
      // a global, an event): the VM then holds the value read first
      n->b = CallsAny(rest) ? 1 : 0;
      return n;
    }
  }
  Node* n = prog_->NewNode(Op::Assign, at);
  n->kids = {lhs.n, Store(v, lhs.t, vp)};
  n->b = IsValueAggregate(lhs.t) ? 1 : 0;
  return n;
}

Node* Parser::ForStmt() {
  Pos at = Cur().pos;
  Adv();
  Pos vp = Cur().pos;
  std::string name = Ident();
  const Sym* s = Lookup(Lower(name));
  if (!s || s->k != SymK::Var || !IsOrdinal(s->t)) FailAt("Ordinal variable expected in 'for'", vp);
  MarkUsed(*s);
  // The load op follows where the variable lives: a global slot, a var or out parameter reached by
  // reference, or a local slot.
  Node* ref = prog_->NewNode(s->global ? Op::GLoad : (s->mode == PMode::Var || s->mode == PMode::Out ? Op::RLoad : Op::LLoad), vp);
  ref->a = s->index;
  Type* vt = s->t;
  Expect(":=");
  Pos fp = Cur().pos;
  // Both limits are converted to the type of the loop variable and stand beside the body in the
  // node, as kids {variable, from, to, body}.
  Node* from = Store(Rval(Expression()), vt, fp);
  bool down = false;
  if (AcceptKw(Kw::Downto)) down = true;
  else ExpectKw(Kw::To, "to");
  Pos tp = Cur().pos;
  Node* to = Store(Rval(Expression()), vt, tp);
  ExpectKw(Kw::Do, "do");
  ++loopDepth_;
  Node* body = Statement();
  --loopDepth_;
  Node* n = prog_->NewNode(Op::For, at);
  n->a = down ? 1 : 0;
  // b records the kind of the variable, 1 for Char, 2 for Boolean and 0 for other ordinals, since
  // Char and Boolean values carry tags of their own.
  n->b = vt->k == TK::Char ? 1 : (vt->k == TK::Bool ? 2 : 0);
  n->kids = {ref, from, to, body ? body : prog_->NewNode(Op::Nop, at)};
  return n;
}

Node* Parser::CaseStmt() {
  Pos at = Cur().pos;
  Adv();
  Pos sp = Cur().pos;
  Ex sel = Rval(Expression());
  if (!IsOrdinal(sel.t) && !IsStrLike(sel.t)) FailAt("Ordinal or string expression expected in 'case'", sp);
  bool isStr = IsStrLike(sel.t);
  // Labels are converted to this one type, so selector and labels are compared like with like.
  Type* lt = isStr ? tStr_ : sel.t;
  ExpectKw(Kw::Of, "of");
  Node* n = prog_->NewNode(Op::Case, at);
  n->a = isStr ? 1 : 0;
  n->kids.push_back(isStr ? Coerce(sel, tStr_, sp) : sel.n);
  while (!IsKw(Kw::Else) && !IsKw(Kw::End)) {
    Node* arm = prog_->NewNode(Op::CaseArm, Cur().pos);
    for (;;) {
      Pos lp = Cur().pos;
      Ex l = Expression();
      // A label is converted first and folded after that, so the arm holds a finished constant and
      // a label that is not constant fails at compile time.
      Value lv = ConstValue(Ex{Coerce(l, lt, lp), lt}, lp);
      if (AcceptSym("..")) {
        Pos hp = Cur().pos;
        Ex h = Expression();
        Value hv = ConstValue(Ex{Coerce(h, lt, hp), lt}, hp);
        Node* r = prog_->NewNode(Op::Range, lp);
        r->kids = {ConstNode(lv, lp), ConstNode(hv, hp)};
        arm->kids.push_back(r);
      } else {
        arm->kids.push_back(ConstNode(lv, lp));
      }
      if (!AcceptSym(",")) break;
    }
    Expect(":");
    Node* body = Statement();
    // The body is the last kid, after a varying number of labels: `1, 3..5: S` gives the constant
    // 1, a Range of 3 and 5, then S.
    arm->kids.push_back(body ? body : prog_->NewNode(Op::Nop, at));
    n->kids.push_back(arm);
    // The semicolon after the last arm may be left out; without one, `else` or `end` has to
    // follow.
    if (!AcceptSym(";")) break;
  }
  if (AcceptKw(Kw::Else)) {
    n->kids.push_back(StatementList(Kw::End));
    // b = 1 says that the last kid is the else list and not one more arm.
    n->b = 1;
  }
  ExpectKw(Kw::End, "end");
  return n;
}

Node* Parser::TryStmt() {
  Pos at = Cur().pos;
  Adv();
  // Which kind of try this is shows only after the body, so the list stops at either keyword.
  Node* body = StatementList(Kw::Except, Kw::Finally);
  if (AcceptKw(Kw::Finally)) {
    Node* fin = StatementList(Kw::End);
    ExpectKw(Kw::End, "end");
    Node* n = prog_->NewNode(Op::TryFinally, at);
    n->kids = {body, fin};
    return n;
  }
  ExpectKw(Kw::Except, "except");
  Node* n = prog_->NewNode(Op::TryExcept, at);
  n->kids.push_back(body);
  // Raised after the try body and before the handlers, so a bare `raise` is accepted in a handler
  // or its else part but not in the body, unless an outer handler encloses it.
  ++exceptDepth_;
  if (IsId("on")) {
    while (IsId("on")) {
      Pos op = Cur().pos;
      Adv();
      Node* arm = prog_->NewNode(Op::OnArm, op);
      std::string first = Ident();
      std::string varName, clsName = first;
      // The first name is the class in `on EAbort do` but the variable in `on E: EAbort do`; only
      // the colon tells them apart.
      if (AcceptSym(":")) {
        varName = first;
        clsName = Ident();
      }
      const Sym* cs = Lookup(Lower(clsName));
      if (!cs || cs->k != SymK::TypeSym || !cs->t->cls) FailAt("Unknown exception class '" + clsName + "'", op);
      arm->a = ClassIndex(cs->t->cls);
      // -1 means that the handler names no variable.
      arm->b = -1;
      arm->k = Value::Int(fn_ ? 0 : 1);  // 1: the variable is a global slot
      ExpectKw(Kw::Do, "do");
      bool pushed = false;
      if (!varName.empty()) {
        Sym s;
        s.k = SymK::Var;
        s.t = cs->t;
        s.index = NewLocal(cs->t);
        s.global = fn_ == nullptr;
        arm->b = s.index;
        if (fn_) {
          fn_->scopes.emplace_back();
          fn_->scopes.back()[Lower(varName)] = s;
        } else {
          // in the main block the variable lives in its own scope of the program's globals
          excShadow_.push_back({Lower(varName), own_->syms.count(Lower(varName)) ? own_->syms[Lower(varName)] : Sym{}, own_->syms.count(Lower(varName)) > 0});
          own_->syms[Lower(varName)] = s;
        }
        pushed = true;
      }
      Node* st = Statement();
      arm->kids.push_back(st ? st : prog_->NewNode(Op::Nop, op));
      if (pushed) {
        if (fn_) {
          fn_->scopes.pop_back();
        } else {
          // excShadow_ works as a stack, so nested handlers that both use the name E restore the
          // innermost first. `had` tells a hidden symbol, which is put back, from a name that was
          // free, which is erased.
          auto sh = excShadow_.back();
          excShadow_.pop_back();
          if (sh.had) own_->syms[sh.name] = sh.old;
          else own_->syms.erase(sh.name);
        }
      }
      n->kids.push_back(arm);
      AcceptSym(";");
    }
    if (AcceptKw(Kw::Else)) {
      n->kids.push_back(StatementList(Kw::End));
      n->b = 1;
    }
  } else {
    // Without `on` the whole part is a single arm that names no class and no variable, so both
    // indexes are -1.
    Node* arm = prog_->NewNode(Op::OnArm, Cur().pos);
    arm->a = -1;
    arm->b = -1;
    arm->kids.push_back(StatementList(Kw::End));
    n->kids.push_back(arm);
  }
  --exceptDepth_;
  ExpectKw(Kw::End, "end");
  return n;
}

}  // namespace ps::compiler

// Stage 4, the evaluator's entries per node shape (see IntFn in Program.h).
// In: a program about to run for the first time. Out: every node pointing at
// the entry made for its shape. The general entries (GeneralInt, GeneralCond,
// GeneralExec) are the evaluator's switches in Runtime.cpp; the entries here
// are small functions for the shapes of inner loops — integer arithmetic over
// constants and variables, integer comparisons, assignments of integers,
// blocks, if, while and for — so that a turn of a loop runs without looking
// at operations and children again and without building Values. Each entry
// computes exactly what the general entry computes for that node, errors and
// their positions included.
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "platform/pascal/Program.h"
#include "platform/pascal/Runtime.h"

namespace ps {

int64_t GeneralInt(Runtime& rt, Node* n) { return rt.IntOf(n); }
bool GeneralCond(Runtime& rt, Node* n) { return rt.CondOf(n); }
int GeneralExec(Runtime& rt, Node* n) { return rt.Exec(n); }

struct FastPaths {
  using Flow = Runtime::Flow;

  // How an integer operand is read: a constant, a local, a global (from the
  // payload its parent keeps, v0 or v1), or any other expression (through its
  // own entry).
  struct K {
    static int64_t Get(Runtime&, Node*, int64_t v) { return v; }
  };
  struct L {
    static int64_t Get(Runtime& rt, Node*, int64_t v) { return rt.stk_[rt.fp_ + static_cast<size_t>(v)].i(); }
    static Value& Slot(Runtime& rt, int64_t v) { return rt.stk_[rt.fp_ + static_cast<size_t>(v)]; }
  };
  struct G {
    static int64_t Get(Runtime& rt, Node*, int64_t v) { return rt.globals_[static_cast<size_t>(v)].i(); }
    static Value& Slot(Runtime& rt, int64_t v) { return rt.globals_[static_cast<size_t>(v)]; }
  };
  struct X {
    static int64_t Get(Runtime& rt, Node* k, int64_t) { return k->ifn(rt, k); }
  };
  template <class A> static constexpr bool kLeaf = !std::is_same_v<A, X>;

  // --- integers

  static int64_t IntConst(Runtime&, Node* n) { return n->k.i(); }
  static int64_t IntLocal(Runtime& rt, Node* n) { return L::Get(rt, n, n->a); }
  static int64_t IntGlobal(Runtime& rt, Node* n) { return G::Get(rt, n, n->a); }
  static int64_t IntCall(Runtime& rt, Node* n) { return rt.CallUserInt(n); }
  // an element or field of a variable, read in place
  static int64_t IntPeek(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    return rt.PeekSlot(n)->i();
  }

  // +, -, *, and, or, xor, shl, shr of two integers (wrapping, as the general path)
  template <Op O, class A, class B>
  static int64_t Bin(Runtime& rt, Node* n) {
    if constexpr (!kLeaf<A> || !kLeaf<B>) rt.CheckStack(n);
    const uint64_t a = static_cast<uint64_t>(A::Get(rt, n->x0, n->v0));
    const uint64_t b = static_cast<uint64_t>(B::Get(rt, n->x1, n->v1));
    if constexpr (O == Op::IAdd) return static_cast<int64_t>(a + b);
    if constexpr (O == Op::ISub) return static_cast<int64_t>(a - b);
    if constexpr (O == Op::IMul) return static_cast<int64_t>(a * b);
    if constexpr (O == Op::IAnd) return static_cast<int64_t>(a & b);
    if constexpr (O == Op::IOr) return static_cast<int64_t>(a | b);
    if constexpr (O == Op::IXor) return static_cast<int64_t>(a ^ b);
    if constexpr (O == Op::IShl) return b > 63 ? 0 : static_cast<int64_t>(a << b);
    if constexpr (O == Op::IShr) return b > 63 ? 0 : static_cast<int64_t>(a >> b);
  }

  // div and mod by a constant that is neither 0 nor -1 (checked when the entry is chosen)
  template <Op O, class A>
  static int64_t DivConst(Runtime& rt, Node* n) {
    if constexpr (!kLeaf<A>) rt.CheckStack(n);
    const int64_t a = A::Get(rt, n->x0, n->v0);
    const int64_t b = n->v1;
    return O == Op::IDiv ? a / b : a % b;
  }

  template <Op O, class A, class B>
  static int64_t Div(Runtime& rt, Node* n) {
    if constexpr (!kLeaf<A> || !kLeaf<B>) rt.CheckStack(n);
    const int64_t a = A::Get(rt, n->x0, n->v0);
    const int64_t b = B::Get(rt, n->x1, n->v1);
    if (b == 0) rt.DivError(n);
    if (b == -1) return O == Op::IDiv ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : 0;
    return O == Op::IDiv ? a / b : a % b;
  }

  template <IntWidth W, class A>
  static int64_t Wrap(Runtime& rt, Node* n) {
    if constexpr (!kLeaf<A>) rt.CheckStack(n);
    return WrapInt(W, A::Get(rt, n->x0, n->v0));
  }

  // --- conditions

  template <CmpOp C, class A, class B>
  static bool Cmp(Runtime& rt, Node* n) {
    if constexpr (!kLeaf<A> || !kLeaf<B>) rt.CheckStack(n);
    const int64_t a = A::Get(rt, n->x0, n->v0);
    const int64_t b = B::Get(rt, n->x1, n->v1);
    if constexpr (C == CmpOp::Eq) return a == b;
    if constexpr (C == CmpOp::Ne) return a != b;
    if constexpr (C == CmpOp::Lt) return a < b;
    if constexpr (C == CmpOp::Le) return a <= b;
    if constexpr (C == CmpOp::Gt) return a > b;
    if constexpr (C == CmpOp::Ge) return a >= b;
  }

  template <bool Short>
  static bool And(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    Node* x = n->x0;
    Node* y = n->x1;
    if constexpr (Short) return x->cfn(rt, x) && y->cfn(rt, y);
    const bool a = x->cfn(rt, x);
    const bool b = y->cfn(rt, y);
    return a && b;
  }

  template <bool Short>
  static bool Or(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    Node* x = n->x0;
    Node* y = n->x1;
    if constexpr (Short) return x->cfn(rt, x) || y->cfn(rt, y);
    const bool a = x->cfn(rt, x);
    const bool b = y->cfn(rt, y);
    return a || b;
  }

  static bool NotCond(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    Node* x = n->x0;
    return !x->cfn(rt, x);
  }

  // --- statements

  static int Block(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    for (Node* k : n->kids) {
      const int f = k->xfn(rt, k);
      if (f != Runtime::Normal) return f;
    }
    return Runtime::Normal;
  }

  // v := integer expression, v a plain variable
  template <class T>
  static int AssignInt(Runtime& rt, Node* n) {
    Node* rhs = n->x1;
    const int64_t v = rhs->ifn(rt, rhs);
    T::Slot(rt, n->v0).setInt(v);
    return Runtime::Normal;
  }

  // v := v + c and v := v - c, the counters of loops
  template <class T, bool Add>
  static int StepConst(Runtime& rt, Node* n) {
    Value& slot = T::Slot(rt, n->v0);
    const uint64_t c = static_cast<uint64_t>(n->v1);
    const uint64_t v = static_cast<uint64_t>(slot.i());
    slot.setInt(static_cast<int64_t>(Add ? v + c : v - c));
    return Runtime::Normal;
  }

  // v := v + e and v := v - e, the sums of loops (v read first, as the general path)
  template <class T, bool Add>
  static int StepBy(Runtime& rt, Node* n) {
    Node* by = n->x1->x1;
    const uint64_t v = static_cast<uint64_t>(T::Slot(rt, n->v0).i());
    const uint64_t e = static_cast<uint64_t>(by->ifn(rt, by));
    T::Slot(rt, n->v0).setInt(static_cast<int64_t>(Add ? v + e : v - e));
    return Runtime::Normal;
  }

  // v := w, both plain variables or w a constant
  template <class T, class S>
  static int AssignCopy(Runtime& rt, Node* n) {
    if constexpr (std::is_same_v<S, K>) T::Slot(rt, n->v0) = n->x1->k;
    else T::Slot(rt, n->v0) = S::Slot(rt, n->v1);
    return Runtime::Normal;
  }

  // element or field := integer expression (the value first, then the place, as the general path)
  static int AssignIntPlace(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    Node* rhs = n->x1;
    const int64_t v = rhs->ifn(rt, rhs);
    rt.LRef(n->x0)->setInt(v);
    return Runtime::Normal;
  }

  static int If(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    Node* c = n->x0;
    Node* branch = c->cfn(rt, c) ? n->x1 : n->kids.size() > 2 ? n->kids[2] : nullptr;
    return branch ? branch->xfn(rt, branch) : Runtime::Normal;
  }

  // Runs a loop's body; a block's statements are run here, one call less per turn.
  template <bool BlockBody>
  [[gnu::always_inline]] static int Body(Runtime& rt, Node* body) {
    if constexpr (BlockBody) {
      for (Node* k : body->kids) {
        const int f = k->xfn(rt, k);
        if (f != Runtime::Normal) return f;
      }
      return Runtime::Normal;
    } else {
      return body->xfn(rt, body);
    }
  }

  template <bool BlockBody>
  static int While(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    Node* c = n->x0;
    Node* body = n->x1;
    while (c->cfn(rt, c)) {
      rt.Tick(n->pos);
      const int f = Body<BlockBody>(rt, body);
      if (f == Runtime::BreakF) break;
      if (f == Runtime::ExitF) return f;
    }
    return Runtime::Normal;
  }

  // for v := from to limit, v an integer variable: the turns run in chunks of
  // kTickPeriod with the run limits looked at between chunks
  template <bool BlockBody>
  static int ForUp(Runtime& rt, Node* n) {
    rt.CheckStack(n);
    Node* fromN = n->kids[1];
    const int64_t from = fromN->ifn(rt, fromN);
    const int64_t to = rt.Eval(n->kids[2]).i();
    Node* body = n->kids[3];
    if (from > to) return Runtime::Normal;
    Value* var = rt.LRef(n->kids[0]);  // a plain variable: its slot does not move during the loop
    int64_t i = from;
    for (;;) {
      const uint64_t left = static_cast<uint64_t>(to) - static_cast<uint64_t>(i);
      const int64_t end = left >= Runtime::kTickPeriod ? i + static_cast<int64_t>(Runtime::kTickPeriod - 1) : to;
      for (;; ++i) {
        var->setInt(i);
        const int f = Body<BlockBody>(rt, body);
        if (f == Runtime::BreakF) return Runtime::Normal;
        if (f == Runtime::ExitF) return f;
        if (i == end) break;
      }
      if (end == to) break;
      ++i;
      rt.TickSlow(n->pos);
    }
    return Runtime::Normal;
  }

  // a call of a script routine as a statement
  static int EvalCall(Runtime& rt, Node* n) {
    rt.CallUser(n->kids[0]);
    return Runtime::Normal;
  }

  // --- choosing the entries

  enum Kind { kK, kL, kG, kX };
  static Kind KindOf(const Node* k) {
    return k->op == Op::Const ? kK : k->op == Op::LLoad ? kL : k->op == Op::GLoad ? kG : kX;
  }

  template <template <class, class> class F>
  static auto Pick2(Kind a, Kind b) {
    auto second = [&](auto fa) {
      using A = decltype(fa);
      switch (b) {
        case kK: return F<A, K>::fn;
        case kL: return F<A, L>::fn;
        case kG: return F<A, G>::fn;
        default: return F<A, X>::fn;
      }
    };
    switch (a) {
      case kK: return second(K{});
      case kL: return second(L{});
      case kG: return second(G{});
      default: return second(X{});
    }
  }

  template <Op O> struct BinF { template <class A, class B> struct T { static constexpr IntFn fn = &Bin<O, A, B>; }; };
  template <Op O> struct DivF { template <class A, class B> struct T { static constexpr IntFn fn = &Div<O, A, B>; }; };
  template <CmpOp C> struct CmpF { template <class A, class B> struct T { static constexpr CondFn fn = &Cmp<C, A, B>; }; };

  template <Op O>
  static IntFn BinEntry(Kind a, Kind b) { return Pick2<BinF<O>::template T>(a, b); }

  static IntFn IntEntry(Node* n) {
    switch (n->op) {
      case Op::Const: return &IntConst;
      case Op::LLoad: return &IntLocal;
      case Op::GLoad: return &IntGlobal;
      case Op::CallUser: return &IntCall;
      case Op::Field:
      case Op::Index:
        if (Runtime::IsVarChain(n)) return &IntPeek;
        break;
      default: break;
    }
    if (n->kids.size() == 2 && n->op >= Op::IAdd && n->op <= Op::IShr) {
      const Kind a = KindOf(n->kids[0]), b = KindOf(n->kids[1]);
      switch (n->op) {
        case Op::IAdd: return BinEntry<Op::IAdd>(a, b);
        case Op::ISub: return BinEntry<Op::ISub>(a, b);
        case Op::IMul: return BinEntry<Op::IMul>(a, b);
        case Op::IAnd: return BinEntry<Op::IAnd>(a, b);
        case Op::IOr: return BinEntry<Op::IOr>(a, b);
        case Op::IXor: return BinEntry<Op::IXor>(a, b);
        case Op::IShl: return BinEntry<Op::IShl>(a, b);
        case Op::IShr: return BinEntry<Op::IShr>(a, b);
        case Op::IDiv:
        case Op::IMod: {
          const bool div = n->op == Op::IDiv;
          if (b == kK && n->kids[1]->k.tag() == Tag::Int && n->kids[1]->k.i() != 0 && n->kids[1]->k.i() != -1) {
            switch (a) {
              case kL: return div ? &DivConst<Op::IDiv, L> : &DivConst<Op::IMod, L>;
              case kG: return div ? &DivConst<Op::IDiv, G> : &DivConst<Op::IMod, G>;
              case kK: return div ? &DivConst<Op::IDiv, K> : &DivConst<Op::IMod, K>;
              default: return div ? &DivConst<Op::IDiv, X> : &DivConst<Op::IMod, X>;
            }
          }
          return div ? Pick2<DivF<Op::IDiv>::template T>(a, b) : Pick2<DivF<Op::IMod>::template T>(a, b);
        }
        default: break;
      }
    }
    if (n->op == Op::Conv && n->kids.size() == 1 && n->a >= static_cast<int32_t>(ConvKind::WrapS8) &&
        n->a <= static_cast<int32_t>(ConvKind::WrapU32)) {
      const bool leaf = KindOf(n->kids[0]) == kL;
      switch (WrapWidth(static_cast<ConvKind>(n->a))) {
        case IntWidth::S8: return leaf ? &Wrap<IntWidth::S8, L> : &Wrap<IntWidth::S8, X>;
        case IntWidth::U8: return leaf ? &Wrap<IntWidth::U8, L> : &Wrap<IntWidth::U8, X>;
        case IntWidth::S16: return leaf ? &Wrap<IntWidth::S16, L> : &Wrap<IntWidth::S16, X>;
        case IntWidth::U16: return leaf ? &Wrap<IntWidth::U16, L> : &Wrap<IntWidth::U16, X>;
        case IntWidth::S32: return leaf ? &Wrap<IntWidth::S32, L> : &Wrap<IntWidth::S32, X>;
        case IntWidth::U32: return leaf ? &Wrap<IntWidth::U32, L> : &Wrap<IntWidth::U32, X>;
        case IntWidth::Full: break;
      }
    }
    return &GeneralInt;
  }

  static CondFn CondEntry(Node* n) {
    if (n->op == Op::ICmp && n->kids.size() == 2) {
      const Kind a = KindOf(n->kids[0]), b = KindOf(n->kids[1]);
      switch (static_cast<CmpOp>(n->a)) {
        case CmpOp::Eq: return Pick2<CmpF<CmpOp::Eq>::template T>(a, b);
        case CmpOp::Ne: return Pick2<CmpF<CmpOp::Ne>::template T>(a, b);
        case CmpOp::Lt: return Pick2<CmpF<CmpOp::Lt>::template T>(a, b);
        case CmpOp::Le: return Pick2<CmpF<CmpOp::Le>::template T>(a, b);
        case CmpOp::Gt: return Pick2<CmpF<CmpOp::Gt>::template T>(a, b);
        case CmpOp::Ge: return Pick2<CmpF<CmpOp::Ge>::template T>(a, b);
      }
    }
    if (n->op == Op::LAnd && n->kids.size() == 2) return n->b ? &And<true> : &And<false>;
    if (n->op == Op::LOr && n->kids.size() == 2) return n->b ? &Or<true> : &Or<false>;
    if (n->op == Op::Not && n->kids.size() == 1 &&
        (n->kids[0]->op == Op::ICmp || n->kids[0]->op == Op::LAnd || n->kids[0]->op == Op::LOr))
      return &NotCond;
    return &GeneralCond;
  }

  static bool IntValued(const Node* n) {
    return (n->op >= Op::IAdd && n->op <= Op::IShr) ||
           (n->op == Op::Conv && n->a >= static_cast<int32_t>(ConvKind::WrapS8) &&
            n->a <= static_cast<int32_t>(ConvKind::WrapU32));
  }

  static ExecFn ExecEntry(Node* n) {
    switch (n->op) {
      case Op::Block: return &Block;
      case Op::If:
        if (n->kids.size() >= 2) return &If;
        break;
      case Op::While:
        if (n->kids.size() == 2) return n->kids[1]->op == Op::Block ? &While<true> : &While<false>;
        break;
      case Op::For:
        // counting up over a plain integer variable (the loader allows no other variable)
        if (n->a == 0 && n->b == 0 && n->kids.size() == 4 && (n->kids[0]->op == Op::LLoad || n->kids[0]->op == Op::GLoad))
          return n->kids[3]->op == Op::Block ? &ForUp<true> : &ForUp<false>;
        break;
      case Op::Eval:
        if (n->kids.size() == 1 && n->kids[0]->op == Op::CallUser) return &EvalCall;
        break;
      case Op::Assign: {
        if (n->b || n->kids.size() != 2) break;
        Node* t = n->kids[0];
        Node* rhs = n->kids[1];
        const bool local = t->op == Op::LLoad, global = t->op == Op::GLoad;
        if (IntValued(rhs)) {
          if (!local && !global) return &AssignIntPlace;
          if ((rhs->op == Op::IAdd || rhs->op == Op::ISub) && rhs->kids.size() == 2 && rhs->kids[0]->op == t->op &&
              rhs->kids[0]->a == t->a) {
            const bool add = rhs->op == Op::IAdd;
            if (rhs->kids[1]->op == Op::Const) {
              n->v1 = rhs->kids[1]->k.i();  // the step, kept with the statement
              return local ? (add ? &StepConst<L, true> : &StepConst<L, false>)
                           : (add ? &StepConst<G, true> : &StepConst<G, false>);
            }
            return local ? (add ? &StepBy<L, true> : &StepBy<L, false>) : (add ? &StepBy<G, true> : &StepBy<G, false>);
          }
          return local ? &AssignInt<L> : &AssignInt<G>;
        }
        if (local || global) {
          switch (KindOf(rhs)) {
            case kK: return local ? &AssignCopy<L, K> : &AssignCopy<G, K>;
            case kL: return local ? &AssignCopy<L, L> : &AssignCopy<G, L>;
            case kG: return local ? &AssignCopy<L, G> : &AssignCopy<G, G>;
            default: break;
          }
        }
        break;
      }
      default: break;
    }
    return &GeneralExec;
  }

  static int64_t Payload(const Node* k) {
    return k->op == Op::Const ? k->k.i() : (k->op == Op::LLoad || k->op == Op::GLoad) ? k->a : 0;
  }

  static void Prepare(Node& n) {
    if (!n.kids.empty()) {
      n.x0 = n.kids[0];
      n.v0 = Payload(n.x0);
    }
    if (n.kids.size() > 1) {
      n.x1 = n.kids[1];
      n.v1 = Payload(n.x1);
    }
    n.ifn = IntEntry(&n);
    n.cfn = CondEntry(&n);
    n.xfn = ExecEntry(&n);
    uint8_t facts = IntValued(&n) ? kFactIntValue : 0;
    bool intArgs = n.op == Op::CallUser;
    for (const Node* k : n.kids) {
      if (k->op == Op::RefExt) facts |= kFactExtRefs;
      if (!IntValued(k)) intArgs = false;
    }
    if (intArgs) facts |= kFactIntArgs;
    n.facts = facts;
  }
};

void PrepareProgram(const Program& p) {
  // the program is const for its users; its nodes' entries are set here once,
  // before any of them runs (Runtime::Load calls this under the program's once flag)
  // Only the nodes the program can run are prepared: those reached from the main
  // block and the routines' bodies, which are what the loader checks in a stored
  // form (a node of the pool that nothing refers to may hold anything). A node
  // several parents share is prepared once.
  std::unordered_set<const Node*> seen;
  std::vector<const Node*> todo{p.main};
  for (const Func& f : p.funcs) todo.push_back(f.body);
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (!n || !seen.insert(n).second) continue;
    FastPaths::Prepare(const_cast<Node&>(*n));
    for (const Node* k : n->kids) todo.push_back(k);
  }
  for (const Func& cf : p.funcs) {
    Func& f = const_cast<Func&>(cf);
    const size_t nargs = static_cast<size_t>(f.nparams), nl = static_cast<size_t>(f.nlocals);
    bool plain = nl >= nargs && f.initSlots.size() == f.initValues.size();
    for (size_t i = 0; plain && i < f.initSlots.size(); ++i)
      plain = !f.initValues[i].isHeap() && f.initSlots[i] >= f.nparams && f.initSlots[i] < f.nlocals;
    f.frameStartPlain = plain;
    f.frameStart.assign(plain ? nl - nargs : 0, Value());
    if (plain)
      for (size_t i = 0; i < f.initSlots.size(); ++i)
        f.frameStart[static_cast<size_t>(f.initSlots[i]) - nargs].SetScalar(f.initValues[i]);
  }
}

}  // namespace ps

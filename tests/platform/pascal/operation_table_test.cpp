// The operation table and the loader's checks that it drives: every operation
// number has a row (or is a free number the loader refuses), and a compiled
// form that breaks each kind of constraint a row states is refused, while the
// same form with the constraint kept loads.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "platform/pascal/Program.h"

using ps::Node;
using ps::Op;
using ps::Program;

namespace {

// A program with one global, one routine F(x) with two slots, one import, one
// external and one class; `stmt` adds the statement under test to the main block.
std::string Form(const std::function<Node*(Program&)>& stmt) {
  Program p;
  p.files = {"main"};
  p.nglobals = 1;
  p.imports.push_back({"X", 0});
  p.externals.push_back("E");
  p.externalClass.push_back(-1);
  p.classes.push_back({"TObject", -1, false, {}});
  ps::Func f;
  f.name = "F";
  f.nparams = 1;
  f.modes = {ps::PMode::Val};
  f.copyArg = {0};
  f.nlocals = 2;
  f.body = p.NewNode(Op::Block, {});
  p.funcs.push_back(f);
  p.main = p.NewNode(Op::Block, {});
  p.main->kids.push_back(stmt(p));
  return ps::SaveProgram(p);
}

// The loader's verdict: "" when the form loads, else its message.
std::string Load(const std::string& bytes) {
  try {
    ps::LoadProgram(bytes);
    return "";
  } catch (const ps::CompileError& e) {
    return e.msg;
  }
}

Node* Make(Program& p, Op op, int32_t a = 0, int32_t b = 0, std::vector<Node*> kids = {}) {
  Node* n = p.NewNode(op, {});
  n->a = a;
  n->b = b;
  n->kids = std::move(kids);
  return n;
}
Node* Int(Program& p, int64_t v) {
  Node* n = Make(p, Op::Const);
  n->k = ps::Value::Int(v);
  return n;
}
Node* Eval(Program& p, Node* e) { return Make(p, Op::Eval, 0, 0, {e}); }

}  // namespace

TEST(OperationTable, EveryNumberHasARowAndFreeNumbersAreRefused) {
  std::set<std::string> names;
  for (uint32_t n = 0; n <= ps::kLastOp + 1u; ++n) {
    const ps::OpInfo& info = ps::OpInfoOf(n);
    if (info.name) {
      EXPECT_EQ(static_cast<uint32_t>(info.op), n) << info.name;
      EXPECT_TRUE(names.insert(info.name).second) << "two rows named " << info.name;
      EXPECT_TRUE(info.maxKids == ps::kAnyKids || info.maxKids >= info.minKids) << info.name;
    }
    // a node of this number as the whole main block: only a free number is an unknown operation
    const std::string why = Load(Form([&](Program& p) { return Make(p, static_cast<Op>(n)); }));
    EXPECT_EQ(why.find("unknown operation") != std::string::npos, info.name == nullptr) << n << ": " << why;
  }
  // operations deleted from the format stay free
  for (uint32_t gone : {32u, 53u, 54u, 55u}) EXPECT_EQ(ps::OpInfoOf(gone).name, nullptr) << gone;
}

TEST(OperationTable, LoaderRefusesEachBrokenConstraint) {
  using Build = std::function<Node*(Program&, bool broken)>;
  const struct {
    const char* constraint;
    Build build;
    const char* why;
  } cases[] = {
      {"fewer kids than the minimum",
       [](Program& p, bool x) { return Eval(p, Make(p, Op::IAdd, 0, 0, x ? std::vector<Node*>{Int(p, 1)} : std::vector<Node*>{Int(p, 1), Int(p, 2)})); },
       "missing operands"},
      {"more kids than the maximum",
       [](Program& p, bool x) { return Eval(p, Make(p, Op::Neg, 0, 0, x ? std::vector<Node*>{Int(p, 1), Int(p, 2)} : std::vector<Node*>{Int(p, 1)})); },
       "too many operands"},
      {"flag", [](Program& p, bool x) { return Eval(p, Make(p, Op::LAnd, 0, x ? 2 : 1, {Int(p, 1), Int(p, 0)})); }, "bad flag"},
      {"global slot", [](Program& p, bool x) { return Eval(p, Make(p, Op::GLoad, x ? 1 : 0)); }, "global slot out of range"},
      {"local slot (the main block has none)",
       [](Program& p, bool x) { return x ? Eval(p, Make(p, Op::LLoad, 0)) : Make(p, Op::Nop); }, "local slot out of range"},
      {"external", [](Program& p, bool x) { return Eval(p, Make(p, Op::ExtLoad, x ? 1 : 0)); }, "variable index out of range"},
      {"routine", [](Program& p, bool x) { return Eval(p, Make(p, Op::ProcRef, x ? 1 : 0)); }, "routine index out of range"},
      {"import", [](Program& p, bool x) { return Eval(p, Make(p, Op::CallHost, x ? 1 : 0, -1)); }, "import index out of range"},
      {"class", [](Program& p, bool x) { return Eval(p, Make(p, Op::IsOp, x ? 1 : 0, 0, {Make(p, Op::Const)})); }, "class index out of range"},
      {"class or none", [](Program& p, bool x) { return Eval(p, Make(p, Op::CallHost, 0, x ? -2 : -1)); }, "class index out of range"},
      {"record field", [](Program& p, bool x) { return Eval(p, Make(p, Op::Field, x ? -1 : 0, 0, {Make(p, Op::GLoad)})); }, "bad field"},
      {"built-in", [](Program& p, bool x) { return Eval(p, Make(p, Op::CallBuiltin, x ? 100000 : static_cast<int32_t>(ps::Bi::Length), 0, {Make(p, Op::GLoad)})); }, "unknown built-in"},
      {"comparison", [](Program& p, bool x) { return Eval(p, Make(p, Op::ICmp, x ? 6 : 5, 0, {Int(p, 1), Int(p, 2)})); }, "bad comparison"},
      {"runtime-typed operation",
       [](Program& p, bool x) { return Eval(p, Make(p, Op::Generic, x ? static_cast<int32_t>(ps::GenOp::Shr) + 1 : 0, 0, {Int(p, 1), Int(p, 2)})); },
       "bad operation"},
      {"conversion",
       [](Program& p, bool x) { return Eval(p, Make(p, Op::Conv, x ? static_cast<int32_t>(ps::ConvKind::WrapU32) + 1 : 0, 0, {Int(p, 1)})); },
       "bad conversion"},
      {"argument count", [](Program& p, bool x) { return Eval(p, Make(p, Op::CallUser, 0, 0, x ? std::vector<Node*>{} : std::vector<Node*>{Int(p, 1)})); }, "argument count"},
      {"assignment to a constant",
       [](Program& p, bool x) { return Make(p, Op::Assign, 0, 0, {x ? Int(p, 1) : Make(p, Op::GLoad), Int(p, 2)}); }, "bad assignment target"},
      {"assignment to an external (stored through ExtStore)",
       [](Program& p, bool x) { return Make(p, Op::Assign, 0, 0, {Make(p, x ? Op::ExtLoad : Op::GLoad), Int(p, 2)}); }, "bad assignment target"},
      {"loop variable",
       [](Program& p, bool x) { return Make(p, Op::For, 0, 0, {x ? Make(p, Op::Field, 0, 0, {Make(p, Op::GLoad)}) : Make(p, Op::GLoad), Int(p, 1), Int(p, 2), Make(p, Op::Nop)}); },
       "bad loop variable"},
      {"loop variable kind", [](Program& p, bool x) { return Make(p, Op::For, 0, x ? 3 : 2, {Make(p, Op::GLoad), Int(p, 1), Int(p, 2), Make(p, Op::Nop)}); }, "bad operand kind"},
      {"case range label without bounds",
       [](Program& p, bool x) {
         Node* range = Make(p, Op::Range, 0, 0, x ? std::vector<Node*>{} : std::vector<Node*>{Int(p, 1), Int(p, 3)});
         return Make(p, Op::Case, 0, 0, {Int(p, 2), Make(p, Op::CaseArm, 0, 0, {range, Make(p, Op::Nop)})});
       },
       "bad case label"},
      {"handler that is not an arm",
       [](Program& p, bool x) { return Make(p, Op::TryExcept, 0, 0, {Make(p, Op::Nop), x ? Make(p, Op::Nop) : Make(p, Op::OnArm, -1, -1, {Make(p, Op::Nop)})}); },
       "bad handler"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(Form([&](Program& p) { return c.build(p, false); })), "") << c.constraint << " (kept)";
    const std::string why = Load(Form([&](Program& p) { return c.build(p, true); }));
    EXPECT_NE(why.find(c.why), std::string::npos) << c.constraint << ": " << why;
    EXPECT_EQ(why.rfind("Invalid compiled script: ", 0), 0u) << c.constraint << ": " << why;
  }
}

TEST(OperationTable, OnlyTheNodesAProgramCanRunArePrepared) {
  // A stored form may carry nodes nothing refers to; the loader checks only what
  // the main block and the routines reach, so only those get their entries. A
  // node nothing refers to, of any shape (here a field read without its record
  // and an addition without operands), is never looked at.
  Program p;
  p.files = {"main"};
  p.nglobals = 1;
  Node* stray = Make(p, Op::Field);
  Node* strayAdd = Make(p, Op::IAdd);
  Node* shared = Int(p, 7);
  Node* sum = Make(p, Op::IAdd, 0, 0, {shared, shared});
  p.main = Make(p, Op::Block, 0, 0, {Make(p, Op::Assign, 0, 0, {Make(p, Op::GLoad), sum})});
  const auto before = [](const Node* n) { return std::make_tuple(n->ifn, n->cfn, n->xfn); };
  const auto strayEntries = before(stray), strayAddEntries = before(strayAdd), sumEntries = before(sum);
  ps::PrepareProgram(p);
  EXPECT_EQ(before(stray), strayEntries);
  EXPECT_EQ(before(strayAdd), strayAddEntries);
  EXPECT_NE(before(sum), sumEntries);  // the reached addition got the entry of its shape
}

TEST(OperationTable, ChildrenSharedBySeveralParentsAreCheckedOnce) {
  // Additions each of whose operands is the one before: twenty make a tree of
  // 2^21 nodes out of 22 (it loads), sixty one the evaluator would walk for ever
  // (refused, in a time that grows with the form's size). A chain deeper than a
  // routine may nest, or a shared node that breaks a rule for the frame of one of
  // the roots reaching it, is refused too.
  const auto chain = [](Program& p, int length, Node* leaf) {
    Node* n = leaf;
    for (int i = 0; i < length; ++i) n = Make(p, Op::IAdd, 0, 0, {n, n});
    return n;
  };
  EXPECT_EQ(Load(Form([&](Program& p) { return Eval(p, chain(p, 20, Int(p, 1))); })), "");
  EXPECT_NE(Load(Form([&](Program& p) { return Eval(p, chain(p, 60, Int(p, 1))); })).find("tree too large"),
            std::string::npos);
  EXPECT_NE(Load(Form([&](Program& p) { return Eval(p, chain(p, ps::kMaxTreeDepth, Int(p, 1))); })).find("nesting too deep"),
            std::string::npos);
  // a local slot the routine F (two slots) has, shared by F's body and the main block (no locals)
  EXPECT_NE(Load(Form([&](Program& p) {
              Node* local = Make(p, Op::LLoad, 1);
              p.funcs[0].body->kids.push_back(Eval(p, chain(p, 3, local)));
              return Eval(p, chain(p, 3, local));
            })).find("slot out of range"),
            std::string::npos);
}

// Stage 2, the compiler's parser, shared by its stage files. In: the lexer's
// tokens and the host declaration units (Compiler.h). Out: a resolved Program
// (Program.h): one pass reads tokens, resolves names, checks types, folds
// constants and builds the program's nodes. Internal to the compiler
// (Compiler.h is its interface):
//   CompilerDecl.cpp   scopes, types, classes, const/type/var sections, routines, the program
//   CompilerStmt.cpp   statements
//   CompilerExpr.cpp   expressions: the operator table, conversions, names, members, calls
//   CompilerCalls.cpp  the built-in routines (Length, Copy, Inc, ...)
//   CompilerUnits.cpp  host declaration units, the cache of them and the compile entry points
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/pascal/Compiler.h"
#include "platform/pascal/Runtime.h"
#include "platform/pascal/Utf8.h"

namespace ps::compiler {

// An expression being compiled: its node and static type.
struct Ex {
  Ex() = default;
  Ex(Node* node, Type* type) : n(node), t(type) {}
  Node* n = nullptr;
  Type* t = nullptr;
  enum Kind { Val, TypeRef, Prop } kind = Val;
  // property access (not yet read): self + index nodes, member
  const Member* prop = nullptr;
  std::vector<Node*> propArgs;
  // lvalue information
  bool lv = false;
  bool ext = false;
  bool isConst = false;
};

// How Binary builds the node of an operator.
enum class OperatorForm : uint8_t {
  None,     // not a binary operator
  Arith,    // + - *: integer or real operation, '+' also joins strings; sets and variants at run time
  Divide,   // '/': always real (currency and variants at run time)
  Integer,  // div mod shl shr: integers only (variants at run time)
  Logical,  // and or xor: boolean (short-circuit and/or) or bitwise on integers
  Compare,  // = <> < <= > >=: typed comparison of the operands' kind
  In,       // set membership
  Is,       // class test: the right operand is a class name
  As,       // class cast: the right operand is a class name
};

// One row of the operator table.
struct OperatorInfo {
  const char* text;  // as written, for messages
  uint8_t prec;      // priority: 1 relational, 2 additive, 3 multiplicative; 0 not an operator
  bool rightAssoc;   // false for every operator of the dialect
  OperatorForm form;
  Op intOp;          // node on integers (InSet/IsOp/AsOp for their forms)
  Op floatOp;        // node on reals
  Op boolOp;         // node on booleans (logical operators)
  GenOp gen;         // runtime-typed operation (Generic)
  CmpOp cmp;         // comparison (Compare form)
};

// The operator table's row for `op` (BinOp::None gives a row with prec 0).
const OperatorInfo& OperatorOf(BinOp op);

class Parser {
 public:
  Parser(std::vector<Token> toks, Unit* own, const Unit* lookupBase, Program* prog, bool importMode)
      : t_(std::move(toks)), own_(own), base_(lookupBase), prog_(prog), import_(importMode) {}

  // builtin types of the base unit
  static void AddBaseTypes(Unit& u);

  void ParseImport();
  void ParseProgram(const std::vector<LocalDecl>& locals);

  std::vector<CompilerMessage> warnings;

 private:
  // --- token helpers
  const Token& Cur() const { return t_[p_]; }
  const Token& Peek(int k = 1) const { return t_[std::min(p_ + static_cast<size_t>(k), t_.size() - 1)]; }
  bool IsSym(Punct s) const { return Cur().kind == TokKind::Sym && Cur().punct == s; }
  bool IsKw(Kw k) const { return Cur().kind == TokKind::Ident && Cur().kw == k; }
  bool IsId(const char* lower) const { return Cur().kind == TokKind::Ident && Cur().kw == Kw::None && Cur().lower == lower; }
  void Adv() { if (p_ + 1 < t_.size()) ++p_; }
  [[noreturn]] void Fail(const std::string& m) { throw CompileError{m, Cur().pos}; }
  [[noreturn]] void FailAt(const std::string& m, Pos p) { throw CompileError{m, p}; }
  void Expect(Punct s) {
    if (!IsSym(s)) Fail(std::string("'") + PunctText(s) + "' expected");
    Adv();
  }
  void ExpectKw(Kw k, const char* name) {
    if (!IsKw(k)) Fail(std::string("'") + name + "' expected");
    Adv();
  }
  bool AcceptSym(Punct s) { if (IsSym(s)) { Adv(); return true; } return false; }
  bool AcceptKw(Kw k) { if (IsKw(k)) { Adv(); return true; } return false; }
  std::string Ident() {
    if (Cur().kind != TokKind::Ident || (Cur().kw != Kw::None && Cur().kw != Kw::String))
      Fail("Identifier expected");
    std::string s = Cur().text;
    Adv();
    return s;
  }
  // identifiers that may follow a '.' (keywords allowed as member names)
  std::string MemberIdent() {
    if (Cur().kind != TokKind::Ident) Fail("Identifier expected");
    std::string s = Cur().text;
    Adv();
    return s;
  }

  // --- symbols
  const Sym* Lookup(const std::string& lower) const;
  void Declare(const std::string& name, Sym s, Pos at);
  Type* NewType(TK k, const std::string& name = {}) {
    own_->types.emplace_back();
    Type* t = &own_->types.back();
    t->k = k;
    t->name = name;
    return t;
  }
  Type* Builtin(const char* lower) const {
    const Sym* s = Lookup(lower);
    return s ? s->t : nullptr;
  }
  Type* TInt() const { return tInt_; }

  // --- declarations
  void TypeSection();
  void ConstSection();
  void VarSection(bool global);
  Type* ParseType(const std::string& name, bool allowUnknown, bool* unknown = nullptr);
  Type* ParseClass(const std::string& name, bool isInterface);
  Sig* ParseParams(bool allowUnknown, bool* unknown);
  void RoutineDecl(bool import);

  // --- statements
  Node* Statement();
  Node* Compound();
  Node* StatementList(Kw end1, Kw end2 = Kw::None);
  Node* Assignment(Ex lhs, Pos at);
  Node* ForStmt();
  Node* CaseStmt();
  Node* TryStmt();

  // --- expressions
  Ex Expression();
  // an expression without relational operators (subrange bounds)
  Ex SimpleExpr();
  // operand and operators of priority minPrec and above (see the operator table)
  Ex Climb(int minPrec);
  Ex ClassOperator(const OperatorInfo& info, Ex l, Pos at);
  Ex Factor();
  // A factor after a multiplicative operator may carry a sign: a * -b.
  Ex SignedFactor();
  Ex Negate(Ex l, Pos at);
  Ex Designator();
  Ex Postfix(Ex e);
  Ex IdentExpr(const Token& id);
  Ex CallRoutine(const Sym& s, const std::string& name, Pos at, bool hasParens);
  Ex CallBuiltin(Bi id, const std::string& name, Pos at);
  std::vector<Node*> Args(const Sig& sig, Pos at, std::vector<Node*> pre = {});
  Ex ReadProp(Ex e);
  Ex Member(Ex obj, const std::string& name, Pos at);
  Node* Coerce(Ex e, Type* target, Pos at, const char* what = nullptr);
  Node* Store(Ex e, Type* target, Pos at);
  Node* RefOf(Ex e, Pos at);
  Ex Binary(BinOp op, Ex l, Ex r, Pos at);
  Ex Rval(Ex e) { return e.kind == Ex::Prop ? ReadProp(std::move(e)) : e; }
  Value ConstValue(Ex e, Pos at);
  // The value of a typed constant or an initialised variable of type t:
  // (a, b, c) for a static array (nested per dimension), (F1: a; F2: b) for a
  // record, else a constant expression.
  Value TypedConstValue(Type* t);
  Node* ConstNode(Value v, Pos at) {
    Node* n = prog_->NewNode(Op::Const, at);
    n->k = std::move(v);
    return n;
  }
  Ex ConstEx(Value v, Type* t, Pos at) {
    Ex e;
    e.n = ConstNode(std::move(v), at);
    e.t = t;
    e.isConst = true;
    return e;
  }
  int ClassIndex(ClassInfo* c);
  int ImportIndex(const std::string& name, int nargs);
  Value DefaultValue(Type* t);
  int NewLocal(Type* t);
  Node* Convert(Node* n, ConvKind k, Pos at) {
    Node* c = prog_->NewNode(Op::Conv, at);
    c->a = static_cast<int32_t>(k);
    c->kids.push_back(n);
    return c;
  }

  bool IsOrdinal(const Type* t) const {
    return t && (t->k == TK::Int || t->k == TK::Enum || t->k == TK::Bool || t->k == TK::Char);
  }
  bool IsNumeric(const Type* t) const { return t && (t->k == TK::Int || t->k == TK::Float || t->k == TK::Cur); }
  bool IsStrLike(const Type* t) const { return t && (t->k == TK::Str || t->k == TK::Char); }
  bool IsValueAggregate(const Type* t) const { return t && (t->k == TK::Record || t->k == TK::SArray); }

  std::vector<Token> t_;
  size_t p_ = 0;
  Unit* own_;
  const Unit* base_;
  Program* prog_;
  bool import_;
 public:
  bool shortCircuit_ = true;
 private:
  Type* tInt_ = nullptr;
  Type* tFloat_ = nullptr;
  Type* tStr_ = nullptr;
  Type* tBool_ = nullptr;
  Type* tChar_ = nullptr;
  Type* tVar_ = nullptr;
  Type* tNil_ = nullptr;
  Type* tCur_ = nullptr;

  // routine being compiled
  struct FuncCtx {
    Func* f = nullptr;
    int index = -1;
    Sig* sig = nullptr;
    std::string lowerName;
    std::vector<std::unordered_map<std::string, Sym>> scopes;
    int nlocals = 0;
  };
  FuncCtx* fn_ = nullptr;
  int loopDepth_ = 0;
  int nest_ = 0;  // nesting of statements and expressions, bounded to protect the stack
  int exceptDepth_ = 0;
  std::vector<int> excSlots_;  // slots of 'on E' variables in scope
  std::unordered_map<std::string, int> importIdx_;
  std::unordered_map<std::string, int> classIdx_;
  struct Pending { int index; Sig* sig; Pos at; };
  std::unordered_map<std::string, Pending> forwards_;
  // variables declared in var sections, for the "never used" hint
  struct DeclaredVar { std::string name; Pos at; int func; int slot; };
  std::vector<DeclaredVar> declaredVars_;
  std::set<std::pair<int, int>> usedVars_;  // (routine index or -1 for globals, slot)
  void MarkUsed(const Sym& s) { usedVars_.insert({s.global ? -1 : (fn_ ? fn_->index : -1), s.index}); }
  void HintUnused(int func) {
    for (auto& d : declaredVars_)
      if (d.func == func && !usedVars_.count({func, d.slot})) {
        CompilerMessage m;
        m.kind = CompilerMessage::Hint;
        m.text = "Variable '" + d.name + "' never used";
        m.file = d.at.file < prog_->files.size() ? prog_->files[d.at.file] : std::string();
        m.row = d.at.line;
        m.col = d.at.col;
        warnings.push_back(m);
      }
  }
  struct WithEntry { Type* t = nullptr; Node* base = nullptr; bool lv = false; };
  std::vector<WithEntry> withs_;  // open 'with' scopes, innermost last
  struct Shadow { std::string name; Sym old; bool had; };
  std::vector<Shadow> excShadow_;  // names hidden by 'on E' variables of the main block

  void InitTypes() {
    tInt_ = Builtin("integer");
    tFloat_ = Builtin("double");
    tStr_ = Builtin("string");
    tBool_ = Builtin("boolean");
    tChar_ = Builtin("char");
    tVar_ = Builtin("variant");
    tNil_ = Builtin("$nil");
    tCur_ = Builtin("currency");
  }

 public:
  void Init() { InitTypes(); }
};

}  // namespace ps::compiler

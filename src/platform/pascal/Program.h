// Program: the resolved form a script compiles to and the VM executes, between
// the compiler (Compiler.h, which builds it) and the runtime (Runtime.h, which
// runs it). A program is a tree of nodes per routine plus its tables: every
// name is resolved to a slot or table index; host routines are referenced by
// name through the import table and bound when the program is loaded. The
// operations, what their fields index and how many children they take are in
// one table (OpInfoOf), read by the loader's checks, the constant folder and
// the tests. The compiled form is the serialisation of this structure
// (SaveProgram / LoadProgram, Program.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pascal/Position.h"
#include "platform/pascal/Value.h"

namespace ps {

// Operation of a node. Expressions yield a value; statements yield control
// flow; parts (Range, CaseArm, OnArm) are read only by their parent. The
// numbers are part of the compiled form: they are written out explicitly and
// never reused; numbers of deleted operations (32, 53, 54, 55) stay free and a
// form that uses one is refused. What each operation's fields and children
// hold is in its row of the operation table (OpInfoOf), which the loader
// checks forms against.
enum class Op : uint16_t {
  // expressions
  Const = 0,        // k
  GLoad = 1,        // globals[a]
  LLoad = 2,        // frame[a]
  RLoad = 3,        // *frame[a] (var parameter)
  ExtLoad = 4,      // pointer-bound variable a
  Field = 5,        // kids[0].fields[a]
  Index = 6,        // kids[0][kids[1]], array element with bounds check
  StrIndex = 7,     // kids[0][kids[1]], character of a string
  Neg = 8, Not = 9, BitNot = 10,
  IAdd = 11, ISub = 12, IMul = 13, IDiv = 14, IMod = 15, IAnd = 16, IOr = 17, IXor = 18, IShl = 19, IShr = 20,
  FAdd = 21, FSub = 22, FMul = 23, FDiv = 24,
  SConcat = 25,     // string concatenation (operands converted to string)
  LAnd = 26, LOr = 27,  // boolean and/or, short-circuit when b=1
  BXor = 28,        // boolean xor
  ICmp = 29, FCmp = 30, SCmp = 31,  // comparison, a = CmpOp
  Generic = 33,     // runtime-typed binary operation, a = GenOp (variants, currency, mixed)
  GenCmp = 34,      // runtime-typed comparison, a = CmpOp
  InSet = 35,       // kids[0] in kids[1]
  SetCons = 36,     // kids: elements, a range is a Range node
  Range = 37,       // kids[0]..kids[1] inside SetCons and case labels
  ArrCons = 38,     // open array constructor, kids elements
  IsOp = 39,        // kids[0] is class a
  AsOp = 40,        // kids[0] as class a
  Conv = 41,        // kids[0] converted, a = ConvKind
  CallUser = 42,    // funcs[a](kids)
  CallHost = 43,    // imports[a](kids), b = static class index of an object result or -1; k = 1: kids[0] is self
  CallBuiltin = 44, // builtin a(kids), b = operand kind for some (Inc/Dec, SetLength, ...)
  CallProcVar = 45, // kids[0] procedure value called with kids[1..]
  ProcRef = 46,     // procedure value of funcs[a]; kids[0] optional self
  RefG = 47, RefL = 48, RefR = 49, RefExt = 50,  // reference to storage for var parameters
  RefIndex = 51, RefField = 52,  // (container ref/expr, index/field) references
  // statements
  Block = 56,       // kids in order
  Assign = 57,      // kids[0] = lvalue, kids[1] = value; b=1: copy value type
  AppendStr = 58,   // kids[0] := kids[0] + kids[1] done in place; b=1: kids[0] is held while kids[1] runs
  ExtStore = 59,    // pointer-bound variable a := kids[0]; b=1: a := a + kids[0], appended in place
  PropSet = 60,     // host setter imports[a](kids) (self, indexes..., value)
  StrSetChar = 61,  // kids[0] string lvalue, kids[1] index, kids[2] char
  Eval = 62,        // evaluate kids[0] for its effect
  If = 63,          // kids[0] cond, kids[1] then, kids[2] else (optional)
  While = 64,       // kids[0] cond, kids[1] body
  Repeat = 65,      // kids[0] body, kids[1] cond
  For = 66,         // kids[0] var ref, kids[1] from, kids[2] to, kids[3] body; a=1 downto, b = 1 char, 2 boolean variable
  Case = 67,        // kids[0] selector, then CaseArm nodes, last optional else (b=1); a=1 string labels
  CaseArm = 68,     // kids[0..n-2] labels (values or Range), kids[n-1] body
  Break = 69, Continue = 70, Exit = 71,
  TryExcept = 72,   // kids[0] body, then OnArm nodes, b=1 when an else part is last
  OnArm = 73,       // a = class index (-1 = any), b = slot for E or -1 (k = 1: a global slot), kids[0] body
  TryFinally = 74,  // kids[0] body, kids[1] finally part
  Raise = 75,       // kids[0] exception object, or none for re-raise
  Nop = 76,
};
// Highest operation number.
constexpr uint16_t kLastOp = static_cast<uint16_t>(Op::Nop);

// What a node's `a` or `b` field holds, as the loader checks it.
enum class Operand : uint8_t {
  Unused,       // not read
  Flag,         // 0 or 1
  Global,       // a global slot
  Local,        // a slot of the routine's frame
  External,     // a pointer-bound variable
  Func,         // a script routine
  Import,       // a host routine
  Class,        // a class
  ClassOrNone,  // a class, or -1
  FieldIndex,   // a field of a record (>= 0; the container is checked at run time)
  Builtin,      // a built-in routine (Bi)
  Cmp,          // a CmpOp
  Gen,          // a GenOp
  Conv,         // a ConvKind
  Special,      // checked by the operation's own rule (see LoadProgram)
};

// Role of an operation in the tree.
enum class OpKind : uint8_t { Expr, Stmt, Part };

// Rules an operation's children follow, beyond their number.
enum OpRule : uint8_t {
  kRuleNone = 0,
  kKid0Variable = 1,      // kids[0] is a variable the evaluator can take the address of
  kKid0NotExternal = 2,   // ... and not a pointer-bound one
  kFoldable = 4,          // may be evaluated at compile time when its operands are constants
};

// One row of the operation table.
struct OpInfo {
  Op op;
  const char* name;   // nullptr: a free number (a deleted operation)
  OpKind kind;
  uint8_t minKids;
  uint8_t maxKids;    // kAnyKids: no upper bound
  Operand a;
  Operand b;
  uint8_t rules;      // OpRule bits
};
constexpr uint8_t kAnyKids = 255;

// The table's row for operation number `op` (a row with a null name for a free
// number or one past kLastOp).
const OpInfo& OpInfoOf(uint32_t op);
inline const OpInfo& OpInfoOf(Op op) { return OpInfoOf(static_cast<uint32_t>(op)); }

enum class CmpOp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

// Built-in routine ids (CallBuiltin a): shared by the compiler that emits
// them, the loader that checks them and the evaluator that runs them.
enum class Bi : int32_t {
  Length, SetLength, Copy, Pos, Delete, Insert, Chr, Ord, Succ, Pred, Inc, Dec, Low, High,
  Abs, Sqr, Assigned, Str2, Exclude, Include, FreeObj, ExcMessage, ExcCreate, ClassNameOf,
  Round, Trunc, Writeln,
  SizeOf,  // folded to a constant (or Length * element size) by the compiler, never run
};

// Runtime-typed binary operations.
enum class GenOp : uint8_t { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr };

// Conversions inserted by the compiler.
enum class ConvKind : uint8_t {
  IntToFloat, IntToCur, FloatToCur, CurToFloat, CharToStr, ToStr, ToInt, ToFloat,
  ToBool, ToCur, ToChar, ToVariant, ValueCopy, StrToChar, ToObj, ToInt32,
  // an integer stored into a narrow location, wrapped to its width
  WrapS8, WrapU8, WrapS16, WrapU16, WrapS32, WrapU32,
};

// Storage width of an integer type. Full is 64 bits (Int64 and untyped values);
// the others are the narrow types, whose locations keep only their own bits.
enum class IntWidth : uint8_t { Full, S8, U8, S16, U16, S32, U32 };

inline ConvKind WrapConv(IntWidth w) {
  return static_cast<ConvKind>(static_cast<int>(ConvKind::WrapS8) + static_cast<int>(w) - 1);
}

// Two's-complement truncation of v to width w: the low bits are kept, sign- or
// zero-extended (odd widths are the signed ones); Full returns v.
inline int64_t WrapInt(IntWidth w, int64_t v) {
  static constexpr uint8_t kShift[] = {0, 56, 56, 48, 48, 32, 32};
  const unsigned sh = kShift[static_cast<unsigned>(w)];
  const uint64_t up = static_cast<uint64_t>(v) << sh;
  return (static_cast<unsigned>(w) & 1u) ? static_cast<int64_t>(up) >> sh : static_cast<int64_t>(up >> sh);
}

inline IntWidth WrapWidth(ConvKind k) {
  return static_cast<IntWidth>(static_cast<int>(k) - static_cast<int>(ConvKind::WrapS8) + 1);
}

class Runtime;
struct Node;

// Entries of the evaluator for one node: its value as an integer, as a
// condition, and its run as a statement (the statement's Flow). A node starts
// with the general entries (which look at its operation and its children on
// every run); when a program is bound for its first run (PrepareProgram) each
// node gets the entry made for its shape, such as "global plus constant" or
// "while over an integer comparison". An entry computes exactly what the
// general one would. They are not part of the compiled form.
using IntFn = int64_t (*)(Runtime&, Node*);
using CondFn = bool (*)(Runtime&, Node*);
using ExecFn = int (*)(Runtime&, Node*);
int64_t GeneralInt(Runtime& rt, Node* n);
bool GeneralCond(Runtime& rt, Node* n);
int GeneralExec(Runtime& rt, Node* n);

// Facts about a node the evaluator reads on its paths (set with the entries).
enum NodeFact : uint8_t {
  kFactIntValue = 1,  // an integer operation or a wrap to a narrow integer: its value is IntFn's
  kFactExtRefs = 2,   // a call with an external passed to a var parameter
  kFactIntArgs = 4,   // a call of a script routine whose arguments all have kFactIntValue
};

struct Node {
  Op op = Op::Nop;
  uint8_t facts = 0;  // NodeFact bits
  int32_t a = 0;
  int32_t b = 0;
  Pos pos;
  Value k;
  std::vector<Node*> kids;
  IntFn ifn = &GeneralInt;
  CondFn cfn = &GeneralCond;
  ExecFn xfn = &GeneralExec;
  // Read by the entries: the first two children, and what a child that is a
  // constant, a local or a global holds in place of it (the constant, or the
  // slot), so that such an operand is read without visiting the child.
  Node* x0 = nullptr;
  Node* x1 = nullptr;
  int64_t v0 = 0;
  int64_t v1 = 0;
};

// Mode of a parameter.
enum class PMode : uint8_t { Val, Var, Const, Out };

// A script routine.
struct Func {
  std::string name;
  int nparams = 0;
  std::vector<PMode> modes;     // one per parameter
  std::vector<uint8_t> copyArg; // 1 when a value parameter of record/static array type must be copied
  int nlocals = 0;              // parameters + result + locals
  int resultSlot = -1;          // -1 for procedures
  std::vector<int32_t> initSlots;     // locals that start from a template (records, arrays)
  std::vector<Value> initValues;
  Node* body = nullptr;
  Pos pos;
  // Set by PrepareProgram (not part of the compiled form): when no template
  // needs a fresh copy, the value each slot after the parameters starts from
  // (Empty or a template), so that a call sets up its frame in one pass.
  std::vector<Value> frameStart;
  bool frameStartPlain = false;
};

// A host routine the program calls, bound by name at load.
struct Import {
  std::string name;  // "Name" or "Class.Member" (a property setter ends in "=")
  int nargs = 0;
};

// A class known to the program (for is/as/on and object results).
struct ClassRt {
  std::string name;
  int parent = -1;
  bool isInterface = false;
  std::vector<int> interfaces;  // implemented interfaces (indices below this class's)
};

struct Program {
  Program();
  // Identity of this program in the process (procedure values remember it).
  uint64_t id;
  std::deque<Node> pool;  // owns every node; a deque keeps their addresses
  std::vector<Func> funcs;
  std::vector<Import> imports;
  std::vector<std::string> externals;  // pointer-bound variable names
  std::vector<int> externalClass;      // class index of an object variable, or -1
  std::vector<ClassRt> classes;
  std::vector<std::string> files;      // source names, index 0 = main script
  int nglobals = 0;
  std::vector<int32_t> ginitSlots;
  std::vector<Value> ginitValues;
  Node* main = nullptr;

  Node* NewNode(Op op, Pos p) {
    pool.emplace_back();
    Node* n = &pool.back();
    n->op = op;
    n->pos = p;
    return n;
  }
  // Index of the named class (case-insensitive), or -1.
  int FindClass(const std::string& name) const;
  // PrepareProgram has run (once per program, before its first run).
  mutable std::once_flag prepared;
};

// Gives every node of `p` the evaluator entries made for its shape. Runs once
// per program (Runtime::Load calls it), before any of its nodes runs; a
// program whose nodes are never prepared runs the same through the general
// entries.
void PrepareProgram(const Program& p);

// Deepest tree of nodes a routine body (or the main block) may be. The compiler
// refuses deeper code and the loader refuses deeper compiled forms: what
// compiles always loads.
constexpr int kMaxTreeDepth = 5000;
// The first node found below `root` deeper than `maxDepth` levels (root is
// level 1), or nullptr.
const Node* NodeBeyondDepth(const Node* root, int maxDepth);

// Serialises a program to its compiled form.
std::string SaveProgram(const Program& p);
// Reads a compiled form, checking magic, version, checksum and every index.
// Throws CompileError (at position 0) with a clear message when it is refused.
std::unique_ptr<Program> LoadProgram(const std::string& bytes);

}  // namespace ps

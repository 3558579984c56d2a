// Program: the resolved form a script compiles to and the VM executes. Every
// name is resolved to a slot or table index; host routines are referenced by
// name through the import table and bound when the program is loaded. The
// compiled form is the serialisation of this structure.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/pascal/Position.h"
#include "platform/pascal/Value.h"

namespace ps {

// Operation of a node. Expressions yield a value; statements yield control flow.
enum class Op : uint16_t {
  // expressions
  Const,       // k
  GLoad,       // globals[a]
  LLoad,       // frame[a]
  RLoad,       // *frame[a] (var parameter)
  ExtLoad,     // pointer-bound variable a
  Field,       // kids[0].fields[a]
  Index,       // kids[0][kids[1]], array element with bounds check
  StrIndex,    // kids[0][kids[1]], character of a string
  Neg, Not, BitNot,
  IAdd, ISub, IMul, IDiv, IMod, IAnd, IOr, IXor, IShl, IShr,
  FAdd, FSub, FMul, FDiv,
  SConcat,     // string concatenation (operands converted to string)
  LAnd, LOr,   // boolean and/or, short-circuit when b=1
  BXor,        // boolean xor
  ICmp, FCmp, SCmp, BCmp,  // comparison, a = CmpOp
  Generic,     // runtime-typed binary operation, a = GenOp (variants, currency, mixed)
  GenCmp,      // runtime-typed comparison, a = CmpOp
  InSet,       // kids[0] in kids[1]
  SetCons,     // kids: elements, a range is a Range node
  Range,       // kids[0]..kids[1] inside SetCons
  ArrCons,     // open array constructor, kids elements
  IsOp,        // kids[0] is class a
  AsOp,        // kids[0] as class a
  Conv,        // kids[0] converted, a = ConvKind
  CallUser,    // funcs[a](kids)
  CallHost,    // imports[a](kids), b = static class index of an object result or -1
  CallBuiltin, // builtin a(kids)
  CallProcVar, // kids[0] procedure value called with kids[1..]
  ProcRef,     // procedure value of funcs[a]; kids[0] optional self
  RefG, RefL, RefR, RefExt,  // reference to storage for var parameters
  RefIndex, RefField, RefStrIdx,  // (container ref/expr, index/field) references
  NewRecord,   // fresh copy of template k
  ExcObject,   // the exception currently handled (for bare raise / on E)
  // statements
  Block,       // kids in order
  Assign,      // kids[0] = lvalue, kids[1] = value; b=1: copy value type
  AppendStr,   // kids[0] := kids[0] + kids[1] done in place; b=1: kids[0] is held while kids[1] runs
  ExtStore,    // pointer-bound variable a := kids[0]; b=1: a := a + kids[0], appended in place
  PropSet,     // host setter imports[a](kids) (self, indexes..., value)
  StrSetChar,  // kids[0] string lvalue, kids[1] index, kids[2] char
  Eval,        // evaluate kids[0] for its effect
  If,          // kids[0] cond, kids[1] then, kids[2] else (optional)
  While,       // kids[0] cond, kids[1] body
  Repeat,      // kids[0] body, kids[1] cond
  For,         // kids[0] var ref, kids[1] from, kids[2] to, kids[3] body; a=1 downto
  Case,        // kids[0] selector, then CaseArm nodes, last optional else (b=1)
  CaseArm,     // kids[0..n-2] labels (values or Range), kids[n-1] body
  Break, Continue, Exit,
  TryExcept,   // kids[0] body, then OnArm nodes, b=1 when an else part is last
  OnArm,       // a = class index (-1 = any), b = local slot for E or -1, kids[0] body
  TryFinally,  // kids[0] body, kids[1] finally part
  Raise,       // kids[0] exception object, or none for re-raise
  Nop,
};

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

struct Node {
  Op op = Op::Nop;
  int32_t a = 0;
  int32_t b = 0;
  Pos pos;
  Value k;
  std::vector<Node*> kids;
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
};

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

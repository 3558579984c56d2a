// Stage 2, the compiler's interface. In: script text (through the lexer) and
// declaration text of host units. Out: a resolved Program, or CompileError and
// messages. Host declarations are parsed into Units that are immutable once
// built and shared by every engine of the process. The parser itself is in
// Parser.h and the Compiler*.cpp stage files.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pascal/Lexer.h"
#include "platform/pascal/Program.h"

namespace ps {

// Kind of a compile-time type.
enum class TK : uint8_t {
  Void, Int, Float, Cur, Bool, Char, Str, Variant, Enum, Set, Record, SArray, DArray,
  OpenArray, ArrayOfConst, Class, Intf, ProcT, Nil,
};

struct Type;
struct ClassInfo;

struct Param {
  std::string name;
  Type* t = nullptr;  // nullptr: untyped
  PMode mode = PMode::Val;
  bool hasDefault = false;
  Value def;
};

struct Sig {
  std::vector<Param> params;
  Type* result = nullptr;  // nullptr for procedures
};

struct Type {
  TK k = TK::Void;
  std::string name;
  int64_t lo = 0, hi = 0;            // ordinal range, static array bounds
  IntWidth width = IntWidth::Full;   // integers: stores wrap to this width
  Type* elem = nullptr;              // element of arrays, base of sets
  std::vector<std::pair<std::string, Type*>> fields;  // records (lower-case names)
  std::vector<std::string> fieldNames;                // as written
  ClassInfo* cls = nullptr;          // classes and interfaces
  Sig* sig = nullptr;                // procedural types
  bool ofObject = false;             // method pointer
};

// A member of a host class.
struct Member {
  enum Kind { Method, Ctor, Prop } kind = Method;
  std::string name;
  Sig* sig = nullptr;                // methods, constructors; property index parameters
  Type* propType = nullptr;
  bool canRead = false, canWrite = false;
  bool isDefault = false;
  bool isClassMethod = false;
  std::string bind;                  // "Class.Member"
};

struct ClassInfo {
  std::string name;
  ClassInfo* parent = nullptr;
  bool isInterface = false;
  bool forward = false;
  std::vector<ClassInfo*> interfaces;               // implemented (classes only)
  std::unordered_map<std::string, Member> members;  // lower-case name
  std::string defaultProp;                          // lower-case name, may be empty
  Type* type = nullptr;
  const Member* Find(const std::string& lower) const;
  const Member* Default() const;
  bool DescendsFrom(const ClassInfo* other) const;
};

// Kind of a symbol.
enum class SymK : uint8_t { Var, Const, TypeSym, Func, Builtin, Host, Ext };

struct Sym {
  SymK k = SymK::Var;
  Type* t = nullptr;
  int index = 0;      // global slot, function index, builtin id, external index
  Value cval;         // constants
  Sig* sig = nullptr; // routines
  std::string bind;   // host routines: runtime name
  bool global = true;
  PMode mode = PMode::Val;  // parameters
};

// A set of declarations: the engine's own base, or the imports of an engine
// configuration. Built once and then read-only.
struct Unit {
  std::shared_ptr<const Unit> prev;
  std::unordered_map<std::string, Sym> syms;
  std::deque<Type> types;
  std::deque<ClassInfo> classes;
  std::deque<Sig> sigs;
  const Sym* Find(const std::string& lower) const {
    for (const Unit* u = this; u; u = u->prev.get()) {
      auto it = u->syms.find(lower);
      if (it != u->syms.end()) return &it->second;
    }
    return nullptr;
  }
};

// A message of a compile.
struct CompilerMessage {
  enum Kind { Error, Warning, Hint } kind = Error;
  std::string text;
  std::string file;
  uint32_t row = 0, col = 0;
  // One-line form: "[Error] file(row:col): text".
  std::string MessageToString() const;
};

// Options of a compile.
struct CompileOptions {
  bool booleanShortCircuit = true;
  bool preprocess = true;
  NeedFileFn needFile;
  std::string mainFileName;
  std::set<std::string> defines;
};

// The engine's base declarations (types, built-in routines, Exception).
std::shared_ptr<const Unit> BaseUnit();

// Declarations of an engine configuration: `texts` in order on top of the base.
// Cached per process by content; throws CompileError with the failing text's label.
std::shared_ptr<const Unit> ImportUnit(const std::vector<std::pair<std::string, std::string>>& texts);

// Per-compile declarations: pointer-bound variables and host methods by declaration text.
struct LocalDecl {
  enum Kind { PtrVar, Method } kind = PtrVar;
  std::string name;   // PtrVar: variable name; Method: runtime binding name
  std::string text;   // PtrVar: type name; Method: declaration text
};

// Compiles `source` against `unit`. On failure returns nullptr; `msgs` lists
// every message in the order found.
std::unique_ptr<Program> Compile(const std::string& source, std::shared_ptr<const Unit> unit,
                                 const std::vector<LocalDecl>& locals, const CompileOptions& opt,
                                 std::vector<CompilerMessage>& msgs);

// Procedure name of a declaration by the host's plugin-list rule: the text before the
// first "(" or ":" once "procedure"/"function" are removed ("function Foo: Word;" -> "Foo";
// "procedure Bar;" -> "").
std::string DeclName(const std::string& decl);
// The routine's identifier as the compiler reads it ("procedure Bar;" -> "Bar"), or "".
std::string RoutineName(const std::string& decl);


}  // namespace ps

/*
 * Compiles Pascal-like script source straight into a Program of executable nodes, and host
 * declarations into Units of symbols, reading the tokens once from left to right. Names resolve
 * through the scopes of the current routine, then the unit being built, then the base unit, so a
 * thing has to be declared before it is used. Expressions travel as a node plus its static type,
 * and a property access stays pending until it is known whether it is read or assigned; coercion
 * then fits the value to its destination. Units must exist before a script is compiled: the base
 * unit comes first, import units chain to it, and the script's own unit chains to them. Errors are
 * thrown as CompileError and turned into messages at the script entry point.
 */
#include "platform/pascal/Compiler.h"
#include "platform/pascal/Utf8.h"

#include <mutex>
#include <set>

#include "platform/pascal/Runtime.h"

namespace ps {

// ---------------------------------------------------------------------------
// Class helpers

const Member* ClassInfo::Find(const std::string& lower) const {
  // Walks from this class up to the root and stops at the first hit, so a member redeclared in a
  // descendant hides the ancestor's. Interfaces are not searched. The name must already be lower
  // case, and the result points into the class's own table, so callers must not keep it beyond the
  // class.
  for (const ClassInfo* c = this; c; c = c->parent) {
    auto it = c->members.find(lower);
    if (it != c->members.end()) return &it->second;
  }
  return nullptr;
}

// The nearest class that names a default property decides, and the search for that member starts
// at that class, not at this one. A descendant that reuses the name for something else therefore
// does not change what obj[i] means.
const Member* ClassInfo::Default() const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (!c->defaultProp.empty()) return c->Find(c->defaultProp);
  return nullptr;
}

// True for the class itself, an ancestor, or an interface implemented anywhere on the way up.
// Names are compared as well as pointers because one class may be declared more than once, which
// gives separate ClassInfo objects for the same name. The argument is dereferenced at once and
// must not be null.
bool ClassInfo::DescendsFrom(const ClassInfo* other) const {
  std::string want = Lower(other->name);
  for (const ClassInfo* c = this; c; c = c->parent) {
    if (c == other || Lower(c->name) == want) return true;
    // This runs for each ancestor too, so an interface implemented by a parent counts for its
    // descendants, and the recursion covers the ancestors of the interface.
    for (const ClassInfo* i : c->interfaces)
      if (i->DescendsFrom(other)) return true;
  }
  return false;
}

// Gives text such as "[Error] main(3:7): ';' expected". A kind that is neither Error nor Warning
// prints as Hint, and with an empty file name the position follows the bracket directly.
std::string CompilerMessage::MessageToString() const {
  const char* k = kind == Error ? "Error" : kind == Warning ? "Warning" : "Hint";
  std::string f = file.empty() ? "" : file;
  return std::string("[") + k + "] " + f + "(" + std::to_string(row) + ":" + std::to_string(col) +
         "): " + text;
}

// Works on raw text without the lexer: it drops the first "procedure" and the first "function",
// cuts at the first "(" or ":", and trims. "function Add(a: Integer): Integer" gives "Add". Text
// that contains neither of the two characters gives an empty string.
std::string DeclName(const std::string& decl) {
  std::string s = decl;
  auto removeFirst = [&](const std::string& word) {
    // The lower-case copy is made anew on each call because an erase shifts the positions; offsets
    // found in an old copy would no longer fit s.
    std::string low = Lower(s);
    size_t p = low.find(word);
    if (p != std::string::npos) s.erase(p, word.size());
  };
  removeFirst("procedure");
  removeFirst("function");
  size_t p = s.find_first_of("(:");
  s = p == std::string::npos ? std::string() : s.substr(0, p);
  // Trims both ends of blanks and control characters. Bytes are compared as unsigned, otherwise
  // the bytes of a UTF-8 sequence could count as negative and be cut off as blanks.
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Lexes the declaration, so spacing does not matter, and returns the name after the first
// procedure or function keyword that a plain identifier follows. Text that cannot be lexed, or has
// no such pair, gives an empty string instead of an exception.
std::string RoutineName(const std::string& decl) {
  try {
    std::vector<std::string> files;
    Lexer lx(decl, files, false, nullptr);
    std::vector<Token> t = lx.Tokenize();
    for (size_t i = 0; i + 1 < t.size(); ++i)
      if (t[i].kind == TokKind::Ident && (t[i].kw == Kw::Procedure || t[i].kw == Kw::Function) &&
          t[i + 1].kind == TokKind::Ident && t[i + 1].kw == Kw::None)
        return t[i + 1].text;
  } catch (const CompileError&) {
  }
  return std::string();
}

namespace {

// An expression being compiled: its node and static type.
struct Ex {
  Ex() = default;
  Ex(Node* node, Type* type) : n(node), t(type) {}
  Node* n = nullptr;
  Type* t = nullptr;
  // Val means n computes a value of type t. TypeRef means the expression is a type name held in t,
  // and n is at most a placeholder. Prop means a property was named but not yet read, and prop and
  // propArgs describe the access.
  enum Kind { Val, TypeRef, Prop } kind = Val;
  // property access (not yet read): self + index nodes, member
  const Member* prop = nullptr;
  // The object comes first, then the index values in declaration order. ReadProp and Assignment
  // use the list unchanged as the leading operands of the getter or setter call, so the order is
  // part of the calling convention.
  std::vector<Node*> propArgs;
  // lvalue information
  bool lv = false;
  // Marks a host variable reached through the externals table. lv stays false for it, so code that
  // accepts variables has to test both flags, and Assignment stores to it with a node of its own.
  bool ext = false;
  bool isConst = false;
};

// One parser consumes one token list. own_, base_ and prog_ are borrowed and must outlive it; own_
// and prog_ are filled as it goes, base_ is only read. Import mode is lenient: unknown types drop
// the declaration that uses them, a later declaration replaces an earlier one, and routines have a
// header but no body.
class Parser {
 public:
  Parser(std::vector<Token> toks, Unit* own, const Unit* lookupBase, Program* prog, bool importMode)
      : t_(std::move(toks)), own_(own), base_(lookupBase), prog_(prog), import_(importMode) {}

  // builtin types of the base unit
  static void AddBaseTypes(Unit& u);

  void ParseImport();
  void ParseProgram(const std::vector<LocalDecl>& locals);

  // Holds the unused-variable hints in the order the routines finish. Compile copies them out
  // after the whole script has succeeded, so a failed compile reports its error alone.
  std::vector<CompilerMessage> warnings;

 private:
  // --- token helpers
  const Token& Cur() const { return t_[p_]; }
  // Looking ahead past the end gives the last token again. Both this and Cur rely on a token list
  // that is not empty.
  const Token& Peek(int k = 1) const { return t_[std::min(p_ + static_cast<size_t>(k), t_.size() - 1)]; }
  // Handles symbols of one or two characters. The length is compared too, so "<" does not match a
  // "<=" token and ":" does not match ":=".
  bool IsSym(const char* s) const {
    const Token& c = Cur();
    return c.kind == TokKind::Sym && c.text[0] == s[0] && c.text.size() == (s[1] ? 2u : 1u) && (!s[1] || c.text[1] == s[1]);
  }
  bool IsKw(Kw k) const { return Cur().kind == TokKind::Ident && Cur().kw == k; }
  // Tests for words the lexer does not treat as keywords, such as "on", "read" or "virtual". They
  // keep their special meaning only where the grammar asks for them and remain usable as
  // identifiers elsewhere. The argument must be lower case.
  bool IsId(const char* lower) const { return Cur().kind == TokKind::Ident && Cur().kw == Kw::None && Cur().lower == lower; }
  // Stays on the last token instead of running off the list. A loop that skips tokens therefore
  // has to test for the end token itself, or it would spin there.
  void Adv() { if (p_ + 1 < t_.size()) ++p_; }
  // Reports at the current token, so it has to be called before advancing past the offending one.
  // Where the culprit is already consumed, its position is saved first and given to FailAt.
  [[noreturn]] void Fail(const std::string& m) { throw CompileError{m, Cur().pos}; }
  [[noreturn]] void FailAt(const std::string& m, Pos p) { throw CompileError{m, p}; }
  void Expect(const char* s) {
    if (!IsSym(s)) Fail(std::string("'") + s + "' expected");
    Adv();
  }
  void ExpectKw(Kw k, const char* name) {
    if (!IsKw(k)) Fail(std::string("'") + name + "' expected");
    Adv();
  }
  bool AcceptSym(const char* s) { if (IsSym(s)) { Adv(); return true; } return false; }
  bool AcceptKw(Kw k) { if (IsKw(k)) { Adv(); return true; } return false; }
  // Accepts ordinary identifiers and, as the one keyword, "string", which can also stand as a
  // name. Member names after a dot go through MemberIdent, which takes keywords in general.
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
  // The unit owns the type, while symbols, expressions and other types hold plain pointers to it.
  // The container must therefore keep its elements in place as it grows.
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
  Ex SimpleExpr();
  Ex Term();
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
  Ex Binary(const std::string& op, Ex l, Ex r, Pos at);
  // Turns a pending property access into a getter call and passes anything else through, including
  // type names. Applying it twice is harmless because the result is no longer pending.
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
  // Wraps a value known at compile time as an expression. Folding throughout the parser recognises
  // constants by the Const operation of the node, so a folded result has to come back through here
  // to take part in further folding.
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
  // Wraps a node in a run-time conversion. The kind of conversion is stored in a, and the wrapped
  // node is the single operand.
  Node* Convert(Node* n, ConvKind k, Pos at) {
    Node* c = prog_->NewNode(Op::Conv, at);
    c->a = static_cast<int32_t>(k);
    c->kids.push_back(n);
    return c;
  }

  // Ordinals have the lo and hi bounds that array indexes, sets, case labels and for loops work
  // with. Variants are not included, so places that accept them test for them separately.
  bool IsOrdinal(const Type* t) const {
    return t && (t->k == TK::Int || t->k == TK::Enum || t->k == TK::Bool || t->k == TK::Char);
  }
  bool IsNumeric(const Type* t) const { return t && (t->k == TK::Int || t->k == TK::Float || t->k == TK::Cur); }
  // A char counts as string-like because Coerce can turn it into a one-character string wherever a
  // string is wanted.
  bool IsStrLike(const Type* t) const { return t && (t->k == TK::Str || t->k == TK::Char); }
  // These two kinds have value semantics: stores and value parameters of these types are flagged
  // for copying. Dynamic arrays are left out and are shared by reference.
  bool IsValueAggregate(const Type* t) const { return t && (t->k == TK::Record || t->k == TK::SArray); }

  std::vector<Token> t_;
  size_t p_ = 0;
  Unit* own_;
  const Unit* base_;
  Program* prog_;
  bool import_;
 public:
  // Copied into the nodes of Boolean "and" and "or" while they are built, so it must be set before
  // parsing starts.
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
    // Points into prog_->funcs and is valid only as long as that list does not move, which is why
    // RoutineDecl looks the entry up again by index once the body is done.
    Func* f = nullptr;
    int index = -1;
    Sig* sig = nullptr;
    std::string lowerName;
    // The innermost scope is last. The first holds parameters, result and local declarations; an
    // exception handler with a variable adds one for its arm and removes it afterwards.
    std::vector<std::unordered_map<std::string, Sym>> scopes;
    // The next free slot, and in the end the size of the frame. Parameters take the first slots,
    // followed by the result, the locals and hidden variables.
    int nlocals = 0;
  };
  // Null while globals and the main block are compiled. This pointer decides whether a new
  // variable gets a frame slot or a global slot and which load operation reaches it.
  FuncCtx* fn_ = nullptr;
  // Above zero inside a loop body; "break" and "continue" are rejected otherwise.
  int loopDepth_ = 0;
  int nest_ = 0;  // nesting of statements and expressions, bounded to protect the stack
  // Above zero while the handlers of an "except" part are parsed, which is where a bare "raise" is
  // allowed.
  int exceptDepth_ = 0;
  std::vector<int> excSlots_;  // slots of 'on E' variables in scope
  // Maps the lower-case binding name to its index in prog_->imports, so repeated uses of a host
  // routine share one entry. classIdx_ does the same for classes.
  std::unordered_map<std::string, int> importIdx_;
  std::unordered_map<std::string, int> classIdx_;
  struct Pending { int index; Sig* sig; Pos at; };
  std::unordered_map<std::string, Pending> forwards_;
  // variables declared in var sections, for the "never used" hint
  struct DeclaredVar { std::string name; Pos at; int func; int slot; };
  std::vector<DeclaredVar> declaredVars_;
  std::set<std::pair<int, int>> usedVars_;  // (routine index or -1 for globals, slot)
  // A mere mention counts as use, whether the variable is read or assigned, so the hint appears
  // for variables that are not named anywhere after their declaration.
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
  // base is the node through which members are reached. It becomes an operand of each member
  // access in the body, so one node can have several parents and must not be altered later.
  struct WithEntry { Type* t = nullptr; Node* base = nullptr; bool lv = false; };
  std::vector<WithEntry> withs_;  // open 'with' scopes, innermost last
  // had tells whether the name existed before the handler hid it. If not, leaving the handler
  // erases the name instead of restoring old.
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
  // Caches the built-in types used for literals and results. It runs before the script's own
  // declarations are read, so a script that declares its own "Integer" does not change the type of
  // its number literals.
  void Init() { InitTypes(); }
};

// The innermost scope of the routine wins, then the unit being built, then the base unit, so
// locals hide globals and script names hide host and built-in ones. The name must be lower case;
// null means it is unknown.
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

// Inside a routine the name goes into the innermost scope and is checked against that scope alone,
// so a local may reuse the name of a global. Outside a routine a script may not declare a name of
// its own unit twice, though it may hide one from the base unit.
void Parser::Declare(const std::string& name, Sym s, Pos at) {
  std::string low = Lower(name);
  if (fn_ && !fn_->scopes.empty()) {
    auto& sc = fn_->scopes.back();
    if (sc.count(low)) FailAt("Duplicate identifier '" + name + "'", at);
    sc[low] = std::move(s);
    return;
  }
  if (!import_ && own_->syms.count(low)) {
    const Sym& old = own_->syms[low];
    if (!(old.k == SymK::Func && s.k == SymK::Func)) FailAt("Duplicate identifier '" + name + "'", at);
  }
  own_->syms[low] = std::move(s);  // in imports a later declaration wins
}

void Parser::AddBaseTypes(Unit& u) {
  // Each call makes a separate Type. Integer and LongInt are therefore different objects with
  // equal ranges, and Coerce matches them by kind, not by identity.
  auto add = [&](const char* name, TK k, int64_t lo = 0, int64_t hi = 0) {
    u.types.emplace_back();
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
  // The width makes Store wrap values to the type, so the constant 300 put into a Byte becomes 44.
  // Int64 and NativeInt below set no width, so nothing is wrapped for them.
  add("Integer", TK::Int, INT32_MIN, INT32_MAX)->width = IntWidth::S32;
  add("LongInt", TK::Int, INT32_MIN, INT32_MAX)->width = IntWidth::S32;
  add("Cardinal", TK::Int, 0, UINT32_MAX)->width = IntWidth::U32;
  add("LongWord", TK::Int, 0, UINT32_MAX)->width = IntWidth::U32;
  add("SmallInt", TK::Int, INT16_MIN, INT16_MAX)->width = IntWidth::S16;
  add("ShortInt", TK::Int, INT8_MIN, INT8_MAX)->width = IntWidth::S8;
  add("Byte", TK::Int, 0, 255)->width = IntWidth::U8;
  add("Word", TK::Int, 0, 65535)->width = IntWidth::U16;
  add("Int64", TK::Int, INT64_MIN, INT64_MAX);
  add("NativeInt", TK::Int, INT64_MIN, INT64_MAX);
  add("Boolean", TK::Bool, 0, 1);
  // The upper bound is the last Unicode code point, so a char holds a whole character and not a
  // byte or a UTF-16 unit. This also applies to AnsiChar.
  add("Char", TK::Char, 0, 0x10FFFF);
  add("WideChar", TK::Char, 0, 0x10FFFF);
  add("AnsiChar", TK::Char, 0, 0x10FFFF);
  Type* str = add("string", TK::Str);
  // These names share one Type object with "string". Coerce then sees identical types and needs no
  // conversion between them.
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
  // The Boolean type has to be registered before this point, since the constants true and false
  // carry it as their static type.
  Type* boolT = u.syms["boolean"].t;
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
  // Returns the run-time number of a class, adding it on first use. The parent and the interfaces
  // are numbered first because the new entry stores their indexes. Classes are told apart by
  // lower-case name, so two declarations of one name share an entry.
  std::string low = Lower(c->name);
  auto it = classIdx_.find(low);
  if (it != classIdx_.end()) return it->second;
  int parent = c->parent ? ClassIndex(c->parent) : -1;
  std::vector<int> intfs;
  // Example: TFoo implements IFoo. Indexing TFoo gives TObject 0, then asks for IFoo, which takes
  // 1 and scans its implementers; the scan indexes TFoo as 2. Back in the outer call TFoo is
  // already known, and without the second lookup it would be added again as 3.
  for (ClassInfo* i : c->interfaces) intfs.push_back(ClassIndex(i));
  // indexing an interface indexes the classes implementing it, maybe this one
  it = classIdx_.find(low);
  if (it != classIdx_.end()) return it->second;
  int idx = static_cast<int>(prog_->classes.size());
  prog_->classes.push_back({c->name, parent, c->isInterface, std::move(intfs)});
  // Must happen before the scan below. A class found there asks for the index of this interface,
  // and the entry made here ends the recursion.
  classIdx_[low] = idx;
  if (c->isInterface) {
    // objects arrive with their own class name: every declared class that
    // implements the interface must be known to the run time for is/as and
    // calls through the interface to accept them
    auto scan = [&](const Unit* u) {
      for (const ClassInfo& k : u->classes) {
        if (k.isInterface || k.forward) continue;
        // A name may be declared in several units of the chain. The declaration visible to the
        // script is used, so a hidden one cannot register the class with outdated ancestors.
        const Sym* s = Lookup(Lower(k.name));
        ClassInfo* winner = s && s->k == SymK::TypeSym && s->t && s->t->cls ? s->t->cls : nullptr;
        if (winner && !winner->isInterface && winner->DescendsFrom(c)) ClassIndex(winner);
      }
    };
    // The chains of the two units can overlap. Visiting a class twice does no harm, as classIdx_
    // already knows it.
    for (const Unit* u = own_; u; u = u->prev.get()) scan(u);
    for (const Unit* u = base_; u; u = u->prev.get()) scan(u);
  }
  return idx;
}

// Host routines are bound by name, ignoring case. The spelling and argument count recorded are
// those of the first use; later uses get the same index back.
int Parser::ImportIndex(const std::string& name, int nargs) {
  std::string low = Lower(name);
  auto it = importIdx_.find(low);
  if (it != importIdx_.end()) return it->second;
  int idx = static_cast<int>(prog_->imports.size());
  prog_->imports.push_back({name, nargs});
  importIdx_[low] = idx;
  return idx;
}

// Builds the value a variable of the type starts with. Aggregates are built in full, with defaults
// for their parts, so fields and elements can be stored to at once. A null type, a variant or a
// kind not listed gives an empty value.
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
      h->valueType = true;
      // One value per field in declaration order. Field nodes address a record by that position,
      // so the order here has to match t->fields.
      for (auto& f : t->fields) h->v.push_back(DefaultValue(f.second));
      return Value::FromHeap(Tag::Arr, h);
    }
    case TK::SArray: {
      auto* h = new ArrH();
      h->valueType = true;
      h->lo = t->lo;
      // The count includes both bounds: 3..7 gives 5 elements. It is checked before memory is
      // reserved, because the whole array is built here during compilation.
      int64_t n = t->hi - t->lo + 1;
      if (n < 0 || n > 10'000'000) throw CompileError{"Array too large", Cur().pos};
      Value d = DefaultValue(t->elem);
      h->v.reserve(static_cast<size_t>(n));
      // Records and static arrays are copied per element. Sharing one heap object would make a
      // change to a[0].x show up in a[1].x as well.
      for (int64_t i = 0; i < n; ++i) h->v.push_back(IsValueAggregate(t->elem) ? CopyValue(d) : d);
      return Value::FromHeap(Tag::Arr, h);
    }
    case TK::DArray: { auto* h = new ArrH(); return Value::FromHeap(Tag::Arr, h); }
    case TK::Class: case TK::Intf: case TK::ProcT: case TK::Nil: return Value::NilV();
    default: return Value();
  }
}

// Reserves the next slot, in the frame of the current routine or among the globals, and records
// its starting value. Slots and values are parallel lists, so both are pushed together. A slot is
// not reused when its scope ends.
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
  // Counts nesting and undoes it on every way out, exceptions included. Types, statements and
  // expressions share the counter, so the limit of 200 applies to their combined depth.
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Type nested too deeply");
  Pos at = Cur().pos;
  if (IsKw(Kw::Packed)) Adv();
  if (IsSym("(")) {  // enumeration
    Adv();
    Type* t = NewType(TK::Enum, name);
    // Members are numbered from 0 and declared as constants in the surrounding scope: (Red, Green,
    // Blue) gives 0, 1, 2 and a high bound of 2. Their names are also kept on the type, where
    // Coerce uses them to recognise equal enumerations.
    int64_t v = 0;
    for (;;) {
      Pos ep = Cur().pos;
      std::string id = Ident();
      t->fieldNames.push_back(id);
      Sym s;
      s.k = SymK::Const;
      s.t = t;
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
        // An ordinal type name can stand for a dimension: array[Boolean] runs from 0 to 1, the
        // bounds of the type. Otherwise two constants joined by ".." are expected.
        if (lo.kind == Ex::TypeRef && lo.t && IsOrdinal(lo.t)) {
          l = lo.t->lo;
          h = lo.t->hi;
        } else {
          Expect("..");
          Ex hi = Expression();
          l = ConstValue(lo, at).i();
          h = ConstValue(hi, at).i();
        }
        if (h < l) FailAt("High bound below low bound", at);
        if (h - l > 10'000'000) FailAt("Array too large", at);
        dims.push_back({l, h});
        if (!AcceptSym(",")) break;
      }
      Expect("]");
      ExpectKw(Kw::Of, "of");
      Type* elem = ParseType("", allowUnknown, unknown);
      // Builds from the last dimension outwards. For array[0..1, 5..7] of T the inner array 5..7
      // comes first and the outer 0..1 has it as its element, so the type equals array[0..1] of
      // array[5..7] of T and a[i, j] means a[i][j].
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
    // Set members must be ordinals from 0 to 255. Char is exempt from the upper limit, since its
    // range covers the whole of Unicode.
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
      // Names are stored in lower case for lookup and in parallel as written. The position in
      // fields becomes the field's index at run time.
      for (auto& n : names) {
        for (auto& f : t->fields)
          if (f.first == Lower(n)) Fail("Duplicate field '" + n + "'");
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
    if (s && s->k == SymK::TypeSym) {
      Adv();
      return s->t;
    }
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
  Ex hi = SimpleExpr();
  Value l = ConstValue(lo, at), h = ConstValue(hi, at);
  // The low bound decides the kind, so 'a'..'z' is a char type. A subrange of an enumeration has
  // no member names of its own; Coerce allows for that when it compares enumerations.
  Type* t = NewType(lo.t && lo.t->k == TK::Char ? TK::Char : (lo.t && lo.t->k == TK::Enum ? TK::Enum : TK::Int), name);
  t->lo = l.i();
  t->hi = h.i();
  if (t->hi < t->lo) FailAt("High bound below low bound", at);
  return t;
}

Sig* Parser::ParseParams(bool allowUnknown, bool* unknown) {
  // The signature belongs to the unit and is returned even when there is no parameter list, so
  // callers can rely on a non-null result. The result type is filled in by the caller.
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
      // In a parameter "array of T" means an open array, which also accepts static arrays and
      // bracketed lists. The same words read by ParseType would give a dynamic array, so the case
      // is caught here first.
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
    // A default must be a constant and applies to each name of its group: with "a, b: Integer = 5"
    // both may be left out of a call.
    Value def;
    if (AcceptSym("=")) {
      Pos dp = Cur().pos;
      Ex d = Expression();
      def = ConstValue(d, dp);
      hasDef = true;
    }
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
    // If the name already stands for a class, that type is reused. Otherwise an empty shell marked
    // forward is made, so that other declarations can point to it before its body is known.
    const Sym* s = Lookup(low);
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
  // Looks only in the unit being built, so a class from the base unit is replaced and not
  // modified. A forward shell is filled in place, which lets pointers taken to it earlier see the
  // complete class.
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
        if (low != "tobject")
          if (const Sym* to = Lookup("tobject"); to && to->t && to->t->cls) c->parent = to->t->cls;
      } else {
        // an ancestor chain through forward declarations must not lead back here
        bool cycle = false;
        // Example: A is forward, B descends from A, then A is declared as descending from B. The
        // walk from B reaches A, which is c, and stops it; otherwise loops over parent, as in
        // Find, would not end.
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
    // Visibility sections are read and ignored, so members of every section are recorded alike.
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
      // Directives do not affect how a member is called from a script, so they are skipped, each
      // with an optional semicolon.
      while (IsId("virtual") || IsId("override") || IsId("abstract") || IsId("overload") ||
             IsId("dynamic") || IsId("reintroduce") || IsId("stdcall") || IsId("register") ||
             IsId("cdecl") || IsId("pascal") || IsId("safecall") || IsId("static") || IsId("inline")) {
        Adv();
        AcceptSym(";");
      }
      if (unknown) continue;  // a member with an unknown type is dropped
      ps::Member m;
      // Constructors are kept apart because they are called on a class and yield an object.
      // Destructors are recorded as ordinary methods.
      m.kind = k == Kw::Constructor ? Member::Ctor : Member::Method;
      m.name = mname;
      m.sig = sig;
      m.isClassMethod = classMethod;
      // The binding name under which the host routine is imported, "TFoo.Bar" for example. It
      // names the declaring class, so a method called on a descendant still binds to the
      // ancestor's routine.
      m.bind = name + "." + mname;
      // The table has one entry per name, so of several overloads the last one declared remains.
      c->members[Lower(mname)] = m;
      continue;
    }
    if (IsKw(Kw::Property)) {
      Adv();
      std::string pname = MemberIdent();
      bool unknown = false;
      // The index parameters of a property are kept as the parameters of a signature. An empty
      // list means a plain property, and Member then expects no brackets.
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
      // Only the presence of read and write matters. The accessor named after either is skipped,
      // since access is bound by the property's own name.
      for (;;) {
        if (IsId("read")) { Adv(); rd = true; if (Cur().kind == TokKind::Ident && !IsId("write") && !IsId("default") && !IsId("stored")) Adv(); }
        else if (IsId("write")) { Adv(); wr = true; if (Cur().kind == TokKind::Ident && !IsId("read") && !IsId("default") && !IsId("stored")) Adv(); }
        else if (IsId("stored") || IsId("index")) { Adv(); Adv(); }
        else break;
      }
      bool isDefault = false;
      // Before the semicolon "default" has two meanings: followed directly by ";" it marks the
      // default property, otherwise it gives a default value, whose token is skipped. After the
      // semicolon, tested below, it marks the default property.
      if (IsId("default")) { Adv(); if (!IsSym(";")) Adv(); else isDefault = true; }
      AcceptSym(";");
      if (IsId("default")) { Adv(); isDefault = true; AcceptSym(";"); }
      // A property that names neither accessor is taken as readable and writable.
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
    // The word "type" in "T = type Integer" is accepted and ignored; the new name refers to the
    // same Type as the old one.
    AcceptKw(Kw::Type);
    Type* t = ParseType(name, import_, &unknown);
    Expect(";");
    if (unknown && !t->cls) continue;  // an alias of an unknown type is dropped in imports
    Sym s;
    s.k = SymK::TypeSym;
    s.t = t;
    if (t->name.empty()) t->name = name;
    Declare(name, s, at);
  }
}

// Reads the initial value of a typed constant or variable, recursing through arrays and records.
// The default value is built first and then overwritten in place, so record fields that are not
// mentioned keep their defaults.
Value Parser::TypedConstValue(Type* t) {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Expression nested too deeply");
  Pos at = Cur().pos;
  if (t && t->k == TK::SArray && IsSym("(")) {
    Adv();
    Value v = DefaultValue(t);
    const int64_t n = t->hi - t->lo + 1;
    // The number of items must match the array exactly: a missing one fails on the expected comma,
    // an extra one on the expected closing parenthesis.
    for (int64_t i = 0; i < n; ++i) {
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
      // Fields are matched by name, so they may come in a different order than in the type.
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
  // Store first converts the expression to the declared type and then ConstValue folds it, so an
  // Integer constant given for a Double ends up as a float value.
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
        // NewLocal has just appended the default value for this slot, so back() below is that very
        // entry. No other slot may be allocated in between.
        s.index = NewLocal(declared);
        s.global = fn_ == nullptr;
        if (fn_) fn_->f->initValues.back() = cv;
        else prog_->ginitValues.back() = cv;
      }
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
      // An untyped constant takes no slot. Its value is stored in the symbol, and each use becomes
      // a Const node, which lets expressions built from constants be folded.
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
      // Read once, before any slot is allocated, and then given to each name of the group.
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
      // Only variables from var sections are listed for the hint. Parameters, typed constants, the
      // result and hidden variables are not, so they are not reported as unused.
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
    // A script function may omit its result type in the header. When it completes a forward
    // declaration, the type is taken from there.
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
    if (unknown) return;
    Sym s;
    // A host routine is callable by its name alone. It gets an entry in the import table when a
    // script first calls it, so unused declarations leave nothing in the program.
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
  // The body takes over the index reserved by the forward declaration, so calls compiled in
  // between reach it. Parameters may be left out, in which case the signature of the forward is
  // used; if they are repeated, their number must agree.
  if (fw != forwards_.end()) {
    index = fw->second.index;
    if (fw->second.sig->params.size() != sig->params.size() && !sig->params.empty())
      FailAt("Declaration of '" + name + "' differs from its forward declaration", at);
    if (sig->params.empty() && !fw->second.sig->params.empty()) sig = fw->second.sig;
    if (!sig->result) sig->result = fw->second.sig->result;
    if (isForward) FailAt("Duplicate forward declaration of '" + name + "'", at);
    forwards_.erase(fw);
  } else {
    if (own_->syms.count(low)) FailAt("Duplicate identifier '" + name + "'", at);
    index = static_cast<int>(prog_->funcs.size());
    // The entry and the symbol exist before the body is parsed, which is what makes recursion
    // possible.
    prog_->funcs.emplace_back();
    prog_->funcs.back().name = name;
    Sym s;
    s.k = SymK::Func;
    s.index = index;
    s.sig = sig;
    s.t = sig->result;
    own_->syms[low] = s;
  }
  if (isForward) {
    forwards_[low] = {index, sig, at};
    return;
  }
  if (fn_) FailAt("Nested routines are not supported", at);
  FuncCtx ctx;
  // The context lives on the stack of this call. Once fn_ points to it, Declare, Lookup and
  // NewLocal work on the routine instead of the globals.
  ctx.index = index;
  ctx.sig = sig;
  ctx.lowerName = low;
  ctx.f = &prog_->funcs[static_cast<size_t>(index)];
  ctx.f->pos = at;
  ctx.scopes.emplace_back();
  fn_ = &ctx;
  Func& f = *ctx.f;
  f.nparams = static_cast<int>(sig->params.size());
  for (auto& p : sig->params) {
    Sym s;
    s.k = SymK::Var;
    s.t = p.t;
    s.global = false;
    s.mode = p.mode;
    // Parameters take slots 0, 1, 2 and so on, in order, before anything else. For two parameters
    // the result gets slot 2 and the first local slot 3.
    s.index = ctx.nlocals++;
    f.modes.push_back(p.mode);
    // A record or static array passed by value is marked for copying, so changes inside the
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
  g.nlocals = ctx.nlocals;
  HintUnused(index);
  fn_ = nullptr;
}

void Parser::ParseImport() {
  Init();
  // Declarations may come in any order and number, but var sections and statements are refused: a
  // unit made from host text has no code or storage of its own.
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
  // Host-supplied names are entered before the script text is read, so the script can use them
  // from its first line and gets a duplicate error when it declares the same name globally.
  for (auto& d : locals) {
    if (d.kind == LocalDecl::PtrVar) {
      const Sym* ts = Lookup(Lower(d.text));
      if (!ts || ts->k != SymK::TypeSym) FailAt("Unknown type '" + d.text + "' of variable " + d.name, Pos{});
      Sym s;
      s.k = SymK::Ext;
      s.t = ts->t;
      // externals and externalClass are parallel lists; the symbol's index addresses both. A type
      // without a class is stored as -1.
      s.index = static_cast<int>(prog_->externals.size());
      prog_->externals.push_back(d.name);
      prog_->externalClass.push_back(ts->t->cls ? ClassIndex(ts->t->cls) : -1);
      own_->syms[Lower(d.name)] = s;
    } else {
      Lexer lx(d.text, prog_->files, false, nullptr);
      auto toks = lx.Tokenize();
      // A declaration given as text is parsed from its own token list by a second parser in import
      // mode. It writes to the same unit, so the routine becomes visible to the script.
      Parser sub(std::move(toks), own_, base_, prog_, true);
      sub.Init();
      sub.RoutineDecl(true);
    }
  }
  if (AcceptKw(Kw::Program)) {
    Ident();
    Expect(";");
  }
  // Unit names are read but not acted on. What a script can see is decided by the unit handed to
  // Compile.
  if (AcceptKw(Kw::Uses)) {
    for (;;) {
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
  // A routine announced but not defined by now has an index without a body, and calls to it may
  // already be compiled, so it must be an error.
  if (!forwards_.empty()) {
    auto& f = *forwards_.begin();
    FailAt("Unsatisfied forward declaration '" + prog_->funcs[static_cast<size_t>(f.second.index)].name + "'", f.second.at);
  }
  if (!IsKw(Kw::Begin)) Fail("'begin' expected");
  prog_->main = Compound();
  // Parsing ends at this period; text after it is not looked at.
  if (!IsSym(".")) Fail("'.' expected");
  HintUnused(-1);
}

// ---------------------------------------------------------------------------
// Statements

Node* Parser::Compound() {
  ExpectKw(Kw::Begin, "begin");
  Node* b = StatementList(Kw::End);
  ExpectKw(Kw::End, "end");
  if (b->kids.size() == 1) return b->kids[0];  // a block of one statement is that statement
  return b;
}

Node* Parser::StatementList(Kw end1, Kw end2) {
  // Collects statements up to the closing keyword and leaves that keyword for the caller, which
  // knows what must follow. Empty statements between semicolons add no node.
  Node* b = prog_->NewNode(Op::Block, Cur().pos);
  for (;;) {
    if (IsKw(end1) || (end2 != Kw::None && IsKw(end2))) break;
    if (AcceptSym(";")) continue;
    // Checked on each round because Adv does not move beyond the last token; without it an
    // unclosed block would loop forever.
    if (Cur().kind == TokKind::End) Fail(end1 == Kw::Until ? "'until' expected" : "'end' expected");
    Node* s = Statement();
    if (s) b->kids.push_back(s);
    if (IsKw(end1) || (end2 != Kw::None && IsKw(end2))) break;
    if (!IsSym(";")) Fail("';' expected");
  }
  return b;
}

Node* Parser::Statement() {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Statements nested too deeply");
  Pos at = Cur().pos;
  // An empty statement gives null. Callers that need an operand in a fixed place put a Nop node
  // there.
  if (IsSym(";")) return nullptr;
  if (IsKw(Kw::Begin)) return Compound();
  if (AcceptKw(Kw::If)) {
    Node* n = prog_->NewNode(Op::If, at);
    Pos cp = Cur().pos;
    // Conditions go through Coerce, so a variant is converted at run time while a number is
    // rejected here.
    n->kids.push_back(Coerce(Rval(Expression()), tBool_, cp, "condition"));
    ExpectKw(Kw::Then, "then");
    Node* th = IsKw(Kw::Else) ? prog_->NewNode(Op::Nop, at) : Statement();
    n->kids.push_back(th ? th : prog_->NewNode(Op::Nop, at));
    // A nested "if" parsed just above has already taken an "else" that follows it, so an "else"
    // binds to the nearest "if".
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
    ++loopDepth_;
    Node* body = Statement();
    --loopDepth_;
    n->kids.push_back(body ? body : prog_->NewNode(Op::Nop, at));
    return n;
  }
  if (AcceptKw(Kw::Repeat)) {
    Node* n = prog_->NewNode(Op::Repeat, at);
    ++loopDepth_;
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
    // The tokens listed can end the statement, which makes this a bare "raise". Anything else
    // starts the exception expression.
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
    // Counts the entries added by this statement so that just these are removed afterwards and
    // those of enclosing "with" statements stay open.
    size_t pushed = 0;
    for (;;) {
      Pos ep = Cur().pos;
      Ex e = Rval(Expression());
      if (!e.t || (e.t->k != TK::Class && e.t->k != TK::Intf && e.t->k != TK::Record))
        FailAt("Record or object expected in 'with'", ep);
      WithEntry w;
      w.t = e.t;
      if (e.t->k == TK::Record) {
        if (!e.lv) FailAt("Variable expected in 'with'", ep);
        // The variable's node itself is used, so assignments to fields inside the body change the
        // original record and not a copy.
        w.base = e.n;  // a record is reached through its variable
        w.lv = true;
      } else {
        // an object is evaluated once, into a hidden variable
        int slot = NewLocal(e.t);
        Node* store = prog_->NewNode(fn_ ? Op::LLoad : Op::GLoad, ep);
        store->a = slot;
        Node* as = prog_->NewNode(Op::Assign, ep);
        as->kids = {store, e.n};
        blk->kids.push_back(as);
        w.base = store;
      }
      // Pushed before the next expression is parsed, so in "with A, B do" the name B may already
      // be a member of A.
      withs_.push_back(w);
      ++pushed;
      if (!AcceptSym(",")) break;
    }
    ExpectKw(Kw::Do, "do");
    Node* body = Statement();
    withs_.resize(withs_.size() - pushed);
    if (body) blk->kids.push_back(body);
    return blk;
  }
  if (IsKw(Kw::Goto) || IsKw(Kw::Label)) Fail("'goto' is not supported");
  if (Cur().kind == TokKind::Ident && Cur().kw == Kw::None) {
    const std::string& low = Cur().lower;
    // These words are not reserved. A script that declares something called "break", "continue" or
    // "exit" gets its own symbol, which is why each is looked up first.
    if ((low == "break" || low == "continue") && !Lookup(low)) {
      if (loopDepth_ == 0) Fail(std::string("'") + Cur().text + "' outside a loop");
      Adv();
      return prog_->NewNode(low == "break" ? Op::Break : Op::Continue, at);
    }
    if (low == "exit" && !Lookup(low)) {
      Adv();
      Node* blk = prog_->NewNode(Op::Block, at);
      if (AcceptSym("(")) {
        // Exit(v) assigns v to the result slot and then leaves, so it needs a routine with such a
        // slot. The assignment is converted and flagged for copying just as a normal one would be.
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
  Ex e = Designator();
  if (IsSym(":=")) {
    Adv();
    return Assignment(std::move(e), at);
  }
  if (e.kind == Ex::TypeRef) FailAt("Statement expected", at);
  if (e.kind == Ex::Prop) FailAt("Statement expected (property read is not a statement)", at);
  // An expression may stand as a statement only if it is a call. Something like "a" alone, with a
  // plain variable, is rejected.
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

// Picks the kind of store from the left side: property setter, host variable, character of a
// string, string append, or plain assignment. The left side is already parsed and the right side
// starts at the current token.
Node* Parser::Assignment(Ex lhs, Pos at) {
  Pos vp = Cur().pos;
  if (lhs.kind == Ex::Prop) {
    if (!lhs.prop->canWrite) FailAt("Property '" + lhs.prop->name + "' is read-only", at);
    Ex v = Rval(Expression());
    Node* n = prog_->NewNode(Op::PropSet, at);
    n->kids = lhs.propArgs;
    n->kids.push_back(Coerce(v, lhs.prop->propType, vp));
    // The setter is imported under the property's name with "=" added, such as "TFoo.Items=". Its
    // operands are the object, the indexes and last the new value, so a property with one index
    // passes three.
    n->a = ImportIndex(lhs.prop->bind + "=", static_cast<int>(n->kids.size()));
    return n;
  }
  if (lhs.kind == Ex::TypeRef) FailAt("Cannot assign to a type", at);
  if (lhs.ext) {
    Ex v = Rval(Expression());
    Node* n = prog_->NewNode(Op::ExtStore, at);
    n->a = lhs.n->a;
    n->kids.push_back(Coerce(v, lhs.t, vp));
    return n;
  }
  if (lhs.n && lhs.n->op == Op::StrIndex) {
    if (!lhs.lv) FailAt("Left side cannot be assigned to", at);
    Ex v = Rval(Expression());
    Node* n = prog_->NewNode(Op::StrSetChar, at);
    // Operands are the string variable, the position and the new char. The string is changed
    // through its own variable, so the indexed expression must have been assignable.
    n->kids = {lhs.n->kids[0], lhs.n->kids[1], Coerce(v, tChar_, vp)};
    return n;
  }
  if (!lhs.lv) FailAt("Left side cannot be assigned to", at);
  Ex v = Rval(Expression());
  // s := s + a + b appends a + b in place
  if (lhs.t->k == TK::Str && v.n->op == Op::SConcat && v.n->kids.size() == 2) {
    std::vector<Node*> rights;
    Node* l = v.n;
    // Concatenation nests to the left: s + a + b is ((s + a) + b). The walk down collects b, then
    // a, and leaves l at s.
    while (l->op == Op::SConcat && l->kids.size() == 2) {
      rights.push_back(l->kids[1]);
      l = l->kids[0];
    }
    // a script routine called on the right could change a global or var parameter
    // before the append; locals of the frame cannot change that way
    struct Calls {
      static bool Any(const Node* n) {
        if (n->op == Op::CallUser || n->op == Op::CallProcVar) return true;
        for (const Node* k : n->kids)
          if (Any(k)) return true;
        return false;
      }
    };
    bool safe = l->op == Op::LLoad;
    if (!safe) {
      safe = true;
      for (Node* r : rights)
        if (Calls::Any(r)) safe = false;
    }
    // The leftmost operand must be the very variable assigned to, of the same storage kind and
    // slot. s := a + s fails this test and is stored the ordinary way.
    if (safe && (l->op == Op::LLoad || l->op == Op::GLoad || l->op == Op::RLoad) && l->op == lhs.n->op && l->a == lhs.n->a) {
      // Rebuilds the tail in source order. With rights holding b, a it starts at a and joins b,
      // giving a + b, which is appended to s as one piece.
      Node* rest = rights.back();
      for (size_t i = rights.size() - 1; i-- > 0;) {
        Node* c = prog_->NewNode(Op::SConcat, at);
        c->kids = {rest, rights[i]};
        rest = c;
      }
      Node* n = prog_->NewNode(Op::AppendStr, at);
      n->kids = {lhs.n, rest};
      return n;
    }
  }
  Node* n = prog_->NewNode(Op::Assign, at);
  n->kids = {lhs.n, Store(v, lhs.t, vp)};
  // Tells the assignment to copy a record or static array, so that the two variables do not share
  // one heap object.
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
  // Picks the load by storage: a global slot, a var or out parameter that holds a reference, or a
  // plain frame slot. The same node later serves as the loop's control variable.
  Node* ref = prog_->NewNode(s->global ? Op::GLoad : (s->mode == PMode::Var || s->mode == PMode::Out ? Op::RLoad : Op::LLoad), vp);
  ref->a = s->index;
  Type* vt = s->t;
  Expect(":=");
  Pos fp = Cur().pos;
  // Both bounds are converted to the type of the loop variable before the loop node is built.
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
  // The code tells the loop what kind of value to put into the variable: 1 for char, 2 for
  // Boolean, 0 for integers and enumerations. Succ, Pred, Inc and Dec use the same numbers.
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
  // A char selector is handled as a string, and so are its labels, so both sides are compared as
  // the same kind.
  bool isStr = IsStrLike(sel.t);
  Type* lt = isStr ? tStr_ : sel.t;
  ExpectKw(Kw::Of, "of");
  // Operands are the selector, then the arms, then the optional else block, which is present when
  // b is 1. In each arm the labels come first and the body is last.
  Node* n = prog_->NewNode(Op::Case, at);
  n->a = isStr ? 1 : 0;
  n->kids.push_back(isStr ? Coerce(sel, tStr_, sp) : sel.n);
  while (!IsKw(Kw::Else) && !IsKw(Kw::End)) {
    Node* arm = prog_->NewNode(Op::CaseArm, Cur().pos);
    for (;;) {
      Pos lp = Cur().pos;
      Ex l = Expression();
      // The label is converted to the selector's type before it is folded, so comparisons at run
      // time need no conversion. A label that is not constant is an error.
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
    arm->kids.push_back(body ? body : prog_->NewNode(Op::Nop, at));
    n->kids.push_back(arm);
    if (!AcceptSym(";")) break;
  }
  if (AcceptKw(Kw::Else)) {
    n->kids.push_back(StatementList(Kw::End));
    n->b = 1;
  }
  ExpectKw(Kw::End, "end");
  return n;
}

Node* Parser::TryStmt() {
  Pos at = Cur().pos;
  Adv();
  // The body ends at whichever keyword comes first and that keyword decides the form. A single
  // "try" has either "finally" or "except"; to combine them, scripts nest two.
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
  ++exceptDepth_;
  // Handler arms are tried for the word "on", which is no keyword. Without it the whole part
  // becomes one handler for any exception.
  if (IsId("on")) {
    while (IsId("on")) {
      Pos op = Cur().pos;
      Adv();
      Node* arm = prog_->NewNode(Op::OnArm, op);
      std::string first = Ident();
      // The first name is the class unless a colon follows: "on EFoo do" has no variable, "on E:
      // EFoo do" has E.
      std::string varName, clsName = first;
      if (AcceptSym(":")) {
        varName = first;
        clsName = Ident();
      }
      const Sym* cs = Lookup(Lower(clsName));
      if (!cs || cs->k != SymK::TypeSym || !cs->t->cls) FailAt("Unknown exception class '" + clsName + "'", op);
      arm->a = ClassIndex(cs->t->cls);
      // -1 means that the arm has no variable. Otherwise b is its slot, in the frame or among the
      // globals as k tells.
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
          // A scope of its own limits the name to this arm, so two arms may both call their
          // variable E and a local of that name is merely hidden.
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
          auto sh = excShadow_.back();
          excShadow_.pop_back();
          // The global of the same name becomes visible again after the arm. If there was none,
          // the name disappears, so later code cannot refer to the handler's variable.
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
    Node* arm = prog_->NewNode(Op::OnArm, Cur().pos);
    // A class index of -1 marks the arm that is not bound to a class.
    arm->a = -1;
    arm->b = -1;
    arm->kids.push_back(StatementList(Kw::End));
    n->kids.push_back(arm);
  }
  --exceptDepth_;
  ExpectKw(Kw::End, "end");
  return n;
}


// ---------------------------------------------------------------------------
// Expressions

Value Parser::ConstValue(Ex e, Pos at) {
  // Type names and unread properties have no value to fold and are refused. Literals are returned
  // directly, other nodes are evaluated now, and a message from the evaluator takes precedence
  // over the general one.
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
  Type* s = e.t;
  Node* n = Coerce(e, target, at);
  if (!target || target->k != TK::Int || target->width == IntWidth::Full) return n;
  if (n->op == Op::Const) {
    if (n->k.tag() != Tag::Int) return n;
    // A constant is wrapped once during compilation and stays a Const node, so it can still be
    // folded. For a Byte, 256 becomes 0.
    return ConstNode(Value::Int(WrapInt(target->width, n->k.i())), at);
  }
  // var parameters may alias a location of another integer type, so only plain
  // variables, record fields, array elements and routine results are trusted
  bool trusted = n->op == Op::GLoad || n->op == Op::LLoad || n->op == Op::Field || n->op == Op::Index ||
                 n->op == Op::CallUser;
  // Example: a Byte variable, 0..255, fits a SmallInt, -32768..32767, and is stored as it is. An
  // Integer stored to a Byte does not fit and gets the wrapping conversion.
  if (trusted && s && s->k == TK::Int && s->width != IntWidth::Full && s->lo >= target->lo && s->hi <= target->hi)
    return n;
  return Convert(n, WrapConv(target->width), at);
}

// Makes a value fit the target type or fails with a message naming both types. If the types
// already agree the node comes back unchanged; constants are converted here where possible, and
// other values get a conversion node. Integer widths are ignored, as wrapping is left to Store.
Node* Parser::Coerce(Ex e, Type* target, Pos at, const char* what) {
  e = Rval(std::move(e));
  if (e.kind == Ex::TypeRef) FailAt("Value expected, found type '" + (e.t ? e.t->name : std::string()) + "'", at);
  Type* s = e.t;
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
  if (s == target) return e.n;
  TK sk = s->k, tk = target->k;
  switch (tk) {
    case TK::Variant:
      // arrays stay out of variants: they could then contain themselves
      if (sk == TK::Record || sk == TK::SArray || sk == TK::Set || sk == TK::DArray || sk == TK::OpenArray) return mismatch();
      if (sk == TK::Char) return Coerce(e, tStr_, at);  // a char in a variant is a string
      return e.n;
    case TK::Int:
      if (sk == TK::Int) return e.n;
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToInt, at);
      return mismatch();
    case TK::Enum:
      // Enumerations match by type name or by an equal list of members. An empty list means a
      // subrange, which has no member names, and is accepted.
      if (sk == TK::Enum && (s->name == target->name || s->fieldNames == target->fieldNames || s->fieldNames.empty() || target->fieldNames.empty())) return e.n;
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToInt, at);
      return mismatch();
    case TK::Float:
      if (sk == TK::Float) return e.n;
      if (sk == TK::Int) {
        // Converting the literal now keeps it a constant, so 2 * 1.5 can be folded and no
        // conversion runs each time.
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
      // A string becomes a char only if it is a constant of exactly one character. The decoded
      // length must cover the whole text, so a letter of two UTF-8 bytes passes and "ab" does not.
      if (sk == TK::Str && e.n->op == Op::Const) {
        const std::string& v = e.n->k.str()->s;
        uint32_t cp = 0;
        size_t len = 0;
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
        // When an interface is on either side, unrelated static types are let through, because an
        // object may implement an interface its static type does not mention. Between two classes
        // only the direction from descendant to ancestor is accepted.
        if (sk == TK::Intf || tk == TK::Intf) return e.n;
        return mismatch();
      }
      if (sk == TK::Variant) return Convert(e.n, ConvKind::ToObj, at);
      return mismatch();
    case TK::ProcT:
      if (sk == TK::Nil || sk == TK::ProcT) return e.n;
      return mismatch();
    case TK::DArray:
      // Assigning nil to a dynamic array gives it a new empty array, the same value a fresh
      // variable has.
      if (sk == TK::Nil) return ConstNode(DefaultValue(target), at);
      if (sk == TK::DArray && (s->elem == target->elem || (s->elem && target->elem && s->elem->k == target->elem->k))) return e.n;
      if (e.n->op == Op::ArrCons || e.n->op == Op::SetCons) {
        // A bracketed list of ordinals such as [1, 2, 3] was first taken for a set. The target
        // shows that an array is meant, so the node is changed in place.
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
          (s->elem == target->elem || s->elem->k == target->elem->k))
        return e.n;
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

// Turns the node that would load a variable into the one that passes a reference to it, keeping
// slot, container and index. Elements and fields must belong to something assignable; values such
// as call results have no location and are refused.
Node* Parser::RefOf(Ex e, Pos at) {
  if (e.kind == Ex::Prop) FailAt("A property cannot be passed as a var parameter", at);
  if (!e.n) FailAt("Variable expected", at);
  Node* r = nullptr;
  switch (e.n->op) {
    case Op::LLoad: r = prog_->NewNode(Op::RefL, at); r->a = e.n->a; return r;
    case Op::GLoad: r = prog_->NewNode(Op::RefG, at); r->a = e.n->a; return r;
    // The parameter already holds a reference, so it has its own operation to hand that on to the
    // next routine.
    case Op::RLoad: r = prog_->NewNode(Op::RefR, at); r->a = e.n->a; return r;
    case Op::ExtLoad: r = prog_->NewNode(Op::RefExt, at); r->a = e.n->a; return r;
    case Op::Index:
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

Ex Parser::Expression() {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Expression nested too deeply");
  // Comparisons, "in" and "is" bind loosest and group from the left. As in Pascal, "a > 0 and b >
  // 0" therefore needs parentheses, since "and" would take 0 and b first.
  Ex l = SimpleExpr();
  for (;;) {
    Pos at = Cur().pos;
    std::string op;
    if (Cur().kind == TokKind::Sym && (IsSym("=") || IsSym("<>") || IsSym("<") || IsSym("<=") || IsSym(">") || IsSym(">="))) op = Cur().text;
    else if (IsKw(Kw::In)) op = "in";
    else if (IsKw(Kw::Is)) op = "is";
    else break;
    Adv();
    if (op == "is") {
      Ex lv = Rval(l);
      // The right side of "is" has to be a class name, not an expression, so that the class is
      // known and numbered now.
      std::string cn = Ident();
      const Sym* cs = Lookup(Lower(cn));
      if (!cs || cs->k != SymK::TypeSym || !cs->t->cls) FailAt("Class type expected", at);
      if (!lv.t || (lv.t->k != TK::Class && lv.t->k != TK::Intf && lv.t->k != TK::Variant)) FailAt("Object expected before 'is'", at);
      Node* n = prog_->NewNode(Op::IsOp, at);
      n->a = ClassIndex(cs->t->cls);
      n->kids.push_back(lv.n);
      l = Ex{n, tBool_};
      continue;
    }
    Ex r = SimpleExpr();
    l = Binary(op, Rval(l), Rval(r), at);
  }
  return l;
}

Ex Parser::SimpleExpr() {
  Pos at = Cur().pos;
  bool neg = false;
  if (IsSym("-")) { Adv(); neg = true; }
  else if (IsSym("+")) Adv();
  // A lone term is passed up untouched, because callers need to see an unread property or a type
  // name, for example in Low(Byte) or array[Boolean]. A leading minus applies to the whole first
  // term: -a * b is -(a * b).
  Ex l = neg ? Rval(Term()) : Term();
  if (neg) l = Negate(l, at);
  for (;;) {
    Pos op = Cur().pos;
    std::string o;
    if (IsSym("+") || IsSym("-")) o = Cur().text;
    else if (IsKw(Kw::Or)) o = "or";
    else if (IsKw(Kw::Xor)) o = "xor";
    else break;
    Adv();
    Ex r = Term();
    l = Binary(o, Rval(l), Rval(r), op);
  }
  return l;
}

// Integer and float literals are negated here and remain constants. Other operands get a Neg node,
// and the result stops being assignable.
Ex Parser::Negate(Ex l, Pos at) {
  l = Rval(l);
  if (!IsNumeric(l.t) && !(l.t && l.t->k == TK::Variant)) FailAt("Numeric expression expected", at);
  if (l.n->op == Op::Const && l.t->k == TK::Int) return ConstEx(Value::Int(-l.n->k.i()), l.t, at);
  if (l.n->op == Op::Const && l.t->k == TK::Float) return ConstEx(Value::Float(-l.n->k.d()), l.t, at);
  Node* n = prog_->NewNode(Op::Neg, at);
  n->kids.push_back(l.n);
  l.n = n;
  l.lv = false;
  l.isConst = false;
  return l;
}

Ex Parser::SignedFactor() {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  // Signs can follow one another, as in a * - - b, without passing through Expression, so the
  // recursion needs its own check.
  if (nest_ > 200) Fail("Expression nested too deeply");
  Pos at = Cur().pos;
  if (IsSym("-")) {
    Adv();
    return Negate(SignedFactor(), at);
  }
  if (IsSym("+")) {
    Adv();
    Ex l = Rval(SignedFactor());
    if (!IsNumeric(l.t) && !(l.t && l.t->k == TK::Variant)) FailAt("Numeric expression expected", at);
    return l;
  }
  return Factor();
}

Ex Parser::Term() {
  Ex l = Factor();
  for (;;) {
    Pos op = Cur().pos;
    std::string o;
    if (IsSym("*") || IsSym("/")) o = Cur().text;
    else if (IsKw(Kw::Div)) o = "div";
    else if (IsKw(Kw::Mod)) o = "mod";
    else if (IsKw(Kw::And)) o = "and";
    else if (IsKw(Kw::Shl)) o = "shl";
    else if (IsKw(Kw::Shr)) o = "shr";
    else if (IsKw(Kw::As)) o = "as";
    else break;
    Adv();
    if (o == "as") {
      Ex lv = Rval(l);
      std::string cn = Ident();
      const Sym* cs = Lookup(Lower(cn));
      if (!cs || cs->k != SymK::TypeSym || !cs->t->cls) FailAt("Class type expected", op);
      Node* n = prog_->NewNode(Op::AsOp, op);
      n->a = ClassIndex(cs->t->cls);
      n->kids.push_back(lv.n);
      l = Ex{n, cs->t};
      // Postfix parts after the class name belong to the cast object: "x as TFoo.Name" reads Name
      // from x taken as TFoo.
      l = Postfix(l);
      continue;
    }
    Ex r = SignedFactor();
    l = Binary(o, Rval(l), Rval(r), op);
  }
  return l;
}

Ex Parser::Factor() {
  struct Depth { int& d; explicit Depth(int& x) : d(x) { ++d; } ~Depth() { --d; } } guard(nest_);
  if (nest_ > 200) Fail("Expression nested too deeply");
  Pos at = Cur().pos;
  const Token& t = Cur();
  switch (t.kind) {
    // The value is copied before advancing, and the type of an integer literal is Integer whatever
    // its size.
    case TokKind::Int: { Value v = Value::Int(t.ival); Adv(); return ConstEx(v, tInt_, at); }
    case TokKind::Float: { Value v = Value::Float(t.fval); Adv(); return ConstEx(v, tFloat_, at); }
    case TokKind::String: {
      std::string s = t.text;
      Adv();
      uint32_t cp;
      size_t len;
      // A literal of exactly one character has type Char, longer or empty ones are strings. 'a'
      // can thus be used as a char, and Coerce makes it a string where one is needed.
      if (!s.empty() && DecodeOneChar(s, cp, len) && len == s.size()) return ConstEx(Value::Char(cp), tChar_, at);
      return ConstEx(Value::Str(s), tStr_, at);
    }
    default: break;
  }
  if (AcceptKw(Kw::Not)) {
    // "not" takes a single factor, so "not a and b" means "(not a) and b". Integers get a bitwise
    // complement, Booleans and variants the logical form.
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
  if (AcceptSym("@")) {
    Pos ip = Cur().pos;
    std::string name = Ident();
    const Sym* s = Lookup(Lower(name));
    // Only routines written in the script have an index that can serve as a procedure value. One
    // that is merely declared forward so far is accepted, as its index is already fixed.
    if (!s || s->k != SymK::Func) FailAt("Script procedure expected after '@'", ip);
    Node* n = prog_->NewNode(Op::ProcRef, at);
    n->a = s->index;
    own_->types.emplace_back();
    Type* pt = &own_->types.back();
    pt->k = TK::ProcT;
    pt->name = "procedure";
    pt->sig = s->sig;
    return Ex{n, pt};
  }
  if (AcceptSym("(")) {
    Ex e = Expression();
    Expect(")");
    // Parentheses turn a variable into a value, so the result no longer counts as assignable.
    e.lv = false;
    return Postfix(Rval(e));
  }
  if (AcceptSym("[")) {
    Node* n = prog_->NewNode(Op::SetCons, at);
    Type* elemT = nullptr;
    // Brackets are read as a set until an element turns out not to be ordinal, which makes them an
    // array constructor. A list of ordinals stays a set here and is changed later by Coerce or
    // Args if an array is wanted.
    bool allOrdinal = true;
    std::vector<Ex> elems;
    if (!IsSym("]")) {
      for (;;) {
        Pos ep = Cur().pos;
        Ex a = Rval(Expression());
        if (a.kind == Ex::TypeRef) FailAt("Value expected", ep);
        if (AcceptSym("..")) {
          Ex b = Rval(Expression());
          if (!IsOrdinal(a.t) || !IsOrdinal(b.t)) FailAt("Ordinal expected in set range", ep);
          Node* r = prog_->NewNode(Op::Range, ep);
          r->kids = {a.n, b.n};
          n->kids.push_back(r);
          elemT = a.t;
        } else {
          if (!IsOrdinal(a.t)) allOrdinal = false;
          if (!elemT) elemT = a.t;
          n->kids.push_back(a.n);
          elems.push_back(a);
        }
        if (!AcceptSym(",")) break;
      }
    }
    Expect("]");
    if (!allOrdinal) {
      // an open array constructor
      n->op = Op::ArrCons;
      for (auto& k : n->kids)
        if (k->op == Op::Range) FailAt("Range in an array constructor", at);
      own_->types.emplace_back();
      Type* at2 = &own_->types.back();
      at2->k = TK::OpenArray;
      at2->elem = elemT;
      at2->name = "array";
      return Ex{n, at2};
    }
    // Empty brackets give a set without an element type. Binary then takes the type of the other
    // operand.
    own_->types.emplace_back();
    Type* st = &own_->types.back();
    st->k = TK::Set;
    st->elem = elemT;
    st->name = "set";
    return Ex{n, st};
  }
  if (t.kind == TokKind::Ident && (t.kw == Kw::None || t.kw == Kw::String || t.kw == Kw::Inherited)) return Designator();
  Fail("Expression expected");
}

// Chooses the operation from the static types of both operands, which must already be read. Typed
// operations are used where the kinds are known; variants, sets and currency go through a generic
// node that carries the operator.
Ex Parser::Binary(const std::string& op, Ex l, Ex r, Pos at) {
  if (l.kind == Ex::TypeRef || r.kind == Ex::TypeRef) FailAt("Value expected", at);
  if (!l.t || !r.t) FailAt("Expression has no value", at);
  TK a = l.t->k, b = r.t->k;
  bool var = a == TK::Variant || b == TK::Variant;
  // Folds the operation if both operands are constants. A failure with a message is reported now,
  // for example a division by zero; a failure without one leaves the node for run time.
  auto mk = [&](Op o, Node* x, Node* y, Type* t) {
    Node* n = prog_->NewNode(o, at);
    n->kids = {x, y};
    Ex e{n, t};
    if (x->op == Op::Const && y->op == Op::Const && o != Op::CallBuiltin) {
      Value v;
      std::string err;
      if (EvalConstant(n, v, err)) return ConstEx(v, t, at);
      if (!err.empty()) FailAt(err, at);  // e.g. a constant division by zero
    }
    return e;
  };
  auto gen = [&](GenOp g, Type* t) {
    Ex e = mk(Op::Generic, l.n, r.n, t);
    if (e.n->op == Op::Generic) e.n->a = static_cast<int32_t>(g);
    else return e;
    return e;
  };
  auto genFix = [&](GenOp g, Type* t) {
    Node* n = prog_->NewNode(Op::Generic, at);
    // The operator is stored before folding, since the node is all the evaluator gets. If folding
    // fails, the expression is left to run time without an error.
    n->a = static_cast<int32_t>(g);
    n->kids = {l.n, r.n};
    if (l.n->op == Op::Const && r.n->op == Op::Const) {
      Value v;
      std::string err;
      if (EvalConstant(n, v, err)) return ConstEx(v, t, at);
    }
    (void)gen;
    return Ex{n, t};
  };
  // Float wins over currency and currency over integer: Currency + Integer stays Currency,
  // Currency + Double becomes Double.
  auto numType = [&]() -> Type* {
    if (a == TK::Float || b == TK::Float) return tFloat_;
    if (a == TK::Cur || b == TK::Cur) return tCur_;
    return tInt_;
  };
  if (op == "+" || op == "-" || op == "*") {
    if (op == "+" && (IsStrLike(l.t) || IsStrLike(r.t)) && !var) {
      if (!IsStrLike(l.t) || !IsStrLike(r.t)) FailAt("Type mismatch in '+'", at);
      // Two chars are joined as strings, so 'a' + 'b' is the string 'ab'. With a variant on either
      // side the generic form below decides at run time.
      return mk(Op::SConcat, Coerce(l, tStr_, at), Coerce(r, tStr_, at), tStr_);
    }
    if (a == TK::Set && b == TK::Set) return genFix(op == "+" ? GenOp::Add : op == "-" ? GenOp::Sub : GenOp::Mul, l.t->elem ? l.t : r.t);
    if (var) {
      if (!(IsNumeric(l.t) || IsStrLike(l.t) || a == TK::Variant) || !(IsNumeric(r.t) || IsStrLike(r.t) || b == TK::Variant))
        FailAt("Type mismatch in '" + op + "'", at);
      return genFix(op == "+" ? GenOp::Add : op == "-" ? GenOp::Sub : GenOp::Mul, tVar_);
    }
    if (!IsNumeric(l.t) || !IsNumeric(r.t)) FailAt("Type mismatch in '" + op + "'", at);
    Type* t = numType();
    if (t == tInt_) return mk(op == "+" ? Op::IAdd : op == "-" ? Op::ISub : Op::IMul, l.n, r.n, tInt_);
    if (t == tFloat_) return mk(op == "+" ? Op::FAdd : op == "-" ? Op::FSub : Op::FMul, Coerce(l, tFloat_, at), Coerce(r, tFloat_, at), tFloat_);
    return genFix(op == "+" ? GenOp::Add : op == "-" ? GenOp::Sub : GenOp::Mul, tCur_);
  }
  if (op == "/") {
    if (var) return genFix(GenOp::Div, tVar_);
    if (!IsNumeric(l.t) || !IsNumeric(r.t)) FailAt("Type mismatch in '/'", at);
    if (a == TK::Cur || b == TK::Cur) return genFix(GenOp::Div, a == TK::Float || b == TK::Float ? tFloat_ : tCur_);
    // "/" gives a float even for two integers, so 7 / 2 is 3.5. "div" below is the integer
    // division.
    return mk(Op::FDiv, Coerce(l, tFloat_, at), Coerce(r, tFloat_, at), tFloat_);
  }
  if (op == "div" || op == "mod" || op == "shl" || op == "shr") {
    if (var) return genFix(op == "div" ? GenOp::IntDiv : op == "mod" ? GenOp::Mod : op == "shl" ? GenOp::Shl : GenOp::Shr, tVar_);
    if (a != TK::Int || b != TK::Int) FailAt("Integer operands expected for '" + op + "'", at);
    Op o = op == "div" ? Op::IDiv : op == "mod" ? Op::IMod : op == "shl" ? Op::IShl : Op::IShr;
    Ex e = mk(o, l.n, r.n, tInt_);
    return e;
  }
  if (op == "and" || op == "or" || op == "xor") {
    if (a == TK::Bool && b == TK::Bool) {
      if (op == "xor") return mk(Op::BXor, l.n, r.n, tBool_);
      Ex e = mk(op == "and" ? Op::LAnd : Op::LOr, l.n, r.n, tBool_);
      // A folded result is already a constant and has nothing to skip, so the flag is set just on
      // nodes that remain.
      if (e.n->op != Op::Const) e.n->b = shortCircuit_ ? 1 : 0;
      return e;
    }
    if (a == TK::Int && b == TK::Int) return mk(op == "and" ? Op::IAnd : op == "or" ? Op::IOr : Op::IXor, l.n, r.n, tInt_);
    // If one side is Boolean, the variant is converted to Boolean too and the operation is
    // logical. Without a Boolean on either side it is generic and yields a variant.
    if (var && (a == TK::Bool || b == TK::Bool)) {
      Ex e = mk(op == "and" ? Op::LAnd : op == "or" ? Op::LOr : Op::BXor, Coerce(l, tBool_, at), Coerce(r, tBool_, at), tBool_);
      if (e.n->op != Op::Const && op != "xor") e.n->b = shortCircuit_ ? 1 : 0;
      return e;
    }
    if (var) return genFix(op == "and" ? GenOp::And : op == "or" ? GenOp::Or : GenOp::Xor, tVar_);
    FailAt("Type mismatch in '" + op + "'", at);
  }
  if (op == "in") {
    if (!IsOrdinal(l.t) && a != TK::Variant) FailAt("Ordinal expected before 'in'", at);
    if (b != TK::Set) FailAt("Set expected after 'in'", at);
    return mk(Op::InSet, l.n, r.n, tBool_);
  }
  // comparisons
  CmpOp c = op == "=" ? CmpOp::Eq : op == "<>" ? CmpOp::Ne : op == "<" ? CmpOp::Lt : op == "<=" ? CmpOp::Le : op == ">" ? CmpOp::Gt : CmpOp::Ge;
  auto cmp = [&](Op o, Node* x, Node* y) {
    Node* n = prog_->NewNode(o, at);
    // The comparison is stored in a before folding for the same reason as in genFix. A comparison
    // that cannot be folded stays a run-time node.
    n->a = static_cast<int32_t>(c);
    n->kids = {x, y};
    if (x->op == Op::Const && y->op == Op::Const) {
      Value v;
      std::string err;
      if (EvalConstant(n, v, err)) return ConstEx(v, tBool_, at);
    }
    return Ex{n, tBool_};
  };
  if (var || a == TK::Cur || b == TK::Cur) return cmp(Op::GenCmp, l.n, r.n);
  if (IsStrLike(l.t) && IsStrLike(r.t)) {
    // Two chars compare by code point; as soon as a string is involved both sides are compared as
    // strings.
    if (a == TK::Char && b == TK::Char) return cmp(Op::ICmp, l.n, r.n);
    return cmp(Op::SCmp, Coerce(l, tStr_, at), Coerce(r, tStr_, at));
  }
  if ((a == TK::Float || b == TK::Float) && IsNumeric(l.t) && IsNumeric(r.t))
    return cmp(Op::FCmp, Coerce(l, tFloat_, at), Coerce(r, tFloat_, at));
  if (IsOrdinal(l.t) && IsOrdinal(r.t)) {
    // Booleans compare only with Booleans and chars only with chars. Integers and enumerations may
    // be mixed.
    if ((a == TK::Bool) != (b == TK::Bool) || (a == TK::Char) != (b == TK::Char)) FailAt("Type mismatch in comparison", at);
    return cmp(Op::ICmp, l.n, r.n);
  }
  bool lo = a == TK::Class || a == TK::Intf || a == TK::Nil || a == TK::ProcT;
  bool ro = b == TK::Class || b == TK::Intf || b == TK::Nil || b == TK::ProcT;
  // Object and procedure references, nil included, can be tested for equality but have no order.
  if (lo && ro && (c == CmpOp::Eq || c == CmpOp::Ne)) return cmp(Op::GenCmp, l.n, r.n);
  if (a == TK::Set && b == TK::Set) return cmp(Op::GenCmp, l.n, r.n);
  FailAt("Type mismatch in comparison", at);
}

Ex Parser::Designator() {
  const Token& id = t_[p_];  // tokens do not move once lexed
  if (id.kw == Kw::Inherited) Fail("'inherited' is not supported in scripts");
  // The name is consumed first, because IdentExpr looks at the token after it to tell a call or
  // typecast from a plain mention.
  Adv();
  Ex e = IdentExpr(id);
  return Postfix(std::move(e));
}

Ex Parser::ReadProp(Ex e) {
  const ps::Member* m = e.prop;
  if (!m->canRead) FailAt("Property '" + m->name + "' is write-only", e.n ? e.n->pos : Cur().pos);
  Node* n = prog_->NewNode(Op::CallHost, e.n ? e.n->pos : Cur().pos);
  n->kids = e.propArgs;
  // The getter is imported under the property's plain binding name, while the setter adds "=".
  // Both have the object and the indexes as leading operands.
  n->a = ImportIndex(m->bind, static_cast<int>(n->kids.size()));
  // The class of the returned object, or -1 for a result that is not an object. The same
  // convention holds for the other host calls.
  n->b = m->propType && m->propType->cls ? ClassIndex(m->propType->cls) : -1;
  n->k = Value::Int(1);  // has self
  return Ex{n, m->propType};
}

std::vector<Node*> Parser::Args(const Sig& sig, Pos at, std::vector<Node*> pre) {
  // Reads the actual parameters and matches them to the signature. pre holds operands that come
  // before them, such as the object of a method call. The parentheses may be missing, which is
  // fine if there are no parameters or each has a default.
  std::vector<Node*> out = std::move(pre);
  std::vector<std::pair<Ex, Pos>> given;
  if (AcceptSym("(")) {
    if (!IsSym(")")) {
      for (;;) {
        Pos ap = Cur().pos;
        given.push_back({Expression(), ap});
        if (!AcceptSym(",")) break;
      }
    }
    Expect(")");
  }
  if (given.size() > sig.params.size()) FailAt("Too many actual parameters", at);
  for (size_t i = 0; i < sig.params.size(); ++i) {
    const Param& p = sig.params[i];
    if (i >= given.size()) {
      if (!p.hasDefault) FailAt("Not enough actual parameters", at);
      out.push_back(ConstNode(p.def, at));
      continue;
    }
    Ex& g = given[i].first;
    Pos ap = given[i].second;
    if (p.mode == PMode::Var || p.mode == PMode::Out) {
      if (g.kind == Ex::Prop) FailAt("A property cannot be passed as a var parameter", ap);
      if (p.t && g.t && p.t != g.t && p.t->k != TK::Variant) {
        // A reference parameter needs a variable of the same kind. A variable of a descendant
        // class is accepted for an ancestor, and integer types of different width may be mixed,
        // which is why Store does not rely on the range of a var parameter.
        bool ok = g.t->k == p.t->k && (g.t->k != TK::Class || (g.t->cls && p.t->cls && g.t->cls->DescendsFrom(p.t->cls)));
        if (g.t->k == TK::Int && p.t->k == TK::Int) ok = true;
        if (!ok) FailAt("Types of actual and formal var parameters must be identical", ap);
      }
      out.push_back(RefOf(g, ap));
      continue;
    }
    if (p.t && (p.t->k == TK::OpenArray || p.t->k == TK::ArrayOfConst) && g.n && g.n->op == Op::SetCons) {
      g.n->op = Op::ArrCons;  // [a, b] given for an open array
    }
    if (p.t && p.t->k == TK::OpenArray && g.n && g.n->op == Op::ArrCons && p.t->elem) {
      // The elements were compiled before the element type was known, so they are adapted here:
      // for strings, char constants become strings and computed values are converted, and for
      // floats each element is converted.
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
    // Value and const parameters are treated like an assignment to the parameter, including the
    // wrapping of narrow integers.
    out.push_back(Store(g, p.t, ap));
  }
  return out;
}

Ex Parser::CallRoutine(const Sym& s, const std::string& name, Pos at, bool) {
  // A script routine is called by its index, a host routine through the import table with k set to
  // 0 because no object is passed. For a procedure the type of the call is null, which Coerce
  // reports as having no value.
  std::vector<Node*> args = Args(*s.sig, at);
  Node* n;
  if (s.k == SymK::Func) {
    n = prog_->NewNode(Op::CallUser, at);
    n->a = s.index;
  } else {
    n = prog_->NewNode(Op::CallHost, at);
    n->a = ImportIndex(s.bind, static_cast<int>(args.size()));
    n->b = s.sig->result && s.sig->result->cls ? ClassIndex(s.sig->result->cls) : -1;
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
  if (fn_ && fn_->f->resultSlot >= 0 && low == fn_->lowerName && !IsSym("(")) {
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
      Node* n = prog_->NewNode(s->global ? Op::GLoad : ((s->mode == PMode::Var || s->mode == PMode::Out) ? Op::RLoad : Op::LLoad), at);
      n->a = s->index;
      Ex e{n, s->t};
      // A const parameter can be read but is not assignable, nor are its fields, as Postfix passes
      // the flag on.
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
    case SymK::Const: return ConstEx(s->cval, s->t, at);
    case SymK::TypeSym: {
      Ex e;
      e.kind = Ex::TypeRef;
      e.t = s->t;
      // A placeholder that carries the position. It is not meant to be executed, and a type name
      // that ends up where a value is needed is rejected by its kind.
      e.n = prog_->NewNode(Op::Nop, at);
      if (IsSym("(")) {  // typecast
        Adv();
        Pos vp = Cur().pos;
        Ex v = Rval(Expression());
        Expect(")");
        Type* t = s->t;
        Ex r;
        r.t = t;
        if (!v.t) FailAt("Expression has no value", vp);
        if (t->k == TK::Class || t->k == TK::Intf) {
          if (v.t->k != TK::Class && v.t->k != TK::Intf && v.t->k != TK::Nil && v.t->k != TK::Variant) FailAt("Invalid typecast", vp);
          Node* n = prog_->NewNode(Op::AsOp, at);
          n->a = ClassIndex(t->cls);
          n->b = 1;  // unchecked cast: nil passes, a wrong class is an error
          n->kids.push_back(v.n);
          r.n = n;
        } else if (t->k == TK::Int || t->k == TK::Enum) {
          // An ordinal constant is turned into an integer right away, so Integer('A') is the
          // constant 65. Other ordinals and variants are converted at run time.
          if (IsOrdinal(v.t)) r.n = v.n->op == Op::Const ? ConstNode(Value::Int(v.n->k.i()), at) : Convert(v.n, ConvKind::ToInt, at);
          else if (v.t->k == TK::Variant) r.n = Convert(v.n, ConvKind::ToInt, at);
          else if (v.t->k == TK::Class || v.t->k == TK::Nil) FailAt("Invalid typecast", vp);
          else FailAt("Invalid typecast", vp);
        } else if (t->k == TK::Char) {
          // Surrogate codes and values beyond the last code point are not Unicode scalar values
          // and cannot be a char. For constants this is reported during compilation.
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
        // The result of a typecast is a new value and not assignable, even when the operand was a
        // variable.
        return r;
      }
      return e;
    }
    case SymK::Func:
    case SymK::Host:
      return CallRoutine(*s, id.text, at, IsSym("("));
    case SymK::Builtin:
      return CallBuiltin(static_cast<Bi>(s->index), id.text, at);
  }
  FailAt("Unknown identifier '" + id.text + "'", at);
}

Ex Parser::Member(Ex obj, const std::string& name, Pos at) {
  ClassInfo* c = obj.t->cls;
  // The index is not used here; the call makes sure that the class is in the program's class table
  // when one of its members is accessed.
  if (c) ClassIndex(c);
  std::string low = Lower(name);
  const ps::Member* m = c ? c->Find(low) : nullptr;
  if (!m) {
    // Reached only if the class declares no such member itself, so a declared Free or Destroy
    // takes precedence. Otherwise both words become the built-in that frees the object.
    if (low == "free" || low == "destroy") {
      Node* n = prog_->NewNode(Op::CallBuiltin, at);
      n->a = static_cast<int32_t>(Bi::FreeObj);
      n->kids.push_back(obj.n);
      if (AcceptSym("(")) Expect(")");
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
    // The access is returned unread, with the object and the converted indexes collected. The
    // caller decides between reading and assigning, which for a property are two different host
    // calls.
    Ex e;
    e.kind = Ex::Prop;
    e.prop = m;
    e.t = m->propType;
    e.n = prog_->NewNode(Op::Nop, at);
    e.propArgs.push_back(obj.n);
    if (!m->sig->params.empty()) {
      Expect("[");
      for (size_t i = 0; i < m->sig->params.size(); ++i) {
        Pos ip = Cur().pos;
        Ex ix = Rval(Expression());
        e.propArgs.push_back(Coerce(ix, m->sig->params[i].t, ip));
        if (i + 1 < m->sig->params.size()) Expect(",");
      }
      Expect("]");
    }
    return e;
  }
  if (m->kind == Member::Ctor) {
    // a constructor called on an instance re-initialises nothing here: not supported
    FailAt("Constructor '" + name + "' must be called on a class", at);
  }
  // The object goes in front of the written parameters as the first operand, and k set to 1 below
  // says so.
  std::vector<Node*> args = Args(*m->sig, at, {obj.n});
  Node* n = prog_->NewNode(Op::CallHost, at);
  n->a = ImportIndex(m->bind, static_cast<int>(args.size()));
  n->b = m->sig->result && m->sig->result->cls ? ClassIndex(m->sig->result->cls) : -1;
  n->k = Value::Int(1);
  n->kids = std::move(args);
  return Ex{n, m->sig->result};
}

// Applies ".", "[", "(" and "^" one after the other from the left, replacing e by the result each
// time, until another token follows. A property at the end of the chain is returned unread, so
// that it can still be assigned.
Ex Parser::Postfix(Ex e) {
  for (;;) {
    Pos at = Cur().pos;
    if (IsSym(".")) {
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
          // The name is built from the class written in the script, not from the one that declares
          // the constructor. TBar.Create therefore imports "TBar.Create" even if Create is
          // inherited from TFoo, and the result has type TBar.
          n->a = ImportIndex(c->name + "." + m->name, static_cast<int>(args.size()));
          n->b = ClassIndex(c);
          n->k = Value::Int(0);
          n->kids = std::move(args);
          e = Ex{n, e.t};
          continue;
        }
        if (m->kind == Member::Method && m->isClassMethod) {
          // A class method called on the class has no object, so nil takes the place of the first
          // operand and the parameters keep their positions.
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
      // Anything before a further "." or "[" is being read, even if the whole chain is assigned
      // to: in a.B.C := 1 the getter of B is called and the setter of C.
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
        // A field is assignable when its record is. A record returned by a property or a call is a
        // temporary value, so assigning to its fields is refused.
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
    if (IsSym("[")) {
      if (e.kind == Ex::TypeRef) FailAt("Value expected before '['", at);
      e = Rval(std::move(e));
      if (!e.t) FailAt("Expression has no value", at);
      if (e.t->k == TK::Class || e.t->k == TK::Intf) {
        if (e.t->cls) ClassIndex(e.t->cls);
      // obj[i] is shorthand for the default property: if that is Items, the access is the same as
      // obj.Items[i] and likewise stays unread.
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
          if (i + 1 < m->sig->params.size()) Expect(",");
        }
        Expect("]");
        e = std::move(pe);
        continue;
      }
      Adv();
      // Commas continue with the element just reached, so a[i, j] is compiled as a[i][j]. Each
      // round replaces e and checks the new type again.
      for (;;) {
        Pos ip = Cur().pos;
        Ex ix = Rval(Expression());
        if (e.t->k == TK::Str || e.t->k == TK::Variant) {
          if (e.t->k == TK::Variant) FailAt("Indexing a variant is not supported", at);
          Node* n = prog_->NewNode(Op::StrIndex, at);
          n->kids = {e.n, Coerce(ix, tInt_, ip)};
          bool lv = e.lv;
          e = Ex{n, tChar_};
          e.lv = lv;
        } else if (e.t->k == TK::SArray || e.t->k == TK::DArray || e.t->k == TK::OpenArray) {
          if (!IsOrdinal(ix.t) && !(ix.t && ix.t->k == TK::Variant)) FailAt("Ordinal index expected", ip);
          Node* n = prog_->NewNode(Op::Index, at);
          n->kids = {e.n, ix.t->k == TK::Variant ? Convert(ix.n, ConvKind::ToInt, ip) : ix.n};
          // Elements of a dynamic array are assignable even if the array expression itself is not,
          // because such arrays are references and the element lives in the shared array.
          bool lv = e.lv || e.t->k == TK::DArray;
          Type* el = e.t->elem;
          e = Ex{n, el};
          e.lv = lv;
        } else {
          FailAt("Array or string expected before '['", at);
        }
        if (!AcceptSym(",")) break;
      }
      Expect("]");
      continue;
    }
    if (IsSym("(") && e.kind == Ex::Val && e.t && e.t->k == TK::ProcT && e.n && e.n->op != Op::CallProcVar) {
      Node* n = prog_->NewNode(Op::CallProcVar, at);
      std::vector<Node*> args = Args(*e.t->sig, at, {e.n});
      // The procedure value is the first operand and the arguments follow. The test on the
      // operation above keeps the result of such a call from being called again by a second pair
      // of parentheses.
      n->kids = std::move(args);
      e = Ex{n, e.t->sig->result};
      continue;
    }
    // Dereferencing has no effect: objects are references already, so p^.Name means p.Name.
    if (IsSym("^")) { Adv(); continue; }
    return e;
  }
}

Ex Parser::CallBuiltin(Bi id, const std::string& name, Pos at) {
  Node* n = prog_->NewNode(Op::CallBuiltin, at);
  n->a = static_cast<int32_t>(id);
  // Returns the expression unread together with its position for later messages. Type names are
  // let through for Low and High, which can be applied to a type.
  auto arg = [&]() {
    Pos ap = Cur().pos;
    Ex e = Expression();
    if (e.kind == Ex::TypeRef && id != Bi::Low && id != Bi::High) FailAt("Value expected", ap);
    return std::make_pair(e, ap);
  };
  // Checks that the argument is a variable and returns its load node, which the built-in uses as
  // the place to change. A single character of a string is refused, as it is not a variable of its
  // own.
  auto lvalue = [&](Ex e, Pos ap) {
    if (e.kind == Ex::Prop) FailAt("A property cannot be passed as a var parameter", ap);
    if (!(e.lv || e.ext) || !e.n || e.n->op == Op::StrIndex) FailAt("Variable expected", ap);
    return e.n;
  };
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
        // The length of a static array is part of its type and becomes a constant: for 3..7 it is
        // 7 - 3 + 1 = 5. The argument itself is then not evaluated.
        if (t->k == TK::SArray) return ConstEx(Value::Int(t->hi - t->lo + 1), tInt_, at);
        if (t->k == TK::Char) return ConstEx(Value::Int(1), tInt_, at);
        if (t->k != TK::Str && t->k != TK::DArray && t->k != TK::OpenArray && t->k != TK::ArrayOfConst && t->k != TK::Variant)
          FailAt("String or array expected", ap);
        n->kids.push_back(e.n);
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
          if (e.kind != Ex::TypeRef && IsOrdinal(t) && t->k == TK::Int && t->name.empty()) FailAt("Type or array expected", ap);
          // The bounds come from the type, so High(Byte) is the constant 255 and Low of an array
          // 3..7 is 3. The result keeps the ordinal type, while array bounds are given as
          // integers.
          int64_t v = hi ? t->hi : t->lo;
          if (t->k == TK::Char) return ConstEx(Value::Char(static_cast<uint32_t>(v)), t, at);
          if (t->k == TK::Bool) return ConstEx(Value::Bool(v != 0), t, at);
          return ConstEx(Value::Int(v), t->k == TK::SArray ? tInt_ : t, at);
        }
        if (e.kind == Ex::TypeRef) FailAt("Ordinal type or array expected", ap);
        if (t->k == TK::Str) {
          // Strings count from 1, so High is the same as Length and the node is changed to that.
          // Dynamic and open arrays count from 0, and their High has to be determined at run time.
          if (!hi) return ConstEx(Value::Int(1), tInt_, at);
          n->a = static_cast<int32_t>(Bi::Length);
          n->kids.push_back(e.n);
          return Ex{n, tInt_};
        }
        if (t->k == TK::DArray || t->k == TK::OpenArray || t->k == TK::ArrayOfConst) {
          if (!hi) return ConstEx(Value::Int(0), tInt_, at);
          n->kids.push_back(e.n);
          return Ex{n, tInt_};
        }
        FailAt("Ordinal type or array expected", ap);
      }
      case Bi::Chr:
        if (t->k != TK::Int && t->k != TK::Variant) FailAt("Integer expected", ap);
        if (e.n->op == Op::Const) {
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
        n->b = t->k == TK::Char ? 1 : t->k == TK::Bool ? 2 : 0;
        return Ex{n, t};
      case Bi::Abs:
      case Bi::Sqr:
        if (!IsNumeric(t) && t->k != TK::Variant) FailAt("Number expected", ap);
        n->kids.push_back(e.n);
        // The result has the type of the argument, except that a variant is taken to give a float.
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
      // Carries the default value of the element type along with the call, since types are not
      // kept in the finished program.
      if (v.t->k == TK::DArray) n->k = DefaultValue(v.t->elem);
      Expect(")");
      return Ex{n, nullptr};
    }
    case Bi::Copy: {
      auto [s, sp] = arg();
      Expect(",");
      auto [i, ip] = arg();
      // Without a count, the largest 32-bit integer stands for "up to the end".
      Node* cnt = ConstNode(Value::Int(INT32_MAX), at);
      if (AcceptSym(",")) {
        auto [c, cp] = arg();
        cnt = Coerce(c, tInt_, cp);
      }
      Expect(")");
      Ex sv = Rval(s);
      if (sv.t && sv.t->k == TK::DArray) {
        n->kids = {sv.n, Coerce(i, tInt_, ip), cnt};
        // Marks a copy of array elements, whose result has the type of the source array. Without
        // the mark it is a string operation.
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
      // Here the variable to change is the second argument, after the text to insert.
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
      // Uses the kind codes of the for loop. A narrow integer type instead stores 2 plus its width
      // value, so the new value can be wrapped to that type.
      n->b = v.t->k == TK::Char ? 1 : v.t->k == TK::Bool ? 2 : 0;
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
  FailAt("Unsupported built-in '" + name + "'", at);
}

}  // namespace

// ---------------------------------------------------------------------------
// Units and compile entry points

namespace {

void AddBuiltinSyms(Unit& u) {
  // Built-ins are ordinary symbols with the operation code in index, which IdentExpr casts back.
  // Since they sit in the base unit, a script may declare its own "copy" or "pos" and hide them.
  // The names must be lower case, as they are used as keys directly.
  struct B { const char* n; Bi id; };
  static const B list[] = {
      {"length", Bi::Length}, {"setlength", Bi::SetLength}, {"copy", Bi::Copy}, {"pos", Bi::Pos},
      {"delete", Bi::Delete}, {"insert", Bi::Insert}, {"chr", Bi::Chr}, {"ord", Bi::Ord},
      {"succ", Bi::Succ}, {"pred", Bi::Pred}, {"inc", Bi::Inc}, {"dec", Bi::Dec},
      {"low", Bi::Low}, {"high", Bi::High}, {"abs", Bi::Abs}, {"sqr", Bi::Sqr},
      {"assigned", Bi::Assigned}, {"include", Bi::Include}, {"exclude", Bi::Exclude},
      // the dialect's names for the length of an array
      {"getarraylength", Bi::Length}, {"setarraylength", Bi::SetLength}};
  for (auto& b : list) {
    Sym s;
    s.k = SymK::Builtin;
    s.index = static_cast<int>(b.id);
    u.syms[b.n] = s;
  }
}

// Lexes declaration text with preprocessing turned off and without a way to load further files.
std::vector<Token> Tokens(const std::string& text, std::vector<std::string>& files) {
  Lexer lx(text, files, false, nullptr);
  return lx.Tokenize();
}

}  // namespace

std::shared_ptr<const Unit> BaseUnit() {
  // Built once, on the first call; initialisation of a static local is guarded by the language, so
  // concurrent first calls wait for it. If it throws, the next call tries again.
  static std::shared_ptr<const Unit> base = [] {
    auto u = std::make_shared<Unit>();
    // Types and built-ins have to be in the unit before the declarations are parsed, because the
    // parser looks up its basic types at the start and there is no base unit to fall back on.
    Parser::AddBaseTypes(*u);
    AddBuiltinSyms(*u);
    // Receives the nodes created while constants are evaluated. Symbols keep types and values, not
    // nodes, so it can be discarded afterwards.
    Program scratch;
    std::vector<std::string> files{"System"};
    Parser p(Tokens(BaseDeclarations(), files), u.get(), nullptr, &scratch, true);
    try {
      p.ParseImport();
    } catch (const CompileError& e) {
      throw std::runtime_error("engine base declarations: " + e.msg + " at line " + std::to_string(e.pos.line));
    }
    return std::shared_ptr<const Unit>(u);
  }();
  return base;
}

std::shared_ptr<const Unit> ImportUnit(const std::vector<std::pair<std::string, std::string>>& texts) {
  if (texts.empty()) return BaseUnit();
  // The key is the full text of all labels and declarations in order. The separators keep apart
  // lists that would otherwise join to the same string, such as "ab" with "c" and "a" with "bc".
  std::string key;
  for (auto& [label, text] : texts) {
    key += label;
    key += '\x01';
    key += text;
    key += '\x02';
  }
  static std::mutex mu;
  static std::unordered_map<std::string, std::shared_ptr<const Unit>> cache;
  {
    // The lock is held for the lookup only and not while parsing. Two threads may then build the
    // same unit at once; emplace keeps the first, and the other caller still gets a valid unit of
    // its own.
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  auto u = std::make_shared<Unit>();
  u->prev = BaseUnit();
  Program scratch;
  // The texts fill one unit in turn, so a later text can use types of an earlier one and replaces
  // declarations of the same name.
  for (auto& [label, text] : texts) {
    std::vector<std::string> files{label};
    Parser p(Tokens(text, files), u.get(), u->prev.get(), &scratch, true);
    try {
      p.ParseImport();
    } catch (CompileError& e) {
      // The exception is caught by reference, so the label added here is part of the message when
      // it is thrown on.
      e.msg = label + ": " + e.msg;
      throw;
    }
  }
  std::shared_ptr<const Unit> r = u;
  std::lock_guard<std::mutex> lock(mu);
  // Clearing drops only the cache's own references. Units still used elsewhere stay alive through
  // their shared pointers.
  if (cache.size() > 64) cache.clear();  // configurations are few; keep the cache bounded
  cache.emplace(key, r);
  return r;
}

std::unique_ptr<Program> Compile(const std::string& source, std::shared_ptr<const Unit> unit,
                                 const std::vector<LocalDecl>& locals, const CompileOptions& opt,
                                 std::vector<CompilerMessage>& msgs) {
  // Returns the finished program, or null after adding one error to msgs. Messages already in msgs
  // are kept, and compilation stops at the first error. Exceptions other than CompileError pass
  // through to the caller.
  auto prog = std::make_unique<Program>();
  prog->files.push_back(opt.mainFileName);
  auto own = std::make_unique<Unit>();
  // Links the script's unit to the imported ones, so that walking prev from it also reaches the
  // classes declared there.
  own->prev = unit;
  try {
    Lexer lx(source, prog->files, opt.preprocess, opt.needFile, opt.defines);
    std::vector<Token> toks = lx.Tokenize();
    Parser p(std::move(toks), own.get(), unit.get(), prog.get(), false);
    p.shortCircuit_ = opt.booleanShortCircuit;
    p.ParseProgram(locals);
    // the loader's bound on the depth of code, so that what compiles loads
    auto tooDeep = [](const Node* body) {
      if (const Node* n = body ? NodeBeyondDepth(body, kMaxTreeDepth) : nullptr)
        throw CompileError{"Expression or statements nested too deeply", n->pos};
    };
    tooDeep(prog->main);
    // The parser's limit covers nesting in the source, but a long chain such as a + b + c and so
    // on nests deeply without it, one level per operator. The finished trees are therefore
    // measured as well.
    for (const Func& f : prog->funcs) tooDeep(f.body);
    for (auto& w : p.warnings) msgs.push_back(w);
  } catch (const CompileError& e) {
    CompilerMessage m;
    m.kind = CompilerMessage::Error;
    m.text = e.msg;
    // The position may name a file that was not registered, in which case the message has no file
    // name instead of an invalid access.
    m.file = e.pos.file < prog->files.size() ? prog->files[e.pos.file] : std::string();
    m.row = e.pos.line;
    m.col = e.pos.col;
    msgs.push_back(m);
    return nullptr;
  }
  // Types of the script's own unit are compile-time only; the program keeps none.
  return prog;
}

}  // namespace ps

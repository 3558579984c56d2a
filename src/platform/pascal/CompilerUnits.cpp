// Stage 2, compiler entry points. In: script text and the plugins' declaration
// texts. Out: a Program checked against the loader's bounds, or the compile
// messages. Also the class helpers of declarations and the host declaration
// units, parsed once per process and cached.
#include <mutex>

#include "platform/pascal/Parser.h"
#include "platform/pascal/UnitImage.h"

namespace ps {

// ---------------------------------------------------------------------------
// Class helpers

const Member* ClassInfo::Find(const std::string& lower) const {
  for (const ClassInfo* c = this; c; c = c->parent) {
    auto it = c->members.find(lower);
    if (it != c->members.end()) return &it->second;
  }
  return nullptr;
}

const Member* ClassInfo::Default() const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (!c->defaultProp.empty()) return c->Find(c->defaultProp);
  return nullptr;
}

bool ClassInfo::DescendsFrom(const ClassInfo* other) const {
  std::string want = Lower(other->name);
  for (const ClassInfo* c = this; c; c = c->parent) {
    if (c == other || Lower(c->name) == want) return true;
    for (const ClassInfo* i : c->interfaces)
      if (i->DescendsFrom(other)) return true;
  }
  return false;
}

std::string CompilerMessage::MessageToString() const {
  const char* k = kind == Error ? "Error" : kind == Warning ? "Warning" : "Hint";
  std::string f = file.empty() ? "" : file;
  return std::string("[") + k + "] " + f + "(" + std::to_string(row) + ":" + std::to_string(col) +
         "): " + text;
}

std::string DeclName(const std::string& decl) {
  std::string s = decl;
  auto removeFirst = [&](const std::string& word) {
    std::string low = Lower(s);
    size_t p = low.find(word);
    if (p != std::string::npos) s.erase(p, word.size());
  };
  removeFirst("procedure");
  removeFirst("function");
  size_t p = s.find_first_of("(:");
  s = p == std::string::npos ? std::string() : s.substr(0, p);
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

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

using compiler::Ex;
using compiler::Parser;

// ---------------------------------------------------------------------------
// Units and compile entry points

namespace {

void AddBuiltinSyms(Unit& u) {
  struct B { const char* n; Bi id; };
  static const B list[] = {
      {"length", Bi::Length}, {"setlength", Bi::SetLength}, {"copy", Bi::Copy}, {"pos", Bi::Pos},
      {"delete", Bi::Delete}, {"insert", Bi::Insert}, {"chr", Bi::Chr}, {"ord", Bi::Ord},
      {"succ", Bi::Succ}, {"pred", Bi::Pred}, {"inc", Bi::Inc}, {"dec", Bi::Dec},
      {"low", Bi::Low}, {"high", Bi::High}, {"abs", Bi::Abs}, {"sqr", Bi::Sqr},
      {"assigned", Bi::Assigned}, {"include", Bi::Include}, {"exclude", Bi::Exclude},
      // the dialect's names for the length of an array
      {"getarraylength", Bi::Length}, {"setarraylength", Bi::SetLength}, {"sizeof", Bi::SizeOf}};
  for (auto& b : list) {
    Sym s;
    s.k = SymK::Builtin;
    s.index = static_cast<int>(b.id);
    u.syms[b.n] = s;
  }
}

std::vector<Token> Tokens(const std::string& text, std::vector<std::string>& files) {
  Lexer lx(text, files, false, nullptr);
  return lx.Tokenize();
}

}  // namespace

std::shared_ptr<const Unit> BaseUnit() {
  static std::shared_ptr<const Unit> base = [] {
    std::shared_ptr<const Unit> fromImage = BaseUnitFromImages();
    return fromImage ? fromImage : ParseBaseUnit();
  }();
  return base;
}

std::shared_ptr<const Unit> ParseBaseUnit() {
  auto u = std::make_shared<Unit>();
  Parser::AddBaseTypes(*u);
  AddBuiltinSyms(*u);
  Program scratch;
  std::vector<std::string> files{"System"};
  Parser p(Tokens(BaseDeclarations(), files), u.get(), nullptr, &scratch, true);
  try {
    p.ParseImport();
  } catch (const CompileError& e) {
    throw std::runtime_error("engine base declarations: " + e.msg + " at line " + std::to_string(e.pos.line));
  }
  return u;
}

std::shared_ptr<const Unit> ParseImportUnit(const DeclarationTexts& texts) {
  auto u = std::make_shared<Unit>();
  u->prev = BaseUnit();
  Program scratch;
  for (auto& [label, text] : texts) {
    std::vector<std::string> files{label};
    Parser p(Tokens(text, files), u.get(), u->prev.get(), &scratch, true);
    try {
      p.ParseImport();
    } catch (CompileError& e) {
      e.msg = label + ": " + e.msg;
      throw;
    }
  }
  return u;
}

namespace {

bool SameTexts(const DeclarationTexts& a, const DeclarationTexts& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || a[i].second != b[i].second) return false;
  return true;
}

}  // namespace

std::shared_ptr<const Unit> ImportUnit(const DeclarationTexts& texts) {
  if (texts.empty()) return BaseUnit();
  // A process meets few configurations: the units are kept with their texts
  // and found by comparing them (no key to build or hash at every compile).
  struct Entry {
    DeclarationTexts texts;
    std::shared_ptr<const Unit> unit;
  };
  static std::mutex mu;
  static std::vector<Entry> cache;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (const Entry& e : cache)
      if (SameTexts(e.texts, texts)) return e.unit;
  }
  // an image made at build time from the same texts, else a parse
  std::shared_ptr<const Unit> r = UnitFromImages(texts);
  if (!r) r = ParseImportUnit(texts);
  std::lock_guard<std::mutex> lock(mu);
  for (const Entry& e : cache)
    if (SameTexts(e.texts, texts)) return e.unit;  // another thread made it meanwhile
  if (cache.size() > 64) cache.clear();  // configurations are few; keep the cache bounded
  cache.push_back({texts, r});
  return r;
}

std::unique_ptr<Program> Compile(const std::string& source, std::shared_ptr<const Unit> unit,
                                 const std::vector<LocalDecl>& locals, const CompileOptions& opt,
                                 std::vector<CompilerMessage>& msgs) {
  auto prog = std::make_unique<Program>();
  prog->files.push_back(opt.mainFileName);
  auto own = std::make_unique<Unit>();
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
    for (const Func& f : prog->funcs) tooDeep(f.body);
    for (auto& w : p.warnings) msgs.push_back(w);
  } catch (const CompileError& e) {
    CompilerMessage m;
    m.kind = CompilerMessage::Error;
    m.text = e.msg;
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

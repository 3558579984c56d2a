// Stage 1, the lexer (interface in Lexer.h). In: script text and, through the
// need-file callback, the text of its includes. Out: the token list the parser
// reads, each token with its position, reserved word, symbol and operator
// kind. Also here: string literals and character codes, include names joined
// to the including file's folder, and conditional compilation.
#include "platform/pascal/Lexer.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/pascal/Utf8.h"

namespace ps {

// Changes ASCII letters only; bytes from 128 up pass through as they are. Directive folds
// directive names and define keys with it, which makes both case-insensitive.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

namespace {

// KeywordOf builds its lookup table from this map and indexes by first letter and length. A key
// must therefore be lower case, start with a to z and have 2 to 14 characters; "implementation"
// sits at the upper limit. A longer word needs the table and the length check there enlarged too.
const std::unordered_map<std::string, Kw>& Keywords() {
  static const std::unordered_map<std::string, Kw> k = {
      {"and", Kw::And}, {"array", Kw::Array}, {"as", Kw::As}, {"begin", Kw::Begin},
      {"case", Kw::Case}, {"class", Kw::Class}, {"const", Kw::Const},
      {"constructor", Kw::Constructor}, {"destructor", Kw::Destructor}, {"div", Kw::Div},
      {"do", Kw::Do}, {"downto", Kw::Downto}, {"else", Kw::Else}, {"end", Kw::End},
      {"except", Kw::Except}, {"finally", Kw::Finally}, {"for", Kw::For},
      {"forward", Kw::Forward}, {"function", Kw::Function}, {"if", Kw::If}, {"in", Kw::In},
      {"inherited", Kw::Inherited}, {"interface", Kw::Interface}, {"is", Kw::Is},
      {"mod", Kw::Mod}, {"nil", Kw::Nil}, {"not", Kw::Not}, {"of", Kw::Of}, {"or", Kw::Or},
      {"out", Kw::Out}, {"packed", Kw::Packed}, {"procedure", Kw::Procedure},
      {"program", Kw::Program}, {"property", Kw::Property}, {"raise", Kw::Raise},
      {"record", Kw::Record}, {"repeat", Kw::Repeat}, {"set", Kw::Set}, {"shl", Kw::Shl},
      {"shr", Kw::Shr}, {"string", Kw::String}, {"then", Kw::Then}, {"to", Kw::To},
      {"try", Kw::Try}, {"type", Kw::Type}, {"until", Kw::Until}, {"uses", Kw::Uses},
      {"var", Kw::Var}, {"while", Kw::While}, {"with", Kw::With}, {"xor", Kw::Xor},
      {"label", Kw::Label}, {"goto", Kw::Goto}, {"unit", Kw::Unit},
      {"implementation", Kw::Implementation}};
  return k;
}

// The binary operator spelled by a reserved word, or None.
BinOp KeywordOp(Kw k) {
  switch (k) {
    case Kw::And: return BinOp::And;
    case Kw::Or: return BinOp::Or;
    case Kw::Xor: return BinOp::Xor;
    case Kw::Div: return BinOp::IntDiv;
    case Kw::Mod: return BinOp::Mod;
    case Kw::Shl: return BinOp::Shl;
    case Kw::Shr: return BinOp::Shr;
    case Kw::In: return BinOp::In;
    case Kw::Is: return BinOp::Is;
    case Kw::As: return BinOp::As;
    // Kw::Not ends up here as well: it is a reserved word but takes one operand, so it has no
    // binary operator.
    default: return BinOp::None;
  }
}

struct SymbolSpelling {
  // One or two characters. SymbolAt and Next tell the two lengths apart by whether text[1] is the
  // terminating zero.
  const char* text;
  Punct punct;
  BinOp op;
  const char* canonical;  // the token's text ("(." is read as "[")
};

// Two-character symbols first, so that "<=" is not read as "<" and "=".
constexpr SymbolSpelling kSymbols[] = {
    {":=", Punct::Assign, BinOp::None, ":="}, {"<=", Punct::Le, BinOp::Le, "<="},
    {">=", Punct::Ge, BinOp::Ge, ">="},       {"<>", Punct::Ne, BinOp::Ne, "<>"},
    {"..", Punct::DotDot, BinOp::None, ".."}, {"(.", Punct::LBracket, BinOp::None, "["},
    {".)", Punct::RBracket, BinOp::None, "]"},
    {"+", Punct::Plus, BinOp::Add, "+"},     {"-", Punct::Minus, BinOp::Sub, "-"},
    {"*", Punct::Star, BinOp::Mul, "*"},     {"/", Punct::Slash, BinOp::Divide, "/"},
    {"=", Punct::Eq, BinOp::Eq, "="},        {"<", Punct::Lt, BinOp::Lt, "<"},
    {">", Punct::Gt, BinOp::Gt, ">"},        {"(", Punct::LParen, BinOp::None, "("},
    {")", Punct::RParen, BinOp::None, ")"},  {"[", Punct::LBracket, BinOp::None, "["},
    {"]", Punct::RBracket, BinOp::None, "]"}, {".", Punct::Dot, BinOp::None, "."},
    {",", Punct::Comma, BinOp::None, ","},   {";", Punct::Semicolon, BinOp::None, ";"},
    {":", Punct::Colon, BinOp::None, ":"},   {"^", Punct::Caret, BinOp::None, "^"},
    {"@", Punct::At, BinOp::None, "@"},
};

// The reserved word spelled by `low` (lower case), or Kw::None: the words
// are grouped by first letter, so an identifier is compared with a handful.
Kw KeywordOf(const std::string& low) {
  // grouped by first letter and length: an identifier meets at most a few words of its own length
  struct ByLetter {
    // The second index is the word length itself, so 14 characters need 15 slots; lengths 0 and 1
    // stay empty.
    std::vector<std::pair<std::string, Kw>> words[26][15];
    ByLetter() {
      for (const auto& [w, k] : Keywords()) words[w[0] - 'a'][w.size()].emplace_back(w, k);
    }
  };
  static const ByLetter table;
  // Keeps both array indexes in range. It also turns away names that start with an underscore,
  // which sorts before 'a'.
  if (low.size() < 2 || low.size() > 14 || low[0] < 'a' || low[0] > 'z') return Kw::None;
  // The words in a bucket have the same length as `low`, so comparing that many bytes decides
  // equality.
  for (const auto& [w, k] : table.words[low[0] - 'a'][low.size()])
    if (std::memcmp(w.data(), low.data(), low.size()) == 0) return k;
  return Kw::None;
}

// The symbol spelled at x[p] (two-character spellings first), or nullptr.
const SymbolSpelling* SymbolAt(const std::string& x, size_t p) {
  struct ByChar {
    std::vector<const SymbolSpelling*> at[128];
    ByChar() {
      // Pushing in kSymbols order keeps the longer spellings ahead of the shorter ones within a
      // bucket, which the first-match search below depends on.
      for (const auto& sym : kSymbols) at[static_cast<unsigned char>(sym.text[0])].push_back(&sym);
    }
  };
  static const ByChar table;
  const unsigned char c = static_cast<unsigned char>(x[p]);
  // The table covers ASCII only; a byte of a multi-byte character would index past its end.
  if (c >= 128) return nullptr;
  // For "<5" the entries "<=" and "<>" fail on the second character and "<" matches; for "<=5" the
  // first entry matches at once. At the last character of the text a two-character entry cannot
  // match.
  for (const SymbolSpelling* sym : table.at[c])
    if (!sym->text[1] || (p + 1 < x.size() && x[p + 1] == sym->text[1])) return sym;
  return nullptr;
}

// ASCII only, without the locale: identifiers of the dialect are ASCII.
bool IsIdStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdChar(unsigned char c) { return IsIdStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

const char* PunctText(Punct p) {
  switch (p) {
    // The brackets are answered before the search because their two-character spellings come first
    // in kSymbols: the loop would return "(." and ".)".
    case Punct::LBracket: return "[";  // also spelled "(."
    case Punct::RBracket: return "]";
    case Punct::None: return "";
    default:
      for (const auto& s : kSymbols)
        if (s.punct == p) return s.text;
      return "";
  }
}

bool IsAbsoluteIncludeName(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  // A letter and a colon are enough, so "c:x.inc" counts as absolute without a slash. The cast is
  // needed because isalpha is undefined for negative char values.
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Works on the text alone and never looks at the disk. Origin "lib/a.pas" with name "..\x.inc"
// joins to "lib/..\x.inc", becomes "lib/../x.inc", and ends as "x.inc" because ".." removes "lib".
std::string JoinIncludeName(const std::string& origin, const std::string& name) {
  std::string joined;
  if (IsAbsoluteIncludeName(name)) {
    joined = name;
  } else {
    // Either kind of slash ends the folder part, and the slash is kept. An origin without one has
    // the empty folder, so the name stands alone.
    const size_t slash = origin.find_last_of("/\\");
    joined = (slash == std::string::npos ? std::string() : origin.substr(0, slash + 1)) + name;
  }
  for (auto& c : joined)
    if (c == '\\') c = '/';
  // Collapse "." and "dir/.." steps; ".." that climbs above the start stays.
  const bool rooted = !joined.empty() && joined[0] == '/';
  std::vector<std::string> steps;
  size_t start = rooted ? 1 : 0;
  // The bound is inclusive so that a start equal to the length gives one last empty step, which is
  // dropped, and the loop then ends. An empty name takes this path and returns "".
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string step = joined.substr(start, end - start);
    if (step == "..") {
      // A ".." already kept is not removed by the next one, so "../../x" keeps both. In a rooted
      // name there is nothing above the start and the step is dropped: "/../x" becomes "/x".
      if (!steps.empty() && steps.back() != "..") steps.pop_back();
      else if (!rooted) steps.push_back(step);
    } else if (!step.empty() && step != ".") {
      steps.push_back(std::move(step));
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < steps.size(); ++i) out += (i ? "/" : "") + steps[i];
  return out;
}


// Keeps a reference to the caller's `files`, which must outlive the lexer. With `preprocess`
// false, directives are skipped like plain comments. Names in `defines` are matched as given
// against lower-case keys, so they need to be lower case.
Lexer::Lexer(const std::string& text, std::vector<std::string>& files, bool preprocess,
             NeedFileFn needFile, std::set<std::string> defines)
    : files_(files), preprocess_(preprocess), needFile_(std::move(needFile)),
      defines_(std::move(defines)) {
  // The main source has file index 0, so that entry must exist before an include reads it as its
  // origin or adds its own name.
  if (files_.empty()) files_.push_back("");
  Source s;
  s.text = text;
  stack_.push_back(std::move(s));
}

Pos Lexer::Here(const Source& s) const {
  // Columns start at 1 and count bytes, not characters: with lineStart 10 and p 14 the column is
  // 5.
  return Pos{s.file, s.line, static_cast<uint32_t>(s.p - s.lineStart + 1)};
}

void Lexer::Fail(const std::string& m, Pos p) { throw CompileError{m, p}; }

// The innermost entry is enough, since its `active` was already combined with the state of the
// code around it.
bool Lexer::Active() const { return conds_.empty() || conds_.back().active; }

// The result ends with one End token, so even an empty script gives a list of one.
std::vector<Token> Lexer::Tokenize() {
  std::vector<Token> out;
  // about one token per four characters of code and declarations; a token is
  // read in place at the end of the list (no copy of its texts)
  out.reserve(stack_.back().text.size() / 4 + 16);
  for (;;) {
    out.emplace_back();
    if (!Next(out.back())) break;
  }
  // Checked once all sources are read, because conds_ is shared between them: a condition may open
  // in one file and close in another. The error points at the innermost opening directive.
  if (!conds_.empty()) Fail("Missing {$ENDIF}", conds_.back().at);
  Token& t = out.back();
  // Next returned false without filling this last slot, so it becomes the End token. Next never
  // pops the main source, which is why stack_.back() is still valid below.
  t = Token{};
  t.kind = TokKind::End;
  t.pos = Here(stack_.back());
  return out;
}

// `body` is the text between the '$' and the closing mark. "IFDEF Foo bar" gives name "ifdef", arg
// "Foo bar" and key "foo"; "I+" gives name "i" and arg "+".
void Lexer::Directive(Source& s, const std::string& body, Pos at) {
  size_t i = 0;
  while (i < body.size() && IsIdChar(static_cast<unsigned char>(body[i]))) ++i;
  std::string name = Lower(body.substr(0, i));
  std::string arg = body.substr(i);
  auto trim = [](std::string v) {
    size_t a = 0, b = v.size();
    while (a < b && static_cast<unsigned char>(v[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(v[b - 1]) <= ' ') --b;
    return v.substr(a, b - a);
  };
  arg = trim(arg);
  std::string key = Lower(arg);
  // The key ends at the first blank, so further words after a define name are ignored. `arg` stays
  // whole and in its own case, since file names may need both.
  if (size_t sp = key.find_first_of(" \t\r\n"); sp != std::string::npos) key.resize(sp);
  if (name == "ifdef" || name == "ifndef") {
    bool parent = Active();
    bool has = defines_.count(key) > 0;
    // The entry is pushed in skipped code too, so that nested {$ELSE} and {$ENDIF} find their own
    // partner. Within a skipped block `active` is false whatever the define says.
    conds_.push_back({parent && (name == "ifdef" ? has : !has), parent, false, at});
    return;
  }
  if (name == "else") {
    if (conds_.empty() || conds_.back().inElse) Fail("{$ELSE} without {$IFDEF}", at);
    auto& c = conds_.back();
    c.inElse = true;
    // The surrounding state is tested again so that {$ELSE} inside a skipped outer block does not
    // switch its code on.
    c.active = c.parentActive && !c.active;
    return;
  }
  if (name == "endif") {
    if (conds_.empty()) Fail("{$ENDIF} without {$IFDEF}", at);
    conds_.pop_back();
    return;
  }
  // The conditionals above run even in skipped code to keep the nesting right; defines and
  // includes below take effect in active code only.
  if (!Active()) return;
  if (name == "define") {
    defines_.insert(key);
  } else if (name == "undef") {
    defines_.erase(key);
  } else if (name == "i" || name == "include") {
    if (arg == "+" || arg == "-" || arg.empty()) return;  // the I/O checking switch
    if (arg.size() >= 2 && arg.front() == '\'' && arg.back() == '\'')
      arg = arg.substr(1, arg.size() - 2);
    // The stack counts the main script too, so 32 levels of includes are allowed. This also stops
    // a file that includes itself.
    if (stack_.size() > 32) Fail("Include files nested too deeply: " + arg, at);
    std::string text;
    // A relative name is read from the including file's folder; the name
    // recorded for the include (and handed to the next level as its origin)
    // is that joined name.
    const std::string joined = JoinIncludeName(files_[s.file], arg);
    // Having no callback counts as not found. The message shows the name as the script wrote it,
    // not the joined one.
    if (!needFile_ || !needFile_(files_[s.file], joined, text))
      Fail("Unable to find file '" + arg + "'", at);
    // Source and Pos hold the file index in 16 bits. A file included twice takes two entries, so
    // this limits inclusions, not distinct files.
    if (files_.size() >= 65535) Fail("Too many include files", at);
    Source inc;
    inc.text = std::move(text);
    inc.file = static_cast<uint16_t>(files_.size());
    files_.push_back(joined);
    // The push may move the stack's elements, so `s` must not be used after it. Next fetches the
    // top source afresh on its next round and continues in the included text.
    stack_.push_back(std::move(inc));
  }
}

// Each round drops a finished source or skips blanks, a comment or inactive text, then starts
// over; a round that reaches a token fills `t` and returns true. False means the main script is
// used up. An include that ends is popped and reading resumes in its includer at the saved
// position.
bool Lexer::Next(Token& t) {
  for (;;) {
    if (stack_.empty()) return false;
    Source* s = &stack_.back();
    const std::string& x = s->text;
    if (s->p >= x.size()) {
      // The main source stays on the stack because Tokenize still needs its position for the End
      // token.
      if (stack_.size() == 1) return false;
      stack_.pop_back();
      continue;
    }
    // white space and line ends, in one pass
    {
      const size_t n = x.size();
      const char* d = x.data();
      size_t p = s->p;
      // Control characters count as blanks, so the '\r' of a "\r\n" line end is skipped and '\n'
      // alone advances the line.
      while (p < n && static_cast<unsigned char>(d[p]) <= ' ') {
        if (d[p] == '\n') {
          ++s->line;
          s->lineStart = p + 1;
        }
        ++p;
      }
      s->p = p;
    }
    if (s->p >= x.size()) continue;
    char c = x[s->p];
    // Taken before anything is consumed, so an unterminated comment or string is reported where it
    // starts.
    Pos at = Here(*s);
    // comments and directives
    if (c == '{' || (c == '(' && s->p + 1 < x.size() && x[s->p + 1] == '*')) {
      bool brace = c == '{';
      // Starting behind both characters keeps "(*)" open: its star cannot also serve as part of
      // the closing mark.
      size_t start = s->p + (brace ? 1 : 2);
      size_t q = start;
      for (;;) {
        if (q >= x.size()) Fail("Unterminated comment", at);
        if (brace ? x[q] == '}' : (x[q] == '*' && q + 1 < x.size() && x[q + 1] == ')')) break;
        // Lines inside a comment are counted here, since the blank-skipping loop never sees them.
        if (x[q] == '\n') { ++s->line; s->lineStart = q + 1; }
        ++q;
      }
      // Moved past the comment before Directive runs: an include pushes a new source, and this one
      // must later resume behind the directive instead of reading it again.
      s->p = q + (brace ? 1 : 2);
      // only a directive's text is needed; plain comments are skipped without a copy
      if (preprocess_ && q > start && x[start] == '$') Directive(*s, x.substr(start + 1, q - start - 1), at);
      continue;
    }
    // Stops in front of the '\n', which the blank-skipping loop then counts.
    if (c == '/' && s->p + 1 < x.size() && x[s->p + 1] == '/') {
      while (s->p < x.size() && x[s->p] != '\n') ++s->p;
      continue;
    }
    // Skipped code is passed one character at a time without forming tokens, so it may hold text
    // that would fail elsewhere. Quoted strings are jumped whole, or a '{' inside one would open a
    // comment; a lone apostrophe ends with its line and raises no error.
    if (!Active()) {
      if (c == '\'') {
        ++s->p;
        while (s->p < x.size() && x[s->p] != '\'' && x[s->p] != '\n') ++s->p;
        if (s->p < x.size() && x[s->p] == '\'') ++s->p;
      } else {
        ++s->p;
      }
      continue;
    }
    // t is a fresh token (Tokenize reads each into a new one)
    t.pos = at;
    unsigned char uc = static_cast<unsigned char>(c);
    if (IsIdStart(uc)) {
      const size_t b = s->p;
      const size_t n = x.size();
      const char* d = x.data();
      size_t e = b + 1;
      while (e < n && IsIdChar(static_cast<unsigned char>(d[e]))) ++e;
      s->p = e;
      t.kind = TokKind::Ident;
      t.text.assign(d + b, e - b);
      t.lower.resize(e - b);
      for (size_t i = b; i < e; ++i) {
        const char ch = d[i];
        t.lower[i - b] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
      }
      t.kw = KeywordOf(t.lower);
      if (t.kw != Kw::None) t.op = KeywordOp(t.kw);
      return true;
    }
    if (std::isdigit(uc) || c == '$') {
      size_t b = s->p;
      if (c == '$') {
        ++s->p;
        uint64_t v = 0;
        size_t digits = 0;
        while (s->p < x.size() && std::isxdigit(static_cast<unsigned char>(x[s->p]))) {
          char h = x[s->p++];
          int d = std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10);
          // Sixteen digits fill 64 bits. Leading zeros count as digits as well.
          if (++digits > 16) Fail("Integer constant too large", at);
          v = v * 16 + static_cast<uint64_t>(d);
        }
        if (digits == 0) Fail("Invalid hexadecimal constant", at);
        t.kind = TokKind::Int;
        // The bits are kept as they are, so $FF is 255 and sixteen F digits give -1.
        t.ival = static_cast<int64_t>(v);
        return true;
      }
      while (s->p < x.size() && std::isdigit(static_cast<unsigned char>(x[s->p]))) ++s->p;
      bool isFloat = false;
      // A digit must follow the dot, so "1..5" is read as 1, ".." and 5 and not as a real number.
      if (s->p + 1 < x.size() && x[s->p] == '.' && std::isdigit(static_cast<unsigned char>(x[s->p + 1]))) {
        isFloat = true;
        ++s->p;
        while (s->p < x.size() && std::isdigit(static_cast<unsigned char>(x[s->p]))) ++s->p;
      }
      if (s->p < x.size() && (x[s->p] == 'e' || x[s->p] == 'E')) {
        // Looks ahead with `q` and moves s->p only once a digit is found: "2e+3" is a real, while
        // "2e" gives the integer 2 followed by the identifier "e".
        size_t q = s->p + 1;
        if (q < x.size() && (x[q] == '+' || x[q] == '-')) ++q;
        if (q < x.size() && std::isdigit(static_cast<unsigned char>(x[q]))) {
          isFloat = true;
          s->p = q;
          while (s->p < x.size() && std::isdigit(static_cast<unsigned char>(x[s->p]))) ++s->p;
        }
      }
      std::string num = x.substr(b, s->p - b);
      if (isFloat) {
        t.kind = TokKind::Float;
        t.fval = std::strtod(num.c_str(), nullptr);
      } else {
        t.kind = TokKind::Int;
        // strtoull sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        unsigned long long v = std::strtoull(num.c_str(), nullptr, 10);
        // A decimal literal above INT64_MAX is no error; it becomes a Float, as
        // 9223372036854775808 does. Hexadecimal literals do not take this path.
        if (errno != 0 || v > static_cast<unsigned long long>(INT64_MAX)) {
          t.kind = TokKind::Float;
          t.fval = std::strtod(num.c_str(), nullptr);
        } else {
          t.ival = static_cast<int64_t>(v);
        }
      }
      return true;
    }
    if (c == '\'' || c == '#') {
      t.kind = TokKind::String;
      int parts = 0;
      // Quoted parts and character codes that touch form one token: 'a'#13'b' gives three
      // characters. A blank between them ends the literal.
      while (s->p < x.size() && (x[s->p] == '\'' || x[s->p] == '#')) {
        if (x[s->p] == '\'') {
          ++s->p;
          for (;;) {
            if (s->p >= x.size() || x[s->p] == '\n') Fail("Unterminated string", at);
            if (x[s->p] == '\'') {
              // Two quotes in a row stand for one, so 'it''s' gives it's and '''' gives a single
              // quote.
              if (s->p + 1 < x.size() && x[s->p + 1] == '\'') {
                t.text += '\'';
                s->p += 2;
                continue;
              }
              ++s->p;
              break;
            }
            t.text += x[s->p++];
          }
        } else {
          ++s->p;
          uint32_t cp = 0;
          size_t digits = 0;
          if (s->p < x.size() && x[s->p] == '$') {
            ++s->p;
            while (s->p < x.size() && std::isxdigit(static_cast<unsigned char>(x[s->p]))) {
              char h = x[s->p++];
              cp = cp * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
              // The digit limits, six here and seven for decimal codes, keep `cp` from overflowing
              // before its value is checked below.
              if (++digits > 6) Fail("Invalid character code", at);
            }
          } else {
            while (s->p < x.size() && std::isdigit(static_cast<unsigned char>(x[s->p]))) {
              cp = cp * 10 + static_cast<uint32_t>(x[s->p++] - '0');
              if (++digits > 7) Fail("Invalid character code", at);
            }
          }
          // Catches a '#' or "#$" with no digits after it as well as a number that utf8::IsScalar
          // refuses.
          if (digits == 0 || !utf8::IsScalar(cp)) Fail("Invalid character code", at);
          utf8::Append(t.text, cp);
        }
        ++parts;
      }
      return true;
    }
    // symbols
    t.kind = TokKind::Sym;
    if (const SymbolSpelling* sym = SymbolAt(x, s->p)) {
      t.punct = sym->punct;
      t.op = sym->op;
      t.text = sym->canonical;
      // Advances by the spelling found in the script, not by the canonical text: "(." takes two
      // characters though its token text is "[".
      s->p += sym->text[1] ? 2 : 1;
      return true;
    }
    // name the whole character, not one byte of it
    const size_t len = utf8::CharLen(x, s->p);
    Fail("Invalid character '" + x.substr(s->p, len) + "'", at);
  }
}

}  // namespace ps

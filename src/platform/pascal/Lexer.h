// Lexer, the engine's first stage: script text in, tokens out. Each token is
// an identifier or reserved word (`Kw`), a literal, or a symbol (`Punct`);
// tokens that are binary operators carry their `BinOp` so that the parser
// never compares operator texts. The preprocessor runs on the way
// ({$I}/{$INCLUDE} through a need-file callback, {$DEFINE}, {$UNDEF},
// {$IFDEF}, {$IFNDEF}, {$ELSE}, {$ENDIF}; other directives are ignored).
// Next stage: the parser (Parser.h).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/pascal/Position.h"

namespace ps {

// Kind of a token.
enum class TokKind : uint8_t {
  End,     // end of input
  Ident,   // identifier or keyword (see `kw`)
  Int,     // integer literal
  Float,   // real literal
  String,  // string literal (quoted parts and #codes joined)
  Sym,     // punctuation or operator symbol: `punct`, its text in `text`
};

// Punctuation and operator symbols.
enum class Punct : uint8_t {
  None, Plus, Minus, Star, Slash, Eq, Lt, Gt, LParen, RParen, LBracket, RBracket, Dot, Comma,
  Semicolon, Colon, Caret, At, Assign, Le, Ge, Ne, DotDot,
};

// Text of a symbol, as written in scripts ("" for None).
const char* PunctText(Punct p);

// Binary operators of expressions, from symbols ('+', '<=', ...) and from
// reserved words (div, and, in, is, as, ...). The parser's precedence climbing
// reads one table for each: its priority and associativity and the node it builds.
enum class BinOp : uint8_t {
  None,
  // relational (lowest priority)
  Eq, Ne, Lt, Le, Gt, Ge, In, Is,
  // additive
  Add, Sub, Or, Xor,
  // multiplicative (highest)
  Mul, Divide, IntDiv, Mod, And, Shl, Shr, As,
};

// Reserved words. Kw::None marks a plain identifier.
enum class Kw : uint8_t {
  None, And, Array, As, Begin, Case, Class, Const, Constructor, Destructor, Div, Do, Downto,
  Else, End, Except, Finally, For, Forward, Function, If, In, Inherited, Interface, Is, Mod,
  Nil, Not, Of, Or, Out, Packed, Procedure, Program, Property, Raise, Record, Repeat, Set,
  Shl, Shr, String, Then, To, Try, Type, Until, Uses, Var, While, With, Xor, Label, Goto,
  Unit, Implementation,
};

struct Token {
  TokKind kind = TokKind::End;
  Kw kw = Kw::None;
  Punct punct = Punct::None;  // kind Sym: which symbol
  BinOp op = BinOp::None;     // the binary operator this token is, if any
  std::string text;   // identifier as written, symbol text, or decoded string literal
  std::string lower;  // identifier folded to lower case (ASCII)
  int64_t ival = 0;
  double fval = 0;
  Pos pos;
};

// Supplies the text of an included file: (including file name, include name, out text) -> found.
// The include name is the requested name joined to the including file's folder (see
// JoinIncludeName); the main script's folder is the empty folder.
using NeedFileFn = std::function<bool(const std::string&, const std::string&, std::string&)>;

// True for "/x", "\\x" and "C:..." names.
bool IsAbsoluteIncludeName(const std::string& name);

// The name of an include requested as `name` from the file recorded as `origin`:
// an absolute name as it is, a relative one after the origin's folder; backslashes
// become '/', "." and "dir/.." steps are collapsed ("../x" above the start stays).
std::string JoinIncludeName(const std::string& origin, const std::string& name);

class Lexer {
 public:
  // `files` receives the name of every source (index 0 is the main script).
  Lexer(const std::string& text, std::vector<std::string>& files, bool preprocess,
        NeedFileFn needFile, std::set<std::string> defines = {});

  // Reads the whole input into tokens; throws CompileError on malformed input.
  std::vector<Token> Tokenize();

 private:
  struct Source {
    std::string text;
    size_t p = 0;
    uint32_t line = 1;
    size_t lineStart = 0;
    uint16_t file = 0;
  };
  bool Next(Token& t);
  void Directive(Source& s, const std::string& body, Pos at);
  bool Active() const;
  [[noreturn]] void Fail(const std::string& m, Pos p);
  Pos Here(const Source& s) const;

  std::vector<std::string>& files_;
  bool preprocess_;
  NeedFileFn needFile_;
  std::set<std::string> defines_;
  std::vector<Source> stack_;
  struct Cond { bool active; bool parentActive; bool inElse; Pos at; };
  std::vector<Cond> conds_;
};


}  // namespace ps

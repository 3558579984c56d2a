// DBFilter: tokenizer, recursive-descent parser and evaluator of filter texts.
#include "platform/db/DBFilter.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/db/DBConsts.h"
#include "platform/rtl/SysUtils.h"

namespace db {

namespace {

// Turns a filter text into a tree of nodes once and then tests that tree against records. TParser
// holds one token of lookahead: its constructor reads the first, and the parse methods call
// Advance when they have used the current one, descending from OR through AND and NOT to a
// comparison. Parse owns the text the parser refers to and keeps the finished root. Matches hands
// the root to Eval, which walks it recursively and fetches field values through the record reader,
// so the tree itself is not changed by a test.
enum class TTok { End, Name, Text, Number, LParen, RParen, Op, And, Or, Not, Is, Null, True, False };

// The defaults describe the end of the text, so a fresh token is already a valid End token. Number
// is meaningful just for the Number kind, whose Text still holds the digits as written for error
// messages.
struct TToken {
  TTok Kind = TTok::End;
  std::string Text;  // name, literal text or operator
  double Number = 0;
  int Pos = 0;  // 1-based character position of the token
};

enum class TCmp { Eq, Ne, Lt, Gt, Le, Ge };

}  // namespace

// One node of the parsed condition.
struct TFilterExpression::Node {
  // Compare is the starting kind because ParseComparison fills in the operands before it knows
  // whether an IS test or an operator follows.
  enum TKind { And, Or, Not, Compare, IsNull, IsNotNull } Kind = Compare;
  // Operands of And/Or (two), Not (one).
  std::unique_ptr<Node> Left, Right;
  // Operands of a comparison or a null test: a field, or a literal value.
  const TField* LField = nullptr;
  // The field pointers are borrowed, so the fields must live as long as the tree. A side whose
  // field is set ignores its value; a side without one is a literal.
  const TField* RField = nullptr;
  // A value left untouched is std::monostate, which is also how a NULL literal is stored.
  TFilterValue LValue, RValue;
  TCmp Cmp = TCmp::Eq;
};

namespace {

// The parser keeps references to the text and to both callbacks, so it must not outlive the call
// to Parse that creates it.
class TParser {
 public:
  TParser(const std::string& aText, const std::function<TField*(const std::string&)>& aFind,
          const std::function<TFilterValue(const TField*, const std::string&)>& aConvert)
      : FText(aText), FFind(aFind), FConvert(aConvert) {
    // ParseAll expects the first token to be loaded already. FPos and FTok have their starting
    // values by now, since member initializers run before this body.
    Advance();
  }

  std::unique_ptr<TFilterExpression::Node> ParseAll() {
    auto n = ParseOr();
    // ParseOr stops at the first token it cannot use. Without this test "A = 1 B" would be
    // accepted as "A = 1" and the rest dropped.
    if (FTok.Kind != TTok::End) Fail("símbolo inesperado '" + FTok.Text + "'", FTok.Pos);
    return n;
  }

 private:
  using Node = TFilterExpression::Node;

  // Being noreturn lets callers treat it as the end of a branch: the End case of ParseOperand
  // needs no break after it.
  [[noreturn]] void Fail(const std::string& aWhat, int aPos) {
    throw EDatabaseError(rtl::Format(SFilterSyntax, {FText, aWhat, aPos}));
  }

  // FPos counts bytes while messages give characters, so the characters before the byte are
  // counted and one is added. In "é = 1" the "=" is byte 3 but character 3 as well, because "é"
  // takes two bytes.
  int CharPos(std::size_t aByte) const { return rtl::Length(std::string_view(FText).substr(0, aByte)) + 1; }

  void Advance() {
    while (FPos < FText.size() && static_cast<unsigned char>(FText[FPos]) <= ' ') ++FPos;
    // The token is reset in full first, so no text or number of the previous one survives. At the
    // end of the text this leaves an End token placed just after the last character.
    FTok = TToken{};
    FTok.Pos = CharPos(FPos);
    if (FPos >= FText.size()) return;
    char c = FText[FPos];
    if (c == '(' || c == ')') {
      FTok.Kind = c == '(' ? TTok::LParen : TTok::RParen;
      FTok.Text = std::string(1, c);
      ++FPos;
      return;
    }
    if (c == '=' || c == '<' || c == '>') {
      FTok.Kind = TTok::Op;
      FTok.Text = std::string(1, c);
      ++FPos;
      // A second character joins for "<=", ">=" and "<>". An "=" stands alone, so "==" yields two
      // operators and the second is then refused as an operand.
      if (FPos < FText.size() && (FText[FPos] == '=' || (c == '<' && FText[FPos] == '>')) && c != '=') {
        FTok.Text += FText[FPos];
        ++FPos;
      }
      return;
    }
    if (c == '\'' || c == '"') {
      std::string s;
      ++FPos;
      for (;;) {
        if (FPos >= FText.size()) Fail("texto sem fim", FTok.Pos);
        if (FText[FPos] == c) {
          // A doubled quote adds one quote and the loop goes on: 'D''Ávila' gives D'Ávila. The
          // other kind of quote is ordinary text inside the literal.
          if (FPos + 1 < FText.size() && FText[FPos + 1] == c) {
            s += c;
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        s += FText[FPos++];
      }
      FTok.Kind = TTok::Text;
      FTok.Text = std::move(s);
      return;
    }
    if (c == '[') {
      // The bracketed name is taken as it stands, blanks included, and is not checked against the
      // keywords, so [Not] can name a field. A name holding "]" cannot be written.
      std::size_t close = FText.find(']', FPos + 1);
      if (close == std::string::npos) Fail("nome de campo sem ']'", FTok.Pos);
      FTok.Kind = TTok::Name;
      FTok.Text = FText.substr(FPos + 1, close - FPos - 1);
      FPos = close + 1;
      return;
    }
    // A sign belongs to the number just when a digit follows it directly. "-5" and ".5" are
    // numbers, while "-.5" stops at the sign as an unexpected character.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        ((c == '-' || c == '+' || c == '.') && FPos + 1 < FText.size() &&
         std::isdigit(static_cast<unsigned char>(FText[FPos + 1])))) {
      std::size_t start = FPos;
      ++FPos;
      while (FPos < FText.size() &&
             (std::isdigit(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '.'))
        ++FPos;
      if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
        std::size_t e = FPos + 1;
        if (e < FText.size() && (FText[e] == '+' || FText[e] == '-')) ++e;
        // The exponent is taken when at least one digit follows. In "2e" the number ends at 2 and
        // the "e" starts the next token.
        if (e < FText.size() && std::isdigit(static_cast<unsigned char>(FText[e]))) {
          FPos = e;
          while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
        }
      }
      FTok.Text = FText.substr(start, FPos - start);
      char* end = nullptr;
      FTok.Number = std::strtod(FTok.Text.c_str(), &end);
      // The scan above accepts several points, so strtod decides: for "1.2.3" it stops after "1.2"
      // and the text is refused.
      if (end != FTok.Text.c_str() + FTok.Text.size()) Fail("número inválido '" + FTok.Text + "'", FTok.Pos);
      FTok.Kind = TTok::Number;
      return;
    }
    // Bytes from 0x80 up count as letters, which lets accented UTF-8 names through without
    // brackets. A point inside a name stays part of it, so "T.Code" is one name.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
      std::size_t start = FPos;
      while (FPos < FText.size() &&
             (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_' ||
              FText[FPos] == '.' || static_cast<unsigned char>(FText[FPos]) >= 0x80))
        ++FPos;
      FTok.Text = FText.substr(start, FPos - start);
      std::string up = rtl::UpperCase(FTok.Text);
      if (up == "AND") FTok.Kind = TTok::And;
      else if (up == "OR") FTok.Kind = TTok::Or;
      else if (up == "NOT") FTok.Kind = TTok::Not;
      else if (up == "IS") FTok.Kind = TTok::Is;
      else if (up == "NULL") FTok.Kind = TTok::Null;
      else if (up == "TRUE") FTok.Kind = TTok::True;
      else if (up == "FALSE") FTok.Kind = TTok::False;
      else FTok.Kind = TTok::Name;
      return;
    }
    Fail(std::string("caractere inesperado '") + c + "'", FTok.Pos);
  }

  // OR binds loosest because its operands come from ParseAnd: "A=1 OR B=2 AND C=3" becomes Or(A=1,
  // And(B=2, C=3)). Chains grow to the left.
  std::unique_ptr<Node> ParseOr() {
    auto left = ParseAnd();
    while (FTok.Kind == TTok::Or) {
      Advance();
      auto n = std::make_unique<Node>();
      n->Kind = Node::Or;
      n->Left = std::move(left);
      n->Right = ParseAnd();
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto left = ParseUnary();
    while (FTok.Kind == TTok::And) {
      Advance();
      auto n = std::make_unique<Node>();
      n->Kind = Node::And;
      n->Left = std::move(left);
      n->Right = ParseUnary();
      left = std::move(n);
    }
    return left;
  }

  // NOT takes a whole comparison, so "NOT A = 1" means NOT (A = 1), but it ends before an AND. It
  // calls itself, which allows NOT NOT.
  std::unique_ptr<Node> ParseUnary() {
    if (FTok.Kind == TTok::Not) {
      Advance();
      auto n = std::make_unique<Node>();
      n->Kind = Node::Not;
      n->Left = ParseUnary();
      return n;
    }
    if (FTok.Kind == TTok::LParen) {
      int pos = FTok.Pos;
      Advance();
      // Parentheses leave no node of their own; the shape of the tree keeps the grouping. They
      // hold a condition, not an operand, so "(A) = 1" fails at the ")".
      auto n = ParseOr();
      if (FTok.Kind != TTok::RParen) Fail("')' esperado para o '(' da posição " + std::to_string(pos), FTok.Pos);
      Advance();
      return n;
    }
    return ParseComparison();
  }

  // Reads one operand into aField or aValue.
  void ParseOperand(const TField*& aField, TFilterValue& aValue) {
    switch (FTok.Kind) {
      case TTok::Name: {
        TField* f = FFind(FTok.Text);
        // The name is resolved while parsing, so an unknown field is reported here and not when
        // the first record is tested.
        if (!f) throw EDatabaseError(rtl::Format(SFilterFieldNotFound, {FText, FTok.Text}));
        aField = f;
        break;
      }
      case TTok::Text: aValue = FTok.Text; break;
      case TTok::Number: aValue = FTok.Number; break;
      // Truth values become 1 and 0 so that they compare with Boolean fields, which the reader
      // gives as numbers.
      case TTok::True: aValue = 1.0; break;
      case TTok::False: aValue = 0.0; break;
      case TTok::Null: aValue = std::monostate{}; break;
      case TTok::End: Fail("operando esperado no fim do texto", FTok.Pos);
      default: Fail("operando esperado em vez de '" + FTok.Text + "'", FTok.Pos);
    }
    Advance();
  }

  std::unique_ptr<Node> ParseComparison() {
    auto n = std::make_unique<Node>();
    ParseOperand(n->LField, n->LValue);
    if (FTok.Kind == TTok::Is) {
      Advance();
      bool negate = false;
      if (FTok.Kind == TTok::Not) {
        negate = true;
        Advance();
      }
      if (FTok.Kind != TTok::Null) Fail("NULL esperado depois de IS", FTok.Pos);
      Advance();
      n->Kind = negate ? Node::IsNotNull : Node::IsNull;
      return n;
    }
    // A Boolean field cannot stand as a condition by itself; it has to be written as "Active =
    // TRUE".
    if (FTok.Kind != TTok::Op) {
      if (FTok.Kind == TTok::End) Fail("operador de comparação esperado no fim do texto", FTok.Pos);
      Fail("operador de comparação esperado em vez de '" + FTok.Text + "'", FTok.Pos);
    }
    // op refers to the current token's text, so the operator must be decoded before Advance
    // replaces that token.
    const std::string& op = FTok.Text;
    n->Cmp = op == "=" ? TCmp::Eq : op == "<>" ? TCmp::Ne : op == "<" ? TCmp::Lt
           : op == ">" ? TCmp::Gt : op == "<=" ? TCmp::Le : TCmp::Ge;
    Advance();
    ParseOperand(n->RField, n->RValue);
    n->Kind = Node::Compare;
    if (FConvert) {
      // A text literal is converted when the opposite side is a field, whichever side it is on.
      // This happens once here, so the records are tested against a value already in the field's
      // form. Number and NULL literals are left alone.
      if (n->LField && std::holds_alternative<std::string>(n->RValue))
        n->RValue = FConvert(n->LField, std::get<std::string>(n->RValue));
      if (n->RField && std::holds_alternative<std::string>(n->LValue))
        n->LValue = FConvert(n->RField, std::get<std::string>(n->LValue));
    }
    return n;
  }

  const std::string& FText;
  const std::function<TField*(const std::string&)>& FFind;
  const std::function<TFilterValue(const TField*, const std::string&)>& FConvert;
  std::size_t FPos = 0;
  TToken FTok;
};

bool IsNull(const TFilterValue& v) { return std::holds_alternative<std::monostate>(v); }

// Number form of a value for a numeric comparison; false when a text is not a
// number (read with "." or the settings' decimal separator).
bool AsNumber(const TFilterValue& v, double& aOut) {
  // The value must not be null: std::get below throws for one. Eval drops nulls before it calls
  // this.
  if (const double* d = std::get_if<double>(&v)) {
    aOut = *d;
    return true;
  }
  const std::string& s = std::get<std::string>(v);
  std::string t = rtl::Trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  aOut = std::strtod(t.c_str(), &end);
  // The whole trimmed text has to be used up. "1,5" stops at the comma and gets its second chance
  // with the separator of the settings.
  if (end == t.c_str() + t.size()) return true;
  return rtl::TryStrToFloat(t, aOut);
}

std::string AsText(const TFilterValue& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  double d = std::get<double>(v);
  // Whole numbers are written without decimals, so 7.0 becomes "7" and can equal the text "7". The
  // limit keeps the cast well inside the range of int64_t.
  if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
  return rtl::FloatToStr(d);
}

// c carries just its sign: below, equal to or above zero for a left side that is less, equal or
// greater.
bool Test(TCmp aCmp, int c) {
  switch (aCmp) {
    case TCmp::Eq: return c == 0;
    case TCmp::Ne: return c != 0;
    case TCmp::Lt: return c < 0;
    case TCmp::Gt: return c > 0;
    case TCmp::Le: return c <= 0;
    case TCmp::Ge: return c >= 0;
  }
  return false;
}

// AND and OR stop as soon as the left side decides, so the right side's fields may not be read.
// Logic has two values: with A null, "A = 1" is false and "NOT A = 1" is therefore true.
bool Eval(const TFilterExpression::Node& n, const TFilterRecordReader& r, bool aCI, bool aPartial) {
  using Node = TFilterExpression::Node;
  switch (n.Kind) {
    case Node::And: return Eval(*n.Left, r, aCI, aPartial) && Eval(*n.Right, r, aCI, aPartial);
    case Node::Or: return Eval(*n.Left, r, aCI, aPartial) || Eval(*n.Right, r, aCI, aPartial);
    case Node::Not: return !Eval(*n.Left, r, aCI, aPartial);
    case Node::IsNull:
    case Node::IsNotNull: {
      TFilterValue v = n.LField ? r.FieldValue(n.LField) : n.LValue;
      // Comparing two truth values serves both tests: a null value gives true for IsNull and false
      // for IsNotNull.
      return IsNull(v) == (n.Kind == Node::IsNull);
    }
    case Node::Compare: break;
  }
  TFilterValue a = n.LField ? r.FieldValue(n.LField) : n.LValue;
  TFilterValue b = n.RField ? r.FieldValue(n.RField) : n.RValue;
  if (IsNull(a) || IsNull(b)) return false;
  bool aNum = std::holds_alternative<double>(a), bNum = std::holds_alternative<double>(b);
  if (aNum || bNum) {
    // A number on either side compares numerically when the other side reads
    // as a number; a text field against a number literal compares as text.
    bool textField = (!aNum && n.LField) || (!bNum && n.RField);
    double x, y;
    // If either side does not read as a number, the comparison falls through to text. A text field
    // holding "007" skips this step and differs from 7, while the literal '007' equals a field
    // value of 7.
    if (!textField && AsNumber(a, x) && AsNumber(b, y)) return Test(n.Cmp, x < y ? -1 : x > y ? 1 : 0);
  }
  std::string x = AsText(a), y = AsText(b);
  // The star counts just in a literal on the right of "=": with "Sil*" the value "Silva" matches.
  // Under "<>" it is an ordinary character. A lone "*" leaves an empty beginning, which matches
  // any text that is not null.
  if (aPartial && n.Cmp == TCmp::Eq && !n.RField && !y.empty() && y.back() == '*') {
    y.pop_back();
    // The view below takes y.size() bytes from x, so a shorter x has to be turned away first.
    if (x.size() < y.size()) return false;
    std::string_view head(x.data(), y.size());
    return aCI ? rtl::AnsiSameText(head, y) : head == y;
  }
  int c = aCI ? rtl::AnsiCompareText(x, y) : rtl::CompareStr(x, y);
  return Test(n.Cmp, c);
}

}  // namespace

// The destructor is defined here, where Node is complete, because the unique_ptr to Node cannot
// delete an incomplete type.
TFilterExpression::~TFilterExpression() = default;

std::unique_ptr<TFilterExpression> TFilterExpression::Parse(
    const std::string& aText, const std::function<TField*(const std::string&)>& aFindField,
    const std::function<TFilterValue(const TField*, const std::string&)>& aConvertLiteral) {
  // make_unique cannot reach the private constructor, hence the plain new.
  std::unique_ptr<TFilterExpression> e(new TFilterExpression());
  // The text is stored first, because the parser and its error messages read this copy. If parsing
  // throws, e releases the unfinished expression.
  e->FText = aText;
  TParser p(e->FText, aFindField, aConvertLiteral);
  e->FRoot = p.ParseAll();
  return e;
}

bool TFilterExpression::Matches(const TFilterRecordReader& aReader, bool aCaseInsensitive,
                                bool aPartial) const {
  // FRoot is set here, since Parse returns an expression only after ParseAll has built a tree. An
  // empty text has no tree: it fails in ParseOperand.
  return Eval(*FRoot, aReader, aCaseInsensitive, aPartial);
}

}  // namespace db

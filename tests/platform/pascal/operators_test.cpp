// Operator priority and associativity: each expression is compiled over
// variables (so nothing is folded at compile time) and over constants (folded),
// and both must give the value a Delphi-mode compiler prints for it.
#include <gtest/gtest.h>

#include "fixture.h"

using pstest::Harness;

namespace {

struct Case {
  const char* expr;  // over the variables a = 2, b = 3, c = 4, d = 7
  const char* want;
};

const Case kCases[] = {
    {"IntToStr(a + b * c)", "14"},
    {"IntToStr(-a * b + 10)", "4"},       // the sign takes the whole term
    {"IntToStr(d - c - a)", "1"},         // left-associative
    {"IntToStr(100 div d mod c)", "2"},
    {"IntToStr(a * -b)", "-6"},           // a sign after a multiplicative operator
    {"IntToStr(-a + b)", "1"},
    {"IntToStr(1 shl c or 1)", "17"},     // shl binds tighter than or
    {"IntToStr(d and b xor 1)", "2"},     // and is multiplicative, xor additive
    {"IntToStr(a * b div a * c)", "12"},
    {"IntToStr(Ord(a + 1 = b))", "1"},
    {"IntToStr(Ord((c < a) and (a < b) or (b < c)))", "1"},  // and before or
    {"IntToStr(Ord(not (b > a) or (c >= 4)))", "1"},
    {"IntToStr(Ord((b in [1..3]) and not (c in [1..3])))", "1"},
    {"'x' + 'y' + IntToStr(a + b)", "xy5"},
    {"FloatToStr(d / a * a)", "7"},         // "/" is real division
    {"IntToStr(Trunc(d / a))", "3"},
};

std::string RunExpr(const std::string& head, const std::string& expr) {
  Harness h;
  const std::string r = h.Run(head + "  Output := " + expr + ";\nend.");
  return r == "ok" ? h.out : r;
}

}  // namespace

TEST(Operators, PriorityAndAssociativity) {
  const std::string vars = "var a, b, c, d: Int64;\nbegin\n  a := 2; b := 3; c := 4; d := 7;\n";
  const std::string consts = "const a = 2; b = 3; c = 4; d = 7;\nbegin\n";
  for (const auto& c : kCases) {
    EXPECT_EQ(RunExpr(vars, c.expr), c.want) << c.expr;
    EXPECT_EQ(RunExpr(consts, c.expr), c.want) << c.expr << " (constants)";
  }
}

TEST(Operators, MisplacedOperatorsAreCompileErrors) {
  const struct {
    const char* expr;
    const char* message;
  } cases[] = {
      {"IntToStr(2 +)", "Expression expected"},
      {"IntToStr(2 div 1.5)", "Integer operands expected for 'div'"},
      {"IntToStr(Ord(1 < 'x'))", "Type mismatch in comparison"},
      {"IntToStr(2 is TObject)", "Object expected before 'is'"},
  };
  for (const auto& c : cases) {
    Harness h;
    const std::string e = h.CompileErrors("begin\n  Output := " + std::string(c.expr) + ";\nend.");
    EXPECT_NE(e.find(c.message), std::string::npos) << c.expr << ": " << e;
  }
}

// Faulty scripts end in run-time errors with class, message and position; the
// engine and the host objects stay usable afterwards. Malformed source and
// damaged compiled forms never crash.
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"
#include "platform/rtl/Utf8.h"

using pstest::Harness;

TEST(Safety, RunTimeErrorsCarryClassMessageAndPosition) {
  struct Case { const char* name; const char* src; const char* expected; };
  const Case cases[] = {
      {"nil object", "var L: TFakeList;\nbegin\n  L.Add('x');\nend.", "EAccessViolation: Access violation: nil object @3:3"},
      {"freed object", "var L: TFakeList;\nbegin\n  L := TFakeList.Create;\n  L.Free;\n  L.Add('x');\nend.",
       "EAccessViolation: Access violation: object already freed @5:3"},
      {"freed object property", "var L: TFakeList;\nbegin\n  L := TFakeList.Create;\n  L.Free;\n  Output := L.Name;\nend.",
       "EAccessViolation: Access violation: object already freed @5:13"},
      {"array index", "var A: array[1..3] of Integer; i: Integer;\nbegin\n  i := 4;\n  A[i] := 1;\nend.",
       "ERangeError: Index out of range (4) @4:4"},
      {"dynamic array index", "var A: array of string;\nbegin\n  SetLength(A, 2);\n  Output := A[2];\nend.",
       "ERangeError: Index out of range (2) @4:14"},
      {"string index read", "var s: string;\nbegin\n  s := 'abc';\n  Output := s[0];\nend.",
       "ERangeError: String index out of range (0) @4:14"},
      {"string index write", "var s: string;\nbegin\n  s := 'abc';\n  s[4] := 'x';\nend.",
       "ERangeError: String index out of range (4) @4:3"},
      {"integer division by zero", "var a, b: Integer;\nbegin\n  a := 1; b := 0;\n  a := a div b;\nend.",
       "EDivByZero: Division by zero @4:10"},
      {"modulo by zero", "var a, b: Integer;\nbegin\n  b := 0;\n  a := 7 mod b;\nend.", "EDivByZero: Division by zero @4:10"},
      {"float division by zero", "var x: Double;\nbegin\n  x := 0;\n  x := 1 / x;\nend.",
       "EZeroDivide: Floating point division by zero @4:10"},
      {"integer conversion", "var i: Integer;\nbegin\n  i := StrToInt('12a');\nend.",
       "EConvertError: '12a' is not a valid integer value @3:8"},
      {"variant conversion", "var v: Variant; i: Integer;\nbegin\n  v := 'x1';\n  i := v;\nend.",
       "EVariantError: Could not convert variant of type (String) into type (Integer): 'x1' @4:8"},
      {"deep recursion", "function F(n: Integer): Integer;\nbegin\n  Result := F(n + 1);\nend;\nbegin\n  F(0);\nend.",
       "EStackOverflow: Limite de chamadas aninhadas do script excedido (400) @3:13"},
      {"raise", "begin\n  raise Exception.Create('stop here');\nend.", "Exception: stop here @2:3"},
      {"invalid cast", "var L: TFakeList;\nbegin\n  L := TFakeList.Create;\n  TFakeChild(L).Add('x');\nend.",
       "EInvalidCast: Invalid class typecast @4:3"},
  };
  Harness h;
  for (const auto& c : cases) {
    EXPECT_EQ(h.Run(c.src), c.expected) << c.name;
    // the same engine runs a correct script afterwards
    h.out.clear();
    EXPECT_EQ(h.Run("begin Output := 'fine'; end."), "ok") << c.name;
    EXPECT_EQ(h.out, "fine") << c.name;
  }
}

TEST(Safety, ExceptionTypeNamesTheKindOfEachRunTimeError) {
  // the statement runs in a handler that prints Ord(ExceptionType): the kinds
  // of TIFException (ErOutOfRange 10, erOutOfStackRange 11, ErTypeMismatch 12,
  // ErDivideByZero 15, erException 20, erNullPointerException 21)
  struct Case { const char* decl; const char* stmt; const char* kind; };
  const Case cases[] = {
      {"var L: TFakeList;", "L.Add('x')", "21"},
      {"var A: array[1..3] of Integer; i: Integer;", "i := 4; A[i] := 1", "10"},
      {"var s: string;", "s := 'abc'; s[4] := 'x'", "10"},
      {"var a, b: Integer;", "b := 0; a := 1 div b", "15"},
      {"var x: Double;", "x := 0; x := 1 / x", "15"},
      {"var v: Variant; i: Integer;", "v := 'x1'; i := v", "12"},
      {"var L: TFakeList;", "L := TFakeList.Create; TFakeChild(L).Add('x')", "12"},
      {"function F(n: Integer): Integer; begin Result := F(n + 1); end;", "F(0)", "11"},
      {"var i: Integer;", "i := StrToInt('12a')", "20"},
      {"", "raise Exception.Create('x')", "20"},
      {"", "RaiseException(ErMathError, '')", "16"},
  };
  Harness h;
  for (const auto& c : cases) {
    h.out.clear();
    const std::string src = std::string(c.decl) + "\nbegin\n  try\n    " + c.stmt +
                            ";\n  except\n    Output := IntToStr(Ord(ExceptionType));\n  end;\nend.";
    EXPECT_EQ(h.Run(src), "ok") << c.stmt;
    EXPECT_EQ(h.out, c.kind) << c.stmt;
  }
}

TEST(Safety, HostObjectFreedByTheHostIsDetected) {
  Harness h;
  auto host = std::make_unique<pstest::FakeList>();
  h.shared = host.get();
  h.script.SetScript("procedure Keep; begin Output := Shared.Name; end; begin Keep; end.");
  ASSERT_TRUE(h.script.Compile());
  ASSERT_EQ(h.Execute(), "ok");
  // the host frees its object but leaves the script's view of it in place
  auto alive = host->alive;
  pstest::FakeList* dangling = host.get();
  host.reset();
  h.script.OnExecute = [&](ps::TPSScript& e) {
    e.SetPointerToData("Output", &h.out);
    e.SetPointerToData("Shared", ps::ExtBinding{[&] { return e.Exec().MakeObject(dangling, "TFakeList", alive); }, nullptr});
  };
  EXPECT_EQ(h.Execute(), "EAccessViolation: Access violation: object already freed @1:33");
}

TEST(Safety, ErrorInsideIncludeFileNamesThatFile) {
  Harness h;
  h.script.UsePreProcessor = true;
  h.script.OnNeedFile = [](ps::TPSScript&, const std::string&, const std::string& name, std::string& text) {
    if (name != "lib.inc") return false;
    text = "procedure Boom;\nbegin\n  raise Exception.Create('from lib');\nend;\n";
    return true;
  };
  EXPECT_EQ(h.Run("{$I lib.inc}\nbegin\n  Boom;\nend."), "Exception: from lib @3:3");
  EXPECT_EQ(h.script.ExecErrorFileName(), "lib.inc");
  std::string err = h.CompileErrors("{$I lib.inc}\n{$I missing.inc}\nbegin end.");
  EXPECT_EQ(err, "[Error] main(2:1): Unable to find file 'missing.inc'\n");
  err = h.CompileErrors("{$I lib.inc}\nbegin Boom(; end.");
  EXPECT_EQ(err, "[Error] main(2:12): Expression expected\n");
  h.script.OnNeedFile = [](ps::TPSScript&, const std::string&, const std::string&, std::string& text) {
    text = "procedure X;\nbegin\n  y := 1;\nend;\n";
    return true;
  };
  err = h.CompileErrors("{$I bad.inc}\nbegin end.");
  EXPECT_EQ(err, "[Error] bad.inc(3:3): Unknown identifier 'y'\n");
}

TEST(Safety, IncludeNamesJoinTheIncludingFilesFolder) {
  struct Case { const char* origin; const char* name; const char* joined; };
  const Case cases[] = {
      {"LoadEnvio", "Comum.inc", "Comum.inc"},
      {"LoadEnvio", "..\\Comum\\Comum.inc", "../Comum/Comum.inc"},
      {"../Comum/Comum.inc", "Util.inc", "../Comum/Util.inc"},
      {"../Comum/Comum.inc", "..\\ABRASF22\\X.inc", "../ABRASF22/X.inc"},
      {"a/b/c.inc", "./../d.inc", "a/d.inc"},
      {"a/c.inc", "../../../x.inc", "../../x.inc"},
      {"a/c.inc", "/opt/packs/x.inc", "/opt/packs/x.inc"},
      {"a/c.inc", "\\opt\\..\\x.inc", "/x.inc"},
      {"a/c.inc", "C:\\packs\\x.inc", "C:/packs/x.inc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ps::JoinIncludeName(c.origin, c.name), c.joined) << c.origin << " + " << c.name;

  // A nested include is asked for by its joined name, and that is the name
  // the error position reports.
  Harness h;
  h.script.UsePreProcessor = true;
  std::vector<std::string> asked;
  h.script.OnNeedFile = [&](ps::TPSScript&, const std::string& origin, const std::string& name, std::string& text) {
    asked.push_back(origin + ">" + name);
    if (name == "../Comum/Comum.inc") text = "{$I Util.inc}\n";
    else if (name == "../Comum/Util.inc") text = "procedure Boom;\nbegin\n  raise Exception.Create('x');\nend;\n";
    else return false;
    return true;
  };
  EXPECT_EQ(h.Run("{$I ..\\Comum\\Comum.inc}\nbegin\n  Boom;\nend."), "Exception: x @3:3");
  EXPECT_EQ(h.script.ExecErrorFileName(), "../Comum/Util.inc");
  EXPECT_EQ(asked, (std::vector<std::string>{"main>../Comum/Comum.inc", "../Comum/Comum.inc>../Comum/Util.inc"}));
}

TEST(Safety, CharacterCodesAreUnicodeScalarValues) {
  // Only codes UTF-8 can hold make characters: others are a range error at run
  // time and a compile error in constants, so no text holds invalid UTF-8.
  Harness h;
  for (int64_t bad : {-1ll, 55296ll, 57343ll, 1114112ll}) {
    SCOPED_TRACE(bad);
    const std::string v = std::to_string(bad);
    EXPECT_EQ(h.Run("var i: Integer;\nbegin\n  i := " + v + ";\n  Output := Chr(i);\nend."),
              "ERangeError: Character code out of range (" + v + ") @4:13");
    EXPECT_EQ(h.Run("var i: Integer;\nbegin\n  i := " + v + ";\n  Output := Char(i);\nend.").rfind("ERangeError: Character code out of range", 0), 0u);
    EXPECT_NE(h.CompileErrors("begin Output := Chr(" + v + "); end.").find("Character code out of range (" + v + ")"), std::string::npos);
    EXPECT_NE(h.CompileErrors("begin Output := Char(" + v + "); end.").find("Character code out of range"), std::string::npos);
  }
  for (const char* lit : {"#$D800", "#$DFFF", "#1114112", "#55296"})
    EXPECT_NE(h.CompileErrors(std::string("begin Output := ") + lit + "; end.").find("Invalid character code"), std::string::npos) << lit;
  ASSERT_EQ(h.Run("var i: Integer;\nbegin\n  i := 55295;\n  Output := Chr(i) + Chr(57344) + #$10FFFF;\nend."), "ok");
  EXPECT_EQ(h.out, "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF");
}

TEST(Safety, InvalidUtf8CountsAsTheRuntimeLibraryCountsIt) {
  // One text model: the engine's Length, indexing and Copy agree with the
  // runtime library on malformed input (each stray byte one character, U+FFFD).
  const std::string inputs[] = {"a\x80z", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
                                "ok\xC3\xA9"};
  Harness h;
  ASSERT_EQ(h.CompileErrors("var s, c: string; i: Integer;\nbegin\n  s := Output;\n  Output := IntToStr(Length(s));\n"
                            "  for i := 1 to Length(s) do begin\n    Output := Output + ',' + IntToStr(Ord(s[i]));\n"
                            "    c := c + Copy(s, i, 1);\n  end;\n  if c = s then Output := Output + '|same';\nend."),
            "");
  for (const std::string& in : inputs) {
    std::string want = std::to_string(rtl::Utf8Length(in));
    for (size_t p = 0; p < in.size();) want += "," + std::to_string(static_cast<uint32_t>(rtl::Utf8Next(in, p)));
    h.out = in;
    ASSERT_EQ(h.Execute(), "ok");
    EXPECT_EQ(h.out, want + "|same");
  }
}

TEST(Safety, RaiseLastExceptionRaisesTheHandledOneAgain) {
  Harness h;
  EXPECT_EQ(h.Run("begin\n  RaiseLastException;\n  try\n    raise EConvertError.Create('x');\n  except\n    Output := 'h';\n"
                  "    RaiseLastException;\n  end;\nend."),
            "EConvertError: x @4:5");
  EXPECT_EQ(h.out, "h");
}

TEST(Safety, MalformedSourceNeverCrashesTheCompiler) {
  const std::string good = R"(
program P;
type TR = record A: Integer; B: string; end;
var r: TR; i: Integer; s: string; L: TFakeList;
function F(x: Integer): Integer; begin Result := x * 2; end;
begin
  for i := 1 to 3 do begin r.A := F(i); s := s + IntToStr(r.A); end;
  case i of 1: s := 'a'; 2..3: s := 'b'; else s := 'c'; end;
  try L := TFakeList.Create; L.Add(s); L.Free; except on E: Exception do s := E.Message; end;
  Output := s + #13#10 + 'x''y';
end.)";
  Harness h;
  // every prefix of a correct program, and deeply nested input
  for (size_t n = 0; n <= good.size(); n += 3) {
    h.script.SetScript(good.substr(0, n));
    h.script.Compile();
  }
  std::mt19937 rng(7);
  for (int k = 0; k < 300; ++k) {
    std::string s = good;
    for (int j = 0; j < 4; ++j) s[rng() % s.size()] = "(){}[];:=.,'#$ab1"[rng() % 17];
    h.script.SetScript(s);
    if (h.script.Compile()) h.script.Execute();
  }
  std::string deep = "begin Output := " + std::string(100000, '(') + "1" + std::string(100000, ')') + "; end.";
  EXPECT_NE(h.CompileErrors(deep).find("nested too deeply"), std::string::npos);
  std::string deepNot = "var b: Boolean; begin b := " + std::string(50000 * 4, ' ');
  for (int i = 0; i < 50000; ++i) deepNot.replace(static_cast<size_t>(27 + i * 4), 4, "not ");
  deepNot += "True; end.";
  EXPECT_NE(h.CompileErrors(deepNot).find("nested too deeply"), std::string::npos);
  EXPECT_EQ(h.Run(good), "ok");
  EXPECT_EQ(h.out, "b\r\nx'y");
}

TEST(Safety, VeryLongExpressionsEndInAnErrorNotACrash) {
  // a left-nested chain of a hundred thousand additions (no recursion in the
  // parser) is deeper than code may be: a compile error, as the loader would
  // refuse its compiled form
  std::string src = "var i: Integer;\nbegin\n  i := 1;\n  i := i";
  for (int k = 0; k < 100000; ++k) src += " + i";
  src += ";\nend.";
  Harness h;
  EXPECT_EQ(h.Run(src).rfind("compile: [Error] main(4:", 0), 0u);
  EXPECT_NE(h.Run(src).find("Expression or statements nested too deeply"), std::string::npos);
  h.out.clear();
  EXPECT_EQ(h.Run("begin Output := 'still usable'; end."), "ok");
  EXPECT_EQ(h.out, "still usable");

  // the deepest chain code may have, evaluated at the bottom of 390 nested
  // calls: the sum, or the native stack check's error, never a crash
  std::string deep = "function F(d: Integer; i: Int64): Int64;\nbegin\n  if d > 0 then Result := F(d - 1, i) + 1 else Result := i";
  for (int k = 0; k < 4900; ++k) deep += " + i";
  deep += ";\nend;\nbegin\n  Output := IntToStr(F(390, 1));\nend.";
  h.out.clear();
  const std::string r = h.Run(deep);
  if (r == "ok") EXPECT_EQ(h.out, "5291");
  else EXPECT_EQ(r.rfind("EStackOverflow: Estouro da pilha do script", 0), 0u) << r;
}

TEST(Safety, HostFailuresAroundTheRunAreScriptErrors) {
  // a failing pointer-bound variable and a host routine that tries to start a
  // second run of the same engine
  Harness h;
  h.script.SetScript("begin Output := 'a'; end.");
  ASSERT_TRUE(h.script.Compile());
  h.script.OnExecute = [&](ps::TPSScript& e) {
    e.SetPointerToData("Output", ps::ExtBinding{[] { return ps::Value::Str(""); },
                                                [](const ps::Value&) { throw rtl::EInOutError("disk full"); }});
    e.SetPointerToData("Shared", ps::ExtBinding{[] { return ps::Value::NilV(); }, nullptr});
  };
  EXPECT_EQ(h.Execute(), "EInOutError: disk full @1:7");

  Harness g;
  bool inner = true;
  auto compile = g.script.OnCompile;
  g.script.OnCompile = [&](ps::TPSScript& e) {
    compile(e);
    e.AddMethod("procedure Again;", [&](ps::Call&) { inner = g.script.Execute(); });
  };
  EXPECT_EQ(g.Run("begin Again; Output := 'outer done'; end."), "ok");
  EXPECT_FALSE(inner);
  EXPECT_EQ(g.out, "outer done");
}

TEST(Safety, BoundsAndIndexesAsWideAsInt64NeitherOverflowNorPass) {
  // Array spans and element positions are taken without sign: an index type as
  // wide as Int64 is too large an array, and an index far from the low bound is
  // out of range (both used to overflow a signed difference).
  Harness h;
  EXPECT_NE(h.CompileErrors("var a: array[Int64] of Integer;\nbegin\nend.").find("Array too large"), std::string::npos);
  EXPECT_NE(h.CompileErrors("var a: array[-9223372036854775807..9223372036854775807] of Byte;\nbegin\nend.").find("Array too large"),
            std::string::npos);
  for (const char* i : {"9223372036854775807", "-9223372036854775807"}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.Run(std::string("var a: array[-10..0] of Integer; i: Int64;\nbegin\n  i := ") + i + ";\n  a[i] := 1;\nend.")
                  .rfind("ERangeError: Index out of range (" + std::string(i) + ")", 0),
              0u);
    EXPECT_EQ(h.Run(std::string("var a: array[5..6] of Integer; i: Int64;\nbegin\n  i := ") + i + ";\n  Output := IntToStr(a[i]);\nend.")
                  .rfind("ERangeError: Index out of range (" + std::string(i) + ")", 0),
              0u);
  }
}

TEST(Safety, ArgumentsAnExceptionAbandonsGoWithTheStack) {
  // An argument already evaluated when a later one raises (or when the call
  // is refused for depth) stays in the VM stack; it is released when the run
  // ends or the engine goes, and the stack a later engine takes is empty
  // (a debug build aborts on a filled slot, the sanitizers report a leak).
  const char* prelude =
      "function F(const a, b: string): string; begin Result := a + b; end;\n"
      "function Boom: string; begin raise Exception.Create('boom'); end;\n"
      "function Deep(const s: string; n: Integer): string; begin Result := Deep(s + 'x', n + 1); end;\n";
  for (int round = 0; round < 3; ++round) {
    Harness h;
    EXPECT_EQ(h.Run(std::string(prelude) + "begin Output := F('abc' + IntToStr(1), Boom); end."),
              "Exception: boom @2:30");
    EXPECT_EQ(h.Run(std::string(prelude) +
                    "begin try Output := F('abc' + IntToStr(2), Boom); except Output := 'caught'; end;\n"
                    "Output := Output + F('d', 'e'); end."),
              "ok");
    EXPECT_EQ(h.out, "caughtde");
    EXPECT_EQ(h.Run(std::string(prelude) + "begin try Deep('s', 0); except Output := 'deep'; end; end."), "ok");
    EXPECT_EQ(h.out, "deep");
    EXPECT_EQ(h.Run(std::string(prelude) + "begin Output := F('abc' + IntToStr(3), Boom); end."),
              "Exception: boom @2:30");
  }
}

TEST(Safety, CallsWithManyArgumentsNearTheTopOfTheStackEndInAnError) {
  // A routine of 200 parameters recursing until the VM stack is full: the
  // arguments of the call that no longer fits are never written past the
  // stack's end, whether the call is direct or through a procedure variable.
  // The frame's size varies with the extra locals, so the last frame lands at
  // different distances from the end.
  std::string names, args, zeros;
  for (int i = 1; i < 200; ++i) {
    names += std::string(i > 1 ? ", " : "") + "a" + std::to_string(i);
    args += ", a" + std::to_string(i);
    zeros += ", 0";
  }
  const std::string params = "(d: Integer; " + names + ": Integer)";
  for (int extra = 0; extra < 8; ++extra) {
    std::string locals;
    for (int i = 0; i < extra; ++i) locals += (i ? ", l" : "var l") + std::to_string(i);
    if (extra) locals += ": Integer;\n";
    for (const char* call : {"P", "G"}) {
      const std::string src = "type TP = procedure" + params + ";\nvar G: TP;\nprocedure P" + params + ";\n" + locals +
                              "begin\n  " + call + "(d + 1" + args + ");\nend;\nbegin\n  G := @P;\n  P(0" + zeros +
                              ");\nend.";
      Harness h;
      const std::string r = h.Run(src);
      EXPECT_EQ(r.rfind("EStackOverflow: Estouro da pilha do script @", 0), 0u) << r << " extra=" << extra << " " << call;
    }
  }
}

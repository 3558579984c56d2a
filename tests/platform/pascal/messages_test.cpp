// Compile messages: text, file, line and column of the first error.
#include <gtest/gtest.h>

#include "fixture.h"

using pstest::Harness;

// Each test compiles short Pascal sources through a Harness and compares the messages with exact
// text, so wording, file name, line and column are all pinned. Lines and columns count from 1, and
// 0:0 stands for a failure that has no place in the source. The tests that also run a script read
// the effect of a compile setting from the text it leaves in Output.
TEST(Messages, FirstErrorWithPosition) {
  struct Case { const char* src; const char* message; };
  const Case cases[] = {
      {"begin\n  x := 1;\nend.", "[Error] main(2:3): Unknown identifier 'x'"},
      {"var i: Integer;\nbegin\n  i := 'a' + 1;\nend.", "[Error] main(3:12): Type mismatch in '+'"},
      {"var s: string;\nbegin\n  s := 1;\nend.", "[Error] main(3:8): Type mismatch: Integer vs string"},
      {"var i: Integer;\nbegin\n  i := 1\n  i := 2;\nend.", "[Error] main(4:3): ';' expected"},
      {"var i: Integer; i: string;\nbegin end.", "[Error] main(1:17): Duplicate identifier 'i'"},
      {"procedure P(a: Integer); begin end;\nbegin\n  P;\nend.", "[Error] main(3:3): Not enough actual parameters"},
      {"procedure P(a: Integer); begin end;\nbegin\n  P(1, 2);\nend.", "[Error] main(3:3): Too many actual parameters"},
      {"procedure P(var a: Integer); begin end;\nbegin\n  P(1);\nend.", "[Error] main(3:5): Variable expected"},
      {"begin\n  Break;\nend.", "[Error] main(2:3): 'Break' outside a loop"},
      {"procedure P; forward;\nbegin end.", "[Error] main(1:11): Unsatisfied forward declaration 'P'"},
      {"begin\n  if 1 then ;\nend.", "[Error] main(2:6): Type mismatch in condition: Integer vs Boolean"},
      {"var L: TFakeList;\nbegin\n  L.Nope;\nend.", "[Error] main(3:5): Unknown identifier 'Nope' of class TFakeList"},
      {"var L: TFakeList;\nbegin\n  L := TFakeList.Create;\n  L.Items := 'x';\nend.", "[Error] main(4:11): '[' expected"},
      {"begin\n  raise;\nend.", "[Error] main(2:3): Re-raising an exception only allowed in exception handlers"},
      {"begin\n  s := 'open\nend.", "[Error] main(2:8): Unterminated string"},
      {"{ never closed\nbegin end.", "[Error] main(1:1): Unterminated comment"},
      {"begin end", "[Error] main(1:10): '.' expected"},
      {"begin\n  Output := 1 § 2;\nend.", "[Error] main(2:15): Invalid character '§'"},
      {"{$IFDEF X}\nbegin end.", "[Error] main(1:1): Missing {$ENDIF}"},
      {"begin\n  Output := IntToStr(10 div 0);\nend.", "[Error] main(2:25): Division by zero"},
      // a var open array takes arrays of its own element type; a static one must count from 0
      {"type TB = array of Byte;\nprocedure P(var A: array of Integer); begin end;\nvar b: TB;\nbegin\n  P(b);\nend.",
       "[Error] main(5:5): Types of actual and formal var parameters must be identical"},
      {"procedure P(var A: array of Integer); begin end;\nvar b: array[1..2] of Integer;\nbegin\n  P(b);\nend.",
       "[Error] main(4:5): A static array passed to a var open array parameter must start at index 0"},
  };
  Harness h;
  // The {$IFDEF X} case depends on this switch: with it off the directive is a plain comment and
  // no missing {$ENDIF} could be reported.
  h.script.UsePreProcessor = true;
  // The whole returned text is compared, so a second line after the first error fails the case
  // too. One harness serves all cases, so messages must not carry over from one compile to the
  // next.
  for (const auto& c : cases) EXPECT_EQ(h.CompileErrors(c.src), std::string(c.message) + "\n") << c.src;
}

// Side leaves a trace in Output each time it is called, which makes a skipped operand visible. By
// default both right operands are skipped and only 'or;' remains.
TEST(Messages, OptionsChangeEvaluation) {
  // with short-circuit evaluation off both operands of 'and' are evaluated
  const char* src = R"(
function Side: Boolean;
begin
  Output := Output + 'side;';
  Result := True;
end;
begin
  if False and Side then Output := Output + 'never';
  if True or Side then Output := Output + 'or;';
end.)";
  Harness h;
  ASSERT_EQ(h.Run(src), "ok");
  EXPECT_EQ(h.out, "or;");
  h.out.clear();
  // With no options set, Side runs once for 'and' and once for 'or'. The 'and' is still False, so
  // 'never' stays out and the result is 'side;side;or;'.
  h.script.CompilerOptions = 0;
  ASSERT_EQ(h.Run(src), "ok");
  EXPECT_EQ(h.out, "side;side;or;");
}

TEST(Messages, PreprocessorSwitchAndDefines) {
  Harness h;
  const char* src = "begin\n{$IFDEF FAST}Output := 'fast';{$ELSE}Output := 'slow';{$ENDIF}\nend.";
  h.script.UsePreProcessor = true;
  // The define is lower case while the script tests FAST, so this also pins that define names
  // match regardless of case.
  h.script.Defines = {"fast"};
  ASSERT_EQ(h.Run(src), "ok");
  EXPECT_EQ(h.out, "fast");
  h.out.clear();
  h.script.Defines.clear();
  ASSERT_EQ(h.Run(src), "ok");
  EXPECT_EQ(h.out, "slow");
  // without the preprocessor directives are plain comments and includes are not read
  h.out.clear();
  h.script.UsePreProcessor = false;
  ASSERT_EQ(h.Run("{$I nothing.inc}\nbegin Output := 'plain'; end."), "ok");
  EXPECT_EQ(h.out, "plain");
}

TEST(Messages, HintsDoNotFailTheCompile) {
  Harness h;
  // The variable used is only assigned, never read, and still gets no hint: an assignment counts
  // as use.
  h.script.SetScript("var used, unused: Integer;\nprocedure P;\nvar idle: string; i: Integer;\nbegin\n  for i := 1 to 2 do used := i;\nend;\nbegin\n  P;\nend.");
  ASSERT_TRUE(h.script.Compile());
  // Stops the test on a wrong count, before the messages are read by index.
  ASSERT_EQ(h.script.CompilerMessageCount(), 2);
  EXPECT_EQ(h.script.CompilerMessageToString(0), "[Hint] main(3:5): Variable 'idle' never used");
  EXPECT_EQ(h.script.CompilerMessageToString(1), "[Hint] main(1:11): Variable 'unused' never used");
  EXPECT_EQ(h.script.CompilerMessages(0).kind, ps::CompilerMessage::Hint);
  // an error compile lists the error
  EXPECT_EQ(h.CompileErrors("var x: Integer;\nbegin\n  y := 1;\nend."), "[Error] main(3:3): Unknown identifier 'y'\n");
}

TEST(Messages, FailingImportsAreReportedNotThrown) {
  // One plugin fails at either import stage: atCompile selects the declarations, otherwise the
  // bindings throw.
  struct Broken : ps::TPSPlugin {
    bool atCompile = true;
    void CompileImport1(ps::TPSPascalCompiler&) override {
      if (atCompile) throw rtl::EInOutError("declarations unavailable");
    }
    void ExecImport1(ps::TPSExec&) override { throw rtl::EInOutError("bindings unavailable"); }
  } broken;
  Harness h;
  // The plugin is held by address, so broken is declared before the harness and outlives it.
  h.script.Plugins().Add()->Plugin = &broken;
  EXPECT_EQ(h.CompileErrors("begin end."), "[Error] main(0:0): declarations unavailable\n");
  broken.atCompile = false;
  // A failure while binding also surfaces as a compile error, before any script is executed.
  EXPECT_EQ(h.CompileErrors("begin end."), "[Error] main(0:0): bindings unavailable\n");
}

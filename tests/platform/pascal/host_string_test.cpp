// Strings a host shares with its scripts (THostString) and in-place appends:
// results equal those of plain concatenation whatever the appended parts do to
// the variable, the text's identity follows its changes, and the host gets
// back a text shared with nothing of the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pascal/PSScript.h"

namespace {

// Output as a THostString or as a copied std::string, Input as a THostString.
struct HostRun {
  ps::THostString shared;
  std::string copied;
  ps::THostString input{"<in/>"};
  std::vector<uint64_t> keys;  // TextKey of every Key(...) call

  std::string Run(const std::string& aScript, bool aShared, bool aThroughCompiledForm = false) {
    ps::TPSScript s;
    s.OnCompile = [this](ps::TPSScript& e) {
      e.AddRegisteredPTRVariable("Output", "string");
      e.AddRegisteredPTRVariable("Input", "widestring");
      e.AddMethod("procedure Key(const S: string);", [this](ps::Call& c) { keys.push_back(c.TextKey(0)); });
      e.AddMethod("function HostLen(const S: string): Integer;",
                  [](ps::Call& c) { c.ReturnInt(static_cast<int64_t>(c.StrRef(0).size())); });
    };
    s.OnExecute = [this, aShared](ps::TPSScript& e) {
      if (aShared) e.SetPointerToData("Output", &shared);
      else e.SetPointerToData("Output", &copied);
      e.SetPointerToData("Input", &input);
    };
    s.SetScript(aScript);
    if (!s.Compile()) return "compile: " + (s.CompilerMessageCount() ? s.CompilerMessageToString(0) : std::string());
    if (aThroughCompiledForm) {
      std::string bytes;
      if (!s.GetCompiled(bytes)) return "no compiled form";
      ps::TPSScript loaded;
      loaded.OnExecute = s.OnExecute;
      loaded.AddMethod("procedure Key(const S: string);", [this](ps::Call& c) { keys.push_back(c.TextKey(0)); });
      loaded.AddMethod("function HostLen(const S: string): Integer;",
                       [](ps::Call& c) { c.ReturnInt(static_cast<int64_t>(c.StrRef(0).size())); });
      if (!loaded.SetCompiled(bytes)) return "load: " + loaded.ExecErrorToString();
      if (!loaded.Execute()) return "run: " + loaded.ExecErrorToString();
    } else if (!s.Execute()) {
      return "run: " + s.ExecErrorToString();
    }
    return aShared ? shared.Str() : copied;
  }
};

struct AppendCase {
  const char* name;
  const char* script;
  const char* expected;
};

// Each script appends to Output (and to a global and a local) while the parts
// change the target; the expected text is the one plain concatenation gives:
// the target's value is read before the parts run.
const AppendCase kAppends[] = {
    {"parts", "begin Output := 'a'; Output := Output + 'b' + 'c'; Output := Output + IntToStr(1) + Input; end.",
     "abc1<in/>"},
    {"a part replaces the host variable",
     "function F: string; begin Output := 'zz'; Result := '!'; end;\n"
     "begin Output := 'a'; Output := Output + F + 'x'; end.",
     "a!x"},
    {"a part appends to the host variable",
     "function F: string; begin Output := Output + 'q'; Result := '!'; end;\n"
     "begin Output := 'a'; Output := Output + F; end.",
     "a!"},
    {"a copy taken before stays as it was",
     "var s: string; begin Output := 'a'; s := Output; Output := Output + 'b'; Output := Output + '|' + s; end.",
     "ab|a"},
    {"a var parameter changed by a part",
     "function F(var x: string): string; begin x := 'zz'; Result := '!'; end;\n"
     "procedure P; var s, t: string; begin s := 'a'; t := s + F(s); s := 'a'; s := s + F(s); Output := t + '=' + s; end;\n"
     "begin P; end.",
     "a!=a!"},
    {"a global changed by a part",
     "var g: string;\nfunction F: string; begin g := 'zz'; Result := '!'; end;\n"
     "begin g := 'a'; g := g + F; Output := g; end.",
     "a!"},
    {"built-ins on the host variable",
     "begin Output := 'abcdef'; Delete(Output, 1, 2); Insert('X', Output, 2); SetLength(Output, 4);"
     " Output := Output + IntToStr(Length(Output)) + Copy(Input, 2, 2); end.",
     "cXde4in"},
    {"passed by reference to a routine",
     "procedure Add(var x: string; const y: string); begin x := x + y; end;\n"
     "begin Output := 'a'; Add(Output, 'b'); Add(Output, Output); end.",
     "abab"},
    {"passed by reference through a procedure variable",
     "type TAdd = procedure(var x: string; const y: string);\n"
     "procedure Add(var x: string; const y: string); begin x := x + y; end;\n"
     "var f: TAdd;\nbegin Output := 'a'; f := @Add; f(Output, 'b'); f(Output, 'c'); end.",
     "abc"},
    {"read by a host routine without a copy", "begin Output := 'abc'; Output := Output + IntToStr(HostLen(Output)); end.",
     "abc3"},
};

TEST(HostString, AppendsGiveWhatPlainConcatenationGives) {
  for (const AppendCase& c : kAppends) {
    for (bool shared : {true, false}) {
      for (bool compiled : {false, true}) {
        HostRun r;
        EXPECT_EQ(r.Run(c.script, shared, compiled), c.expected)
            << c.name << (shared ? " (host string)" : " (std::string)") << (compiled ? " from the compiled form" : "");
      }
    }
  }
}

TEST(HostString, TheTextsIdentityChangesWithTheText) {
  HostRun r;
  ASSERT_EQ(r.Run("var s: string; begin Output := Copy('abc', 1, 3); Key(Output); Key(Output); Output := Output + 'd';"
                  " Key(Output); s := Output + ''; Key(s); s[1] := 'z'; Key(s); Key(Input); Key(Input); Output := s; end.",
                  true),
            "zbcd");
  ASSERT_EQ(r.keys.size(), 7u);
  EXPECT_NE(r.keys[0], 0u);
  EXPECT_EQ(r.keys[0], r.keys[1]);  // read twice, unchanged
  EXPECT_NE(r.keys[2], r.keys[1]);  // appended in place
  EXPECT_NE(r.keys[4], r.keys[3]);  // a character changed in place
  EXPECT_EQ(r.keys[5], r.keys[6]);
  EXPECT_NE(r.keys[5], r.keys[4]);
}

TEST(HostString, TheHostGetsATextSharedWithNothingOfTheScript) {
  // A constant of the program and a global both hold the text when the run ends.
  HostRun r;
  ASSERT_EQ(r.Run("var g: string; begin Output := 'constante'; g := Output; Input := g; end.", true), "constante");
  EXPECT_EQ(r.shared.Cell().str()->rc, 1);
  EXPECT_EQ(r.input.Cell().str()->rc, 1);
  EXPECT_EQ(r.input.Str(), "constante");
  // the host's own changes between runs are what the next run reads
  r.input = "<novo/>";
  EXPECT_EQ(r.Run("begin Output := Output + Input; end.", true), "constante<novo/>");
}

TEST(HostString, ARunEndedByAnErrorLeavesTheAppendsDoneBeforeIt) {
  HostRun r;
  EXPECT_EQ(r.Run("begin Output := 'a'; Output := Output + 'b'; raise Exception.Create('x'); end.", true)
                .rfind("run: ", 0),
            0u);
  EXPECT_EQ(r.shared.Str(), "ab");
  EXPECT_EQ(r.shared.Cell().str()->rc, 1);
}

}  // namespace

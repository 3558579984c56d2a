// Binding a program keeps only the host routines it imports: the plugins'
// registrations of other names are dropped while the engine binds, so a bind
// costs what the program uses. What binds, and what a missing binding
// reports, is as when every registration was kept.
#include <gtest/gtest.h>

#include "fixture.h"

using pstest::Harness;

TEST(Bind, KeepsTheRegistrationsOfWhatTheProgramImports) {
  Harness few;
  ASSERT_EQ(few.Run("var L: TFakeList; begin L := TFakeList.Create; L.Add('a'); Output := IntToStr(L.Count); L.Free; end."), "ok");
  EXPECT_EQ(few.out, "1");
  // Create, Add, Count and the host's Free (TObject.Free), nothing of the rest
  EXPECT_LE(few.script.Exec().RegistrationCount(), 4u);
  Harness more;
  ASSERT_EQ(more.Run(R"(
var L: TFakeList;
begin
  L := NewChild;
  L.Add('a'); L.Name := 'n'; L[0] := L[0] + L.Name;
  Output := L[0] + IntToStr(L.Count);
end.)"),
            "ok");
  EXPECT_EQ(more.out, "an1");
  EXPECT_GT(more.script.Exec().RegistrationCount(), few.script.Exec().RegistrationCount());
}

TEST(Bind, NamesAreMatchedIgnoringCaseAndTheLatestRegistrationCounts) {
  ps::Runtime rt;
  // without a program announced, every registration is kept
  rt.Register("Unused", [](ps::Call&) {});
  EXPECT_EQ(rt.RegistrationCount(), 1u);
  ps::TPSScript s;
  std::string out;
  s.OnExecute = [&out](ps::TPSScript& e) { e.SetPointerToData("Output", &out); };
  s.OnCompile = [](ps::TPSScript& e) {
    e.AddRegisteredPTRVariable("Output", "string");
    e.AddMethod("function Pick: Integer;", [](ps::Call& c) { c.ReturnInt(1); });
  };
  // a later registration under another spelling replaces an earlier one
  s.AddMethod("function PICK: Integer;", [](ps::Call& c) { c.ReturnInt(2); });
  s.SetScript("begin Output := IntToStr(Pick); end.");
  ASSERT_TRUE(s.Compile()) << s.CompilerMessageToString(0);
  ASSERT_TRUE(s.Execute()) << s.ExecErrorToString();
  EXPECT_EQ(out, "1");  // the compile's own binding is registered after the host's
  ps::Runtime& bound = s.Exec();
  EXPECT_EQ(bound.RegistrationCount(), 2u);  // both spellings of Pick; nothing else was offered
  // after the bind, registrations are kept whole again
  bound.Register("Later", [](ps::Call&) {});
  EXPECT_EQ(bound.RegistrationCount(), 3u);
}

TEST(Bind, AMissingBindingIsStillNamed) {
  Harness h;
  h.plugin.bindCount = false;
  EXPECT_NE(h.CompileErrors("var L: TFakeList; begin L := TFakeList.Create; Output := IntToStr(L.Count); end.")
                .find("Unable to bind imported routine: TFakeList.Count"),
            std::string::npos);
}

// The host-import API: classes, methods, properties, constructors, events,
// pointer-bound variables, host exceptions and binding by name.
#include <gtest/gtest.h>

#include "fixture.h"

using pstest::Harness;

TEST(HostApi, ClassesMethodsAndProperties) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList;
begin
  L := TFakeList.Create;
  L.Add('a'); L.Add('b');
  L[1] := 'B';
  L.Items[0] := L.Items[0] + '!';
  L.Name := 'list';
  Output := L.Name + ':' + IntToStr(L.Count) + ':' + L[0] + L[1];
  if L.Kind = fkSmall then Output := Output + ':small';
  L.Add('c');
  if L.Kind = fkLarge then Output := Output + ':large';
  if L is TFakeList then Output := Output + ':is';
  if not (L is TFakeChild) then Output := Output + ':not child';
  Output := Output + ':' + L.ClassName;
  L.Free;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "list:2:a!B:small:large:is:not child:TFakeList");
  EXPECT_TRUE(h.plugin.created.empty());  // the script freed what it created
}

TEST(HostApi, DynamicClassDecidesIsAndAs) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList; C: TFakeChild;
begin
  L := NewChild;
  if L is TFakeChild then Output := 'child';
  C := L as TFakeChild;
  C.Add('x');
  Output := Output + IntToStr(TFakeChild(L).Count);
  L := TFakeList.Create;
  C := L as TFakeChild;
end.)"),
            "EInvalidCast: Invalid class typecast @10:10");
  EXPECT_EQ(h.out, "child1");
}

TEST(HostApi, EventsCallScriptProcedures) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList;
procedure Changed(Sender: TFakeList);
begin
  Output := Output + 'changed ' + Sender.Name + ';';
end;
begin
  L := TFakeList.Create;
  L.Name := 'n1';
  L.OnChange := @Changed;
  L.Fire;
  L.Fire;
  L.OnChange := nil;
  L.Fire;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "changed n1;changed n1;");
}

TEST(HostApi, PointerBoundObjectVariable) {
  Harness h;
  pstest::FakeList host;
  host.items = {"x", "y", "z"};
  h.shared = &host;
  ASSERT_EQ(h.Run(R"(
begin
  Output := IntToStr(Shared.Count) + Shared[2];
  Shared.Add('w');
  Shared := NewChild;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "3z");
  EXPECT_EQ(host.items.size(), 4u);
  ASSERT_NE(h.shared, &host);  // the assignment replaced the host's reference
  EXPECT_STREQ(h.shared->ClassName(), "TFakeChild");
}

TEST(HostApi, HostExceptionsBecomeScriptExceptions) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var L: TFakeList;
begin
  L := TFakeList.Create;
  try
    L.Fail('bad value');
  except
    on E: EConvertError do Output := 'caught ' + E.ClassName + ': ' + E.Message;
  end;
  L.Items[5] := 'x';
end.)"),
            "EListError: List index out of bounds (5) @10:3");
  EXPECT_EQ(h.out, "caught EConvertError: bad value");
}

TEST(HostApi, MissingBindingIsNamedWhenLoading) {
  Harness h;
  h.plugin.bindCount = false;
  std::string err = h.CompileErrors("var L: TFakeList; begin L := TFakeList.Create; Output := IntToStr(L.Count); end.");
  EXPECT_NE(err.find("TFakeList.Count"), std::string::npos) << err;
}

TEST(HostApi, UnknownPropertyTypeDropsTheProperty) {
  Harness h;
  std::string err = h.CompileErrors("var L: TFakeList; begin L := TFakeList.Create; if L.Hidden = nil then ; end.");
  EXPECT_NE(err.find("Unknown identifier 'Hidden'"), std::string::npos) << err;
}

TEST(HostApi, AddMethodAndLaterDeclarationsWin) {
  // a second plugin declares IntToStr again with another signature: the later one is used
  struct Redeclare : ps::TPSPlugin {
    void CompileImport1(ps::TPSPascalCompiler& c) override { c.AddFunction("function IntToStr(const S: string): string;"); }
    void ExecImport1(ps::TPSExec& e) override {
      e.RegisterFunction("IntToStr", [](ps::Call& c) { c.ReturnStr("<" + c.Str(0) + ">"); });
    }
  } redeclare;
  Harness h;
  h.script.Plugins().Add()->Plugin = &redeclare;
  std::vector<std::string> seen;
  auto compile = h.script.OnCompile;
  h.script.OnCompile = [&](ps::TPSScript& e) {
    compile(e);
    e.AddMethod("procedure Progress(const aProgressMessage: string);", [&](ps::Call& c) { seen.push_back(c.Str(0)); });
  };
  ASSERT_EQ(h.Run("begin Progress('lendo'); Output := IntToStr('x'); end."), "ok");
  EXPECT_EQ(h.out, "<x>");
  EXPECT_EQ(seen, std::vector<std::string>{"lendo"});
}

TEST(HostApi, ImportDeclarationsAreSharedBetweenEngines) {
  std::vector<std::pair<std::string, std::string>> texts{{"a", "function Foo(x: Integer): Integer;"}};
  auto u1 = ps::ImportUnit(texts);
  auto u2 = ps::ImportUnit(texts);
  EXPECT_EQ(u1.get(), u2.get());
  texts.push_back({"b", "function Bar: Integer;"});
  EXPECT_NE(ps::ImportUnit(texts).get(), u1.get());
}

TEST(HostApi, DeclNameOfDeclarations) {
  struct Case { const char* decl; const char* name; };
  const Case cases[] = {
      {"function CurrentYear: Word;", "CurrentYear"},
      {"procedure FmtStr(var Result: string; const Format: string; const Args: array of const);", "FmtStr"},
      {"FUNCTION Upper(const S: string): string;", "Upper"},
      {"procedure NoParens;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::DeclName(c.decl), c.name) << c.decl;
}

TEST(HostApi, WithStatementReachesObjectMembers) {
  Harness h;
  ASSERT_EQ(h.Run(R"(
var Name: string;
begin
  Name := 'outer';
  with TFakeList.Create do
  begin
    Add('a');
    Add(Name);  // the object's Name property hides the variable
    Name := 'inner';
    Output := IntToStr(Count) + Items[1] + '|' + Name;
    Free;
  end;
  Output := Output + '|' + Name;
end.)"),
            "ok");
  EXPECT_EQ(h.out, "2|inner|outer");
  EXPECT_TRUE(h.plugin.created.empty());
}

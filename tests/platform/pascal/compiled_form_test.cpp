// The compiled form: round trip, binding by name when loaded, and refusal of
// damaged or foreign data before anything runs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "fixture.h"
#include "platform/pascal/Compiler.h"

using pstest::Harness;

namespace {

const char* kProgram = R"(
type TPair = record K: string; V: Integer; end;
var pairs: array of TPair; i: Integer; L: TFakeList; s: set of Byte;
function Describe(const p: TPair): string;
begin
  Result := p.K + '=' + IntToStr(p.V);
end;
begin
  SetLength(pairs, 3);
  for i := 0 to 2 do begin pairs[i].K := Chr(Ord('a') + i); pairs[i].V := i * 10; end;
  L := TFakeList.Create;
  for i := 0 to High(pairs) do L.Add(Describe(pairs[i]));
  s := [1, 3..5];
  if 4 in s then L.Add('set');
  try
    raise EConvertError.Create('x');
  except
    on E: EConvertError do L.Add(E.ClassName);
  end;
  for i := 0 to L.Count - 1 do Output := Output + L[i] + ';';
  L.Free;
end.)";

std::string Compiled() {
  Harness h;
  h.script.SetScript(kProgram);
  EXPECT_TRUE(h.script.Compile());
  std::string bytes;
  EXPECT_TRUE(h.script.GetCompiled(bytes));
  return bytes;
}

// Rewrites the checksum so that a deliberately changed payload passes that check.
void Reseal(std::string& b) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 10; i + 8 < b.size() + 0 && i < b.size() - 8; ++i) {
    h ^= static_cast<unsigned char>(b[i]);
    h *= 1099511628211ull;
  }
  for (int i = 0; i < 8; ++i) b[b.size() - 8 + static_cast<size_t>(i)] = static_cast<char>((h >> (8 * i)) & 0xFF);
}

}  // namespace

TEST(CompiledForm, RoundTripRunsLikeTheSource) {
  std::string bytes = Compiled();
  Harness h;
  ASSERT_TRUE(h.script.SetCompiled(bytes)) << h.script.ExecErrorToString();
  ASSERT_EQ(h.Execute(), "ok");
  EXPECT_EQ(h.out, "a=0;b=10;c=20;set;EConvertError;");
  // saving the loaded form again gives the same bytes
  std::string again;
  ASSERT_TRUE(h.script.GetCompiled(again));
  EXPECT_TRUE(again == bytes);  // compared as a whole: the bytes are not printable
}

TEST(CompiledForm, RunTimeErrorPositionsSurvive) {
  Harness h;
  h.script.SetScript("var a: Integer;\nbegin\n  a := 0;\n  a := 5 div a;\nend.");
  ASSERT_TRUE(h.script.Compile());
  std::string bytes;
  ASSERT_TRUE(h.script.GetCompiled(bytes));
  Harness g;
  ASSERT_TRUE(g.script.SetCompiled(bytes));
  EXPECT_EQ(g.Execute(), "EDivByZero: Division by zero @4:10");
}

TEST(CompiledForm, LoadingBindsByNameAndNamesWhatIsMissing) {
  std::string bytes = Compiled();
  ps::TPSScript bare;  // no plugin: the fake class routines are not bound
  EXPECT_FALSE(bare.SetCompiled(bytes));
  std::string err = bare.ExecErrorToString();
  EXPECT_NE(err.find("TFakeList.Create"), std::string::npos) << err;
  EXPECT_NE(err.find("TFakeList.Add"), std::string::npos) << err;
  Harness h;
  h.plugin.bindCount = false;
  EXPECT_FALSE(h.script.SetCompiled(bytes));
  EXPECT_EQ(h.script.ExecErrorToString(), "Unable to bind imported routine: TFakeList.Count");
}

TEST(CompiledForm, DamagedOrForeignDataIsRefused) {
  std::string good = Compiled();
  struct Case { const char* name; std::string bytes; const char* message; };
  std::string badVersion = good;
  badVersion[4] = 9;
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x20;
  std::string longer = good + "x";
  const Case cases[] = {
      {"empty", "", "not a compiled script"},
      {"source text", "begin end.", "not a compiled script"},
      {"other format", "MZ\x90\x00" + std::string(40, '\0'), "not a compiled script"},
      {"version", badVersion, "format version 9 is not supported"},
      {"truncated", good.substr(0, good.size() - 20), "length mismatch"},
      {"extended", longer, "length mismatch"},
      {"flipped byte", flipped, "checksum mismatch"},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_FALSE(h.script.SetCompiled(c.bytes)) << c.name;
    EXPECT_NE(h.script.ExecErrorToString().find(c.message), std::string::npos) << c.name << ": " << h.script.ExecErrorToString();
    EXPECT_EQ(h.Execute(), "Exception: No script compiled @0:0") << c.name;
  }
}

TEST(CompiledForm, ResealedCorruptionIsCheckedOrHarmless) {
  // corrupt the payload and fix the checksum: every index is still checked, and
  // anything that loads runs without touching memory it does not own
  std::string good = Compiled();
  std::mt19937 rng(11);
  int refused = 0;
  for (int k = 0; k < 400; ++k) {
    std::string b = good;
    int flips = 1 + static_cast<int>(rng() % 3);
    for (int j = 0; j < flips; ++j) b[10 + rng() % (b.size() - 18)] = static_cast<char>(rng() & 0xFF);
    Reseal(b);
    Harness h;
    if (!h.script.SetCompiled(b)) {
      ++refused;
      EXPECT_NE(h.script.ExecErrorToString().find_first_of("IU"), std::string::npos);
      continue;
    }
    h.Execute();
  }
  EXPECT_GT(refused, 0);
}

TEST(CompiledForm, RunningLeavesTheProgramUnchanged) {
  // initial values of arrays are templates: a run must not write into them
  Harness h;
  h.script.SetScript(kProgram);
  ASSERT_TRUE(h.script.Compile());
  std::string before, after;
  ASSERT_TRUE(h.script.GetCompiled(before));
  ASSERT_EQ(h.Execute(), "ok");
  std::string first = h.out;
  h.out.clear();
  ASSERT_EQ(h.Execute(), "ok");
  EXPECT_EQ(h.out, first);
  ASSERT_TRUE(h.script.GetCompiled(after));
  EXPECT_TRUE(after == before);
}

TEST(CompiledForm, HostMethodsBindOnlyWhereTheHostRegistersThem) {
  // a method declared with AddMethod while compiling is part of the compiled form
  // by name; an engine that loads the form binds it only if the host registered it
  Harness h;
  auto compile = h.script.OnCompile;
  h.script.OnCompile = [&](ps::TPSScript& e) {
    compile(e);
    e.AddMethod("procedure Progress(const aProgressMessage: string);", [](ps::Call&) {});
  };
  h.script.SetScript("begin Progress('x'); Output := 'done'; end.");
  ASSERT_TRUE(h.script.Compile());
  std::string bytes;
  ASSERT_TRUE(h.script.GetCompiled(bytes));
  Harness g;
  EXPECT_FALSE(g.script.SetCompiled(bytes));
  EXPECT_EQ(g.script.ExecErrorToString(), "Unable to bind imported routine: Progress");
  std::string seen;
  g.script.AddMethod("procedure Progress(const aProgressMessage: string);", [&](ps::Call& c) { seen = c.Str(0); });
  ASSERT_TRUE(g.script.SetCompiled(bytes)) << g.script.ExecErrorToString();
  EXPECT_EQ(g.Execute(), "ok");
  EXPECT_EQ(seen, "x");
  EXPECT_EQ(g.out, "done");
}

// A form with a valid checksum whose case label is a range without its two
// bounds (found by fuzzing): refused by the checker, never read past its end.
TEST(CompiledForm, RangeLabelWithoutBoundsIsRefused) {
  std::ifstream in(std::string(VARNELX_TEST_DIR) + "/data/case_range_label_without_bounds.bin", std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // the form was written by an earlier format version: take the current one
  const std::string current = Compiled();
  bytes[4] = current[4];
  bytes[5] = current[5];
  Reseal(bytes);
  // (the fuzzer's form also holds an operation since deleted from the format:
  // the refusal may name that; OperationTable tests the label check by itself)
  Harness h;
  EXPECT_FALSE(h.script.SetCompiled(bytes));
  EXPECT_EQ(h.script.ExecErrorToString().rfind("Invalid compiled script: ", 0), 0u) << h.script.ExecErrorToString();
}

namespace {

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The bytes of a node header: operation, a, b.
std::string NodeHead(ps::Op op, int32_t a, int32_t b) {
  return Le32(static_cast<uint32_t>(op)) + Le32(static_cast<uint32_t>(a)) + Le32(static_cast<uint32_t>(b));
}

}  // namespace

TEST(CompiledForm, NarrowStoresSurviveAndForgedKindsAreRefused) {
  Harness h;
  h.script.SetScript("var b: Byte; n: Integer;\nbegin\n  n := 300;\n  b := n;\n  Inc(b);\n  Output := IntToStr(b);\nend.");
  ASSERT_TRUE(h.script.Compile());
  std::string good;
  ASSERT_TRUE(h.script.GetCompiled(good));
  {
    Harness g;
    ASSERT_TRUE(g.script.SetCompiled(good)) << g.script.ExecErrorToString();
    ASSERT_EQ(g.Execute(), "ok");
    EXPECT_EQ(g.out, "45");
  }
  const int32_t inc = static_cast<int32_t>(ps::Bi::Inc);
  const int32_t byteInc = 2 + static_cast<int32_t>(ps::IntWidth::U8);
  const int32_t wrapU8 = static_cast<int32_t>(ps::ConvKind::WrapU8);
  const int32_t pastLastConv = static_cast<int32_t>(ps::ConvKind::WrapU32) + 1;
  const struct {
    std::string from, to, why;
  } forged[] = {
      {NodeHead(ps::Op::Conv, wrapU8, 0), NodeHead(ps::Op::Conv, pastLastConv, 0), "bad conversion"},
      {NodeHead(ps::Op::CallBuiltin, inc, byteInc), NodeHead(ps::Op::CallBuiltin, inc, 3 + static_cast<int32_t>(ps::IntWidth::U32)), "bad operand kind"},
      {NodeHead(ps::Op::CallBuiltin, inc, byteInc), NodeHead(ps::Op::CallBuiltin, inc, -1), "bad operand kind"},
  };
  for (const auto& f : forged) {
    std::string b = good;
    size_t at = b.find(f.from);
    ASSERT_NE(at, std::string::npos) << f.why;
    ASSERT_EQ(b.find(f.from, at + 1), std::string::npos) << f.why;
    b.replace(at, f.from.size(), f.to);
    Reseal(b);
    Harness g;
    EXPECT_FALSE(g.script.SetCompiled(b)) << f.why;
    EXPECT_NE(g.script.ExecErrorToString().find(f.why), std::string::npos) << g.script.ExecErrorToString();
  }
}

TEST(CompiledForm, WhatCompilesLoadsAndTooDeepCodeIsACompileError) {
  // A long flat expression is a deep tree: the compiler and the loader share
  // one bound, so a form the compiler made always loads.
  auto terms = [](int n) {
    std::string e = "a";
    for (int i = 1; i < n; ++i) e += " + a";
    return "var a, x: Integer;\nbegin\n  a := 1;\n  x := " + e + ";\n  Output := IntToStr(x);\nend.";
  };
  Harness h;
  ASSERT_EQ(h.CompileErrors(terms(2000)), "");
  std::string bytes;
  ASSERT_TRUE(h.script.GetCompiled(bytes));
  Harness g;
  ASSERT_TRUE(g.script.SetCompiled(bytes)) << g.script.ExecErrorToString();
  ASSERT_EQ(g.Execute(), "ok");
  EXPECT_EQ(g.out, "2000");
  EXPECT_EQ(h.CompileErrors(terms(ps::kMaxTreeDepth + 10)).rfind("[Error] main(4:", 0), 0u);
  EXPECT_NE(h.CompileErrors(terms(ps::kMaxTreeDepth + 10)).find("nested too deeply"), std::string::npos);
}

TEST(CompiledForm, AForgedEndlessLoopEndsWithTheTimeLimit) {
  // A loop that ends, changed in the compiled form (step 77777 made 0, the
  // checksum recomputed), passes every structural check and runs for ever:
  // the run limit ends it.
  Harness h;
  ASSERT_EQ(h.CompileErrors("var i: Int64;\nbegin\n  while i < 5 do\n    i := i + 77777;\nend."), "");
  std::string bytes;
  ASSERT_TRUE(h.script.GetCompiled(bytes));
  std::string step(8, '\0');
  for (int k = 0; k < 8; ++k) step[static_cast<size_t>(k)] = static_cast<char>((77777ll >> (8 * k)) & 0xFF);
  const size_t at = bytes.find(step);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 8, std::string(8, '\0'));
  Reseal(bytes);
  Harness g;
  g.script.Control().Limits.TimeSeconds = 0.2;
  ASSERT_TRUE(g.script.SetCompiled(bytes)) << g.script.ExecErrorToString();
  EXPECT_EQ(g.Execute().rfind("EScriptLimit: Tempo limite de execução do script excedido (0,2 s) @", 0), 0u);
}

// Run limits: a runaway script (endless loop, endless string or array growth,
// endless recursion) ends with a script error naming the limit, handlers
// cannot keep it going, another thread can cancel a run, and the engine runs
// again afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixture.h"

namespace {

using pstest::Harness;

std::string Prefix(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

TEST(RunLimits, RunawayScriptsEndWithTheLimitTheyPassed) {
  struct Case {
    const char* name;
    const char* src;
    const char* error;  // start of the expected error
  };
  const Case cases[] = {
      {"endless while", "begin while True do ; end.", "EScriptLimit: Tempo limite de execução do script excedido (0,2 s)"},
      {"counting while with a block body",
       "var i, t: Int64;\nbegin\n  i := 1;\n  while i > 0 do\n  begin\n    t := t + i * i mod 7;\n    i := i + 1;\n    i := i - 1;\n  end;\nend.",
       "EScriptLimit: Tempo limite de execução do script excedido (0,2 s) @4:3"},
      {"for over a huge range in a routine",
       "procedure P;\nvar i, t: Int64;\nbegin\n  for i := 1 to High(Int64) do\n  begin\n    t := t + i;\n    if t < 0 then t := 0;\n  end;\nend;\n"
       "begin\n  P;\nend.",
       "EScriptLimit: Tempo limite de execução do script excedido (0,2 s) @4:3"},
      {"endless repeat inside a handler",
       "var i: Integer;\nbegin\n  repeat\n    try\n      Inc(i);\n    except\n      Output := 'caught';\n    end;\n  until False;\nend.",
       "EScriptLimit: Tempo limite de execução do script excedido (0,2 s)"},
      {"a handler does not catch the limit",
       "begin\n  try\n    while True do ;\n  except\n    on E: Exception do Output := 'caught';\n  end;\n  Output := Output + 'after';\nend.",
       "EScriptLimit: Tempo limite de execução do script excedido (0,2 s)"},
      {"a finally part that runs on ends too",
       "begin\n  try\n    while True do ;\n  finally\n    while True do ;\n  end;\nend.",
       "EScriptLimit: Tempo limite de execução do script excedido (0,2 s)"},
      {"endless string growth", "var s: string;\nbegin\n  s := 'x';\n  while True do s := s + s;\nend.",
       "EScriptLimit: Tamanho máximo de texto do script excedido (1048576 bytes) @4:"},
      {"endless append", "var s: string;\nbegin\n  while True do s := s + 'abc';\nend.",
       "EScriptLimit: Tamanho máximo de texto do script excedido (1048576 bytes) @3:"},
      {"external string growth", "begin\n  Output := 'x';\n  while True do Output := Output + Output;\nend.",
       "EScriptLimit: Tamanho máximo de texto do script excedido (1048576 bytes) @3:"},
      {"StringOfChar", "begin Output := StringOfChar('a', 2000000); end.",
       "EScriptLimit: Tamanho máximo de texto do script excedido (1048576 bytes)"},
      {"SetLength of a string", "var s: string;\nbegin SetLength(s, 5000000); end.",
       "EScriptLimit: Tamanho máximo de texto do script excedido (1048576 bytes)"},
      {"SetLength of an array", "var a: array of Integer;\nbegin SetLength(a, 100000); end.",
       "EScriptLimit: Tamanho máximo de array do script excedido (50000 elementos)"},
      {"endless recursion", "procedure P;\nbegin\n  P;\nend;\nbegin\n  P;\nend.",
       "EStackOverflow: Limite de chamadas aninhadas do script excedido (400) @3:3"},
      {"wide recursion without loops",
       "function F(n: Integer): Integer;\nbegin\n  if n < 2 then Result := n else Result := F(n - 1) + F(n - 2);\nend;\n"
       "begin\n  Output := IntToStr(F(60));\nend.",
       "EScriptLimit: Tempo limite de execução do script excedido (0,2 s) @"},
  };
  Harness h;
  h.script.Control().Limits.TimeSeconds = 0.2;
  h.script.Control().Limits.MaxStringBytes = 1 << 20;
  h.script.Control().Limits.MaxArrayLength = 50000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the time-limit cases run under the short limit: the others must end by their own
    // limit however slow the machine (a sanitizer build on a loaded machine), never by time.
    h.script.Control().Limits.TimeSeconds = std::string(c.error).find("Tempo limite") != std::string::npos ? 0.2 : 600;
    h.out.clear();
    const std::string r = h.Run(c.src);
    EXPECT_EQ(Prefix(r, std::string(c.error).size()), c.error) << r;
    EXPECT_EQ(h.out.find("caught"), std::string::npos);
    // the engine stays usable
    EXPECT_EQ(h.Run("begin Output := 'again'; end."), "ok");
    EXPECT_EQ(h.out, "again");
  }
}

TEST(RunLimits, TheLimitsAreSettableAndWorkWithinThem) {
  Harness h;
  h.script.Control().Limits.MaxStringBytes = 64;
  EXPECT_EQ(h.Run("begin Output := StringOfChar('a', 64); end."), "ok");
  EXPECT_EQ(h.out.size(), 64u);
  EXPECT_NE(h.Run("begin Output := StringOfChar('a', 65); end.").find("(64 bytes)"), std::string::npos);
  // 0: no limit of that kind
  h.script.Control().Limits.MaxStringBytes = 0;
  EXPECT_EQ(h.Run("begin Output := StringOfChar('a', 5000); end."), "ok");
  // A loop that ends in time is not cut short.
  h.script.Control().Limits.TimeSeconds = 30;
  EXPECT_EQ(h.Run("var i, n: Integer;\nbegin\n  for i := 1 to 200000 do n := n + 1;\n  Output := IntToStr(n);\nend."), "ok");
  EXPECT_EQ(h.out, "200000");
}

TEST(RunLimits, AnotherThreadCancelsARunAndAScopedControlGovernsEngines) {
  Harness h;
  h.script.Control().Limits.TimeSeconds = 60;
  ASSERT_EQ(h.CompileErrors("begin while True do ; end."), "");
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.script.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string r = h.Execute();
  t.join();
  EXPECT_EQ(r.rfind("EScriptLimit: Execução do script cancelada @1:", 0), 0u) << r;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The request holds until it is reset.
  EXPECT_NE(h.Execute().find("cancelada"), std::string::npos);
  h.script.Control().Reset();
  EXPECT_EQ(h.Run("begin Output := 'ok'; end."), "ok");

  // A host governs the engines of its calls through the thread's control.
  auto control = std::make_shared<ps::TRunControl>();
  control->Limits.TimeSeconds = 0.1;
  {
    ps::ScopedRunControl scope(control);
    EXPECT_NE(h.Run("begin while True do ; end.").find("(0,1 s)"), std::string::npos);
    control->Cancel();
    EXPECT_NE(h.Run("var i: Integer; begin for i := 1 to 100000 do ; end.").find("cancelada"), std::string::npos);
  }
  EXPECT_EQ(h.Run("var i: Integer; begin for i := 1 to 100000 do ; Output := 'fora'; end."), "ok");
}

TEST(RunLimits, OutOfMemoryIsAScriptError) {
  // Memory that runs out in a host routine or in a variable's accessor ends
  // the run with EOutOfMemory; nothing escapes Execute.
  Harness h;
  h.script.OnCompile = [](ps::TPSScript& e) {
    e.AddRegisteredPTRVariable("Output", "string");
    e.AddRegisteredPTRVariable("Grande", "string");
    e.AddMethod("procedure Esgota;", [](ps::Call&) { throw std::bad_alloc(); });
  };
  h.script.OnExecute = [&](ps::TPSScript& e) {
    e.SetPointerToData("Output", &h.out);
    e.SetPointerToData("Grande", ps::ExtBinding{[]() -> ps::Value { throw std::bad_alloc(); }, nullptr});
  };
  EXPECT_EQ(h.Run("begin\n  Esgota;\nend."), "EOutOfMemory: Memória insuficiente para executar o script @2:3");
  EXPECT_EQ(h.Run("begin\n  Output := Grande;\nend.").rfind("EOutOfMemory: Memória insuficiente", 0), 0u);
  EXPECT_EQ(h.Run("begin Output := 'ok'; end."), "ok");
}

}  // namespace

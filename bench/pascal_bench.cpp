// Script engine benchmarks: the same small programs (integer loops, string
// building, function calls, array and record work) run by this engine, by
// Lua 5.4 and by Python 3 in the same run; the compile time of a 2,000-line
// script; and engine creation with imports plus a 300-line compile against the
// time libxml2 needs to parse a 100 KB document.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pascal/PSScript.h"

namespace {

// The trailing slash matters: callers append a file name to it directly, and the shell commands
// use the same path for cd.
const std::string kDir = std::string(VARNELX_SOURCE_DIR) + "/bench/pascal/";

std::string ReadFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Compiles once before the timed loop, so the loop measures execution alone. The program's result
// comes back through the script variable Output and ends up as the label, where it can be compared
// with the labels of the Lua and Python runs.
void Pascal(benchmark::State& state, const char* name) {
  ps::TPSScript s;
  std::string out;
  // Output takes two steps: it is declared as a string at compile time so the program can name it,
  // then tied to out when the script executes.
  s.OnCompile = [](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
  s.OnExecute = [&](ps::TPSScript& e) { e.SetPointerToData("Output", &out); };
  s.SetScript(ReadFile(kDir + name + ".pas"));
  if (!s.Compile()) {
    state.SkipWithError(s.CompilerMessageCount() ? s.CompilerMessageToString(0).c_str() : "compile failed");
    return;
  }
  for (auto _ : state) {
    // Without this, text from the previous pass would still be in out when the program starts
    // again.
    out.clear();
    if (!s.Execute()) state.SkipWithError(s.ExecErrorToString().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(out);
}

// Runs an interpreter on a program; the driver reports seconds per repetition.
void External(benchmark::State& state, const std::string& cmd) {
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("cannot start interpreter");
      return;
    }
    char buf[4096];
    std::string text;
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    // The exit status is known only here, once the process has ended. The commands join cd with
    // &&, so a missing folder also gives a nonzero status.
    int rc = pclose(p);
    size_t nl = text.find('\n');
    if (rc != 0 || nl == std::string::npos) {
      state.SkipWithError(("interpreter failed: " + cmd).c_str());
      return;
    }
    state.SetIterationTime(std::stod(text.substr(nl + 1)));
    state.SetLabel(text.substr(0, nl));
  }
}

void Lua(benchmark::State& state, const char* name) {
  External(state, "cd " + kDir + " && lua5.4 run.lua " + name + ".lua 3 2>&1");
}
void Python(benchmark::State& state, const char* name) {
  External(state, "cd " + kDir + " && python3 run.py " + name + ".py 3 2>&1");
}

// A script of about `lines` lines: routines with loops, strings, records and cases.
std::string ScriptOfLines(int lines) {
  std::string s = "type TRec = record A: Integer; B: string; end;\nvar G: Integer; R: TRec;\n";
  int n = 0;
  // A routine takes 12 lines with its blank one. For 2000 the loop stops at n = 166, as 1992 is no
  // longer below 1990; the header, main block and one call per routine bring the text to 2163
  // lines. For 300, n is 25 and the text has 330 lines.
  while (n * 12 < lines - 10) {
    std::string k = std::to_string(n);
    s += "function F" + k + "(x: Integer; const S: string): string;\n"
         "var i: Integer; t: string;\n"
         "begin\n"
         "  t := S;\n"
         "  for i := 1 to x do\n"
         "    if i mod 2 = 0 then t := t + IntToStr(i) else t := t + '-';\n"
         "  case x of 1: t := t + 'a'; 2..5: t := t + 'b'; else t := Copy(t, 1, 3); end;\n"
         "  try R.A := x; R.B := t; except on E: Exception do t := E.Message; end;\n"
         "  Result := UpperCase(t) + R.B;\n"
         "  if Length(Result) > 10 then Result := Trim(Result);\n"
         "end;\n\n";
    ++n;
  }
  s += "begin\n  G := 0;\n";
  for (int i = 0; i < n; ++i) s += "  if F" + std::to_string(i) + "(3, 'x') <> '' then Inc(G);\n";
  s += "end.\n";
  return s;
}

// Declarations standing in for the standard and system imports of a conversion.
struct ImportsPlugin : ps::TPSPlugin {
  // Built in the constructor, outside the timed loop, so a pass pays for compiling the
  // declarations and not for joining them. 40 classes of 17 lines, 60 functions and the type line
  // make 741 lines.
  std::string text;
  ImportsPlugin() {
    text = "type\n";
    for (int c = 0; c < 40; ++c) {
      std::string n = "THostClass" + std::to_string(c);
      text += "  " + n + " = class(TObject)\n    constructor Create;\n";
      for (int m = 0; m < 12; ++m)
        text += "    function Method" + std::to_string(m) + "(const A: string; B: Integer): string;\n";
      text += "    property Items[Index: Integer]: string read write; default;\n    property Name: string read write;\n  end;\n";
    }
    for (int f = 0; f < 60; ++f) text += "function HelperFunction" + std::to_string(f) + "(const S: string; N: Integer): string;\n";
  }
  void CompileImport1(ps::TPSPascalCompiler& c) override { c.AddDeclarations(text, "imports"); }
  // These names must match the functions declared in text. The bodies just return their first
  // argument, since the benchmark compiles scripts and never executes them.
  void ExecImport1(ps::TPSExec& e) override {
    for (int f = 0; f < 60; ++f) e.RegisterFunction("HelperFunction" + std::to_string(f), [](ps::Call& c) { c.ReturnStr(c.Str(0)); });
  }
};

void CompileLines(benchmark::State& state, int lines, bool withImports) {
  std::string src = ScriptOfLines(lines);
  ImportsPlugin imports;
  for (auto _ : state) {
    // A new engine per pass puts its creation and destruction in the measured time. The plugin
    // list is given the address of imports, which is declared outside the loop and so outlives
    // each engine.
    ps::TPSScript s;
    if (withImports) s.Plugins().Add()->Plugin = &imports;
    s.SetScript(src);
    if (!s.Compile()) state.SkipWithError(s.CompilerMessageToString(0).c_str());
  }
  state.SetLabel(std::to_string(std::count(src.begin(), src.end(), '\n')) + " lines");
}

void LibXml2Parse100KB(benchmark::State& state) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Lote xmlns=\"http://example.org/nfse\">";
  int i = 0;
  while (xml.size() < 100 * 1024) {
    xml += "<Rps Id=\"r" + std::to_string(i) + "\"><Numero>" + std::to_string(i) +
           "</Numero><Valor>1234.56</Valor><Discriminacao>Servico prestado numero " + std::to_string(i) +
           "</Discriminacao></Rps>";
    ++i;
  }
  xml += "</Lote>";
  for (auto _ : state) {
    // The tree is freed within the pass, so the time covers building and releasing it, and memory
    // does not grow with the iterations.
    xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "x.xml", nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(d);
    xmlFreeDoc(d);
  }
  state.SetLabel(std::to_string(xml.size()) + " bytes");
}

}  // namespace

// The name is also the file's base name: loops runs loops.pas, loops.lua and loops.py. The
// interpreters get one iteration because each one starts a process.
#define PROGRAM(name)                                                                     \
  BENCHMARK_CAPTURE(Pascal, name, #name)->Unit(benchmark::kMillisecond);                  \
  BENCHMARK_CAPTURE(Lua, name, #name)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(Python, name, #name)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

PROGRAM(loops)
PROGRAM(strings)
PROGRAM(calls)
PROGRAM(arrays)

BENCHMARK_CAPTURE(CompileLines, script2000, 2000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CompileLines, engine_imports_script300, 300, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibXml2Parse100KB)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

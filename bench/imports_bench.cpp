// Cost of the standard imports as provider scripts use them: walking a client
// dataset through FieldByName and reading name=value parameters, against the
// same work done directly in C++.
#include <benchmark/benchmark.h>

#include "platform/db/DBClient.h"
#include "platform/pascal/PSScript.h"
#include "platform/pascal/imports/ImportSupport.h"
#include "platform/pascal/imports/uPSI_Classes.h"
#include "platform/pascal/imports/uPSI_DB.h"
#include "platform/pascal/imports/uPSI_DBClient.h"

namespace {

// Leaves n posted records in the dataset: Numero runs from 0 to n-1 and Tomador carries the same
// number as text. The field definitions have to be added before CreateDataSet, which builds the
// fields from them.
void Fill(db::TClientDataSet& ds, int n) {
  ds.FieldDefs().Add("Numero", db::ftInteger);
  ds.FieldDefs().Add("Tomador", db::ftString, 40);
  ds.CreateDataSet();
  for (int i = 0; i < n; ++i) {
    ds.Append();
    ds.FieldByName("Numero")->SetAsInteger(i);
    ds.FieldByName("Tomador")->SetAsString("Tomador " + std::to_string(i));
    ds.Post();
  }
}

// For 10,000 records Output becomes 49995000, the sum of 0 to 9999. Cidade is set to Recife, so
// the test on Params costs a lookup per record but the subtraction never happens. Setting n to 0
// and calling DS.First lets the same compiled script run again on the same data.
const char* const kWalk = R"(
var n: Integer; s: string;
begin
  n := 0;
  DS.First;
  while not DS.Eof do
  begin
    n := n + DS.FieldByName('Numero').AsInteger;
    s := DS.FieldByName('Tomador').AsString;
    if Params.Values['Cidade'] = '' then n := n - 1;
    DS.Next;
  end;
  Output := IntToStr(n);
end.)";

void BM_ScriptWalksDataset(benchmark::State& state) {
  db::TClientDataSet ds;
  Fill(ds, static_cast<int>(state.range(0)));
  rtl::TStringList params;
  params.Add("Cidade=Recife");
  params.Add("Metodo=Envio");
  ps::TPSImport_Classes classes;
  ps::TPSImport_DB dbImport;
  ps::TPSImport_DBClient dbClient;
  ps::TPSScript s;
  // The script gets plain pointers to the plugins. They are declared before s and are therefore
  // destroyed after it.
  for (ps::TPSPlugin* p : std::initializer_list<ps::TPSPlugin*>{&classes, &dbImport, &dbClient}) s.Plugins().Add()->Plugin = p;
  std::string out;
  // Compiling needs only names and types, and OnExecute supplies the data behind them. A name has
  // to be spelled alike in both handlers and in kWalk.
  s.OnCompile = [](ps::TPSScript& e) {
    e.AddRegisteredPTRVariable("Output", "string");
    e.AddRegisteredPTRVariable("DS", "TClientDataSet");
    e.AddRegisteredPTRVariable("Params", "TStringList");
  };
  s.OnExecute = [&](ps::TPSScript& e) {
    e.SetPointerToData("Output", &out);
    e.SetPointerToData("DS", ps::ExtBinding{[&] { return ps::imports::ObjectValue(e.Exec(), &ds, "TClientDataSet"); }, nullptr});
    e.SetPointerToData("Params", ps::ExtBinding{[&] { return ps::imports::ObjectValue(e.Exec(), &params, "TStringList"); }, nullptr});
  };
  s.SetScript(kWalk);
  // Compiled once, ahead of the loop, so the timing covers execution only.
  if (!s.Compile()) {
    state.SkipWithError("compile failed");
    return;
  }
  for (auto _ : state) {
    if (!s.Execute()) {
      state.SkipWithError(s.ExecErrorToString().c_str());
      return;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScriptWalksDataset)->Arg(10000);

// The same walk in C++: the floor the script's cost is compared with.
void BM_DirectWalksDataset(benchmark::State& state) {
  db::TClientDataSet ds;
  Fill(ds, static_cast<int>(state.range(0)));
  rtl::TStringList params;
  params.Add("Cidade=Recife");
  params.Add("Metodo=Envio");
  for (auto _ : state) {
    int64_t n = 0;
    std::string s;
    ds.First();
    while (!ds.Eof()) {
      // FieldByName is called again for every record, as in the script, so both timings include
      // the lookup.
      n += ds.FieldByName("Numero")->AsInteger();
      s = ds.FieldByName("Tomador")->AsString();
      if (params.Values("Cidade").empty()) --n;
      ds.Next();
    }
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DirectWalksDataset)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();

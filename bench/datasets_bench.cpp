// Dataset tree: filling and walking a master with ten details per record.
//
// BM_FillAndWalk/N appends N masters with 10 details each, fills 8 string
// fields per record, then walks every master and its details reading every
// field (freeing the tree afterwards is not timed). Counters: records, ns per
// field assignment (fill phase only) and bytes of heap per record. Linear
// growth means the 100000 run costs about ten times the 10000 run.
//
//   cmake -S . -B build-bench -G Ninja -DVARNELX_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target datasets_bench && build-bench/bench/datasets_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "xsd/kvoNFSeXsdUtils.h"

namespace {

using namespace kvo;

constexpr int kDetails = 10;
constexpr int kStringFields = 8;

TKvoXSDClientDataSet* MakeDataSet(TkvoXsdDatasetList& aList, const std::string& aName, TKvoXSDClientDataSet* aMaster) {
  auto* ds = new TKvoXSDClientDataSet();
  ds->SetName(aName);
  aList.Add(ds);
  auto* handle = new TKvoHandleField(ds);
  handle->SetFieldName("Handle");
  handle->SetDataSetLink(ds);
  handle->SetDataSet(ds);
  if (aMaster) {
    auto* link = new TKvoHandleField(ds);
    link->SetFieldName("Handle_" + aMaster->Name());
    link->SetDataSetLink(aMaster);
    link->SetDataSet(ds);
    ds->SetMasterSource(aMaster->DataSource());
    ds->SetIndexFieldNames(link->FieldName());
    ds->SetMasterFields("Handle");
  }
  for (int i = 1; i <= kStringFields; ++i) {
    auto* f = new TkvoXSDStringField(ds);
    f->SetFieldName("Campo" + std::to_string(i));
    f->SetSize(60);
    f->GetXPath().Add(aName + "/Campo" + std::to_string(i));
    f->SetDataSet(ds);
  }
  ds->CreateDataSet();
  return ds;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void Fill(TKvoXSDClientDataSet* ds, int aRecord, const std::vector<std::string>& aNames) {
  ds->Append();
  for (int i = 0; i < kStringFields; ++i)
    ds->FieldByName(aNames[static_cast<std::size_t>(i)])
        ->SetAsString("Valor " + std::to_string(i) + " do registro " + std::to_string(aRecord));
  ds->Post();
}

void BM_FillAndWalk(benchmark::State& state) {
  const int masters = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 1; i <= kStringFields; ++i) names.push_back("Campo" + std::to_string(i));
  double assignNs = 0, bytesPerRecord = 0, fillMs = 0, walkMs = 0;
  std::size_t checksum = 0;
  for (auto _ : state) {
    const std::size_t heapBefore = HeapInUse();
    auto list = std::make_unique<TkvoXsdDatasetList>();
    TKvoXSDClientDataSet* lote = MakeDataSet(*list, "Lote", nullptr);
    TKvoXSDClientDataSet* rps = MakeDataSet(*list, "Rps", lote);
    auto t0 = std::chrono::steady_clock::now();
    int serial = 0;
    for (int m = 0; m < masters; ++m) {
      Fill(lote, ++serial, names);
      for (int d = 0; d < kDetails; ++d) Fill(rps, ++serial, names);
    }
    auto t1 = std::chrono::steady_clock::now();
    assignNs = std::chrono::duration<double, std::nano>(t1 - t0).count() /
               (static_cast<double>(serial) * kStringFields);
    bytesPerRecord = static_cast<double>(HeapInUse() - heapBefore) / serial;
    for (lote->First(); !lote->Eof(); lote->Next()) {
      for (db::TField* f : lote->Fields()) checksum += f->AsString().size();
      for (rps->First(); !rps->Eof(); rps->Next())
        for (db::TField* f : rps->Fields()) checksum += f->AsString().size();
    }
    auto t2 = std::chrono::steady_clock::now();
    fillMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    walkMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    if (rps->LastHandle() != masters * kDetails) state.SkipWithError("wrong number of details");
    // Freeing the tree is not part of the measured work.
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["records"] = static_cast<double>(masters) * (kDetails + 1);
  state.counters["ns_per_assign"] = assignNs;
  state.counters["bytes_per_record"] = bytesPerRecord;
  state.counters["fill_ms"] = fillMs;  // last iteration
  state.counters["walk_ms"] = walkMs;
}

// Five repetitions of three iterations; "min" is the figure to compare on a
// busy machine.
BENCHMARK(BM_FillAndWalk)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

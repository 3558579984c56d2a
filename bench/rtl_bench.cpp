// Runtime-library hot paths: name=value lookups in string lists (scripts read
// parameter blocks and mapping sections this way), Format and number text.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace {

rtl::TStringList& ParamLines() {
  static rtl::TStringList list;
  if (list.Count() == 0)
    for (int i = 0; i < 300; ++i) list.Add("ParametroDeTeste" + std::to_string(i) + "=valor " + std::to_string(i));
  return list;
}

// The last of 300 names: a full scan that matches at the end.
void BM_ValuesLastOf300(benchmark::State& state) {
  rtl::TStringList& list = ParamLines();
  for (auto _ : state) benchmark::DoNotOptimize(list.Values("PARAMETRODETESTE299"));
}
BENCHMARK(BM_ValuesLastOf300);

// A name that is absent: a full scan without a match.
void BM_IndexOfNameMissing(benchmark::State& state) {
  rtl::TStringList& list = ParamLines();
  for (auto _ : state) benchmark::DoNotOptimize(list.IndexOfName("Ausente"));
}
BENCHMARK(BM_IndexOfNameMissing);

void BM_SortedIndexOf(benchmark::State& state) {
  static rtl::TStringList sorted;
  if (sorted.Count() == 0) {
    sorted.Assign(ParamLines());
    sorted.SetSorted(true);
  }
  for (auto _ : state) benchmark::DoNotOptimize(sorted.IndexOf("ParametroDeTeste150=valor 150"));
}
BENCHMARK(BM_SortedIndexOf);

void BM_Format(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Format("%s=%d;%.2f", {"Campo", 42, 3.14159}));
}
BENCHMARK(BM_Format);

void BM_FloatToStr(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rtl::FloatToStr(v));
    v += 0.01;
  }
}
BENCHMARK(BM_FloatToStr);

void BM_FormatFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rtl::FormatFloat("#,##0.00", 1234567.891));
}
BENCHMARK(BM_FormatFloat);

}  // namespace

BENCHMARK_MAIN();

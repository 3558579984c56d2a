// Mapping files far larger than any pack's: 100,000 keys in one section and
// 40,000 sections, read whole by TkvoMappingFile (through the INI reader).
// Reading costs time in proportion to the file's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "xsd/kvoNFSeXsdUtilsMapping.h"

namespace {

std::string WriteMapping(const char* aName, int aSections, int aKeysPerSection) {
  const std::string path = std::string("/tmp/varnelx_bench_") + aName + ".txt";
  std::ofstream f(path, std::ios::binary);
  for (int s = 0; s < aSections; ++s) {
    f << "[Secao" << s << "]\r\n";
    for (int k = 0; k < aKeysPerSection; ++k) f << "Campo" << k << "=Raiz/Grupo/Campo" << k << "\r\n";
  }
  return path;
}

void BM_MappingKeysInOneSection(benchmark::State& state) {
  const std::string path = WriteMapping("keys", 1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    kvo::TkvoMappingFile m;
    m.LoadMapping(path);
    benchmark::DoNotOptimize(m.IsEmpty());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_MappingKeysInOneSection)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MappingSections(benchmark::State& state) {
  const std::string path = WriteMapping("sections", static_cast<int>(state.range(0)), 1);
  for (auto _ : state) {
    kvo::TkvoMappingFile m;
    m.LoadMapping(path);
    benchmark::DoNotOptimize(m.IsEmpty());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_MappingSections)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

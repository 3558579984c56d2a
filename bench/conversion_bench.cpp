// One whole send conversion through the driver (engine setup, two scripts
// compiled, schema loaded and tree built, TX2 read, XML written) for a batch
// of 1 and of 50 receipts, and each of those steps alone, to show where the
// time goes. Uses the small provider pack of tests/script/pack.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "driver/kvoVarnel.h"
#include "engines/kvoNFSeXsdDataset.h"
#include "script/kvoConverter.h"
#include "script/kvoConverterUtils.h"

namespace {

const std::string kPack = std::string(VARNELX_SOURCE_DIR) + "/tests/script/pack/";
const std::string kScripts = kPack + "scripts/CURITIBA/";
const std::string kMapping = kPack + "esquemas/CURITIBA/Mapping.txt";

std::string Batch(int aReceipts) {
  std::string t = "INCLUIR\r\nNumeroLote=1\r\nQuantidadeRps=" + std::to_string(aReceipts) + "\r\nversao=2.01\r\n";
  for (int i = 1; i <= aReceipts; ++i) {
    t += "INCLUIRRPS\r\nIdRps=R" + std::to_string(i) + "\r\nNumeroRps=" + std::to_string(i) +
         "\r\nDataEmissao=2024-03-05\r\nValor=1500.00\r\nDiscriminacao=Servico de consultoria numero " +
         std::to_string(i) + "\r\nSALVARRPS\r\n";
  }
  return t + "SALVAR\r\n";
}

void BM_ConversionThroughTheDriver(benchmark::State& state) {
  kvo::TkvoVarnel driver;
  driver.SetCidade("CURITIBA");
  driver.SetDiretorioEsquemas(kPack + "esquemas/");
  driver.SetDiretorioScripts(kPack + "scripts/");
  const std::string tx2 = Batch(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(driver.ConverterEnvioNFSe(tx2, ""));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConversionThroughTheDriver)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// A converter made and freed: the engine with its eleven plugins.
void BM_EngineSetup(benchmark::State& state) {
  for (auto _ : state) {
    kvo::TkvoConverter c;
    benchmark::DoNotOptimize(c.PluginCount());
  }
}
BENCHMARK(BM_EngineSetup)->Unit(benchmark::kMicrosecond);

// The Load and the Output script compiled (with the include) in one engine.
void BM_CompileBothScripts(benchmark::State& state) {
  kvo::TkvoConverter c;
  c.SetPathScript(kScripts);
  kvo::TkvoConverterUtils utils;
  for (auto _ : state) {
    utils.CarregarScript(*c.GetPSScript(), kScripts, "LoadEnvio");
    utils.CarregarScript(*c.GetPSScript(), kScripts, "OutputEnvio");
  }
}
BENCHMARK(BM_CompileBothScripts)->Unit(benchmark::kMicrosecond);

// The mapping file read, the schema loaded and the tree built.
void BM_SchemaLoadAndBuild(benchmark::State& state) {
  for (auto _ : state) {
    kvo::TkvoXSDDataset tree(nullptr, kMapping, "XML", true);
    benchmark::DoNotOptimize(tree.DataSetsGerados());
  }
}
BENCHMARK(BM_SchemaLoadAndBuild)->Unit(benchmark::kMicrosecond);

// The TX2 batch read into a built tree.
void BM_ReadTx2(benchmark::State& state) {
  const std::string tx2 = Batch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<kvo::TkvoXSDDataset>(nullptr, kMapping, "XML", true);
    state.ResumeTiming();
    tree->LoadFromTx2Content(tx2);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadTx2)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// The filled tree written as XML.
void BM_WriteXml(benchmark::State& state) {
  kvo::TkvoXSDDataset tree(nullptr, kMapping, "XML", true);
  tree.LoadFromTx2Content(Batch(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(tree.AsXML());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteXml)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

// The real pack (providers/ABRASF22, city JOAOPESSOA) through the control,
// in-process, one control reused as a host would: sends of 1, 50 and 500
// receipts (TX2 from bench/gen_tx2_abrasf22.py, about 1.4 KB of text per
// receipt) and answers of 1, 50 and 500 invoices (the peers' gen_abrasf.py
// `resposta`, about 3.2 KB per invoice: a batch-query answer up to 50, a
// synchronous-send answer above, as the schema caps the first at 50).
// VARNELX_BENCH_5000=1 adds 5,000 of each.
//
// Each benchmark reports, besides its time, `peak_kb`: the growth of the
// process's peak resident memory over one extra untimed call (free heap pages
// handed back with malloc_trim and the peak reset through /proc/self/clear_refs
// just before it), and `peak_per_item_kb`.
//
// Answers: the scripts' XML helpers keep the last document they parsed for
// the rest of a conversion only, so repeating one answer measures the same
// work as a stream of different answers.
//
// BM_AnswerParse parses the same answers into a DOM and nothing else (the
// least any DOM reader of them does): BM_Answer / BM_AnswerParse is the
// answer path's cost over its parse, measured in one run.
//
// BM_Send1_NoProgramCache measures the same one-receipt send with the
// process's caches (compiled programs and built trees) emptied before every
// call (the cost per call without them); BM_Send1_NoTreeCache keeps the
// programs but builds every tree from its schema. The ratios to BM_Send/1
// are the caches' gains.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/kvoVarnelImp.h"
#include "platform/xml/XmlDom.h"
#include "platform/rtl/Files.h"
#include "xsd/kvoNFSeXsdTreeCache.h"

namespace {

const std::string kSource = VARNELX_SOURCE_DIR;
const std::string kShared = VARNELX_SHARED_DIR;

std::string TempDir() {
  // never destroyed: the exit handler that removes the folder runs after the
  // destructors of statics made later than it was registered
  static const std::string* dir = [] {
    char templ[] = "/tmp/vx_pack_bench_XXXXXX";
    const char* d = mkdtemp(templ);
    if (!d) return new std::string("/tmp");
    auto* path = new std::string(d);
    std::atexit([] { std::filesystem::remove_all(TempDir()); });  // the documents go with the run
    return path;
  }();
  return *dir;
}

std::string ReadAll(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a generator once per document (cached in the temporary folder).
std::string Generated(const std::string& aCommand, const std::string& aName) {
  const std::string out = TempDir() + "/" + aName;
  if (!rtl::FileExists(out)) {
    const std::string cmd = aCommand + " " + out;
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return ReadAll(out);
}

std::string SendBatch(int aReceipts) {
  return Generated("python3 " + kSource + "/bench/gen_tx2_abrasf22.py " + std::to_string(aReceipts),
                   "envio_" + std::to_string(aReceipts) + ".tx2");
}

std::string Answer(int aInvoices) {
  return Generated("python3 " + kShared + "/tools/peers/gen_abrasf.py " + std::to_string(aInvoices) + " resposta",
                   "resposta_" + std::to_string(aInvoices) + ".xml");
}

void SetUp(kvo::TkvoVarnelX& aControl) {
  aControl.SetCidade("JOAOPESSOA");
  aControl.SetDiretorioEsquemas(kSource + "/providers");
  aControl.SetDiretorioScripts(kSource + "/providers");
}

long StatusKb(const char* aKey) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = aKey;
  while (std::getline(f, line))
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Growth of the peak resident memory over one call of aCall.
template <class F>
double PeakKb(F&& aCall) {
  malloc_trim(0);  // free heap pages go back, so the call's own peak shows
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const long before = StatusKb("VmRSS:");
  aCall();
  const long peak = StatusKb("VmHWM:");
  return before < 0 || peak < 0 ? -1.0 : static_cast<double>(peak - before);
}

template <class F>
void Run(benchmark::State& state, int aItems, F&& aCall) {
  aCall();  // warm: scripts compiled, schema read
  const double peak = PeakKb(aCall);
  for (auto _ : state) benchmark::DoNotOptimize(aCall());
  state.counters["peak_kb"] = peak;
  state.counters["peak_per_item_kb"] = peak / aItems;
  state.SetItemsProcessed(state.iterations() * aItems);
}

void BM_Send(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string tx2 = SendBatch(n);
  if (tx2.empty()) return state.SkipWithError("no TX2 batch (python3 bench/gen_tx2_abrasf22.py)");
  kvo::TkvoVarnelX control;
  SetUp(control);
  Run(state, n, [&] { return control.ConverterEnvioNFSe(tx2, ""); });
}

void BM_Answer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string xml = Answer(n);
  if (xml.empty()) return state.SkipWithError("no answer (VARNELX_SHARED_DIR/tools/peers/gen_abrasf.py)");
  kvo::TkvoVarnelX control;
  SetUp(control);
  if (n <= 50)
    Run(state, n, [&] { return control.ConverterRetConsultarLoteNFSe(xml, ""); });
  else
    Run(state, n, [&] { return control.ConverterRetEnvioSincronoNFSe(xml, ""); });
}

// The DOM parse alone of the same answers (libxml2 through xml::TXmlDocument,
// blank text dropped): what any DOM reader of the answer must do, for the
// ratio of BM_Answer to it within one run.
void BM_AnswerParse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string xml = Answer(n);
  if (xml.empty()) return state.SkipWithError("no answer (VARNELX_SHARED_DIR/tools/peers/gen_abrasf.py)");
  Run(state, n, [&] {
    xml::TXmlDocument doc;
    doc.SetProhibitDTD(true);
    return doc.LoadXml(xml);
  });
}

void BM_Send1_NoProgramCache(benchmark::State& state) {
  const std::string tx2 = SendBatch(1);
  if (tx2.empty()) return state.SkipWithError("no TX2 batch");
  kvo::TkvoVarnelX control;
  SetUp(control);
  Run(state, 1, [&] {
    kvo::TkvoVarnelX::LimparCaches();
    return control.ConverterEnvioNFSe(tx2, "");
  });
}

void BM_Send1_NoTreeCache(benchmark::State& state) {
  const std::string tx2 = SendBatch(1);
  if (tx2.empty()) return state.SkipWithError("no TX2 batch");
  kvo::TkvoVarnelX control;
  SetUp(control);
  const size_t capacity = kvo::TkvoXsdTreeCache::Capacity();
  kvo::TkvoXsdTreeCache::SetCapacity(0);
  Run(state, 1, [&] { return control.ConverterEnvioNFSe(tx2, ""); });
  kvo::TkvoXsdTreeCache::SetCapacity(capacity);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(50)->Arg(500);
  if (const char* e = std::getenv("VARNELX_BENCH_5000"); e && *e == '1') b->Arg(5000);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Send)->Apply(Sizes);
BENCHMARK(BM_Answer)->Apply(Sizes);
BENCHMARK(BM_AnswerParse)->Apply(Sizes);
BENCHMARK(BM_Send1_NoProgramCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send1_NoTreeCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

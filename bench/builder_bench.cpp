// Schema builder against libxml2's own schema compiler on the same files, in
// the same run: the ABRASF 2.04 send batch and every GINFES send element.
// The goal is a build that costs no more than xmlSchemaParse of the main file.
//
//   cmake -DVARNELX_BENCH=ON ... && ./bench/builder_bench
#include <benchmark/benchmark.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSchemas = fs::path(VARNELX_SHARED_DIR) / "schemas";

// The GINFES send (envio) files with their top-level elements.
std::vector<std::pair<std::string, std::string>> GinfesEnvio() {
  std::vector<std::pair<std::string, std::string>> r;
  if (!fs::is_directory(kSchemas / "GINFES")) return r;
  for (const auto& e : fs::directory_iterator(kSchemas / "GINFES")) {
    const std::string name = e.path().filename().string();
    if (name.find("_envio_") == std::string::npos) continue;
    xmlDocPtr doc = xmlReadFile(e.path().c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    if (!doc) continue;
    for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE || std::string(reinterpret_cast<const char*>(n->name)) != "element") continue;
      xmlChar* attr = xmlGetProp(n, BAD_CAST "name");
      if (attr) {
        r.emplace_back(e.path().string(), reinterpret_cast<const char*>(attr));
        xmlFree(attr);
      }
    }
    xmlFreeDoc(doc);
  }
  std::sort(r.begin(), r.end());
  return r;
}

void Build(const std::string& aFile, const std::string& aElement) {
  kvo::TkvoCustomXsdDataset ds;
  ds.SetXsdFile(aFile);
  ds.CreateXsdDataSet(aElement);
  benchmark::DoNotOptimize(ds.DataSetList().Count());
}

// Only the loading of the schema files (reading, parsing, namespace tables),
// to tell the walk's own cost from the document layer's.
class TLoadOnly : public kvo::TkvoCustomXsdDataset {
 public:
  using kvo::TkvoCustomXsdDataset::LoadXmlSchema;
};

void SilentErrors(void*, const char*, ...) {}

void CompileWithLibxml2(const std::string& aFile) {
  xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(aFile.c_str());
  xmlSchemaSetParserErrors(ctxt, SilentErrors, SilentErrors, nullptr);
  xmlSchemaPtr schema = xmlSchemaParse(ctxt);
  benchmark::DoNotOptimize(schema);
  if (schema) xmlSchemaFree(schema);
  xmlSchemaFreeParserCtxt(ctxt);
}

const std::string kAbrasf = (kSchemas / "ABRASF" / "nfse_v2_04.xsd").string();

void BM_BuildAbrasf204EnviarLoteRpsEnvio(benchmark::State& state) {
  if (!fs::exists(kAbrasf)) return state.SkipWithError("no shared schemas");
  for (auto _ : state) Build(kAbrasf, "EnviarLoteRpsEnvio");
}
BENCHMARK(BM_BuildAbrasf204EnviarLoteRpsEnvio)->Unit(benchmark::kMillisecond);

void BM_LoadSchemaFilesOnlyAbrasf204(benchmark::State& state) {
  if (!fs::exists(kAbrasf)) return state.SkipWithError("no shared schemas");
  for (auto _ : state) {
    TLoadOnly ds;
    ds.LoadXmlSchema(kAbrasf);
    benchmark::DoNotOptimize(ds.GetXmlSchemas().Count());
  }
}
BENCHMARK(BM_LoadSchemaFilesOnlyAbrasf204)->Unit(benchmark::kMillisecond);

void BM_Libxml2SchemaParseAbrasf204(benchmark::State& state) {
  if (!fs::exists(kAbrasf)) return state.SkipWithError("no shared schemas");
  for (auto _ : state) CompileWithLibxml2(kAbrasf);
}
BENCHMARK(BM_Libxml2SchemaParseAbrasf204)->Unit(benchmark::kMillisecond);

void BM_BuildGinfesEnvio(benchmark::State& state) {
  const auto elements = GinfesEnvio();
  if (elements.empty()) return state.SkipWithError("no shared schemas");
  for (auto _ : state)
    for (const auto& [file, element] : elements) Build(file, element);
  state.counters["elements"] = static_cast<double>(elements.size());
}
BENCHMARK(BM_BuildGinfesEnvio)->Unit(benchmark::kMillisecond);

void BM_Libxml2SchemaParseGinfesEnvio(benchmark::State& state) {
  const auto elements = GinfesEnvio();
  if (elements.empty()) return state.SkipWithError("no shared schemas");
  // libxml2 compiles a file once for all of its elements; every GINFES send file has one.
  for (auto _ : state)
    for (const auto& [file, element] : elements) CompileWithLibxml2(file);
  state.counters["elements"] = static_cast<double>(elements.size());
}
BENCHMARK(BM_Libxml2SchemaParseGinfesEnvio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

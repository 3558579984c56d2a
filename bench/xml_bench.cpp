// XML layer benchmarks: loading every provider schema into a schema document,
// and selecting each of many sibling elements by its position path, as the XML
// writer does while it builds a document record by record.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace {

std::vector<std::string> SchemaFiles() {
  std::vector<std::string> files;
  const std::filesystem::path root = std::filesystem::path(VARNELX_SHARED_DIR) / "schemas";
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".xsd") files.push_back(entry.path().string());
  return files;
}

std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every real schema file loaded into a TkvoXmlSchema (parse, namespace table,
// target namespace and element form default).
void BM_LoadProviderSchemas(benchmark::State& state) {
  std::vector<std::string> texts;
  size_t bytes = 0;
  for (const std::string& f : SchemaFiles()) {
    texts.push_back(ReadAll(f));
    bytes += texts.back().size();
  }
  if (texts.empty()) {
    state.SkipWithError("no schemas under VARNELX_SHARED_DIR");
    return;
  }
  for (auto _ : state) {
    for (const std::string& text : texts) {
      kvo::TkvoXmlSchema schema;
      schema.SetXml(text);
      benchmark::DoNotOptimize(schema.TargetNamespace());
      benchmark::DoNotOptimize(schema.ElementFormDefault());
    }
  }
  state.counters["files"] = static_cast<double>(texts.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_LoadProviderSchemas)->Unit(benchmark::kMillisecond);

// N sibling elements selected one after the other by "default:r/default:l/default:e[i]/default:v".
// range(1) = 0 sends the selections to the general XPath evaluator, for comparison.
void BM_PositionPathSelection(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string text = "<r xmlns=\"urn:n\"><l>";
  for (int i = 1; i <= n; ++i) text += "<e><v>" + std::to_string(i) + "</v></e>";
  text += "</l></r>";
  xml::TXmlDocument doc;
  doc.LoadXml(text);
  doc.SetSelectionNamespaces("xmlns:default=\"urn:n\"");
  doc.SetFastPositionPaths(state.range(1) != 0);
  std::vector<std::string> paths;
  for (int i = 1; i <= n; ++i) paths.push_back("default:r/default:l/default:e[" + std::to_string(i) + "]/default:v");
  for (auto _ : state)
    for (const std::string& p : paths) benchmark::DoNotOptimize(doc.SelectSingleNode(p));
  state.counters["per_selection"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PositionPathSelection)
    ->ArgNames({"siblings", "indexed"})
    ->Args({1000, 1})->Args({2000, 1})->Args({5000, 1})
    ->Args({1000, 0})->Args({2000, 0})->Args({5000, 0})
    ->Unit(benchmark::kMillisecond);

// The same while the document grows: each new element is appended and then
// found again by its position path (the writer's pattern).
void BM_PositionPathWhileAppending(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    xml::TXmlDocument doc;
    doc.LoadXml("<r xmlns=\"urn:n\"><l/></r>");
    doc.SetSelectionNamespaces("xmlns:default=\"urn:n\"");
    xml::TXmlNode list = doc.SelectSingleNode("default:r/default:l");
    for (int i = 1; i <= n; ++i) {
      const std::string path = "default:r/default:l/default:e[" + std::to_string(i) + "]";
      if (doc.SelectSingleNode(path).IsNull()) list.AppendChild(doc.CreateElement("e", "urn:n"));
      benchmark::DoNotOptimize(doc.SelectSingleNode(path));
    }
  }
  state.counters["per_selection"] = benchmark::Counter(static_cast<double>(2 * n),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PositionPathWhileAppending)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

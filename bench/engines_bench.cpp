// Conversion engines: a TX2 batch of 1, 50, 500 and 5,000 receipts in a
// layout like the national NFS-e send batch converted to XML, and a
// provider answer listing 5,000 invoices read into the tree, each next to
// libxml2 parsing (and re-serialising) the same XML in the same run. The
// writer's plain selection path runs at small sizes to show what the node
// index saves. Counters: peak heap bytes of one conversion (C++ and libxml2
// allocations) and the same per receipt.
//
// Goals: 5,000 receipts at most 11x the cost of 500; TX2-to-XML at most 3x
// libxml2 parse + serialise of the produced XML; XML-to-tree at most 3x
// libxml2 parsing that XML; peak memory linear in receipts.
//
//   ./build-bench/bench/engines_bench
// The replaced operator new/delete pair below is malloc/free on purpose; once
// inlined, the compiler sees free() on a pointer from "new" and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "engines/kvoNFSeXsdDataset.h"

// --- heap accounting: every C++ allocation and every libxml2 allocation.
namespace {
// Counting is on only while a peak is measured, so that the timings run on the plain allocator.
std::atomic<bool> gCounting{false};
// Net bytes since MeasurePeak last set this to zero, not the size of the whole heap. Freeing a
// block that was allocated before counting began also lowers it, so it can drop below zero.
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};
// Adds a signed change to gLive and lifts gPeak when the new total passes it. fetch_add returns
// the value from before the addition, so aDelta is added once more to get this call's own total:
// with 100 bytes live, a change of +50 gives 150.
void Count(long long aDelta) {
  const long long now = gLive.fetch_add(aDelta) + aDelta;
  long long peak = gPeak.load();
  // A failed exchange reloads peak with the stored value and the test runs again. The loop ends
  // once this total is stored or the recorded peak is already as high, so gPeak never moves down
  // here.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
// A request for zero bytes becomes one byte, because malloc(0) may return null and operator new
// would take that as out of memory. The count uses malloc_usable_size, the real size of the block,
// so Free can subtract the same figure without being told the size.
void* Alloc(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p && gCounting) Count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void Free(void* p) {
  if (!p) return;
  if (gCounting) Count(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void* Realloc(void* p, size_t n) {
  if (!gCounting) return std::realloc(p, n);
  // Read before the call, since realloc may release the old block. Only the difference is counted:
  // growing from 24 to 40 usable bytes adds 16. A null p starts from 0, because realloc then acts
  // as malloc.
  const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = std::realloc(p, n);
  if (q) Count(static_cast<long long>(malloc_usable_size(q)) - before);
  return q;
}
char* Strdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(Alloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}
}  // namespace

// Replaces the global operator for the whole program, so the memory of standard containers goes
// through Alloc as well. Alloc reports failure with null, which this operator must not return,
// hence the throw.
void* operator new(size_t n) {
  if (void* p = Alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = Alloc(n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace {

namespace fs = std::filesystem;

// The list element Rps repeats without limit, and a second, single Rps sits inside
// tcInfDeclaracao. The names of the text elements and attributes are unique across the schema
// (Numero, NumeroLote, NumeroEndereco), which matters because the mapping and the TX2 text give
// bare field names without a path.
constexpr const char* kSendSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns="http://example.org/nfse"
  targetNamespace="http://example.org/nfse" elementFormDefault="qualified">
  <xsd:complexType name="tcEndereco"><xsd:sequence>
    <xsd:element name="Logradouro" type="xsd:string"/><xsd:element name="NumeroEndereco" type="xsd:string"/>
    <xsd:element name="Bairro" type="xsd:string"/><xsd:element name="CodigoMunicipioTomador" type="xsd:string"/>
    <xsd:element name="Uf" type="xsd:string"/><xsd:element name="Cep" type="xsd:string"/>
  </xsd:sequence></xsd:complexType>
  <xsd:complexType name="tcValores"><xsd:sequence>
    <xsd:element name="ValorServicos" type="xsd:string"/><xsd:element name="ValorDeducoes" type="xsd:string" minOccurs="0"/>
    <xsd:element name="ValorPis" type="xsd:string" minOccurs="0"/><xsd:element name="ValorIss" type="xsd:string" minOccurs="0"/>
    <xsd:element name="Aliquota" type="xsd:string" minOccurs="0"/>
  </xsd:sequence></xsd:complexType>
  <xsd:complexType name="tcInfDeclaracao"><xsd:sequence>
    <xsd:element name="Rps"><xsd:complexType><xsd:sequence>
      <xsd:element name="IdentificacaoRps"><xsd:complexType><xsd:sequence>
        <xsd:element name="Numero" type="xsd:string"/><xsd:element name="Serie" type="xsd:string"/>
        <xsd:element name="Tipo" type="xsd:string"/></xsd:sequence></xsd:complexType></xsd:element>
      <xsd:element name="DataEmissao" type="xsd:string"/><xsd:element name="Status" type="xsd:string"/>
    </xsd:sequence></xsd:complexType></xsd:element>
    <xsd:element name="Competencia" type="xsd:string"/>
    <xsd:element name="Servico"><xsd:complexType><xsd:sequence>
      <xsd:element name="Valores" type="tcValores"/>
      <xsd:element name="IssRetido" type="xsd:string"/><xsd:element name="ItemListaServico" type="xsd:string"/>
      <xsd:element name="Discriminacao" type="xsd:string"/><xsd:element name="CodigoMunicipio" type="xsd:string"/>
    </xsd:sequence></xsd:complexType></xsd:element>
    <xsd:element name="Prestador"><xsd:complexType><xsd:sequence>
      <xsd:element name="CnpjPrestador" type="xsd:string"/><xsd:element name="InscricaoPrestador" type="xsd:string"/>
    </xsd:sequence></xsd:complexType></xsd:element>
    <xsd:element name="Tomador"><xsd:complexType><xsd:sequence>
      <xsd:element name="CpfCnpjTomador" type="xsd:string"/><xsd:element name="RazaoSocial" type="xsd:string"/>
      <xsd:element name="Endereco" type="tcEndereco"/><xsd:element name="Email" type="xsd:string" minOccurs="0"/>
    </xsd:sequence></xsd:complexType></xsd:element>
    <xsd:element name="OptanteSimplesNacional" type="xsd:string"/><xsd:element name="IncentivoFiscal" type="xsd:string"/>
  </xsd:sequence><xsd:attribute name="Id" type="xsd:string"/></xsd:complexType>
  <xsd:element name="EnviarLoteRpsEnvio"><xsd:complexType><xsd:sequence>
    <xsd:element name="LoteRps"><xsd:complexType><xsd:sequence>
      <xsd:element name="NumeroLote" type="xsd:string"/><xsd:element name="Cnpj" type="xsd:string"/>
      <xsd:element name="InscricaoMunicipal" type="xsd:string"/><xsd:element name="QuantidadeRps" type="xsd:string"/>
      <xsd:element name="ListaRps"><xsd:complexType><xsd:sequence>
        <xsd:element name="Rps" maxOccurs="unbounded"><xsd:complexType><xsd:sequence>
          <xsd:element name="InfDeclaracaoPrestacaoServico" type="tcInfDeclaracao"/>
        </xsd:sequence></xsd:complexType></xsd:element>
      </xsd:sequence></xsd:complexType></xsd:element>
    </xsd:sequence><xsd:attribute name="IdLote" type="xsd:string"/><xsd:attribute name="versao" type="xsd:string"/>
    </xsd:complexType></xsd:element>
  </xsd:sequence></xsd:complexType></xsd:element>
</xsd:schema>)";

// The 29 text elements and attributes found under the repeated Rps. Folder writes a mapping line
// for each and Batch a value, so these names have to agree with kSendSchema.
constexpr const char* kRpsFields[] = {
    "Numero", "Serie", "Tipo", "DataEmissao", "Status", "Competencia", "ValorServicos", "ValorDeducoes", "ValorPis",
    "ValorIss", "Aliquota", "IssRetido", "ItemListaServico", "Discriminacao", "CodigoMunicipio", "CnpjPrestador",
    "InscricaoPrestador", "CpfCnpjTomador", "RazaoSocial", "Logradouro", "NumeroEndereco", "Bairro",
    "CodigoMunicipioTomador", "Uf", "Cep", "Email", "OptanteSimplesNacional", "IncentivoFiscal", "Id"};

// Folder appends the kRpsFields lines to the end of this text, so the [EnviarLoteRpsEnvio] section
// must stay last and end with a line break for them to land in it. The words under [comandos] are
// the ones Batch writes: INCLUIR and SALVAR around the batch, INCLUIRRPS and SALVARRPS around each
// receipt.
constexpr const char* kSendMapping =
    "[XML]\r\nXsdFile=envio.xsd\r\nXSDElementName=EnviarLoteRpsEnvio\r\n"
    "XMLHeader=<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "[comandos]\r\nEnviarLoteRpsEnvio.Insert=INCLUIR\r\nEnviarLoteRpsEnvio.Post=SALVAR\r\n"
    "Rps.Insert=INCLUIRRPS\r\nRps.Post=SALVARRPS\r\n"
    "[EnviarLoteRpsEnvio]\r\nNumeroLote=-\r\nCnpj=-\r\nInscricaoMunicipal=-\r\nQuantidadeRps=-\r\nIdLote=-\r\nversao=-\r\n";

// CompNfse is the repeating element, one per invoice. Element names, their order and the namespace
// are the same as in the XML that Answer builds; change them together.
constexpr const char* kAnswerSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns="http://example.org/nfse"
  targetNamespace="http://example.org/nfse" elementFormDefault="qualified">
  <xsd:element name="ConsultarLoteRpsResposta"><xsd:complexType><xsd:sequence>
    <xsd:element name="ListaNfse"><xsd:complexType><xsd:sequence>
      <xsd:element name="CompNfse" maxOccurs="unbounded"><xsd:complexType><xsd:sequence>
        <xsd:element name="Nfse"><xsd:complexType><xsd:sequence>
          <xsd:element name="InfNfse"><xsd:complexType><xsd:sequence>
            <xsd:element name="Numero" type="xsd:string"/><xsd:element name="CodigoVerificacao" type="xsd:string"/>
            <xsd:element name="DataEmissao" type="xsd:string"/><xsd:element name="ValorServicos" type="xsd:string"/>
            <xsd:element name="ValorIss" type="xsd:string"/><xsd:element name="Discriminacao" type="xsd:string"/>
            <xsd:element name="RazaoSocialPrestador" type="xsd:string"/><xsd:element name="RazaoSocialTomador" type="xsd:string"/>
            <xsd:element name="NumeroRps" type="xsd:string"/>
          </xsd:sequence><xsd:attribute name="Id" type="xsd:string"/></xsd:complexType></xsd:element>
        </xsd:sequence></xsd:complexType></xsd:element>
      </xsd:sequence></xsd:complexType></xsd:element>
    </xsd:sequence></xsd:complexType></xsd:element>
  </xsd:sequence></xsd:complexType></xsd:element>
</xsd:schema>)";

constexpr const char* kAnswerMapping = "[XML]\r\nXsdFile=resposta.xsd\r\nXSDElementName=ConsultarLoteRpsResposta\r\n";

// The fixture folder with both schemas and mappings, written once.
const fs::path& Folder() {
  // The lambda runs on the first call and later calls return the same path. The process id in the
  // name keeps two simultaneous runs from overwriting or deleting each other's files.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vx_engines_bench_" + std::to_string(getpid()));
    fs::create_directories(d);
    std::string mapping = kSendMapping;
    for (const char* f : kRpsFields) mapping += std::string(f) + "=-\r\n";
    std::ofstream(d / "envio.xsd") << kSendSchema;
    // Binary mode writes the line ends of the mapping text unchanged. Each temporary stream closes
    // at the end of its statement, so the files are complete before Folder returns.
    std::ofstream(d / "Envio.txt", std::ios::binary) << mapping;
    std::ofstream(d / "resposta.xsd") << kAnswerSchema;
    std::ofstream(d / "Resposta.txt", std::ios::binary) << kAnswerMapping;
    return d;
  }();
  return dir;
}

std::string Batch(int aReceipts) {
  std::string t = "INCLUIR\r\nNumeroLote=1\r\nCnpj=11222333000181\r\nInscricaoMunicipal=12345\r\nQuantidadeRps=" +
                  std::to_string(aReceipts) + "\r\nIdLote=L1\r\nversao=2.04\r\n";
  for (int i = 1; i <= aReceipts; ++i) {
    t += "INCLUIRRPS\r\n";
    for (const char* f : kRpsFields) {
      // Odd receipts skip the field: receipt 1 has no Email line, receipt 2 has Email=v2.
      if (std::strcmp(f, "Email") == 0 && i % 2) continue;  // some optional fields stay empty
      t += std::string(f) + "=" + (std::strcmp(f, "Discriminacao") == 0 ? "Serviço de manutenção & suporte nº " : "v") +
           std::to_string(i) + "\r\n";
    }
    t += "SALVARRPS\r\n";
  }
  return t + "SALVAR\r\n";
}

// Builds the answer as one line of XML without white space between elements. The ampersand is
// written already escaped, because the text goes into the document as it stands.
std::string Answer(int aInvoices) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ConsultarLoteRpsResposta xmlns=\"http://example.org/nfse\"><ListaNfse>";
  for (int i = 1; i <= aInvoices; ++i) {
    const std::string n = std::to_string(i);
    x += "<CompNfse><Nfse><InfNfse Id=\"nf" + n + "\"><Numero>" + n + "</Numero><CodigoVerificacao>AB" + n +
         "</CodigoVerificacao><DataEmissao>2026-12-22T10:00:00</DataEmissao><ValorServicos>100.00</ValorServicos>"
         "<ValorIss>5.00</ValorIss><Discriminacao>Serviço &amp; suporte " + n +
         "</Discriminacao><RazaoSocialPrestador>Prestadora Ltda</RazaoSocialPrestador><RazaoSocialTomador>Tomador " + n +
         "</RazaoSocialTomador><NumeroRps>" + n + "</NumeroRps></InfNfse></Nfse></CompNfse>";
  }
  return x + "</ListaNfse></ConsultarLoteRpsResposta>";
}

// Builds a new tree on each call, so timing it covers loading the schema, reading the TX2 text,
// writing the XML and freeing the tree. The index choice has to be made before AsXML, which does
// the writing.
std::string Convert(const std::string& aTx2, bool aNodeIndex) {
  kvo::TkvoXSDDataset tree(nullptr, (Folder() / "Envio.txt").string(), "XML", true);
  tree.LoadFromTx2Content(aTx2);
  tree.GetConverter()->SetUseNodeIndex(aNodeIndex);
  return tree.AsXML();
}

// Runs aAction once with the heap counted; sets the peak counters.
template <class F>
void MeasurePeak(benchmark::State& aState, int aReceipts, F aAction) {
  // Both totals are cleared before the flag goes up, so the peak is relative to the heap at this
  // moment and leaves out what the caller already holds, such as the input text. The flag goes
  // down before the results are stored, because adding a counter allocates too.
  gLive = 0;
  gPeak = 0;
  gCounting = true;
  aAction();
  gCounting = false;
  const long long peak = gPeak.load();
  aState.counters["peak_bytes"] = static_cast<double>(peak);
  // A peak of 1,000,000 bytes for 500 receipts gives 2,000 per receipt. Fixed costs such as the
  // schema are divided as well, so they weigh more in small batches.
  aState.counters["bytes_per_receipt"] = static_cast<double>(peak) / aReceipts;
}

void BM_Tx2ToXml(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string tx2 = Batch(n);
  // The counted run stays outside the timed loop. If the fixture folder does not exist yet, this
  // call also writes it, which keeps that work out of the timings.
  MeasurePeak(state, n, [&] { benchmark::DoNotOptimize(Convert(tx2, true)); });
  for (auto _ : state) benchmark::DoNotOptimize(Convert(tx2, true));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Tx2ToXml)->Arg(1)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Same work as BM_Tx2ToXml with the index turned off. Sizes 50 and 500 appear in both, so their
// rows compare directly.
void BM_Tx2ToXmlPlainSelections(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string tx2 = Batch(n);
  for (auto _ : state) benchmark::DoNotOptimize(Convert(tx2, false));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Tx2ToXmlPlainSelections)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// libxml2 parsing and re-serialising the XML that the conversion produced.
void BM_Libxml2ParseAndSerialise(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string xml = Convert(Batch(n), true);
  for (auto _ : state) {
    // XML_PARSE_HUGE lifts the parser's built-in limits, which large documents can run into.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &out, &size);
    benchmark::DoNotOptimize(size);
    xmlFree(out);
    xmlFreeDoc(doc);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Libxml2ParseAndSerialise)->Arg(1)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Builds the tree as well as reading the answer into it. It serves the peak measurement, so that
// figure includes the schema and the empty tree, while the timed loop of BM_XmlToTree leaves the
// build out.
void ReadAnswer(const std::string& aXml) {
  kvo::TkvoXSDDataset tree(nullptr, (Folder() / "Resposta.txt").string(), "XML", true);
  tree.LoadFromXMLContent(aXml);
  benchmark::DoNotOptimize(tree.GetDataSetByName("CompNfse")->RecordCount());
}

// The answer read into a tree that was built beforehand (the build is outside the timing).
void BM_XmlToTree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string xml = Answer(n);
  MeasurePeak(state, n, [&] { ReadAnswer(xml); });
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh tree for every iteration keeps the records of the previous load out of this one.
    // Holding it by pointer lets reset free it while the clock is stopped.
    auto tree = std::make_unique<kvo::TkvoXSDDataset>(nullptr, (Folder() / "Resposta.txt").string(), "XML", true);
    state.ResumeTiming();
    tree->LoadFromXMLContent(xml);
    benchmark::DoNotOptimize(tree->GetDataSetByName("CompNfse")->RecordCount());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_XmlToTree)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Libxml2Parse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string xml = Answer(n);
  for (auto _ : state) {
    // This is the same text that BM_XmlToTree loads at the same sizes, but here freeing the result
    // is inside the timing.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Libxml2Parse)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // libxml2 takes these in the order free, malloc, realloc, strdup, and they must be in place
  // before the library allocates anything, so this comes ahead of xmlInitParser and the
  // benchmarks. The functions work on malloc directly, so a libxml2 block is not counted a second
  // time by operator new.
  xmlMemSetup(Free, Alloc, Realloc, Strdup);
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // If no benchmark needed the folder, Folder creates it here just before it is deleted. With the
  // error_code overload a failed removal does not throw, and the exit code stays 0.
  fs::remove_all(Folder(), ec);
  return 0;
}

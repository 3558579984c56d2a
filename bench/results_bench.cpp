// Reading result text: a batch answer of many NFS-e records into typed
// results and through the batch object's items, and the script helpers that
// scripts call per record (XML selection, deep search, money and dates).
#include <benchmark/benchmark.h>

#include <string>

#include "control/kvoNFSeTypeConverter.h"
#include "control/kvoVarnelImpResults.h"
#include "script/kvoXsdHelpers.h"

namespace {

// One fifteen-field record with an Xml field of about aXmlBytes bytes.
std::string Record(int aNumero, std::size_t aXmlBytes) {
  // The loop below adds 51-byte pieces, so the text passes aXmlBytes by at most 50 bytes before
  // the closing tags. The semicolons ending &amp; and &lt; lie inside fields: the record has
  // fifteen fields only for a reader that does not split at them.
  std::string xml = "<Nfse><Numero>" + std::to_string(aNumero) + "</Numero><!--CRLF--><Discriminacao>";
  while (xml.size() < aXmlBytes) xml += "Servi&amp;o prestado<!--CHR59--> item &lt;br /&gt; ";
  xml += "</Discriminacao></Nfse>";
  return "SUCESSO;Consulta &amp; retorno;11222333000181;12345;A1;" + std::to_string(aNumero) +
         ";2024" + std::to_string(aNumero) + ";2024-05-01;2024-05-02;ABC-123;1;;;" + xml + ";Normal";
}

// Every record ends in CRLF, the last one included. Numbers run from 1, so records differ in their
// number fields while their sizes stay nearly equal.
std::string Batch(int aCount, std::size_t aXmlBytes) {
  std::string text;
  for (int i = 1; i <= aCount; ++i) text += Record(i, aXmlBytes) + "\r\n";
  return text;
}

void BM_TypedBatch(benchmark::State& state) {
  const std::string text = Batch(static_cast<int>(state.range(0)), 2000);
  for (auto _ : state) {
    // A fresh result per pass keeps records of earlier passes out of the list and counts its
    // construction and release.
    kvo::TkvoRetConsultaLoteNFSe lote;
    lote.LoadFromCSV(text, ";");
    benchmark::DoNotOptimize(lote.ListaDeNFes().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TypedBatch)->Arg(100)->Arg(1000);

// Uses the same text as BM_TypedBatch, so the two throughputs compare directly. Summing the Xml
// sizes makes the loop visit each item and read its largest field, beyond just loading the batch.
void BM_BatchObjectItems(benchmark::State& state) {
  const std::string text = Batch(static_cast<int>(state.range(0)), 2000);
  for (auto _ : state) {
    auto lote = kvo::MakeRef<kvo::TRetConsultaLoteNFSe>();
    lote->LoadFromCSV(text, ";");
    auto lista = lote->ListaDeNFes();
    std::size_t total = 0;
    for (int i = 0; i < lista->Count(); ++i) total += lista->Item(i)->Xml().size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BatchObjectItems)->Arg(100)->Arg(1000);

// Field 15 is the last one and comes right after the Xml field, so reaching it means getting past
// the part that grows from 1 KB to 1 MB.
void BM_ObterCampoLargeRecord(benchmark::State& state) {
  const std::string record = Record(1, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kvo::ObterCampoCSV(record, 15, ";"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_ObterCampoLargeRecord)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

// Numbers run from 0 to aCount - 1, which the deep search below relies on. The elements have no
// namespace, so plain paths such as //CompNfse match them.
std::string Answer(int aCount) {
  std::string x = "<ConsultarLoteRpsResposta><ListaNfse>";
  for (int i = 0; i < aCount; ++i)
    x += "<CompNfse><Nfse><InfNfse><Numero>" + std::to_string(i) +
         "</Numero><ValorServicos>1234.56</ValorServicos></InfNfse></Nfse></CompNfse>";
  return x + "</ListaNfse></ConsultarLoteRpsResposta>";
}

// The index stays at 7, present in both sizes, so the difference between 10 and 1000 items shows
// the cost of document size.
void BM_XmlSelectItemIndexNode(benchmark::State& state) {
  const std::string x = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kvo::XmlSelectItemIndexNode(x, "//CompNfse", 7));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * x.size()));
}
BENCHMARK(BM_XmlSelectItemIndexNode)->Arg(10)->Arg(1000);

// A script's loop over the NFS-e of an answer: count, then fetch each by index.
void BM_XmlSelectLoopOverItems(benchmark::State& state) {
  const std::string x = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t total = 0;
    const int n = kvo::XmlSelectCountNode(x, "//CompNfse");
    // Each call receives the whole text again: 1000 items mean one count and 1000 selections over
    // the same answer.
    for (int i = 0; i < n; ++i) total += kvo::XmlSelectItemIndexNode(x, "//CompNfse", i).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XmlSelectLoopOverItems)->Arg(10)->Arg(1000);

void BM_XmlDeepNodeSearchEscaped(benchmark::State& state) {
  const std::string inner = Answer(static_cast<int>(state.range(0)));
  const std::string x = "<Envelope><Body><Resposta>" + kvo::EscapeXml(inner) + "</Resposta></Body></Envelope>";
  // For 10 items this is //Numero[.='9'], the number of the last record, so the match lies at the
  // end of the answer. That answer is escaped, so its InfNfse elements are only text inside
  // Resposta until unescaped.
  const std::string last = "//Numero[.='" + std::to_string(state.range(0) - 1) + "']";
  for (auto _ : state) benchmark::DoNotOptimize(kvo::XmlDeepNodeSearch(x, "InfNfse", last));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * x.size()));
}
BENCHMARK(BM_XmlDeepNodeSearchEscaped)->Arg(10)->Arg(200);

// One iteration makes all four calls, so the reported time is their sum. The inputs exercise a
// decimal comma, a leap day with milliseconds and a zone offset, and a mask whose fourteen digit
// places match the fourteen digits given.
void BM_MoneyAndDates(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvo::AnyCurrencyToCurrency("1234,56"));
    benchmark::DoNotOptimize(kvo::CurrencyToXsdCurrency(1234.5));
    benchmark::DoNotOptimize(kvo::XsdDateTimeToDateTime("2024-02-29T23:59:59.999-03:00"));
    benchmark::DoNotOptimize(kvo::FormatMaskText("00.000.000/0000-00;0;_", "11222333000181"));
  }
}
BENCHMARK(BM_MoneyAndDates);

}  // namespace

BENCHMARK_MAIN();

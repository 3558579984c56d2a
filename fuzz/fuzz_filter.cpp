// Fuzzes the dataset filter: the input is the Filter text of a small open
// dataset (integer, text, float, date and Boolean fields, one record with
// nulls); a text that parses is applied with every filter option and the
// records are walked.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "platform/db/DBClient.h"

namespace {

// The dataset is built on the first call and kept for the life of the process, so the filter text,
// options and active flag set for one input are still there for the next; LLVMFuzzerTestOneInput
// has to put them back itself.
db::TClientDataSet& Dataset() {
  static db::TClientDataSet* ds = [] {
    auto* d = new db::TClientDataSet();
    d->SetName("Servicos");
    d->FieldDefs().Add("Codigo", db::ftInteger);
    d->FieldDefs().Add("Nome", db::ftString, 20);
    d->FieldDefs().Add("Valor", db::ftFloat);
    d->FieldDefs().Add("Data", db::ftDate);
    d->FieldDefs().Add("Ativo", db::ftBoolean);
    d->CreateDataSet();
    struct Row { int codigo; const char* nome; const char* valor; const char* data; const char* ativo; };
    const Row rows[] = {{1, "Ana", "10,5", "01/01/2024", "True"}, {2, "bruno", "", "15/06/2024", ""},
                        {3, "C*rla", "30", "", "False"}, {4, "", "7", "31/12/2023", "True"},
                        {10, "O'Neil", "100", "01/01/2024", ""}};
    for (const Row& r : rows) {
      d->Append();
      d->FieldByName("Codigo")->SetAsInteger(r.codigo);
      d->FieldByName("Nome")->SetAsString(r.nome);
      d->FieldByName("Valor")->SetAsString(r.valor);
      d->FieldByName("Data")->SetAsString(r.data);
      d->FieldByName("Ativo")->SetAsString(r.ativo);
      d->Post();
    }
    return d;
  }();
  return *ds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string text = vxfuzz::Text(aData, aSize);
  db::TClientDataSet& ds = Dataset();
  // Each input starts with filtering off, so the new text is not set on a dataset still filtering
  // by an earlier one.
  ds.SetFiltered(false);
  vxfuzz::Guard("filter", [&] {
    ds.SetFilter(text);
    const db::TFilterOptions options[] = {0, db::foCaseInsensitive, db::foNoPartialCompare,
                                          db::foCaseInsensitive | db::foNoPartialCompare};
    for (db::TFilterOptions o : options) {
      ds.SetFilterOptions(o);
      ds.SetFiltered(true);
      int seen = 0;
      for (ds.First(); !ds.Eof(); ds.Next()) ++seen;
      // A filter can only hide records, so the five rows appended in Dataset are the ceiling; a
      // sixth step would mean the walk met a record twice.
      if (seen > 5) {
        std::fprintf(stderr, "filter let %d records through of 5\n", seen);
        std::abort();
      }
      ds.SetFiltered(false);
    }
  });
  // This needs a guard of its own: an exception above leaves the first lambda at the throw, so the
  // SetFiltered(false) at the end of its loop may have been skipped.
  vxfuzz::Guard("filter reset", [&] {
    ds.SetFiltered(false);
    ds.SetFilter("");
  });
  return 0;
}

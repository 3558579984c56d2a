// varnelx xml ARQUIVO --mapeamento ARQ --secao SECAO: the XML read into the
// configured tree, and every record of every dataset on stdout, datasets in
// tree order (format in docs/cli-engines.md).
#include <cstdio>

#include "ConfiguredTree.h"
#include "Io.h"
#include "platform/db/DB.h"

namespace varnelx_cli {
namespace {

std::string ValueOf(db::TField* aField) { return aField->IsNull() ? std::string() : OneLine(aField->AsString(), true); }

void PrintRecords(kvo::TkvoXSDDataset& aTree) {
  kvo::TkvoXsdDatasetList& list = aTree.DataSetList();
  for (int i = 0; i < list.Count(); ++i) {
    kvo::TKvoXSDClientDataSet* d = list.Items(i);
    // All records, not only those of the master's current record.
    d->SetMasterSource(nullptr);
    d->SetFiltered(false);
    int n = 0;
    for (d->First(); !d->Eof(); d->Next()) {
      db::TField* handle = d->FindField("Handle");
      db::TField* master = d->MasterName().empty() ? nullptr : d->FindField("Handle_" + d->MasterName());
      std::printf("%s %d handle=%s mestre=%s\n", d->Name().c_str(), ++n,
                  handle ? ValueOf(handle).c_str() : "", master ? ValueOf(master).c_str() : "");
      for (db::TField* f : d->Fields()) {
        if (dynamic_cast<kvo::TKvoHandleField*>(f) || dynamic_cast<kvo::TKvoFieldLink*>(f)) continue;
        std::printf("  %s=%s\n", f->FieldName().c_str(), ValueOf(f).c_str());
      }
    }
  }
}

int Run(const TArgs& aArgs) {
  const std::string xml = ReadInput(aArgs, aArgs.Positional(0));
  auto tree = MakeTree(aArgs);
  tree->LoadFromXMLContent(xml);
  PrintRecords(*tree);
  return 0;
}

}  // namespace

const TCommand kCmdXml = {"xml", "ARQUIVO", "carrega um XML na árvore configurada e mostra os registros",
                          Join({&TreeOptions(), &InputOptions()}), Run};

}  // namespace varnelx_cli

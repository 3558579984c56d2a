// Fuzzes the schema builder. The first line of the input is the start
// element, the rest the schema text, written to main.xsd in the harness's
// folder. The tree is built with the schema index and without it; a build
// must fail with the platform's exceptions or give a tree, and both ways must
// agree on the outcome and on the datasets and fields built.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "xsd/kvoDataSet2.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace {

// The datasets with their XPaths and field names, or the failure's message.
std::string Build(const std::string& aFile, const std::string& aElement, bool aUseIndex) {
  kvo::TkvoCustomXsdDataset ds;
  ds.SetUseSchemaIndex(aUseIndex);
  ds.SetXsdFile(aFile);
  try {
    ds.CreateXsdDataSet(aElement);
  } catch (const rtl::Exception& e) {
    return "error " + e.Message();
  }
  std::string r;
  for (int i = 0; i < ds.DataSetList().Count(); ++i) {
    kvo::TKvoXSDClientDataSet* d = ds.DataSetList().Items(i);
    r += d->Name() + "|" + d->XPath() + ":";
    for (int f = 0; f < d->FieldCount(); ++f) r += " " + d->Fields()[f]->FieldName();
    r += "\n";
  }
  (void)ds.Log();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string element;
  const std::string schema = vxfuzz::SplitFirstLine(vxfuzz::Text(aData, aSize), element);
  const std::string file = vxfuzz::WriteFile("main.xsd", schema);
  vxfuzz::Guard("schema", [&] {
    const std::string indexed = Build(file, element, true);
    const std::string plain = Build(file, element, false);
    if (indexed != plain) {
      std::fprintf(stderr, "index and plain builds differ:\n--- index\n%s\n--- plain\n%s\n", indexed.c_str(),
                   plain.c_str());
      std::abort();
    }
  });
  return 0;
}

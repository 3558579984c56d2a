// Fuzzes the TX2 reader: the input is a batch text read into the receipt
// batch tree; the tree it fills is then written out as XML.
#include <cstdint>
#include <string>

#include "EngineFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string text = vxfuzz::Text(aData, aSize);
  vxfuzz::Guard("tx2", [&] {
    auto tree = vxfuzz::BatchTree();
    tree->LoadFromTx2Content(text);
    vxfuzz::Guard("tx2 to xml", [&] { (void)tree->AsXML(); });
  });
  return 0;
}

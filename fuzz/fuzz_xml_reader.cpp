// Fuzzes the XML reader of the converter: the input is an answer document
// read into the receipt batch tree; the tree it fills is then written out.
#include <cstdint>
#include <string>

#include "EngineFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string text = vxfuzz::Text(aData, aSize);
  vxfuzz::Guard("xml reader", [&] {
    auto tree = vxfuzz::BatchTree();
    tree->LoadFromXMLContent(text);
    vxfuzz::Guard("xml to xml", [&] { (void)tree->AsXML(); });
  });
  return 0;
}

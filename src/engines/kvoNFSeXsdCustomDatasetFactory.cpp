// kvoNFSeXsdCustomDataset: the engine for each kind of input.
#include "engines/kvoNFSeXsdCustomDatasetSql.h"
#include "engines/kvoNFSeXsdCustomDatasetTx2Reader.h"
#include "engines/kvoNFSeXsdCustomDatasetWriter.h"
#include "engines/kvoNFSeXsdCustomDatasetXmlReader.h"

namespace kvo {

// Makes a new engine that the caller owns. The TX2 reader loads the mapping lists in its
// constructor, so the tree must be built before this call.
std::unique_ptr<TkvoConvertFactory> TkvoConvertFactory::GetActionFactory(TkvoFileType aType,
                                                                         TkvoCustomXsdDataset* aCustomXsdDataset) {
  switch (aType) {
    case ftTx2: return std::make_unique<TKvoConvertTx2ToDataSet>(aCustomXsdDataset);
    case ftXml: return std::make_unique<TKvoConvertXMLToDataSet>(aCustomXsdDataset);
    case ftDatabase: return std::make_unique<TkvoConvertDatasetToXSDDataSet>(aCustomXsdDataset);
    // ftRec has no engine here and ends in nullptr, so callers must test the result.
    case ftRec: break;
  }
  return nullptr;
}

}  // namespace kvo

// The configured dataset tree of one mapping-file section, shared by
// varnelx tx2, xml and mapeamento (and the pack checks).
#pragma once

#include <memory>

#include "Commands.h"
#include "engines/kvoNFSeXsdDataset.h"

namespace varnelx_cli {

// --mapeamento ARQ --secao SECAO, both required (a function: command tables of
// other files copy it while they are initialised).
const TOptions& TreeOptions();

// The tree that section --secao of mapping file --mapeamento configures,
// built with the dataset hooks a conversion attaches (so that tx2 writes what
// a conversion writes: long free texts whole, NULL values left out, empty
// mandatory tags written).
std::unique_ptr<kvo::TkvoXSDDataset> MakeTree(const TArgs& aArgs);
// The same for mapping file aMapping, section aSecao.
std::unique_ptr<kvo::TkvoXSDDataset> MakeTree(const std::string& aMapping, const std::string& aSecao);

}  // namespace varnelx_cli

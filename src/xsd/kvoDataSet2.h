// kvoDataSet2: TkvoDataSet, the common base of the tree datasets and of the
// small lookup tables (such as a schema's namespace table). It is the
// platform's client dataset and adds nothing.
#pragma once

#include "platform/db/DBClient.h"

namespace kvo {

class TkvoDataSet : public db::TClientDataSet {
 public:
  using db::TClientDataSet::TClientDataSet;
  std::string ClassName() const override { return "TkvoDataSet"; }
};

}  // namespace kvo

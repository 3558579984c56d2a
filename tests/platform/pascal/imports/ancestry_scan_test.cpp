// The scan of declared ancestry ("TB = class(TA)") finds exactly what the
// regular expression it replaced found, on every standard import's text and
// on the spellings that matter at the edges.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pascal/imports/ImportSupport.h"
#include "platform/pascal/imports/uPSI_Classes.h"
#include "platform/pascal/imports/uPSI_ComObj.h"
#include "platform/pascal/imports/uPSI_DB.h"
#include "platform/pascal/imports/uPSI_DBClient.h"
#include "platform/pascal/imports/uPSI_DateUtils.h"
#include "platform/pascal/imports/uPSI_Dialogs.h"
#include "platform/pascal/imports/uPSI_Forms.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What RegisterAncestry used to compute, kept here as the reference.
Pairs RegexScan(const std::string& text) {
  static const std::regex re(R"(([A-Za-z_][A-Za-z0-9_]*)\s*=\s*class\s*\(\s*([A-Za-z_][A-Za-z0-9_]*))", std::regex::icase);
  Pairs found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back({(*it)[1].str(), (*it)[2].str()});
  return found;
}

TEST(AncestryScan, FindsWhatTheRegularExpressionFoundInEveryStandardImport) {
  std::vector<std::pair<std::string, std::string>> texts;
  ps::TPSPascalCompiler comp(&texts);
  ps::TPSImport_Classes classes;
  classes.EnableStreams = true;
  classes.EnableClasses = true;
  ps::TPSImport_Forms forms;
  forms.EnableMenus = true;
  ps::TPSImport_DateUtils dates;
  ps::TPSImport_DB db;
  ps::TPSImport_ComObj com;
  ps::TPSImport_DBClient client;
  ps::TPSImport_Dialogs dialogs;
  for (ps::TPSPlugin* p : std::vector<ps::TPSPlugin*>{&classes, &forms, &dates, &db, &com, &client, &dialogs})
    p->CompileImport1(comp);
  ASSERT_GE(texts.size(), 7u);
  size_t total = 0;
  for (auto& [label, text] : texts) {
    const Pairs expected = RegexScan(text);
    EXPECT_EQ(ps::imports::ScanAncestry(text), expected) << label;
    total += expected.size();
  }
  EXPECT_GT(total, 20u);  // the texts do declare classes with parents
}

TEST(AncestryScan, EdgeSpellingsMatchTheRegularExpression) {
  const std::vector<std::string> cases = {
      "TB = class(TA);",
      "TB=class(TA)",
      "tb  =\r\n  CLASS\t( \n TA , IFoo)",
      "TB = class;",                        // forward declaration: no parent
      "TB = class of TA;",                  // metaclass
      "TB = classes(TA);",                  // not the keyword
      "TB = class(9TA)",                    // parent must start with a letter
      "9TB = class(TA)",                    // leading digits are not part of the name
      "A = B = class(C)",                   // the name nearest the keyword wins
      "TB = class(TA)TC = class(TB)",       // back to back
      "_T1 = class(_T0) x = class(",         // cut short at the end
      "T = class(",
      "=class(TA)",
      "",
      "TÉ = class(TA)",                     // a non-ASCII byte splits the name
  };
  for (const std::string& c : cases) EXPECT_EQ(ps::imports::ScanAncestry(c), RegexScan(c)) << c;
}

}  // namespace

// Real provider documents: the national standard's sample documents load, their
// root is where the notice says, and selections agree with a walk of the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/xml/XmlDom.h"

namespace {

int CountElements(const xml::TXmlNode& aNode) {
  int n = aNode.NodeType() == xml::TXmlNodeType::Element ? 1 : 0;
  for (const xml::TXmlNode& c : aNode.ChildNodes()) n += CountElements(c);
  return n;
}

}  // namespace

TEST(XmlDomRealData, SampleDocumentsLoadAndSelect) {
  const std::filesystem::path shared(VARNELX_SHARED_DIR);
  const std::filesystem::path notice = shared / "schemas" / "NOTICE.md";
  if (!std::filesystem::is_regular_file(notice) || !std::filesystem::is_directory(shared / "samples"))
    GTEST_SKIP() << "no samples under " << shared;
  std::ifstream in(notice);
  // A matching table row yields file, namespace and root name: "| `a.xml` | `{urn:x}Root` |" gives
  // "a.xml", "urn:x" and "Root".
  const std::regex row("^\\| `([^`]+\\.xml)` \\| `\\{([^}]*)\\}([^`]+)` \\|.*");
  std::string line, folder;
  std::smatch m;
  int checked = 0;
  while (std::getline(in, line)) {
    // The heading's prefix is 15 characters long; what follows names the folder for the rows below
    // it, until the next such heading.
    if (line.rfind("### ../samples/", 0) == 0) folder = line.substr(15);
    if (folder.empty() || !std::regex_match(line, m, row)) continue;
    const std::filesystem::path file = shared / "samples" / folder / std::string(m[1]);
    std::ifstream f(file, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    xml::TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(text.str())) << file << ": " << doc.ParseError().Reason;
    const xml::TXmlNode root = doc.DocumentElement();
    EXPECT_EQ(root.NamespaceURI(), m[2].str()) << file;
    EXPECT_EQ(root.LocalName(), m[3].str()) << file;
    // An unprefixed name in XPath 1.0 matches only elements in no namespace, so the root's
    // namespace needs a prefix here.
    doc.SetSelectionNamespaces("xmlns:default=\"" + m[2].str() + "\"");
    EXPECT_TRUE(doc.SelectSingleNode("/default:" + m[3].str()) == root) << file;
    EXPECT_EQ(doc.SelectNodes("//*").Length(), CountElements(root)) << file;
    // Writing must be stable: the written text is loaded and written again, and both outputs must
    // agree.
    xml::TXmlDocument again;
    ASSERT_TRUE(again.LoadXml(doc.Xml())) << file;
    EXPECT_EQ(again.Xml(), doc.Xml()) << file;
    ++checked;
  }
  // Without this, a notice whose rows no longer fit the pattern would pass with nothing checked.
  EXPECT_GT(checked, 0);
}

// Every element of the real documents (samples and schemas) is written the
// same by the DOM's own walk and by libxml2's serialiser.
TEST(XmlDomRealData, ElementsWriteTheSameBothWays) {
  const std::filesystem::path shared(VARNELX_SHARED_DIR);
  if (!std::filesystem::is_directory(shared / "samples")) GTEST_SKIP() << "no samples under " << shared;
  int files = 0, elements = 0;
  for (const char* folder : {"samples", "schemas"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shared / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".xml" && ext != ".xsd")) continue;
      std::ifstream f(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << f.rdbuf();
      xml::TXmlDocument doc;
      // Files that do not load are passed over, so the minimum counts at the end keep the test
      // from passing on almost no data.
      if (!doc.LoadXml(text.str())) continue;
      ++files;
      for (const xml::TXmlNode& e : doc.SelectNodes("//*")) {
        // The switch is set before each call because the same element is written once in each
        // mode. ASSERT_EQ stops at the first difference.
        doc.SetDirectWriting(true);
        const std::string direct = e.Xml();
        doc.SetDirectWriting(false);
        ASSERT_EQ(direct, e.Xml()) << entry.path();
        ++elements;
      }
    }
  }
  EXPECT_GT(files, 5);
  EXPECT_GT(elements, 1000);
}

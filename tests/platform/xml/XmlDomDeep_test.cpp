// Documents nested far deeper than any provider sends, on a host worker
// thread with a small stack: loading, walking, serialising (the whole document
// and a subtree), text, selection and freeing run in constant stack.
#include <gtest/gtest.h>

#include <string>

#include "SmallStack.h"
#include "platform/xml/XmlDom.h"

namespace {

std::string Nested(int aLevels, const std::string& aLeaf) {
  std::string x = "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\">";
  for (int i = 0; i < aLevels; ++i) x += i % 2 ? "<a>" : "<p:b k=\"1\">";
  x += aLeaf;
  for (int i = aLevels - 1; i >= 0; --i) x += i % 2 ? "</a>" : "</p:b>";
  return x + "</r>";
}

TEST(XmlDomDeep, HundredThousandLevelsOnA256KbStack) {
  const std::string text = Nested(100000, "fim");
  testing_stack::RunWithStack(256 * 1024, [&] {
    xml::TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(text)) << doc.ParseError().Reason;
    const xml::TXmlNode root = doc.DocumentElement();
    EXPECT_EQ(root.Text(), "fim");
    xml::TXmlNode inner = root.FirstChild();
    for (int i = 0; i < 50000; ++i) inner = inner.FirstChild();
    // A subtree declares, on its own element, what it uses from outside.
    const std::string sub = inner.Xml();
    EXPECT_EQ(sub.rfind("<p:b xmlns:p=\"urn:p\" xmlns=\"urn:d\" k=\"1\"><a><p:b k=\"1\">", 0), 0u) << sub.substr(0, 80);
    xml::TXmlDocument again;
    ASSERT_TRUE(again.LoadXml(sub)) << again.ParseError().Reason;
    EXPECT_EQ(again.DocumentElement().Text(), "fim");
    const std::string all = doc.Xml();
    EXPECT_EQ(all.size(), text.size() + 2);  // followed by CR LF
    doc.SetSelectionNamespaces("xmlns:p=\"urn:p\"");
    EXPECT_EQ(doc.SelectNodes("//p:b").Length(), 50000);
  });
}

// The declarations a subtree carries, for namespaces used by its elements and
// attributes, declared above it, redeclared inside it, or the default one.
TEST(XmlDomDeep, SubtreesDeclareTheNamespacesTheyUseFromOutside) {
  const struct {
    const char* Text;
    const char* Path;
    const char* Xml;
  } cases[] = {
      {"<r xmlns='urn:d' xmlns:p='urn:p' xmlns:q='urn:q'><s q:k='1' xml:lang='pt'><p:a><b/></p:a></s></r>", "/*/*",
       "<s xmlns=\"urn:d\" xmlns:q=\"urn:q\" xmlns:p=\"urn:p\" q:k=\"1\" xml:lang=\"pt\"><p:a><b/></p:a></s>"},
      {"<r xmlns:p='urn:p'><s xmlns:p='urn:other'><p:a p:x='1'/></s><p:t/></r>", "/*/*[1]",
       "<s xmlns:p=\"urn:other\"><p:a p:x=\"1\"/></s>"},
      {"<r xmlns='urn:d'><s xmlns=''><a/></s></r>", "/*/*", "<s xmlns=\"\"><a/></s>"},
      {"<r xmlns:p='urn:p' xmlns='urn:d'><p:s xmlns:z='urn:z'><z:a><p:b/><c xmlns='urn:e'><d/></c></z:a><e/></p:s></r>",
       "/*/*", "<p:s xmlns:z=\"urn:z\" xmlns:p=\"urn:p\" xmlns=\"urn:d\"><z:a><p:b/><c xmlns=\"urn:e\"><d/></c></z:a><e/></p:s>"},
      {"<p:r xmlns:p='urn:p'><p:s p:a='1'><p:t/></p:s></p:r>", "/*/*/*", "<p:t xmlns:p=\"urn:p\"/>"},
  };
  for (const auto& c : cases) {
    xml::TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(c.Text)) << c.Text;
    const xml::TXmlNode n = doc.SelectSingleNode(c.Path);
    EXPECT_EQ(n.Xml(), c.Xml) << c.Text;
    // Serialising a subtree leaves the document as it was.
    xml::TXmlDocument fresh;
    ASSERT_TRUE(fresh.LoadXml(c.Text));
    EXPECT_EQ(doc.Xml(), fresh.Xml()) << c.Text;
  }
}

}  // namespace

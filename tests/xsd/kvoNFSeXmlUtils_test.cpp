/*
 * Pins down how the XML document classes load, print and search text, and how they report failure.
 * Text goes in through SetXml and comes back from Xml in serialised form, while text that does not
 * parse surfaces as an exception. XPath selections stay stored in the object between calls, so
 * later steps of a test depend on the earlier ones. The free function IsWellFormedXml is stricter
 * than SetXml, since it refuses document type declarations that SetXml loads.
 */
#include "xsd/kvoNFSeXmlUtils.h"

#include <gtest/gtest.h>

#include "support/kvoNFSeException.h"

using kvo::TkvoCustomXML;
using kvo::TkvoXPath;

TEST(TkvoCustomXML, LoadsAndSerialisesItsText) {
  TkvoCustomXML doc;
  EXPECT_EQ(doc.Xml(), "");
  EXPECT_EQ(doc.FileName(), "");
  doc.SetXml("<?xml version=\"1.0\"?><a x=\"1\"><b>t&amp;u</b></a>");
  // Serialising adds a CR LF after the declaration and after the root element though the input had
  // neither, and keeps the ampersand escaped.
  EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\"?>\r\n<a x=\"1\"><b>t&amp;u</b></a>\r\n");
  doc.SetXml("<c/>");  // replaces the content
  EXPECT_EQ(doc.Xml(), "<c/>\r\n");
  // Document type declarations are accepted by the document class.
  doc.SetXml("<!DOCTYPE d [<!ENTITY e \"v\">]><d>&e;</d>");
  EXPECT_EQ(doc.Document().DocumentElement().Text(), "v");
}

TEST(TkvoCustomXML, MalformedTextRaisesThePlatformExceptionWithReasonAndSource) {
  TkvoCustomXML doc;
  try {
    doc.SetXml("<a>\r\n<b></c>\r\n</a>");
    FAIL() << "no exception";
  } catch (const kvo::EkvoException&) {
    FAIL() << "must not be one of the system's own errors";
  } catch (const rtl::Exception& e) {
    // The handler alone would also accept a derived class; the name check pins the exact one.
    EXPECT_STREQ(e.ClassName(), "Exception");
    const std::string& m = e.Message();
    EXPECT_EQ(m.rfind("could not load xml ", 0), 0u) << m;
    EXPECT_NE(m.find("mismatch"), std::string::npos) << m;
    // The message ends with the offending source line in brackets: the second of three, without
    // its line break.
    EXPECT_TRUE(m.ends_with(" [<b></c>]")) << m;
  }
  EXPECT_THROW(doc.SetXml(""), rtl::Exception);
}

TEST(TkvoXPath, SelectionsKeepTheirLastResult) {
  TkvoXPath doc;
  doc.SetXml("<r xmlns=\"urn:d\" xmlns:t=\"urn:t\"><t:i>1</t:i><t:i>2</t:i></r><!--end-->");
  doc.AddNameSpace("xmlns:default=\"urn:d\" xmlns:t=\"urn:t\"");
  // XPath 1.0 reads an unprefixed name as having no namespace, so elements in the document's
  // default namespace are reachable only through a declared prefix, here the word default.
  EXPECT_TRUE(doc.SelectSingleNode("/default:r/t:i[2]"));
  EXPECT_EQ(doc.SelectedNode().Text(), "2");
  EXPECT_TRUE(doc.SelectNodes("//t:i"));
  EXPECT_EQ(doc.SelectedNodes().Length(), 2);
  // A miss replaces the result of its own kind only.
  EXPECT_FALSE(doc.SelectNodes("//t:none"));
  EXPECT_EQ(doc.SelectedNodes().Length(), 0);
  EXPECT_EQ(doc.SelectedNode().Text(), "2");
  EXPECT_FALSE(doc.SelectSingleNode("//t:none"));
  EXPECT_TRUE(doc.SelectedNode().IsNull());
  // The last node is the comment after the root element, so it does not depend on the selections,
  // which are both empty by now.
  EXPECT_EQ(doc.GetLastNode().NodeType(), xml::TXmlNodeType::Comment);
  // AddNameSpace replaces the declared prefixes; the DOM's errors pass on.
  doc.AddNameSpace("xmlns:x=\"urn:t\"");
  EXPECT_TRUE(doc.SelectSingleNode("//x:i"));
  EXPECT_THROW(doc.SelectSingleNode("//t:i"), xml::EXmlError);
  EXPECT_THROW(doc.SelectNodes("//x:i["), xml::EXmlError);
  doc.SetSelectedNode(xml::TXmlNode());
  EXPECT_TRUE(doc.SelectedNode().IsNull());
}

TEST(IsWellFormedXml, RefusesDocumentTypeDeclarations) {
  struct Case {
    const char* Text;
    bool WellFormed;
  } cases[] = {
      {"<a/>", true},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b/></a>", true},
      {"<a><b></a>", false},
      {"", false},
      {"plain text", false},
      {"<!DOCTYPE a><a/>", false},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", false},
      {"<p:a/>", false},
  };
  // The unbound prefix in the last case is refused too, so namespaces count as part of being well
  // formed.
  for (const Case& c : cases) EXPECT_EQ(kvo::IsWellFormedXml(c.Text), c.WellFormed) << c.Text;
}

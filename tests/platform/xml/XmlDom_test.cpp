/*
 * Checks the DOM classes of XmlDom.h with googletest: loading and its errors, reading nodes and
 * attributes, XPath selection, building and editing trees, and writing them back as text. Each
 * test makes its own TXmlDocument, fills it through LoadXml or node by node, and reads it back
 * through TXmlNode handles, selections or Xml(). Whitespace handling is set before the load it
 * affects, and selection prefixes are declared before the XPath that uses them. Where the DOM has
 * two ways to one answer, such as AppendElement beside CreateElement with AppendChild, fast paths
 * beside the general evaluator, or views beside handles, a test runs both and compares them. The
 * mutation tests use fixed generator seeds, so their inputs repeat from run to run.
 */
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using xml::EXmlError;
using xml::TXmlDocument;
using xml::TXmlNode;
using xml::TXmlNodeType;

namespace {

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. A failed load is therefore recorded with its reason, and the calling
// test carries on with whatever the document then holds.
TXmlDocument& Loaded(TXmlDocument& aDoc, const std::string& aText) {
  EXPECT_TRUE(aDoc.LoadXml(aText)) << aDoc.ParseError().Reason;
  return aDoc;
}

// Flattens a selection into "name=text" strings, so that one comparison covers count, order and
// content. A namespace node for prefix tns comes out as "xmlns:tns=urn:t".
std::vector<std::string> Names(const xml::TXmlNodeList& aList) {
  std::vector<std::string> r;
  for (const TXmlNode& n : aList) r.push_back(n.NodeName() + "=" + n.Text());
  return r;
}

}  // namespace

// The expected texts fix the output format: each top-level node ends in CRLF, so a comment, an
// element and a processing instruction give three lines. The XML declaration keeps its version and
// standalone but loses its encoding, and a leading UTF-8 byte order mark is not written back.
TEST(XmlDomLoad, SerialisesTopLevelNodesWithTheirDeclaration) {
  struct Case {
    const char* Text;
    const char* Xml;
  } cases[] = {
      {"<a/>", "<a/>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a b=\"1\"/>", "<?xml version=\"1.0\"?>\r\n<a b=\"1\"/>\r\n"},
      {"<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>", "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<a/>\r\n"},
      {"<a><!--c--><b>x &amp; &lt;y&gt;</b><![CDATA[p<q]]></a>", "<a><!--c--><b>x &amp; &lt;y&gt;</b><![CDATA[p<q]]></a>\r\n"},
      {"<a t=\"&quot;q&quot; &amp;\">ação</a>", "<a t=\"&quot;q&quot; &amp;\">ação</a>\r\n"},
      {"<!--before--><a/><?pi data?>", "<!--before-->\r\n<a/>\r\n<?pi data?>\r\n"},
      {"\xEF\xBB\xBF<a/>", "<a/>\r\n"},
  };
  for (const Case& c : cases) {
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(c.Text)) << c.Text << ": " << doc.ParseError().Reason;
    EXPECT_EQ(doc.Xml(), c.Xml) << c.Text;
    // What Xml() returns must itself be loadable. A second document takes the reload, so the first
    // one keeps the tree whose text is being checked.
    TXmlDocument again;
    EXPECT_TRUE(again.LoadXml(doc.Xml())) << c.Text;
  }
}

TEST(XmlDomLoad, FailuresReportReasonLineAndSourceText) {
  TXmlDocument doc;
  // Loading a good document first gives the later emptiness checks a meaning: the failed load must
  // discard this tree and not leave it in place.
  ASSERT_TRUE(doc.LoadXml("<ok/>"));
  EXPECT_FALSE(doc.LoadXml("<a>\r\n  <b>\r\n</a>"));
  const xml::TXmlParseError& e = doc.ParseError();
  EXPECT_NE(e.ErrorCode, 0);
  EXPECT_NE(e.Reason.find("mismatch"), std::string::npos) << e.Reason;
  // The first line holds <a>, the second <b>, and the mismatched end tag stands on the third, so
  // lines count from 1 and a CRLF pair counts once. SrcText is the text of that line alone.
  EXPECT_EQ(e.Line, 3);
  EXPECT_EQ(e.SrcText, "</a>");
  // A failed load leaves an empty document.
  EXPECT_TRUE(doc.DocumentElement().IsNull());
  EXPECT_EQ(doc.Xml(), "");

  // The reasons are matched as fragments, so the full wording of a message may vary around them.
  // The one document is reused for all these loads, which also shows that a failure does not block
  // the next attempt.
  struct Case {
    const char* Text;
    const char* Reason;  // part of the reason
  } failing[] = {
      {"", "empty"},
      {"text only", "Start tag expected"},
      {"<a></b>", "mismatch"},
      {"<a/><b/>", "Extra content"},
      {"<default:Root xmlns=\"N\"/>", "prefix default"},  // undeclared prefix fails the load
      {"<a x='1' x='2'/>", "redefined"},
  };
  for (const Case& c : failing) {
    EXPECT_FALSE(doc.LoadXml(c.Text)) << c.Text;
    EXPECT_NE(doc.ParseError().Reason.find(c.Reason), std::string::npos) << c.Text << ": " << doc.ParseError().Reason;
  }
  // A successful load resets the error code that the failures before it left behind.
  ASSERT_TRUE(doc.LoadXml("<ok/>"));
  EXPECT_EQ(doc.ParseError().ErrorCode, 0);
}

TEST(XmlDomLoad, DocumentTypeDeclarationsAcceptedUnlessProhibited) {
  // The entity is declared inside the document itself, so expanding it to "hello" needs no outside
  // file.
  const std::string text = "<!DOCTYPE a [<!ENTITY e \"hello\">]><a>&e;</a>";
  TXmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(text)) << doc.ParseError().Reason;
  EXPECT_EQ(doc.DocumentElement().Text(), "hello");
  // The setting acts on loads made after it. The same text that just loaded is now refused with a
  // reason naming the DTD, while a text without a document type declaration still loads.
  doc.SetProhibitDTD(true);
  EXPECT_FALSE(doc.LoadXml(text));
  EXPECT_NE(doc.ParseError().Reason.find("DTD"), std::string::npos);
  EXPECT_TRUE(doc.LoadXml("<a>no declaration</a>"));
}

TEST(XmlDomSecurity, ExternalEntitiesAndDtdsAreNeverRead) {
  // Both files really exist and hold the marker word, so a parser that did follow one of the
  // references would have something to bring in, and the marker would show in the tree.
  const std::string path = std::string(::testing::TempDir()) + "xmldom_secret.txt";
  {
    std::ofstream f(path);
    f << "TOPSECRET";
  }
  const std::string dtdPath = std::string(::testing::TempDir()) + "xmldom_secret.dtd";
  {
    std::ofstream f(dtdPath);
    f << "<!ENTITY s \"TOPSECRET\">";
  }
  // Covers the different routes to an external resource: a general entity by file URL, by bare
  // path and by HTTP, an external DTD subset, and a parameter entity that pulls in the DTD.
  const std::string texts[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + path + "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + path + "\">]><a>&x;</a>",
      "<!DOCTYPE a SYSTEM \"" + dtdPath + "\"><a>&s;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtdPath + "\"> %p;]><a>&s;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><a>&x;</a>",
  };
  for (const std::string& text : texts) {
    TXmlDocument doc;
    // Either outcome is accepted. The load may be refused, or it may succeed with the entity left
    // unresolved; what must not happen is that the marker appears in the text or in the serialised
    // document.
    if (doc.LoadXml(text)) {
      EXPECT_EQ(doc.DocumentElement().Text().find("TOPSECRET"), std::string::npos) << text;
      EXPECT_EQ(doc.Xml().find("TOPSECRET"), std::string::npos) << text;
    }
  }
  std::remove(path.c_str());
  std::remove(dtdPath.c_str());
}

// Each entity refers ten times to the one before it, so lol1 stands for 10 copies of "lol", lol2
// for 100 and lol9 for 10^9, about 3 GB of text from an input of under 1 KB. The load has to fail
// with a reason that mentions the entity, not run until memory is used up.
TEST(XmlDomSecurity, ExponentialEntityExpansionFailsToLoad) {
  std::string text = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    text += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) text += "&lol" + std::to_string(i - 1) + ";";
    text += "\">";
  }
  text += "]><lolz>&lol9;</lolz>";
  TXmlDocument doc;
  EXPECT_FALSE(doc.LoadXml(text));
  EXPECT_NE(doc.ParseError().Reason.find("entity"), std::string::npos) << doc.ParseError().Reason;
}

TEST(XmlDomLoad, LargeDocumentsAndLargeTextsLoad) {
  std::string text = "<r>";
  const std::string item = "<e a=\"1234567890\">some text content of the element 1234567890</e>\n";
  // The loop stops at the first size of 100,000,000 or more, so it overshoots by less than one
  // item, and the closing tag needs four characters more. Two items of headroom cover both, so the
  // string does not have to reallocate and copy itself while it grows.
  text.reserve(100u * 1000u * 1000u + item.size() * 2);
  int count = 0;
  while (text.size() < 100u * 1000u * 1000u) {
    text += item;
    ++count;
  }
  text += "</r>";
  {
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(text)) << doc.ParseError().Reason;
    // This holds whether or not the newline after the last element is kept as a node: the step
    // back lands on an item either way, and all items carry the same text.
    EXPECT_EQ(doc.DocumentElement().LastChild().PreviousSibling().Text(), "some text content of the element 1234567890");
  }
  // Calling clear alone keeps the capacity, so shrink_to_fit asks for the 100 MB buffer to be
  // given back before the next large text is made.
  text.clear();
  text.shrink_to_fit();
  // One text node of 20 MB (a document carrying an embedded file).
  const std::string big = "<r>" + std::string(20u * 1000u * 1000u, 'A') + "</r>";
  TXmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(big)) << doc.ParseError().Reason;
  EXPECT_EQ(doc.DocumentElement().Text().size(), 20u * 1000u * 1000u);
  EXPECT_GT(count, 0);
}

// One document holds all the node kinds, and each row of the table picks one by XPath and lists
// what its accessors must answer. Text of an element joins the text and CDATA below it but leaves
// out comments and processing instructions, so the root gives "x", "<y>", "z" and "w" as "x<y>zw".
// NodeValue is empty for elements and for the document, where Text is not.
TEST(XmlDomNode, NamesNamespacesAndTextByNodeKind) {
  TXmlDocument doc;
  Loaded(doc, "<r xmlns=\"urn:d\" xmlns:t=\"urn:t\" t:at=\"v1\" plain=\"v2\"><t:c>x<![CDATA[<y>]]>z</t:c><d>w</d><!--note--><?go now?></r>");
  // In XPath a name without a prefix means no namespace, even under a default one, so the urn:d
  // elements can be reached by name only through a declared prefix. The word "default" is an
  // ordinary prefix here.
  doc.SetSelectionNamespaces("xmlns:default=\"urn:d\" xmlns:t=\"urn:t\"");
  // CDATA counts as a text node for XPath, which is why text()[2] finds the section between "x"
  // and "z". A namespace declaration is presented as an attribute whose prefix is xmlns and whose
  // text is the URI it binds.
  struct Case {
    const char* XPath;
    TXmlNodeType Type;
    const char *Name, *Local, *Uri, *Prefix, *Text, *Value;
  } cases[] = {
      {"/default:r", TXmlNodeType::Element, "r", "r", "urn:d", "", "x<y>zw", ""},
      {"/default:r/t:c", TXmlNodeType::Element, "t:c", "c", "urn:t", "t", "x<y>z", ""},
      {"/default:r/@t:at", TXmlNodeType::Attribute, "t:at", "at", "urn:t", "t", "v1", "v1"},
      {"/default:r/@plain", TXmlNodeType::Attribute, "plain", "plain", "", "", "v2", "v2"},
      {"/default:r/t:c/text()[1]", TXmlNodeType::Text, "#text", "", "", "", "x", "x"},
      {"/default:r/t:c/text()[2]", TXmlNodeType::CData, "#cdata-section", "", "", "", "<y>", "<y>"},
      {"/default:r/comment()", TXmlNodeType::Comment, "#comment", "", "", "", "note", "note"},
      {"/default:r/processing-instruction()", TXmlNodeType::ProcessingInstruction, "go", "go", "", "", "now", "now"},
      {"/default:r/namespace::t", TXmlNodeType::Attribute, "xmlns:t", "t", "http://www.w3.org/2000/xmlns/", "xmlns", "urn:t", "urn:t"},
      {"/", TXmlNodeType::Document, "#document", "", "", "", "x<y>zw", ""},
  };
  for (const Case& c : cases) {
    TXmlNode n = doc.SelectSingleNode(c.XPath);
    ASSERT_FALSE(n.IsNull()) << c.XPath;
    EXPECT_EQ(n.NodeType(), c.Type) << c.XPath;
    EXPECT_EQ(n.NodeName(), c.Name) << c.XPath;
    EXPECT_EQ(n.LocalName(), c.Local) << c.XPath;
    EXPECT_EQ(n.NamespaceURI(), c.Uri) << c.XPath;
    EXPECT_EQ(n.Prefix(), c.Prefix) << c.XPath;
    EXPECT_EQ(n.Text(), c.Text) << c.XPath;
    EXPECT_EQ(n.TypedValue(), c.Text) << c.XPath;
    EXPECT_EQ(n.NodeValue(), c.Value) << c.XPath;
  }
  // A null handle may be asked anything read here: it reports Invalid, empty text and null
  // selections instead of raising.
  TXmlNode none;
  EXPECT_EQ(none.NodeType(), TXmlNodeType::Invalid);
  EXPECT_EQ(none.Text(), "");
  EXPECT_TRUE(none.SelectSingleNode("*").IsNull());
}

TEST(XmlDomLoad, BlankTextBetweenElementsIsDroppedUnlessPreserved) {
  // Without preservation, text nodes of nothing but whitespace go, so <c>  </c> becomes <c/>,
  // while " x " keeps its blanks because it has other characters. A CDATA section holding one
  // blank stays. An xml:space value of preserve or default overrides the document's setting for
  // its element and what lies below it.
  struct Case {
    const char* Text;
    bool Preserve;
    const char* Xml;
  } cases[] = {
      {"<a>\n  <b> x </b>\n  <c>  </c>\n</a>", false, "<a><b> x </b><c/></a>\r\n"},
      {"<a>\n  <b> x </b>\n  <c>  </c>\n</a>", true, "<a>\n  <b> x </b>\n  <c>  </c>\n</a>\r\n"},
      {"<a xml:space=\"preserve\">\n <b/> <c xml:space=\"default\"> </c></a>", false,
       "<a xml:space=\"preserve\">\n <b/> <c xml:space=\"default\"/></a>\r\n"},
      {"<a> <![CDATA[ ]]> t <!-- --> </a>", false, "<a><![CDATA[ ]]> t <!-- --></a>\r\n"},
      // The value in force ends with its element; a value other than the two inherits.
      {"<a><p xml:space=\"preserve\"> <q> <r/> </q> </p> <s> </s> <t xml:space=\"bogus\"> <u/> </t></a>", false,
       "<a><p xml:space=\"preserve\"> <q> <r/> </q> </p><s/><t xml:space=\"bogus\"><u/></t></a>\r\n"},
      {"<a xml:space=\"preserve\"><b xml:space=\"x\"> <c/> </b> <d xml:space=\"default\"> <e> <f xml:space=\"preserve\"> "
       "</f> </e> </d> </a>",
       false,
       "<a xml:space=\"preserve\"><b xml:space=\"x\"> <c/> </b> <d xml:space=\"default\"><e><f xml:space=\"preserve\"> "
       "</f></e></d> </a>\r\n"},
      // A value the document type gives an element counts like a written one.
      {"<!DOCTYPE a [<!ATTLIST b xml:space (preserve) #FIXED \"preserve\">]><a> <b> <c/> </b> </a>", false,
       "<!DOCTYPE a [\n<!ATTLIST b xml:space (preserve) #FIXED \"preserve\">\n]>\r\n<a><b> <c/> </b></a>\r\n"},
  };
  for (const Case& c : cases) {
    TXmlDocument doc;
    // The setting must come before LoadXml, because blank text is dropped during the load and the
    // expected texts depend on it.
    doc.SetPreserveWhiteSpace(c.Preserve);
    ASSERT_TRUE(doc.LoadXml(c.Text)) << c.Text;
    EXPECT_EQ(doc.Xml(), c.Xml) << c.Text << " preserve=" << c.Preserve;
  }
}

TEST(XmlDomNode, ChildrenSiblingsAndSerialisationOfSubtrees) {
  TXmlDocument doc;
  // Preservation keeps the newline between the two elements as a text node, which makes the root's
  // children three: a, the newline and t:b. The sibling steps further down count on that.
  doc.SetPreserveWhiteSpace(true);
  Loaded(doc, "<r xmlns=\"urn:d\" xmlns:t=\"urn:t\"><a>1</a>\n<t:b k=\"v\"><c/></t:b></r>");
  TXmlNode root = doc.DocumentElement();
  xml::TXmlNodeList children = root.ChildNodes();
  ASSERT_EQ(children.Length(), 3);
  EXPECT_EQ(children.Item(1).NodeType(), TXmlNodeType::Text);
  // An index equal to the length, or a negative one, gives a null node and no exception.
  EXPECT_TRUE(children.Item(3).IsNull());
  EXPECT_TRUE(children.Item(-1).IsNull());
  EXPECT_TRUE(root.FirstChild() == children.Item(0));
  EXPECT_TRUE(root.LastChild().PreviousSibling().PreviousSibling() == root.FirstChild());
  EXPECT_TRUE(root.FirstChild().ParentNode() == root);
  EXPECT_EQ(root.ParentNode().NodeType(), TXmlNodeType::Document);
  EXPECT_FALSE(root.FirstChild().FirstChild().HasChildNodes());
  // A subtree carries the declarations it needs from its ancestors.
  EXPECT_EQ(root.FirstChild().Xml(), "<a xmlns=\"urn:d\">1</a>");
  // The element needs t for its own name and the default namespace for the <c/> below it, so both
  // declarations are written although they stand on the root. Unlike Xml() of the document, the
  // text of a node has no CRLF at its end.
  EXPECT_EQ(root.LastChild().Xml(), "<t:b xmlns:t=\"urn:t\" xmlns=\"urn:d\" k=\"v\"><c/></t:b>");
  TXmlDocument reloaded;
  EXPECT_TRUE(reloaded.LoadXml(root.LastChild().Xml()));
  // The first attribute is k, so the inherited declarations exist only in the written text and are
  // not added to the element's attribute map.
  EXPECT_EQ(root.LastChild().Attributes().Item(0).Xml(), "k=\"v\"");
}

TEST(XmlDomNode, AttributeMapsByNameAndByNamespace) {
  TXmlDocument doc;
  Loaded(doc, "<r xmlns=\"urn:d\" xmlns:q=\"urn:q\" ref=\"plain\" q:ref=\"qualified\" name=\"n\"/>");
  xml::TXmlAttributeMap attrs = doc.DocumentElement().Attributes();
  // The map counts namespace declarations as attributes: two declarations, which come first, and
  // three ordinary ones.
  ASSERT_EQ(attrs.Length(), 5);
  EXPECT_EQ(attrs.Item(0).NodeName(), "xmlns");
  EXPECT_EQ(attrs.Item(1).NodeName(), "xmlns:q");
  EXPECT_EQ(attrs.Item(2).NodeName(), "ref");
  EXPECT_EQ(attrs.GetNamedItem("ref").Text(), "plain");
  EXPECT_EQ(attrs.GetNamedItem("q:ref").Text(), "qualified");
  EXPECT_TRUE(attrs.GetNamedItem("REF").IsNull());
  // The lookup takes a local name and a namespace URI. The element's default namespace does not
  // reach its attributes, so the unprefixed ref is found under the empty URI and not under urn:d.
  EXPECT_EQ(attrs.GetQualifiedItem("ref", "").Text(), "plain");
  EXPECT_EQ(attrs.GetQualifiedItem("ref", "urn:q").Text(), "qualified");
  EXPECT_TRUE(attrs.GetQualifiedItem("name", "urn:q").IsNull());
  EXPECT_EQ(attrs.GetNamedItem("xmlns:q").Text(), "urn:q");
  EXPECT_EQ(doc.DocumentElement().GetAttribute("name"), "n");
  EXPECT_EQ(doc.DocumentElement().GetAttribute("missing"), "");
  EXPECT_FALSE(doc.DocumentElement().HasAttribute("missing"));
  EXPECT_EQ(doc.DocumentNode().Attributes().Length(), 0);
}

TEST(XmlDomNode, GetAndHasAttributeAnswerWhatTheAttributeMapAnswers) {
  TXmlDocument doc;
  Loaded(doc,
         "<r xmlns=\"urn:d\" xmlns:q=\"urn:q\" xmlns:xmlnsq=\"urn:x\" ref=\"plain\" q:ref=\"qualified\" xmlnsq:a=\"p\" "
         "xmlnsa=\"not a declaration\" empty=\"\"><c xmlns=\"\" q:ref=\"inner &amp; escaped\"/>text</r>");
  const TXmlNode root = doc.DocumentElement();
  const TXmlNode child = root.FirstChild();
  // Besides plain hits and misses, the names test how a name is split: "xmlnsq:a" and "xmlnsa"
  // begin like a declaration but are ordinary attributes, "xmlns:", "q:" and ":ref" lack one half,
  // and "q:refx" and "xmlns:qq" merely extend a name that exists.
  const std::string names[] = {"xmlns", "xmlns:q", "xmlns:xmlnsq", "xmlns:", "xmlns:z", "ref", "q:ref", "REF", "q:",
                               ":ref", "xmlnsq:a", "xmlnsa", "empty", "a", "", "q:refx", "xmlns:qq"};
  // The nodes are two elements, a text node, the document node and a null handle, so the direct
  // accessors must agree with the map also where there are no attributes at all.
  for (const TXmlNode& node : {root, child, child.NextSibling(), doc.DocumentNode(), TXmlNode()}) {
    for (const std::string& name : names) {
      const TXmlNode item = node.Attributes().GetNamedItem(name);
      EXPECT_EQ(node.HasAttribute(name), !item.IsNull()) << node.NodeName() << " " << name;
      EXPECT_EQ(node.GetAttribute(name), item.Text()) << node.NodeName() << " " << name;
    }
  }
  // The child carries xmlns="", so the declaration is present with an empty value. GetAttribute
  // alone cannot tell this from a missing attribute; HasAttribute can.
  EXPECT_EQ(child.GetAttribute("xmlns"), "");
  EXPECT_TRUE(child.HasAttribute("xmlns"));
  EXPECT_EQ(child.GetAttribute("q:ref"), "inner & escaped");
  EXPECT_TRUE(root.HasAttribute("empty"));
  // A namespace node of an attribute map has no attributes of its own.
  const TXmlNode declaration = root.Attributes().Item(0);
  EXPECT_FALSE(declaration.HasAttribute("xmlns"));
  EXPECT_EQ(declaration.GetAttribute("xmlns"), "");
}

TEST(XmlDomXPath, SelectionsWithDeclaredPrefixesRelativeAndAbsolute) {
  TXmlDocument doc;
  Loaded(doc, "<r xmlns=\"urn:d\"><l><i n=\"1\"/><i n=\"2\"/></l><l><i n=\"3\"/></l></r>");
  // Without a prefix for the default namespace nothing matches.
  EXPECT_TRUE(doc.SelectSingleNode("/r/l").IsNull());
  // Comparing local-name() ignores the namespace, so the three items are found before any prefix
  // has been declared.
  EXPECT_EQ(doc.SelectNodes("//*[local-name()='i']").Length(), 3);
  doc.SetSelectionNamespaces("xmlns:default=\"urn:d\"");
  EXPECT_EQ(doc.SelectNodes("/default:r/default:l/default:i").Length(), 3);
  // A relative path on the document starts at the document node, so its first step names the root
  // element. On a node, as with the list below, it starts at that node's children.
  EXPECT_EQ(doc.SelectSingleNode("default:r/default:l[2]/default:i/@n").Text(), "3");
  TXmlNode second = doc.SelectSingleNode("/default:r/default:l[1]/default:i[2]");
  EXPECT_EQ(second.GetAttribute("n"), "2");
  TXmlNode list = doc.SelectSingleNode("/default:r/default:l[2]");
  EXPECT_EQ(list.SelectNodes("default:i").Length(), 1);
  EXPECT_EQ(list.SelectNodes(".//@n").Length(), 1);
  EXPECT_EQ(list.SelectSingleNode("..").LocalName(), "r");
  EXPECT_EQ(list.SelectNodes("//default:i").Length(), 3);  // absolute from a node: whole document
  xml::TXmlNodeList none = doc.SelectNodes("/default:r/default:x");
  EXPECT_EQ(none.Length(), 0);
  EXPECT_TRUE(doc.SelectSingleNode("/default:r/default:x").IsNull());
  // Declaring again replaces the earlier prefixes.
  doc.SetSelectionNamespaces("xmlns:d2='urn:d'");
  EXPECT_EQ(doc.SelectNodes("//d2:i").Length(), 3);
  // The prefix declared earlier is gone, and an unknown prefix raises an error. It does not give
  // an empty list, as a known name without matches does.
  EXPECT_THROW(doc.SelectNodes("//default:i"), EXmlError);
}

TEST(XmlDomXPath, RejectedExpressionsAndDeclarationsRaise) {
  TXmlDocument doc;
  Loaded(doc, "<r/>");
  // The expression count(/r) is valid XPath but yields a number and not nodes, so it is rejected
  // together with the malformed expressions, the undeclared prefix and the empty string.
  const char* expressions[] = {"/r[", "//undeclared:x", "count(/r)", "", "r/@"};
  for (const char* e : expressions) EXPECT_THROW(doc.SelectNodes(e), EXmlError) << e;
  // The faults are, in order: no value, an unquoted value, no xmlns, an empty prefix, an unclosed
  // quote and no blank between two declarations.
  const char* declarations[] = {"xmlns:p", "xmlns:p=uri", "p=\"uri\"", "xmlns:=\"u\"", "xmlns:p=\"u", "xmlns:p=\"u\"xmlns:q=\"v\""};
  for (const char* d : declarations) EXPECT_THROW(doc.SetSelectionNamespaces(d), EXmlError) << d;
  // Extra blanks, blanks around the equals sign and single quotes are all accepted, and an
  // unprefixed xmlns does not raise. The selection that follows would throw if p or q had not been
  // bound, so its null result shows that both were.
  doc.SetSelectionNamespaces("  xmlns:p=\"u\"   xmlns=\"ignored\" xmlns:q = 'v' ");
  EXPECT_TRUE(doc.SelectSingleNode("//p:x | //q:y").IsNull());
  // The exception is caught by hand because its message is examined: it has to quote the
  // expression that failed. FAIL covers the case where nothing is thrown.
  try {
    doc.SelectNodes("/r[");
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_NE(e.Message().find("/r["), std::string::npos) << e.Message();
    EXPECT_STREQ(e.ClassName(), "EXmlError");
  }
}

// For the inner element the root's xs and default declarations come first, then its own. The outer
// tns binding does not appear, because the inner one for urn:other takes its place at the inner
// element's position.
TEST(XmlDomXPath, NamespaceAxisListsDeclarationsInDocumentOrder) {
  TXmlDocument doc;
  Loaded(doc,
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"urn:t\" xmlns=\"urn:d\" "
         "targetNamespace=\"urn:t\"><xs:element xmlns:tns=\"urn:other\" xmlns:in=\"urn:in\" name=\"e\"/></xs:schema>");
  doc.SetSelectionNamespaces("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"");
  EXPECT_EQ(Names(doc.SelectNodes("/xsd:schema/namespace::*")),
            (std::vector<std::string>{"xmlns:xs=http://www.w3.org/2001/XMLSchema", "xmlns:tns=urn:t", "xmlns=urn:d"}));
  // Inner declarations shadow outer ones and come after the inherited ones.
  EXPECT_EQ(Names(doc.SelectNodes("/xsd:schema/xsd:element/namespace::*")),
            (std::vector<std::string>{"xmlns:xs=http://www.w3.org/2001/XMLSchema", "xmlns=urn:d", "xmlns:tns=urn:other",
                                      "xmlns:in=urn:in"}));
  // The default declaration has an empty local name on the namespace axis, so this predicate picks
  // it out and finds nothing in a document without one.
  EXPECT_EQ(doc.SelectSingleNode("/xsd:schema/namespace::*[local-name()=\"\"]").Text(), "urn:d");
  TXmlDocument plain;
  Loaded(plain, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
  plain.SetSelectionNamespaces("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"");
  EXPECT_TRUE(plain.SelectSingleNode("/xsd:schema/namespace::*[local-name()=\"\"]").IsNull());
  // XPath binds the prefix xml implicitly on every element. That binding is not listed here, so
  // the count is the one written declaration.
  EXPECT_EQ(plain.SelectNodes("/xsd:schema/namespace::*").Length(), 1);
}

TEST(XmlDomBuild, ElementsInNamespacesDeclareOnlyWhatTheirScopeLacks) {
  TXmlDocument doc;
  Loaded(doc, "<Root xmlns=\"urn:n\"/>");
  TXmlNode root = doc.DocumentElement();
  root.SetAttribute("versao", "1.00");
  // AppendChild returns the node it appended, which lets the calls below chain SetText or keep the
  // handle for further children.
  TXmlNode lote = root.AppendChild(doc.CreateElement("Lote", "urn:n"));
  lote.AppendChild(doc.CreateElement("Numero", "urn:n")).SetText("5");
  lote.AppendChild(doc.CreateElement("Livre"));                   // no namespace under a default one
  lote.AppendChild(doc.CreateElement("tns:Tipo", "urn:t")).SetText("a<b & c");
  TXmlNode cdata = lote.AppendChild(doc.CreateElement("Obs", "urn:n"));
  cdata.AppendChild(doc.CreateCDATASection("x<y"));
  // Lote and Numero reuse the root's default namespace and get no declaration. Livre has no
  // namespace and so must undeclare the default with xmlns="", and tns:Tipo declares a prefix that
  // its scope does not know.
  EXPECT_EQ(doc.Xml(),
            "<Root xmlns=\"urn:n\" versao=\"1.00\"><Lote><Numero>5</Numero><Livre xmlns=\"\"/>"
            "<tns:Tipo xmlns:tns=\"urn:t\">a&lt;b &amp; c</tns:Tipo><Obs><![CDATA[x<y]]></Obs></Lote></Root>\r\n");
  doc.SetSelectionNamespaces("xmlns:default=\"urn:n\" xmlns:tns=\"urn:t\"");
  EXPECT_EQ(doc.SelectSingleNode("default:Root/default:Lote/default:Numero").Text(), "5");
  EXPECT_EQ(doc.SelectSingleNode("default:Root/default:Lote/Livre").NamespaceURI(), "");
  EXPECT_EQ(doc.SelectSingleNode("default:Root/default:Lote/tns:Tipo").Text(), "a<b & c");
  EXPECT_EQ(doc.SelectSingleNode("default:Root/default:Lote/default:Obs").FirstChild().NodeType(), TXmlNodeType::CData);
  // A prefix needs a namespace URI to go with it, and a name may not begin with a digit; both are
  // refused when the element is created, before anything is appended.
  EXPECT_THROW(doc.CreateElement("p:x"), EXmlError);
  EXPECT_THROW(doc.CreateElement("1bad"), EXmlError);
}

// AppendElement must leave the same tree as AppendChild(CreateElement(...)):
// each case builds one document both ways and compares the texts.
TEST(XmlDomBuild, AppendElementBuildsWhatCreateAndAppendBuild) {
  // In the first case the step {4, "q:D", "urn:q"} appends to entry 4, which is q:C, after the
  // document, R, p:A and p:B. Steps can refer only to nodes made before them.
  struct Step {
    int Parent;  // index into the nodes so far: 0 the document node, 1 the loaded root, then each new element
    const char* Name;
    const char* Uri;
  };
  struct Case {
    const char* Start;  // loaded first; empty for an empty document
    std::vector<Step> Steps;
    const char* Expected;
  };
  const std::vector<Case> cases = {
      // prefixed: the binding of the scope is used, a new or rebound prefix is declared
      {"<p:R xmlns:p=\"urn:p\"/>",
       {{1, "p:A", "urn:p"}, {2, "p:B", "urn:p"}, {2, "q:C", "urn:q"}, {4, "q:D", "urn:q"}, {2, "p:E", "urn:other"},
        {6, "p:F", "urn:p"}},
       "<p:R xmlns:p=\"urn:p\"><p:A><p:B/><q:C xmlns:q=\"urn:q\"><q:D/></q:C>"
       "<p:E xmlns:p=\"urn:other\"><p:F xmlns:p=\"urn:p\"/></p:E></p:A></p:R>\r\n"},
      // default namespace: reused, replaced, and undeclared for an element without one
      {"<R xmlns=\"urn:n\"/>",
       {{1, "A", "urn:n"}, {2, "B", ""}, {3, "C", ""}, {3, "D", "urn:n"}, {2, "E", "urn:m"}, {6, "F", "urn:m"}},
       "<R xmlns=\"urn:n\"><A><B xmlns=\"\"><C/><D xmlns=\"urn:n\"/></B><E xmlns=\"urn:m\"><F/></E></A></R>\r\n"},
      // no namespace anywhere, from an empty document
      {"", {{0, "R", ""}, {1, "A", ""}, {2, "B", ""}, {1, "C", ""}}, "<R><A><B/></A><C/></R>\r\n"},
      // mixed: a default and a prefix for the same namespace, a root made in a namespace
      {"",
       {{0, "tns:R", "urn:t"}, {1, "A", "urn:t"}, {2, "tns:B", "urn:t"}, {2, "C", "urn:t"}, {2, "D", ""}, {5, "tns:E", "urn:t"},
        {5, "F", "urn:t"}},
       "<tns:R xmlns:tns=\"urn:t\"><A xmlns=\"urn:t\"><tns:B/><C/><D xmlns=\"\"><tns:E/><F xmlns=\"urn:t\"/></D></A>"
       "</tns:R>\r\n"},
      // an undeclaration in the loaded text counts as no default namespace
      {"<R xmlns=\"urn:n\"><S xmlns=\"\"/></R>", {{1, "A", ""}, {1, "B", "urn:n"}},
       "<R xmlns=\"urn:n\"><S xmlns=\"\"/><A xmlns=\"\"/><B/></R>\r\n"},
  };
  for (const Case& c : cases) {
    std::string texts[2];
    // The first pass uses CreateElement with AppendChild, the second AppendElement, each on a
    // fresh document, so neither sees declarations left by the other.
    for (int way = 0; way < 2; ++way) {
      TXmlDocument doc;
      if (*c.Start) Loaded(doc, c.Start);
      // When the case starts from an empty document, entry 1 is a null node that only holds the
      // place of the root.
      std::vector<TXmlNode> nodes = {doc.DocumentNode(), doc.DocumentElement()};
      for (const Step& s : c.Steps) {
        TXmlNode parent = nodes.at(s.Parent);
        TXmlNode made = way == 0 ? parent.AppendChild(doc.CreateElement(s.Name, s.Uri)) : parent.AppendElement(s.Name, s.Uri);
        // The first element made in an empty document fills that place instead of being added, so
        // index 1 means the root in all cases and later elements count on from 2.
        if (nodes.size() == 2 && nodes[1].IsNull())
          nodes[1] = made;  // the root of a document that started empty
        else
          nodes.push_back(made);
        EXPECT_EQ(made.NamespaceURI(), s.Uri) << c.Start << " " << s.Name;
        EXPECT_EQ(made.ParentNode(), parent);
      }
      texts[way] = doc.Xml();
    }
    // Both texts are compared with the expected one and not just with each other, so an error
    // common to both ways would still show.
    EXPECT_EQ(texts[0], c.Expected) << c.Start;
    EXPECT_EQ(texts[1], c.Expected) << c.Start;
  }
}

TEST(XmlDomBuild, AppendElementKeepsSelectionsMovesAndErrorsInOrder) {
  TXmlDocument doc;
  Loaded(doc, "<R xmlns=\"urn:n\" xmlns:p=\"urn:p\"><A/></R>");
  doc.SetSelectionNamespaces("xmlns:n=\"urn:n\" xmlns:p=\"urn:p\"");
  TXmlNode root = doc.DocumentElement();
  EXPECT_EQ(doc.SelectNodes("n:R/n:A").Length(), 1);  // the index of R's children exists from here on
  root.AppendElement("A", "urn:n").SetText("2");
  root.AppendElement("p:A", "urn:p").SetText("other namespace");
  root.AppendElement("A", "urn:n").SetText("3");
  // The <A/> from the loaded text is n:A[1], so the appended ones are 2 and 3. The p:A between
  // them has another namespace and does not count in that position, though the selection above had
  // already indexed these children.
  EXPECT_EQ(doc.SelectSingleNode("n:R/n:A[2]").Text(), "2");
  EXPECT_EQ(doc.SelectSingleNode("n:R/n:A[3]").Text(), "3");
  EXPECT_EQ(doc.SelectSingleNode("n:R/p:A[1]").Text(), "other namespace");

  // A moved element keeps its namespace and is declared in its new place,
  // as one made by CreateElement and appended is.
  TXmlNode inner = root.AppendElement("p:In", "urn:p");
  TXmlNode loose = doc.CreateElement("Loose");
  // Appending a node that already has a parent moves it. Here it leaves the root, whose
  // declaration of p it relied on, for an element that has none in scope.
  loose.AppendChild(inner);
  EXPECT_EQ(inner.NamespaceURI(), "urn:p");
  std::string moved = loose.Xml();
  TXmlNode inner2 = root.AppendChild(doc.CreateElement("p:In", "urn:p"));
  TXmlNode loose2 = doc.CreateElement("Loose");
  loose2.AppendChild(inner2);
  EXPECT_EQ(moved, loose2.Xml());

  // Errors leave the tree as it was.
  const std::string before = doc.Xml();
  EXPECT_THROW(root.AppendElement("p:x"), EXmlError);
  EXPECT_THROW(root.AppendElement("1bad", "urn:n"), EXmlError);
  EXPECT_THROW(doc.CreateElement("xml:x", "http://www.w3.org/XML/1998/namespace"), EXmlError);
  EXPECT_THROW(root.AppendElement("xml:x", "http://www.w3.org/XML/1998/namespace"), EXmlError);
  EXPECT_THROW(doc.DocumentNode().AppendElement("Second"), EXmlError);
  EXPECT_THROW(TXmlNode().AppendElement("x"), EXmlError);
  EXPECT_THROW(root.FirstChild().FirstChild().AppendElement("x"), EXmlError);  // null: A has no children
  EXPECT_EQ(doc.Xml(), before);
}

TEST(XmlDomBuild, BuildingFromAnEmptyDocumentAndPrefixedNames) {
  TXmlDocument doc;
  EXPECT_EQ(doc.Xml(), "");
  TXmlNode root = doc.DocumentNode().AppendChild(doc.CreateElement("tns:Envio", "urn:t"));
  // Declares the xsi prefix that the next attribute uses. The expected text places it with the
  // element's namespace declarations.
  root.SetAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  root.SetAttribute("xsi:schemaLocation", "urn:t envio.xsd");
  TXmlNode child = root.AppendChild(doc.CreateElement("tns:Item", "urn:t"));
  child.SetAttribute("Id", "1");
  child.SetAttribute("Id", "2");  // replaces
  child.SetAttribute("Texto", "a&b <c> \"d\"");
  // The handle from the attribute map writes to the element's own attribute, as the read through
  // GetAttribute confirms.
  child.Attributes().GetNamedItem("Texto").SetText("x & y");
  EXPECT_EQ(child.GetAttribute("Texto"), "x & y");
  child.RemoveAttribute("Texto");
  EXPECT_EQ(doc.Xml(),
            "<tns:Envio xmlns:tns=\"urn:t\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"urn:t envio.xsd\"><tns:Item Id=\"2\"/></tns:Envio>\r\n");
  EXPECT_EQ(root.Attributes().GetQualifiedItem("schemaLocation", "http://www.w3.org/2001/XMLSchema-instance").Text(),
            "urn:t envio.xsd");
  EXPECT_THROW(doc.DocumentNode().AppendChild(doc.CreateElement("Second")), EXmlError);
  // The root is the child's parent, so this would make the tree a cycle; the append is refused.
  EXPECT_THROW(child.AppendChild(root), EXmlError);
  EXPECT_THROW(root.SetAttribute("bad name", "x"), EXmlError);
  root.RemoveAttribute("xsi:schemaLocation");
  EXPECT_FALSE(root.HasAttribute("xsi:schemaLocation"));
}

TEST(XmlDomBuild, HandlesStayValidAcrossEditsReloadsAndTheDocumentsEnd) {
  // These handles are declared outside the block so that they outlive the document, and are read
  // once more after it has been destroyed.
  TXmlNode kept;
  TXmlNode text1, text2;
  {
    TXmlDocument doc;
    Loaded(doc, "<a><b>old</b></a>");
    TXmlNode b = doc.DocumentElement().FirstChild();
    TXmlNode oldText = b.FirstChild();
    b.SetText("new");
    EXPECT_EQ(oldText.Text(), "old");  // replaced, not freed
    EXPECT_EQ(b.Text(), "new");
    text1 = b.AppendChild(doc.CreateTextNode("1"));
    text2 = b.AppendChild(doc.CreateTextNode("2"));
    EXPECT_EQ(b.ChildNodes().Length(), 3);  // adjacent texts are not merged away
    EXPECT_EQ(b.Text(), "new12");
    // Removing a node detaches it without destroying it: the returned handle has no parent, and
    // its subtree can be appended again with its texts intact.
    TXmlNode removed = doc.DocumentElement().RemoveChild(b);
    EXPECT_TRUE(removed.ParentNode().IsNull());
    EXPECT_EQ(doc.Xml(), "<a/>\r\n");
    doc.DocumentElement().AppendChild(removed);
    kept = doc.DocumentElement();
    ASSERT_TRUE(doc.LoadXml("<other/>"));
    EXPECT_EQ(kept.NodeName(), "a");  // the old tree lives while a handle holds it
    // After the reload the kept node belongs to the earlier tree, and a node of one tree cannot be
    // appended to another, even though both came from the same TXmlDocument.
    EXPECT_THROW(doc.DocumentElement().AppendChild(kept.FirstChild()), EXmlError);
    doc.CreateElement("never-appended");
  }
  EXPECT_EQ(kept.Xml(), "<a><b>new12</b></a>");
  EXPECT_EQ(text2.PreviousSibling().Text(), "1");
}

TEST(XmlDomXPath, PositionPathsSelectEachOfManySiblings) {
  std::string text = "<r xmlns=\"urn:n\"><l>";
  for (int i = 1; i <= 2000; ++i) text += "<e n=\"" + std::to_string(i) + "\"><v/></e>";
  text += "</l></r>";
  TXmlDocument doc;
  Loaded(doc, text);
  doc.SetSelectionNamespaces("xmlns:default=\"urn:n\"");
  for (int i = 1; i <= 2000; ++i) {
    TXmlNode n = doc.SelectSingleNode("default:r/default:l/default:e[" + std::to_string(i) + "]/default:v");
    ASSERT_FALSE(n.IsNull()) << i;
    // The selected v has no mark of its own, so its parent's n attribute tells which sibling the
    // position chose.
    ASSERT_EQ(n.ParentNode().GetAttribute("n"), std::to_string(i));
  }
  EXPECT_TRUE(doc.SelectSingleNode("default:r/default:l/default:e[2001]").IsNull());
}

TEST(XmlDomXPath, IndexedPositionPathsAgreeWithTheGeneralEvaluator) {
  TXmlDocument doc;
  Loaded(doc,
         "<r xmlns=\"urn:n\" xmlns:t=\"urn:t\"><l a=\"1\" t:a=\"2\"><e/><t:e/><e a=\"3\"><v>1</v></e><x/><e><v>2</v><v>3</v></e></l>"
         "<l><e xmlns=\"\"><v a=\"4\"/></e><e/></l></r>");
  doc.SetSelectionNamespaces("xmlns:default=\"urn:n\" xmlns:t=\"urn:t\"");
  // Mixes plain position paths with neighbours that a shortcut could easily get wrong: positions
  // 0, 01 and 999999999, names without a prefix, attributes, a blank before the closing bracket
  // and a second predicate.
  const std::vector<std::string> paths = {
      "default:r", "/default:r", "r", "default:r/default:l", "default:r/default:l[2]", "default:r/default:l[3]",
      "default:r/default:l/default:e", "default:r/default:l[1]/default:e[3]", "default:r/default:l[1]/t:e[1]",
      "default:r/default:l[1]/default:e[2]/default:v", "default:r/default:l/default:e/default:v[2]",
      "default:r/default:l[2]/e", "default:r/default:l[2]/e/v", "default:r/default:l[2]/default:e[1]",
      "default:r/default:l[1]/@a", "default:r/default:l[1]/@t:a", "default:r/default:l/@a", "default:r/default:l[1]/@b",
      "default:r/default:l[1]/default:e[0]", "default:r/default:l[1]/default:e[999999999]", "/default:r/default:l[01]",
      "//@a", "//@b", "//@t:a",
      "//*[local-name()='e']", "//*[local-name()=\"v\"]", "//*[local-name()='r']", "//*[local-name()='t:e']",
      "//*[local-name()='none']", "//*[local-name()='e' ]", "//*[local-name()='e'][2]",
  };
  // Runs each path four times, with fast paths on and off and from the document and the root
  // element. It captures the document by reference, so each call sees the edits made since the
  // last one, and it leaves fast paths switched off when it returns.
  auto compare = [&](const char* aStage) {
    for (const std::string& p : paths) {
      doc.SetFastPositionPaths(true);
      const xml::TXmlNodeList fast = doc.SelectNodes(p);
      const xml::TXmlNodeList fastFromRoot = doc.DocumentElement().SelectNodes(p);
      doc.SetFastPositionPaths(false);
      const xml::TXmlNodeList slow = doc.SelectNodes(p);
      const xml::TXmlNodeList slowFromRoot = doc.DocumentElement().SelectNodes(p);
      // Equal lengths are required before the items are compared by index. ASSERT leaves only this
      // lambda, so the later stages still run.
      ASSERT_EQ(fast.Length(), slow.Length()) << aStage << ": " << p;
      for (int i = 0; i < fast.Length(); ++i) EXPECT_TRUE(fast.Item(i) == slow.Item(i)) << aStage << ": " << p << " #" << i;
      ASSERT_EQ(fastFromRoot.Length(), slowFromRoot.Length()) << aStage << ": relative " << p;
      for (int i = 0; i < fastFromRoot.Length(); ++i) EXPECT_TRUE(fastFromRoot.Item(i) == slowFromRoot.Item(i)) << aStage << ": " << p;
    }
  };
  compare("loaded");
  // Switches fast paths back on after the comparison, so the two lists edited below are themselves
  // found that way.
  doc.SetFastPositionPaths(true);
  TXmlNode l1 = doc.SelectSingleNode("default:r/default:l[1]");
  TXmlNode l2 = doc.SelectSingleNode("default:r/default:l[2]");
  l1.AppendChild(doc.CreateElement("e", "urn:n")).AppendChild(doc.CreateElement("v", "urn:n"));
  compare("appended");
  l2.AppendChild(doc.SelectSingleNode("default:r/default:l[1]/default:e[2]"));  // moved between parents
  compare("moved");
  // Any structure kept for fast selection has to follow this change: the elements after the
  // removed one move down by one position.
  l1.RemoveChild(doc.SelectSingleNode("default:r/default:l[1]/default:e[1]"));
  compare("removed");
  doc.SelectSingleNode("default:r/default:l[1]/default:e[1]").SetText("text");
  compare("text replaced");
  // Gives default:l[3] its first match; at the earlier stages that path was compared on an empty
  // result. The new e has no namespace, so it must not match default:e.
  doc.DocumentElement().AppendChild(doc.CreateElement("l", "urn:n")).AppendChild(doc.CreateElement("e"));
  compare("new list");
  EXPECT_THROW(doc.SelectNodes("default:r/undeclared:l"), EXmlError);
  // A prefix bound to the empty namespace selects what the general evaluator says.
  doc.SetSelectionNamespaces("xmlns:default=\"urn:n\" xmlns:none=\"\"");
  doc.SetFastPositionPaths(true);
  // The count is taken before the switch is turned off, because the setting belongs to the
  // document and not to the single call.
  const int fast = doc.SelectNodes("default:r/default:l[2]/none:e").Length();
  doc.SetFastPositionPaths(false);
  EXPECT_EQ(fast, doc.SelectNodes("default:r/default:l[2]/none:e").Length());
}

TEST(XmlDomLoad, MutatedTextsLoadOrFailCleanly) {
  const std::string seeds[] = {
      "<?xml version=\"1.0\"?><r xmlns=\"urn:d\" xmlns:t=\"urn:t\" t:a=\"1\"><t:c>x<![CDATA[<y>]]></t:c><!--n--><d/></r>",
      "<!DOCTYPE r [<!ENTITY e \"v&#38;w\"><!ATTLIST r a CDATA 'z'>]><r>&e;&amp;&#231;</r>",
      "<a><b c='1'>text \xC3\xA7</b><?p i?><b/></a>",
  };
  // Mostly markup characters, which are likely to break or reshape the structure. The last two
  // bytes form one UTF-8 character, and since they are picked singly they can also produce invalid
  // sequences.
  const std::string alphabet = "<>/&;:=\"' !?[]-#xa\r\n\xC3\xA7";
  // The standard fixes the numbers mt19937 produces for a seed, and plain remainders are used in
  // place of a distribution, whose results may differ between libraries.
  std::mt19937 rng(20261222);
  int loaded = 0, failed = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string text = seed;
      const int edits = 1 + static_cast<int>(rng() % 3);
      // Erasing can shorten the text, and the check for an empty one also keeps the remainder
      // below from dividing by zero.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t pos = rng() % text.size();
        const char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
          case 0: text[pos] = c; break;
          case 1: text.insert(pos, 1, c); break;
          default: text.erase(pos, 1);
        }
      }
      TXmlDocument doc;
      if (!doc.LoadXml(text)) {
        ++failed;
        EXPECT_FALSE(doc.ParseError().Reason.empty()) << text;
        continue;
      }
      ++loaded;
      // The result is not used: selecting all nodes, attributes and namespaces of an odd but
      // accepted document just must not raise.
      doc.SelectNodes("//node() | //@* | //namespace::*");
      const std::string once = doc.Xml();
      TXmlDocument again;
      ASSERT_TRUE(again.LoadXml(once)) << text << "\n" << once << "\n" << again.ParseError().Reason;
      // Compares the second writing with the first and not with the input, since loading may drop
      // blanks and the encoding. Once written, the text must no longer change.
      EXPECT_EQ(again.Xml(), once) << text;
    }
  }
  // Both counts must be above zero, or one branch of the loop would have checked nothing.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

// Views answer what handles answer, for every kind of node a loaded document
// holds: a walk of both side by side over namespaces, attributes, CDATA,
// entity references, comments and processing instructions.
TEST(XmlDomNode, ViewsAnswerAsHandles) {
  TXmlDocument doc;
  Loaded(doc,
         "<!DOCTYPE r [<!ENTITY e \"ent\">]><r xmlns=\"urn:d\" xmlns:t=\"urn:t\" t:at=\"v1\" plain=\"\" q=\"a&amp;b\">"
         "<t:c>x<![CDATA[<y>]]>z</t:c><d>w</d><e>&e;!</e><f/><g><![CDATA[only]]></g><!--note--><?go now?>"
         "<h xmlns=\"\" k=\"1\"><i>1</i><i/></h></r>");
  int nodes = 0;
  // A stack of matching pairs replaces recursion. It starts from the document node, and each round
  // pushes the children of one pair, so handle and view always stand on the same node.
  std::vector<std::pair<TXmlNode, xml::TXmlNodeView>> pending{{doc.DocumentNode(), xml::TXmlNodeView(doc.DocumentNode())}};
  while (!pending.empty()) {
    // The pair is copied out before pop_back destroys the element it came from.
    auto [node, view] = pending.back();
    pending.pop_back();
    ++nodes;
    const std::string where = node.NodeName();
    ASSERT_TRUE(static_cast<bool>(view)) << where;
    EXPECT_EQ(view.NodeType(), node.NodeType()) << where;
    EXPECT_EQ(std::string(view.LocalName()), node.LocalName()) << where;
    EXPECT_EQ(view.Text(), node.Text()) << where;
    EXPECT_EQ(view.TextIsEmpty(), node.Text().empty()) << where;
    EXPECT_EQ(view.HasChildNodes(), node.HasChildNodes()) << where;
    EXPECT_EQ(view.HasAttributes(), node.Attributes().Length() > 0) << where;
    // attributes: the declarations first, then the others
    std::vector<std::string> fromHandle, fromView;
    for (const TXmlNode& a : node.Attributes()) fromHandle.push_back(a.LocalName() + "=" + a.Text());
    // The handle names a default declaration "xmlns", whereas the view gives an empty prefix, so
    // the empty one is translated before the lists are compared. Views keep declarations apart
    // from attributes; joining them in this order gives the order of the handle's map.
    for (const auto& [prefix, uri] : view.Declarations())
      fromView.push_back((prefix.empty() ? std::string("xmlns") : std::string(prefix)) + "=" + std::string(uri));
    for (xml::TXmlNodeView a = view.FirstAttribute(); a; a = a.NextAttribute()) {
      EXPECT_EQ(a.NodeType(), TXmlNodeType::Attribute);
      EXPECT_EQ(a.TextIsEmpty(), a.Text().empty());
      // Attributes are chained through NextAttribute only; asking one for its next sibling gives a
      // null view.
      EXPECT_FALSE(a.NextSibling());
      fromView.push_back(std::string(a.LocalName()) + "=" + a.Text());
    }
    EXPECT_EQ(fromView, fromHandle) << where;
    TXmlNode c = node.FirstChild();
    xml::TXmlNodeView v = view.FirstChild();
    // The loop runs by the handle. A view that ends too soon is pushed as null and fails the check
    // at the top of a later round, and one with children left over fails the check after the loop.
    for (; c; c = c.NextSibling(), v = v.NextSibling()) pending.emplace_back(c, v);
    EXPECT_FALSE(v) << where;  // as many children
  }
  EXPECT_GT(nodes, 20);
  EXPECT_FALSE(xml::TXmlNodeView(TXmlNode()));
  EXPECT_EQ(xml::TXmlNodeView().NodeType(), TXmlNodeType::Invalid);
}

// Elements of a parsed tree are written by the DOM's own walk as libxml2's
// serialiser writes them: every element of documents holding every kind of
// node and escape, and of mutated ones.
TEST(XmlDomSerialise, DirectWritingAgreesWithTheSerialiser) {
  std::vector<std::string> texts = {
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"ent\">]><r xmlns=\"urn:d\" xmlns:t=\"urn:t\" "
      "xmlns:q=\"urn:q\" xmlns:b='urn:b' t:at=\"v1\" plain=\"\" q=\"a&amp;b&lt;&gt;&quot;'&#9;&#10;&#13;x\" "
      "ent=\"x&e;y\"><t:c>x<![CDATA[<y>&]]>z</t:c><d>w &amp; &lt;&gt; &#13; \xC3\xA7\xF0\x9F\x98\x80</d><e>&e;!</e>"
      "<f/><g><![CDATA[]]></g><!--note--><!----><?go now?><?bare?><h xmlns=\"\" k=\"1\"><i>1</i><i/>"
      "<t:j xml:space=\"preserve\">  </t:j></h><q:k b:x=\"1\"/></r>",
      "<a><b c='1'>text \xC3\xA7</b><?p i?><b/></a>",
  };
  std::mt19937 rng(20261225);
  const std::string alphabet = "<>/&;:=\"' !?[]-#xa\r\n\t";
  for (int round = 0; round < 600; ++round) {
    // Mutations start from one of the two texts above, not from earlier mutants, although the
    // results go into the same list. Even rounds change the first text once, odd rounds the second
    // text twice.
    std::string text = texts[static_cast<size_t>(round) % 2];
    for (int e = 0; e < 1 + round % 2; ++e) {
      const size_t pos = rng() % text.size();
      const char c = alphabet[rng() % alphabet.size()];
      if (rng() % 2) text.insert(pos, 1, c);
      else text[pos] = c;
    }
    texts.push_back(text);
  }
  int elements = 0;
  for (const std::string& text : texts) {
    TXmlDocument doc;
    // Mutants that do not load have no tree to write and are skipped; the count after the loop
    // makes sure that enough elements were still compared.
    if (!doc.LoadXml(text)) continue;
    for (const TXmlNode& e : doc.SelectNodes("//*")) {
      // The same element of the same tree is written twice, with only this setting changed
      // between, so a difference can come only from the writers.
      doc.SetDirectWriting(true);
      const std::string direct = e.Xml();
      doc.SetDirectWriting(false);
      ASSERT_EQ(direct, e.Xml()) << text;
      ++elements;
    }
  }
  EXPECT_GT(elements, 500);
  // A parsed tree changed through the DOM: new elements, texts, attributes,
  // a CDATA section holding its own end marker, a comment.
  TXmlDocument doc;
  Loaded(doc, "<r xmlns=\"urn:d\" xmlns:t=\"urn:t\"><a>x</a></r>");
  TXmlNode r = doc.DocumentElement();
  TXmlNode b = r.AppendElement("t:b", "urn:t");
  // The value holds the characters that need care in an attribute: a double quote, markup
  // characters, tab, carriage return and line feed.
  b.SetAttribute("v", "\"<&>\t\r\n'");
  // A CDATA section cannot contain its own end marker, so a writer has to break this content up.
  // Both writers must do it in the same way.
  b.AppendChild(doc.CreateCDATASection("one]]>two]]>"));
  b.AppendChild(doc.CreateTextNode("a\rb<c>&"));
  b.AppendChild(doc.CreateComment(" c "));
  r.AppendElement("n", "urn:other").SetText("\xC3\xA7");
  r.AppendChild(doc.CreateElement("plain"));
  doc.SelectSingleNode("//*[local-name()='a']").SetText("y & z");
  for (const TXmlNode& e : doc.SelectNodes("//*")) {
    doc.SetDirectWriting(true);
    const std::string direct = e.Xml();
    doc.SetDirectWriting(false);
    EXPECT_EQ(direct, e.Xml());
  }
}

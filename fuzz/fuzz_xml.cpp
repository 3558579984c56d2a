// Fuzzes XML loading. The first line of the input is an XPath expression, the
// rest a document. The document is loaded with and without the document type
// ban and with white space kept or dropped; a loaded document is walked node
// by node, serialised, and its serialised form must load again. The XPath is
// then selected on it. IsWellFormedXml reads the same text.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "platform/xml/XmlDom.h"
#include "xsd/kvoNFSeXmlUtils.h"

namespace {

size_t Walk(const xml::TXmlNode& aNode) {
  size_t n = 1;
  (void)aNode.NodeName();
  (void)aNode.LocalName();
  (void)aNode.NamespaceURI();
  (void)aNode.NodeValue();
  for (const xml::TXmlNode& a : aNode.Attributes()) {
    (void)a.NodeName();
    (void)a.Text();
  }
  for (xml::TXmlNode c = aNode.FirstChild(); c; c = c.NextSibling()) n += Walk(c);
  return n;
}

void Load(const std::string& aDoc, const std::string& aXPath, bool aProhibitDTD, bool aPreserve) {
  xml::TXmlDocument doc;
  doc.SetProhibitDTD(aProhibitDTD);
  doc.SetPreserveWhiteSpace(aPreserve);
  if (!doc.LoadXml(aDoc)) return;
  const xml::TXmlNode root = doc.DocumentElement();
  if (root) (void)Walk(root);
  const std::string saved = doc.Xml();
  xml::TXmlDocument again;
  again.SetPreserveWhiteSpace(aPreserve);
  if (!again.LoadXml(saved)) {
    std::fprintf(stderr, "serialised document does not load again: %s\n", again.ParseError().Reason.c_str());
    std::abort();
  }
  if (root && !aXPath.empty()) vxfuzz::Guard("xpath", [&] {
    for (const xml::TXmlNode& n : root.SelectNodes(aXPath)) (void)n.Xml();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string xpath;
  const std::string doc = vxfuzz::SplitFirstLine(vxfuzz::Text(aData, aSize), xpath);
  vxfuzz::Guard("xml", [&] {
    Load(doc, xpath, false, false);
    Load(doc, xpath, true, true);
    (void)kvo::IsWellFormedXml(doc);
  });
  return 0;
}

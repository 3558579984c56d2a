/*
 * Wraps one owned DOM document: text is loaded into it, then XPath expressions run over the whole
 * of it. The single-node and node-list results are remembered in separate fields, so one kind of
 * selection leaves the other's result alone. Prefixes must be declared through AddNameSpace before
 * an expression uses them.
 */
#include "xsd/kvoNFSeXmlUtils.h"

#include "platform/rtl/Exception.h"

namespace kvo {

// ------------------------------------------------------------ TkvoCustomXML

TkvoCustomXML::TkvoCustomXML(rtl::TComponent* aOwner)
    : rtl::TComponent(aOwner), fXML(std::make_unique<xml::TXmlDocument>()) {
  // Set explicitly so that SetXml accepts a DOCTYPE, for which IsWellFormedXml answers false.
  fXML->SetProhibitDTD(false);
}

TkvoCustomXML::~TkvoCustomXML() = default;

std::string TkvoCustomXML::GetFileName() const { return {}; }

std::string TkvoCustomXML::GetXml() const { return fXML->Xml(); }

void TkvoCustomXML::SetXml(const std::string& aXml) {
  // LoadXml reports failure through its result, so the exception is built here from the document's
  // own parse error.
  if (!fXML->LoadXml(aXml)) {
    const xml::TXmlParseError& e = fXML->ParseError();
    // The platform's base class on purpose: callers tell it from the system's own errors.
    throw rtl::Exception("could not load xml " + e.Reason + " [" + e.SrcText + "]");
  }
}

void TkvoCustomXML::AddNameSpace(const std::string& aNS) { fXML->SetSelectionNamespaces(aNS); }

// ---------------------------------------------------------------- TkvoXPath

TkvoXPath::TkvoXPath(rtl::TComponent* aOwner) : TkvoCustomXML(aOwner) {}

xml::TXmlNode TkvoXPath::GetSelectedNode() const { return FSelectedNode; }

xml::TXmlNodeList TkvoXPath::GetSelectedNodes() const { return FSelectedNodes; }

void TkvoXPath::SetSelectedNode(const xml::TXmlNode& aNode) { FSelectedNode = aNode; }

// Starts at the document node, not the root element: for <a/><!--x--> the answer can be the
// comment.
xml::TXmlNode TkvoXPath::GetLastNode() const { return fXML->DocumentNode().LastChild(); }

void TkvoXPath::SetSelectedNodes(const xml::TXmlNodeList& aNodes) { FSelectedNodes = aNodes; }

bool TkvoXPath::SelectSingleNode(const std::string& aXPath) {
  // Assigned even on a miss, so a failed search discards the previously remembered node.
  FSelectedNode = fXML->SelectSingleNode(aXPath);
  return !FSelectedNode.IsNull();
}

bool TkvoXPath::SelectNodes(const std::string& aXPath) {
  FSelectedNodes = fXML->SelectNodes(aXPath);
  return FSelectedNodes.Length() > 0;
}

// ------------------------------------------------------------------ helpers

bool IsWellFormedXml(const std::string& aText) {
  xml::TXmlDocument doc;
  doc.SetProhibitDTD(true);
  return doc.LoadXml(aText);
}

}  // namespace kvo

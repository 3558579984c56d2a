// kvoNFSeXsdCustomDataset, schema index: the lookups the walk makes for every
// element (definitions by name, many-to-many partners, maxLength facets) read
// from an index built once per loaded schema instead of running an XPath
// selection over the document each time. Each lookup answers exactly what its
// selection answers; SetUseSchemaIndex(false) runs the selections instead.
#include "platform/rtl/SysUtils.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdCustomDatasetNames.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo {

namespace {
// Is aNode an element of the XML Schema namespace with local name aLocalName.
bool IsXsd(const xml::TXmlNode& aNode, const char* aLocalName) {
  return aNode.NodeType() == xml::TXmlNodeType::Element && aNode.LocalName() == aLocalName &&
         aNode.NamespaceURI() == kXmlSchemaNamespace;
}

// Visits the descendants of aNode in document order until aVisit answers true;
// answers the node it stopped at, or null.
template <class TVisit>
xml::TXmlNode FindDescendant(const xml::TXmlNode& aNode, TVisit aVisit) {
  std::vector<xml::TXmlNode> stack;
  for (xml::TXmlNode c = aNode.LastChild(); c; c = c.PreviousSibling()) stack.push_back(c);
  while (!stack.empty()) {
    xml::TXmlNode n = std::move(stack.back());
    stack.pop_back();
    if (n.NodeType() != xml::TXmlNodeType::Element) continue;
    if (aVisit(n)) return n;
    for (xml::TXmlNode c = n.LastChild(); c; c = c.PreviousSibling()) stack.push_back(c);
  }
  return xml::TXmlNode();
}

constexpr const char* kTopLevelSelections[3] = {"xsd:schema/xsd:simpleType[@name=",
                                                "xsd:schema/xsd:complexType[@name=",
                                                "xsd:schema/xsd:element[@name="};
constexpr const char* kTopLevelNames[3] = {"simpleType", "complexType", "element"};
}  // namespace

void TkvoCustomXsdDataset::SetUseSchemaIndex(bool aValue) {
  FUseSchemaIndex = aValue;
  FSchemaIndexes.clear();
  FFoundReferences.clear();
}

const TkvoCustomXsdDataset::TSchemaIndex& TkvoCustomXsdDataset::IndexOf(const TkvoXmlSchema& aSchema) const {
  auto& slot = FSchemaIndexes[&aSchema];
  if (slot) return *slot;
  slot = std::make_unique<TSchemaIndex>();
  const xml::TXmlNode root = aSchema.Document().DocumentElement();
  if (!root || !IsXsd(root, "schema")) return *slot;
  for (xml::TXmlNode c = root.FirstChild(); c; c = c.NextSibling()) {
    if (c.NodeType() != xml::TXmlNodeType::Element) continue;
    const std::string ln = c.LocalName();
    int kind = 0;
    while (kind < 3 && ln != kTopLevelNames[kind]) ++kind;
    if (kind == 3 || c.NamespaceURI() != kXmlSchemaNamespace) continue;
    if (c.HasAttribute("name")) slot->TopLevel[kind].emplace(c.GetAttribute("name"), c);
  }
  // What "/xsd:schema//xsd:complexType[@name]" selects, in document order.
  FindDescendant(root, [&](const xml::TXmlNode& n) {
    if (IsXsd(n, "complexType") && n.HasAttribute("name")) slot->ComplexTypes[n.GetAttribute("name")].push_back(n);
    return false;
  });
  return *slot;
}

xml::TXmlNode TkvoCustomXsdDataset::FindTopLevel(const TkvoXmlSchema& aSchema, int aKind,
                                                 const std::string& aName) const {
  if (!FUseSchemaIndex)
    return SelectInSchema(aSchema, kTopLevelSelections[aKind] + XsdQuoteXPathLiteral(aName) + "]");
  const auto& map = IndexOf(aSchema).TopLevel[aKind];
  const auto it = map.find(aName);
  return it == map.end() ? xml::TXmlNode() : it->second;
}

xml::TXmlNode TkvoCustomXsdDataset::FindElementInComplexType(const TkvoXmlSchema& aSchema, const std::string& aType,
                                                             const std::string& aOwnerName) const {
  if (!FUseSchemaIndex)
    return SelectInSchema(aSchema, "/xsd:schema//xsd:complexType[@name=" + XsdQuoteXPathLiteral(aType) +
                                       "]//xsd:element[@name=" + XsdQuoteXPathLiteral(aOwnerName) + "]");
  TSchemaIndex& index = const_cast<TSchemaIndex&>(IndexOf(aSchema));
  auto cached = index.ElementsOfType.find(aType);
  if (cached == index.ElementsOfType.end()) {
    cached = index.ElementsOfType.emplace(aType, std::unordered_map<std::string, xml::TXmlNode>()).first;
    const auto types = index.ComplexTypes.find(aType);
    if (types != index.ComplexTypes.end()) {
      // Complex types in document order, each searched in document order: the
      // first element of a name is the first in document order (a nested type
      // lies inside the outer one, whose search already met its elements).
      for (const xml::TXmlNode& type : types->second)
        FindDescendant(type, [&](const xml::TXmlNode& n) {
          if (IsXsd(n, "element") && n.HasAttribute("name")) cached->second.emplace(n.GetAttribute("name"), n);
          return false;
        });
    }
  }
  const auto found = cached->second.find(aOwnerName);
  return found == cached->second.end() ? xml::TXmlNode() : found->second;
}

int TkvoCustomXsdDataset::GetMaxLength(const xml::TXmlNode& aNode) const {
  if (!FUseFieldLength) return 255;
  std::string value;
  bool found = false;
  if (FUseSchemaIndex) {
    // The first maxLength of any namespace below aNode that has a value attribute.
    found = static_cast<bool>(FindDescendant(aNode, [&](const xml::TXmlNode& n) {
      if (n.LocalName() != "maxLength") return false;
      const xml::TXmlNode attr = n.Attributes().GetQualifiedItem("value", std::string());
      if (!attr) return false;
      value = attr.Text();
      return true;
    }));
  } else {
    const xml::TXmlNode facet = aNode.SelectSingleNode(".//*[local-name()=\"maxLength\"]/@value");
    found = static_cast<bool>(facet);
    if (found) value = facet.Text();
  }
  return found ? rtl::StrToInt(value) : 255;
}

}  // namespace kvo

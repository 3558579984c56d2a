// kvoNFSeXsdCustomDataset, XML reader half.
#include "engines/kvoNFSeXsdCustomDatasetXmlReader.h"

#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoHelmUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"

namespace kvo {

namespace {

std::string Join(const std::string& aXPath, const std::string& aStep) {
  return aXPath.empty() ? aStep : aXPath + "/" + aStep;
}

// Deepest element nesting the walk follows; the DOM loads deeper documents,
// and a walk without a bound would end in a stack overflow.
constexpr int kMaxDepth = 2000;

bool IsAttributeNode(const xml::TXmlNode& aNode) { return aNode.NodeType() == xml::TXmlNodeType::Attribute; }

}  // namespace

TKvoConvertXMLToDataSet::TKvoConvertXMLToDataSet(TkvoCustomXsdDataset* aCustomXsdDataset)
    : TkvoConvertFactory(aCustomXsdDataset),
      FXml(std::make_unique<TkvoXPath>()),
      FUtils(std::make_unique<TkvoHelmUtils>()) {}

TKvoConvertXMLToDataSet::~TKvoConvertXMLToDataSet() = default;

void TKvoConvertXMLToDataSet::SetFileName(const std::string& aValue) {
  TkvoConvertFactory::SetFileName(aValue);
  if (!aValue.empty()) FXml->SetXml(FUtils->LoadFromFile(aValue));
}

void TKvoConvertXMLToDataSet::SetFileContent(const std::string& aValue) {
  TkvoConvertFactory::SetFileContent(aValue);
  if (!aValue.empty()) FXml->SetXml(aValue);
}

void TKvoConvertXMLToDataSet::BuildLookups() {
  FDataSetByXPath.clear();
  FDataSetByName.clear();
  FFieldByXPath.clear();
  TkvoXsdDatasetList& list = GetCustomXsdDataSet()->DataSetList();
  for (int i = 0; i < list.Count(); ++i) {
    TKvoXSDClientDataSet* d = list.Items(i);
    if (d->XPath().empty()) FDataSetByName.emplace(d->Name(), i);
    else FDataSetByXPath.emplace(d->XPath(), i);
  }
}

TKvoXSDClientDataSet* TKvoConvertXMLToDataSet::FindDataSetForNode(const std::string& aName,
                                                                 const std::string& aXPath) {
  TkvoXsdDatasetList& list = GetCustomXsdDataSet()->DataSetList();
  if (!FUseLookupIndex) {
    for (int i = 0; i < list.Count(); ++i) {
      TKvoXSDClientDataSet* d = list.Items(i);
      if (d->XPath().empty() ? d->Name() == aName : d->XPath() == aXPath) return d;
    }
    return nullptr;
  }
  int best = -1;
  auto x = FDataSetByXPath.find(aXPath);
  if (x != FDataSetByXPath.end()) best = x->second;
  auto n = FDataSetByName.find(aName);
  if (n != FDataSetByName.end() && (best < 0 || n->second < best)) best = n->second;
  return best < 0 ? nullptr : list.Items(best);
}

db::TField* TKvoConvertXMLToDataSet::FieldOf(TKvoXSDClientDataSet* aDataSet, const std::string& aXPath) {
  if (!FUseLookupIndex) return aDataSet->FindFieldByXPath(aXPath);
  auto it = FFieldByXPath.find(aDataSet);
  if (it == FFieldByXPath.end()) {
    std::unordered_map<std::string, db::TField*> index;
    for (db::TField* f : aDataSet->Fields()) {
      auto* x = dynamic_cast<IkvoXSDField*>(f);
      if (!x) return aDataSet->FindFieldByXPath(aXPath);  // raises the interface error
      const rtl::TStringList& paths = x->GetXPath();
      for (int i = 0; i < paths.Count(); ++i) index.emplace(rtl::AnsiLowerCase(paths.Strings(i)), f);
    }
    it = FFieldByXPath.emplace(aDataSet, std::move(index)).first;
  }
  auto f = it->second.find(rtl::AnsiLowerCase(aXPath));
  return f == it->second.end() ? nullptr : f->second;
}

bool TKvoConvertXMLToDataSet::HasNoElementChildren(const xml::TXmlNode& aNode) const {
  for (const xml::TXmlNode& c : aNode.ChildNodes()) {
    const xml::TXmlNodeType t = c.NodeType();
    if (t == xml::TXmlNodeType::Element || t == xml::TXmlNodeType::Attribute) return false;
  }
  return true;
}

void TKvoConvertXMLToDataSet::PopulaDataSet() {
  TkvoCustomXsdDataset* tree = GetCustomXsdDataSet();
  if (!tree || tree->DataSetList().Count() == 0) throw EkvoXSDException("Dataset ainda não foi criado");
  if (FXml->Xml().empty()) throw EkvoXSDException("XML está vazio.");
  FXml->SelectSingleNode("*");
  const xml::TXmlNode root = FXml->SelectedNode();
  if (!tree->DsPrincipal() || root.LocalName() != tree->DsPrincipal()->Name())
    throw EkvoXSDEmptyParent("Estrutura do XML não corresponde à estrutura da lista de datasets gerada");
  BuildLookups();
  FDsAtual = nullptr;
  FDepth = 0;
  try {
    ReadNode(root, root.LocalName());
  } catch (...) {
    FDsAtual = nullptr;
    throw;
  }
  FDsAtual = nullptr;
}

void TKvoConvertXMLToDataSet::ReadNode(const xml::TXmlNode& aNode, const std::string& aXPath) {
  if (!aNode) return;
  struct TDepth {
    int& FDepth;
    explicit TDepth(int& aDepth) : FDepth(aDepth) {
      if (++FDepth > kMaxDepth)
        throw EkvoXSDException::CreateFmt("XML com mais de %d níveis de aninhamento.", kMaxDepth);
    }
    ~TDepth() { --FDepth; }
  } depth(FDepth);
  const bool attribute = IsAttributeNode(aNode);
  // An attribute holds its value directly; an empty one adds nothing, like an empty element.
  if (attribute ? aNode.Text().empty() : (!aNode.HasChildNodes() && aNode.Attributes().Length() == 0)) return;

  const std::string name = aNode.LocalName();
  TKvoXSDClientDataSet* ds = FindDataSetForNode(name, aXPath);
  if (ds) {
    TKvoXSDClientDataSet* saved = FDsAtual;
    FDsAtual = ds;
    ds->Append();
    for (const xml::TXmlNode& a : aNode.Attributes()) ReadNode(a, Join(aXPath, "@" + a.LocalName()));
    if (HasNoElementChildren(aNode) && name == ds->Name()) {
      if (db::TField* f = ds->FindField(name)) f->SetText(aNode.Text());
    } else {
      for (const xml::TXmlNode& c : aNode.ChildNodes()) ReadNode(c, Join(aXPath, c.LocalName()));
    }
    ds->Post();
    FDsAtual = saved;
    return;
  }
  if (attribute || HasNoElementChildren(aNode)) {
    if (!FDsAtual) return;
    db::TField* f = FieldOf(FDsAtual, aXPath);
    if (!f) return;
    f->SetText(aNode.Text());
    const xml::TXmlNode first = aNode.FirstChild();
    if (first && first.NodeType() == xml::TXmlNodeType::CData) f->SetText("<![CDATA[" + f->Text() + "]]>");
    return;
  }
  for (const xml::TXmlNode& c : aNode.ChildNodes()) ReadNode(c, Join(aXPath, c.LocalName()));
  if (!FDsAtual) return;
  for (const xml::TXmlNode& a : aNode.Attributes()) {
    if (db::TField* f = FieldOf(FDsAtual, aXPath + "/@" + a.LocalName())) f->SetText(a.Text());
  }
}

}  // namespace kvo

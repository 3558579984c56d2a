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
      FUtils(std::make_unique<TkvoHelmUtils>()) {
  // No provider sends a document type declaration; one in an answer could
  // only declare entities, whose expansion a hostile answer can blow up.
  FXml->Document().SetProhibitDTD(true);
}

void TKvoConvertXMLToDataSet::LoadDocument(const std::string& aText) {
  try {
    FXml->SetXml(aText);
  } catch (const rtl::Exception&) {
    const xml::TXmlParseError& e = FXml->Document().ParseError();
    if (e.DocumentTypeRefused)
      throw EkvoXSDException::CreateFmt(
          "XML com declaração de tipo de documento (DOCTYPE) não é aceito (linha %d).", e.Line);
    throw;
  }
}

TKvoConvertXMLToDataSet::~TKvoConvertXMLToDataSet() = default;

void TKvoConvertXMLToDataSet::SetFileName(const std::string& aValue) {
  TkvoConvertFactory::SetFileName(aValue);
  if (!aValue.empty()) LoadDocument(FUtils->LoadFromFile(aValue));
}

void TKvoConvertXMLToDataSet::SetFileContent(const std::string& aValue) {
  TkvoConvertFactory::SetFileContent(aValue);
  if (!aValue.empty()) LoadDocument(aValue);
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
  try {
    ReadNode(root, root.LocalName());
  } catch (...) {
    FDsAtual = nullptr;
    throw;
  }
  FDsAtual = nullptr;
}

// The walk keeps its own stack of the elements whose children are being read
// (and one path text that grows and shrinks with it), so the depth of the
// document never becomes depth of the machine stack.
void TKvoConvertXMLToDataSet::ReadNode(const xml::TXmlNode& aNode, const std::string& aXPath) {
  struct TFrame {
    xml::TXmlNode Node;
    xml::TXmlNode Next;            // the next child to read
    std::size_t PathLength;        // length of the node's path in `path`
    TKvoXSDClientDataSet* DataSet; // the record this element stands for, or none (a grouping element)
    TKvoXSDClientDataSet* Saved;   // the current dataset before it
  };
  std::vector<TFrame> stack;
  std::string path = aXPath;

  auto depthCheck = [](int aDepth) {
    if (aDepth > kMaxDepth) throw EkvoXSDException::CreateFmt("XML com mais de %d níveis de aninhamento.", kMaxDepth);
  };
  // A leaf element or an attribute: the field of the current dataset with its path.
  auto leaf = [&](const xml::TXmlNode& aLeaf) {
    if (!FDsAtual) return;
    db::TField* f = FieldOf(FDsAtual, path);
    if (!f) return;
    f->SetText(aLeaf.Text());
    const xml::TXmlNode first = aLeaf.FirstChild();
    if (first && first.NodeType() == xml::TXmlNodeType::CData) f->SetText("<![CDATA[" + f->Text() + "]]>");
  };
  // An attribute of a dataset element, at nesting level aDepth. Its path may
  // name a dataset (one with a name and no XPath): a record of it then holds
  // the attribute's value in its field of the same name, if it has one.
  auto attributeOf = [&](const xml::TXmlNode& aAttribute, int aDepth) {
    depthCheck(aDepth);
    if (aAttribute.Text().empty()) return;
    const std::string name = aAttribute.LocalName();
    if (TKvoXSDClientDataSet* ds = FindDataSetForNode(name, path)) {
      TKvoXSDClientDataSet* saved = FDsAtual;
      FDsAtual = ds;
      ds->Append();
      if (name == ds->Name()) {
        if (db::TField* f = ds->FindField(name)) f->SetText(aAttribute.Text());
      }
      ds->Post();
      FDsAtual = saved;
      return;
    }
    leaf(aAttribute);
  };
  // Reads one node whose path is `path` at nesting level aDepth; an element
  // whose children are to be read is pushed instead.
  auto visit = [&](const xml::TXmlNode& aVisited, int aDepth) {
    if (!aVisited) return;
    depthCheck(aDepth);
    const bool attribute = IsAttributeNode(aVisited);
    // An attribute holds its value directly; an empty one adds nothing, like an empty element.
    if (attribute ? aVisited.Text().empty() : (!aVisited.HasChildNodes() && aVisited.Attributes().Length() == 0))
      return;
    const std::string name = aVisited.LocalName();
    TKvoXSDClientDataSet* ds = FindDataSetForNode(name, path);
    if (ds) {
      TKvoXSDClientDataSet* saved = FDsAtual;
      FDsAtual = ds;
      ds->Append();
      const std::size_t length = path.size();
      for (const xml::TXmlNode& a : aVisited.Attributes()) {
        path = Join(path, "@" + a.LocalName());
        attributeOf(a, aDepth + 1);
        path.resize(length);
      }
      if (HasNoElementChildren(aVisited) && name == ds->Name()) {
        if (db::TField* f = ds->FindField(name)) f->SetText(aVisited.Text());
        ds->Post();
        FDsAtual = saved;
        return;
      }
      stack.push_back({aVisited, aVisited.FirstChild(), length, ds, saved});
      return;
    }
    if (attribute || HasNoElementChildren(aVisited)) {
      leaf(aVisited);
      return;
    }
    stack.push_back({aVisited, aVisited.FirstChild(), path.size(), nullptr, nullptr});
  };

  visit(aNode, 1);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    path.resize(top.PathLength);
    if (top.Next) {
      const xml::TXmlNode child = top.Next;
      top.Next = child.NextSibling();
      const int depth = static_cast<int>(stack.size()) + 1;
      path = Join(path, child.LocalName());
      visit(child, depth);  // may push: `top` is not used after this
      continue;
    }
    const TFrame done = top;
    stack.pop_back();
    if (done.DataSet) {
      done.DataSet->Post();
      FDsAtual = done.Saved;
    } else if (FDsAtual) {
      for (const xml::TXmlNode& a : done.Node.Attributes()) {
        if (db::TField* f = FieldOf(FDsAtual, path + "/@" + a.LocalName())) f->SetText(a.Text());
      }
    }
  }
}

}  // namespace kvo

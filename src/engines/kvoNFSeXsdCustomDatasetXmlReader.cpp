// kvoNFSeXsdCustomDataset, XML reader half.
#include "engines/kvoNFSeXsdCustomDatasetXmlReader.h"

#include <deque>

#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoHelmUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"

namespace kvo {

namespace {

// Deepest element nesting the walk follows; the DOM loads deeper documents,
// and a walk without a bound would end in a stack overflow.
constexpr int kMaxDepth = 2000;

}  // namespace

TKvoConvertXMLToDataSet::TKvoConvertXMLToDataSet(TkvoCustomXsdDataset* aCustomXsdDataset)
    : TkvoConvertFactory(aCustomXsdDataset),
      FXml(std::make_unique<TkvoXPath>()),
      FUtils(std::make_unique<TkvoHelmUtils>()) {
  // No provider sends a document type declaration; one in an answer could
  // only declare entities, whose expansion a hostile answer can blow up.
  FXml->Document().SetProhibitDTD(true);
}

namespace {
thread_local TKvoConvertXMLToDataSet::TSharedDocument* tShared = nullptr;
}  // namespace

TKvoConvertXMLToDataSet::TSharedDocument::TSharedDocument(const std::string& aText,
                                                          const xml::TXmlDocument* aDocument) noexcept
    : FText(aText), FDocument(aDocument), FOuter(tShared) {
  tShared = this;
}

TKvoConvertXMLToDataSet::TSharedDocument::~TSharedDocument() { tShared = FOuter; }

const xml::TXmlDocument* TKvoConvertXMLToDataSet::TSharedDocument::For(const std::string& aText) noexcept {
  for (const TSharedDocument* s = tShared; s; s = s->FOuter)
    if (s->FDocument && s->FText.size() == aText.size() && s->FText == aText) return s->FDocument;
  return nullptr;
}

void TKvoConvertXMLToDataSet::LoadDocument(const std::string& aText) {
  if (const xml::TXmlDocument* shared = TSharedDocument::For(aText)) {
    FXml->Document().ShareTree(*shared);
    return;
  }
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
  FFieldByPath.clear();
  FMemoDataSet = nullptr;
  FMemo = nullptr;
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

TKvoXSDClientDataSet* TKvoConvertXMLToDataSet::FindDataSet(std::string_view aName, const std::string& aXPath) {
  if (!FUseLookupIndex) return FindDataSetForNode(std::string(aName), aXPath);
  int best = -1;
  auto x = FDataSetByXPath.find(aXPath);
  if (x != FDataSetByXPath.end()) best = x->second;
  auto n = FDataSetByName.find(aName);
  if (n != FDataSetByName.end() && (best < 0 || n->second < best)) best = n->second;
  return best < 0 ? nullptr : GetCustomXsdDataSet()->DataSetList().Items(best);
}

db::TField* TKvoConvertXMLToDataSet::FieldOf(TKvoXSDClientDataSet* aDataSet, const std::string& aXPath) {
  if (!FUseLookupIndex) return aDataSet->FindFieldByXPath(aXPath);
  // Paths repeat from record to record: each is folded and looked up once per
  // dataset, then answered from the paths met before as written.
  if (aDataSet != FMemoDataSet) {
    FMemo = &FFieldByPath[aDataSet];
    FMemoDataSet = aDataSet;
  }
  if (auto m = FMemo->find(aXPath); m != FMemo->end()) return m->second;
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
  db::TField* found = f == it->second.end() ? nullptr : f->second;
  FMemo->emplace(aXPath, found);
  return found;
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
  // (a loaded document has nodes; serialising it to find out would cost as much as the reading)
  if (!FXml->Document().DocumentNode().HasChildNodes()) throw EkvoXSDException("XML está vazio.");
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
// document never becomes depth of the machine stack. It reads the nodes
// through views (the document is held by FXml, or by aNode's handle, for the
// whole walk), so no node read takes a reference or copies a name. Paths
// repeat from record to record: each distinct path gets a number the first
// time it is met (found from its parent's number and its last step), and the
// dataset and the fields it names are looked up once per number.
void TKvoConvertXMLToDataSet::ReadNode(const xml::TXmlNode& aNode, const std::string& aXPath) {
  using xml::TXmlNodeType;
  using xml::TXmlNodeView;
  struct TFrame {
    TXmlNodeView Node;
    TXmlNodeView Next;             // the next child to read
    std::size_t PathLength;        // length of the node's path in `path`
    int PathId;                    // its number
    TKvoXSDClientDataSet* DataSet; // the record this element stands for, or none (a grouping element)
    TKvoXSDClientDataSet* Saved;   // the current dataset before it
  };
  const xml::TXmlNode keep = aNode;  // the tree stays alive while its views are read
  std::vector<TFrame> stack;
  std::string path = aXPath;
  auto extend = [&path](std::string_view aStep) {
    if (!path.empty()) path += '/';
    path.append(aStep);
  };

  // The numbered paths: `pathId` is the number of `path`.
  struct TPath {
    std::string Path;
    bool DataSetKnown = false;
    TKvoXSDClientDataSet* DataSet = nullptr;
  };
  std::deque<TPath> paths{TPath{path}};
  // Per path number: the steps taken from it so far, with the numbers they
  // lead to. A parent has few distinct children, and names of one document
  // are shared texts, so a step is found by comparing the name's address
  // first and its text only when that differs.
  struct TStep {
    const char* Seen;  // the name's address in the tree when first met
    const char* Data;  // the name, kept in the path text
    std::size_t Size;
    char Kind;
    int Id;
  };
  std::vector<std::vector<TStep>> steps(1);
  int pathId = 0;
  // Numbers `path`, just extended from the path numbered aParent by a step of
  // aKind ('e' element, 'a' attribute, 'g' attribute of a grouping element) named aName.
  auto stepTo = [&](int aParent, char aKind, std::string_view aName) {
    std::vector<TStep>& from = steps[static_cast<std::size_t>(aParent)];
    for (const TStep& st : from) {
      if (st.Kind == aKind && st.Size == aName.size() &&
          (st.Seen == aName.data() || std::string_view(st.Data, st.Size) == aName)) {
        pathId = st.Id;
        return;
      }
    }
    pathId = static_cast<int>(paths.size());
    paths.push_back(TPath{path});
    // the name is kept in the path text itself, which ends with it and stays
    // where it is (the paths are a deque) as long as the walk
    const std::string& own = paths.back().Path;
    from.push_back({aName.data(), own.data() + own.size() - aName.size(), aName.size(), aKind, pathId});
    steps.emplace_back();
  };
  // The dataset `path` (whose last step is named aName) stands for, or none.
  auto dataSetHere = [&](std::string_view aName) {
    if (!FUseLookupIndex) return FindDataSet(aName, path);
    TPath& p = paths[static_cast<std::size_t>(pathId)];
    if (!p.DataSetKnown) {
      p.DataSet = FindDataSet(aName, p.Path);
      p.DataSetKnown = true;
    }
    return p.DataSet;
  };
  // The field of aDataSet that `path` names, or none.
  std::unordered_map<const TKvoXSDClientDataSet*, std::vector<std::pair<bool, db::TField*>>> fields;
  const TKvoXSDClientDataSet* fieldsOf = nullptr;
  std::vector<std::pair<bool, db::TField*>>* known = nullptr;
  auto fieldHere = [&](TKvoXSDClientDataSet* aDataSet) {
    if (!FUseLookupIndex) return FieldOf(aDataSet, path);
    if (aDataSet != fieldsOf) {
      known = &fields[aDataSet];
      fieldsOf = aDataSet;
    }
    const std::size_t id = static_cast<std::size_t>(pathId);
    if (known->size() <= id) known->resize(paths.size());
    std::pair<bool, db::TField*>& f = (*known)[id];
    if (!f.first) f = {true, FieldOf(aDataSet, path)};
    return f.second;
  };

  auto depthCheck = [](int aDepth) {
    if (aDepth > kMaxDepth) throw EkvoXSDException::CreateFmt("XML com mais de %d níveis de aninhamento.", kMaxDepth);
  };
  auto noElementChildren = [](TXmlNodeView aParent) {
    for (TXmlNodeView c = aParent.FirstChild(); c; c = c.NextSibling())
      if (c.NodeType() == TXmlNodeType::Element) return false;
    return true;
  };
  // A leaf element or an attribute: the field of the current dataset with its path.
  auto leaf = [&](TXmlNodeView aLeaf) {
    if (!FDsAtual) return;
    db::TField* f = fieldHere(FDsAtual);
    if (!f) return;
    f->SetText(aLeaf.Text());
    const TXmlNodeView first = aLeaf.FirstChild();
    if (first && first.NodeType() == TXmlNodeType::CData) f->SetText("<![CDATA[" + f->Text() + "]]>");
  };
  // An attribute (or a namespace declaration, named by its prefix or "xmlns"
  // and valued by its namespace) of a dataset element, at nesting level
  // aDepth. Its path may name a dataset (one with a name and no XPath): a
  // record of it then holds the value in its field of the same name, if it
  // has one.
  auto attributeOf = [&](std::string_view aName, TXmlNodeView aAttribute, std::string_view aDeclared, int aDepth) {
    depthCheck(aDepth);
    if (aAttribute ? aAttribute.TextIsEmpty() : aDeclared.empty()) return;
    auto value = [&] { return aAttribute ? aAttribute.Text() : std::string(aDeclared); };
    if (TKvoXSDClientDataSet* ds = dataSetHere(aName)) {
      TKvoXSDClientDataSet* saved = FDsAtual;
      FDsAtual = ds;
      ds->Append();
      if (aName == ds->Name()) {
        if (db::TField* f = ds->FindField(std::string(aName))) f->SetText(value());
      }
      ds->Post();
      FDsAtual = saved;
      return;
    }
    if (!FDsAtual) return;
    if (db::TField* f = fieldHere(FDsAtual)) f->SetText(value());
  };
  // Every attribute of aElement, namespace declarations first, each with its
  // path below the element's.
  auto attributesOf = [&](TXmlNodeView aElement, int aDepth) {
    const std::size_t length = path.size();
    const int id = pathId;
    for (const auto& [prefix, uri] : aElement.Declarations()) {
      const std::string_view name = prefix.empty() ? std::string_view("xmlns") : prefix;
      extend("@");
      path.append(name);
      stepTo(id, 'a', name);
      attributeOf(name, TXmlNodeView(), uri, aDepth);
      path.resize(length);
      pathId = id;
    }
    for (TXmlNodeView a = aElement.FirstAttribute(); a; a = a.NextAttribute()) {
      extend("@");
      path.append(a.LocalName());
      stepTo(id, 'a', a.LocalName());
      attributeOf(a.LocalName(), a, {}, aDepth);
      path.resize(length);
      pathId = id;
    }
  };
  // Reads one node whose path is `path` at nesting level aDepth; an element
  // whose children are to be read is pushed instead.
  auto visit = [&](TXmlNodeView aVisited, std::string_view aName, int aDepth) {
    if (!aVisited) return;
    depthCheck(aDepth);
    const TXmlNodeType type = aVisited.NodeType();
    const bool attribute = type == TXmlNodeType::Attribute;
    // An attribute holds its value directly; an empty one adds nothing, like an empty element.
    if (attribute ? aVisited.TextIsEmpty() : (!aVisited.HasChildNodes() && !aVisited.HasAttributes())) return;
    const std::string_view name = aName;
    TKvoXSDClientDataSet* ds = dataSetHere(name);
    if (ds) {
      TKvoXSDClientDataSet* saved = FDsAtual;
      FDsAtual = ds;
      ds->Append();
      const std::size_t length = path.size();
      attributesOf(aVisited, aDepth + 1);
      if (noElementChildren(aVisited) && name == ds->Name()) {
        if (db::TField* f = ds->FindField(std::string(name))) f->SetText(aVisited.Text());
        ds->Post();
        FDsAtual = saved;
        return;
      }
      stack.push_back({aVisited, aVisited.FirstChild(), length, pathId, ds, saved});
      return;
    }
    if (attribute || noElementChildren(aVisited)) {
      leaf(aVisited);
      return;
    }
    stack.push_back({aVisited, aVisited.FirstChild(), path.size(), pathId, nullptr, nullptr});
  };

  visit(TXmlNodeView(aNode), TXmlNodeView(aNode).LocalName(), 1);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    path.resize(top.PathLength);
    pathId = top.PathId;
    if (top.Next) {
      const TXmlNodeView child = top.Next;
      top.Next = child.NextSibling();
      const int depth = static_cast<int>(stack.size()) + 1;
      if (child.NodeType() != TXmlNodeType::Element) {
        // text, comments, instructions: nothing to read, only their depth counts
        depthCheck(depth);
        continue;
      }
      const std::string_view name = child.LocalName();
      extend(name);
      stepTo(top.PathId, 'e', name);
      visit(child, name, depth);  // may push: `top` is not used after this
      continue;
    }
    const TFrame done = top;
    stack.pop_back();
    if (done.DataSet) {
      done.DataSet->Post();
      FDsAtual = done.Saved;
    } else if (FDsAtual) {
      // the attributes of a grouping element are fields of the current record
      const std::size_t length = path.size();
      const int id = pathId;
      for (const auto& [prefix, uri] : done.Node.Declarations()) {
        const std::string_view name = prefix.empty() ? std::string_view("xmlns") : prefix;
        path += "/@";
        path.append(name);
        stepTo(id, 'g', name);
        if (db::TField* f = fieldHere(FDsAtual)) f->SetText(std::string(uri));
        path.resize(length);
      }
      for (TXmlNodeView a = done.Node.FirstAttribute(); a; a = a.NextAttribute()) {
        path += "/@";
        path.append(a.LocalName());
        stepTo(id, 'g', a.LocalName());
        if (db::TField* f = fieldHere(FDsAtual)) f->SetText(a.Text());
        path.resize(length);
      }
    }
  }
}

}  // namespace kvo
